/*
 * Checks how the service's conversion listing is read and polled. interpretConversionListing takes
 * a parsed answer, the voice id and the attempt number, picks that voice's entries and says done
 * with the id, failed with the error text, or still running, logging one line for each case.
 * pollConversion repeats GET requests for the recording's conversions, logging each attempt, until
 * an entry is done or failed, the shared cancel flag is set, or 180 attempts have passed. The
 * service's answers are queued with addFault on the listing path, and the status code afterwards
 * tells success, failure and cancellation or timeout apart.
 */
#include "helpers/ServiceFixture.h"

#include "service/AnswerInterpreters.h"
#include "service/RequestLayer.h"

#include <thread>

using namespace lumvarella;

namespace
{
class ConversionPolling : public test::ServiceFixture
{
protected:
    void answerListing (const juce::String& body, int times = 1)
    {
        // Queues a 200 answer with the given body for the next times requests to the listing path.
        service->addFault ("GET", "/api/recordings/conversions", 200, json (body.toRawUTF8()), {}, times);
    }

    // Shared with pollConversion; set from another thread in the cancellation tests.
    std::atomic<bool> cancel { false };
};

class ConversionListings : public test::FreshHome
{
protected:
    void SetUp() override
    {
        FreshHome::SetUp();
        // The interpreter's log lines are read back in each case.
        startLog();
    }
};

TEST_F (ConversionListings, SayWhetherTheVoicesConversionIsDoneFailedOrStillRunning)
{
    using Kind = ListingOutcome::Kind;
    const auto still = "Conversion still in progress... (waiting 5 seconds before next check)";

    struct Case { const char* name; const char* answer; Kind kind; const char* text; const char* lastLine; };
    // The ready time is the attempt number times 5 seconds: attempt 3 gives 15 seconds. A state
    // matches in any case, other voices' entries are ignored, and an error with a null text
    // reports "Conversion failed".
    const Case cases[] = {
        { "done in capitals", "{'list': [{'id': 76, 'voice_id': 'other', 'state': 'done'}, {'id': 77, 'voice_id': 'v1', 'state': 'DONE'}]}",
          Kind::done, "77", "Conversion ready after 15 seconds! ID: 77" },
        { "error with its text", "{'list': [{'id': 1, 'voice_id': 'v1', 'state': 'Error', 'error': 'Bad audio'}]}",
          Kind::failed, "Bad audio", "Conversion state: error, error: Bad audio" },
        { "error without text", "{'list': [{'id': 1, 'voice_id': 'v1', 'state': 'error', 'error': null}]}",
          Kind::failed, "Conversion failed", "Conversion state: error, error: " },
        { "running", "{'list': [{'id': 1, 'voice_id': 'v1', 'state': 'running'}]}", Kind::running, "", still },
        { "only other voices", "{'list': [{'id': 1, 'voice_id': 'other', 'state': 'done'}]}", Kind::running, "", still },
        { "empty list", "{'list': []}", Kind::running, "", still },
        { "list not an array", "{'list': 3}", Kind::running, "", "No conversions found in response on attempt 3" },
        { "no list", "{'detail': 'Busy'}", Kind::running, "", "Invalid response format on attempt 3" },
        { "array", "[]", Kind::running, "", "Invalid response format on attempt 3" },
        { "not JSON", "<html>", Kind::running, "", "Failed to retrieve conversion status on attempt 3" },
        { "a number", "3", Kind::running, "", "Failed to retrieve conversion status on attempt 3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Single quotes become double quotes so the bodies parse as JSON; the attempt number is 3.
        const auto outcome = interpretConversionListing (parseJsonAnswer (juce::String (c.answer).replaceCharacter ('\'', '"')), "v1", 3);

        EXPECT_EQ (outcome.kind, c.kind);
        EXPECT_EQ (outcome.text, c.text);
        // Only the last log line of each case is compared.
        EXPECT_EQ (readLogMessages().strings.getLast(), c.lastLine);
    }
}

TEST_F (ConversionPolling, DoneInAnyCaseEndsWithTheId)
{
    signIn();
    // The running entry of v1 comes before the done one, and the done entry still wins.
    answerListing ("{'list': [{'id': 76, 'voice_id': 'other', 'state': 'done'},"
                   "          {'id': 75, 'voice_id': 'v1', 'state': 'running'},"
                   "          {'id': 77, 'voice_id': 'v1', 'state': 'DONE'}]}");

    EXPECT_EQ (client->pollConversion ("9001", "v1", cancel), "77");
    EXPECT_EQ (client->getStatus().getCode(), 0);
    // One request, with the recording's id as original_id.
    EXPECT_EQ (service->getRequestLines(), juce::StringArray ("GET /api/recordings/conversions?original_id=9001"));
    // Both v1 entries' states are logged, in listing order; the first attempt already counts 5
    // seconds.
    EXPECT_EQ (readNewLogMessages(), test::lines ({
        "Initiating request to retrieve conversions for recording ID: 9001 and voice ID: v1",
        "Checking conversion status: Attempt 1 of 180 (elapsed time: 5 seconds)",
        "HTTP Request completed with status code: 200",
        "Conversion state: running, error: ",
        "Conversion state: done, error: ",
        "Conversion ready after 5 seconds! ID: 77" }));
}

TEST_F (ConversionPolling, UnusableAnswersAreLoggedAndPollingGoesOn)
{
    struct Case { const char* name; const char* body; const char* line; };
    const Case cases[] = {
        { "array", "[]", "Invalid response format on attempt 1" },
        { "error object", "<html>", "Invalid response format on attempt 1" },
        { "list not an array", "{'list': 3}", "No conversions found in response on attempt 1" },
        { "only other voices", "{'list': [{'id': 1, 'voice_id': 'other', 'state': 'done'}]}",
          "Conversion still in progress... (waiting 5 seconds before next check)" },
        { "empty list", "{'list': []}", "Conversion still in progress... (waiting 5 seconds before next check)" },
    };

    signIn();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        markLog();
        answerListing (c.body);
        // A done answer follows each unusable one, so the poll ends on its second attempt, at 2 ×
        // 5 = 10 seconds.
        answerListing ("{'list': [{'id': 8, 'voice_id': 'v1', 'state': 'done'}]}");

        EXPECT_EQ (client->pollConversion ("9001", "v1", cancel), "8");
        EXPECT_TRUE (readNewLogMessages().contains (c.line));
        EXPECT_TRUE (readNewLogMessages().contains ("Conversion ready after 10 seconds! ID: 8"));
    }
}

TEST_F (ConversionPolling, ReportedFailureSetsTheStatus)
{
    const std::pair<const char*, const char*> cases[] = {
        { "{'list': [{'id': 1, 'voice_id': 'v1', 'state': 'Error', 'error': 'Bad audio'}]}", "Bad audio" },
        { "{'list': [{'id': 1, 'voice_id': 'v1', 'state': 'error', 'error': ''}]}", "Conversion failed" },
        { "{'list': [{'id': 1, 'voice_id': 'v1', 'state': 'error'}]}", "Conversion failed" },
    };

    signIn();

    for (const auto& [body, message] : cases)
    {
        SCOPED_TRACE (body);
        // The status is begun again before each case so each failure sets it anew.
        client->getStatus().begin();
        answerListing (body);

        EXPECT_EQ (client->pollConversion ("9001", "v1", cancel), "");
        // Code 3 marks a failure the service reported; an empty or missing error text falls back
        // to "Conversion failed".
        EXPECT_EQ (client->getStatus().getCode(), 3);
        EXPECT_EQ (client->getStatus().getMessage(), message);
        EXPECT_EQ (readLogMessages().strings.getLast(), juce::String ("Conversion failed: ") + message);
    }
}

TEST_F (ConversionPolling, FlagSetDuringAWaitEndsPollingWithinASlice)
{
    signIn();
    answerListing ("{'list': []}", 10);
    // A client without the fixture's quick retries, so the waits are the real ones.
    ServiceClient production (service->getEndpoints());      // the real 5 s waits in 250 ms slices
    production.setSession (test::sharedSignIn (*client));
    production.getStatus().begin();

    std::atomic<juce::int64> cancelledAt { 0 };
    std::thread canceller ([&]
    {
        // Cancels 1.5 s into the first 5 s wait.
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        cancelledAt = juce::Time::getMillisecondCounter();
        cancel = true;
    });

    EXPECT_EQ (production.pollConversion ("9001", "v1", cancel), "");
    const auto returnedAt = (juce::int64) juce::Time::getMillisecondCounter();
    canceller.join();

    EXPECT_LE (returnedAt - cancelledAt, 250 + 200);   // one slice, and room for a loaded machine; a whole wait is 5000
    // Only the first request was sent, as the cancel came during the first wait.
    EXPECT_EQ (service->getRequestLines().size(), 1);
    // Cancellation leaves status code 1.
    EXPECT_EQ (production.getStatus().getCode(), 1);
    EXPECT_EQ (readLogMessages().strings.getLast(), "Conversion polling cancelled by user.");
}

TEST_F (ConversionPolling, FlagSetWhileAnAnswerIsAwaitedBreaksOffTheRequest)
{
    signIn();
    // The listing answers only after 20 s, so the cancel comes while the request is waiting.
    service->addFault (juce::JSON::parse (R"({"method": "GET", "path": "/api/recordings/conversions", "delay_ms": 20000})"));

    std::thread canceller ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        cancel = true;
    });

    const auto startedAt = juce::Time::getMillisecondCounter();
    EXPECT_EQ (client->pollConversion ("9001", "v1", cancel), "");
    EXPECT_LT (juce::Time::getMillisecondCounter() - startedAt, 5000u) << "well before the service's 20 s";
    canceller.join();

    // The broken-off request is logged as failed with status code 0.
    EXPECT_TRUE (readLogMessages().strings.contains ("HTTP Request failed! Status Code: 0"));
    EXPECT_EQ (readLogMessages().strings.getLast(), "Conversion polling cancelled by user.");
}

TEST_F (ConversionPolling, FlagAlreadySetSendsNothing)
{
    cancel = true;
    // With the flag already set, the poll returns before any request.
    EXPECT_EQ (client->pollConversion ("9001", "v1", cancel), "");
    EXPECT_TRUE (service->getRequestLines().isEmpty());
    EXPECT_EQ (readLogMessages(), test::lines ({
        "Initiating request to retrieve conversions for recording ID: 9001 and voice ID: v1",
        "Conversion polling cancelled by user." }));
}

TEST_F (ConversionPolling, UnreachableServiceUsesEveryAttemptThenTimesOut)
{
    // Unreachable endpoints, so every attempt fails to get an answer.
    ServiceClient offline (unreachableEndpoints(), { 0, 0 });
    offline.getStatus().begin();

    EXPECT_EQ (offline.pollConversion ("9001", "v1", cancel), "");

    const auto messages = readLogMessages();
    EXPECT_TRUE (messages.contains ("Invalid response format on attempt 1"));
    // 180 attempts at 5 seconds each make the 900 seconds of the timeout.
    EXPECT_TRUE (messages.contains ("Checking conversion status: Attempt 180 of 180 (elapsed time: 900 seconds)"));
    EXPECT_TRUE (messages.contains ("Invalid response format on attempt 180"));
    EXPECT_FALSE (messages.contains ("Checking conversion status: Attempt 181 of 180 (elapsed time: 905 seconds)"));
    EXPECT_EQ (messages.strings.getLast(), "Conversion did not complete within the timeout period (900 seconds)");
    // A timeout leaves the same status code, 1, as a cancellation.
    EXPECT_EQ (offline.getStatus().getCode(), 1);
}
} // namespace
