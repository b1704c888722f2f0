/*
 * Tests the local HTTP service the fixtures run: its path patterns and router, ids that differ
 * across runs of its recordings store, and its answers to bad, unauthenticated, oversized,
 * malformed, held or slow requests. Most tests go through ServiceClient or sendJsonRequest with
 * the session from signIn. Others open loopback sockets through sendRaw and IdleConnection to send
 * bytes no client would, and read back only the status line. The input tests start the service
 * with 1 MB body and journal limits, and several end by checking that a normal request is still
 * served.
 */
#include "helpers/AudioFixtures.h"
#include "helpers/ServiceFixture.h"

#include "service/AudioFiles.h"
#include "service/RequestLayer.h"
#include "service/VoiceCatalogue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Recordings.h"
#include "Router.h"

#include <thread>

using namespace lumvarella;

namespace
{
// A placeholder matches one or more characters, never a slash, and the whole path must match; e.g.
// /storage/981.wav gives id 981, while a trailing slash, an empty id, a subfolder or a .gz suffix
// fails.
TEST (LocalServiceRoutes, PatternsCaptureOneNonEmptyStretchWithoutASlash)
{
    struct Case { const char* pattern; const char* path; bool matches; const char* id; };
    const Case cases[] = {
        { "/api/projects",     "/api/projects",       true,  nullptr },
        { "/api/projects",     "/api/projects/",      false, nullptr },
        { "/api/projects",     "/api/project",        false, nullptr },
        { "/storage/{id}.wav", "/storage/981.wav",    true,  "981" },
        { "/storage/{id}.wav", "/storage/.wav",       false, nullptr },
        { "/storage/{id}.wav", "/storage/a/b.wav",    false, nullptr },
        { "/storage/{id}.wav", "/storage/981.wav.gz", false, nullptr },
        { "/storage/{id}.wav", "/storage981.wav",     false, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.pattern) + " " + c.path);
        const auto parameters = standin::matchPath (c.pattern, c.path);

        // ASSERT stops the case here, so parameters is only dereferenced below when it matched.
        ASSERT_EQ (parameters.has_value(), c.matches);

        if (c.id != nullptr)
        {
            EXPECT_EQ (parameters->at ("id"), c.id);
        }
    }
}

TEST (LocalServiceRoutes, AnUnknownPathIsNotFoundAndAKnownOneWithAnotherMethodIsRefused)
{
    // Each handler answers an empty JSON object with its own status, so the status alone shows
    // which route ran.
    const auto answering = [] (int status)
    {
        return [status] (const standin::HttpRequest&, const standin::PathParameters&) { return standin::HttpResponse::json (status, "{}"); };
    };

    standin::Router router;
    router.add ("GET", "/api/folders", answering (200));
    router.add ("POST", "/api/folders", answering (201));

    struct Case { const char* method; const char* path; int status; };
    // A known path with another method gets 405, an unknown path 404.
    const Case cases[] = {
        { "GET", "/api/folders", 200 }, { "POST", "/api/folders", 201 }, { "DELETE", "/api/folders", 405 }, { "GET", "/api/other", 404 },
    };

    for (const auto& c : cases)
    {
        standin::HttpRequest request;
        request.method = c.method;
        request.path = c.path;
        EXPECT_EQ (router.dispatch (request).status, c.status) << c.method << " " << c.path;
    }
}

// Converted files are named after conversion ids, so a restarted service
// must not hand out the ids of its previous run again.
TEST (LocalServiceIds, ARestartedServiceDoesNotRepeatTheIdsOfItsPreviousRun)
{
    const auto audio = std::make_shared<const standin::Audio> (standin::Audio { 16000.0, { std::vector<float> (160) } });

    // A recording's, an order's and a conversion's id from one run of the store.
    const auto firstIdsOfARun = [&audio]
    {
        // Each call builds a fresh Recordings, so before and after are two separate runs of the
        // store.
        standin::Recordings run (3600000);
        const auto recording = run.add (1, "f", "take", audio)["id"].get<int>();
        const auto order = run.order (recording, 1, audio, { standin::PlannedConversion { "v1" } });
        // In order: the recording's id, the order's id and its first conversion's id.
        return std::vector<int> { recording, order["id"].get<int>(), order["conversions"][0].get<int>() };
    };

    const auto before = firstIdsOfARun(), after = firstIdsOfARun();

    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_NE (before[i], after[i]) << "id " << i;
        // Ids must stay below 1,000,000,000 so they fit in nine digits.
        EXPECT_LT (after[i], 1000000000) << "ids keep within the nine digits the routes read";
    }
}

// The local service must answer bad input with a 4xx and a "detail", and
// keep serving afterwards.
class LocalServiceInput : public test::ServiceFixture
{
protected:
    // The 1 MB caps on bodies and on the journal are what the oversized-body and journal-size
    // tests below rely on.
    juce::StringArray serviceArguments() const override    { return { "--max-body-mb", "1", "--journal-mb", "1" }; }

    juce::var send (const juce::String& method, const juce::String& path, const juce::String& body)
    {
        // Sends the body with the signed-in client's session headers and returns the parsed
        // answer, so an error's detail can be read.
        return sendJsonRequest (juce::URL (service->getApiBase() + path), buildRequestHeaders (client->getSession(), Exchange::json),
                                method, body);
    }
};

TEST_F (LocalServiceInput, BadRequestsGetADetail)
{
    signIn();

    struct Case { const char* name; const char* method; const char* path; juce::String body; };
    // The oversized body is 2 << 20 = 2,097,152 bytes, twice the 1 MB cap.
    const Case cases[] = {
        { "malformed JSON",        "POST", "/projects", "{\"name\": " },
        { "body not an object",    "POST", "/projects", "[1, 2]" },
        { "missing name",          "POST", "/projects", json ("{'owner': '1', 'models': []}") },
        { "someone else's owner",  "POST", "/projects", json ("{'name': 'x', 'owner': '999', 'models': []}") },
        { "unknown project",       "POST", "/folders",  json ("{'name': 'x', 'project_id': '424242'}") },
        { "folders without project_id", "GET", "/folders", {} },
        { "unknown project listing", "GET", "/folders?project_id=abc", {} },
        { "voices with a bad limit", "GET", "/v2/voices?limit=-5&offset=0", {} },
        { "unknown route",         "GET",  "/nothing-here", {} },
        { "oversized body",        "POST", "/projects", juce::String::repeatedString ("x", 2 << 20) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = send (c.method, c.path, c.body);
        EXPECT_TRUE (answer["detail"].toString().isNotEmpty()) << juce::JSON::toString (answer, true);
        // Each refusal must be logged with a status in the 400s.
        EXPECT_TRUE (readLogMessages().strings.getLast().matchesWildcard ("HTTP Request completed with status code: 4??", false));
    }

    // After every refusal an ordinary request is still answered.
    EXPECT_TRUE (send ("GET", "/projects", {}).hasProperty ("list"));
}

TEST_F (LocalServiceInput, RequestsWithoutTheSessionAreRefused)
{
    signIn();
    const auto token = client->getSession().csrfToken;

    struct Case { const char* name; juce::String csrf; juce::String cookie; };
    // A request needs both the token and its cookie; a well-formed token with a cookie it does not
    // belong to also fails.
    const Case cases[] = {
        { "no session at all", {}, {} },
        { "cookie without the token", {}, client->getSession().cookie },
        { "token of another session", "0123456789abcdef0123456789abcdef", client->getSession().cookie },
        { "token without the cookie", token, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh client per case sends only the session set for it.
        ServiceClient stranger (service->getEndpoints());
        stranger.setSession (test::sessionWith (c.csrf, c.cookie));

        const auto answer = stranger.getCalibrations();
        EXPECT_TRUE (answer["detail"].toString().isNotEmpty());
        EXPECT_FALSE (answer.hasProperty ("list"));
    }
}
/** Sends raw bytes to the service, closes the sending side and returns the
    status line of the answer. */
juce::String sendRaw (const juce::String& apiBase, const std::string& bytes)
{
    // Reads the port after the last colon; for a base ending in :8123/api, getIntValue stops at
    // the slash and gives 8123.
    const auto port = apiBase.fromLastOccurrenceOf (":", false, false).getIntValue();
    const auto socket = ::socket (AF_INET, SOCK_STREAM, 0);

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

    // A failed connect returns an empty string, which matches no expected status.
    if (::connect (socket, (sockaddr*) &address, sizeof (address)) != 0)
        return {};

    // MSG_NOSIGNAL turns a closed peer into an error instead of a signal; the write shutdown tells
    // the service the request has ended.
    [[maybe_unused]] auto sent = ::send (socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown (socket, SHUT_WR);

    std::string answer;
    char buffer[4096];
    // Reads until the service closes or recv fails, so the whole answer is held before the status
    // line is taken.
    for (ssize_t n; (n = ::recv (socket, buffer, sizeof (buffer), 0)) > 0;)
        answer.append (buffer, (size_t) n);

    ::close (socket);
    return juce::String (answer).upToFirstOccurrenceOf ("\r\n", false, false);
}

TEST_F (LocalServiceInput, BrokenUploadsGetA4xx)
{
    signIn();
    // The session headers are written by hand because these requests bypass ServiceClient.
    const auto session = "X-CSRF-Token: " + client->getSession().csrfToken + "\r\nCookie: " + client->getSession().cookie + "\r\n";
    const auto post = [&] (const std::string& contentType, const std::string& body, size_t declaredLength)
    {
        return sendRaw (service->getApiBase(), "POST /api/calibration HTTP/1.1\r\nHost: x\r\n" + session.toStdString()
                                                   + "Content-Type: " + contentType + "\r\nContent-Length: "
                                                   + std::to_string (declaredLength) + "\r\n\r\n" + body);
    };

    // One complete text part ending at an unclosed boundary, so cases can append a terminator or
    // another part.
    const std::string part = "--b\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nx\r\n--b";

    struct Case { const char* name; std::string contentType, body; size_t declared; const char* status; };
    // The truncated body sends 500 bytes fewer than it declares; the last case declares 5 << 20 =
    // 5,242,880 bytes with no body, over the 1 MB cap, and gets 413.
    const Case cases[] = {
        { "truncated body", "multipart/form-data; boundary=b", part, part.size() + 500, "HTTP/1.1 400 Bad Request" },
        { "no boundary", "multipart/form-data", part + "--\r\n", part.size() + 4, "HTTP/1.1 400 Bad Request" },
        { "unterminated part", "multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\nRIFF",
          44, "HTTP/1.1 400 Bad Request" },
        { "no data part", "multipart/form-data; boundary=b", part + "--\r\n", part.size() + 4, "HTTP/1.1 400 Bad Request" },
        { "not multipart", "application/json", "{}", 2, "HTTP/1.1 400 Bad Request" },
        { "declared length too large", "multipart/form-data; boundary=b", "", (size_t) 5 << 20, "HTTP/1.1 413 Payload Too Large" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (post (c.contentType, c.body, c.declared), c.status) << c.name;

    // A WAV whose data chunk claims more than the file holds is refused, as the client refuses it.
    const auto wavClaiming = [] (uint32_t claimedDataBytes)
    {
        // Writes the value's low bytes first, in the given number of bytes.
        const auto le = [] (uint32_t value, int bytes)
        {
            std::string out;
            for (int i = 0; i < bytes; ++i)
                out += (char) ((value >> (8 * i)) & 0xff);
            return out;
        };
        const std::string samples (1000, '\0');
        // A 44-byte PCM header for mono 16-bit audio at 16000 Hz, then 1000 zero bytes; only the
        // data chunk's size field varies.
        return "RIFF" + le (36 + (uint32_t) samples.size(), 4) + "WAVE" + "fmt " + le (16, 4) + le (1, 2) + le (1, 2)
             + le (16000, 4) + le (32000, 4) + le (2, 2) + le (16, 2) + "data" + le (claimedDataBytes, 4) + samples;
    };

    for (const auto claimed : { 1000u, 0xfffffff0u, 10000u })
    {
        const auto upload = part + "\r\nContent-Disposition: form-data; name=\"data\"; filename=\"a.wav\"\r\n\r\n"
                          + wavClaiming (claimed) + "\r\n--b--\r\n";
        EXPECT_EQ (post ("multipart/form-data; boundary=b", upload, upload.size()),
                   claimed == 1000u ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request") << claimed;
    }

    // A request line that is not HTTP gets 400, and the service then still serves the client.
    EXPECT_EQ (sendRaw (service->getApiBase(), "NONSENSE\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    EXPECT_TRUE (client->getCalibrations().hasProperty ("list"));
}

TEST_F (LocalServiceInput, OrderValuesAreReadInTheTypeTheyArrivedIn)
{
    const auto folder = signInWithFolder();
    const auto recording = client->uploadRecording (writeTemporaryWav (juce::AudioBuffer<float> (1, 8000), 16000.0), folder, "r");
    const auto voices = client->getAllVoices()["list"];
    const auto voice = voices[0]["id"].toString(), accent = voices[0]["accents"][0]["id"].toString();

    // Builds an order for the uploaded recording with the first voice and its first accent,
    // putting the given members before the conversions.
    const auto order = [&] (const juce::String& members)
    {
        return send ("POST", "/v2/orders", "{\"original_id\": \"" + recording + "\", " + members
                                               + "\"conversions\": [{\"voice_id\": \"" + voice + "\", \"accent_id\": \"" + accent
                                               + "\", \"semitones_correction\": 0}]}");
    };

    // 2^64 - 1 must not pass as -1.
    const auto huge = send ("POST", "/v2/orders", "{\"original_id\": \"" + recording + "\", \"use_calibration\": false, "
                                                   "\"conversions\": [{\"voice_id\": \"" + voice + "\", \"accent_id\": \"" + accent
                                                   + "\", \"semitones_correction\": 18446744073709551615}]}");
    // The refusal's detail must name the field that overflowed.
    EXPECT_TRUE (huge["detail"].toString().contains ("semitones_correction")) << juce::JSON::toString (huge, true);

    // Without "use_calibration" the order is taken as one without the calibration.
    const auto withoutCalibration = order ({});
    // An accepted order answers with an array whose first entry has an id.
    EXPECT_TRUE (withoutCalibration[0].hasProperty ("id")) << juce::JSON::toString (withoutCalibration, true);
}

/** A connection that sends nothing and keeps its socket open. */
struct IdleConnection
{
    // The connect result is not checked; the socket stays open until the object is destroyed.
    explicit IdleConnection (int port) : socket (::socket (AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::connect (socket, (sockaddr*) &address, sizeof (address));
    }

    // Closing the socket here is how the test releases each held connection.
    ~IdleConnection()   { ::close (socket); }

    int socket;
};

TEST_F (LocalServiceInput, IdleConnectionsBeyondTheCapAreTurnedAwayAndTheServiceRecovers)
{
    signIn();
    const auto port = service->getApiBase().fromLastOccurrenceOf (":", false, false).getIntValue();

    {
        // Scoped so the 400 connections close before the recovery check.
        std::vector<std::unique_ptr<IdleConnection>> idle;

        for (int i = 0; i < 400; ++i)
            idle.push_back (std::make_unique<IdleConnection> (port));

        // Past the cap a request is answered at once, if only to say so.
        EXPECT_EQ (sendRaw (service->getApiBase(), "GET /api/projects HTTP/1.1\r\nHost: x\r\n\r\n"),
                   "HTTP/1.1 503 Service Unavailable");
    }

    // The idle clients have gone: their connections are reaped and requests are served again.
    juce::var answer;

    // Up to 50 tries 100 ms apart, about 5 s for the service to notice the closed connections.
    for (int attempt = 0; attempt < 50 && ! answer.hasProperty ("list"); ++attempt)
    {
        juce::Thread::sleep (100);
        answer = client->getProjects();
    }

    EXPECT_TRUE (answer.hasProperty ("list"));
}

TEST_F (LocalServiceInput, TheJournalKeepsOnlyTheLatestRequests)
{
    // 2050 requests against a limit of 2000: the journal must drop the first 50 and end at
    // nothing-2049.
    for (int i = 0; i < 2050; ++i)
        sendRaw (service->getApiBase(), "GET /api/nothing-" + std::to_string (i) + " HTTP/1.1\r\nHost: x\r\n\r\n");

    const auto journal = service->getJournal();
    ASSERT_EQ (journal.size(), 2000);
    EXPECT_EQ (journal.getLast()["path"].toString(), "/api/nothing-2049");
}
// Headers count toward the journal's cap as bodies do: a client sending
// large header blocks must not grow the service without end.
TEST_F (LocalServiceInput, TheJournalCountsWholeRequestsTowardItsCap)
{
    std::string headers;

    // Each header line is about 107 bytes, so about 560 lines reach 60,000 bytes.
    for (int i = 0; headers.size() < 60000; ++i)
        headers += "X-" + std::to_string (i) + ": " + std::string (100, 'v') + "\r\n";

    // 30 requests of about 60 KB each is about 1.8 MB; a 1 MB journal keeps about 17, hence
    // between 10 and 20.
    for (int i = 0; i < 30; ++i)
        sendRaw (service->getApiBase(), "GET /api/nothing HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");

    const auto journal = service->getJournal();
    EXPECT_LT (journal.size(), 20) << "1.8 MB of headers is over the 1 MB this service's journal keeps";
    EXPECT_GT (journal.size(), 10);
}

// A page in a browser on the machine can post to loopback: control requests
// that name a page are refused.
TEST_F (LocalServiceInput, ControlRequestsFromWebPagesAreRefused)
{
    const std::string fault = R"({"method": "GET", "path": "/api/projects", "status": 500})";
    const auto post = [&] (const std::string& extraHeader)
    {
        // The Host names loopback and the service's port, so only the Origin or Referer header
        // differs between the calls.
        const auto host = "127.0.0.1:" + std::to_string (service->getApiBase().fromLastOccurrenceOf (":", false, false).getIntValue());
        return sendRaw (service->getApiBase(), "POST /__control/faults HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: text/plain\r\n" + extraHeader
                                                   + "Content-Length: " + std::to_string (fault.size()) + "\r\n\r\n" + fault);
    };

    EXPECT_EQ (post ("Origin: http://evil.example\r\n"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ (post ("Referer: http://evil.example/page\r\n"), "HTTP/1.1 403 Forbidden");
    // The same request without a page header is accepted.
    EXPECT_EQ (post (""), "HTTP/1.1 200 OK");
}

// A page whose name was rebound to 127.0.0.1 reaches the port with its own
// name as Host: the control routes (the journal holds sign-in bodies) answer
// only requests addressed to this machine by a loopback name and this port.
TEST_F (LocalServiceInput, ControlRequestsAnswerOnlyALoopbackHost)
{
    const auto port = std::to_string (service->getApiBase().fromLastOccurrenceOf (":", false, false).getIntValue());
    const auto getJournal = [&] (const std::string& host)
    {
        return sendRaw (service->getApiBase(), "GET /__control/journal HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    };

    struct Case { std::string host; const char* status; };
    // A longer port, a missing port or another name is refused; loopback names match in any letter
    // case, and [::1] counts as loopback.
    const Case cases[] = {
        { "rebind.evil.example:" + port, "HTTP/1.1 403 Forbidden" },
        { "127.0.0.1:1" + port,          "HTTP/1.1 403 Forbidden" },
        { "127.0.0.1",                   "HTTP/1.1 403 Forbidden" },
        { "x",                           "HTTP/1.1 403 Forbidden" },
        { "127.0.0.1:" + port,           "HTTP/1.1 200 OK" },
        { "LocalHost:" + port,           "HTTP/1.1 200 OK" },
        { "[::1]:" + port,               "HTTP/1.1 200 OK" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getJournal (c.host), c.status) << c.host;
}

// Clients that hold their connections without finishing a request lose them
// at the deadline, so they cannot keep everyone else out.
TEST (LocalServiceDeadlines, ConnectionsHeldWithoutARequestAreClosedAndOthersServed)
{
    // Its own service with a 1000 ms request deadline, without the fixture.
    test::StandInService service ({ "--request-deadline-ms", "1000" });
    const auto port = service.getApiBase().fromLastOccurrenceOf (":", false, false).getIntValue();

    std::vector<std::unique_ptr<IdleConnection>> held;

    // 300 held connections keep the service past its cap at first.
    for (int i = 0; i < 300; ++i)
        held.push_back (std::make_unique<IdleConnection> (port));

    // One byte each every half second: never idle, never done.
    const auto trickle = [&held]
    {
        for (auto& connection : held)
            [[maybe_unused]] auto sent = ::send (connection->socket, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    };

    juce::String status;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // For up to 10 s, keeps trickling and retries until a status that is neither empty nor 503
    // comes back.
    while (juce::Time::getMillisecondCounterHiRes() - started < 10000)
    {
        trickle();
        status = sendRaw (service.getApiBase(), "GET /api/projects HTTP/1.1\r\nHost: x\r\n\r\n");

        if (status.isNotEmpty() && status != "HTTP/1.1 503 Service Unavailable")
            break;

        juce::Thread::sleep (500);
    }

    // The request carries no session, so 401 shows it was handled rather than turned away.
    EXPECT_EQ (status, "HTTP/1.1 401 Unauthorized") << "served (and refused for want of a session), not turned away";

    // A slow body is held to its minimum rate as well.
    IdleConnection slow (port);
    // Declares 1000 bytes of body and sends none of them.
    const std::string head = "POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n";
    ::send (slow.socket, head.data(), head.size(), MSG_NOSIGNAL);
    char answer[64] {};
    // Blocks until the service answers the stalled body.
    const auto got = ::recv (slow.socket, answer, sizeof (answer) - 1, 0);
    EXPECT_GT (got, 0);
    EXPECT_TRUE (juce::String (answer).startsWith ("HTTP/1.1 408")) << answer;
}

class LocalServiceUnderLoad : public test::ServiceFixture
{
protected:
    /** A 16-bit stereo tone written a second at a time, so the test never holds it whole. */
    juce::File writeLongTone (int seconds) const
    {
        const auto file = getHome().getChildFile ("long-tone.wav");
        const auto oneSecond = test::makeTone (2, 48000.0, 1.0, 330.0);

        juce::WavAudioFormat wav;
        // A null writer skips the loop; the file size check in the test then fails.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));

        for (int second = 0; writer != nullptr && second < seconds; ++second)
            writer->writeFromAudioSampleBuffer (oneSecond, 0, oneSecond.getNumSamples());

        return file;
    }
};

TEST_F (LocalServiceUnderLoad, ADownloadIsServedWhileALargeUploadIsBeingParsed)
{
    // A first conversion is finished so a file exists to download while the large upload is
    // parsed.
    const auto folder = signInWithFolder();
    const auto voice = loadVoices (client->getAllVoices()).front();
    const auto small = client->uploadRecording (writeTemporaryWav (test::makeTone (1, 16000.0, 0.5, 330.0), 16000.0), folder, "small");
    client->postOrder (voice.id, voice.accents.front().id, small, 0, false);
    std::atomic<bool> cancel { false };
    const auto convertedId = client->pollConversion (small, voice.id, cancel);
    ASSERT_TRUE (convertedId.isNotEmpty());

    // 44 minutes of stereo audio, over 500 MB: the service takes seconds to split and decode it.
    const auto large = writeLongTone (44 * 60).getFullPathName();
    ASSERT_GT (juce::File (large).getSize(), 500 * 1000 * 1000);
    std::atomic<double> uploadAnsweredAt { 0.0 };

    // The journal records a request once its body has arrived, just before it is handled.
    service->clearJournal();

    // A second client on the same session uploads, so the main client stays free for the download.
    std::thread uploader ([&]
    {
        ServiceClient second (service->getEndpoints());
        second.setSession (test::sharedSignIn (*client));
        second.uploadRecording (large, folder, "large");
        uploadAnsweredAt = juce::Time::getMillisecondCounterHiRes();
    });

    // Waits until the journal shows the upload's body has arrived, for at most 60000 rounds of 1
    // ms.
    for (int waited = 0; ! service->getRequestLines().contains ("POST /api/recordings") && waited < 60000; waited += 1)
        juce::Thread::sleep (1);

    // Runs while the service is still parsing the upload.
    const auto downloaded = client->downloadAttempt (convertedId, "Anna");
    const auto downloadedAt = juce::Time::getMillisecondCounterHiRes();
    uploader.join();

    EXPECT_TRUE (downloaded.succeeded());
    EXPECT_LT (downloadedAt, uploadAnsweredAt.load());     // it did not wait for the upload's parsing
}
} // namespace
