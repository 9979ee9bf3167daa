#include "app/App.h"

namespace tx5
{

namespace
{
class ShellWindow final : public juce::DocumentWindow
{
public:
    explicit ShellWindow (const juce::String& name)
        : DocumentWindow (name, juce::Colours::black, DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        setResizable (true, true);
        centreWithSize (1100, 750);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};
} // namespace

void App::initialise (const juce::String&)
{
    mainWindow_ = std::make_unique<ShellWindow> ("Tobrix");
}

void App::shutdown()
{
    mainWindow_.reset();
}

} // namespace tx5
