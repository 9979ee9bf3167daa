#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tx5
{

/** The standalone application. */
class App final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tobrix"; }
    const juce::String getApplicationVersion() override { return "1.4.1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

private:
    std::unique_ptr<juce::DocumentWindow> mainWindow_;
};

} // namespace tx5
