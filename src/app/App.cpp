/*
 * Brings the program up and takes it down again. initialise sets up logging before anything else
 * so that later steps can report, then installs the signal handlers and calls startServices, which
 * builds the registry, the service locator and finally the window. When tests are requested, they
 * run in place of the window and the program quits. shutdown undoes this roughly in reverse, with
 * the logger last.
 */
#include "app/App.h"

#include "app/BuiltInUnitTests.h"
#include "app/CrashHandlers.h"
#include "app/PortableRootPointer.h"
#include "app/ServiceSetup.h"
#include "core/DetachedJobs.h"
#include "core/LogFile.h"
#include "core/ProcessLogger.h"
#include "core/ServiceLocator.h"

#include <exception>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

} // namespace

// "1", "true" and "TRUE" count; "yes" or an empty value does not.
bool App::isTestModeValue (const juce::String& value)
{
    return value == "1" || value.equalsIgnoreCase ("true");
}

void App::initialise (const juce::String&)
{
    const auto logFile = getLogFile();
    startupLogger_.reset();
    startupLogger_ = createStartupLogger (logFile);
    // The process logger is given a raw pointer while startupLogger_ keeps ownership, so it must
    // be cleared before that object goes, as shutdown does.
    setProcessLogger (startupLogger_.get());
    log ("[App] Logging initialized at: " + logFile.getFullPathName());

    const auto programFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    writePortableRootPointer (programFolder);

    fontWarmer_.start();

    log ("[App] initialise() ENTER");
    log ("[App] Working directory: " + juce::File::getCurrentWorkingDirectory().getFullPathName());

    log ("[App] Installing crash handlers");
    installCrashHandlers (logFile);
    signalQuitWatcher_.startTimer (100);
    log ("[App] Crash handlers installed");

    try
    {
        startServices();
    }
    catch (const std::exception& e)
    {
        // Logged here because the exception is passed on, not handled.
        log ("[App] EXCEPTION in initialise(): " + juce::String (e.what()));
        throw;
    }
    catch (...)
    {
        log ("[App] UNKNOWN EXCEPTION in initialise()");
        throw;
    }
}

void App::startServices()
{
    log ("[App] Creating ServiceRegistry");
    registry_ = std::make_unique<ServiceRegistry>();
    log ("[App] ServiceRegistry created successfully");

    registerAppServices (*registry_, bus_);

    log ("[App] Initialising all services");
    registry_->initialiseAll();

    log ("[App] Initialising ServiceLocator");
    // Comes after initialiseAll, so code that goes through the locator finds services already
    // initialised.
    ServiceLocator::initialise (registry_.get(), &bus_);
    log ("[App] ServiceLocator ready");

    wireMidiInputs (*registry_);

    // The tests run with all services up but before any window exists; mainWindow_ stays null,
    // which shutdown tolerates.
    if (runUnitTestsIfRequested())
        return;

    log ("[App] All services initialized successfully");

    log ("[App] Pre-warming CustomCategoryManager");
    prewarmCustomCategories();
    log ("[App] CustomCategoryManager ready");

    log ("[App] Creating MainWindow");
    mainWindow_.reset();
    mainWindow_ = std::make_unique<MainWindow> ("Tobrix");

    log ("[App] initialise() SUCCESS");
}

bool App::runUnitTestsIfRequested()
{
    if (! isTestModeValue (juce::SystemStats::getEnvironmentVariable ("TX5_RUN_TESTS", {})))
        return false;

    log ("[App] TX5_RUN_TESTS detected; executing unit tests");
    registerBuiltInUnitTests();
    juce::UnitTestRunner runner;
    runner.runAllTests();

    int failures = 0;
    for (int i = 0; i < runner.getNumResults(); ++i)
        failures += runner.getResult (i)->failures;
    // A failed test must not end like a passed one.
    setApplicationReturnValue (failures > 0 ? 1 : 0);

    // quit() only asks the message loop to end, so control returns here; the true result makes
    // startServices skip the window.
    quit();
    return true;
}

void App::shutdown()
{
    log ("[App] shutdown() ENTER");
    try
    {
        signalQuitWatcher_.stopTimer();

        log ("[App] Destroying MainWindow");
        // The window goes first, while the locator and the services it may use still exist.
        mainWindow_.reset();

        ServiceLocator::shutdown();

        if (registry_ != nullptr)
        {
            log ("[App] Shutting down all services");
            // Services are shut down while the registry still holds them all, and only then
            // destroyed.
            registry_->shutdownAll();
            registry_.reset();
        }

        fontWarmer_.join();
        // Fetches and decodes the pages left running must end before JUCE goes.
        waitForDetachedJobs (detachedJobsShutdownTimeoutMs);
        log ("[App] shutdown() SUCCESS");

        // Must follow the last log line, and the pointer is cleared before the logger it refers to
        // is deleted.
        setProcessLogger (nullptr);
        startupLogger_.reset();
    }
    catch (const std::exception& e)
    {
        log ("[App] EXCEPTION in shutdown(): " + juce::String (e.what()));
    }
    catch (...)
    {
        log ("[App] UNKNOWN EXCEPTION in shutdown()");
    }
}

// Runs on the message thread every 100 ms, where quitting is allowed, unlike in the signal handler
// that set the flag. Stopping the timer first keeps the request from being repeated.
void App::SignalQuitWatcher::timerCallback()
{
    if (wasQuitRequestedBySignal())
    {
        stopTimer();
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    }
}

} // namespace tx5
