#include "helpers/ServiceFixture.h"

#include "service/AnswerInterpreters.h"
#include "service/AudioFiles.h"
#include "service/RequestLayer.h"
#include "service/VoiceCatalogue.h"

using namespace lumvarella;

namespace
{
class Orders : public test::ServiceFixture {};

// The name starts with the number of the rule the case exercises. The message is empty on success,
// and logLine is the entry expected last in the log.
struct OrderAnswerCase { const char* name; const char* answer; bool success; const char* message; const char* logLine; };

// A function-local static, so both tests walk one table that is built once.
const std::vector<OrderAnswerCase>& orderAnswerCases()
{
    // Rule 8's result for an answer no other rule matches. The "Success" case lands here, so the
    // status match is case-sensitive.
    static const char* unexpected = "Failed to process the order response. Please try again.";
    static const char* unexpectedLine = "Failed to post order: Invalid or unexpected response format";

    // The cases show where the rules differ: an array entry with a null error succeeds, but an
    // object with a null error fails with the generic "Voice conversion failed" and an empty log
    // suffix. Any message other than "Order submitted" fails and carries that message, and text
    // that is not JSON falls under rule 3.
    static const std::vector<OrderAnswerCase> cases {
        { "1 array with error", "[{\"error\": \"No voice\", \"id\": 3}]", false, "No voice", "Order failed with error: No voice" },
        { "2 array with id", "[{\"id\": 7}]", true, "", "Order posted successfully with ID: 7" },
        { "2 array with null error", "[{\"error\": null, \"id\": 8}]", true, "", "Order posted successfully with ID: 8" },
        { "3 object with error and id", "{\"error\": \"Busy\", \"id\": 1}", false, "Busy", "Order failed with error: Busy" },
        { "3 object with null error", "{\"error\": null, \"id\": 1}", false, "Voice conversion failed", "Order failed with error: " },
        { "4 empty detail", "{\"detail\": \"\"}", false, "Voice conversion failed", "Order failed with detail: " },
        { "4 detail", "{\"detail\": \"Not enough credits\"}", false, "Not enough credits", "Order failed with detail: Not enough credits" },
        { "5 id", "{\"id\": \"o-1\"}", true, "", "Order posted successfully with ID: o-1" },
        { "5 status success", "{\"status\": \"success\"}", true, "", "Order posted successfully" },
        { "8 status Success", "{\"status\": \"Success\"}", false, unexpected, unexpectedLine },
        { "6 message submitted", "{\"message\": \"Order submitted\"}", true, "", "Order response contains message: Order submitted" },
        { "7 message queued", "{\"message\": \"Queued\"}", false, "Queued", "Order response contains message: Queued" },
        { "8 empty array", "[]", false, unexpected, unexpectedLine },
        { "8 array of numbers", "[1]", false, unexpected, unexpectedLine },
        { "8 empty object", "{}", false, unexpected, unexpectedLine },
        { "3 not JSON", "<html>", false, "Invalid response format", "Order failed with error: Invalid response format" },
    };

    return cases;
}

// Needs no service, only a fresh home and a running log, so the interpreter's log lines can be
// read back.
class OrderAnswers : public test::FreshHome
{
protected:
    void SetUp() override
    {
        FreshHome::SetUp();
        // Started after the home is set up, so the log read back holds only this test's lines.
        startLog();
    }
};

TEST_F (OrderAnswers, AreJudgedByTheEightRules)
{
    for (const auto& c : orderAnswerCases())
    {
        SCOPED_TRACE (c.name);
        // Parsing with readJsonAnswerBody lets the "<html>" case reach the interpreter as well.
        const auto result = interpretOrderAnswer (readJsonAnswerBody (c.answer));

        EXPECT_EQ (result.success, c.success);
        EXPECT_EQ (result.message, c.message);
        // Only the last line is compared, so lines left by earlier cases in the loop do not
        // matter.
        EXPECT_EQ (readLogMessages().strings.getLast(), c.logLine);
    }
}

TEST_F (Orders, AnswersOnTheWireAreJudgedByTheSameRules)
{
    signIn();

    for (const auto& c : orderAnswerCases())
    {
        SCOPED_TRACE (c.name);
        service->addFault ("POST", "/api/v2/orders", 200, c.answer);

        // The arguments are arbitrary because the answer is fixed.
        const auto result = client->postOrder ("v1", "a1", "9001", 0, false);

        EXPECT_EQ (result.success, c.success);
        EXPECT_EQ (result.message, c.message);
        EXPECT_EQ (readLogMessages().strings.getLast(), c.logLine);
    }
}

TEST_F (Orders, UnreachableServiceFailsWithTheConnectionMessage)
{
    // A client built on endpoints where nothing listens, so postOrder fails before any answer can
    // be judged.
    ServiceClient offline (unreachableEndpoints());
    EXPECT_EQ (offline.postOrder ("v", "a", "1", 0, false).message, "Failed to connect to server");
}

TEST_F (Orders, BodyNamesTheCalibrationOnlyWhenAskedFor)
{
    // expectedMembers lists the body's top-level members in their order, joined by spaces.
    struct Case { const char* calibrationId; bool asked; const char* expectedMembers; const char* logLine; };
    // An empty calibration id counts as not asked: with asked true, the third case still leaves
    // out calibration_id.
    const Case cases[] = {
        { "cal-9", true,  "original_id calibration_id use_calibration conversions", "Calibration ID set to: cal-9" },
        { "cal-9", false, "original_id use_calibration conversions", "No calibration applied for this order." },
        { "",      true,  "original_id use_calibration conversions", "No calibration applied for this order." },
    };

    signIn();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.calibrationId) + (c.asked ? " asked" : " not asked"));
        // Cleared per case so getJournal()[0] is this case's order and readNewLogMessages starts
        // from here.
        service->clearJournal();
        markLog();
        client->setCalibrationId (c.calibrationId);
        service->addFault ("POST", "/api/v2/orders", 200, "[{\"id\": 1}]");

        // An empty accent and a pitch of -3 check that both pass through unchanged, as an empty
        // string and as an integer.
        client->postOrder ("v-7", "", "9001", -3, c.asked);

        const auto body = juce::JSON::parse (service->getJournal()[0]["body"].toString());
        juce::StringArray members;
        for (const auto& property : body.getDynamicObject()->getProperties())
            members.add (property.name.toString());

        EXPECT_EQ (members.joinIntoString (" "), c.expectedMembers);
        EXPECT_EQ (body["original_id"], juce::var ("9001"));
        // use_calibration is true exactly when calibration_id is sent; for "cal-9" not asked, it
        // is false.
        EXPECT_EQ ((bool) body["use_calibration"], juce::String (c.expectedMembers).contains ("calibration_id"));

        const auto conversion = body["conversions"][0];
        EXPECT_EQ (body["conversions"].size(), 1);
        EXPECT_EQ (conversion["voice_id"], juce::var ("v-7"));
        EXPECT_EQ (conversion["accent_id"], juce::var (""));
        EXPECT_TRUE (conversion["semitones_correction"].isInt());
        EXPECT_EQ ((int) conversion["semitones_correction"], -3);

        const auto messages = readNewLogMessages();
        // The calibration line and the order details line are the second and third new messages.
        EXPECT_EQ (messages[1], c.logLine);
        EXPECT_EQ (messages[2], "Order details prepared: Voice ID - v-7, Accent ID - , Pitch Correction - -3");
    }
}

// Starts the service with one extra account holding 0.1 credit seconds and a processing delay of
// 100 ms.
class OrdersOnTheService : public test::ServiceFixture
{
protected:
    juce::StringArray serviceArguments() const override
    {
        const auto accounts = getHome().getChildFile ("accounts.json");
        // 0.1 seconds is less than the one-second recording AccountWithoutCreditsIsRefused
        // uploads.
        accounts.replaceWithText (json ("{'accounts': [{'email': 'poor@x.io', 'password': 'pw', 'credit_seconds': 0.1}]}"));
        return { "--accounts", accounts.getFullPathName(), "--processing-delay-ms", "100" };
    }
};

TEST_F (OrdersOnTheService, RefusalsCarryTheServiceDetail)
{
    // Signs in and returns the folder that the upload needs.
    const auto folder = signInWithFolder();
    const auto voices = loadVoices (client->getAllVoices());
    const auto& voice = voices.front();
    const auto accent = voice.accents.front().id;

    // 8000 samples at 16000 Hz is half a second of silence.
    const auto recording = client->uploadRecording (writeTemporaryWav (juce::AudioBuffer<float> (1, 8000), 16000.0), folder, "r");
    ASSERT_TRUE (recording.isNotEmpty());

    // Invoked at once: it returns the first voice listed as not available, or a default Voice if
    // none is.
    const auto unavailable = [&]
    {
        for (const auto& v : toVoices (client->getAllVoices()["list"]))
            if (! v.available)
                return v;
        return Voice();
    }();

    struct Case { const char* name; juce::String voiceId, accentId, recordingId; int semitones; bool useCalibration; const char* detail; };
    // Each case breaks one rule, and the service's detail comes back as the message word for word.
    // Here 13 is one past the allowed 12, and "1" is not one of this user's recordings.
    const Case cases[] = {
        { "unknown voice", "no-such-voice", accent, recording, 0, false, "Unknown voice." },
        { "unavailable voice", unavailable.id, unavailable.accents.empty() ? juce::String() : unavailable.accents[0].id,
          recording, 0, false, "This voice is not available." },
        { "accent of another voice", voice.id, "zz-zz", recording, 0, false, "The accent does not belong to this voice." },
        { "pitch beyond an octave", voice.id, accent, recording, 13, false,
          "\"semitones_correction\" must be a whole number from -12 to 12." },
        { "unknown recording", voice.id, accent, "1", 0, false, "\"original_id\" is not one of your recordings." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = client->postOrder (c.voiceId, c.accentId, c.recordingId, c.semitones, c.useCalibration);
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.message, c.detail);
    }

    // An id the service does not know, so the order is refused even though the other fields are
    // valid.
    client->setCalibrationId ("cal-404");
    EXPECT_EQ (client->postOrder (voice.id, accent, recording, 0, true).message,
               "\"calibration_id\" is not one of your calibrations.");
    // -12 sits at the edge of the range and is accepted, so the range is inclusive.
    EXPECT_TRUE (client->postOrder (voice.id, accent, recording, -12, false).success);
}

TEST_F (OrdersOnTheService, AccountWithoutCreditsIsRefused)
{
    // The poor account provisions its project and folder first, because the upload takes the
    // session's folderId.
    ASSERT_TRUE (client->login ("poor@x.io", "pw").success);
    client->getProjects();
    client->getFolders();

    const auto voices = loadVoices (client->getAllVoices());
    // 16000 samples at 16000 Hz is one second, more than the account's 0.1 credit seconds.
    const auto recording = client->uploadRecording (writeTemporaryWav (juce::AudioBuffer<float> (1, 16000), 16000.0),
                                                    client->getSession().folderId, "r");

    // The account has too few credits for the order, so it is refused with the service's "Not
    // enough credits" message.
    const auto result = client->postOrder (voices[0].id, voices[0].accents[0].id, recording, 0, false);
    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.message, "Not enough credits");
}
} // namespace
