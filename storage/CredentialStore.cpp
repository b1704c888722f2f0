#include "storage/CredentialStore.h"
#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"

#include <juce_cryptography/juce_cryptography.h>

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
    juce::MemoryBlock block;
    block.fromBase64Encoding (encipheredText);

    // The pointer form leaves a block that is not a multiple of 8 untouched and
    // keeps the full length when the padding is not valid, without asserting.
    const auto plainSize = makeCipher().decrypt (block.getData(), block.getSize());

    if (plainSize >= 0)
        block.setSize ((size_t) plainSize);

    return block.toString();
}

void saveCredentials (const juce::String& email, const juce::String& password)
{
    const auto file = getCredentialsFile();
    file.getParentDirectory().createDirectory();

    if (! file.replaceWithText (encryptText (email + "\n" + password)))
        logWithTimestamp ("Failed to write the encrypted credentials to the file.");
}

StoredCredentials loadCredentials()
{
    const auto file = getCredentialsFile();

    if (file.getFullPathName().isEmpty() || ! file.exists())
        return {};

    if (! juce::FileInputStream (file).openedOk())
    {
        logWithTimestamp ("Failed to open the credentials file.");
        return {};
    }

    juce::StringArray lines;
    lines.addLines (decryptText (file.loadFileAsString()));

    if (lines.size() < 2)
        return {};

    return { lines[0], lines[1], true };
}

void deleteCredentials()
{
    const auto file = getCredentialsFile();

    if (file.exists())
        file.deleteFile();
}

} // namespace lumvarella
