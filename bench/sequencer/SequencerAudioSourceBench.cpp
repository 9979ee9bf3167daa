#include "audio/SequencerAudioSource.h"
#include "sequencer/MidiFileGenerator.h"

#include <benchmark/benchmark.h>

namespace
{
// One 512-sample stereo block with all 32 voices sounding: the audio thread's worst case. A block at
// 44.1 kHz lasts 11.6 ms; the mix should take a small fraction of that (target: under 0.5 ms).
void mixThirtyTwoVoices (benchmark::State& state)
{
    auto sample = std::make_shared<juce::AudioBuffer<float>> (2, 44100 * 4);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sample->getNumSamples(); ++i)
            sample->setSample (c, i, std::sin ((float) i * 0.01f));

    std::vector<tx5::SequencerRow> rows;
    for (int r = 0; r < 32; ++r)
    {
        tx5::SequencerRow row;
        row.steps.assign (16, false);
        row.steps[0] = true;
        row.sample = sample;
        row.sampleRate = 48000.0;
        rows.push_back (row);
    }

    tx5::SequencerAudioSource source;
    source.prepareToPlay (512, 44100.0);
    source.setPattern (rows, {});
    source.start();

    juce::AudioBuffer<float> out (2, 512);
    juce::AudioSourceChannelInfo info (&out, 0, 512);
    source.getNextAudioBlock (info);
    for (auto _ : state)
    {
        source.getNextAudioBlock (info);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
}
BENCHMARK (mixThirtyTwoVoices)->Unit (benchmark::kMicrosecond);

// The MIDI file is rewritten after every cell edit on the message thread: 16 rows of 64 steps (target: well
// under a frame, 1 ms).
void writeMidiForALargeGrid (benchmark::State& state)
{
    std::vector<std::vector<std::uint8_t>> rows (16, std::vector<std::uint8_t> (64, 0));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t s = r % 3; s < 64; s += 3)
            rows[r][s] = 1;
    const juce::StringArray names { "Kick", "Snare", "Hat", "Clap" };

    for (auto _ : state)
    {
        auto data = tx5::MidiFileGenerator::makeFileData (rows, names, {}, 120.0, 16);
        benchmark::DoNotOptimize (data.getData());
    }
}
BENCHMARK (writeMidiForALargeGrid)->Unit (benchmark::kMicrosecond);
} // namespace
