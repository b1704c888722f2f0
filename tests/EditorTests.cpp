#include "helpers/EditorFixture.h"

#include "storage/ApplicationLog.h"
#include "storage/CredentialStore.h"
#include "engine/SavedChoices.h"
#if LUMVARELLA_TESTS_HAVE_X11
 #include "helpers/HostWindow.h"
#endif
#include "simulatedhost/SimulatedAudioSuiteHost.h"
#include "style/PoppinsFontLookAndFeel.h"

using namespace lumvarella;
using test::pumpFor;
using test::pumpUntil;

namespace
{
    // Adds one helper that moves every conversion choice away from its default, for the tests that
    // check choices outlive a reopen or a saved session.
    class Editor : public test::EditorFixture
    {
    protected:
        /** Female voices, the second of them, +3 st, and auto calibration: each choice away from its default. */
        void chooseOtherThanTheDefaults()
        {
            // Notifications are sent synchronously so the processor has each choice before the
            // next line sets another.
            find<juce::ComboBox> ("gendersComboBox").setSelectedId (3, juce::sendNotificationSync);
            auto& voices = find<juce::ComboBox> ("voicesComboBox");
            // A fatal failure here only leaves the helper, so callers wrap it in
            // ASSERT_NO_FATAL_FAILURE to stop the test too.
            ASSERT_GT (voices.getNumItems(), 1);
            voices.setSelectedItemIndex (1, juce::sendNotificationSync);
            find<juce::ComboBox> ("pitchCorrectionComboBox").setSelectedId (16, juce::sendNotificationSync);
            // A click turns auto calibration on, which turns the processor's useCalibration off.
            find<juce::ToggleButton> ("autoCalibrationToggle").triggerClick();
            // Lets the editor's timer pass the choices on before the caller reads them.
            pumpFor (450);
        }
    };

    // True while the editor's look-and-feel is installed as the default; the window tests use it
    // to see whether the shared window resources are still in place.
    bool isPoppinsTheDefault()
    {
        return dynamic_cast<PoppinsFontLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
    }
} // namespace

//==============================================================================
TEST_F (Editor, OpensAtItsSizeWithTheSignInFormWhenNothingIsStored)
{
    openEditor();

    // 610 × 250, and not resizable.
    EXPECT_EQ (editor->getWidth(), 610);
    EXPECT_EQ (editor->getHeight(), 250);
    EXPECT_FALSE (editor->isResizable());

    for (const auto* id : { "emailEditor", "passwordEditor", "loginButton", "showPasswordToggle" })
        EXPECT_TRUE (isShown (id)) << id;

    for (const auto* id : { "loginErrorLabel", "signingInLabel", "signingInProgressBar" })
        EXPECT_FALSE (isShown (id)) << id;

    EXPECT_EQ (find<juce::TextButton> ("loginButton").getButtonText(), "Login");
    // Masked by default.
    EXPECT_EQ (find<juce::TextEditor> ("passwordEditor").getPasswordCharacter(), (juce::juce_wchar) '*');
    EXPECT_TRUE (isPoppinsTheDefault());
    // Opening the window starts the log.
    EXPECT_TRUE (readLogText().contains ("Application started"));

    // One snapshot at scale 1, one at scale 2.
    writeSnapshot ("sign-in");
    writeSnapshot ("sign-in", 2.0f);
}

TEST_F (Editor, SigningInShowsTheSelectionsFilledFromTheServiceAndHandsThemToTheProcessor)
{
    // Signs in with the demo account and waits for the signed-in view.
    signInThroughForm();

    for (const auto* id : { "gendersComboBox", "agesComboBox", "pitchGroupComboBox", "voicesComboBox", "accentsComboBox",
                            "calibrationComboBox", "pitchCorrectionComboBox", "autoCalibrationToggle", "logoutButton",
                            "voiceLabel", "accentLabel", "calibrationLabel", "genderLabel", "pitchCorrectionLabel" })
        EXPECT_TRUE (isShown (id)) << id;

    // Controls of later stages: a converted file, a status, a calibration upload, a running
    // conversion.
    for (const auto* id : { "emailEditor", "passwordEditor", "loginButton", "miniPlayer", "statusLabel",
                            "uploadCalibrationButton", "uploadButton", "conversionProgressBar", "checkCircle" })
        EXPECT_FALSE (isShown (id)) << id;

    for (const auto* id : { "gendersComboBox", "agesComboBox", "pitchGroupComboBox" })
        EXPECT_EQ (find<juce::ComboBox> (id).getText(), "any") << id;

    EXPECT_EQ (find<juce::ComboBox> ("pitchCorrectionComboBox").getText(), "0 st");
    // 25 entries, from 12 st at the top down to -12 st in steps of one.
    EXPECT_EQ (find<juce::ComboBox> ("pitchCorrectionComboBox").getNumItems(), 25);
    EXPECT_EQ (find<juce::ComboBox> ("pitchCorrectionComboBox").getItemText (0), "12 st");

    const auto& voices = find<juce::ComboBox> ("voicesComboBox");
    // Sign-in hands the default choices to the processor without the user touching any selector.
    const auto settings = processor->getConversionSettings();
    EXPECT_GT (voices.getNumItems(), 10);
    EXPECT_EQ (settings.voiceName, voices.getText());
    EXPECT_TRUE (settings.accentId.isNotEmpty());
    EXPECT_TRUE (settings.folderId.isNotEmpty());
    EXPECT_EQ (settings.pitchCorrection, 0);
    EXPECT_TRUE (settings.useCalibration);
    EXPECT_TRUE (processor->getServiceClient().getSession().calibrationId.isNotEmpty());
    EXPECT_TRUE (loadCredentials().found) << "a successful sign-in is remembered";

    writeSnapshot ("signed-in");
    writeSnapshot ("signed-in", 2.0f);
}

TEST_F (Editor, StoredCredentialsSignInByThemselvesBehindTheSigningInView)
{
    saveCredentials (test::StandInService::demoEmail, test::StandInService::demoPassword);
    // Holds the login answer 600 ms so the signing-in view can be seen before it goes.
    service->addFault (juce::JSON::parse (R"({"method": "POST", "path": "/api/login", "delay_ms": 600})"));
    // Finds the saved credentials and signs in on its own.
    openEditor();

    EXPECT_TRUE (isShown ("signingInLabel"));
    EXPECT_TRUE (isShown ("signingInProgressBar"));
    EXPECT_EQ (labelText ("signingInLabel"), "Signing in...");
    EXPECT_FALSE (isShown ("emailEditor"));
    EXPECT_FALSE (isShown ("loginButton"));
    writeSnapshot ("signing-in");

    ASSERT_TRUE (pumpUntil ([this] { return isShown ("logoutButton"); }));
    EXPECT_FALSE (isShown ("signingInLabel"));
    EXPECT_TRUE (find<juce::TextEditor> ("emailEditor").isEmpty()) << "stored credentials never fill the form";
}

TEST_F (Editor, FailedSignInsShowTheirMessageAndAcceptTheNextClick)
{
    // serviceDown builds the processor on unreachable endpoints; message is the form's error text
    // for the case.
    struct Case { const char* name; juce::String email, password; bool serviceDown; const char* message; };
    const Case cases[] = {
        { "wrong password", test::StandInService::demoEmail, "nope", false, "Invalid email or password" },
        { "empty fields",   "", "", false, "Enter your e-mail and password" },
        { "no service",     test::StandInService::demoEmail, "demo-password", true, "Connection failed. Please check this application's privacy settings. This error usually means this application doesn't have permission to access the internet" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A processor per case, since the no-service case needs a client of its own.
        processor = c.serviceDown ? std::make_unique<LumvarellaAudioProcessor> (std::make_shared<ServiceClient> (unreachableEndpoints()))
                                  : makeProcessor();
        openEditor();
        typeAndClickLogin (c.email, c.password);

        ASSERT_TRUE (pumpUntil ([this] { return isShown ("loginErrorLabel"); }));
        EXPECT_EQ (labelText ("loginErrorLabel"), c.message);
        EXPECT_EQ (find<juce::TextButton> ("loginButton").getButtonText(), "Login");
        EXPECT_TRUE (find<juce::TextButton> ("loginButton").isEnabled());
        EXPECT_TRUE (isShown ("emailEditor"));
        // A failed sign-in never saves the credentials.
        EXPECT_FALSE (loadCredentials().found);

        if (c.serviceDown)
            writeSnapshot ("no-connection");   // the longest message the form shows

        // The editor goes before the next case replaces the processor it was made on.
        editor.reset();
    }

    // Back to a reachable service for the wrong-password snapshot.
    processor = makeProcessor();
    openEditor();
    typeAndClickLogin (test::StandInService::demoEmail, "nope");
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("loginErrorLabel"); }));
    writeSnapshot ("wrong-password");
}

TEST_F (Editor, ReturnInEitherFieldSignsIn)
{
    openEditor();

    for (const auto* field : { "emailEditor", "passwordEditor" })
    {
        // Both fields are refilled each round.
        find<juce::TextEditor> ("emailEditor").setText (test::StandInService::demoEmail, true);
        find<juce::TextEditor> ("passwordEditor").setText (test::StandInService::demoPassword, true);
        // keyPressed is called on the field itself, as a Return key press would reach it.
        find<juce::TextEditor> (field).keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        EXPECT_TRUE (pumpUntil ([this] { return isShown ("logoutButton"); })) << field;

        // Sign out to get the form back for the next field.
        find<juce::TextButton> ("logoutButton").triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return isShown ("loginButton"); })) << field;
    }
}

// After sign-out nothing of the password may be shown to the next person at the machine.
TEST_F (Editor, ShowPasswordUnmasksAndSignOutEmptiesThePasswordAndUnticks)
{
    openEditor();
    auto& toggle = find<juce::ToggleButton> ("showPasswordToggle");
    auto& password = find<juce::TextEditor> ("passwordEditor");

    // Ticked, the field shows its text: no password character.
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (password.getPasswordCharacter(), (juce::juce_wchar) 0);
    toggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (password.getPasswordCharacter(), (juce::juce_wchar) '*');

    password.setText ("typed secret");
    toggle.setToggleState (true, juce::sendNotificationSync);
    // logout is called directly, without a sign-in before it.
    editor->logout();
    EXPECT_EQ (password.getPasswordCharacter(), (juce::juce_wchar) '*');
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_TRUE (password.isEmpty());
}

TEST_F (Editor, SignOutShowsTheFormKeepsItsFieldsAndForgetsTheCredentials)
{
    signInThroughForm();
    find<juce::TextButton> ("logoutButton").triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("loginButton"); }));
    // Lets the timer finish hiding the signed-in controls.
    pumpFor (300);

    for (const auto* id : { "voicesComboBox", "accentsComboBox", "gendersComboBox", "logoutButton", "autoCalibrationToggle",
                            "uploadButton", "calibrationNameEditor", "miniPlayer", "voiceLabel" })
        EXPECT_FALSE (isShown (id)) << id;

    // The typed e-mail stays for the next sign-in.
    EXPECT_EQ (find<juce::TextEditor> ("emailEditor").getText(), test::StandInService::demoEmail);
    EXPECT_EQ (find<juce::TextButton> ("loginButton").getButtonText(), "Login");
    EXPECT_FALSE (loadCredentials().found);
    EXPECT_TRUE (processor->getConversionSettings().voiceId.isEmpty()) << "the cleared voice selector empties the voice";
}

//==============================================================================
TEST_F (Editor, FiltersNarrowTheVoicesAndAnEmptyResultEmptiesTheVoice)
{
    // Three voices, Anna with two accents, Ben and Cleo, spread over genders, ages and pitch
    // groups so that each filter removes some.
    service->addFault ("GET", "/api/v2/voices", 200, json (R"({"list": [
        {"id": 1, "name": "Anna", "gender": "female", "age_group": "adult", "pitch_group": "high", "available": true,
         "accents": [{"id": 11, "info": {"name": "British"}}, {"id": 12, "info": {"name": "Irish"}}]},
        {"id": 2, "name": "Ben", "gender": "male", "age_group": "adult", "pitch_group": "low", "available": true,
         "accents": [{"id": 21, "info": {"name": "American"}}]},
        {"id": 3, "name": "Cleo", "gender": "female", "age_group": "child", "pitch_group": "mid", "available": true,
         "accents": [{"id": 31, "info": {"name": "Scottish"}}]}]})"));
    signInThroughForm();

    auto& voices = find<juce::ComboBox> ("voicesComboBox");
    auto& accents = find<juce::ComboBox> ("accentsComboBox");
    EXPECT_EQ (voices.getNumItems(), 3);
    EXPECT_EQ (accents.getNumItems(), 2);
    // The first accent of the first voice.
    EXPECT_EQ (processor->getConversionSettings().accentId, "11");

    // With no notification argument the change reaches the processor asynchronously, hence the
    // wait.
    accents.setSelectedId (2);
    ASSERT_TRUE (pumpUntil ([this] { return processor->getConversionSettings().accentId == "12"; }));

    // Id 2 is male, leaving Ben alone.
    find<juce::ComboBox> ("gendersComboBox").setSelectedId (2);      // male
    ASSERT_TRUE (pumpUntil ([this] { return processor->getConversionSettings().voiceName == "Ben"; }));
    EXPECT_EQ (voices.getNumItems(), 1);
    EXPECT_EQ (processor->getConversionSettings().voiceId, "2");

    // Id 2 here is child, and Cleo, the only child, is female: no voice is left.
    find<juce::ComboBox> ("agesComboBox").setSelectedId (2);         // child: no male child
    ASSERT_TRUE (pumpUntil ([this] { return processor->getConversionSettings().voiceId.isEmpty(); }));
    // Lets the timer empty the lists after the processor's voice was cleared.
    pumpFor (300);
    EXPECT_EQ (voices.getNumItems(), 0);
    EXPECT_EQ (accents.getNumItems(), 0);
    EXPECT_TRUE (processor->getConversionSettings().voiceName.isEmpty());
    EXPECT_EQ (processor->getConversionSettings().accentId, "21") << "the accent keeps its last value";
}

// Entries without a name are left out of a selector; what it shows is what is sent.
TEST_F (Editor, EntriesWithoutANameNeverShiftTheChoiceOntoAnother)
{
    // The first accent and the first calibration have empty names; both are left out, so the first
    // entry shown is the named one, and its id is what is sent.
    service->addFault ("GET", "/api/v2/voices", 200, json (R"({"list": [
        {"id": 1, "name": "Anna", "gender": "female", "age_group": "adult", "pitch_group": "high", "available": true,
         "accents": [{"id": "acc-unnamed", "info": {"name": ""}}, {"id": "acc-british", "info": {"name": "British English"}}]}]})"));
    service->addFault ("GET", "/api/calibration", 200,
                       json (R"({"list": [{"id": "cal-unnamed", "name": ""}, {"id": "cal-booth", "name": "Booth"}]})"));
    signInThroughForm();

    EXPECT_EQ (find<juce::ComboBox> ("accentsComboBox").getText(), "British English");
    // Had the unnamed entry kept a place, the first item would send "acc-unnamed" while showing
    // "British English".
    EXPECT_EQ (processor->getConversionSettings().accentId, "acc-british");
    EXPECT_EQ (find<juce::ComboBox> ("calibrationComboBox").getText(), "Booth");
    EXPECT_EQ (processor->getConversionSettings().calibrationId, "cal-booth");
}

TEST_F (Editor, LongNamesCanBeReadInFullAndFailuresStayClearOfTheLogo)
{
    const juce::String longAccent ("English (United Kingdom, Southern Hemisphere)");
    service->addFault ("GET", "/api/v2/voices", 200, json (R"json({"list": [
        {"id": 1, "name": "Anna", "gender": "female", "age_group": "adult", "pitch_group": "high", "available": true,
         "accents": [{"id": 11, "info": {"name": "English (United Kingdom, Southern Hemisphere)"}}]}]})json"));
    signInThroughForm();

    // A name too long for the selector is given in full as its tooltip.
    EXPECT_EQ (find<juce::ComboBox> ("accentsComboBox").getTooltip(), longAccent);

    // A failure with a long message, as the service could report it.
    processor->getServiceClient().getStatus().fail ("The service could not convert this recording because its "
                                                     "sample rate, channel layout and length are outside what it takes");
    pumpFor (450);

    auto& status = find<juce::Label> ("statusLabel");
    // The label's bounds less its border: the area its text is drawn in.
    const auto textArea = status.getBorderSize().subtractedFrom (status.getBounds());
    // The logo's rectangle in the window, as the test holds it.
    const juce::Rectangle<int> logo (470, 215, 129, 22);
    EXPECT_TRUE (status.isVisible());
    EXPECT_FALSE (textArea.intersects (logo));
    writeSnapshot ("long-failure");
}

TEST_F (Editor, SigningOutLeavesNothingOfTheAccountAndShowsOnlyTheForm)
{
    signInThroughForm();
    find<juce::ComboBox> ("gendersComboBox").setSelectedId (3, juce::sendNotificationSync);
    // Finishing a conversion brings up the calibration upload button, so sign-out can be seen to
    // hide it.
    processor->getServiceClient().getStatus().finish();     // as after a dropped file's conversion
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("uploadCalibrationButton"); }));

    find<juce::TextButton> ("logoutButton").triggerClick();
    pumpFor (450);

    const auto session = processor->getServiceClient().getSession();
    // Every id and token the session held, and the folder chosen for conversions.
    for (const auto& [what, value] : { std::pair<const char*, juce::String> { "token", session.csrfToken },
                                       { "cookie", session.cookie }, { "user", session.userId },
                                       { "project", session.projectId }, { "folder", session.folderId },
                                       { "calibration", session.calibrationId },
                                       { "chosen folder", processor->getConversionSettings().folderId } })
        EXPECT_TRUE (value.isEmpty()) << what;

    EXPECT_EQ (processor->getVoiceFilters().gender, "female") << "the filters are the user's, not the account's";

    for (const auto* id : { "uploadCalibrationButton", "conversionProgressBar", "calibrationComboBox", "cancelButton" })
        EXPECT_FALSE (isShown (id)) << id;

    EXPECT_TRUE (isShown ("loginButton"));
}

TEST_F (Editor, ADropWithNoVoiceChosenIsRefusedBeforeAnyRequest)
{
    // An empty voice list, so no voice can be chosen.
    service->addFault ("GET", "/api/v2/voices", 200, json (R"({"list": []})"));
    openEditor();
    typeAndClickLogin (test::StandInService::demoEmail, test::StandInService::demoPassword);
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("logoutButton"); }));
    pumpFor (300);
    // Cleared after sign-in so only requests caused by the drop would show.
    service->clearJournal();

    // A drop at (10, 10); the position plays no part in the checks.
    editor->filesDropped ({ writeToneFile ("speech.wav").getFullPathName() }, 10, 10);
    pumpFor (450);

    EXPECT_EQ (labelText ("statusLabel"), "Choose a voice before dropping a file");
    EXPECT_TRUE (isShown ("statusLabel"));
    EXPECT_TRUE (service->getRequestLines().isEmpty());
}

// Tried at every opening, a refused password would lock the account out.
TEST_F (Editor, ARememberedPasswordTheServiceRefusesIsForgottenAndItsAddressOffered)
{
    // A password the demo account does not have.
    saveCredentials (test::StandInService::demoEmail, "an-old-password");
    openEditor();
    // The stored sign-in is tried on opening and refused.
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("loginErrorLabel"); }));

    EXPECT_EQ (find<juce::TextEditor> ("emailEditor").getText(), test::StandInService::demoEmail);
    EXPECT_EQ (loadCredentials().email, test::StandInService::demoEmail);
    // Only the password is forgotten; the address stays to fill the form.
    EXPECT_TRUE (loadCredentials().password.isEmpty());

    editor.reset();
    service->clearJournal();
    openEditor();
    pumpFor (450);

    EXPECT_TRUE (isShown ("emailEditor")) << "the form at once, no second try";
    EXPECT_EQ (find<juce::TextEditor> ("emailEditor").getText(), test::StandInService::demoEmail);
    EXPECT_TRUE (service->getRequestLines().isEmpty());
}

TEST_F (Editor, PitchCorrectionEntriesSetTheirSemitonesAndLogThem)
{
    signInThroughForm();
    auto& pitch = find<juce::ComboBox> ("pitchCorrectionComboBox");

    // Item index i gives 12 - i semitones: 0 gives 12, 24 gives -12, 10 gives 2.
    for (const auto& [itemIndex, semitones] : { std::pair { 0, 12 }, { 24, -12 }, { 10, 2 } })
    {
        pitch.setSelectedItemIndex (itemIndex);
        // Copied into the capture as s, since C++17 lambdas cannot capture a structured binding by
        // name.
        ASSERT_TRUE (pumpUntil ([&, s = semitones] { return processor->getConversionSettings().pitchCorrection == s; }));
        // The log names the semitones, not the item index.
        EXPECT_TRUE (readLogMessages().contains ("Correction index: " + juce::String (semitones)));
    }
}

TEST_F (Editor, AutoCalibrationGreysOutTheCalibrationAndStopsItsUse)
{
    signInThroughForm();
    auto& toggle = find<juce::ToggleButton> ("autoCalibrationToggle");

    toggle.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return toggle.getToggleState(); }));
    // Greyed out with its label: the chosen calibration no longer applies.
    EXPECT_FALSE (find<juce::ComboBox> ("calibrationComboBox").isEnabled());
    EXPECT_FALSE (find<juce::Label> ("calibrationLabel").isEnabled());
    EXPECT_FALSE (processor->getConversionSettings().useCalibration);

    // Clicked again, the chosen calibration is used once more.
    toggle.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! toggle.getToggleState(); }));
    EXPECT_TRUE (find<juce::ComboBox> ("calibrationComboBox").isEnabled());
    EXPECT_TRUE (processor->getConversionSettings().useCalibration);
}

//==============================================================================
TEST_F (Editor, TheTimerShowsEachConversionStatus)
{
    signInThroughForm();

    // Each row gives a status to set and its message, then whether the progress bar, status label,
    // calibration upload button and cancel button show, and the label's expected text.
    struct Case { int code; const char* message; bool bar, status, uploadCalibration, cancel; const char* shownText; };
    // The rows run in order and build on each other: once a conversion is done, the upload button
    // stays even while converting again.
    const Case cases[] = {
        { ConversionStatus::converting, "Uploading",  true,  true,  false, true,  "Uploading" },
        { ConversionStatus::done,       "",           false, false, true,  false, nullptr },
        { ConversionStatus::converting, "Converting", true,  true,  true,  true,  "Converting" },  // stays offered
        { ConversionStatus::failed,     "Not enough credits", false, true, true, false, "Not enough credits" },
        { ConversionStatus::idle,       "",           false, false, true,  false, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // The status lives in the service client; the editor only reads it when its timer ticks.
        auto& status = processor->getServiceClient().getStatus();

        switch (c.code)
        {
            case ConversionStatus::converting:  status.showStage (c.message); break;
            case ConversionStatus::done:        status.finish(); break;
            case ConversionStatus::failed:      status.fail (c.message); break;
            // The idle row; becomeIdle takes a message too.
            default:                            status.becomeIdle (c.message); break;
        }

        // Long enough for a timer tick.
        pumpFor (450);

        EXPECT_EQ (isShown ("conversionProgressBar"), c.bar);
        EXPECT_EQ (isShown ("statusLabel"), c.status);
        EXPECT_EQ (isShown ("uploadCalibrationButton"), c.uploadCalibration);
        EXPECT_EQ (isShown ("cancelButton"), c.cancel);

        if (c.shownText != nullptr)
        {
            EXPECT_EQ (labelText ("statusLabel"), c.shownText);
        }

        if (c.code == ConversionStatus::failed)
        {
            // Failures are drawn in red.
            EXPECT_EQ (find<juce::Label> ("statusLabel").findColour (juce::Label::textColourId), juce::Colour (0xffff0000));
            writeSnapshot ("failed");
        }
        else if (c.code == ConversionStatus::converting)
        {
            writeSnapshot ("converting");
        }
    }
}

TEST_F (Editor, CalibrationUploadControlsNameArmAndComeBack)
{
    signInThroughForm();
    // A finished conversion is what brings up the calibration upload button.
    processor->getServiceClient().getStatus().finish();
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("uploadCalibrationButton"); }));

    // Opens naming: the name field and upload button take the button's place.
    find<juce::TextButton> ("uploadCalibrationButton").triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("uploadButton"); }));
    EXPECT_TRUE (isShown ("calibrationNameEditor"));
    EXPECT_FALSE (isShown ("uploadCalibrationButton"));
    pumpFor (450);
    EXPECT_FALSE (isShown ("uploadCalibrationButton")) << "status 2 does not bring it back while naming";
    writeSnapshot ("naming-calibration");

    // Without an offline host no analysis pass ever comes: nothing is armed and the choices stay.
    const auto listed = find<juce::ComboBox> ("calibrationComboBox").getNumItems();
    // The count to compare after the refused upload.
    ASSERT_GT (listed, 0);
    // No host interface is set, so no analysis pass can follow.
    find<juce::TextButton> ("uploadButton").triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("uploadCalibrationButton"); }));
    EXPECT_FALSE (isShown ("uploadButton"));
    EXPECT_FALSE (processor->calibrationUploadPending);
    EXPECT_EQ (labelText ("statusLabel"), "Calibration upload needs an offline render in the host");
    EXPECT_EQ (find<juce::ComboBox> ("calibrationComboBox").getNumItems(), listed);

    // An offline host: the upload is armed and the host asked for the analysis pass.
    struct OfflineHost final : LumvarellaAudioProcessor::EnhancedAudioSuiteInterface
    {
        // Counts the analysis passes asked for; forceProcess plays no part here.
        int32_t forceAnalyze() override     { ++analysesAsked; return 0; }
        int32_t forceProcess() override     { return 0; }
        int analysesAsked = 0;
    } host;

    // The host is a local, so the processor holds its address only until the withdrawal below.
    processor->setEnhancedAudioSuiteInterface (&host);
    find<juce::TextButton> ("uploadCalibrationButton").triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("uploadButton"); }));
    find<juce::TextButton> ("uploadButton").triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("uploadCalibrationButton"); }));
    // Withdrawn before the host leaves scope.
    processor->withdrawEnhancedAudioSuiteInterface (&host);

    EXPECT_TRUE (processor->calibrationUploadPending);
    EXPECT_EQ (host.analysesAsked, 1);
    // Arming the upload empties the calibration list.
    EXPECT_EQ (find<juce::ComboBox> ("calibrationComboBox").getNumItems(), 0);
}

//==============================================================================
TEST_F (Editor, AcceptsDropsOfAudioFilesByExtension)
{
    openEditor();

    // Accepted by extension in any letter case; mp4 and m4a are refused, and so is a path where a
    // folder, not the file, ends in .wav.
    const std::pair<const char*, bool> cases[] = {
        { "/a/take.wav", true }, { "/a/take.WAV", true }, { "/a/take.Flac", true }, { "/a/take.aif", true },
        { "/a/take.aiff", true }, { "/a/take.mp3", true }, { "/a/take.ogg", true },
        { "/a/take.mp4", false }, { "/a/take.m4a", false }, { "/a/take", false }, { "/a.wav/take", false },
    };

    for (const auto& [path, accepted] : cases)
        EXPECT_EQ (editor->isInterestedInFileDrag ({ path }), accepted) << path;

    // An empty list is refused.
    EXPECT_FALSE (editor->isInterestedInFileDrag ({}));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ "/a/take.wav", "/a/notes.txt" })) << "only the first counts";
}

TEST_F (Editor, RefusedDropsSayWhyAndTheMessageOutlivesTheNextTicks)
{
    // A folder with an audio file's name: it passes the extension check but is no file.
    const auto folderNamedWav = getHome().getChildFile ("folder.wav");
    folderNamedWav.createDirectory();
    const auto tone = writeToneFile ("tone.wav");

    openEditor();
    // Signed out, the drop is refused before anything else is checked.
    editor->filesDropped ({ tone.getFullPathName() }, 10, 10);
    EXPECT_TRUE (isShown ("statusLabel"));
    EXPECT_EQ (labelText ("statusLabel"), "Sign in to convert a dropped file");
    // The refused drop never marks a conversion busy.
    EXPECT_FALSE (processor->conversionBusy);

    signInThroughForm();

    struct Case { juce::String path; bool busy; const char* message; const char* logged; };
    const Case cases[] = {
        { getHome().getChildFile ("missing.wav").getFullPathName(), false, "Dropped file not found", "(exists: no)" },
        { folderNamedWav.getFullPathName(), false, "Dropped file not found", "(exists: no)" },
        { tone.getFullPathName(), true, "Conversion already in progress", "(exists: yes)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        // Busy is forced for the third case only, and reset after each case.
        processor->conversionBusy = c.busy;
        // Two files dropped; each message is about c.path, the first of them.
        editor->filesDropped ({ c.path, tone.getFullPathName() }, 10, 10);
        pumpFor (700);     // three ticks of the timer with the status idle

        EXPECT_TRUE (isShown ("statusLabel"));
        EXPECT_EQ (labelText ("statusLabel"), c.message);
        // The log says whether the dropped path exists; a folder counts as not existing.
        EXPECT_TRUE (readLogMessages().contains ("File drop received: " + c.path + " " + c.logged));
        processor->conversionBusy = false;
    }
}

TEST_F (Editor, ADroppedFileConvertsIntoTheMiniPlayer)
{
    signInThroughForm();
    // One second of tone.
    const auto tone = writeToneFile ("speech.wav", 1.0);

    editor->filesDropped ({ tone.getFullPathName() }, 10, 10);
    // Up to 30 s for upload, conversion and download.
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("miniPlayer"); }, 30000));

    auto& player = find<MiniPlayerComponent> ("miniPlayer");
    EXPECT_TRUE (juce::File (player.getFilePath()).existsAsFile());
    EXPECT_TRUE (player.getFilePath().contains ("Conversions"));
    // The player draws a fixed number of peaks.
    EXPECT_EQ ((int) player.getPeaks().size(), MiniPlayerComponent::peakCount);
    EXPECT_FALSE (player.isPreviewShownPlaying());
    writeSnapshot ("mini-player");
    writeSnapshot ("mini-player", 2.0f);

    // The button starts and stops the processor's preview.
    const auto click = [&player] (int x)
    {
        // A point x across and 15 px down the player; the test clicks at x = 10.
        const auto position = juce::Point<float> ((float) x, 15.0f);
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        // mouseDown is called directly with a built event, so no window has to be on screen.
        player.mouseDown (juce::MouseEvent (source, position, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &player, &player,
                                            juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), 1, false));
    };

    click (10);
    EXPECT_TRUE (player.isPreviewShownPlaying());
    EXPECT_TRUE (processor->isPreviewPlaying());
    click (10);
    EXPECT_FALSE (player.isPreviewShownPlaying());
    EXPECT_FALSE (processor->isPreviewPlaying());

    // Preview started before the stage changes, so hiding the player can be seen to stop it.
    click (10);
    // A new stage hides the player.
    processor->getServiceClient().getStatus().showStage ("Uploading");
    ASSERT_TRUE (pumpUntil ([this] { return ! isShown ("miniPlayer"); }));
    EXPECT_FALSE (processor->isPreviewPlaying()) << "hiding the player stops the preview";
}

TEST_F (Editor, CancelStopsARunningConversionAndNothingIsServed)
{
    service = nullptr;
    // Processing held 60 s, so the conversion stays in its converting stage until cancelled.
    service = std::make_unique<test::StandInService> (juce::StringArray { "--processing-delay-ms", "60000" });
    // A processor on the new service's endpoints.
    processor = makeProcessor();
    signInThroughForm();

    editor->filesDropped ({ writeToneFile ("speech.wav").getFullPathName() }, 10, 10);
    // Up to 20 s for the upload to pass and the converting stage to show.
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("cancelButton") && labelText ("statusLabel") == "Converting"; }, 20000));

    const auto clickedAt = juce::Time::getMillisecondCounter();
    find<juce::TextButton> ("cancelButton").triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return processor->conversionFinished.load(); }));
    // The cancel ends the run within a second, not after the 60 s of processing.
    EXPECT_LT (juce::Time::getMillisecondCounter() - clickedAt, 1000u);

    pumpFor (450);
    // A cancelled conversion ends idle, not failed.
    EXPECT_EQ (processor->getServiceClient().getStatus().getCode(), ConversionStatus::idle);
    EXPECT_EQ (labelText ("statusLabel"), "Conversion cancelled");
    EXPECT_TRUE (isShown ("statusLabel"));
    EXPECT_FALSE (isShown ("cancelButton"));
    EXPECT_FALSE (isShown ("miniPlayer"));
    EXPECT_FALSE (processor->conversionBusy);
    EXPECT_TRUE (readLogMessages().contains ("Conversion cancelled by user."));
}

//==============================================================================
TEST_F (Editor, ClosingTheWindowMidSignInLeavesTheSignInToTheNextWindow)
{
    // Login answer held 800 ms so the window can close while the sign-in runs.
    service->addFault (juce::JSON::parse (R"({"method": "POST", "path": "/api/login", "delay_ms": 800})"));
    openEditor();
    typeAndClickLogin (test::StandInService::demoEmail, test::StandInService::demoPassword);
    // A disabled login button shows the sign-in has started.
    ASSERT_TRUE (pumpUntil ([this] { return ! find<juce::TextButton> ("loginButton").isEnabled(); }));

    editor.reset();
    // The sign-in belongs to the processor, so the new window shows its progress.
    openEditor();
    EXPECT_TRUE (isShown ("signingInLabel")) << "the running sign-in is shown, not a second one started";

    ASSERT_TRUE (pumpUntil ([this] { return isShown ("logoutButton"); }));
    EXPECT_TRUE (loadCredentials().found);
    // Once signed in, the default choices reach the processor as after a form sign-in.
    EXPECT_TRUE (pumpUntil ([this] { return processor->getConversionSettings().voiceId.isNotEmpty(); }));
    const auto requests = service->getRequestLines();
    // A single login in all: the new window started no second one.
    EXPECT_EQ (std::count (requests.begin(), requests.end(), "POST /api/login"), 1);
}

// A host closing the plug-in must not wait for a slow service.
TEST_F (Editor, RemovingThePlugInMidSignInBreaksOffTheRequestAtOnce)
{
    // Slow at each of the two sign-in steps: the login, then the voices listing.
    for (const auto* slowRequest : { R"({"method": "POST", "path": "/api/login", "delay_ms": 20000})",
                                     R"({"method": "GET", "path": "/api/v2/voices", "delay_ms": 20000})" })
    {
        SCOPED_TRACE (slowRequest);
        // A fresh processor each round; the last one was destroyed at the end of the round before.
        processor = makeProcessor();
        service->addFault (juce::JSON::parse (slowRequest));
        openEditor();
        typeAndClickLogin (test::StandInService::demoEmail, test::StandInService::demoPassword);
        ASSERT_TRUE (pumpUntil ([this] { return ! find<juce::TextButton> ("loginButton").isEnabled(); }));
        // Lets the held request get under way before the plug-in goes.
        pumpFor (300);

        // The editor before its processor.
        editor.reset();
        const auto removedAt = juce::Time::getMillisecondCounter();
        // Destroying the processor must break the held request off.
        processor.reset();

        EXPECT_LT (juce::Time::getMillisecondCounter() - removedAt, 2000u) << "well before the service's 20 s";
        // Lets anything queued by the broken-off sign-in run.
        pumpFor (100);
        // A sign-in cut short saves nothing.
        EXPECT_FALSE (loadCredentials().found);
    }
}

TEST_F (Editor, ReopeningTheWindowShowsTheProcessorsChoicesWithoutSigningInAgain)
{
    signInThroughForm();

    // Stops the test here if the helper failed.
    ASSERT_NO_FATAL_FAILURE (chooseOtherThanTheDefaults());

    const auto chosen = processor->getConversionSettings();
    ASSERT_EQ (chosen.pitchCorrection, 3);
    ASSERT_FALSE (chosen.useCalibration);

    const juce::StringArray selectors { "gendersComboBox", "agesComboBox", "pitchGroupComboBox", "voicesComboBox",
                                        "accentsComboBox", "calibrationComboBox", "pitchCorrectionComboBox" };
    // The texts shown before closing, in selector order.
    juce::StringArray shownBefore;

    for (const auto& id : selectors)
        shownBefore.add (find<juce::ComboBox> (id).getText());

    // Request count and log mark taken before closing, to show the reopen asks nothing and hands
    // nothing over.
    const auto requestsBefore = service->getRequestLines().size();
    markLog();

    editor.reset();
    openEditor();
    // Checked at once, before any pumping.
    EXPECT_TRUE (isShown ("logoutButton")) << "at once, without a sign-in";
    pumpFor (450);

    for (int i = 0; i < selectors.size(); ++i)
        EXPECT_EQ (find<juce::ComboBox> (selectors[i]).getText(), shownBefore[i]) << selectors[i];

    // The toggle stands for auto calibration, so it shows the opposite of useCalibration.
    EXPECT_FALSE (find<juce::ToggleButton> ("autoCalibrationToggle").getToggleState() == chosen.useCalibration);
    EXPECT_TRUE (processor->getConversionSettings().convertsLike (chosen));
    EXPECT_EQ (processor->getConversionSettings().voiceId, chosen.voiceId);
    EXPECT_EQ (service->getRequestLines().size(), requestsBefore) << "nothing asked of the service";
    EXPECT_FALSE (readNewLogMessages().joinIntoString ("\n").contains ("Voice Id:")) << "no choice handed over again";
}

TEST_F (Editor, AConversionRunningAcrossAReopenIsServed)
{
    signInThroughForm();

    // Reference kept before the host takes ownership of the processor.
    auto& plugin = *processor;
    const auto original = test::makeTone (2, 48000.0, 0.5, 220.0);
    // The host takes the processor and renders the tone through it at 48 kHz.
    SimulatedAudioSuiteHost host (std::move (processor), original, 48000.0);

    // The first render sends the audio off for conversion.
    host.render();
    ASSERT_FALSE (plugin.conversionFinished.load()) << "the first render started the conversion";
    // The window closes while the conversion runs.
    editor.reset();

    ASSERT_TRUE (pumpUntil ([&] { return plugin.conversionFinished.load(); }, 30000));
    // A new window on the same processor, with updates turned off.
    editor = std::make_unique<LumvarellaAudioProcessorEditor> (plugin, noUpdates());
    // Runs the passes the host was asked for until the second render, which serves the converted
    // audio.
    ASSERT_TRUE (pumpUntil ([&] { host.runPendingPasses(); return host.getRenderCount() == 2; }));

    // Sample 4800, 0.1 s in at 48 kHz, must differ from the tone.
    EXPECT_NE (host.getTrack().getSample (0, 4800), original.getSample (0, 4800)) << "the converted audio was served";
    editor.reset();
}

TEST_F (Editor, ARenderFoundAmongEarlierConversionsSaysSoAndConvertAgainOrdersAFreshTake)
{
    signInThroughForm();
    const auto tone = test::makeTone (2, 48000.0, 0.5, 220.0);
    // Counts the orders placed since the journal was last cleared.
    const auto countOrders = [this]
    {
        const auto lines = service->getRequestLines();
        return (int) std::count (lines.begin(), lines.end(), juce::String ("POST /api/v2/orders"));
    };

    // Another instance of the same account converted this selection before.
    {
        // A second client sharing the first one's session: the same account.
        auto earlierClient = std::make_shared<ServiceClient> (service->getEndpoints(), quickRetries);
        earlierClient->setSession (processor->getServiceClient().getSession());
        auto earlier = std::make_unique<LumvarellaAudioProcessor> (earlierClient);
        // The same selection and the same tone, so the later render can find this conversion.
        const auto settings = processor->getConversionSettings();
        earlier->setVoiceId (settings.voiceId);
        earlier->setVoiceName (settings.voiceName);
        earlier->setAccentId (settings.accentId);
        earlier->setFolderId (settings.folderId);
        earlier->setCalibrationId (settings.calibrationId);
        earlier->setUseCalibration (settings.useCalibration);

        auto& plugin = *earlier;
        SimulatedAudioSuiteHost earlierHost (std::move (earlier), tone, 48000.0);
        earlierHost.render();
        // Waits until it has finished and gone idle; the block then destroys its host and
        // processor.
        ASSERT_TRUE (pumpUntil ([&] { return plugin.conversionFinished.load() && ! plugin.conversionBusy.load(); }, 30000));
    }

    // Cleared so countOrders sees only the main render's requests.
    service->clearJournal();
    auto& plugin = *processor;
    SimulatedAudioSuiteHost host (std::move (processor), tone, 48000.0);
    host.render();
    // Two renders: the first finds the earlier conversion, the second serves it, with no order
    // placed.
    ASSERT_TRUE (pumpUntil ([&] { host.runPendingPasses(); return host.getRenderCount() == 2; }));
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("convertAgainButton"); }));

    EXPECT_EQ (countOrders(), 0);
    EXPECT_EQ (labelText ("statusLabel"), LumvarellaAudioProcessor::reuseMessage);
    EXPECT_TRUE (isShown ("statusLabel"));
    pumpFor (600);
    EXPECT_TRUE (isShown ("convertAgainButton")) << "the offer outlives the host's taking the audio";
    writeSnapshot ("convert-again");

    find<juce::TextButton> ("convertAgainButton").triggerClick();
    // Convert again brings a third and a fourth render around a fresh order.
    ASSERT_TRUE (pumpUntil ([&] { host.runPendingPasses(); return host.getRenderCount() == 4; }, 30000));

    EXPECT_EQ (countOrders(), 1) << "a fresh take is ordered";
    EXPECT_FALSE (isShown ("convertAgainButton"));
    EXPECT_NE (labelText ("statusLabel"), LumvarellaAudioProcessor::reuseMessage);
    EXPECT_FALSE (plugin.isShowingReusedConversion());
    editor.reset();
}

TEST_F (Editor, ChangingAChoiceWhileAConversionRunsSaysItsResultWillNotBeUsed)
{
    signInThroughForm();
    processor->getServiceClient().getStatus().showStage ("Converting");
    pumpFor (250);

    // A choice changed while the converting stage shows.
    find<juce::ComboBox> ("pitchCorrectionComboBox").setSelectedId (10, juce::sendNotificationSync);
    pumpFor (450);

    EXPECT_TRUE (isShown ("statusLabel"));
    EXPECT_EQ (labelText ("statusLabel"), "Settings changed: the running conversion will not be used");
}

TEST_F (Editor, ClosingOneOfTwoWindowsKeepsTheOthersLogAndFonts)
{
    openEditor();
    // A second window, on a processor of its own.
    auto secondProcessor = makeProcessor();
    auto second = std::make_unique<LumvarellaAudioProcessorEditor> (*secondProcessor, noUpdates());
    // The shared window resources count the windows open.
    EXPECT_EQ (WindowResources::getNumOpenWindows(), 2);

    second.reset();
    // Closing one of two keeps the look-and-feel and the log.
    EXPECT_TRUE (isPoppinsTheDefault());
    EXPECT_NE (getCurrentLogFile(), juce::File());

    editor.reset();
    // Closing the last removes both.
    EXPECT_FALSE (isPoppinsTheDefault());
    EXPECT_EQ (getCurrentLogFile(), juce::File());
}

TEST_F (Editor, OpeningAndClosingTheWindowManyTimesLeavesNothingOpen)
{
    auto secondProcessor = makeProcessor();

    for (int i = 0; i < 20; ++i)
    {
        openEditor();
        auto second = std::make_unique<LumvarellaAudioProcessorEditor> (*secondProcessor, noUpdates());
        // Every fifth round gives timers and queued work 250 ms, the others 5 ms, so closings also
        // come before queued work has run.
        pumpFor (i % 5 == 0 ? 250 : 5);
        (i % 2 == 0 ? editor : second).reset();
        // Closes whichever of editor is still open; second, if not reset, closes as it leaves
        // scope at the round's end.
        editor.reset();
    }

    EXPECT_EQ (WindowResources::getNumOpenWindows(), 0);
    EXPECT_FALSE (isPoppinsTheDefault());
}

//==============================================================================
namespace
{
    // The selectors whose texts the saved-session test compares.
    const juce::StringArray choiceSelectors { "gendersComboBox", "agesComboBox", "pitchGroupComboBox", "voicesComboBox",
                                              "accentsComboBox", "calibrationComboBox", "pitchCorrectionComboBox" };
} // namespace

TEST_F (Editor, ASavedSessionsChoicesAreShownOnceTheListingsArrive)
{
    signInThroughForm();
    ASSERT_NO_FATAL_FAILURE (chooseOtherThanTheDefaults());

    // All shown choices in one string, so a mismatch names its selector.
    const auto shownTexts = [this]
    {
        juce::StringArray texts;

        for (const auto& id : choiceSelectors)
            texts.add (id + "=" + find<juce::ComboBox> (id).getText());

        texts.add (find<juce::ToggleButton> ("autoCalibrationToggle").getToggleState() ? "auto" : "chosen calibration");
        return texts.joinIntoString (", ");
    };

    const auto chosen = shownTexts();
    juce::MemoryBlock state;
    // State saved as a host saves its session.
    processor->getStateInformation (state);

    // The host reopens its session: a new instance, its choices restored before any window or sign-in.
    editor.reset();
    // The old editor is closed before its processor is replaced.
    processor = makeProcessor();
    // Choices restored before there is a window or a sign-in.
    processor->setStateInformation (state.getData(), (int) state.getSize());
    openEditor();
    // The credentials saved by the earlier sign-in sign the new processor in.
    ASSERT_TRUE (pumpUntil ([this] { return isShown ("logoutButton"); })) << "signed in with the remembered account";
    // Lets the listings arrive and the restored choices be shown.
    pumpFor (450);

    EXPECT_EQ (shownTexts(), chosen);

    // Restored while the window shows the choices (a host loading a preset): shown again.
    find<juce::ComboBox> ("voicesComboBox").setSelectedItemIndex (0, juce::sendNotificationSync);
    find<juce::ComboBox> ("pitchCorrectionComboBox").setSelectedId (13, juce::sendNotificationSync);
    pumpFor (250);
    // Changed, so restoring can be seen to put them back.
    ASSERT_NE (shownTexts(), chosen);

    // Restored while the window is open.
    processor->setStateInformation (state.getData(), (int) state.getSize());
    pumpFor (450);
    EXPECT_EQ (shownTexts(), chosen);
}

TEST_F (Editor, ASavedVoiceNoLongerOfferedLeavesTheDefaultAndSaysSo)
{
    // A saved voice the service does not list.
    SavedChoices saved;
    saved.voiceId = "retired-voice";
    saved.voiceName = "Old Tom";
    const auto state = saved.toBlob();
    // Restored before sign-in; it is matched once the voices arrive.
    processor->setStateInformation (state.getData(), (int) state.getSize());

    signInThroughForm();

    auto& voices = find<juce::ComboBox> ("voicesComboBox");
    // Falls back to the first voice.
    EXPECT_EQ (voices.getSelectedItemIndex(), 0) << "the default voice";
    EXPECT_NE (processor->getConversionSettings().voiceId, "retired-voice");
    EXPECT_EQ (processor->getConversionSettings().voiceName, voices.getText());
    EXPECT_TRUE (isShown ("statusLabel"));
    EXPECT_EQ (labelText ("statusLabel"), "The saved voice Old Tom is no longer offered");
    EXPECT_TRUE (readLogMessages().contains ("The saved voice Old Tom is no longer offered"));

    // Waits past a passing notice's time, plus 300 ms.
    pumpFor (LumvarellaAudioProcessorEditor::noticeDurationMs + 300);
    EXPECT_EQ (labelText ("statusLabel"), "The saved voice Old Tom is no longer offered") << "longer than a passing notice";
}

// Tab and Shift-Tab go through the controls the user sees, and only those.
TEST_F (Editor, TabReachesEveryShownControlAndNothingHidden)
{
    signInThroughForm();

    juce::StringArray reached;

    // All components the traverser passes through, in its order.
    for (auto* component : editor->createKeyboardFocusTraverser()->getAllComponents (editor.get()))
    {
        reached.add (component->getComponentID());
        EXPECT_FALSE (component->getBounds().isEmpty()) << component->getComponentID() << " has no place on screen";
    }

    for (const auto* hidden : { "projectsComboBox", "foldersComboBox", "emailEditor", "passwordEditor", "uploadButton" })
        EXPECT_FALSE (reached.contains (hidden)) << hidden;

    for (const auto* shown : { "gendersComboBox", "voicesComboBox", "autoCalibrationToggle", "openFileButton", "logoutButton" })
        EXPECT_TRUE (reached.contains (shown)) << shown;
}

TEST_F (Editor, AFileChosenWithOpenFileIsTakenAsADroppedOne)
{
    openEditor();
    EXPECT_FALSE (isShown ("openFileButton")) << "signed out, nothing can be converted";
    editor.reset();

    signInThroughForm();
    EXPECT_TRUE (isShown ("openFileButton"));
    EXPECT_EQ (find<juce::TextButton> ("openFileButton").getButtonText(), juce::String (juce::CharPointer_UTF8 ("Open file\xe2\x80\xa6")));

    const auto notes = getHome().getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    service->clearJournal();
    // A text file taken the same way as a drop is refused by its extension.
    editor->convertChosenFile (notes);
    pumpFor (250);
    EXPECT_EQ (labelText ("statusLabel"), "Choose a WAV, AIFF, FLAC, MP3 or Ogg file");
    // Refused before any request.
    EXPECT_TRUE (service->getRequestLines().isEmpty());

    const auto tone = writeToneFile ("speech.wav", 1.0);
    editor->convertChosenFile (tone);
    // Logged as a drop is.
    EXPECT_TRUE (readLogMessages().contains ("File drop received: " + tone.getFullPathName() + " (exists: yes)"));
    EXPECT_TRUE (pumpUntil ([this] { return isShown ("miniPlayer"); }, 30000));
}

//==============================================================================
#if LUMVARELLA_TESTS_HAVE_X11
namespace
{
// The window inside a host's top-level window on a real display, as jalv,
// Qtractor and Ardour's LV2 window hold it: the host decides where the
// keyboard focus goes, and refuses the window's own requests for it.
class EditorFocus : public Editor
{
protected:
    // Skipped where there is no X display to open windows on.
    void SetUp() override
    {
        Editor::SetUp();

        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display";
    }

    // The editor leaves the desktop before it is destroyed, and the host window goes after it,
    // since the editor's window is its child.
    void TearDown() override
    {
        if (editor != nullptr)
            editor->removeFromDesktop();

        editor.reset();
        host.reset();
        Editor::TearDown();
    }

    // Puts the window inside a host window of its size and gives it the focus; from then on the
    // host refuses the window's own focus requests.
    void embedInHost()
    {
        host = std::make_unique<test::HostWindow> (editor->getWidth(), editor->getHeight());
        ASSERT_TRUE (host->isOpen());

        editor->setVisible (true);
        // The host's native handle as parent: the editor becomes a child window.
        editor->addToDesktop (0, host->getNativeHandle());
        ASSERT_TRUE (pumpUntil ([this] { return editor->isShowing(); }));

        giveFocusToWindow();
        host->refuseFocusRequestsOf (getWindowHandle());
    }

    // Dereferences the peer, so it holds only while the editor is on the desktop.
    juce::ComponentPeer& getPeer() const    { return *editor->getPeer(); }
    void* getWindowHandle() const           { return getPeer().getNativeHandle(); }

    // Waits for what JUCE has made of the window system's focus events. (Asking
    // the window system from here would read JUCE's events off its connection
    // before JUCE's event loop sees them.)
    void giveFocusToWindow()
    {
        // The host gives the focus; the wait is on JUCE's own view of it.
        host->giveFocusTo (getWindowHandle());
        ASSERT_TRUE (pumpUntil ([this] { return editor->hasKeyboardFocus (true); }));
        // A little more time for any remaining focus events.
        pumpFor (50);
    }

    // The host takes the focus back, and the wait is for the editor to see it lost.
    void takeFocusAway()
    {
        host->takeFocus();
        ASSERT_TRUE (pumpUntil ([this] { return ! editor->hasKeyboardFocus (true); }));
        pumpFor (50);
    }

    /** A click as the window system delivers it to the window. */
    void click (juce::Component& target)
    {
        // The target's centre in the editor's coordinates, since the peer takes positions in its
        // window.
        const auto where = editor->getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const auto now = juce::Time::getCurrentTime().toMilliseconds();

        // A press with the left button, then a release 10 ms later with no buttons: one click.
        getPeer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys::leftButtonModifier,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
        getPeer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(),
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 10);
    }

    /** A click in a host that had taken the focus: the click's own request is
        refused, and the host hands the focus to the window afterwards. */
    void clickInHost (juce::Component& target)
    {
        // Order matters: the host holds the focus at the click, so the click's own focus request
        // is refused, and focus returns only when the host gives it.
        takeFocusAway();
        click (target);
        pumpFor (50);
        giveFocusToWindow();
    }

    // Sent through the peer as the window system delivers keys, then a pause for the focused
    // component to take it.
    void press (const juce::KeyPress& key)
    {
        getPeer().handleKeyPress (key);
        pumpFor (50);
    }

    // Each character as its own key press carrying that character as its text.
    void type (const juce::String& text)
    {
        for (auto character : text)
            press (juce::KeyPress (character, {}, character));
    }

    // Made by embedInHost; destroyed per case or in TearDown.
    std::unique_ptr<test::HostWindow> host;
};

bool imagesDiffer (const juce::Image& a, const juce::Image& b)
{
    // Different sizes count as different.
    if (a.getBounds() != b.getBounds())
        return true;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;

    return false;
}
} // namespace

// Typing goes to the field the user chose last, in any order, however the
// host hands the focus over.
TEST_F (EditorFocus, TypingGoesToTheFieldClickedLastInEveryOrder)
{
    // Each step acts and then types its text; each case gives what the two fields should hold at
    // the end.
    enum class Step { clickEmail, clickPassword, clickShowPassword, tab, shiftTab, hostTakesAndGivesBack };

    // Trace of "password, Shift-Tab, Tab": "p" goes to the password, Shift-Tab moves to the
    // e-mail, which takes "e", Tab moves back and the password gets "q", giving "e" and "pq".
    const struct { const char* order; std::vector<std::pair<Step, const char*>> steps; const char* email; const char* password; } cases[] = {
        { "e-mail, password, e-mail",
          { { Step::clickEmail, "a" }, { Step::clickPassword, "b" }, { Step::clickEmail, "c" } }, "ac", "b" },
        { "password, e-mail",
          { { Step::clickPassword, "p" }, { Step::clickEmail, "e" } }, "e", "p" },
        { "password, Show password, e-mail",
          { { Step::clickPassword, "p" }, { Step::clickShowPassword, "" }, { Step::clickEmail, "e" } }, "e", "p" },
        { "password, Shift-Tab, Tab",
          { { Step::clickPassword, "p" }, { Step::shiftTab, "e" }, { Step::tab, "q" } }, "e", "pq" },
        { "password, the host takes the focus and gives it back",
          { { Step::clickPassword, "p" }, { Step::hostTakesAndGivesBack, "q" } }, "", "pq" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.order);
        openEditor();
        embedInHost();

        auto& email = find<juce::TextEditor> ("emailEditor");
        auto& password = find<juce::TextEditor> ("passwordEditor");

        for (const auto& [step, typed] : c.steps)
        {
            switch (step)
            {
                case Step::clickEmail:              clickInHost (email); break;
                case Step::clickPassword:           clickInHost (password); break;
                case Step::clickShowPassword:       clickInHost (find ("showPasswordToggle")); break;
                case Step::tab:                     press (juce::KeyPress (juce::KeyPress::tabKey)); break;
                case Step::shiftTab:                press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)); break;
                // The host taking the focus and giving it back must leave it in the field clicked
                // last.
                case Step::hostTakesAndGivesBack:   takeFocusAway(); giveFocusToWindow(); break;
            }

            type (typed);
        }

        EXPECT_EQ (email.getText(), juce::String (c.email));
        EXPECT_EQ (password.getText(), juce::String (c.password));

        // Each case ends in the order TearDown uses: off the desktop, editor, host.
        editor->removeFromDesktop();
        editor.reset();
        host.reset();
    }
}

TEST_F (EditorFocus, EveryControlTheKeyboardReachesShowsThatItHasTheFocus)
{
    signInThroughForm();
    embedInHost();

    // Every control the keyboard reaches from the signed-in view.
    auto reached = editor->createKeyboardFocusTraverser()->getAllComponents (editor.get());
    ASSERT_GT (reached.size(), 2u);

    for (size_t i = 0; i < reached.size(); ++i)
    {
        auto* control = reached[i];
        // The control's bounds grown 2 px each way, so an outline just outside them counts,
        // clipped to the window.
        const auto area = control->getBoundsInParent().expanded (2).getIntersection (editor->getLocalBounds());

        // The next control, wrapping to the first, takes the focus so this one is seen without it.
        reached[(i + 1) % reached.size()]->grabKeyboardFocus();
        pumpFor (30);
        const auto withoutFocus = editor->createComponentSnapshot (area);

        control->grabKeyboardFocus();
        pumpFor (30);
        ASSERT_TRUE (control->hasKeyboardFocus (true)) << control->getComponentID();

        EXPECT_TRUE (imagesDiffer (withoutFocus, editor->createComponentSnapshot (area)))
            << control->getComponentID() << " looks the same with and without the focus";
    }
}

// Files dragged from another program reach the window through its host's
// top-level window, and the host gets its window back when the plug-in's goes.
TEST_F (EditorFocus, FilesDraggedOverTheHostsWindowReachThePlugIn)
{
    signInThroughForm();
    embedInHost();
    // Waits until the host window names a drop proxy.
    ASSERT_TRUE (pumpUntil ([this] { return host->getDropProxy() != 0; }));
    // The proxy is another window, not the plug-in's own.
    EXPECT_NE (host->getDropProxy(), (juce::uint64) (juce::pointer_sized_uint) getWindowHandle());

    const auto tone = writeToneFile ("dragged speech.wav", 1.0);
    markLog();
    // A drop of the file's URL at (300, 100) in the host window.
    host->startDrop ({ juce::URL (tone).toString (false) }, { 300, 100 });

    auto state = test::HostWindow::DropState::running;
    // continueDrop is pumped until the drop ends, its last answer kept in state.
    ASSERT_TRUE (pumpUntil ([&] { return (state = host->continueDrop()) != test::HostWindow::DropState::running; }));
    EXPECT_EQ (state, test::HostWindow::DropState::accepted);
    EXPECT_TRUE (readNewLogMessages().contains ("File drop received: " + tone.getFullPathName() + " (exists: yes)"));
    EXPECT_TRUE (pumpUntil ([this] { return isShown ("miniPlayer"); }, 30000));

    // A file the window does not take is refused, and the source hears so.
    const auto notes = getHome().getChildFile ("notes.txt");
    ASSERT_TRUE (notes.replaceWithText ("not audio"));
    host->startDrop ({ juce::URL (notes).toString (false) }, { 300, 100 });
    ASSERT_TRUE (pumpUntil ([&] { return (state = host->continueDrop()) != test::HostWindow::DropState::running; }));
    EXPECT_EQ (state, test::HostWindow::DropState::refused);

    editor->removeFromDesktop();
    // Once the window goes, the host window is left with no proxy.
    EXPECT_TRUE (pumpUntil ([this] { return host->getDropProxy() == 0; }));
}

// Ardour names the plug-in's own window as its LV2 window's drop proxy, where
// the drop never arrives; another program's proxy is left alone.
TEST_F (EditorFocus, AProxyTheHostNamedForThePlugInIsTakenOverAndGivenBack)
{
    openEditor();
    embedInHost();
    ASSERT_TRUE (pumpUntil ([this] { return host->getDropProxy() != 0; }));
    // The proxy the plug-in put in place.
    const auto ours = host->getDropProxy();
    const auto pluginWindow = (juce::uint64) (juce::pointer_sized_uint) getWindowHandle();

    // The host names the plug-in's own window as proxy.
    host->setDropProxy (pluginWindow);
    EXPECT_TRUE (pumpUntil ([&] { return host->getDropProxy() == ours; }, 3000)) << "taken over";

    editor->removeFromDesktop();
    // On removal the value the host set is put back.
    EXPECT_TRUE (pumpUntil ([&] { return host->getDropProxy() == pluginWindow; })) << "given back";

    // Any value other than the plug-in's window.
    const juce::uint64 anotherProgramsProxy = 0x7654321;
    host->setDropProxy (anotherProgramsProxy);
    editor->addToDesktop (0, host->getNativeHandle());
    // 1500 ms, long enough for a take-over to have happened had there been one.
    pumpFor (1500);
    EXPECT_EQ (host->getDropProxy(), anotherProgramsProxy);
}
#endif
