#pragma once

#include "editor/EmbeddedDropTarget.h"
#include "editor/MiniPlayerComponent.h"
#include "editor/RepaintKeeper.h"
#include "editor/TextField.h"
#include "editor/WindowResources.h"
#include "engine/LumvarellaAudioProcessor.h"
#include "service/VoiceCatalogue.h"
#include "storage/UpdateCheck.h"
#include "style/ButtonLookAndFeel.h"
#include "style/ComboBoxLookAndFeel.h"
#include "style/ProgressBarLookAndFeel.h"
#include "style/TextEditorLookAndFeel.h"
#include "style/ToggleButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A fixed entry of a filter or pitch correction selector. */
struct ComboOption
{
    juce::String text;
    int number = 0;
};

//==============================================================================
/**
    The plug-in window: a fixed 610 x 250 component that signs the user in,
    offers the voice, accent, calibration and pitch correction choices, shows
    the conversion's progress, takes dropped audio files and previews their
    conversion. Its 200 ms timer carries the processor's background results
    into the window. Everything here runs on the message thread.

    The sign-in and the choices belong to the processor: a window shows them
    as it finds them and hands over only what the user changes.

    Every child has a component ID equal to its member name, so that tests and
    accessibility tools can find it.
*/
class LumvarellaAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                             public juce::ComboBox::Listener,
                                             public juce::Timer,
                                             public juce::Button::Listener,
                                             public juce::TextEditor::Listener,
                                             public juce::FileDragAndDropTarget
{
public:
    explicit LumvarellaAudioProcessorEditor (LumvarellaAudioProcessor& processorToEdit,
                                             lumvarella::UpdateCheckAddresses updateAddresses
                                                 = lumvarella::UpdateCheckAddresses::standard());
    ~LumvarellaAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override {}
    void focusGained (FocusChangeType) override;
    void comboBoxChanged (juce::ComboBox*) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** A file chosen with "Open file…": taken exactly as a dropped one. */
    void convertChosenFile (const juce::File& file);

    //==============================================================================
    // Sign-in view
    void showLogin();
    void setLoginControlsVisible (bool shouldBeVisible);
    void performLoginAsync (const juce::String& email, const juce::String& password, bool remembered = false);
    void logout();

    // Selection controls
    void loadAfterLogin();
    void fillComboBoxes();
    void fillCalibrationComboBox();
    void fillVoicesAndAccentsComboBoxes();
    void fillProjectsComboBox();
    void fillFoldersComboBox();
    void fillGendersComboBox();
    void fillAgesComboBox();
    void fillPitchGroupComboBox();
    void fillPitchCorrectionComboBox();
    void buildPitchCorrectionOptions();
    void applyAutoCalibration();

    static inline const juce::Colour captionColour { 0xffe7e7e9 },
                                      failureColour { 0xffff0000 },
                                      placeholderColour { 0xff565967 };

    /** How long a message about a refused drop or a cancel stays on screen. */
    static constexpr int noticeDurationMs = 5000;

    /** A restored session's voice that is gone is said for longer: the window may open later. */
    static constexpr int savedVoiceNoticeDurationMs = 30000;

private:
    //==============================================================================
    void addAndHide (juce::Component& component);
    void setUpCaption (juce::Label& label, const juce::String& text, juce::ComboBox& owner, juce::Rectangle<int> bounds);
    void setUpTextField (juce::TextEditor& field, const juce::String& placeholder);
    void addOptions (juce::ComboBox& box, const std::vector<ComboOption>& options);
    void addNamedItems (juce::ComboBox& box, const std::vector<lumvarella::NamedItem>& items);
    void setUpSelector (juce::ComboBox& box);
    void nameComponents();
    void detachLookAndFeels();

    using SignInOutcome = LumvarellaAudioProcessor::SignInOutcome;

    void showSigningIn();
    void handleSignInOutcome (const SignInOutcome& outcome);
    void handleLoginSuccess (const SignInOutcome& outcome);
    void handleLoginFailure (const lumvarella::LoginResult& result);
    void showSignedInControls (const SignInOutcome& listings);

    void setUpStatusLabel();
    void showFullNamesAsTooltips();
    void showStatusText (const juce::String& text, juce::Colour colour);
    void showConversionStatus (int code, const juce::String& message, bool reusedEarlierConversion);

    /** After a result found in the library: says so, and offers a new conversion. */
    void showReuse (bool reusedEarlierConversion, int code);
    void showNotice (const juce::String& text, int durationMs = noticeDurationMs);
    void chooseFileToConvert();
    bool isNoticeShowing() const;
    void startCalibrationNaming();
    void armCalibrationUpload();
    void refilterVoices();
    void applySelectedVoice();
    void applySelectedAccent();
    void applySelectedNamedItem (juce::ComboBox& box);
    void applySelectedPitchCorrection();
    /** Fills a selector and selects the processor's choice where the entries hold it. */
    void refillNamedItems (juce::ComboBox& box, const std::vector<lumvarella::NamedItem>& items, const juce::String& id);
    void refillOptions (juce::ComboBox& box, const std::vector<ComboOption>& options, const juce::String& text);
    void fillAccentsComboBox (const lumvarella::Voice& voice, const juce::String& accentToKeep);

    /** Says so on screen when a change of choice means the running conversion's
        audio will not be used. */
    void noteChoiceChange();

    /** Shows the processor's choices again, as after a session's choices were restored. */
    void showRestoredChoices();

    /** Says so when the voice a restored session had chosen is no longer offered. */
    void confirmSavedVoice();

    //==============================================================================
    LumvarellaAudioProcessor& audioProcessor;
    lumvarella::WindowResources windowResources;

    juce::ComboBox accentsComboBox, voicesComboBox, projectsComboBox, foldersComboBox, calibrationComboBox,
                   gendersComboBox, agesComboBox, pitchGroupComboBox, pitchCorrectionComboBox;

    std::vector<lumvarella::Voice> allVoices, filteredVoices;
    std::vector<lumvarella::NamedItem> projects, folders, calibrations;
    std::vector<ComboOption> genderOptions, ageOptions, pitchGroupOptions, pitchCorrectionOptions;

    juce::Label voiceLabel, accentLabel, calibrationLabel, loginErrorLabel, statusLabel,
                genderLabel, ageLabel, pitchGroupLabel, pitchCorrectionLabel;
    lumvarella::TextField::ChosenField chosenField;
    lumvarella::TextField emailEditor { chosenField }, passwordEditor { chosenField }, calibrationNameEditor { chosenField };
    juce::TextButton loginButton, uploadCalibrationButton, uploadButton, logoutButton, cancelButton, convertAgainButton,
                     openFileButton;
    juce::ToggleButton showPasswordToggle;

    double conversionProgress = 0.0;
    juce::ProgressBar conversionProgressBar { conversionProgress };
    juce::ImageComponent checkCircle { "checkCircle" };
    MiniPlayerComponent miniPlayer { audioProcessor };

    juce::Label signingInLabel;
    double signingInProgress = -1.0;
    juce::ProgressBar signingInProgressBar { signingInProgress };

    juce::ToggleButton autoCalibrationToggle;

    lumvarella::ComboBoxLookAndFeel comboBoxLookAndFeel;
    lumvarella::ButtonLookAndFeel buttonLookAndFeel;
    lumvarella::ProgressBarLookAndFeel progressBarLookAndFeel;
    lumvarella::TextEditorLookAndFeel textEditorLookAndFeel;
    lumvarella::ToggleButtonLookAndFeel toggleButtonLookAndFeel;

    const int filterLabelY = 10, filterBoxY = 40, selectorLabelY = 80, selectorBoxY = 110,
              uploadRowY = 160, loginRowY = 90, logoY = 215;

    bool signedIn = false, signingInAutomatically = false;
    juce::String rememberedEmail;
    juce::uint32 noticeShownUntil = 0;

    std::unique_ptr<juce::FileChooser> fileChooser;
    lumvarella::EmbeddedDropTarget embeddedDropTarget { *this, *this };
    lumvarella::RepaintKeeper repaintKeeper { *this };

    juce::TooltipWindow tooltipWindow { this };     // the window's one, for every control in it
    std::unique_ptr<lumvarella::UpdateCheck> updateCheck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumvarellaAudioProcessorEditor)
};
