/*
 * Times the log-mel spectrogram, the beat post-processor and the complete tracker separately, each
 * on 180 s worth of input. The spectrogram gets mono samples at 22,050 Hz, the post-processor gets
 * made-up scores per frame, and the tracker gets a 44.1 kHz stereo buffer and a model file. Inputs
 * are built before the timed loops, so only the stage itself is measured.
 */
#include "DrumAudio.h"

#include "analysis/tempo/BeatPostProcessor.h"
#include "analysis/tempo/BeatThis.h"
#include "analysis/tempo/LogMelSpectrogram.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double audioSeconds = 180.0;
constexpr int frames = 9001; // 180 s at 50 frames per second

std::vector<float> drumSamplesAt22050()
{
    const auto audio = tx5::bench::makeDrumAudio (audioSeconds, 22050.0);
    return { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() };
}

// "xRealTime": seconds of audio per second of wall time.
void reportRealTime (benchmark::State& state)
{
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

// Target: at least 300x real time on one core.
void logMelSpectrogram180s (benchmark::State& state)
{
    static const auto samples = drumSamplesAt22050();
    const tx5::LogMelSpectrogram mel;
    for (auto _ : state)
        benchmark::DoNotOptimize (mel.compute (samples).size());
    reportRealTime (state);
}
BENCHMARK (logMelSpectrogram180s)->Unit (benchmark::kMillisecond)->UseRealTime();

// Target: under 2 ms for the frames of 180 s.
void beatPostProcessor180s (benchmark::State& state)
{
    std::mt19937 generator (11);
    std::uniform_real_distribution<float> noise (-4.0f, -1.0f);
    std::vector<float> beat (frames);
    std::vector<float> downbeat (frames);
    for (int t = 0; t < frames; ++t)
    {
        // At 50 frames per second, 25 frames are 0.5 s, and a downbeat every 100 frames falls on
        // each fourth beat. Peaks of 3 stand clear of the noise, which stays below -1.
        beat[(size_t) t] = t % 25 == 0 ? 3.0f : noise (generator);   // 120 BPM
        downbeat[(size_t) t] = t % 100 == 0 ? 3.0f : noise (generator);
    }
    const tx5::BeatPostProcessor post;
    for (auto _ : state)
        benchmark::DoNotOptimize (post.process (beat, downbeat).beats.size());
}
BENCHMARK (beatPostProcessor180s)->Unit (benchmark::kMicrosecond)->UseRealTime();

// The whole tracker on 180 s at 44.1 kHz through the band-energy contract model.
void beatThisRun180s (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    static const auto audio = tx5::bench::makeDrumAudio (audioSeconds, 44100.0);
    tx5::BeatThis tracker (juce::File (TX5_TEST_MODELS_DIR).getChildFile ("beat_tracker_band_energy.onnx"));
    // SkipWithError does not leave the function: the loop below then runs no iterations, and the
    // logger is still cleared.
    if (! tracker.isReady())
        state.SkipWithError ("contract model not loaded");
    for (auto _ : state)
        benchmark::DoNotOptimize (tracker.run (audio, 44100.0).bpm);
    juce::Logger::setCurrentLogger (nullptr);
    reportRealTime (state);
}
BENCHMARK (beatThisRun180s)->Unit (benchmark::kMillisecond)->UseRealTime();

} // namespace
