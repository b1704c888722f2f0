#include "helpers/AudioFixtures.h"
#include "helpers/ServiceFixture.h"

#include "service/AudioFiles.h"
#include "service/NamedItem.h"

#include <thread>

using namespace lumvarella;

namespace
{
class Uploads : public test::ServiceFixture
{
protected:
    // Writes a tone generated by test::makeTone to a temporary WAV file and returns its path, for
    // use as upload input.
    juce::String writeTone()    { return writeTemporaryWav (test::makeTone (1, 16000.0, 0.2, 300.0), 16000.0); }

    /** The form fields of a journalled multipart post, "name=value" in order
        ("data" as "data=<file name>"), and its boundary. */
    static juce::StringArray readFormFields (const juce::var& entry, juce::String& boundary)
    {
        // The boundary comes from the client's multipart Content-Type header; if that header is
        // missing, the passed-in boundary stays as it was.
        for (const auto& line : test::StandInService::getClientHeaderLines (entry))
            if (line.startsWith ("Content-Type: multipart/form-data; boundary="))
                boundary = line.fromFirstOccurrenceOf ("boundary=", false, false);

        juce::StringArray fields;
        const auto body = entry["body"].toString();
        const auto delimiter = "--" + boundary;

        // Splits the body at each "--boundary" marker; the piece after the closing marker has no
        // Content-Disposition and is skipped.
        for (auto start = body.indexOf (delimiter); start >= 0;)
        {
            const auto next = body.indexOf (start + delimiter.length(), delimiter);
            const auto part = body.substring (start + delimiter.length(), next < 0 ? body.length() : next);
            start = next;

            if (! part.contains ("Content-Disposition"))
                continue;

            const auto name = part.fromFirstOccurrenceOf ("name=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            const auto fileName = part.fromFirstOccurrenceOf ("filename=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            // A field's value lies between the blank line that ends its part headers and the
            // part's last CRLF, which belongs to the framing.
            const auto value = part.fromFirstOccurrenceOf ("\r\n\r\n", false, false).upToLastOccurrenceOf ("\r\n", false, false);
            // A file part is shown as its file name and content type instead of its bytes, for
            // example "data=take.wav (audio/wav)".
            fields.add (name + "=" + (fileName.isNotEmpty() ? fileName + " (" + part.fromFirstOccurrenceOf ("Content-Type: ", false, false).upToFirstOccurrenceOf ("\r\n", false, false) + ")" : value));
        }

        return fields;
    }
};

TEST_F (Uploads, RecordingGoesOutAsTheMultipartForm)
{
    const auto folder = signInWithFolder();
    const auto path = writeTone();

    // The label field keeps only ASCII letters, so "My Voice 2.0 (take 3)" becomes "MyVoicetake";
    // the full name still appears in the log.
    const auto id = client->uploadRecording (path, folder, "My Voice 2.0 (take 3)");
    EXPECT_TRUE (id.containsOnly ("0123456789"));

    const auto journal = service->getJournal();
    ASSERT_EQ (journal.size(), 1);
    juce::String boundary;
    EXPECT_EQ (readFormFields (journal[0], boundary),
               test::lines ({ "parent_folder_id=" + folder, "microphone=file", "label=MyVoicetake",
                              "data=" + juce::File (path).getFileName() + " (audio/wav)" }));
    // The boundary consists only of lower-case hex digits, up to 16 characters.
    EXPECT_TRUE (boundary.containsOnly ("0123456789abcdef"));
    EXPECT_LE (boundary.length(), 16);

    const auto headers = test::StandInService::getClientHeaderLines (journal[0]);
    // Headers are expected in this order: token, cookie, then referer. No JSON content type may be
    // sent alongside the multipart body.
    EXPECT_EQ (headers[0], "X-CSRF-Token: " + client->getSession().csrfToken);
    EXPECT_EQ (headers[1], "Cookie: " + client->getSession().cookie);
    EXPECT_EQ (headers[2], "referer: plugin");
    EXPECT_FALSE (headers.contains ("Content-Type: application/json"));

    EXPECT_EQ (readNewLogMessages(), test::lines ({
        "Initiating upload of recording. File path: " + path + ", Folder ID: " + folder + ", Recording name: My Voice 2.0 (take 3)",
        "File upload successful!",
        "Recording uploaded successfully. File ID: " + id }));
}

TEST_F (Uploads, TheFileIsSentFromDiskWithItsProgressAndAStopEndsIt)
{
    const auto folder = signInWithFolder();
    const auto path = writeTemporaryWav (test::makeTone (2, 48000.0, 5.0, 300.0), 48000.0);
    juce::int64 lastDone = 0, lastTotal = 0;

    // The callback reports bytes sent against the total; returning true lets the upload go on.
    const auto id = client->uploadRecording (path, folder, "take", [&] (juce::int64 bytesDone, juce::int64 bytesTotal)
    {
        lastDone = bytesDone;
        lastTotal = bytesTotal;
        return true;
    });

    ASSERT_TRUE (id.isNotEmpty());
    // The total covers the form fields and boundaries as well as the file, so it is larger than
    // the file alone.
    EXPECT_GT (lastTotal, juce::File (path).getSize());     // the file and the form around it
    EXPECT_EQ (lastDone, lastTotal);
    EXPECT_EQ (service->getJournal()[0]["body_size"].toString().getLargeIntValue(), lastTotal);

    service->clearJournal();
    // A callback that returns false stops the upload: no id comes back, and it is logged with
    // status 0.
    const auto stopped = client->uploadRecording (path, folder, "take", [] (juce::int64, juce::int64) { return false; });
    EXPECT_TRUE (stopped.isEmpty());
    EXPECT_TRUE (readLogMessages().contains ("File upload failed! Status Code: 0"));
}

TEST_F (Uploads, LabelsKeepOnlyAsciiLetters)
{
    const auto folder = signInWithFolder();
    // Digits are dropped and accented letters are removed instead of being replaced, so "Jérôme
    // Ünal" becomes "Jrmenal" and "12345" gives an empty label.
    const std::pair<juce::String, juce::String> cases[] = {
        { "12345", "" },
        { juce::CharPointer_UTF8 ("Jérôme Ünal"), "Jrmenal" },
        { "Anna", "Anna" },
    };

    for (const auto& [name, label] : cases)
    {
        service->clearJournal();
        client->uploadRecording (writeTone(), folder, name);
        juce::String boundary;
        // Index 2 is the label field, after parent_folder_id and microphone.
        EXPECT_EQ (readFormFields (service->getJournal()[0], boundary)[2], "label=" + label) << name;
    }
}

TEST_F (Uploads, CalibrationSendsNameThenDataAndIsListedAfterwards)
{
    signIn();
    const auto path = writeTone();

    const auto id = client->uploadCalibrationFile (path, "My booth, take 2");
    ASSERT_TRUE (id.isNotEmpty());

    juce::String boundary;
    // Calibration uploads send the name unchanged, including spaces, digits and commas, followed
    // by the file part.
    EXPECT_EQ (readFormFields (service->getJournal()[0], boundary),
               test::lines ({ "name=My booth, take 2", "data=" + juce::File (path).getFileName() + " (audio/wav)" }));

    const auto names = toNamedItems (client->getCalibrations()["list"]);
    EXPECT_EQ (names.back().name, "My booth, take 2");
    EXPECT_EQ (names.back().id, id);
    EXPECT_TRUE (readLogMessages().contains ("Calibration file uploaded successfully. File ID: " + id));
}

TEST_F (Uploads, AnswersOtherThanTwoHundredWithAnIdFail)
{
    struct Case { const char* name; int status; const char* body; const char* expectedId; juce::StringArray lines; };
    // Only a 200 answer whose body is an object with an id counts as success, and a numeric id
    // comes back as text. A 201 or 500 fails at the transport step, while a 200 with an array or
    // HTML passes that step and then fails when the id is read.
    const Case cases[] = {
        { "201 with an id", 201, "{\"id\": 5}", "",
          test::lines ({ "File upload failed! Status Code: 201", "Failed to upload recording." }) },
        { "500", 500, "{\"detail\": \"oops\"}", "",
          test::lines ({ "File upload failed! Status Code: 500", "Failed to upload recording." }) },
        { "200 with an array", 200, "[{\"id\": 5}]", "",
          test::lines ({ "File upload successful!", "Failed to upload recording." }) },
        { "200 with HTML", 200, "<html/>", "",
          test::lines ({ "File upload successful!", "Failed to upload recording." }) },
        { "200 with a numeric id", 200, "{\"id\": 42}", "42",
          test::lines ({ "File upload successful!", "Recording uploaded successfully. File ID: 42" }) },
    };

    const auto folder = signInWithFolder();
    const auto path = writeTone();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        markLog();
        service->addFault ("POST", "/api/recordings", c.status, c.body);

        EXPECT_EQ (client->uploadRecording (path, folder, "Take"), c.expectedId);

        auto messages = readNewLogMessages();
        // Drops the first new message, which the cases do not list.
        messages.remove (0);
        EXPECT_EQ (messages, c.lines);
    }
}

TEST_F (Uploads, WithoutSessionTheUploadIsRefusedAndUnreachableIsStatusZero)
{
    // curl leaves out headers whose value is empty, so no token or cookie reaches the service.
    client->uploadCalibrationFile (writeTone(), "x");
    // Without a session, the referer is the first header the service receives, and the service
    // answers 401.
    EXPECT_EQ (test::StandInService::getClientHeaderLines (service->getJournal()[0])[0], "referer: plugin");
    EXPECT_EQ (readLogMessages().strings.getLast(), "Failed to upload calibration file.");
    EXPECT_TRUE (readLogMessages().contains ("File upload failed! Status Code: 401"));

    // A client whose endpoints cannot be reached reports status 0 and returns an empty id.
    ServiceClient offline (unreachableEndpoints());
    EXPECT_EQ (offline.uploadCalibrationFile (writeTone(), "x"), "");
    EXPECT_TRUE (readLogMessages().contains ("File upload failed! Status Code: 0"));
}

TEST_F (Uploads, TheServiceRefusesWhatIsNotARecording)
{
    const auto folder = signInWithFolder();
    const auto notAudio = getHome().getChildFile ("notes.wav");
    notAudio.replaceWithText ("these are words, not audio");

    // A file that is not audio, a folder belonging to another account and a missing file each give
    // an empty id.
    EXPECT_EQ (client->uploadRecording (notAudio.getFullPathName(), folder, "x"), "");
    EXPECT_EQ (client->uploadRecording (writeTone(), "fld-someone-elses", "x"), "");
    EXPECT_EQ (client->uploadRecording (getHome().getChildFile ("missing.wav").getFullPathName(), folder, "x"), "");
    EXPECT_TRUE (readLogMessages().contains ("File upload failed! Status Code: 400"));
}
} // namespace

namespace
{
/** A server on loopback that answers each connection's headers at once with
    200 {"id": 777} and never reads the body, as a broken proxy might. */
class EarlyAnsweringServer
{
public:
    // Port 0 lets the system choose a free loopback port, which getAddress reads back; the thread
    // then waits for a single connection.
    EarlyAnsweringServer()
    {
        listener.createListener (0, "127.0.0.1");
        thread = std::thread ([this] { serve(); });
    }

    ~EarlyAnsweringServer()
    {
        listener.close();   // wakes an accept still waiting
        thread.join();
    }

    juce::String getAddress() const     { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/api/recordings"; }

private:
    // Serves exactly one connection and then returns, which lets the destructor's join finish.
    void serve()
    {
        const std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection == nullptr)
            return;

        char buffer[4096];
        // One read takes at most one buffer of the request, then the answer goes out without the
        // rest of the body being read.
        connection->read (buffer, sizeof (buffer), false);   // the request line and headers, and no more

        // Content-Length 11 is the length of the JSON body {"id": 777}.
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"id\": 777}";
        connection->write (answer.data(), (int) answer.size());
        // Keeps the connection open for a while, so the client receives the early answer while it
        // is still sending the file.
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }

    juce::StreamingSocket listener;
    std::thread thread;
};
} // namespace

// An answer that came before the file went out cannot be taken for the
// recording's id: ordering with it would fail, or convert another recording.
TEST_F (Uploads, AnAnswerBeforeTheWholeFileWentOutIsAFailure)
{
    EarlyAnsweringServer server;
    signIn();

    ServiceClient earlyAnswered (ServiceEndpoints::fromBases (server.getAddress().upToLastOccurrenceOf ("/recordings", false, false),
                                                              service->getStorageBase()));
    earlyAnswered.setSession (client->getSession());

    const auto longTake = writeTemporaryWav (test::makeTone (2, 48000.0, 60.0, 300.0), 48000.0);   // 11 MB
    // The early 777 must not be returned, and no success line may be logged, because the file had
    // not fully gone out when the answer came.
    EXPECT_EQ (earlyAnswered.uploadRecording (longTake, "1", "take"), "");
    EXPECT_FALSE (readLogMessages().strings.contains ("File upload successful!"));
    // Removes the large temporary file right away instead of leaving it on disk.
    juce::File (longTake).deleteFile();
}
