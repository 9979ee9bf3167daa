#include "analysis/tempo/TempoCache.h"
#include "core/AudioFiles.h"
#include "core/EventBus.h"
#include "pages/preview/PreviewBatch.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr int fileCount = 5;
constexpr double seconds = 60.0;
constexpr double rate = 44100.0;

/** A 60 s stereo drum stem: kicks on the beat at 120 BPM, noise hats between. */
juce::File writeStem (const juce::File& folder, int n)
{
    const int length = static_cast<int> (seconds * rate);
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    juce::Random random (n);
    const int beat = static_cast<int> (0.5 * rate);
    for (int start = 0; start < length; start += beat)
    {
        for (int i = 0; i < 4000 && start + i < length; ++i)
        {
            const auto t = static_cast<float> (i) / static_cast<float> (rate);
            audio.addSample (0, start + i, 0.8f * std::sin (juce::MathConstants<float>::twoPi * 60.0f * t) * std::exp (-t * 20.0f));
        }
        for (int i = 0; i < 800 && start + beat / 2 + i < length; ++i)
            audio.addSample (0, start + beat / 2 + i, 0.3f * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / 200.0f));
    }
    audio.copyFrom (1, 0, audio, 0, 0, length);
    const auto file = folder.getChildFile ("stem_" + juce::String (n) + ".wav");
    tx5::writeWavFile (file, audio, rate, 16);
    return file;
}

/** Bytes a record holds beyond its own size: colours, beats, loops and the tempo result's onset curve. */
size_t heldBytes (const tx5::BatchFileState& r)
{
    const auto& g = r.beatGrid;
    return sizeof (r) + r.spectralColours.capacity() * sizeof (juce::Colour) + g.beats.capacity() * sizeof (tx5::GridBeat)
           + g.detectedLoops.capacity() * sizeof (tx5::DetectedLoop) + g.bpmResult.odf.capacity() * sizeof (float)
           + g.bpmResult.odfPeaks.capacity() * sizeof (int) + r.loopRanges.capacity() * sizeof (std::pair<double, double>);
}

// Batch analysis of five 60 s stereo stems (decode, tempo with a private service, colours), seconds per file, and the
// memory the five records hold afterwards (target: colours and grids only, no decoded audio: well under 1 MB a file
// against 21 MB of decoded float stereo).
void BM_PreviewBatchAnalysis (benchmark::State& state)
{
    auto folder = juce::File::createTempFile ("preview_batch_bench");
    folder.createDirectory();
    std::vector<juce::File> files;
    for (int n = 0; n < fileCount; ++n)
        files.push_back (writeStem (folder, n));
    tx5::EventBus bus;

    for (auto _ : state)
    {
        tx5::TempoCache::getCacheFolder().deleteRecursively(); // a real analysis, not a cache hit
        std::vector<tx5::BatchFileState> records (fileCount);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        for (int n = 0; n < fileCount; ++n)
        {
            records[(size_t) n].file = files[(size_t) n];
            tx5::PreviewBatch::applyAnalysis (records[(size_t) n], tx5::PreviewBatch::processBatchFile (files[(size_t) n], &bus));
        }
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        size_t bytes = 0;
        for (const auto& r : records)
            bytes += heldBytes (r);
        state.SetIterationTime (elapsed);
        state.counters["s_per_file"] = elapsed / fileCount;
        state.counters["record_kB_per_file"] = static_cast<double> (bytes) / fileCount / 1024.0;
    }
    folder.deleteRecursively();
}
BENCHMARK (BM_PreviewBatchAnalysis)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
