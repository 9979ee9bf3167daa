/*
 * Times the separation provider on a synthetic song and splits its own work from the model's
 * inference. The song is written to a temporary folder, the provider loads a small test model, and
 * each iteration separates the whole file into an output folder beside it. Speed without the model
 * and the rise in resident memory are reported as counters.
 */
#include "../ProcessMemory.h"
#include "separation/OnnxSeparationProvider.h"

#include "core/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

namespace
{
constexpr double songSeconds = 180.0;

juce::File writeSong (const juce::File& folder)
{
    const auto file = folder.getChildFile ("bench_song.wav");
    const auto rate = 44100.0;
    juce::AudioBuffer<float> song (2, (int) (songSeconds * rate));
    juce::Random random (5);
    for (int i = 0; i < song.getNumSamples(); ++i)
    {
        // Tone and noise together stay within 0.35, well below full scale for the 16-bit file.
        const auto tone = 0.3f * (float) std::sin (i * 0.031);
        song.setSample (0, i, tone + 0.1f * (random.nextFloat() - 0.5f));
        song.setSample (1, i, tone * 0.8f);
    }
    tx5::writeWavFile (file, song, rate, 16);
    return file;
}

// The provider's own work on a three-minute song with a model that costs next to nothing: decoding,
// normalising, chunking, overlap-add and writing four stems.
void separateThreeMinuteSong (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tx5_separation_bench");
    folder.createDirectory();
    const auto song = writeSong (folder);
    tx5::OnnxSeparationProvider provider (juce::File (TX5_TEST_MODELS_DIR).getChildFile ("separation_identity_drums.onnx"));
    if (! provider.isReady())
    {
        state.SkipWithError (provider.getLastError().toRawUTF8());
        return;
    }

    double pipelineSeconds = 0.0;
    // Taken once the provider is ready, so memory it already holds is left out of the rise.
    // Resetting the peak next keeps the buffer used to write the song from counting as a peak of
    // the separation.
    const auto residentBefore = tx5::bench::processStatusBytes ("VmRSS");
    tx5::bench::resetPeakResidentSize();
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! provider.separate (song, folder.getChildFile ("out"), false, {}, {}))
        {
            state.SkipWithError (provider.getLastError().toRawUTF8());
            break;
        }
        // The benchmark's reported time includes inference, so this sum is kept apart: 5 s on the
        // clock with 3.5 s of inference adds 1.5 s. Two such runs give 180 * 2 / 3 = 120 times
        // real time.
        pipelineSeconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0 - provider.getLastInferenceSeconds();
    }
    state.counters["x_realtime_without_model"] = songSeconds * (double) state.iterations() / pipelineSeconds;
    // How far the resident size rose above where it stood before the separations.
    state.counters["peak_mb"] = (tx5::bench::processStatusBytes ("VmHWM") - residentBefore) / 1.0e6;
    folder.deleteRecursively();
}
BENCHMARK (separateThreeMinuteSong)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
} // namespace
