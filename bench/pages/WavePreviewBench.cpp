/*
 * Measures two costs of previewing a sound: the colour analysis of a WAV file and the time stretch
 * of one audio block. makeLoop synthesises the input of both. The analysis reads it back from a
 * temporary file, while the stretch pulls it from memory through LoopSource, which never runs out.
 * Both report seconds of audio handled per second of CPU time.
 */
#include "core/AudioFiles.h"
#include "pages/preview/SoundTouchSource.h"
#include "pages/preview/SpectralColours.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;

juce::AudioBuffer<float> makeLoop (double seconds)
{
    juce::AudioBuffer<float> loop (2, (int) (seconds * rate));
    for (int i = 0; i < loop.getNumSamples(); ++i)
    {
        const auto t = (float) (i / rate);
        // A steady 80 Hz tone under a 5 kHz ping that restarts every half second. The ping fades
        // by exp(-20t): 0.1 s after a restart its 0.2 is down to about 0.027. The sum stays within
        // 0.6, so the 16-bit file does not clip.
        const auto value = 0.4f * std::sin (2.0f * juce::MathConstants<float>::pi * 80.0f * t)
                           + 0.2f * std::sin (2.0f * juce::MathConstants<float>::pi * 5000.0f * t) * std::exp (-std::fmod (t, 0.5f) * 20.0f);
        loop.setSample (0, i, value);
        loop.setSample (1, i, value);
    }
    return loop;
}

// Colours of a 30 s stereo loop (one 2048-point FFT per 10 ms); "x_realtime" is audio seconds per second.
void spectralColoursOfALoop (benchmark::State& state)
{
    const double seconds = 30.0;
    const auto file = juce::File::createTempFile (".wav");
    tx5::writeWavFile (file, makeLoop (seconds), rate, 16);
    juce::WavAudioFormat wav;
    for (auto _ : state)
    {
        // The reader is made anew inside the timed loop, so opening the file and parsing its
        // header count towards the result. It owns the stream, and the true flag has the stream
        // deleted if no reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        benchmark::DoNotOptimize (tx5::spectralColours::analyse (*reader, 0.01));
    }
    state.counters["x_realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    file.deleteFile();
}
BENCHMARK (spectralColoursOfALoop)->Unit (benchmark::kMillisecond);

/** Plays a buffer in a loop, like the transport over a file. */
class LoopSource final : public juce::PositionableAudioSource
{
public:
    explicit LoopSource (juce::AudioBuffer<float> audio) : audio_ (std::move (audio)) {}
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        // The position wraps within a block: with 88200 frames, frame 88199 is followed by frame
        // 0. The buffer needs two channels and at least one frame, as the wrap takes a remainder
        // by its length.
        for (int i = 0; i < info.numSamples; ++i, position_ = (position_ + 1) % audio_.getNumSamples())
            for (int c = 0; c < 2; ++c)
                info.buffer->setSample (c, info.startSample + i, audio_.getSample (c, (int) position_));
    }
    void setNextReadPosition (juce::int64 p) override { position_ = p; }
    juce::int64 getNextReadPosition() const override { return position_; }
    juce::int64 getTotalLength() const override { return audio_.getNumSamples(); }
    bool isLooping() const override { return true; }

private:
    juce::AudioBuffer<float> audio_;
    juce::int64 position_ = 0;
};

// One 512-frame stereo block through the time stretch at Speed 1.5 and Pitch +3; "x_realtime" as above.
void stretchBlock (benchmark::State& state)
{
    // Two seconds hold whole cycles of both tones and four whole pings, so the loop wraps without
    // a jump. The stretch keeps a pointer to this source, which is declared first and so destroyed
    // last.
    LoopSource upstream (makeLoop (2.0));
    tx5::SoundTouchSource source (&upstream, false);
    source.prepareToPlay (512, rate);
    source.setTempo (1.5);
    source.setPitchSemitones (3.0);
    juce::AudioBuffer<float> block (2, 512);
    for (auto _ : state)
    {
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.counters["x_realtime"] = benchmark::Counter (512.0 / rate * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (stretchBlock);
} // namespace
