/*
 * Measures a complete sorting job over a kit library, from collecting the files to moving them.
 * Because the job moves its input, each iteration writes a new library first and deletes it last,
 * both outside the timed span.
 */
#include "../analysis/DrumAudio.h"
#include "OneShotLibrary.h"

#include "pages/browser/SegmentByCategory.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int oneShots = 1000;

// Never asks the job to stop and discards its progress reports.
struct RunToTheEnd final : tx5::SegmentByCategory::Control
{
    bool threadShouldExit() const override { return false; }
    void setProgress (double) override {}
    void setStatusMessage (const juce::String&) override {}
};

// A library of 1,000 unclassified one-shots in 20 kit folders: collection, analysis of every file, moves and
// renames (target: under 4 s).
void BM_SegmentThousandUnclassifiedOneShots (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    for (auto _ : state)
    {
        const auto root = juce::File::createTempFile ("segment_bench");
        root.createDirectory();
        tx5::bench::writeOneShotLibrary (root, oneShots, 20);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        tx5::SegmentByCategory job (root, {});
        RunToTheEnd control;
        job.run (control);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        if (job.getMovedCount() != oneShots)
            state.SkipWithError ("not every one-shot was moved");
        state.SetIterationTime (seconds);
        state.counters["files_per_s"] = oneShots / seconds;
        root.deleteRecursively();
    }
    // JUCE does not own the current logger, so it must be unset before the local one goes out of
    // scope.
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (BM_SegmentThousandUnclassifiedOneShots)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace
