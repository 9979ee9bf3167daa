/*
 * Times opening and decoding a one-second stereo 16-bit WAV held in memory, so disk access stays
 * out of the figure; the WAV is encoded once, before the timed loop.
 */
#include "core/AudioFormats.h"

#include <benchmark/benchmark.h>

namespace
{
// Reading a one-second WAV from memory through the program's format helper.
void readWavFromMemory (benchmark::State& state)
{
    juce::MemoryBlock wavData;
    {
        juce::AudioBuffer<float> tone (2, 44100);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, std::sin ((float) i * 0.06f));
        tone.copyFrom (1, 0, tone, 0, 0, tone.getNumSamples());
        juce::WavAudioFormat wav;
        // The writer must be destroyed before wavData is read, and the enclosing scope does that:
        // its destructor completes the WAV header, and the stream then trims the block to the
        // bytes written.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (wavData, false), 44100.0, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }

    juce::AudioFormatManager manager;
    tx5::registerBasicFormats (manager);
    juce::AudioBuffer<float> out (2, 44100);
    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (
            manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (wavData, false)));
        reader->read (&out, 0, 44100, 0, true, true);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
}
BENCHMARK (readWavFromMemory);
} // namespace
