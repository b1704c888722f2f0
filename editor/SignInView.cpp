// The sign-in side of the window: the form, the sign-in (which runs on the
// processor's thread), its outcome taken by the timer, and sign-out.

#include "editor/LumvarellaAudioProcessorEditor.h"

#include "storage/ApplicationLog.h"
#include "storage/CredentialStore.h"
#include "style/Pictures.h"

#include <utility>

using lumvarella::logWithTimestamp;

// Shared setup for the e-mail and password fields: a single centred line with a placeholder;
// applyFontToAllText also restyles any text already present.
void LumvarellaAudioProcessorEditor::setUpTextField (juce::TextEditor& field, const juce::String& placeholder)
{
    field.setMultiLine (false);
    field.setReturnKeyStartsNewLine (false);
    field.setReadOnly (false);
    field.setScrollbarsShown (true);
    field.setCaretVisible (true);
    field.setPopupMenuEnabled (true);
    field.setJustification (juce::Justification::centred);
    field.setTextToShowWhenEmpty (placeholder, placeholderColour);
    field.setFont (juce::Font (15.0f));
    field.applyFontToAllText (juce::Font (15.0f));
}

void LumvarellaAudioProcessorEditor::showLogin()
{
    setUpTextField (passwordEditor, "Enter password");
    // The password is masked with asterisks until the toggle turns masking off.
    passwordEditor.setPasswordCharacter ((juce::juce_wchar) '*');
    addAndMakeVisible (passwordEditor);

    loginErrorLabel.setFont (juce::Font (14.0f));
    loginErrorLabel.setBounds (70, loginRowY + 72, 470, 40);
    loginErrorLabel.setJustificationType (juce::Justification::centredLeft);
    addAndHide (loginErrorLabel);

    showPasswordToggle.setButtonText ("Show password");
    showPasswordToggle.setBounds (280, loginRowY + 42, 100, 15);
    showPasswordToggle.setLookAndFeel (&toggleButtonLookAndFeel);
    showPasswordToggle.onClick = [this]
    {
        // Character 0 turns masking off, so a checked toggle shows the password in clear.
        const auto character = showPasswordToggle.getToggleState() ? (juce::juce_wchar) 0 : (juce::juce_wchar) '*';

        if (passwordEditor.getPasswordCharacter() != character)
            passwordEditor.setPasswordCharacter (character);
    };
    addAndMakeVisible (showPasswordToggle);

    setUpTextField (emailEditor, "Enter email here");
    addAndMakeVisible (emailEditor);
    emailEditor.setBounds (70, loginRowY, 150, 30);
    emailEditor.addListener (this);

    passwordEditor.setBounds (230, loginRowY, 150, 30);
    passwordEditor.addListener (this);
    // Return in either field acts as a Login click, but only while the button is visible and
    // enabled, so it cannot start a second sign-in while one is running.
    passwordEditor.onReturnKey = emailEditor.onReturnKey = [this]
    {
        if (loginButton.isVisible() && loginButton.isEnabled())
            loginButton.triggerClick();
    };

    loginButton.setBounds (390, loginRowY, 150, 30);
    loginButton.setButtonText ("Login");
    loginButton.addListener (this);
    addAndMakeVisible (loginButton);

    // Tab moves from e-mail to password to Login.
    emailEditor.setExplicitFocusOrder (1);
    passwordEditor.setExplicitFocusOrder (2);
    loginButton.setExplicitFocusOrder (3);

    passwordEditor.setLookAndFeel (&textEditorLookAndFeel);
    emailEditor.setLookAndFeel (&textEditorLookAndFeel);
    loginButton.setLookAndFeel (&buttonLookAndFeel);

    emailEditor.takeFocus();
}

void LumvarellaAudioProcessorEditor::setLoginControlsVisible (bool shouldBeVisible)
{
    for (auto* component : std::initializer_list<juce::Component*> { &passwordEditor, &emailEditor, &loginButton,
                                                                     &showPasswordToggle })
        component->setVisible (shouldBeVisible);

    // The check circle belongs with the signed-in controls; over the form it
    // would sit inside the Login button.
    checkCircle.setVisible (false);

    if (shouldBeVisible)
        emailEditor.takeFocus();
}

void LumvarellaAudioProcessorEditor::focusGained (FocusChangeType)
{
    // The window itself takes no typing: it goes to the field the user chose
    // last, or to the e-mail field of the form.
    const SafePointer<LumvarellaAudioProcessorEditor> safeThis (this);

    // Deferred until the focus change has finished. The SafePointer covers an editor deleted in
    // the meantime, and hasKeyboardFocus (false) checks that the editor itself still holds focus,
    // so focus the user has moved elsewhere is not taken back.
    juce::MessageManager::callAsync ([safeThis]
    {
        auto* editor = safeThis.getComponent();

        if (editor == nullptr || ! editor->hasKeyboardFocus (false))
            return;

        // chosenField is checked for null and for being on screen, since that field may be gone or
        // hidden.
        if (auto* field = editor->chosenField.getComponent(); field != nullptr && field->isShowing())
            field->grabKeyboardFocus();
        else if (editor->emailEditor.isShowing())
            editor->emailEditor.takeFocus();
    });
}

void LumvarellaAudioProcessorEditor::showSigningIn()
{
    setLoginControlsVisible (false);
    signingInLabel.setVisible (true);
    signingInProgressBar.setVisible (true);
}

void LumvarellaAudioProcessorEditor::performLoginAsync (const juce::String& email, const juce::String& password, bool remembered)
{
    // Disabled until an outcome arrives; handleLoginSuccess and handleLoginFailure re-enable it.
    // If startSignIn refuses to start, the failure path shows the message at once.
    loginButton.setEnabled (false);

    // A sign-in already running (started by an earlier window) delivers its
    // outcome to this one as well.
    if (audioProcessor.getSignInState() != LumvarellaAudioProcessor::SignInState::signingIn
        && ! audioProcessor.startSignIn (email, password, remembered))
        handleLoginFailure ({ false, 0, "Could not start the sign-in" });
}

void LumvarellaAudioProcessorEditor::handleSignInOutcome (const SignInOutcome& outcome)
{
    // Success builds the signed-in side; any failure returns to the form with the result's
    // message.
    if (outcome.result.success)
        handleLoginSuccess (outcome);
    else
        handleLoginFailure (outcome.result);
}

void LumvarellaAudioProcessorEditor::handleLoginSuccess (const SignInOutcome& outcome)
{
    signingInAutomatically = false;
    loginButton.setEnabled (true);

    if (signedIn)
        return;     // this window opened after the sign-in had ended and shows it already

    setLoginControlsVisible (false);
    loginErrorLabel.setVisible (false);
    signingInLabel.setVisible (false);
    signingInProgressBar.setVisible (false);
    showSignedInControls (outcome);
}

void LumvarellaAudioProcessorEditor::showSignedInControls (const SignInOutcome& listings)
{
    // Each listing's list entry becomes named items and the catalogue becomes voices; these must
    // be in place before loadAfterLogin reads them and confirmSavedVoice searches allVoices.
    calibrations = lumvarella::toNamedItems (listings.calibrations["list"]);
    allVoices = lumvarella::loadVoices (listings.catalogue);
    projects = lumvarella::toNamedItems (listings.projects["list"]);
    folders = lumvarella::toNamedItems (listings.folders["list"]);

    signedIn = true;
    loadAfterLogin();
    confirmSavedVoice();
}

void LumvarellaAudioProcessorEditor::handleLoginFailure (const lumvarella::LoginResult& result)
{
    // A remembered password that failed leaves its address in the form; a refused one the sign-in has forgotten.
    if (std::exchange (signingInAutomatically, false))
        emailEditor.setText (rememberedEmail, false);

    // The button is re-enabled and its text reset before the form returns; setLoginControlsVisible
    // (true) also gives the e-mail field focus.
    loginButton.setEnabled (true);
    loginButton.setButtonText ("Login");

    signingInLabel.setVisible (false);
    signingInProgressBar.setVisible (false);
    setLoginControlsVisible (true);

    loginErrorLabel.setText (result.message, juce::dontSendNotification);
    loginErrorLabel.setVisible (true);
}

void LumvarellaAudioProcessorEditor::logout()
{
    // Each box is emptied, and its change notice arrives asynchronously.
    for (auto* box : { &accentsComboBox, &voicesComboBox, &projectsComboBox, &foldersComboBox, &calibrationComboBox,
                       &pitchCorrectionComboBox, &pitchGroupComboBox, &agesComboBox, &gendersComboBox })
        box->clear (juce::sendNotificationAsync);

    // Hides the signed-in controls and the form alike; showLogin at the end shows the form again.
    for (auto* component : std::initializer_list<juce::Component*> {
             &accentsComboBox, &voicesComboBox, &projectsComboBox, &foldersComboBox, &calibrationComboBox,
             &pitchCorrectionComboBox, &pitchGroupComboBox, &agesComboBox, &gendersComboBox,
             &voiceLabel, &accentLabel, &calibrationLabel, &autoCalibrationToggle,
             &genderLabel, &ageLabel, &pitchGroupLabel, &pitchCorrectionLabel, &loginErrorLabel, &logoutButton,
             &emailEditor, &passwordEditor, &calibrationNameEditor, &loginButton,
             &uploadCalibrationButton, &uploadButton, &conversionProgressBar, &miniPlayer, &cancelButton,
             &convertAgainButton, &openFileButton })
        component->setVisible (false);

    // The next person at the machine must not be able to show the password.
    passwordEditor.clear();
    // Unchecked silently, so onClick does not run; showLogin sets the asterisk mask again anyway.
    showPasswordToggle.setToggleState (false, juce::dontSendNotification);

    // The window is marked signed out before the processor signs out and forgets the remembered
    // credentials, and then the form is rebuilt.
    signedIn = false;
    audioProcessor.signOut();
    audioProcessor.forgetRememberedCredentials();
    showLogin();
}
