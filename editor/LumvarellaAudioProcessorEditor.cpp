/*
 * The plug-in window's behaviour. Construction lays out the sign-in view, then follows the
 * processor's session: it shows the existing choices, waits for a sign-in already running, signs
 * in with stored credentials, or offers the form. A 200 ms timer takes one batch of background
 * results per tick and routes it: the sign-in outcome first, then the conversion status, then,
 * while signed in, restored choices, a finished result for the mini player and arrived
 * calibrations. Stage text and timed notices share statusLabel, and a notice wins until
 * noticeShownUntil passes. Chosen and dropped files both pass isInterestedInFileDrag and
 * filesDropped, which refuse with a notice before the processor sees anything.
 */
#include "editor/LumvarellaAudioProcessorEditor.h"

#include "service/UpdateManifest.h"
#include "storage/ApplicationLog.h"
#include "storage/CredentialStore.h"
#include "style/Pictures.h"

using lumvarella::logWithTimestamp;

namespace
{
    // Numbers the choices from 1 in their order, since a JUCE ComboBox item ID of 0 means no
    // selection: {"a", "b"} becomes ("a", 1), ("b", 2). Each number is read from the size before
    // the push, so the first gets 0 + 1.
    std::vector<ComboOption> toOptions (const juce::StringArray& choices)
    {
        std::vector<ComboOption> options;

        for (const auto& choice : choices)
            options.push_back ({ choice, (int) options.size() + 1 });

        return options;
    }
} // namespace

LumvarellaAudioProcessorEditor::LumvarellaAudioProcessorEditor (LumvarellaAudioProcessor& processorToEdit,
                                                                lumvarella::UpdateCheckAddresses updateAddresses)
    : AudioProcessorEditor (processorToEdit),
      audioProcessor (processorToEdit),
      genderOptions (toOptions (lumvarella::getGenderChoices())),
      ageOptions (toOptions (lumvarella::getAgeChoices())),
      pitchGroupOptions (toOptions (lumvarella::getPitchGroupChoices()))
{
    // Each child gets its ID and name before any of them is added or shown below.
    nameComponents();

    // The window's resources installed the daily log above.
    lumvarella::logBareLine ("Application started");

    startTimer (200);
    // The size matches the 610 x 250 background drawn in paint; every child below is placed at
    // fixed coordinates, so the window cannot be resized.
    setSize (610, 250);
    setResizable (false, false);

    // Read once; used only for an automatic sign-in or to fill in the e-mail field.
    const auto stored = lumvarella::loadCredentials();

    signingInLabel.setText ("Signing in...", juce::dontSendNotification);
    signingInLabel.setFont (juce::Font (18.0f));
    signingInLabel.setColour (juce::Label::textColourId, captionColour);
    signingInLabel.setJustificationType (juce::Justification::centred);
    signingInLabel.setBounds (0, 100, 610, 30);
    // Hidden until a sign-in is in progress.
    addAndHide (signingInLabel);

    // Centred under the caption: (610 - 250) / 2 = 180.
    signingInProgressBar.setBounds (180, 135, 250, 4);
    // progressBarLookAndFeel is declared after this bar, so it is destroyed first;
    // detachLookAndFeels in the destructor clears this pointer before that happens.
    signingInProgressBar.setLookAndFeel (&progressBarLookAndFeel);
    addAndHide (signingInProgressBar);

    // Refused drops and cancels are reported here before any sign-in.
    setUpStatusLabel();

    // The form is built whatever the state; the branches below decide what shows.
    showLogin();

    using SignInState = LumvarellaAudioProcessor::SignInState;

    // The processor's session decides: a window opened again shows the choices
    // as they were left and never signs in a second time.
    if (audioProcessor.getSignInState() == SignInState::signedIn)
    {
        setLoginControlsVisible (false);
        showSignedInControls (audioProcessor.getSignedInListings());
    }
    else if (audioProcessor.getSignInState() == SignInState::signingIn)
    {
        showSigningIn();    // started by an earlier window; its outcome arrives on the timer
    }
    else if (stored.found && (stored.password.isNotEmpty() || stored.passwordInStore))
    {
        rememberedEmail = stored.email;
        signingInAutomatically = true;
        showSigningIn();
        // The third argument marks these credentials as stored rather than typed.
        performLoginAsync (stored.email, stored.password, true);
    }
    else
    {
        // A password the service refused is forgotten; its e-mail address is offered again.
        emailEditor.setText (stored.email, false);
        setLoginControlsVisible (true);
    }

    // Started last, once the window is fully set up; the handle is reset in the destructor.
    updateCheck = lumvarella::checkForUpdates (*this, lumvarella::readUpdateManifest, std::move (updateAddresses));
}

LumvarellaAudioProcessorEditor::~LumvarellaAudioProcessorEditor()
{
    // Stopped first, so no tick runs while members are being torn down.
    stopTimer();
    // Released before the members it was given through *this are destroyed.
    updateCheck.reset();
    detachLookAndFeels();
    // windowResources removes the default look-and-feel and the log once the
    // last window has closed; a sign-in still running goes on in the processor.
}

// The look-and-feel members are declared after these children and so are destroyed before them;
// each pointer is cleared here so no child refers to a destroyed look-and-feel.
void LumvarellaAudioProcessorEditor::detachLookAndFeels()
{
    for (auto* box : { &accentsComboBox, &voicesComboBox, &projectsComboBox, &foldersComboBox, &calibrationComboBox,
                       &gendersComboBox, &agesComboBox, &pitchGroupComboBox, &pitchCorrectionComboBox })
        box->setLookAndFeel (nullptr);

    for (auto* component : std::initializer_list<juce::Component*> {
             &voiceLabel, &accentLabel, &calibrationLabel, &genderLabel, &ageLabel, &pitchGroupLabel,
             &pitchCorrectionLabel, &loginErrorLabel, &autoCalibrationToggle, &showPasswordToggle,
             &emailEditor, &passwordEditor, &calibrationNameEditor,
             &loginButton, &uploadCalibrationButton, &uploadButton, &logoutButton, &cancelButton, &convertAgainButton,
             &openFileButton,
             &conversionProgressBar, &signingInProgressBar })
        component->setLookAndFeel (nullptr);
}

void LumvarellaAudioProcessorEditor::nameComponents()
{
    // Each ID and name equals the member's own name; a new child needs its pair here to be found
    // by ID.
    const std::pair<juce::Component*, const char*> names[] = {
        { &accentsComboBox, "accentsComboBox" }, { &voicesComboBox, "voicesComboBox" },
        { &projectsComboBox, "projectsComboBox" }, { &foldersComboBox, "foldersComboBox" },
        { &calibrationComboBox, "calibrationComboBox" }, { &gendersComboBox, "gendersComboBox" },
        { &agesComboBox, "agesComboBox" }, { &pitchGroupComboBox, "pitchGroupComboBox" },
        { &pitchCorrectionComboBox, "pitchCorrectionComboBox" },
        { &voiceLabel, "voiceLabel" }, { &accentLabel, "accentLabel" }, { &calibrationLabel, "calibrationLabel" },
        { &loginErrorLabel, "loginErrorLabel" }, { &statusLabel, "statusLabel" }, { &genderLabel, "genderLabel" },
        { &ageLabel, "ageLabel" }, { &pitchGroupLabel, "pitchGroupLabel" }, { &pitchCorrectionLabel, "pitchCorrectionLabel" },
        { &emailEditor, "emailEditor" }, { &passwordEditor, "passwordEditor" },
        { &calibrationNameEditor, "calibrationNameEditor" },
        { &loginButton, "loginButton" }, { &uploadCalibrationButton, "uploadCalibrationButton" },
        { &uploadButton, "uploadButton" }, { &logoutButton, "logoutButton" }, { &cancelButton, "cancelButton" },
        { &convertAgainButton, "convertAgainButton" }, { &openFileButton, "openFileButton" }, { &showPasswordToggle, "showPasswordToggle" }, { &conversionProgressBar, "conversionProgressBar" },
        { &checkCircle, "checkCircle" }, { &miniPlayer, "miniPlayer" }, { &signingInLabel, "signingInLabel" },
        { &signingInProgressBar, "signingInProgressBar" }, { &autoCalibrationToggle, "autoCalibrationToggle" }
    };

    for (const auto& [component, name] : names)
    {
        component->setComponentID (name);
        component->setName (name);
    }
}

// addChildComponent leaves visibility as it is; the explicit hide makes the child start hidden
// whatever its earlier state.
void LumvarellaAudioProcessorEditor::addAndHide (juce::Component& component)
{
    addChildComponent (component);
    component.setVisible (false);
}

//==============================================================================
void LumvarellaAudioProcessorEditor::paint (juce::Graphics& g)
{
    lumvarella::drawPicture (g, lumvarella::Picture::background, { 0.0f, 0.0f, 610.0f, 250.0f });
    // The logo, 129 px wide at x 470, ends 11 px short of the right edge.
    lumvarella::drawPicture (g, lumvarella::Picture::logo, { 470.0f, (float) logoY, 129.0f, 22.0f });
}

//==============================================================================
void LumvarellaAudioProcessorEditor::timerCallback()
{
    // One snapshot per tick; everything below works on it.
    const auto results = audioProcessor.takeBackgroundResults();

    // Handled before the status so that signedIn already reflects this outcome in
    // showConversionStatus and in the check below.
    if (results.signIn.has_value())
        handleSignInOutcome (*results.signIn);

    // Runs even when signed out: it then hides the conversion controls but keeps a notice visible.
    showConversionStatus (results.statusCode, results.statusMessage, results.reusedEarlierConversion);

    // Late results of a session the user has left are dropped.
    if (! signedIn)
        return;

    if (audioProcessor.takeRestoredChoices())
        showRestoredChoices();

    if (results.droppedResultPath.isNotEmpty())
        miniPlayer.showResult (results.droppedResultPath);

    if (results.calibrationsArrived)
    {
        // Only the "list" entry of the arrived data becomes selector entries.
        calibrations = lumvarella::toNamedItems (results.calibrations["list"]);
        fillCalibrationComboBox();
    }

    showFullNamesAsTooltips();
    // Repainted each tick so the bar follows any change made to conversionProgress above.
    conversionProgressBar.repaint();
}

void LumvarellaAudioProcessorEditor::showFullNamesAsTooltips()
{
    // A name too long for its box, even drawn small, can still be read in full.
    for (auto* box : { &voicesComboBox, &accentsComboBox, &calibrationComboBox })
        if (box->getTooltip() != box->getText())
            box->setTooltip (box->getText());
}

void LumvarellaAudioProcessorEditor::showConversionStatus (int code, const juce::String& message, bool reusedEarlierConversion)
{
    using Status = lumvarella::ConversionStatus::Code;
    // Taken once, so every branch below agrees even if the notice expires during the call.
    const auto noticeShowing = isNoticeShowing();

    cancelButton.setVisible (signedIn && code == Status::converting);
    // Runs before the switch; it may write the reuse line, which the branches then keep visible.
    showReuse (reusedEarlierConversion, code);

    if (! signedIn)
    {
        // Signed out, only the sign-in form shows, and a notice about a refused drop.
        conversionProgressBar.setVisible (false);
        uploadCalibrationButton.setVisible (false);
        statusLabel.setVisible (noticeShowing);
        return;
    }

    switch (code)
    {
        case Status::converting:
            // A value outside 0 to 1 makes a JUCE ProgressBar show an indeterminate, moving bar.
            conversionProgress = -1.0;

            if (! conversionProgressBar.isVisible())
            {
                conversionProgressBar.setVisible (true);
                repaint();
            }

            // The preview of an earlier result is hidden while a new conversion runs.
            miniPlayer.setVisible (false);

            // The stage in progress, in the caption colour: not a failure.
            if (! noticeShowing)
            {
                showStatusText (message, captionColour);
                // An empty stage message hides the label rather than showing a blank line.
                statusLabel.setVisible (message.isNotEmpty());
            }
            break;

        case Status::done:
            // Calibration upload is offered once a conversion is done, unless the upload button is
            // already on screen.
            if (! uploadButton.isVisible())
                uploadCalibrationButton.setVisible (true);

            conversionProgress = 1.0;
            conversionProgressBar.setVisible (false);
            // A visible convert-again button means showReuse has just written the reuse line, so
            // the label stays for it.
            statusLabel.setVisible (noticeShowing || convertAgainButton.isVisible());
            break;

        case Status::failed:
            conversionProgress = 1.0;
            conversionProgressBar.setVisible (false);

            // A notice keeps its text; the label is shown either way.
            if (! noticeShowing)
                showStatusText (message, failureColour);

            statusLabel.setVisible (true);
            break;

        // Any other code, such as idle, hides the bar and leaves only a notice or the reuse line.
        default:
            if (conversionProgressBar.isVisible())
                conversionProgressBar.setVisible (false);

            statusLabel.setVisible (noticeShowing || convertAgainButton.isVisible());
            break;
    }
}

void LumvarellaAudioProcessorEditor::showReuse (bool reusedEarlierConversion, int code)
{
    using Status = lumvarella::ConversionStatus::Code;
    // A reused result shows the button when done or idle, but not during a new conversion: reused
    // with code converting hides it.
    const auto show = signedIn && reusedEarlierConversion && (code == Status::done || code == Status::idle);

    convertAgainButton.setVisible (show);

    // The line stays after the host has taken the audio, until something else happens.
    if (show && ! isNoticeShowing())
        showStatusText (LumvarellaAudioProcessor::reuseMessage, captionColour);
}

void LumvarellaAudioProcessorEditor::setUpStatusLabel()
{
    statusLabel.setFont (juce::Font (14.0f));
    // With uploadRowY 160 the label covers y 200 to 240 and x 10 to 600.
    statusLabel.setBounds (10, uploadRowY + 40, 590, 40);
    // Long texts wrap and shrink between the logo's columns, never under it.
    statusLabel.setBorderSize ({ 1, 140, 1, 140 });
    // Failure colour by default, the colour notices use; stage text sets its own.
    statusLabel.setColour (juce::Label::textColourId, failureColour);
    statusLabel.setJustificationType (juce::Justification::centred);
    addAndHide (statusLabel);
}

void LumvarellaAudioProcessorEditor::showStatusText (const juce::String& text, juce::Colour colour)
{
    statusLabel.setColour (juce::Label::textColourId, colour);
    statusLabel.setText (text, juce::dontSendNotification);
}

void LumvarellaAudioProcessorEditor::showNotice (const juce::String& text, int durationMs)
{
    showStatusText (text, failureColour);
    statusLabel.setVisible (true);
    // Stage text cannot replace this text until the counter passes this time: 5000 ms by default.
    noticeShownUntil = juce::Time::getMillisecondCounter() + (juce::uint32) durationMs;
}

bool LumvarellaAudioProcessorEditor::isNoticeShowing() const
{
    // Zero means no notice; filesDropped sets it back to zero when a file is accepted.
    return noticeShownUntil != 0 && juce::Time::getMillisecondCounter() < noticeShownUntil;
}

//==============================================================================
void LumvarellaAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (button == &loginButton)
    {
        logWithTimestamp ("Login button clicked.");
        loginErrorLabel.setVisible (false);
        // The caption shows the sign-in is under way until its outcome changes the view.
        loginButton.setButtonText ("Signing in...");
        performLoginAsync (emailEditor.getText(), passwordEditor.getText());
    }
    else if (button == &logoutButton)
    {
        logWithTimestamp ("Logout button clicked.");
        logout();
    }
    else if (button == &uploadCalibrationButton)
    {
        startCalibrationNaming();
    }
    else if (button == &uploadButton)
    {
        armCalibrationUpload();
    }
    else if (button == &cancelButton)
    {
        audioProcessor.cancelConversion();
        // The notice outranks the stage text that a later tick might still show.
        showNotice ("Conversion cancelled");
    }
    else if (button == &openFileButton)
    {
        chooseFileToConvert();
    }
    else if (button == &convertAgainButton)
    {
        logWithTimestamp ("Convert again button clicked.");
        // Hidden at once, before the processor reports the new conversion.
        convertAgainButton.setVisible (false);
        audioProcessor.convertAgain();
    }
}

void LumvarellaAudioProcessorEditor::textEditorTextChanged (juce::TextEditor&)
{
    // Any change to a text editor this window listens to hides the check mark.
    checkCircle.setVisible (false);
}

//==============================================================================
namespace
{
    // Lower case with the dot, matching the lower-cased suffix isInterestedInFileDrag compares.
    const juce::StringArray convertibleExtensions { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg" };
} // namespace

void LumvarellaAudioProcessorEditor::chooseFileToConvert()
{
    // The filter joins to "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg".
    fileChooser = std::make_unique<juce::FileChooser> ("Choose a recording to convert",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       "*" + convertibleExtensions.joinIntoString (";*"));

    // The chooser is asynchronous and the window may close first; the callback checks the pointer,
    // and an empty File means the chooser was dismissed.
    const SafePointer<LumvarellaAudioProcessorEditor> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();

                                  if (auto* editor = safeThis.getComponent(); editor != nullptr && file != juce::File())
                                      editor->convertChosenFile (file);
                              });
}

void LumvarellaAudioProcessorEditor::convertChosenFile (const juce::File& file)
{
    // A one-entry list so the file passes the same checks as a drop.
    const juce::StringArray files { file.getFullPathName() };

    if (! isInterestedInFileDrag (files))
    {
        logWithTimestamp ("File chosen but not converted: " + file.getFullPathName());
        showNotice ("Choose a WAV, AIFF, FLAC, MP3 or Ogg file");
        return;
    }

    // filesDropped ignores the position.
    filesDropped (files, 0, 0);
}

bool LumvarellaAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only the first file counts; the rest of a multi-file drag is ignored.
    if (files.isEmpty())
        return false;

    const auto& path = files[0];
    const auto dot = path.lastIndexOfChar ('.');
    const auto separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));

    // A dot before the last separator belongs to a folder: "/music/take.v1/track" is refused,
    // while "song.WAV" gives ".wav" and is accepted.
    if (dot < 0 || dot < separator)
        return false;

    const auto extension = path.substring (dot).toLowerCase();
    return convertibleExtensions.contains (extension);
}

void LumvarellaAudioProcessorEditor::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;

    const auto path = files[0];
    // A relative path counts as missing, so no file is opened relative to the host's working
    // folder.
    const auto exists = path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();

    logWithTimestamp ("File drop received: " + path + " (exists: " + (exists ? "yes" : "no") + ")");

    // Refusals come in this order, each with its own notice: file missing, signed out, conversion
    // busy, no voice chosen.
    if (! exists)
    {
        showNotice ("Dropped file not found");
        return;
    }

    if (! signedIn)
    {
        showNotice ("Sign in to convert a dropped file");
        return;
    }

    if (audioProcessor.conversionBusy)
    {
        showNotice ("Conversion already in progress");
        return;
    }

    // Refused before anything is uploaded: an order without a voice is refused anyway.
    if (audioProcessor.getConversionSettings().voiceId.isEmpty())
    {
        showNotice ("Choose a voice before dropping a file");
        return;
    }

    // Clears any notice, so the new conversion's stage text can show on the next tick.
    noticeShownUntil = 0;
    statusLabel.setVisible (false);
    audioProcessor.processDroppedFile (juce::File (path));
}
