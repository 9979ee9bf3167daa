// What one tempo request of the wave preview page costs the message thread, on a 10-minute stereo song whose
// tempo is already cached (target: at most 2 ms): the decode, the cache key over the whole channel and the
// cache read belong on the page's worker. The time is the message thread's own CPU time from the request
// until the result is applied; the loop waits in poll between messages, so waiting costs nothing.

#include "PumpMessages.h"
#include "../analysis/DrumAudio.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "analysis/tempo/TempoCache.h"
#include "core/AudioFiles.h"
#include "core/DetachedJobs.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "pages/preview/WavePreviewPage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;
constexpr double songSeconds = 600.0;

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

/** The per-user folder in a temporary folder for the benchmark's run, so its cache entry stays out of the
    user's own. */
class ScopedUserFolder
{
public:
    ScopedUserFolder()
    {
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            previous_ = old;
        folder_.createDirectory();
        setenv ("XDG_CONFIG_HOME", folder_.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedUserFolder()
    {
        if (previous_.isNotEmpty())
            setenv ("XDG_CONFIG_HOME", previous_.toRawUTF8(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
        folder_.deleteRecursively();
    }

private:
    juce::File folder_ = juce::File::createTempFile ("tx5_bench_home");
    juce::String previous_;
};

void wavePreviewTempoRequestOfATenMinuteSong (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const ScopedUserFolder userFolder;

    const auto song = juce::File::createTempFile (".wav");
    {
        const auto audio = bench::makeDrumAudio (songSeconds, rate);
        writeWavFile (song, audio, rate, 16);
    }
    // The cache holds the song as the decode reads it back, so every request is a hit.
    {
        juce::AudioBuffer<float> decoded;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (song), true));
        readWholeFile (*reader, decoded, DecodeBudget::ownFile(), {});
        BPMResult cached;
        cached.bpm = 124.0f;
        cached.confidence = 0.9f;
        TempoCache::save (TempoCache::makeKey (decoded, rate), cached);
    }

    ServiceRegistry registry;
    registry.registerService ("beatAnalysis",
                              std::make_unique<BeatAnalysisService> (nullptr, [] { return std::unique_ptr<BeatTracker>(); }));
    registry.initialiseAll();
    ServiceLocator::initialise (&registry, nullptr);

    {
        WavePreviewPage page { InstanceServices::fromLocator() };
        page.setSize (1100, 750);
        double wallSeconds = 0.0;
        for (auto _ : state)
        {
            page.tempoReady_ = false;
            const auto wallStart = juce::Time::getMillisecondCounterHiRes();
            const auto cpuStart = threadCpuSeconds();
            page.runBpmDetection (song);
            while (! page.tempoReady_ && juce::Time::getMillisecondCounterHiRes() - wallStart < 60000.0)
                juce::dispatchNextMessageOnSystemQueue (false);
            state.SetIterationTime (threadCpuSeconds() - cpuStart);
            wallSeconds += (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
            if (! page.tempoReady_ || page.currentBeatGrid_.bpmResult.bpm != 124.0f)
            {
                state.SkipWithError ("the cached tempo was not applied");
                break;
            }
        }
        state.counters["wall_ms"] = benchmark::Counter (wallSeconds * 1000.0 / (double) state.iterations());
        waitForDetachedJobs (detachedJobsShutdownTimeoutMs);
    }

    ServiceLocator::shutdown();
    registry.shutdownAll();
    song.deleteFile();
}
BENCHMARK (wavePreviewTempoRequestOfATenMinuteSong)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (10);
} // namespace

} // namespace tx5
