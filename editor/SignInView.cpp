// The sign-in side of the window: the form, the sign-in on its own thread,
// the outcome back on the message thread, and sign-out.

#include "editor/LumvarellaAudioProcessorEditor.h"

#include "storage/ApplicationLog.h"
#include "storage/CredentialStore.h"
#include "storage/DetachedTasks.h"
#include "style/Pictures.h"

using lumvarella::logWithTimestamp;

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
    passwordEditor.setPasswordCharacter ((juce::juce_wchar) '*');
    addAndMakeVisible (passwordEditor);

    loginErrorLabel.setFont (juce::Font (14.0f));
    loginErrorLabel.setBounds (70, loginRowY + 72, 470, 40);
    loginErrorLabel.setJustificationType (juce::Justification::centredLeft);
    addAndHide (loginErrorLabel);

    showPasswordToggle.setButtonText ("Show password");
    showPasswordToggle.setBounds (280, loginRowY + 42, 100, 15);
    showPasswordToggle.onClick = [this]
    {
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
    passwordEditor.onReturnKey = [this]
    {
        if (loginButton.isVisible() && loginButton.isEnabled())
            loginButton.triggerClick();
    };

    loginButton.setBounds (390, loginRowY, 150, 30);
    loginButton.setButtonText ("Login");
    loginButton.addListener (this);
    addAndMakeVisible (loginButton);

    emailEditor.setExplicitFocusOrder (1);
    passwordEditor.setExplicitFocusOrder (2);
    loginButton.setExplicitFocusOrder (3);

    passwordEditor.setLookAndFeel (&textEditorLookAndFeel);
    emailEditor.setLookAndFeel (&textEditorLookAndFeel);
    loginButton.setLookAndFeel (&buttonLookAndFeel);
}

void LumvarellaAudioProcessorEditor::setLoginControlsVisible (bool shouldBeVisible)
{
    for (auto* component : std::initializer_list<juce::Component*> { &passwordEditor, &emailEditor, &loginButton,
                                                                     &checkCircle, &showPasswordToggle })
        component->setVisible (shouldBeVisible);
}

void LumvarellaAudioProcessorEditor::performLoginAsync (const juce::String& email, const juce::String& password)
{
    loginButton.setEnabled (false);

    // The task owns a share of the client and reaches the window only through
    // a safe pointer: closing the window or removing the plug-in while it runs
    // leaves it nothing dangling.
    const SafePointer<LumvarellaAudioProcessorEditor> safeThis (this);
    auto client = audioProcessor.getSharedServiceClient();

    const auto started = lumvarella::launchDetachedTask ([safeThis, client, email, password]
    {
        const auto result = client->login (email, password);

        if (! result.success)
        {
            juce::MessageManager::callAsync ([safeThis, result]
            {
                if (auto* editor = safeThis.getComponent())
                    editor->handleLoginFailure (result);
            });
            return;
        }

        auto calibrationAnswer = client->getCalibrations();
        auto catalogue = client->getAllVoices();
        auto projectAnswer = client->getProjects();
        auto folderAnswer = client->getFolders();

        juce::MessageManager::callAsync ([safeThis, email, password, calibrationAnswer, catalogue, projectAnswer, folderAnswer]
        {
            if (auto* editor = safeThis.getComponent())
                editor->handleLoginSuccess (email, password, calibrationAnswer, catalogue, projectAnswer, folderAnswer);
        });
    });

    if (! started)
        handleLoginFailure ({ false, 0, "Could not start the sign-in" });
}

void LumvarellaAudioProcessorEditor::handleLoginSuccess (const juce::String& email, const juce::String& password,
                                                         const juce::var& calibrationAnswer, const juce::var& catalogue,
                                                         const juce::var& projectAnswer, const juce::var& folderAnswer)
{
    loginButton.setEnabled (true);
    lumvarella::saveCredentials (email, password);

    setLoginControlsVisible (false);
    loginErrorLabel.setVisible (false);
    signingInLabel.setVisible (false);
    signingInProgressBar.setVisible (false);

    calibrations = lumvarella::toNamedItems (calibrationAnswer["list"]);
    allVoices = lumvarella::loadVoices (catalogue);
    projects = lumvarella::toNamedItems (projectAnswer["list"]);
    folders = lumvarella::toNamedItems (folderAnswer["list"]);

    signedIn = true;
    loadAfterLogin();
}

void LumvarellaAudioProcessorEditor::handleLoginFailure (const lumvarella::LoginResult& result)
{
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
    for (auto* box : { &accentsComboBox, &voicesComboBox, &projectsComboBox, &foldersComboBox, &calibrationComboBox,
                       &pitchCorrectionComboBox, &pitchGroupComboBox, &agesComboBox, &gendersComboBox })
        box->clear (juce::sendNotificationAsync);

    for (auto* component : std::initializer_list<juce::Component*> {
             &accentsComboBox, &voicesComboBox, &projectsComboBox, &foldersComboBox, &calibrationComboBox,
             &pitchCorrectionComboBox, &pitchGroupComboBox, &agesComboBox, &gendersComboBox,
             &voiceLabel, &accentLabel, &calibrationLabel, &autoCalibrationToggle,
             &genderLabel, &ageLabel, &pitchGroupLabel, &pitchCorrectionLabel, &loginErrorLabel, &logoutButton,
             &emailEditor, &passwordEditor, &calibrationNameEditor, &loginButton,
             &uploadCalibrationButton, &uploadButton, &conversionProgressBar, &miniPlayer, &cancelButton })
        component->setVisible (false);

    signedIn = false;
    lumvarella::deleteCredentials();
    showLogin();
}
