#pragma once

#include "app/FontWarmer.h"
#include "app/MainWindow.h"
#include "core/EventBus.h"
#include "core/ServiceRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tx5
{

/** The standalone application: owns the bus, the service registry, the main window and the start-up
    logger. Message thread. */
class App final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Tobrix"; }
    const juce::String getApplicationVersion() override { return "1.4.1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    /** "1" or "true" in any case runs the unit tests instead of opening the window. */
    static bool isTestModeValue (const juce::String& value);

    /** The window the program opens. */
    class MainWindow final : public tx5::MainWindow
    {
    public:
        using tx5::MainWindow::MainWindow;
    };

private:
    void startServices();
    bool runUnitTestsIfRequested();

    // Turns SIGINT and SIGTERM into an orderly quit.
    class SignalQuitWatcher final : public juce::Timer
    {
    public:
        void timerCallback() override;
    };

    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<ServiceRegistry> registry_;
    EventBus bus_;
    std::unique_ptr<juce::FileLogger> startupLogger_;
    FontWarmer fontWarmer_;
    SignalQuitWatcher signalQuitWatcher_;
};

} // namespace tx5
