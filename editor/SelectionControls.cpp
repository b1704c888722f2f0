// The signed-in side of the window: the filters, the voice, accent,
// calibration and pitch correction selectors, and the calibration upload.

#include "editor/LumvarellaAudioProcessorEditor.h"

#include "storage/ApplicationLog.h"
#include "style/Pictures.h"

using lumvarella::logWithTimestamp;

void LumvarellaAudioProcessorEditor::setUpCaption (juce::Label& label, const juce::String& text, juce::ComboBox& owner,
                                                   juce::Rectangle<int> bounds)
{
    label.setText (text, juce::dontSendNotification);
    label.attachToComponent (&owner, true);
    label.setFont (juce::Font (16.0f));
    label.setBounds (bounds);
    addAndMakeVisible (label);
}

void LumvarellaAudioProcessorEditor::loadAfterLogin()
{
    voicesComboBox.setBounds (10, selectorBoxY, 210, 30);
    addAndMakeVisible (voicesComboBox);
    setUpCaption (voiceLabel, "Voice:", voicesComboBox, { 10, selectorLabelY, 310, 20 });
    accentLabel.setText ("Accent:", juce::dontSendNotification);
    accentLabel.attachToComponent (&voicesComboBox, true);
    accentLabel.setFont (juce::Font (16.0f));
    accentLabel.setBounds (230, selectorLabelY, 100, 20);
    accentsComboBox.setBounds (230, selectorBoxY, 100, 30);
    addAndMakeVisible (accentsComboBox);
    voicesComboBox.setLookAndFeel (&comboBoxLookAndFeel);
    accentsComboBox.setLookAndFeel (&comboBoxLookAndFeel);

    setUpCaption (calibrationLabel, "Calibration:", voicesComboBox, { 450, selectorLabelY, 150, 20 });

    autoCalibrationToggle.setButtonText ("Auto calibration");
    autoCalibrationToggle.setBounds (450, selectorLabelY - 30, 150, 20);
    addAndMakeVisible (autoCalibrationToggle);
    autoCalibrationToggle.onClick = [this] { applyAutoCalibration(); };
    applyAutoCalibration();

    calibrationComboBox.setBounds (450, selectorBoxY, 150, 30);
    addAndMakeVisible (calibrationComboBox);
    calibrationComboBox.setLookAndFeel (&comboBoxLookAndFeel);

    conversionProgress = 0.0;
    conversionProgressBar.setBounds (0, 245, 610, 5);
    conversionProgressBar.setLookAndFeel (&progressBarLookAndFeel);
    addAndHide (conversionProgressBar);

    fillComboBoxes();

    const std::tuple<juce::ComboBox&, void (LumvarellaAudioProcessorEditor::*)(), juce::Label&, const char*, int> filters[] = {
        { gendersComboBox, &LumvarellaAudioProcessorEditor::fillGendersComboBox, genderLabel, "Gender:", 10 },
        { agesComboBox, &LumvarellaAudioProcessorEditor::fillAgesComboBox, ageLabel, "Age:", 120 },
        { pitchGroupComboBox, &LumvarellaAudioProcessorEditor::fillPitchGroupComboBox, pitchGroupLabel, "Pitch group:", 230 }
    };

    for (const auto& [box, fill, label, caption, x] : filters)
    {
        box.setBounds (x, filterBoxY, 100, 30);
        (this->*fill)();
        setUpCaption (label, caption, box, { x, filterLabelY, 100, 20 });
        box.setLookAndFeel (&comboBoxLookAndFeel);
    }

    pitchCorrectionOptions.clear();
    buildPitchCorrectionOptions();
    pitchCorrectionComboBox.setBounds (340, selectorBoxY, 100, 30);
    fillPitchCorrectionComboBox();
    setUpCaption (pitchCorrectionLabel, "Pitch correction:", pitchCorrectionComboBox, { 340, selectorLabelY, 100, 20 });
    pitchCorrectionComboBox.setLookAndFeel (&comboBoxLookAndFeel);

    miniPlayer.setBounds (10, uploadRowY, 310, 30);
    addAndHide (miniPlayer);

    statusLabel.setText ({}, juce::dontSendNotification);
    setUpStatusLabel();

    uploadCalibrationButton.setBounds (450, uploadRowY, 150, 30);
    uploadCalibrationButton.setButtonText ("Upload Calibration");
    uploadCalibrationButton.addListener (this);
    addAndHide (uploadCalibrationButton);
    uploadCalibrationButton.setLookAndFeel (&buttonLookAndFeel);

    calibrationNameEditor.setBounds (340, uploadRowY, 150, 30);
    calibrationNameEditor.setTextToShowWhenEmpty ("Calibration Name", placeholderColour);
    calibrationNameEditor.setJustification (juce::Justification::centred);
    calibrationNameEditor.setFont (juce::Font (15.0f));
    calibrationNameEditor.addListener (this);
    addAndHide (calibrationNameEditor);
    calibrationNameEditor.setLookAndFeel (&textEditorLookAndFeel);

    uploadButton.setBounds (500, uploadRowY, 100, 30);
    uploadButton.setButtonText ("Upload");
    uploadButton.addListener (this);
    addAndHide (uploadButton);
    uploadButton.setLookAndFeel (&buttonLookAndFeel);

    // Drawn from the double-size picture, so it stays sharp on a dense screen.
    checkCircle.setImage (lumvarella::getPicture (lumvarella::Picture::checkCircle, 2.0f), juce::RectanglePlacement::centred);
    checkCircle.setBounds (485, loginRowY + 7, 16, 16);
    addAndHide (checkCircle);

    logoutButton.setBounds (500, filterLabelY, 100, 30);
    logoutButton.setButtonText ("Logout");
    logoutButton.setLookAndFeel (&buttonLookAndFeel);
    logoutButton.addListener (this);
    addAndMakeVisible (logoutButton);

    // Stops a running conversion; shown only while one runs.
    cancelButton.setBounds (10, uploadRowY, 100, 30);
    cancelButton.setButtonText ("Cancel");
    cancelButton.setLookAndFeel (&buttonLookAndFeel);
    cancelButton.addListener (this);
    addAndHide (cancelButton);
}

//==============================================================================
void LumvarellaAudioProcessorEditor::setUpSelector (juce::ComboBox& box)
{
    box.onChange = [this, &box] { comboBoxChanged (&box); };
    addAndMakeVisible (box);
}

void LumvarellaAudioProcessorEditor::addNamedItems (juce::ComboBox& box, const std::vector<lumvarella::NamedItem>& items)
{
    for (const auto& item : items)
        if (item.name.isNotEmpty())
            box.addItem (item.name, box.getNumItems() + 1);
}

void LumvarellaAudioProcessorEditor::addOptions (juce::ComboBox& box, const std::vector<ComboOption>& options)
{
    for (const auto& option : options)
        if (option.text.isNotEmpty() && option.number != 0)
            box.addItem (option.text, option.number);
}

void LumvarellaAudioProcessorEditor::fillComboBoxes()
{
    fillCalibrationComboBox();
    filteredVoices = lumvarella::filterVoices (allVoices, "any", "any", "any");
    fillVoicesAndAccentsComboBoxes();
    fillProjectsComboBox();
    fillFoldersComboBox();
}

void LumvarellaAudioProcessorEditor::fillCalibrationComboBox()
{
    calibrationComboBox.clear (juce::dontSendNotification);
    addNamedItems (calibrationComboBox, calibrations);
    setUpSelector (calibrationComboBox);
    calibrationComboBox.setSelectedId (1);
}

void LumvarellaAudioProcessorEditor::fillVoicesAndAccentsComboBoxes()
{
    voicesComboBox.clear (juce::sendNotificationAsync);

    for (const auto& voice : filteredVoices)
        if (voice.name.isNotEmpty() && voice.index != 0)
            voicesComboBox.addItem (voice.name, voice.index);

    setUpSelector (voicesComboBox);
    setUpSelector (accentsComboBox);

    if (! filteredVoices.empty())
        voicesComboBox.setSelectedId (filteredVoices.front().index);

    accentsComboBox.setSelectedId (1);
}

void LumvarellaAudioProcessorEditor::fillProjectsComboBox()
{
    addNamedItems (projectsComboBox, projects);
    setUpSelector (projectsComboBox);
    projectsComboBox.setSelectedId (1);
}

void LumvarellaAudioProcessorEditor::fillFoldersComboBox()
{
    addNamedItems (foldersComboBox, folders);
    setUpSelector (foldersComboBox);
    foldersComboBox.setSelectedId (1);
}

void LumvarellaAudioProcessorEditor::fillGendersComboBox()
{
    addOptions (gendersComboBox, genderOptions);
    setUpSelector (gendersComboBox);
    gendersComboBox.setSelectedId (1);
}

void LumvarellaAudioProcessorEditor::fillAgesComboBox()
{
    addOptions (agesComboBox, ageOptions);
    setUpSelector (agesComboBox);
    agesComboBox.setSelectedId (1);
}

void LumvarellaAudioProcessorEditor::fillPitchGroupComboBox()
{
    addOptions (pitchGroupComboBox, pitchGroupOptions);
    setUpSelector (pitchGroupComboBox);
    pitchGroupComboBox.setSelectedId (1);
}

void LumvarellaAudioProcessorEditor::buildPitchCorrectionOptions()
{
    for (int n = -12; n <= 12; ++n)
        pitchCorrectionOptions.push_back ({ juce::String (n) + " st", n + 13 });

    std::reverse (pitchCorrectionOptions.begin(), pitchCorrectionOptions.end());
}

void LumvarellaAudioProcessorEditor::fillPitchCorrectionComboBox()
{
    addOptions (pitchCorrectionComboBox, pitchCorrectionOptions);
    setUpSelector (pitchCorrectionComboBox);
    pitchCorrectionComboBox.setSelectedId (13);
}

void LumvarellaAudioProcessorEditor::applyAutoCalibration()
{
    const auto useCalibration = ! autoCalibrationToggle.getToggleState();
    calibrationLabel.setEnabled (useCalibration);
    calibrationComboBox.setEnabled (useCalibration);
    audioProcessor.setUseCalibration (useCalibration);
}

//==============================================================================
void LumvarellaAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &voicesComboBox)
    {
        applySelectedVoice();
    }
    else if (box == &accentsComboBox)
    {
        const auto voice = lumvarella::findVoiceByIndex (allVoices, voicesComboBox.getSelectedId());
        const auto k = accentsComboBox.getSelectedItemIndex();

        if (k >= 0 && k < (int) voice.accents.size())
            audioProcessor.setAccentId (voice.accents[(size_t) k].id);
    }
    else if (box == &projectsComboBox || box == &foldersComboBox || box == &calibrationComboBox)
    {
        const auto& items = box == &projectsComboBox ? projects : box == &foldersComboBox ? folders : calibrations;
        const auto k = box->getSelectedItemIndex();

        if (k < 0 || k >= (int) items.size())
            return;

        const auto& id = items[(size_t) k].id;

        if (box == &projectsComboBox)       audioProcessor.setProjectId (id);
        else if (box == &foldersComboBox)   audioProcessor.setFolderId (id);
        else                                audioProcessor.setCalibrationId (id);
    }
    else if (box == &gendersComboBox || box == &agesComboBox || box == &pitchGroupComboBox)
    {
        refilterVoices();
    }
    else if (box == &pitchCorrectionComboBox)
    {
        if (pitchCorrectionComboBox.getSelectedId() == 0)
            return;

        const auto semitones = pitchCorrectionComboBox.getSelectedId() - 13;
        logWithTimestamp ("Correction index: " + juce::String (semitones));
        audioProcessor.setPitchCorrection (semitones);
    }
}

void LumvarellaAudioProcessorEditor::applySelectedVoice()
{
    accentsComboBox.clear (juce::sendNotificationAsync);

    const auto voice = lumvarella::findVoiceByIndex (allVoices, voicesComboBox.getSelectedId());
    audioProcessor.setVoiceId (voice.id);
    audioProcessor.setVoiceName (voice.name);

    for (size_t i = 0; i < voice.accents.size(); ++i)
        if (voice.accents[i].name.isNotEmpty())
            accentsComboBox.addItem (voice.accents[i].name, (int) i + 1);

    if (! voice.accents.empty())
    {
        accentsComboBox.setSelectedItemIndex (0, juce::dontSendNotification);
        audioProcessor.setAccentId (voice.accents.front().id);
    }
}

void LumvarellaAudioProcessorEditor::refilterVoices()
{
    const auto gender = gendersComboBox.getSelectedItemIndex();
    const auto age = agesComboBox.getSelectedItemIndex();
    const auto pitchGroup = pitchGroupComboBox.getSelectedItemIndex();

    if (gender < 0 || age < 0 || pitchGroup < 0)
        return;

    filteredVoices = lumvarella::filterVoices (allVoices, genderOptions[(size_t) gender].text,
                                               ageOptions[(size_t) age].text, pitchGroupOptions[(size_t) pitchGroup].text);
    fillVoicesAndAccentsComboBoxes();
}

//==============================================================================
void LumvarellaAudioProcessorEditor::startCalibrationNaming()
{
    logWithTimestamp ("upload calibration voice clicked.");
    uploadCalibrationButton.setVisible (false);
    calibrationNameEditor.setVisible (true);
    uploadButton.setVisible (true);
}

void LumvarellaAudioProcessorEditor::armCalibrationUpload()
{
    audioProcessor.setCalibrationName (calibrationNameEditor.getText());
    audioProcessor.calibrationUploadPending = true;

    if (auto* host = audioProcessor.getEnhancedAudioSuiteInterface())
        host->forceAnalyze();

    calibrationComboBox.clear (juce::sendNotificationAsync);
    calibrations.clear();

    uploadCalibrationButton.setVisible (true);
    calibrationNameEditor.setVisible (false);
    uploadButton.setVisible (false);
}
