// The signed-in side of the window: the filters, the voice, accent,
// calibration and pitch correction selectors, and the calibration upload.

#include "editor/LumvarellaAudioProcessorEditor.h"

#include "storage/ApplicationLog.h"
#include "style/Pictures.h"

using lumvarella::logWithTimestamp;

// Captions a combo box: the label is attached on the left of owner, then placed at the given
// bounds and added to the editor.
void LumvarellaAudioProcessorEditor::setUpCaption (juce::Label& label, const juce::String& text, juce::ComboBox& owner,
                                                   juce::Rectangle<int> bounds)
{
    label.setText (text, juce::dontSendNotification);
    label.attachToComponent (&owner, true);
    label.setFont (juce::Font (16.0f));
    label.setBounds (bounds);
    addAndMakeVisible (label);
}

// Builds the signed-in controls from the stored listings and the processor's choices;
// showSignedInControls calls it on every sign-in, so any list it appends to is emptied first.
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
    autoCalibrationToggle.setLookAndFeel (&toggleButtonLookAndFeel);
    addAndMakeVisible (autoCalibrationToggle);
    autoCalibrationToggle.onClick = [this] { applyAutoCalibration(); };

    // The toggle means automatic calibration, so it shows the inverse of useCalibration; it is set
    // only when the processor holds a stored choice, and silently, so onClick does not fire.
    if (audioProcessor.hasUseCalibrationChoice())
        autoCalibrationToggle.setToggleState (! audioProcessor.getConversionSettings().useCalibration,
                                              juce::dontSendNotification);

    // Because the toggle was set without notification, this call does what onClick would: it
    // enables or greys out the calibration caption and box and hands useCalibration to the
    // processor. With no stored choice, the unchecked default hands over useCalibration = true.
    applyAutoCalibration();

    calibrationComboBox.setBounds (450, selectorBoxY, 150, 30);
    addAndMakeVisible (calibrationComboBox);
    calibrationComboBox.setLookAndFeel (&comboBoxLookAndFeel);

    conversionProgress = 0.0;
    conversionProgressBar.setBounds (0, 245, 610, 5);
    conversionProgressBar.setLookAndFeel (&progressBarLookAndFeel);
    addAndHide (conversionProgressBar);

    // Fills the calibration, voice, accent, project and folder lists from the processor's stored
    // choices, not from the filter boxes, which are only filled below.
    fillComboBoxes();

    // Each row holds a filter box, the member that fills it, its caption label, the caption text
    // and its x position; the loop below places, fills and captions all three the same way.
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

    // Cleared first because buildPitchCorrectionOptions appends; without this, a second sign-in
    // would list all 25 steps twice.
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

    // The name field and the Upload button share this row with Upload Calibration;
    // startCalibrationNaming and armCalibrationUpload swap which of them is visible.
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

    // Files reach the window without a drag too: for the keyboard, and for hosts that keep drops to themselves.
    openFileButton.setBounds (340, filterBoxY, 100, 30);
    openFileButton.setButtonText (juce::CharPointer_UTF8 ("Open file\xe2\x80\xa6"));
    openFileButton.setLookAndFeel (&buttonLookAndFeel);
    openFileButton.addListener (this);
    addAndMakeVisible (openFileButton);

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

    // Shown after a result found among earlier conversions, beside the player that may show it.
    convertAgainButton.setBounds (330, uploadRowY, 110, 30);
    convertAgainButton.setButtonText ("Convert again");
    convertAgainButton.setLookAndFeel (&buttonLookAndFeel);
    convertAgainButton.addListener (this);
    addAndHide (convertAgainButton);
}

//==============================================================================
void LumvarellaAudioProcessorEditor::setUpSelector (juce::ComboBox& box)
{
    // onChange is reassigned, not added, on every refill, so a box refilled many times still calls
    // comboBoxChanged once per change; the lambda is stored in the very box it captures.
    box.onChange = [this, &box] { comboBoxChanged (&box); };

    // The project and folder are kept for the account, never offered: hidden,
    // they take no focus either.
    addChildComponent (box);
    box.setVisible (&box != &projectsComboBox && &box != &foldersComboBox);
}

// Ids start at 1 because a combo box id of 0 means no selection. Example: items A, unnamed and C
// give A id 1 and C id 3, and applySelectedNamedItem turns id 3 back into items[2].
void LumvarellaAudioProcessorEditor::addNamedItems (juce::ComboBox& box, const std::vector<lumvarella::NamedItem>& items)
{
    // An item's id is its entry's place in the whole list, so entries left
    // out for having no name never shift the choice onto another one.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].name.isNotEmpty())
            box.addItem (items[i].name, (int) i + 1);
}

// Options with empty text or number 0 are skipped, since 0 cannot serve as an item id.
void LumvarellaAudioProcessorEditor::addOptions (juce::ComboBox& box, const std::vector<ComboOption>& options)
{
    for (const auto& option : options)
        if (option.text.isNotEmpty() && option.number != 0)
            box.addItem (option.text, option.number);
}

void LumvarellaAudioProcessorEditor::refillNamedItems (juce::ComboBox& box, const std::vector<lumvarella::NamedItem>& items,
                                                       const juce::String& id)
{
    box.clear (juce::dontSendNotification);
    addNamedItems (box, items);
    setUpSelector (box);

    // The processor's choice stays when the listing still holds it; otherwise
    // the first entry becomes the choice and is handed over.
    for (size_t i = 0; i < items.size(); ++i)
    {
        // An empty id never matches, so an unset choice falls through to the first entry. The
        // silent selection hands nothing back to the processor, which already holds this id.
        if (id.isNotEmpty() && items[i].id == id && items[i].name.isNotEmpty())
        {
            box.setSelectedId ((int) i + 1, juce::dontSendNotification);
            return;
        }
    }

    // setSelectedItemIndex notifies asynchronously by default, so comboBoxChanged later hands the
    // first entry to the processor; an empty listing leaves nothing selected and hands nothing
    // over.
    if (box.getNumItems() > 0)
        box.setSelectedItemIndex (0);
}

// Refills a filter box and selects the option whose text equals the processor's stored filter.
void LumvarellaAudioProcessorEditor::refillOptions (juce::ComboBox& box, const std::vector<ComboOption>& options,
                                                    const juce::String& text)
{
    box.clear (juce::dontSendNotification);
    addOptions (box, options);
    setUpSelector (box);

    for (const auto& option : options)
    {
        if (option.text == text)
        {
            box.setSelectedId (option.number, juce::dontSendNotification);
            return;
        }
    }

    // No match selects id 1 silently: the box shows that option while the processor keeps its
    // stored text until the user changes the box.
    box.setSelectedId (1, juce::dontSendNotification);
}

void LumvarellaAudioProcessorEditor::fillComboBoxes()
{
    fillCalibrationComboBox();

    // Voices are filtered by the processor's stored gender, age and pitch group, which
    // refilterVoices keeps in step with the filter boxes.
    const auto filters = audioProcessor.getVoiceFilters();
    filteredVoices = lumvarella::filterVoices (allVoices, filters.gender, filters.age, filters.pitchGroup);
    fillVoicesAndAccentsComboBoxes();
    fillProjectsComboBox();
    fillFoldersComboBox();
}

void LumvarellaAudioProcessorEditor::fillCalibrationComboBox()
{
    refillNamedItems (calibrationComboBox, calibrations, audioProcessor.getConversionSettings().calibrationId);
}

// Refills the voice box from filteredVoices, using each voice's own index as its item id, and
// fills the accents of the voice that ends up chosen.
void LumvarellaAudioProcessorEditor::fillVoicesAndAccentsComboBoxes()
{
    voicesComboBox.clear (juce::dontSendNotification);

    // Voices with index 0 are skipped because 0 cannot be an item id.
    for (const auto& voice : filteredVoices)
        if (voice.name.isNotEmpty() && voice.index != 0)
            voicesComboBox.addItem (voice.name, voice.index);

    setUpSelector (voicesComboBox);
    // The accent box is only set up here; fillAccentsComboBox fills it once a voice is known.
    setUpSelector (accentsComboBox);

    const auto chosen = audioProcessor.getConversionSettings();
    const auto kept = std::find_if (filteredVoices.begin(), filteredVoices.end(),
                                    [&chosen] (const auto& voice) { return voice.id == chosen.voiceId && voice.index != 0; });

    // The stored voice stays if the filters still let it through; it is selected silently and its
    // stored accent is kept, so nothing is handed over.
    if (chosen.voiceId.isNotEmpty() && kept != filteredVoices.end())
    {
        voicesComboBox.setSelectedId (kept->index, juce::dontSendNotification);
        fillAccentsComboBox (*kept, chosen.accentId);
    }
    else if (! filteredVoices.empty())
    {
        // Otherwise the first filtered voice is selected with the default asynchronous
        // notification, so applySelectedVoice runs later and hands it and its first accent over.
        voicesComboBox.setSelectedId (filteredVoices.front().index);
    }
    else
    {
        applySelectedVoice();   // nothing left to choose: no voice
    }
}

void LumvarellaAudioProcessorEditor::fillProjectsComboBox()
{
    refillNamedItems (projectsComboBox, projects, audioProcessor.getServiceClient().getSession().projectId);
}

void LumvarellaAudioProcessorEditor::fillFoldersComboBox()
{
    refillNamedItems (foldersComboBox, folders, audioProcessor.getConversionSettings().folderId);
}

void LumvarellaAudioProcessorEditor::fillGendersComboBox()
{
    refillOptions (gendersComboBox, genderOptions, audioProcessor.getVoiceFilters().gender);
}

void LumvarellaAudioProcessorEditor::fillAgesComboBox()
{
    refillOptions (agesComboBox, ageOptions, audioProcessor.getVoiceFilters().age);
}

void LumvarellaAudioProcessorEditor::fillPitchGroupComboBox()
{
    refillOptions (pitchGroupComboBox, pitchGroupOptions, audioProcessor.getVoiceFilters().pitchGroup);
}

// Builds 25 options, n from -12 to 12, each with id n + 13, so ids run from 1 to 25 and none is 0.
// Example: 0 st has id 13 and -3 st has id 10. The list is reversed so it reads from 12 st down to
// -12 st, and each id stays with its text.
void LumvarellaAudioProcessorEditor::buildPitchCorrectionOptions()
{
    for (int n = -12; n <= 12; ++n)
        pitchCorrectionOptions.push_back ({ juce::String (n) + " st", n + 13 });

    std::reverse (pitchCorrectionOptions.begin(), pitchCorrectionOptions.end());
}

void LumvarellaAudioProcessorEditor::fillPitchCorrectionComboBox()
{
    pitchCorrectionComboBox.clear (juce::dontSendNotification);
    addOptions (pitchCorrectionComboBox, pitchCorrectionOptions);
    setUpSelector (pitchCorrectionComboBox);
    // The same mapping in reverse: a stored correction of -3 selects id 10.
    pitchCorrectionComboBox.setSelectedId (audioProcessor.getConversionSettings().pitchCorrection + 13,
                                           juce::dontSendNotification);
}

void LumvarellaAudioProcessorEditor::applyAutoCalibration()
{
    // Calibration is used only while the automatic toggle is unchecked; the caption and box are
    // disabled while it is checked.
    const auto useCalibration = ! autoCalibrationToggle.getToggleState();
    calibrationLabel.setEnabled (useCalibration);
    calibrationComboBox.setEnabled (useCalibration);

    // A notice is raised only for a real change to a choice the processor already holds; the value
    // is handed over in every case.
    if (audioProcessor.hasUseCalibrationChoice() && audioProcessor.getConversionSettings().useCalibration != useCalibration)
        noteChoiceChange();

    audioProcessor.setUseCalibration (useCalibration);
}

//==============================================================================
void LumvarellaAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    // Only what differs from the processor's choice is handed over: a refill
    // or a late notification never discards converted audio.
    if (box == &voicesComboBox)
        applySelectedVoice();
    else if (box == &accentsComboBox)
        applySelectedAccent();
    else if (box == &projectsComboBox || box == &foldersComboBox || box == &calibrationComboBox)
        applySelectedNamedItem (*box);
    else if (box == &gendersComboBox || box == &agesComboBox || box == &pitchGroupComboBox)
        refilterVoices();
    else if (box == &pitchCorrectionComboBox)
        applySelectedPitchCorrection();
}

// The filter, pitch and toggle boxes come first, then fillComboBoxes, whose lists depend on the
// processor's filters and calibration use, and last the check that the saved voice still exists.
void LumvarellaAudioProcessorEditor::showRestoredChoices()
{
    fillGendersComboBox();
    fillAgesComboBox();
    fillPitchGroupComboBox();
    fillPitchCorrectionComboBox();

    if (audioProcessor.hasUseCalibrationChoice())
        autoCalibrationToggle.setToggleState (! audioProcessor.getConversionSettings().useCalibration,
                                              juce::dontSendNotification);

    applyAutoCalibration();
    fillComboBoxes();
    confirmSavedVoice();
}

void LumvarellaAudioProcessorEditor::confirmSavedVoice()
{
    const auto saved = audioProcessor.takeSavedVoiceToConfirm();

    // Nothing to report when there is no saved voice or it is still in allVoices; the search
    // covers all voices, so a voice hidden only by the filters is not reported.
    if (! saved.has_value()
        || std::any_of (allVoices.begin(), allVoices.end(), [&saved] (const auto& voice) { return voice.id == saved->id; }))
        return;

    // Named by its name, or by its id when the name is empty; logged and shown for
    // savedVoiceNoticeDurationMs.
    const auto message = "The saved voice " + (saved->name.isNotEmpty() ? saved->name : saved->id) + " is no longer offered";
    logWithTimestamp (message);
    showNotice (message, savedVoiceNoticeDurationMs);
}

void LumvarellaAudioProcessorEditor::noteChoiceChange()
{
    // The notice appears only while the service reports a conversion in progress.
    if (audioProcessor.getServiceClient().getStatus().getCode() == lumvarella::ConversionStatus::converting)
        showNotice ("Settings changed: the running conversion will not be used");
}

void LumvarellaAudioProcessorEditor::applySelectedVoice()
{
    // Item ids are voice indices, so the lookup is by index across all voices.
    const auto voice = lumvarella::findVoiceByIndex (allVoices, voicesComboBox.getSelectedId());

    // Only a different voice is handed over, together with its name, and only then is a running
    // conversion warned.
    if (voice.id != audioProcessor.getConversionSettings().voiceId)
    {
        noteChoiceChange();
        audioProcessor.setVoiceId (voice.id);
        audioProcessor.setVoiceName (voice.name);
    }

    // Always refilled with no accent to keep, so the voice's first accent is chosen and handed
    // over.
    fillAccentsComboBox (voice, {});
}

void LumvarellaAudioProcessorEditor::fillAccentsComboBox (const lumvarella::Voice& voice, const juce::String& accentToKeep)
{
    accentsComboBox.clear (juce::dontSendNotification);

    // Accent ids are position + 1, so unnamed accents leave gaps without shifting the others.
    for (size_t i = 0; i < voice.accents.size(); ++i)
        if (voice.accents[i].name.isNotEmpty())
            accentsComboBox.addItem (voice.accents[i].name, (int) i + 1);

    for (size_t i = 0; i < voice.accents.size(); ++i)
    {
        // A matching stored accent is selected silently, and the method returns without
        // applySelectedAccent because the processor already holds it.
        if (accentToKeep.isNotEmpty() && voice.accents[i].id == accentToKeep && voice.accents[i].name.isNotEmpty())
        {
            accentsComboBox.setSelectedId ((int) i + 1, juce::dontSendNotification);
            return;
        }
    }

    // Otherwise the first accent is selected silently and handed over at once by the direct call
    // below; with no accents, applySelectedAccent finds k = -1 and returns.
    if (accentsComboBox.getNumItems() > 0)
        accentsComboBox.setSelectedItemIndex (0, juce::dontSendNotification);

    applySelectedAccent();
}

void LumvarellaAudioProcessorEditor::applySelectedAccent()
{
    const auto voice = lumvarella::findVoiceByIndex (allVoices, voicesComboBox.getSelectedId());
    // Maps the item id back to an accent position: id 3 is voice.accents[2], and no selection
    // gives -1.
    const auto k = accentsComboBox.getSelectedId() - 1;

    if (k < 0 || k >= (int) voice.accents.size())
        return;

    const auto& id = voice.accents[(size_t) k].id;

    if (id != audioProcessor.getConversionSettings().accentId)
    {
        noteChoiceChange();
        audioProcessor.setAccentId (id);
    }
}

void LumvarellaAudioProcessorEditor::applySelectedNamedItem (juce::ComboBox& box)
{
    // Picks the listing that filled this box, whose positions match the item ids.
    const auto& items = &box == &projectsComboBox ? projects : &box == &foldersComboBox ? folders : calibrations;
    const auto k = box.getSelectedId() - 1;

    if (k < 0 || k >= (int) items.size())
        return;

    const auto& id = items[(size_t) k].id;
    const auto chosen = audioProcessor.getConversionSettings();

    // The project is compared with the session's project; the folder and calibration are compared
    // with the conversion settings.
    if (&box == &projectsComboBox)
    {
        if (id != audioProcessor.getServiceClient().getSession().projectId)
            audioProcessor.setProjectId (id);
    }
    else if (&box == &foldersComboBox)
    {
        if (id != chosen.folderId)
            audioProcessor.setFolderId (id);
    }
    else if (id != chosen.calibrationId)
    {
        // The notice is raised only while calibration is in use; a project or folder change raises
        // none.
        if (chosen.useCalibration)
            noteChoiceChange();

        audioProcessor.setCalibrationId (id);
    }
}

void LumvarellaAudioProcessorEditor::applySelectedPitchCorrection()
{
    // Id 0 means nothing is selected.
    if (pitchCorrectionComboBox.getSelectedId() == 0)
        return;

    // Reverses the id + 13 mapping: id 10 gives -3 semitones.
    const auto semitones = pitchCorrectionComboBox.getSelectedId() - 13;

    if (semitones == audioProcessor.getConversionSettings().pitchCorrection)
        return;

    noteChoiceChange();
    logWithTimestamp ("Correction index: " + juce::String (semitones));
    audioProcessor.setPitchCorrection (semitones);
}

void LumvarellaAudioProcessorEditor::refilterVoices()
{
    const auto gender = gendersComboBox.getSelectedItemIndex();
    const auto age = agesComboBox.getSelectedItemIndex();
    const auto pitchGroup = pitchGroupComboBox.getSelectedItemIndex();

    // A filter box with no selection leaves the stored filters and the voice list untouched.
    if (gender < 0 || age < 0 || pitchGroup < 0)
        return;

    // Each selected item index is used as a position in its option vector.
    const LumvarellaAudioProcessor::VoiceFilters filters { genderOptions[(size_t) gender].text, ageOptions[(size_t) age].text,
                                                           pitchGroupOptions[(size_t) pitchGroup].text };
    // Stored before refiltering, so a later fillComboBoxes filters the same way.
    audioProcessor.setVoiceFilters (filters);

    filteredVoices = lumvarella::filterVoices (allVoices, filters.gender, filters.age, filters.pitchGroup);
    fillVoicesAndAccentsComboBoxes();
}

//==============================================================================
void LumvarellaAudioProcessorEditor::startCalibrationNaming()
{
    logWithTimestamp ("upload calibration voice clicked.");
    // Swaps the Upload Calibration button for the name field and the Upload button.
    uploadCalibrationButton.setVisible (false);
    calibrationNameEditor.setVisible (true);
    uploadButton.setVisible (true);
}

void LumvarellaAudioProcessorEditor::armCalibrationUpload()
{
    // The naming row is closed first, whether or not the upload can be armed.
    uploadCalibrationButton.setVisible (true);
    calibrationNameEditor.setVisible (false);
    uploadButton.setVisible (false);

    // Armed here, the upload would wait for an analysis pass that never comes.
    if (! audioProcessor.canRunAnalysisPass())
    {
        showNotice ("Calibration upload needs an offline render in the host");
        return;
    }

    // The name and the pending flag are set before forceAnalyzeThroughHost starts the host's pass.
    audioProcessor.setCalibrationName (calibrationNameEditor.getText());
    audioProcessor.calibrationUploadPending = true;

    audioProcessor.forceAnalyzeThroughHost();

    // The box's change notice arrives asynchronously, after calibrations is emptied below, so
    // applySelectedNamedItem finds no valid selection and hands nothing over.
    calibrationComboBox.clear (juce::sendNotificationAsync);
    calibrations.clear();
}
