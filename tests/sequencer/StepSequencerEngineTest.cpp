/*
 * Plays a sequencer component through a real audio source and measures at which samples its hits
 * sound. The fixture connects the two by callbacks: a sync copies the grid into the source, start
 * and stop drive it, and the component reads its step and phase back. The test pulls audio blocks
 * itself, so no audio device is needed and positions are exact. The source must be prepared before
 * the first block is pulled.
 */
#include "sequencer/StepSequencerComponent.h"

#include "audio/SequencerAudioSource.h"
#include "core/ServiceLocator.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

/** Wires a sequencer to a real sequencer audio source the way its host page does. */
class EngineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Not a member of the fixture, so the setting would outlast the test; TearDown switches it
        // back on.
        microFadeEnabled = false;
        source.prepareToPlay (512, 44100.0);
        sequencer.onAudioEngineStart = [this] { source.start(); };
        sequencer.onAudioEngineStop = [this] { source.stop(); };
        sequencer.onSyncToAudioEngine = [this] { push(); };
        sequencer.onRowVolumeChanged = [this] (int row, float gain) { source.setRowVolume (row, gain); };
        sequencer.getAudioEngineStep = [this] { return source.getCurrentStep(); };
        sequencer.getAudioEngineStepPhase = [this] { return source.getCurrentStepPhase(); };
        sequencer.isAudioEnginePlaying = [this] { return source.isPlaying(); };
        // Counts hits played outside the engine; with the engine connected the count has to stay
        // 0.
        sequencer.onTriggerSample = [this] (int, const juce::File&, float, float) { ++oneShots; };
    }
    void TearDown() override { microFadeEnabled = true; }

    // Hands over the whole grid and the tempo at once. The source gets copies of the rows, so
    // later edits reach it only with the next sync.
    void push()
    {
        const auto& grid = sequencer.getGrid();
        std::vector<SequencerRow> rows;
        for (int r = 0; r < grid.getNumRows(); ++r)
        {
            SequencerRow row;
            for (auto cell : grid.getCells()[(size_t) r])
                row.steps.push_back (cell != 0);
            row.stepData = grid.getAllStepData()[(size_t) r];
            row.sample = sampleFor (sequencer.getRowPlayFile (r));
            row.soloed = grid.isRowSoloed (r);
            row.volume = sequencer.getRowGain (r);
            rows.push_back (std::move (row));
        }
        SequencerTiming timing;
        timing.bars = grid.getNumBars();
        timing.stepsPerBar = grid.getStepsPerBar();
        source.setPattern (rows, timing);
        source.setTempo (sequencer.getTempo());
    }

    std::shared_ptr<const juce::AudioBuffer<float>> sampleFor (const juce::File& file)
    {
        // A row without an existing file gets a null sample.
        if (! file.existsAsFile())
            return nullptr;
        auto buffer = std::make_shared<juce::AudioBuffer<float>>();
        double rate = 0.0;
        EXPECT_TRUE (test::readAudioFile (file, *buffer, rate));
        return buffer;
    }

    // Pulls blocks of 512 until at least the given number of samples has been played, and returns
    // the onsets counted from the start of this call. An onset is a sample above 0.1 that follows
    // one at or below it, so a click counts once however long it stays loud. The previous value is
    // carried across blocks; otherwise a click lying over a block edge would count twice.
    std::vector<int> onsets (int samples)
    {
        juce::AudioBuffer<float> block (1, 512);
        std::vector<int> found;
        float previous = 0.0f;
        for (int done = 0; done < samples; done += 512)
        {
            juce::AudioSourceChannelInfo info (&block, 0, 512);
            source.getNextAudioBlock (info);
            for (int i = 0; i < 512; ++i)
            {
                const float value = std::abs (block.getSample (0, i));
                if (value > 0.1f && previous <= 0.1f)
                    found.push_back (done + i);
                previous = value;
            }
        }
        return found;
    }

    // Declared before the sequencer and so destroyed after it, because the sequencer's callbacks
    // use the source.
    SequencerAudioSource source;
    StepSequencerComponent sequencer { ServiceLocator::getRegistry() };
    int oneShots = 0;
};

TEST_F (EngineFixture, TheGridPlaysThroughTheAudioSourceAndTheTimerFollowsIt)
{
    const auto folder = test::makeTempFolder();
    const auto kick = folder.getChildFile ("kick.wav");
    ASSERT_TRUE (test::writeAudioFile (kick, test::makeClicks ({ 0.0 }, 44100.0, 0.01, 1, 0.8f, 16), 44100.0));
    sequencer.assignSampleToRow (0, kick);
    for (int s : { 0, 4, 8, 12 })
        sequencer.setStep (0, s, true, false);
    // Splits step 8 in two. At 120 BPM and 44100 Hz a step is 5512.5 samples, counted below as
    // 5512, and the second hit follows half a step later, after 2756.
    StepData roll;
    roll.rollStyle = 1;
    roll.rollCount = 2;
    sequencer.applyRollToCell (0, 8, roll);

    sequencer.togglePlayback();
    EXPECT_TRUE (source.isPlaying());
    // 172 blocks end just before the second loop starts at 88200.
    EXPECT_EQ (onsets (512 * 172), (std::vector<int> { 0, 4 * 5512, 8 * 5512, 8 * 5512 + 2756, 12 * 5512 }));
    EXPECT_EQ (oneShots, 0);

    // Called by hand, because the test does not run the message loop that would fire the timer.
    sequencer.timerCallback();
    EXPECT_EQ (sequencer.getCurrentStep(), source.getCurrentStep());
    EXPECT_TRUE (sequencer.isPlaying());

    sequencer.togglePlayback();
    EXPECT_FALSE (source.isPlaying());
    EXPECT_EQ (oneShots, 0);
}

} // namespace
} // namespace tx5
