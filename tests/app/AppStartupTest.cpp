/*
 * Runs the built program as a separate process and judges it by its exit status and its console
 * log. AppProcess copies the program into a temporary folder, spawns it with a chosen
 * TX5_RUN_TESTS value, polls the log or the process state, and kills whatever is still running
 * when it goes out of scope. One test opens the window and ends it with SIGTERM; the other lets
 * the program run its own unit tests and quit by itself. Both compare the filtered log with an
 * exact, ordered list of lines.
 */
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tx5
{

namespace
{
// A copy of the built program (with the ONNX Runtime beside it) in a folder of its own, so its "logs"
// folder and portable siblings are the test's.
class AppProcess
{
public:
    // Copies the files beside the binary but no subfolders, so the copy starts without a "data" or
    // "logs" folder. A test that wants a portable sibling has to create it before start().
    AppProcess()
    {
        folder_ = test::makeTempFolder ("app");
        const auto built = juce::File (TX5_APP_BINARY);
        for (const auto& file : built.getParentDirectory().findChildFiles (juce::File::findFiles, false))
            file.copyFileTo (folder_.getChildFile (file.getFileName()));
        program_ = folder_.getChildFile (built.getFileName());
        program_.setExecutePermission (true);
    }

    // Covers tests that leave early on a failed assertion or a timeout. The waitpid() after the
    // kill reaps the child, so no zombie remains. After a successful waitForExit() pid_ is -1 and
    // nothing is signalled.
    ~AppProcess()
    {
        if (pid_ > 0)
        {
            ::kill (pid_, SIGKILL);
            ::waitpid (pid_, nullptr, 0);
        }
    }

    juce::File folder() const { return folder_; }
    juce::File logFile() const { return folder_.getChildFile ("logs/tx5_console.log"); }

    bool start (const juce::String& runTestsValue)
    {
        juce::StringArray environment;
        // An inherited TX5_RUN_TESTS is dropped first, so the child sees exactly one value for it.
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (! juce::String (*entry).startsWith ("TX5_RUN_TESTS="))
                environment.add (*entry);
        environment.add ("TX5_RUN_TESTS=" + runTestsValue);

        std::vector<std::string> strings;
        for (const auto& entry : environment)
            strings.push_back (entry.toStdString());
        // These pointers refer into strings, which must not grow from here on and must outlive the
        // posix_spawn() call. The list ends with a null pointer, as posix_spawn() requires.
        std::vector<char*> envp;
        for (auto& entry : strings)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        auto path = program_.getFullPathName().toStdString();
        char* argv[] = { path.data(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const auto dir = folder_.getFullPathName().toStdString();
        // Makes the test folder the child's working directory, which the expected start-up lines
        // name. The program path is absolute, so the change does not affect finding it.
        posix_spawn_file_actions_addchdir_np (&actions, dir.c_str());
        // posix_spawn() returns 0 on success and an error number otherwise; it does not report
        // through errno.
        const auto result = posix_spawn (&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy (&actions);
        return result == 0;
    }

    // Rereads the whole log every 20 ms until one line equals the given text exactly; part of a
    // line does not count. A log that does not exist yet reads as empty, so waiting may begin
    // before the program has created it.
    bool waitForLogLine (const juce::String& line, int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (logLines().contains (line))
                return true;
            juce::Thread::sleep (20);
        }
        return false;
    }

    // Call this only between a successful start() and the end of the process: with pid_ at -1,
    // kill() would address every process this user may signal.
    void terminate() const { ::kill (pid_, SIGTERM); }

    /** The exit status once the process ended, or -1 on timeout. */
    int waitForExit (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            int status = 0;
            if (::waitpid (pid_, &status, WNOHANG) == pid_)
            {
                // Marks the child as reaped, so the destructor cannot signal a process that has
                // since been given the same id. After a timeout pid_ stays set and the destructor
                // does the killing.
                pid_ = -1;
                // Death by signal maps to 128 plus its number, so SIGTERM (15) gives 143 and
                // cannot pass for a clean exit of 0.
                return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            }
            juce::Thread::sleep (20);
        }
        return -1;
    }

    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        lines.addLines (logFile().loadFileAsString());
        return lines;
    }

    /** The start-up and shutdown lines, without the MIDI step whose text depends on the devices. */
    juce::StringArray orderLines() const
    {
        juce::StringArray order;
        for (const auto& line : logLines())
            if ((line.startsWith ("[App] ") || line.startsWith ("[ServiceLocator] ")) && ! isMidiLine (line))
                order.add (line);
        return order;
    }

    // The match is case-sensitive, so "[App] Registering MidiMappingService" is not a MIDI line
    // and stays in the compared order.
    static bool isMidiLine (const juce::String& line)
    {
        return line.contains ("MIDI") || line.startsWith ("[App] MidiMappingService connected");
    }

private:
    juce::File folder_;
    juce::File program_;
    pid_t pid_ = -1;
};

// The start-up lines both modes share, in order. The comparison is exact, so a new "[App]" or
// "[ServiceLocator]" line in this stretch has to be added here. The portable line is a parameter
// because it depends on whether the folder has a portable sibling.
juce::StringArray startupLinesUpToLocator (const AppProcess& app, const juce::String& portableLine)
{
    return { "[App] Logging initialized at: " + app.logFile().getFullPathName(),
             portableLine,
             "[App] initialise() ENTER",
             "[App] Working directory: " + app.folder().getFullPathName(),
             "[App] Installing crash handlers",
             "[App] Crash handlers installed",
             "[App] Creating ServiceRegistry",
             "[App] ServiceRegistry created successfully",
             "[App] Registering AudioDeviceService",
             "[App] AudioDeviceService registered successfully",
             "[App] Registering ProcessingCoordinatorService",
             "[App] ProcessingCoordinatorService registered successfully",
             "[App] Registering variation services",
             "[App] Registering MentorService",
             "[App] Registering UpdateCheckService",
             "[App] Registering MidiMappingService",
             "[App] Registering SModeService",
             "[App] Registering FullSongSeparationService",
             "[App] Registering BeatAnalysisService",
             "[App] Initialising all services",
             "[App] Initialising ServiceLocator",
             "[ServiceLocator] Initialised with registry=valid bus=valid",
             "[App] ServiceLocator ready" };
}
} // namespace

TEST (AppStartup, RealStartLogsTheOrderAndQuitsInOrderOnSigterm)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    AppProcess app;
    // This sibling makes the program write the pointer file checked below.
    app.folder().getChildFile ("data").createDirectory();
    app.logFile().create();
    // This line must be gone afterwards, which shows that a start replaces the old log.
    app.logFile().replaceWithText ("a line of an earlier run\n");
    // "yes" is not a test-mode value: the window opens.
    ASSERT_TRUE (app.start ("yes"));
    ASSERT_TRUE (app.waitForLogLine ("[App] initialise() SUCCESS", 20000)) << app.logLines().joinIntoString ("\n");

    app.terminate();
    EXPECT_EQ (app.waitForExit (20000), 0);

    const auto pointer = test::sandboxHome().getChildFile (".config/Tobrix5/portable_root.txt");
    auto expected = startupLinesUpToLocator (app, "[App] Wrote VST3 portable pointer: " + pointer.getFullPathName() + " -> "
                                                      + app.folder().getFullPathName());
    expected.addArray ({ "[App] All services initialized successfully", "[App] Pre-warming CustomCategoryManager",
                         "[App] CustomCategoryManager ready", "[App] Creating MainWindow", "[App] initialise() SUCCESS",
                         "[App] shutdown() ENTER", "[App] Destroying MainWindow" });

    auto order = app.orderLines();
    // Once the window is gone the root component's logger is too; later lines may not reach the file.
    order.removeRange (expected.size(), order.size());
    EXPECT_EQ (order, expected);

    const auto lines = app.logLines();
    EXPECT_FALSE (lines.contains ("a line of an earlier run"));
    EXPECT_TRUE (lines.contains ("[TX5] Early startup"));
    EXPECT_TRUE (lines.contains ("[FontWarmer] Pre-warm complete (9 font combos)"));
    EXPECT_EQ (pointer.loadFileAsString(), app.folder().getFullPathName());

    // The MIDI step sits between the locator and the custom categories, whatever it found.
    const auto locatorReady = lines.indexOf ("[App] ServiceLocator ready");
    const auto allInitialised = lines.indexOf ("[App] All services initialized successfully");
    bool midiStepLogged = false;
    // If the end line is missing its index is -1, the loop does not run and the check below fails.
    for (int i = locatorReady + 1; i < allInitialised; ++i)
        midiStepLogged = midiStepLogged || AppProcess::isMidiLine (lines[i]);
    EXPECT_TRUE (midiStepLogged);
}

class AppTestMode : public ::testing::TestWithParam<const char*>
{
};

// No sibling folder is created here, so the program must skip the pointer file. The log is
// compared in full, down to the final shutdown line. "Destroying MainWindow" is expected although
// no "Creating MainWindow" line comes before it.
TEST_P (AppTestMode, RunsTheUnitTestsAndQuitsWithoutAWindow)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    AppProcess app;
    ASSERT_TRUE (app.start (GetParam()));
    EXPECT_EQ (app.waitForExit (20000), 0);

    auto expected = startupLinesUpToLocator (
        app, "[App] Exe has no portable siblings (python/models/data) - skipping VST3 pointer write");
    expected.addArray ({ "[App] TX5_RUN_TESTS detected; executing unit tests", "[App] shutdown() ENTER",
                         "[App] Destroying MainWindow", "[ServiceLocator] Shutdown", "[App] Shutting down all services",
                         "[App] shutdown() SUCCESS" });
    EXPECT_EQ (app.orderLines(), expected);

    const auto text = app.logFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("Starting tests in: EventBus"));
    EXPECT_TRUE (text.contains ("Starting tests in: ServiceRegistry"));
    EXPECT_FALSE (text.contains ("FAILED"));
}

INSTANTIATE_TEST_SUITE_P (Values, AppTestMode, ::testing::Values ("1", "true", "TRUE", "True"));

} // namespace tx5
