#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/** What loadCredentials found. found is true only when the file was read and
    deciphered to an e-mail address and a password after its first line break.
*/
struct StoredCredentials
{
    juce::String email;
    juce::String password;
    bool found = false;
};

/** Stores the e-mail address and password, enciphered, in "credentials.txt"
    in the data folder, replacing what was there. A failed write is logged.
*/
void saveCredentials (const juce::String& email, const juce::String& password);

/** Reads back what saveCredentials stored. A missing file is silent. */
StoredCredentials loadCredentials();

/** What deleteCredentials did. */
enum class CredentialsRemoval
{
    removed,        // there were some, and they are gone
    noneStored,     // there was nothing to remove
    failed          // they are still on disk
};

/** Deletes the stored credentials, if any; a symbolic link at the file's
    name is removed itself, never what it points to. */
CredentialsRemoval deleteCredentials();

/** The file the credentials live in. */
juce::File getCredentialsFile();

/** Blowfish with PKCS#5 padding, written as JUCE's size-prefixed base-64 text. */
juce::String encryptText (const juce::String& plainText);

/** The inverse of encryptText. Text that does not decipher cleanly comes back
    as whatever bytes it holds, which then fail to parse as credentials.
*/
juce::String decryptText (const juce::String& encipheredText);

} // namespace lumvarella
