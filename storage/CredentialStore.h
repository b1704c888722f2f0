#pragma once

#include <juce_core/juce_core.h>

#include <optional>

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
    bool passwordInStore = false;   // the password is in the platform's credential store, not the file
};

/** Remembers the e-mail address in "credentials.txt" in the data folder and
    the password in the platform's credential store; where no store answers,
    the password goes into the file, enciphered with the program's key (said
    once in the log). An empty password forgets the password. A failed write
    is logged. Asks the store: never on the message thread or the audio thread.
*/
void saveCredentials (const juce::String& email, const juce::String& password);

/** Reads back what saveCredentials stored, without asking the store. A
    missing file is silent. */
StoredCredentials loadCredentials();

/** The remembered password: from the file, or asked of the store (at most a
    second). None when there is none to be had. Never on the message thread
    or the audio thread. */
std::optional<juce::String> fetchPassword (const StoredCredentials& stored);

/** What deleteCredentials did. */
enum class CredentialsRemoval
{
    removed,        // there were some, and they are gone
    noneStored,     // there was nothing to remove
    failed          // they are still on disk
};

/** Deletes the stored credentials, if any, the store's password included; a
    symbolic link at the file's name is removed itself, never what it points to. */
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
