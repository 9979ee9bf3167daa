/*
 * Installs the crash handlers in forked children and raises real signals there, so the test
 * process survives. The parent reads the wait status and the log file the child leaves behind.
 * Fatal signals must add crash lines and still end the process by that signal, while SIGTERM and
 * SIGINT must merely set a flag.
 */
#include "app/CrashHandlers.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tx5
{

namespace
{
struct CrashCase
{
    const char* name;
    int signalNumber;
    bool onWorkerThread;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of raw
// bytes.
void PrintTo (const CrashCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrashHandlerCases : public ::testing::TestWithParam<CrashCase>
{
};

/** Runs body in a forked child and returns its wait status. */
template <typename Body>
int runInChild (Body body)
{
    const auto pid = fork();
    if (pid == 0)
    {
        // The crashes are deliberate, so the child turns off core dumps for itself.
        const rlimit noCore { 0, 0 };
        setrlimit (RLIMIT_CORE, &noCore);
        body();
        // Reached only if body returns, meaning the signal did not end the child. _exit() skips
        // the exit handlers and stream buffers inherited from the parent.
        _exit (99);
    }
    int status = 0;
    waitpid (pid, &status, 0);
    return status;
}
} // namespace

TEST_P (CrashHandlerCases, WritesTheCrashLinesAndEndsByTheSignal)
{
    const auto c = GetParam();
    const auto logFile = test::makeTempFolder ("crash").getChildFile ("tx5_console.log");
    logFile.replaceWithText ("[App] before the crash\n");

    const auto status = runInChild ([&] {
        installCrashHandlers (logFile);
        // raise() signals the calling thread, so here the handler runs on the worker.
        if (c.onWorkerThread)
            std::thread ([&] { raise (c.signalNumber); }).join();
        else
            raise (c.signalNumber);
    });

    ASSERT_TRUE (WIFSIGNALED (status)) << "status " << status;
    EXPECT_EQ (WTERMSIG (status), c.signalNumber);

    const auto text = logFile.loadFileAsString();
    // The earlier line must survive, so the handler has to append to the log.
    EXPECT_TRUE (text.startsWith ("[App] before the crash"));
    EXPECT_TRUE (text.contains ("[CRASH] Signal caught: " + juce::String (c.signalNumber) + "\n")) << text;
    EXPECT_TRUE (text.contains ("[CRASH] Application will terminate\n")) << text;
}

INSTANTIATE_TEST_SUITE_P (Signals, CrashHandlerCases,
                          ::testing::Values (CrashCase { "Segv", SIGSEGV, false }, CrashCase { "AbortOnWorker", SIGABRT, true },
                                             CrashCase { "Fpe", SIGFPE, false }, CrashCase { "Ill", SIGILL, false },
                                             CrashCase { "BusOnWorker", SIGBUS, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (CrashHandlers, TerminationOnlyRequestsAQuit)
{
    const auto logFile = test::makeTempFolder ("quit").getChildFile ("tx5_console.log");
    const auto status = runInChild ([&] {
        installCrashHandlers (logFile);
        const bool before = wasQuitRequestedBySignal();
        raise (SIGTERM);
        raise (SIGINT);
        // The child's memory is separate from the parent's, so the result travels back as the exit
        // code. Getting here at all shows that both signals returned control.
        _exit (! before && wasQuitRequestedBySignal() ? 0 : 1);
    });

    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_FALSE (logFile.loadFileAsString().contains ("[CRASH]"));
}

} // namespace tx5
