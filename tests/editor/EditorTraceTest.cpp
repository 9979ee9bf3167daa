/*
 * Checks that trace joins its arguments into one line, writes it to standard output or to the
 * innermost capture, and drops it while the calling thread is muted.
 */
#include "editor/EditorTrace.h"

#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace tx5::tx4juce
{
namespace
{

TEST (EditorTrace, WritesLinesToStandardOutputWithStreamFormatting)
{
    ::testing::internal::CaptureStdout();
    // Default stream formatting applies: -6.0f prints as -6, true as 1, and 20 * log10(0.7) with
    // six significant digits as -3.09804.
    trace ("[LIMITER] Ceiling changed: ", -0.1f, " -> ", -6.0f, " dB");
    trace ("switch=", true, " ", false, " gain=", 20.0f * std::log10 (0.7f), " name=", juce::String ("Compressor"));
    EXPECT_EQ (::testing::internal::GetCapturedStdout(),
               "[LIMITER] Ceiling changed: -0.1 -> -6 dB\nswitch=1 0 gain=-3.09804 name=Compressor\n");
}

TEST (EditorTrace, AScopedSinkTakesTheLinesAndGivesThemBackAfterwards)
{
    test::TraceCapture outer;
    {
        test::TraceCapture inner;
        trace ("inner ", 1);
        EXPECT_EQ (inner.lines(), std::vector<std::string> { "inner 1" });
    }
    trace ("outer ", 2);
    EXPECT_EQ (outer.lines(), std::vector<std::string> { "outer 2" });
}

TEST (EditorTrace, AMuteDropsOnlyTheLinesOfItsOwnThread)
{
    test::TraceCapture capture;
    {
        ScopedTraceMute mute;
        trace ("muted");
        std::thread other ([] { trace ("other thread"); });
        other.join();
        {
            // Mutes nest: the end of this inner one must not lift the outer one, so "still muted"
            // is dropped too.
            ScopedTraceMute nested;
        }
        trace ("still muted");
    }
    trace ("heard");
    EXPECT_EQ (capture.lines(), (std::vector<std::string> { "other thread", "heard" }));
}

} // namespace
} // namespace tx5::tx4juce
