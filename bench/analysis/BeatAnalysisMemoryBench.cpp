#include "DrumAudio.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "analysis/tempo/TempoCache.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
// "VmRSS" or "VmHWM" of this process, in bytes.
double statusBytes (const std::string& field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field + ":", 0) == 0)
            return std::strtod (line.c_str() + field.size() + 1, nullptr) * 1024.0;
    return 0.0;
}

// Makes VmHWM start again from the current resident size.
void resetPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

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
        auto baseline = statusBytes ("VmRSS");
        resetPeak();
        service.detectBPM (audio, 44100.0);
        const auto detectors = statusBytes ("VmHWM") - baseline;

        tx5::TempoCache::getCacheFolder().deleteRecursively();
        baseline = statusBytes ("VmRSS");
        resetPeak();
        state.ResumeTiming();

        bool answered = false;
        service.detectBPMAsync (audio, 44100.0, [&answered] (tx5::BPMResult) { answered = true; });
        while (! answered)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        state.PauseTiming();
        const auto peak = statusBytes ("VmHWM") - baseline;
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
