#include "helpers/TestEnvironment.h"

#include "storage/CredentialStore.h"
#include "storage/SecretStore.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#include <atomic>
#include <thread>
#include <vector>

using namespace lumvarella;

namespace
{
/** The file's own form, as it is where no credential store answers. */
class CredentialStore : public test::FreshHome
{
protected:
    void SetUp() override
    {
        FreshHome::SetUp();
        secrets::setDisabledForTesting (true);
    }

    void TearDown() override
    {
        secrets::setDisabledForTesting (false);
        FreshHome::TearDown();
    }
};

struct RoundTrip
{
    const char* email;
    const char* password;
    const char* expectedSizePrefix;   // the enciphered block's length, then "."
};

TEST_F (CredentialStore, SavedCredentialsLoadBackWithPaddedLength)
{
    const RoundTrip cases[] = {
        { "ab@cd.ef", "pass123", "24." },            // 16 bytes joined: a whole pad block more
        { "user@host.io", "12345678", "24." },        // 21 bytes joined: 3 pad bytes
        { "jörg@müller.de", "pässwörd€", nullptr },   // non-ASCII survives
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.email);
        saveCredentials (juce::CharPointer_UTF8 (c.email), juce::CharPointer_UTF8 (c.password));

        if (c.expectedSizePrefix != nullptr)
        {
            EXPECT_TRUE (getCredentialsFile().loadFileAsString().startsWith (c.expectedSizePrefix));
        }

        EXPECT_FALSE (getCredentialsFile().loadFileAsString().containsAnyOf ("\r\n"));

        const auto loaded = loadCredentials();
        EXPECT_EQ (loaded.email, juce::String (juce::CharPointer_UTF8 (c.email)));
        EXPECT_EQ (loaded.password, juce::String (juce::CharPointer_UTF8 (c.password)));
        EXPECT_TRUE (loaded.found);
    }
}

// A password is any text: one with line breaks must not come back cut (the
// service would refuse it at every sign-in and lock the account).
TEST_F (CredentialStore, PasswordsWithLineBreaksRoundTripAndOldFilesStillRead)
{
    for (const auto* password : { "first\nsecond", "a\r\nb", "trailing\n", "\n", "", "tab\tand\\backslash" })
    {
        SCOPED_TRACE (juce::String (password).replace ("\n", "\\n").replace ("\r", "\\r").toStdString());
        saveCredentials ("me@x.io", password);

        const auto loaded = loadCredentials();
        EXPECT_TRUE (loaded.found);
        EXPECT_EQ (loaded.email, "me@x.io");
        EXPECT_EQ (loaded.password, password);
    }

    // The form files were always written in: the address, a line feed, the password.
    getCredentialsFile().replaceWithText (encryptText ("old@x.io\nold-password"));
    const auto old = loadCredentials();
    EXPECT_EQ (old.email, "old@x.io");
    EXPECT_EQ (old.password, "old-password");
}

TEST_F (CredentialStore, FilesThatDoNotHoldTwoLinesAreNotFound)
{
    const juce::String contents[] = {
        "not the stored form at all",
        "7.abc",                                 // not a multiple of 8: left undeciphered
        encryptText ("one line that is no address"),
        "",
        "3000000000.",                           // a length prefix that would allocate gigabytes
        "-1.",
        "99999999.QUJD",
        "+8.QUJDREVGR0g=",
        "75000." + juce::String::repeatedString ("QUJD", 25000),   // larger than any stored pair of lines
    };

    for (const auto& content : contents)
    {
        SCOPED_TRACE (content.substring (0, 40));
        getCredentialsFile().getParentDirectory().createDirectory();
        getCredentialsFile().replaceWithText (content);

        EXPECT_FALSE (loadCredentials().found);
        EXPECT_TRUE (getCredentialsFile().existsAsFile());   // a damaged file is not deleted
    }
}

TEST_F (CredentialStore, AFileThatDeciphersToBytesThatAreNotUtf8IsNotFound)
{
    // Found by fuzzing: the deciphered bytes were walked past their end as text.
    const char stored[] = "24.QURJDEVG11.QU\nJDG1R\x01\x16VYG1R\x01\x16" "0hJSktMTU5PUFFY";

    getCredentialsFile().getParentDirectory().createDirectory();
    getCredentialsFile().replaceWithData (stored, sizeof (stored) - 1);

    EXPECT_TRUE (decryptText (juce::String::fromUTF8 (stored)).isEmpty());
    EXPECT_FALSE (loadCredentials().found);
}

TEST_F (CredentialStore, NothingStoredIsSilentAndDeleteRemovesTheFile)
{
    startLog();
    EXPECT_FALSE (loadCredentials().found);

    saveCredentials ("me@x.io", "secret-password");
    EXPECT_TRUE (getCredentialsFile().existsAsFile());

    deleteCredentials();
    EXPECT_FALSE (getCredentialsFile().exists());
    EXPECT_FALSE (loadCredentials().found);
    deleteCredentials();

    // Said once a process: where no store answers, the password is kept enciphered with the program's key.
    for (const auto& message : readLogMessages())
        EXPECT_EQ (message, "No credential store answered: the password is stored in the credentials "
                            "file, enciphered with the program's own key.");
    EXPECT_FALSE (readLogText().contains ("secret-password"));
}

TEST_F (CredentialStore, TheFileIsReadableByItsOwnerOnly)
{
    saveCredentials ("me@x.io", "secret-password");
    saveCredentials ("me@x.io", "secret-password-2");   // replacing keeps it private too
    EXPECT_EQ (loadCredentials().password, "secret-password-2");

   #if JUCE_WINDOWS
    GTEST_SKIP() << "Windows has no file modes: the profile folder's permissions keep the file private";
   #else
    struct stat info {};
    ASSERT_EQ (::stat (getCredentialsFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
   #endif
}

// Two windows (or a window and the command-line tool) may save at once.
TEST_F (CredentialStore, WritersAtOnceNeverLeaveAReaderWithoutAWholeFile)
{
    saveCredentials ("first@x.io", "first-password");
    std::atomic<int> misses { 0 }, torn { 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < 16; ++t)
        threads.emplace_back ([&, t]
        {
            const auto email = "writer" + juce::String (t) + "@x.io";

            for (int round = 0; round < 20; ++round)
            {
                saveCredentials (email, email + "-password");
                const auto loaded = loadCredentials();

                misses += loaded.found ? 0 : 1;
                torn += loaded.found && loaded.password != loaded.email + "-password"
                                     && loaded.password != "first-password" ? 1 : 0;
            }
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (misses.load(), 0);
    EXPECT_EQ (torn.load(), 0);

   #if ! JUCE_WINDOWS
    struct stat info {};
    ASSERT_EQ (::stat (getCredentialsFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
   #endif
    EXPECT_GT (getCredentialsFile().getSize(), 0);
    EXPECT_EQ (getCredentialsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.partial").size(), 0);
}

TEST_F (CredentialStore, FailedWriteIsLogged)
{
    startLog();
    // A folder with something in it where the file should be: it cannot be replaced.
    getCredentialsFile().getChildFile ("keep").create();

    saveCredentials ("new@x.io", "new-password");

    EXPECT_EQ (readLogMessages().strings.getLast(), "Failed to write the encrypted credentials to the file.");
}

TEST (CredentialCipher, IsBlowFishInJuceBase64WithPkcsPadding)
{
    const auto enciphered = encryptText ("0123456789abcdef");
    EXPECT_TRUE (enciphered.startsWith ("24."));
    EXPECT_EQ (decryptText (enciphered), "0123456789abcdef");
    EXPECT_NE (enciphered, encryptText ("0123456789abcdeg"));
}
} // namespace

namespace
{
//==============================================================================
/** The platform's credential store: the Credential Manager on Windows, the
    Secret Service on Linux (run by scripts/with-keyring.sh on a private bus
    with an unlocked keyring; skipped where none was started). */
class SecretService : public test::FreshHome
{
protected:
    void SetUp() override
    {
        FreshHome::SetUp();

       #if ! JUCE_WINDOWS
        if (juce::SystemStats::getEnvironmentVariable ("LUMVARELLA_TEST_SECRET_SERVICE", {}).isEmpty())
            GTEST_SKIP() << "needs a Secret Service: scripts/with-keyring.sh runs it";
       #endif
    }

    void TearDown() override
    {
        secrets::clearPassword (email);
        FreshHome::TearDown();
    }

    juce::String storedText() const         { return decryptText (getCredentialsFile().loadFileAsString()); }

    const juce::String email { "keyring-" + juce::Uuid().toString().substring (0, 8) + "@x.io" };
};

TEST_F (SecretService, ThePasswordIsKeptInTheStoreAndTheFileHoldsTheAddressOnly)
{
    saveCredentials (email, "keyring password\nwith a line");

    EXPECT_EQ (storedText(), email);
    const auto stored = loadCredentials();
    EXPECT_TRUE (stored.found);
    EXPECT_TRUE (stored.passwordInStore);
    EXPECT_TRUE (stored.password.isEmpty());
    EXPECT_EQ (fetchPassword (stored).value_or ("none"), "keyring password\nwith a line");

    // Forgotten after a refusal: the store lets go of it too.
    saveCredentials (email, {});
    EXPECT_EQ (secrets::lookUpPassword (email).answer, secrets::Answer::absent);
    EXPECT_FALSE (loadCredentials().passwordInStore);
}

TEST_F (SecretService, AnEarlierFileIsReadAsBeforeAndMovedIntoTheStoreAtTheNextSave)
{
    getCredentialsFile().getParentDirectory().createDirectory();
    ASSERT_TRUE (getCredentialsFile().replaceWithText (encryptText (email + "\nold-password")));

    const auto old = loadCredentials();
    EXPECT_FALSE (old.passwordInStore);
    EXPECT_EQ (fetchPassword (old).value_or ("none"), "old-password");

    saveCredentials (old.email, *fetchPassword (old));
    EXPECT_EQ (storedText(), email) << "the password left the file";
    EXPECT_EQ (secrets::lookUpPassword (email).password, "old-password");
}

TEST_F (SecretService, SigningOutRemovesThePasswordFromTheStore)
{
    saveCredentials (email, "to be removed");
    ASSERT_EQ (secrets::lookUpPassword (email).answer, secrets::Answer::done);

    EXPECT_EQ (deleteCredentials(), CredentialsRemoval::removed);
    EXPECT_EQ (secrets::lookUpPassword (email).answer, secrets::Answer::absent);
    EXPECT_FALSE (getCredentialsFile().exists());
}
} // namespace
