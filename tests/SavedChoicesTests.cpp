/*
 * Checks that a LumvarellaAudioProcessor's user choices survive a save and restore through the
 * host's state blob, and that a blob which cannot be read leaves the processor as it was. Each
 * test builds processors against the fixture's service, sets fixed values with choose, passes the
 * bytes from getStateInformation to setStateInformation, and compares the flattened text from
 * describeChoices. A restore is also judged by its one-shot signals, takeRestoredChoices and
 * takeSavedVoiceToConfirm. For refused blobs it is also judged by the log lines written since
 * markLog.
 */
#include "helpers/ServiceFixture.h"

#include "engine/LumvarellaAudioProcessor.h"
#include "engine/SavedChoices.h"

using namespace lumvarella;

namespace
{
class SavedChoicesState : public test::ServiceFixture
{
protected:
    // Each processor gets its own ServiceClient on the fixture's endpoints, built with
    // quickRetries, so two instances in one test talk to the same service through separate
    // clients.
    std::unique_ptr<LumvarellaAudioProcessor> makeProcessor() const
    {
        return std::make_unique<LumvarellaAudioProcessor> (std::make_shared<ServiceClient> (service->getEndpoints(), quickRetries));
    }

    static juce::MemoryBlock saveState (LumvarellaAudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }

    static void restoreState (LumvarellaAudioProcessor& processor, const juce::MemoryBlock& state)
    {
        // The size is cast to int because setStateInformation takes an int byte count.
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }

    static void choose (LumvarellaAudioProcessor& processor)
    {
        // Every field describeChoices reads gets a value unlike its default, so a restore that
        // drops any one of them shows in the comparison; e.g. pitch -5 against the default 0.
        processor.setVoiceFilters ({ "female", "adult", "mid" });
        processor.setVoiceId ("voice-7");
        processor.setVoiceName ("Anna");
        processor.setAccentId ("accent-2");
        processor.setPitchCorrection (-5);
        processor.setCalibrationId ("calibration-3");
        processor.setUseCalibration (true);
    }

    /** Everything a restore may change, as one text to compare. */
    static juce::String describeChoices (LumvarellaAudioProcessor& processor)
    {
        // Fields are joined with | in a fixed order; useCalibration reads "unset" when no choice
        // exists, so a missing choice and a false one never compare equal.
        const auto settings = processor.getConversionSettings();
        const auto filters = processor.getVoiceFilters();
        return juce::StringArray { settings.voiceId, settings.voiceName, settings.accentId,
                                   juce::String (settings.pitchCorrection), settings.calibrationId,
                                   processor.hasUseCalibrationChoice() ? juce::String ((int) settings.useCalibration) : "unset",
                                   filters.gender, filters.age, filters.pitchGroup }.joinIntoString ("|");
    }

    static juce::MemoryBlock blob (const juce::String& text)
    {
        // Copies the UTF-8 bytes of the text, without a terminating zero, into a block as
        // setStateInformation would receive them.
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }
};
} // namespace

TEST_F (SavedChoicesState, TheChoicesComeBackInANewInstance)
{
    const auto original = makeProcessor();
    choose (*original);

    const auto restored = makeProcessor();
    restoreState (*restored, saveState (*original));

    EXPECT_EQ (describeChoices (*restored), describeChoices (*original));
    EXPECT_EQ (describeChoices (*restored), "voice-7|Anna|accent-2|-5|calibration-3|1|female|adult|mid");
    // The first call reports the completed restore and consumes it, so a second call returns
    // false.
    EXPECT_TRUE (restored->takeRestoredChoices());
    EXPECT_FALSE (restored->takeRestoredChoices()) << "said once";

    // The restored voice is also handed out for confirmation, carrying the saved id and name.
    const auto voice = restored->takeSavedVoiceToConfirm();
    ASSERT_TRUE (voice.has_value());
    EXPECT_EQ (voice->id, "voice-7");
    EXPECT_EQ (voice->name, "Anna");
}

TEST_F (SavedChoicesState, AnInstanceWhoseUserChoseNothingRestoresTheDefaults)
{
    const auto untouched = makeProcessor();
    const auto restored = makeProcessor();
    choose (*restored);

    // The untouched blob replaces the chosen values with the defaults: empty ids, pitch 0 and
    // "any" filters, while the calibration field stays at the 1 that choose set.
    restoreState (*restored, saveState (*untouched));

    EXPECT_EQ (describeChoices (*restored), "|||0||1|any|any|any")
        << "the auto calibration choice the restored instance had is kept: the session never made one";
    EXPECT_FALSE (restored->takeSavedVoiceToConfirm().has_value()) << "no voice to look for";
}

TEST_F (SavedChoicesState, NoSecretAndNoSessionValueIsSaved)
{
    const auto processor = makeProcessor();
    // A real sign-in fills the session with values that must then be absent from the saved state.
    ASSERT_TRUE (processor->startSignIn (test::StandInService::demoEmail, test::StandInService::demoPassword));

    // Sign-in completes asynchronously; this polls every 10 ms for at most 1000 rounds, about 10
    // s.
    for (int i = 0; i < 1000 && processor->getSignInState() != LumvarellaAudioProcessor::SignInState::signedIn; ++i)
        juce::Thread::sleep (10);

    ASSERT_EQ (processor->getSignInState(), LumvarellaAudioProcessor::SignInState::signedIn);
    choose (*processor);

    const auto session = processor->getServiceClient().getSession();
    // The saved bytes are read as text so each value can be searched for.
    const auto state = saveState (*processor).toString();

    for (const auto& secret : { juce::String (test::StandInService::demoEmail), juce::String (test::StandInService::demoPassword),
                                session.csrfToken, session.cookie, session.userId, session.projectId, session.folderId })
    {
        // Every text is saved as a whole JSON string.
        if (secret.isNotEmpty())
        {
            EXPECT_FALSE (state.contains (secret.quoted())) << secret;
        }
    }
}

// Whatever the host hands back, a blob that cannot be read changes nothing.
TEST_F (SavedChoicesState, ABlobThatCannotBeReadRestoresNothing)
{
    // A default SavedChoices gives the starting text; each case rewrites one member of it.
    const auto valid = SavedChoices().toBlob().toString();
    // The jassert, in debug builds, stops a case whose target text is not in the blob, which would
    // otherwise pass an unchanged, readable blob.
    const auto withMember = [&valid] (const juce::String& from, const juce::String& to)
    {
        jassert (valid.contains (from));
        return valid.replace (from, to);
    };

    // Each case pairs an unreadable blob with a fragment the log line must contain; "too large"
    // appends maxBlobSize spaces, so its length exceeds the limit by at least the length of the
    // valid text.
    const struct { const char* what; juce::MemoryBlock data; const char* problem; } cases[] = {
        { "empty", {}, "empty" },
        { "not text", juce::MemoryBlock ("\xff\xfe\x00\x01", 4), "not text" },
        { "cut short", blob (valid.dropLastCharacters (10)), "not a JSON object" },
        { "an array", blob ("[1, 2]"), "not a JSON object" },
        { "nested without end", blob (juce::String::repeatedString ("[", 5000)), "nest" },
        { "no version", blob (withMember ("\"version\": 1", "\"versio\": 1")), "no version" },
        { "version as text", blob (withMember ("\"version\": 1", "\"version\": \"1\"")), "no version" },
        { "a newer version", blob (withMember ("\"version\": 1", "\"version\": 2")), "newer version (2)" },
        { "pitch out of range", blob (withMember ("\"pitchCorrection\": 0", "\"pitchCorrection\": 13")), "pitchCorrection" },
        { "pitch as text", blob (withMember ("\"pitchCorrection\": 0", "\"pitchCorrection\": \"3\"")), "pitchCorrection" },
        { "an unknown filter", blob (withMember ("\"gender\": \"any\"", "\"gender\": \"purple\"")), "gender" },
        { "voice not an object", blob (withMember ("\"voice\": {", "\"voice\": 3, \"x\": {")), "voice" },
        { "a number for a text", blob (withMember ("\"accent\": \"\"", "\"accent\": 5")), "accent" },
        { "too large", blob (valid + juce::String::repeatedString (" ", SavedChoices::maxBlobSize)), "larger than" },
    };

    const auto processor = makeProcessor();
    choose (*processor);
    const auto before = describeChoices (*processor);
    // If the unmodified blob were refused, every case below would pass for the wrong reason.
    ASSERT_TRUE (readSavedChoices (blob (valid).getData(), (int) valid.getNumBytesAsUTF8()).choices.has_value())
        << "the blob the cases start from is read";

    for (const auto& c : cases)
    {
        // Marks the log so readNewLogMessages returns only the lines this case writes.
        markLog();
        restoreState (*processor, c.data);

        EXPECT_EQ (describeChoices (*processor), before) << c.what;
        EXPECT_FALSE (processor->takeRestoredChoices()) << c.what;

        const auto logged = readNewLogMessages().joinIntoString ("\n");
        EXPECT_TRUE (logged.startsWith ("Saved choices not restored: ")) << c.what << ": " << logged;
        EXPECT_TRUE (logged.contains (c.problem)) << c.what << ": " << logged;
    }

    // A null pointer with a non-zero size must also leave every choice as it was.
    processor->setStateInformation (nullptr, 100);
    EXPECT_EQ (describeChoices (*processor), before) << "no data at all";
}
