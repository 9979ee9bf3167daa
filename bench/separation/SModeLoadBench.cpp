/*
 * Times how long SModeService takes to load four stems from disk, and checks what the loaded audio
 * costs in memory. writeStems generates the files first; if one can't be written the benchmark
 * stops with an error. After each timed load, with the clock paused, a playback snapshot is
 * compared with the model to see whether the two share their buffers.
 */
#include "../analysis/DrumAudio.h"

#include "core/AudioFiles.h"
#include "core/midi/VoiceEngine.h"
#include "separation/SModeService.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double stemSeconds = 180.0;

/** Four three-minute stereo 16-bit stems, written once per run. */
juce::Array<juce::File> writeStems()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tx5_smode_bench");
    folder.createDirectory();
    juce::AudioBuffer<float> audio (2, (int) (stemSeconds * sampleRate));
    juce::Random random (7);
    juce::Array<juce::File> files;
    for (const auto* name : { "song_Vocals.wav", "song_Bass.wav", "song_Drums.wav", "song_Other.wav" })
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            // The number of files already written sets the pitch, so each stem differs: 0.01
            // radians per sample is about 70 Hz for the vocals, 0.04 about 281 Hz for the last
            // stem.
            const auto tone = 0.3f * (float) std::sin (i * (0.01 + 0.01 * files.size()));
            audio.setSample (0, i, tone + 0.05f * (random.nextFloat() - 0.5f));
            audio.setSample (1, i, tone * 0.7f);
        }
        const auto file = folder.getChildFile (name);
        // An empty list makes the caller's check for four files fail, so a partial set is never
        // loaded.
        if (! tx5::writeWavFile (file, audio, sampleRate, 16))
            return {};
        files.add (file);
    }
    return files;
}

// Runs on the message thread when the stems of a separation or a restored session arrive: the page waits.
// Target: under 0.5 s, with the audio held once (the playback copy shares the model's buffers).
void loadFourThreeMinuteStems (benchmark::State& state)
{
    const auto files = writeStems();
    if (files.size() != 4)
    {
        state.SkipWithError ("could not write the stems");
        return;
    }

    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    tx5::SModeService service (nullptr);
    bool shared = true;
    for (auto _ : state)
    {
        service.loadStemAudio (files);
        benchmark::DoNotOptimize (service.model.stems.data());

        state.PauseTiming();
        const auto copy = tx5::SModePlaybackSnapshot::capture (service.model);
        // Compares the audio pointers, not the samples: an equal copy in another buffer counts as
        // not shared. One mismatch in any iteration keeps the flag false.
        for (size_t i = 0; i < service.model.stems.size(); ++i)
            shared = shared && copy->stems[i].audio == service.model.stems[i].audio;
        state.ResumeTiming();
    }
    juce::Logger::setCurrentLogger (nullptr);

    // Sums the float samples in the model. A stem of 180 s at 44.1 kHz has 7,938,000 frames, times
    // 2 channels and 4 bytes about 60.6 MB, so four come to about 242 MB.
    double heldMegabytes = 0.0;
    for (const auto& stem : service.model.stems)
        heldMegabytes += (double) stem.getNumSamples() * (stem.audio != nullptr ? stem.audio->getNumChannels() : 0)
                         * sizeof (float) / (1024.0 * 1024.0);
    state.counters["held_MB"] = heldMegabytes;
    state.counters["playback_shares_audio"] = shared ? 1.0 : 0.0;
    if (! service.hasAudio)
        state.SkipWithError ("no stem loaded");
}
// The fixed count also spares repeated calls to find one, each of which would write the stems
// again.
BENCHMARK (loadFourThreeMinuteStems)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
} // namespace
