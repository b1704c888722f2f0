#include "helpers/AudioFixtures.h"
#include "helpers/ServiceFixture.h"

#include "service/AudioFiles.h"
#include "service/VoiceCatalogue.h"
#include "storage/DataFolder.h"

#include <algorithm>
#include <csignal>
#include <thread>

#if ! JUCE_WINDOWS
 #include <sys/resource.h>
#endif

using namespace lumvarella;

namespace
{
// Fixture adding one helper that gets a converted id ready for downloading, plus the cancel flag
// that each download call watches.
class Download : public test::ServiceFixture
{
protected:
    /** Converts a stereo tone on the service and returns the converted id. */
    juce::String convertOnService (double sampleRate = 48000.0, double seconds = 0.5)
    {
        // The folder id comes with the sign-in, and the upload below needs it.
        const auto folder = signInWithFolder();
        // The first voice listed and, below, its first accent: any voice the service offers will
        // do.
        const auto voice = loadVoices (client->getAllVoices()).front();
        // Two channels at the given rate for the given seconds; the defaults give 48000 × 0.5 =
        // 24000 frames, the count the tests later expect back.
        const auto recording = client->uploadRecording (writeTemporaryWav (test::makeTone (2, sampleRate, seconds, 330.0), sampleRate),
                                                        folder, "take");
        client->postOrder (voice.id, voice.accents.front().id, recording, 0, false);
        // Waits for the conversion; the same cancel flag is passed, so setting it would break this
        // wait off too.
        const auto convertedId = client->pollConversion (recording, voice.id, cancel);
        // Clearing the journal and marking the log here means request indices and new log lines
        // start at each test's own download, so index 0 is the first download request.
        service->clearJournal();
        markLog();
        return convertedId;
    }

    // Shared by every call within a test; tests set it to true to cancel, and nothing sets it
    // back.
    std::atomic<bool> cancel { false };
};

TEST_F (Download, SecondAttemptSucceedsAfterA404)
{
    const auto id = convertOnService();
    ASSERT_TRUE (id.isNotEmpty());
    // The fault makes the first storage GET answer 404; the next GET gets the real file.
    service->addFault ("GET", "/storage/" + id + ".wav", 404, "{\"detail\": \"not yet\"}");

    const auto result = client->downloadConversion (id, "Anna", cancel);
    const auto& audio = result.audio;

    EXPECT_EQ (audio.getNumChannels(), 2);
    // 48000 Hz × 0.5 s = 24000 frames, the tone's length, unchanged by the conversion.
    EXPECT_EQ (audio.getNumSamples(), 24000);
    EXPECT_EQ (readNewLogMessages(), test::lines ({
        "Starting download for recording ID: " + id + " with voice: Anna",
        "Attempt 1 to download recording.",
        "Attempt 1: Failed with status code: 404",
        "Attempt 2 to download recording.",
        "Download successful on attempt 2" }));

    const auto expectedFile = getDataFolder().getChildFile ("Conversions").getChildFile ("Anna_" + id + ".wav");
    // The file is named voice name, underscore, id, ".wav", in the Conversions folder of the data
    // folder.
    EXPECT_EQ (client->getConvertedFilePath(), expectedFile.getFullPathName());
    EXPECT_TRUE (expectedFile.existsAsFile());
    EXPECT_TRUE (expectedFile.deleteFile());    // the reader no longer holds it open

    // Index 1 is the second attempt, the one that succeeded; index 0 was the refused one.
    const auto request = service->getRequestLines()[1];
    // The token rides in the query string, escaped as a parameter value.
    EXPECT_EQ (request, "GET /storage/" + id + ".wav?token=" + juce::URL::addEscapeChars (client->getSession().csrfToken, true));
    // Guards the check above: a token with these characters makes the escaped and unescaped forms
    // differ, so a missing escape would show.
    EXPECT_TRUE (client->getSession().csrfToken.containsAnyOf ("+/&="));
    const auto headers = test::StandInService::getClientHeaderLines (service->getJournal()[1]);
    // These two headers are all the client adds to the storage request.
    EXPECT_EQ (headers, test::lines ({ "Cookie: " + client->getSession().cookie, "Referer: plugin" }));
}

TEST_F (Download, TwoHundredWithoutAudioIsRetriedFromAnEmptyFile)
{
    const auto id = convertOnService();

    // Each case answers 200 with a body that is no usable audio; failureLine is what the client
    // logs before it names the status.
    struct Case { const char* name; const char* body; const char* failureLine; };
    const Case cases[] = {
        { "empty body", "", "Error writing to file." },
        { "not audio", "these bytes are no WAV file at all", "The downloaded file is not an audio file that can be read." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        markLog();
        service->addFault ("GET", "/storage/" + id + ".wav", 200, c.body);

        // The fault is spent on attempt 1, so attempt 2 gets the real WAV of 24000 frames.
        EXPECT_EQ (client->downloadConversion (id, "Anna", cancel).audio.getNumSamples(), 24000);

        auto expected = test::lines ({ "Attempt 1 to download recording.", c.failureLine });
        expected.addArray (test::lines ({ "Received HTTP 200 but no data was returned on attempt 1",
                                          "Attempt 1: Failed with status code: 200",
                                          "Attempt 2 to download recording.",
                                          "Download successful on attempt 2" }));
        auto messages = readNewLogMessages();
        // Drops the "Starting download" line so the comparison starts at the attempts.
        messages.remove (0);
        EXPECT_EQ (messages, expected);

        // The second attempt wrote from the start: the file is exactly the service's WAV.
        EXPECT_EQ (readAudioFile (juce::File (client->getConvertedFilePath())).audio.getNumSamples(), 24000);
        // Caps the file at 4 bytes a frame for 24000 frames plus 100 bytes: 96,100 bytes.
        EXPECT_LT (juce::File (client->getConvertedFilePath()).getSize(), 24000 * 4 + 100);
    }
}

TEST_F (Download, NothingIsRequestedWithoutTokenOrAfterCancelling)
{
    // Built straight from the endpoints, this client has no session and so no token; the download
    // stops before any request, yet logs the same closing line as after exhausted attempts.
    ServiceClient noSession (service->getEndpoints(), quickRetries);
    EXPECT_FALSE (noSession.downloadConversion ("981", "Anna", cancel).succeeded());
    EXPECT_EQ (readLogMessages(), test::lines ({
        "Starting download for recording ID: 981 with voice: Anna",
        "CSRF token is missing, cannot proceed with download.",
        "Failed to download after 300 attempts or download was cancelled." }));

    signIn();
    // Set before the call, so the loop ends before its first attempt.
    cancel = true;
    EXPECT_FALSE (client->downloadConversion ("981", "Anna", cancel).succeeded());
    EXPECT_EQ (readNewLogMessages(), test::lines ({
        "Starting download for recording ID: 981 with voice: Anna",
        "Failed to download after 300 attempts or download was cancelled." }));
    // Neither call reached the service.
    EXPECT_TRUE (service->getRequestLines().isEmpty());
}

TEST_F (Download, ServiceRefusesOtherTokensAndUnfinishedConversions)
{
    const auto id = convertOnService();

    // Kept so the real session can be put back after the forged token.
    const auto signedIn = client->getSession();
    auto withOtherToken = signedIn;
    withOtherToken.csrfToken = "not-the-token";
    client->setSession (withOtherToken);
    // downloadAttempt makes a single request without retrying and reports the HTTP status it got.
    const auto refused = client->downloadAttempt (id, "Anna");
    EXPECT_FALSE (refused.succeeded());
    // The service checks the token against the session: a different one is refused with 403.
    EXPECT_EQ (refused.httpStatus, 403);

    client->setSession (signedIn);
    // An id the service never converted answers 404.
    const auto unknown = client->downloadAttempt ("999999", "Anna");
    EXPECT_FALSE (unknown.succeeded());
    EXPECT_EQ (unknown.httpStatus, 404);
}

// Voice names become file names inside the Conversions folder: each slash, backslash and each of ?
// : " < > * | becomes an underscore, and a leading dot is replaced so the name is never hidden.
// Trace: "../../x" loses its first dot and both slashes but keeps the inner dots, giving
// "_._.._x".
TEST (ConversionFiles, NamesStayInsideTheConversionsFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Anna", "Anna_981.wav" },
        { "Dario II", "Dario II_981.wav" },
        { "../../x", "_._.._x_981.wav" },     // never a hidden name
        { "a/b\\c", "a_b_c_981.wav" },
        { "why?: \"me\" <or> you*|", "why__ _me_ _or_ you___981.wav" },
    };

    // Only names are built here, so no service needs to answer.
    ServiceClient client (test::unreachableEndpoints());
    const auto folder = getDataFolder().getChildFile ("Conversions");

    for (const auto& [voiceName, fileName] : cases)
    {
        const auto file = client.conversionFileFor (voiceName, "981");
        EXPECT_EQ (file.getFileName(), fileName) << voiceName;
        EXPECT_EQ (file.getParentDirectory(), folder) << voiceName;
    }

    // The id is cleaned the same way, so "../../981" cannot climb out of the folder either.
    EXPECT_EQ (client.conversionFileFor ("Anna", "../../981").getParentDirectory(), folder);
}
} // namespace

TEST_F (Download, AnAnswerCutShortIsRetriedAndNeverServed)
{
    const auto id = convertOnService (48000.0, 10.0);   // long enough to arrive in many pieces
    // "cut_at" breaks the first answer off part-way; the retry gets the whole body.
    service->addFault (juce::JSON::parse (R"({"method": "GET", "path": "/storage/)" + id + R"(.wav", "cut_at": 0.4})"));

    const auto result = client->downloadConversion (id, "Anna", cancel);

    ASSERT_TRUE (result.succeeded());
    // 48000 × 10 = 480000 frames.
    EXPECT_EQ (result.audio.getNumSamples(), 480000);
    const auto messages = readNewLogMessages();
    // The success line comes last, and the cut shows in the third new log line, after "Starting
    // download" and "Attempt 1".
    EXPECT_EQ (messages.indexOf ("Download successful on attempt 2"), messages.size() - 1);
    EXPECT_TRUE (messages[2].startsWith ("Download cut short: ")) << messages.joinIntoString (" / ");
}

TEST_F (Download, ReportsItsProgressUpToTheWholeFile)
{
    const auto id = convertOnService (48000.0, 2.0);
    juce::Array<juce::int64> done;
    juce::int64 total = 0;

    // The callback gets the bytes received so far and the whole; it returns true on every call.
    const auto result = client->downloadConversion (id, "Anna", cancel, [&] (juce::int64 bytesDone, juce::int64 bytesTotal)
    {
        done.add (bytesDone);
        total = bytesTotal;
        return true;
    });

    ASSERT_TRUE (result.succeeded());
    // The total reported equals the size of the file written.
    EXPECT_EQ (total, client->conversionFileFor ("Anna", id).getSize());
    EXPECT_EQ (done.getLast(), total);
    // Progress never goes back, and its last report is the whole file.
    EXPECT_TRUE (std::is_sorted (done.begin(), done.end()));
}

TEST_F (Download, ACancelStopsATransferInProgress)
{
    const auto id = convertOnService();
    // The storage answer is held back 20 s.
    service->addFault (juce::JSON::parse (R"({"method": "GET", "path": "/storage/)" + id + R"(.wav", "delay_ms": 20000})"));

    // Sets the flag from another thread after 300 ms, while the download waits on the held answer.
    std::thread canceller ([this] { juce::Thread::sleep (300); cancel = true; });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto result = client->downloadConversion (id, "Anna", cancel);
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    // Joined before the thread object is destroyed: a still joinable std::thread would end the
    // program through std::terminate.
    canceller.join();

    EXPECT_FALSE (result.succeeded());
    EXPECT_LT (waited, 10000.0);    // far from the 20 s the answer was held back: the wait was broken off
    // A cancelled download leaves no file under the name.
    EXPECT_FALSE (client->conversionFileFor ("Anna", id).exists());
}

TEST_F (Download, AFileThatCannotBeWrittenEndsTheAttemptsAtOnce)
{
    const auto id = convertOnService();

    // A file where the folder must be: no write can succeed, however often it is tried.
    const auto blocked = client->conversionFileFor ("Anna", id).getParentDirectory();
    // Removes the Conversions folder with everything in it.
    ASSERT_TRUE (blocked.deleteRecursively());
    // create() makes an empty file at the folder's path, so no file can be made inside it.
    ASSERT_TRUE (blocked.create().wasOk());

    const auto result = client->downloadConversion (id, "Anna", cancel);

    EXPECT_FALSE (result.succeeded());
    EXPECT_TRUE (result.fileUnwritable);
    EXPECT_TRUE (result.problem.startsWith ("Could not write the converted audio to "));
    EXPECT_TRUE (service->getRequestLines().isEmpty());   // nothing is fetched that could not be kept
    // Removes the blocking file so later tests can make the folder again.
    blocked.deleteRecursively();
}

// A disk that fills up during the transfer: the write that fails ends the
// attempts at once, and is never taken for an answer cut short. (The full
// disk is played by a file size limit, which Windows does not have.)
#if ! JUCE_WINDOWS
TEST_F (Download, ADiskThatFillsUpEndsTheAttemptsAtOnce)
{
    // 2 s of stereo at 48 kHz is 192000 samples, past 64 kB even at one byte a sample.
    const auto id = convertOnService (48000.0, 2.0);

    // Writes past 64 kB fail as on a full disk (EFBIG instead of ENOSPC).
    rlimit previous {};
    ::getrlimit (RLIMIT_FSIZE, &previous);
    // Past the limit a write raises SIGXFSZ, whose default action ends the process; with it
    // ignored, the write fails with EFBIG instead.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered, so the previous limits can be put back unchanged.
    small.rlim_cur = 64 * 1024;
    ::setrlimit (RLIMIT_FSIZE, &small);

    const auto result = client->downloadConversion (id, "Anna", cancel);

    ::setrlimit (RLIMIT_FSIZE, &previous);
    // Limit and handler are restored before any check, so the test's own output is not held to 64
    // kB.
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (result.succeeded());
    EXPECT_TRUE (result.fileUnwritable);
    EXPECT_TRUE (result.problem.endsWith ("(is the disk full?)")) << result.problem;
    // A single request: a failed write is not retried.
    EXPECT_EQ (service->getRequestLines().size(), 1);
}
#endif

// A body larger than the selection's conversion can be is refused as it passes
// the limit, not kept and not asked for again.
TEST_F (Download, AnAnswerLargerThanTheSelectionCanGiveIsRefused)
{
    const auto id = convertOnService();
    // The upper bound on a file the service can make from 2 channels of 24000 frames at 48 kHz.
    const auto limit = ServiceClient::findLargestConvertedFileBytes (2, 24000, 48000.0);
    // 24000 × 2 × 4 + 44 = 192044 bytes: the test's own conversion must fit, or the bound would
    // refuse real answers.
    EXPECT_GE (limit, 24000 * 2 * 4 + 44) << "the real conversion, even as 32-bit floats, fits";

    // No progress callback, and a byte limit of 1000, far below the real file.
    const auto result = client->downloadConversion (id, "Anna", cancel, {}, 1000);

    EXPECT_FALSE (result.succeeded());
    EXPECT_TRUE (result.tooLarge);
    EXPECT_TRUE (result.problem.contains ("larger than the selection can give")) << result.problem;
    // Refused on the first answer and never asked for again.
    EXPECT_EQ (service->getRequestLines().size(), 1);
    EXPECT_FALSE (client->conversionFileFor ("Anna", id).exists());
}

// A storage host that stalls every attempt must not hold the conversion for
// hours: all the attempts together have a time limit, and the user is told.
TEST_F (Download, AStorageHostThatAlwaysStallsIsGivenUpAtTheTimeLimit)
{
    const auto id = convertOnService();
    // "times": 100 holds back every attempt the client makes within its limit.
    service->addFault (juce::JSON::parse (R"({"method": "GET", "path": "/storage/)" + id + R"(.wav", "delay_ms": 20000, "times": 100})"));

    // The last field, 1500, is the limit in ms on all attempts together; the message below gives
    // it as 1.5 seconds.
    ServiceClient limited (service->getEndpoints(), { 5, 5, maxAnswerTimeMs, 1500 });
    // Borrows the fixture client's signed-in session.
    limited.setSession (client->getSession());

    const auto startedAt = juce::Time::getMillisecondCounter();
    const auto result = limited.downloadConversion (id, "Anna", cancel);

    EXPECT_LT (juce::Time::getMillisecondCounter() - startedAt, 10000u) << "well before the storage host's 20 s";
    EXPECT_FALSE (result.succeeded());
    EXPECT_TRUE (result.timedOut);
    EXPECT_EQ (result.problem, "The converted audio could not be downloaded within 1.5 seconds");
    // The same text is also the last log line.
    EXPECT_EQ (readNewLogMessages().strings.getLast(), result.problem);
}

// Another session, or a service whose ids started again, may have used the name.
TEST_F (Download, AnEarlierConversionsFileIsNeverWrittenOver)
{
    const auto id = convertOnService();
    const auto earlier = client->conversionFileFor ("Anna", id);
    // A file already under the name the download would use.
    ASSERT_TRUE (earlier.replaceWithText ("an earlier session's take"));

    // Each later download takes the next free number: " (2)", then " (3)".
    for (const auto* expectedName : { " (2).wav", " (3).wav" })
    {
        const auto result = client->downloadConversion (id, "Anna", cancel);
        ASSERT_TRUE (result.succeeded());
        EXPECT_EQ (client->getConvertedFilePath(), earlier.getFullPathName().upToLastOccurrenceOf (".wav", false, false) + expectedName);
    }

    EXPECT_EQ (earlier.loadFileAsString(), "an earlier session's take");
}

TEST_F (Download, TheIdStaysOnePathSegment)
{
    signIn();
    // Journal cleared after sign-in, so index 0 is the download request.
    service->clearJournal();

    // The request fails either way; what is checked is the path it was sent as.
    EXPECT_FALSE (client->downloadAttempt ("../../etc/passwd", "Anna").succeeded());

    const auto path = service->getJournal()[0]["path"].toString();
    EXPECT_EQ (path, "/storage/../../etc/passwd.wav");   // as the service decodes it: never /etc/passwd.wav
}

TEST_F (Download, BytesShortOfTheWholeAreACutNeverAConversion)
{
    // The answer announced its length and broke off: the count tells.
    const auto id = convertOnService (48000.0, 2.0);
    // Cuts the answer part-way while its header still announces the full length.
    service->addFault (juce::JSON::parse (R"({"method": "GET", "path": "/storage/)" + id + R"(.wav", "cut_at": 0.4})"));

    const auto counted = client->downloadAttempt (id, "Anna");
    EXPECT_FALSE (counted.succeeded());
    // Status 200: the cut is found by counting bytes, not from the status.
    EXPECT_EQ (counted.httpStatus, 200);
    EXPECT_TRUE (counted.problem.startsWith ("Download cut short: received ")) << counted.problem;
    // Nothing is kept from a cut answer.
    EXPECT_FALSE (client->conversionFileFor ("Anna", id).exists());

    // It came whole, but the WAV in it was cut before it was sent: its own data chunk tells.
    const auto wav = test::makeWavBytes ({ 1, 8000, 16, 1600, 1600 });
    // The fault is built as an object so its body can be given as base64 bytes.
    auto fault = new juce::DynamicObject();
    fault->setProperty ("method", "GET");
    fault->setProperty ("path", "/storage/77.wav");
    fault->setProperty ("status", 200);
    // The first four tenths of the WAV's bytes (integer division), sent whole: the byte count
    // matches, so only the WAV's own header can tell.
    fault->setProperty ("body_base64", juce::Base64::toBase64 (wav.getData(), wav.getSize() * 4 / 10));
    service->addFault (juce::var (fault));

    // "77" was never converted; the fault alone answers its path.
    const auto read = client->downloadAttempt ("77", "Anna");
    EXPECT_FALSE (read.succeeded());
    EXPECT_TRUE (read.problem.contains ("holds less audio than its header announces")) << read.problem;
}
