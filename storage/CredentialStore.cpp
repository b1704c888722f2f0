#include "storage/CredentialStore.h"
#include "storage/RegularFile.h"
#include "storage/SecretStore.h"
#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"
#include "storage/Utf8Text.h"

#include <juce_cryptography/juce_cryptography.h>

#include <mutex>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <unistd.h>
#endif

#include "LumvarellaBuildSettings.h"

namespace lumvarella
{
namespace
{
    juce::BlowFish makeCipher()
    {
        static constexpr char key[] = LUMVARELLA_CREDENTIAL_KEY;
        static_assert (sizeof (key) - 1 == 36, "the credential key is 36 bytes");
        return juce::BlowFish (key, (int) sizeof (key) - 1);
    }

    /** What an address alone must look like to be taken as one: text that does
        not decipher cleanly is not an address. */
    bool isPlausibleStoredAddress (const juce::String& text)
    {
        return text.isNotEmpty() && text.length() <= 320 && text.containsChar ('@')
            && ! text.containsAnyOf (juce::String::fromUTF8 ("\r\t\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f"));
    }

    /** The stored text is two short lines; anything larger is not ours. */
    constexpr juce::int64 maxCredentialsFileSize = 64 * 1024;

    /** JUCE's "<size>.<base64>" text, only when the size prefix is plain digits
        that the base-64 part can actually fill: fromBase64Encoding would
        otherwise allocate whatever the prefix claims. */
    bool isWellFormedBase64Block (const juce::String& text)
    {
        const auto dot = text.indexOfChar ('.');

        if (dot < 1 || dot > 9)
            return false;

        const auto prefix = text.substring (0, dot);

        if (! prefix.containsOnly ("0123456789"))
            return false;

        const auto encodedLength = (juce::int64) text.length() - dot - 1;
        return prefix.getLargeIntValue() <= encodedLength * 3 / 4 + 3;
    }

    // Written to a file of this writer's own, then moved over the old one in
    // one step: a reader meets the old file or the new one, never a part or
    // nothing.
    bool writeOwnerOnlyFile (const juce::File& file, const juce::String& text)
    {
        const auto temporary = file.getSiblingFile (file.getFileName() + "." + juce::Uuid().toString() + ".partial");

       #if JUCE_WINDOWS
        // The user's profile folder, which holds the data folder, is private to
        // the user already; a new file takes its permissions.
        bool written = false;

        if (juce::FileOutputStream out (temporary); out.openedOk())
        {
            const auto bytes = text.toStdString();
            written = out.write (bytes.data(), bytes.size()) && (out.flush(), out.getStatus().wasOk());
        }

        if (! written
            || ! ::MoveFileExW (temporary.getFullPathName().toWideCharPointer(), file.getFullPathName().toWideCharPointer(),
                                MOVEFILE_REPLACE_EXISTING))
        {
            temporary.deleteFile();
            return false;
        }

        return true;
       #else
        // Readable by its owner alone from the first byte.
        const auto descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (descriptor < 0)
            return false;

        const auto bytes = text.toStdString();
        const auto written = ::write (descriptor, bytes.data(), bytes.size());
        const auto closed = ::close (descriptor) == 0;

        if (written != (ssize_t) bytes.size() || ! closed
            || ::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        {
            temporary.deleteFile();
            return false;
        }

        return true;
       #endif
    }
} // namespace

juce::File getCredentialsFile()
{
    return getDataFolder().getChildFile ("credentials.txt");
}

juce::String encryptText (const juce::String& plainText)
{
    juce::MemoryBlock block (plainText.toRawUTF8(), plainText.getNumBytesAsUTF8());
    makeCipher().encrypt (block);
    return block.toBase64Encoding();
}

juce::String decryptText (const juce::String& encipheredText)
{
    const auto trimmed = encipheredText.trim();

    if (! isWellFormedBase64Block (trimmed))
        return {};

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (trimmed))
        return {};

    // The pointer form leaves a block that is not a multiple of 8 untouched and
    // keeps the full length when the padding is not valid, without asserting.
    const auto plainSize = makeCipher().decrypt (block.getData(), block.getSize());

    if (plainSize >= 0)
        block.setSize ((size_t) plainSize);

    // Anyone can encipher with the shared key: the plain text is outside input too.
    return readValidUtf8 (block.getData(), block.getSize());
}

void saveCredentials (const juce::String& email, const juce::String& password)
{
    const auto file = getCredentialsFile();
    file.getParentDirectory().createDirectory();

    // The file holds the e-mail address alone when the store holds the password;
    // "address\n" is a forgotten password, "address\npassword" one kept in the file.
    auto text = email + "\n" + password;

    if (password.isEmpty())
    {
        secrets::clearPassword (email);
    }
    else if (secrets::storePassword (email, password) == secrets::Answer::done)
    {
        text = email;
    }
    else
    {
        static std::once_flag saidOnce;
        std::call_once (saidOnce, []
        {
            logWithTimestamp ("No credential store answered: the password is stored in the credentials file, "
                              "enciphered with the program's own key.");
        });
    }

    if (! writeOwnerOnlyFile (file, encryptText (text)))
        logWithTimestamp ("Failed to write the encrypted credentials to the file.");
}

std::optional<juce::String> fetchPassword (const StoredCredentials& stored)
{
    if (! stored.found)
        return std::nullopt;

    if (! stored.passwordInStore)
        return stored.password;

    const auto lookup = secrets::lookUpPassword (stored.email);

    if (lookup.answer == secrets::Answer::done && lookup.password.isNotEmpty())
        return lookup.password;

    logWithTimestamp (lookup.answer == secrets::Answer::absent ? "The credential store holds no password for the remembered address."
                                                               : "The credential store did not answer: the remembered password cannot be read.");
    return std::nullopt;
}

StoredCredentials loadCredentials()
{
    const auto file = getCredentialsFile();

    if (file.getFullPathName().isEmpty())
        return {};

    juce::String problem;
    const auto stored = readRegularFile (file, maxCredentialsFileSize, SymbolicLinks::refuse, &problem);

    if (! stored)
    {
        if (problem == "does not exist")
            return {};

        if (problem == "is a symbolic link")
            logWithTimestamp ("The credentials file is a symbolic link; it is not followed or read.");
        else if (problem == "is not a regular file")
            logWithTimestamp ("The credentials file is not a regular file; it is not read.");
        else if (problem.startsWith ("is larger"))
            logWithTimestamp ("The credentials file is damaged; ignoring it.");
        else
            logWithTimestamp ("Failed to open the credentials file (it " + problem + ").");

        return {};
    }

    if (isReadableByOthers (file))
    {
        if (restrictToOwner (file))
            logWithTimestamp ("The credentials file could be read by other users: it is now readable by its owner only.");
        else
            logWithTimestamp ("The credentials file can be read by other users, and its permissions could not be narrowed.");
    }

    // The e-mail address ends at the first line break (it holds none); the
    // password is all the rest, whatever line breaks it holds. Files written
    // before, as two lines, read the same.
    const auto text = decryptText (readValidUtf8 (stored->getData(), stored->getSize()));
    const auto emailEnd = text.indexOfChar ('\n');

    // An address alone: its password is in the platform's credential store.
    if (emailEnd < 0)
        return isPlausibleStoredAddress (text) ? StoredCredentials { text, {}, true, true } : StoredCredentials();

    return { text.substring (0, emailEnd).trimCharactersAtEnd ("\r"), text.substring (emailEnd + 1), true };
}

CredentialsRemoval deleteCredentials()
{
    const auto file = getCredentialsFile();

    if (getFileKind (file) == FileKind::absent)
        return CredentialsRemoval::noneStored;

    // The store's password first: its address is known only from the file.
    if (const auto stored = loadCredentials(); stored.passwordInStore
        && secrets::clearPassword (stored.email) == secrets::Answer::unavailable)
    {
        logWithTimestamp ("Could not remove the password from the credential store.");
        return CredentialsRemoval::failed;
    }

    // A link is removed as the link: what it names is not ours.
    file.deleteFile();

    if (getFileKind (file) != FileKind::absent)
    {
        logWithTimestamp ("Could not delete the credentials file " + file.getFullPathName());
        return CredentialsRemoval::failed;
    }

    return CredentialsRemoval::removed;
}

} // namespace lumvarella
