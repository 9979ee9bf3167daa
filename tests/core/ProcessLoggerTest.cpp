/*
 * Checks that the process-wide logger can be swapped while another thread is writing, and that a
 * conditional clear spares a logger installed later. Messages enter through JUCE's current logger,
 * which stays the same object throughout, and reach the logger that setProcessLogger installed
 * last.
 */
#include "core/ProcessLogger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tx5
{

namespace
{
class CountingLogger final : public juce::Logger
{
public:
    // Called on the writer thread while the test thread reads the count, hence the atomic.
    void logMessage (const juce::String&) override { lines.fetch_add (1); }
    std::atomic<int> lines { 0 };
};
} // namespace

TEST (ProcessLogger, LoggersCanBeReplacedAndDestroyedWhileAnotherThreadLogs)
{
    auto* const processLogger = juce::Logger::getCurrentLogger();
    ASSERT_NE (processLogger, nullptr);
    std::atomic<bool> stop { false };
    std::thread writer ([&stop]
                        {
                            while (! stop.load())
                                juce::Logger::writeToLog ("[Test] line");
                        });

    int roundsDelivered = 0;
    constexpr int rounds = 50;
    for (int round = 0; round < rounds; ++round)
    {
        auto logger = std::make_unique<CountingLogger>();
        setProcessLogger (logger.get());
        // The time limit lets a lost delivery show up as a missing round instead of hanging the
        // test.
        const auto deadline = juce::Time::getMillisecondCounter() + 2000;
        while (logger->lines.load() == 0 && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        // Uninstalling has to come before the destruction below, and must not return while the
        // writer is still inside this logger.
        setProcessLogger (nullptr);
        roundsDelivered += logger->lines.load() > 0 ? 1 : 0;
        logger.reset(); // no thread may still be inside it
    }

    stop = true;
    writer.join();
    EXPECT_EQ (roundsDelivered, rounds);
    EXPECT_EQ (getProcessLogger(), nullptr);
    EXPECT_EQ (juce::Logger::getCurrentLogger(), processLogger) << "JUCE's current logger is set once";
}

TEST (ProcessLogger, ClearIfLeavesAnotherLoggerInstalled)
{
    CountingLogger first, second;
    setProcessLogger (&first);
    setProcessLogger (&second);

    // The first logger has already been replaced, so this call must change nothing.
    clearProcessLoggerIf (&first);
    EXPECT_EQ (getProcessLogger(), &second);
    juce::Logger::writeToLog ("[Test] to second");
    EXPECT_EQ (second.lines.load(), 1);
    EXPECT_EQ (first.lines.load(), 0);

    clearProcessLoggerIf (&second);
    EXPECT_EQ (getProcessLogger(), nullptr);
}

} // namespace tx5
