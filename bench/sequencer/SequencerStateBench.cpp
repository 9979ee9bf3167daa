/*
 * Times how long a StepSequencerComponent takes to read a large saved pattern back from a
 * ValueTree. Sixteen short WAV files go into a temporary home folder, one component is filled with
 * a pattern over them and saved to a tree, and every iteration reads that same tree into a new
 * component. The components are built and destroyed with the clock paused, so the figure is that
 * of readFromTree.
 */
#include "../analysis/DrumAudio.h"

#include "core/AudioFiles.h"
#include "sequencer/StepSequencerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
juce::File writeRowSamples (const juce::File& folder, int count)
{
    for (int n = 0; n < count; ++n)
    {
        juce::AudioBuffer<float> hit (1, 4410);
        // The sine advances 0.05 * (n + 1) radians per sample, so row 0 sounds at about 351 Hz and
        // row 15 at about 5.6 kHz.
        for (int i = 0; i < hit.getNumSamples(); ++i)
            hit.setSample (0, i, std::sin ((float) i * 0.05f * (float) (n + 1)) * std::exp (-(float) i / 800.0f));
        const auto file = folder.getChildFile ("row_" + juce::String (n) + ".wav");
        tx5::writeWavFile (file, hit, 44100.0, 16);
    }
    return folder;
}

/** A 4-bar, 16-row by 64-step pattern with a sample per row and a roll on every fourth cell. */
juce::ValueTree makeLargeTree (const juce::File& samples)
{
    tx5::StepSequencerComponent source { nullptr };
    source.initialise ({ 16, 16, 4, {} });
    source.setBars (4);
    for (int row = 0; row < 16; ++row)
    {
        source.assignSampleToRow (row, samples.getChildFile ("row_" + juce::String (row) + ".wav"));
        // Even rows fill steps 0, 2 .. 62 and odd rows 1, 3 .. 63, which gives 32 set steps in
        // each row.
        for (int step = row % 2; step < 64; step += 2)
            source.setStep (row, step, true, false);
        tx5::StepData roll;
        roll.rollStyle = 1;
        roll.rollCount = 3;
        roll.velocity = 0.8f;
        for (int step = 0; step < 64; step += 4)
            source.applyRollToCell (row, step, roll);
    }
    source.rebuildChannelButtons();
    juce::ValueTree tree ("stepSequencer");
    source.writeToTree (tree);
    return tree;
}

// A host opening a project restores the sequencer on the message thread (target: under 50 ms).
void restoreSixteenRowsOfSixtyFourSteps (benchmark::State& state)
{
    const auto home = juce::File::createTempFile ("sequencer_bench_home");
    home.createDirectory();
    // Set before JUCE starts, so that folders looked up through the environment from here on fall
    // inside the one deleted at the end.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI juce;
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);

    const auto samples = home.getChildFile ("samples");
    samples.createDirectory();
    writeRowSamples (samples, 16);
    const auto tree = makeLargeTree (samples);

    for (auto _ : state)
    {
        state.PauseTiming();
        auto sequencer = std::make_unique<tx5::StepSequencerComponent> (nullptr);
        sequencer->setSize (900, 300);
        state.ResumeTiming();

        sequencer->readFromTree (tree);
        benchmark::DoNotOptimize (sequencer->getGrid().getCells().data());

        state.PauseTiming();
        sequencer.reset();
        state.ResumeTiming();
    }

    // The logger is a local object, so the global pointer to it must be cleared before this
    // function returns.
    juce::Logger::setCurrentLogger (nullptr);
    home.deleteRecursively();
}
BENCHMARK (restoreSixteenRowsOfSixtyFourSteps)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace
