#include "../analysis/DrumAudio.h"

#include "core/AudioFiles.h"
#include "pages/browser/SegmentByCategory.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int oneShots = 1000;
constexpr double rate = 44100.0;

struct RunToTheEnd final : tx5::SegmentByCategory::Control
{
    bool threadShouldExit() const override { return false; }
    void setProgress (double) override {}
    void setStatusMessage (const juce::String&) override {}
};

/** 1,000 unclassified one-shots of 120 ms (decaying sines of 40 pitches) in 20 kit folders. */
void writeOneShots (const juce::File& root)
{
    for (int n = 0; n < oneShots; ++n)
    {
        juce::AudioBuffer<float> hit (1, static_cast<int> (0.12 * rate));
        const auto frequency = 50.0f + static_cast<float> (n % 40) * 150.0f;
        for (int i = 0; i < hit.getNumSamples(); ++i)
        {
            const auto t = static_cast<float> (i) / static_cast<float> (rate);
            hit.setSample (0, i, 0.8f * std::sin (juce::MathConstants<float>::twoPi * frequency * t) * std::exp (-t * 25.0f));
        }
        const auto kit = root.getChildFile ("Kit" + juce::String (n % 20));
        kit.createDirectory();
        tx5::writeWavFile (kit.getChildFile ("hit_" + juce::String (n) + ".wav"), hit, rate, 16);
    }
}

// Collection, analysis of every file, moves and renames of a whole unclassified library (target: under 4 s).
void BM_SegmentThousandUnclassifiedOneShots (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    for (auto _ : state)
    {
        const auto root = juce::File::createTempFile ("segment_bench");
        root.createDirectory();
        writeOneShots (root);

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
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (BM_SegmentThousandUnclassifiedOneShots)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace
