// A small window that drags one file out to another application when it is
// pressed and dragged: the screenshot script drops audio on the plug-in's
// Standalone with it, as a file manager would.

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    // Shows the name of the file it drags, and starts an external drag of that one file when the
    // mouse is dragged over it.
    class DragSourceComponent final : public juce::Component
    {
    public:
        explicit DragSourceComponent (juce::String fileToDrag) : path (std::move (fileToDrag))
        {
            setSize (200, 100);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::darkgrey);
            g.setColour (juce::Colours::white);
            g.drawText (juce::File (path).getFileName(), getLocalBounds(), juce::Justification::centred);
        }

        void mouseDrag (const juce::MouseEvent&) override
        {
            // mouseDrag fires on every move during a drag, so the flag stops a second drag from
            // starting on top of one already running. The finished callback clears it, and a drag
            // that fails to start leaves it false so the next move tries again. Passing false asks
            // for a copy, not a move.
            if (! dragging)
                dragging = juce::DragAndDropContainer::performExternalDragDropOfFiles ({ path }, false, this,
                                                                                      [this] { dragging = false; });
        }

    private:
        juce::String path;
        // True from a started drag until its finished callback runs.
        bool dragging = false;
    };

    class FileDragSourceApplication final : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override       { return "FileDragSource"; }
        const juce::String getApplicationVersion() override    { return "1.0"; }

        void initialise (const juce::String& commandLine) override
        {
            window = std::make_unique<juce::DocumentWindow> ("FileDragSource", juce::Colours::black, 0);
            window->setUsingNativeTitleBar (true);
            // The whole command line, with any surrounding quotes removed, is taken as the path.
            window->setContentOwned (new DragSourceComponent (commandLine.unquoted()), true);
            window->setTopLeftPosition (0, 0);
            window->setVisible (true);
        }

        // Deleting the window also deletes the component it owns.
        void shutdown() override                                { window = nullptr; }

    private:
        std::unique_ptr<juce::DocumentWindow> window;
    };
} // namespace

START_JUCE_APPLICATION (FileDragSourceApplication)
