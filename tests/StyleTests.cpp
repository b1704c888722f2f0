/*
 * Checks the style look-and-feel classes in two ways: by asking them for fonts and sizes, and by
 * rendering real JUCE components to snapshot images whose single pixels are compared with palette
 * colours. The rendering tests attach a look-and-feel to a component, give it fixed bounds, take a
 * snapshot through the render helper and then detach the look-and-feel again. The Style fixture
 * keeps a GUI initialiser alive for each test, so components and typefaces can be created.
 */
#include "style/ButtonLookAndFeel.h"
#include "style/ComboBoxLookAndFeel.h"
#include "style/Palette.h"
#include "style/PoppinsFontLookAndFeel.h"
#include "style/ProgressBarLookAndFeel.h"
#include "style/TextEditorLookAndFeel.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

using namespace lumvarella;

namespace
{
    class Style : public ::testing::Test
    {
    protected:
        // Lives as long as the fixture, so the JUCE message and GUI subsystems stay set up
        // throughout each test body.
        juce::ScopedJuceInitialiser_GUI gui;
    };

    juce::Image render (juce::Component& component)
    {
        // Passing false leaves out the desktop's scale factor, so one image pixel equals one
        // component pixel and the coordinates in the tests hold as written.
        return component.createComponentSnapshot (component.getLocalBounds(), false);
    }
} // namespace

TEST_F (Style, EveryFontResolvesToAPoppinsFaceByItsStyle)
{
    PoppinsFontLookAndFeel lookAndFeel;

    // The expected style follows from the requested style name or flags: a font with both bold and
    // italic flags falls back to Regular, "Semi Bold" maps to SemiBold, and lower-case "semibold"
    // is not matched, so it falls back to Regular.
    const std::pair<juce::Font, const char*> cases[] = {
        { juce::Font (15.0f),                                        "Regular" },
        { juce::Font (15.0f, juce::Font::bold),                      "Bold" },
        { juce::Font (15.0f, juce::Font::bold | juce::Font::italic), "Regular" },
        { juce::Font ("Arial", "Light", 15.0f),                      "Light" },
        { juce::Font ("Courier", "Medium", 15.0f),                   "Medium" },
        { juce::Font ("Courier", "SemiBold", 15.0f),                 "SemiBold" },
        { juce::Font ("Courier", "Semi Bold", 15.0f),                "SemiBold" },
        { juce::Font ("Courier", "semibold", 15.0f),                 "Regular" },
    };

    for (const auto& [font, expectedStyle] : cases)
    {
        const auto typeface = lookAndFeel.getTypefaceForFont (font);
        ASSERT_NE (typeface, nullptr);
       #if JUCE_WINDOWS && JUCE_MINGW
        // GDI, which draws text in a MinGW build, names a face by its full name.
        EXPECT_EQ (typeface->getName(), juce::String ("Poppins ") + expectedStyle) << font.getTypefaceStyle();
       #else
        EXPECT_EQ (typeface->getName(), "Poppins") << font.getTypefaceStyle();
        EXPECT_EQ (typeface->getStyle(), expectedStyle) << font.getTypefaceStyle();
       #endif
    }
}

TEST_F (Style, ControlsAreRoundedExceptInAChoiceRow)
{
    juce::ComboBox standalone;
    // A combo box with no special parent gets a 13-pixel corner radius.
    EXPECT_EQ (palette::getCornerSize (standalone), 13.0f);

    // ChoicePropertyComponent is abstract over setIndex and getIndex, so this minimal concrete
    // subclass exists only to give the combo box a parent of that type.
    struct ChoiceRow final : juce::ChoicePropertyComponent
    {
        ChoiceRow() : juce::ChoicePropertyComponent ("Choice") {}
        void setIndex (int) override {}
        int getIndex() const override   { return 0; }
    } row;
    juce::ComboBox inside;
    row.addAndMakeVisible (inside);
    // Placed inside a choice row, the same kind of control gets square corners.
    EXPECT_EQ (palette::getCornerSize (inside), 0.0f);
}

TEST_F (Style, LinearBarsFillTheirProgressFromTheLeft)
{
    ProgressBarLookAndFeel lookAndFeel;

    // The fill ends at progress times width: at 0.5 on a 200-pixel bar it stops at x = 100, so the
    // samples at 20 and 90 must be filled and those at 110 and 180 must not.
    for (const auto& [progress, filledUpTo] : { std::pair { 1.0, 200 }, { 0.5, 100 }, { 0.0, 0 } })
    {
        // ProgressBar holds a reference to the value it shows, so it needs a mutable variable that
        // outlives the bar, not the const loop binding.
        double value = progress;
        juce::ProgressBar bar (value);
        bar.setLookAndFeel (&lookAndFeel);
        // With the percentage text off, no label covers the sampled pixels.
        bar.setPercentageDisplay (false);
        bar.setBounds (0, 0, 200, 20);
        const auto image = render (bar);
        bar.setLookAndFeel (nullptr);

        // Sample the middle row, away from the rounded ends.
        for (const auto x : { 20, 90, 110, 180 })
        {
            const auto filled = image.getPixelAt (x, 10) == palette::progressFill;
            EXPECT_EQ (filled, x < filledUpTo) << "progress " << progress << " at x " << x;
        }
    }
}

TEST_F (Style, DisabledTextFieldsKeepTheirBackgroundWithoutAnOutline)
{
    TextEditorLookAndFeel lookAndFeel;
    juce::TextEditor field;
    field.setLookAndFeel (&lookAndFeel);
    field.setBounds (0, 0, 150, 30);

    const auto enabled = render (field);
    field.setEnabled (false);
    const auto disabled = render (field);
    field.setLookAndFeel (nullptr);

    // On the enabled field, the middle of the top edge is outline-coloured. On the disabled field,
    // that edge and the centre both show the control fill, so the background stays and the outline
    // is gone.
    EXPECT_EQ (enabled.getPixelAt (75, 0), palette::outline);
    EXPECT_EQ (disabled.getPixelAt (75, 0), palette::controlFill);
    EXPECT_EQ (disabled.getPixelAt (75, 15), palette::controlFill);
}

// "American English" in the 100-pixel accent box: smaller, but whole.
TEST_F (Style, ASelectorsNameShrinksToFitDownToTheMinimum)
{
    ComboBoxLookAndFeel lookAndFeel;
    juce::ComboBox box;
    box.setLookAndFeel (&lookAndFeel);
    box.setBounds (0, 0, 100, 30);

    struct Case { const char* name; bool fitsWhole; };
    const Case cases[] = {
        { "British", true },
        { "American English", true },
        { "English (United Kingdom, Southern Hemisphere)", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        box.clear (juce::dontSendNotification);
        box.addItem (c.name, 1);
        box.setSelectedId (1, juce::dontSendNotification);

        // The combo box's first child is its label, which holds the shown name and is what the
        // look-and-feel is asked to size.
        auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        ASSERT_NE (label, nullptr);

        const auto font = lookAndFeel.getLabelFont (*label);
        // The width left for text is the label's bounds minus the border that the look-and-feel
        // asks for.
        const auto available = (float) lookAndFeel.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds()).getWidth();

        EXPECT_GE (font.getHeight(), ComboBoxLookAndFeel::minimumTextHeight);
        EXPECT_LE (font.getHeight(), label->getFont().getHeight());
        const auto squeeze = juce::Font::getDefaultMinimumHorizontalScaleFactor();
        // JUCE may squeeze text horizontally down to the default minimum scale factor, so a name
        // counts as fitting whole when its width times that factor fits the available width.
        EXPECT_EQ (font.getStringWidthFloat (c.name) * squeeze <= available, c.fitsWhole);

        if (! c.fitsWhole)
        {
            // A name too long to fit even at the minimum height is not shrunk at all and keeps the
            // label's normal font height.
            EXPECT_EQ (font.getHeight(), label->getFont().getHeight()) << "one line in the usual size, not small print";
        }
    }

    box.setLookAndFeel (nullptr);
}
