#include "../ProcessMemory.h"
#include "DrumAudio.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "analysis/tempo/TempoCache.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
// Peak memory of one asynchronous request (a cache miss) on a ten-minute stereo song, beyond the caller's buffer:
// the key is hashed in place and the miss copies channel 0 only, beside the detectors' own buffers.
void beatAnalysisPeakMemoryOfTenMinutes (benchmark::State& state)
{
    static const auto home = juce::File::createTempFile ("bench_home");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);

    const juce::ScopedJuceInitialiser_GUI juce;
    static const auto audio = tx5::bench::makeDrumAudio (600.0);
    const auto channelBytes = (double) audio.getNumSamples() * sizeof (float);

    for (auto _ : state)
    {
        state.PauseTiming();
        tx5::BeatAnalysisService service (nullptr);
        service.initialise();

        // The detectors' own buffers: the synchronous analysis works on the caller's buffer without a copy.
        tx5::TempoCache::getCacheFolder().deleteRecursively();
        auto baseline = tx5::bench::processStatusBytes ("VmRSS");
        tx5::bench::resetPeakResidentSize();
        service.detectBPM (audio, 44100.0);
        const auto detectors = tx5::bench::processStatusBytes ("VmHWM") - baseline;

        tx5::TempoCache::getCacheFolder().deleteRecursively();
        baseline = tx5::bench::processStatusBytes ("VmRSS");
        tx5::bench::resetPeakResidentSize();
        state.ResumeTiming();

        bool answered = false;
        service.detectBPMAsync (audio, 44100.0, [&answered] (tx5::BPMResult) { answered = true; });
        while (! answered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        state.PauseTiming();
        const auto peak = tx5::bench::processStatusBytes ("VmHWM") - baseline;
        state.counters["peakMB"] = peak / 1.0e6;
        state.counters["detectorsMB"] = detectors / 1.0e6;
        state.counters["channelMB"] = channelBytes / 1.0e6;
        // At most 1: one copy of one channel beyond the caller's buffer and the detectors' own buffers.
        state.counters["copiesBeyondDetectors"] = (peak - detectors) / channelBytes;
        service.shutdown();
        state.ResumeTiming();
    }
    tx5::TempoCache::getCacheFolder().deleteRecursively();
}
BENCHMARK (beatAnalysisPeakMemoryOfTenMinutes)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
} // namespace
