/*
 * Renders small step patterns through renderPattern and checks the resulting audio sample by
 * sample. The tests write short click files to a temporary folder, pair them by index with rows of
 * cells, and read timing from where the first loud sample lands and level from its height. Skipped
 * rows show in the progress values, which the callback collects. At the default tempo a bar of 16
 * steps lasts 88200 samples at 44.1 kHz, so one step is 5512.5 samples, and most expected
 * positions follow from that.
 */
#include "sequencer/PatternRender.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>


namespace tx5
{
namespace
{

// Turns step numbers into a row of 0 and 1. Each number must be below the step count, as the
// writes are unchecked.
std::vector<std::uint8_t> cells (int steps, std::initializer_list<int> on)
{
    std::vector<std::uint8_t> row ((size_t) steps, 0);
    for (int s : on)
        row[(size_t) s] = 1;
    return row;
}

// The click sits at time 0 of the file, so in a render its peak marks where the step begins. The
// write is checked with EXPECT because an ASSERT cannot be used in a function that returns a
// value.
juce::File writeClickFile (const juce::File& folder, const juce::String& name, double rate, float amplitude,
                           int channels = 1, double lengthSeconds = 0.05)
{
    auto buffer = test::makeClicks ({ 0.0 }, rate, lengthSeconds, channels, amplitude);
    const auto file = folder.getChildFile (name);
    EXPECT_TRUE (test::writeAudioFile (file, buffer, rate, test::FixtureFormat::wav, 24));
    return file;
}

// Searches from the given sample on and returns its index, or -1 if nothing exceeds 0.1. Starting
// past a known click finds the next one.
int firstPeakAfter (const juce::AudioBuffer<float>& buffer, int channel, int from)
{
    for (int i = from; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > 0.1f)
            return i;
    return -1;
}

class PatternRenderTest : public ::testing::Test
{
protected:
    juce::File folder = test::makeTempFolder();
};

// Two seconds are 88200 samples and the tail adds 22050, half a second, which makes 110250. The
// click file is mono, so finding the second click on channel 1 also shows that mono reaches both
// channels.
TEST_F (PatternRenderTest, OneBarAt120BpmIsTwoSecondsPlusTail)
{
    PatternRenderInput input;
    input.cells = { cells (16, { 0, 4 }) };
    input.rowFiles = { writeClickFile (folder, "k.wav", 44100.0, 0.5f) };
    double rate = 0.0;
    std::vector<float> progress;
    const auto out = renderPattern (input, rate, [&progress] (float p) { progress.push_back (p); });

    EXPECT_DOUBLE_EQ (rate, 44100.0);
    ASSERT_EQ (out->getNumChannels(), 2);
    EXPECT_EQ (out->getNumSamples(), 110250);
    EXPECT_EQ (firstPeakAfter (*out, 0, 0), 0);
    // Starts at 1 to pass the click on step 0; step 4 begins at 4 * 5512.5 = 22050.
    EXPECT_EQ (firstPeakAfter (*out, 1, 1), 22050);
    EXPECT_EQ (progress, (std::vector<float> { 1.0f }));
}

// Step 1 moves from 5512.5 to 5512.5 + 1378.125 = 6890.625, cut to 6890. Step 2 is even and stays
// at 11025.
TEST_F (PatternRenderTest, SwingDelaysOddStepsByAQuarterStepAtFiftyPercent)
{
    PatternRenderInput input;
    input.cells = { cells (16, { 1, 2 }) };
    input.rowFiles = { writeClickFile (folder, "s.wav", 44100.0, 0.5f) };
    input.swingPercent = 50.0;
    double rate = 0.0;
    const auto out = renderPattern (input, rate, {});
    const double samplesPerStep = 88200.0 / 16.0;
    EXPECT_EQ (firstPeakAfter (*out, 0, 0), (int) (samplesPerStep + 0.25 * samplesPerStep));
    // 7000 lies between the two clicks, so the search skips the delayed one.
    EXPECT_EQ (firstPeakAfter (*out, 0, 7000), (int) (2 * samplesPerStep));
}

TEST_F (PatternRenderTest, StereoSamplesKeepTheirChannelsAndMonoFeedsBoth)
{
    auto stereo = test::makeClicks ({ 0.0 }, 44100.0, 0.05, 2, 0.5f);
    // Halves the right channel alone, so that swapped or summed channels would give other values
    // than 0.5 and 0.25.
    stereo.applyGain (1, 0, stereo.getNumSamples(), 0.5f);
    const auto stereoFile = folder.getChildFile ("st.wav");
    ASSERT_TRUE (test::writeAudioFile (stereoFile, stereo, 44100.0, test::FixtureFormat::wav, 24));

    PatternRenderInput input;
    input.cells = { cells (16, { 0 }) };
    input.rowFiles = { stereoFile };
    double rate = 0.0;
    const auto out = renderPattern (input, rate, {});
    EXPECT_NEAR (out->getSample (0, 0), 0.5f, 1e-3f);
    EXPECT_NEAR (out->getSample (1, 0), 0.25f, 1e-3f);
}

// Two clicks of 0.8 on the same step add up to 1.6, which is scaled down to 0.95. One alone peaks
// at 0.8 and must stay there: the scaling does not raise quiet mixes.
TEST_F (PatternRenderTest, OnlyAClippingMixIsScaledToPointNineFive)
{
    const auto loud = writeClickFile (folder, "loud.wav", 44100.0, 0.8f);
    PatternRenderInput input;
    input.cells = { cells (16, { 0 }), cells (16, { 0 }) };
    input.rowFiles = { loud, loud };
    double rate = 0.0;
    auto out = renderPattern (input, rate, {});
    EXPECT_NEAR (out->getMagnitude (0, 0, out->getNumSamples()), 0.95f, 1e-4f);

    input.cells = { cells (16, { 0 }), cells (16, {}) };
    out = renderPattern (input, rate, {});
    EXPECT_NEAR (out->getMagnitude (0, 0, out->getNumSamples()), 0.8f, 1e-4f);
}

TEST_F (PatternRenderTest, SamplesOfAnotherRateAreResampledTo441)
{
    // A 48 kHz click two steps in: its peak must land where a 44.1 kHz one would.
    auto buffer = test::makeClicks ({ 0.01 }, 48000.0, 0.05, 1, 0.5f, 32);
    const auto file = folder.getChildFile ("48k.wav");
    ASSERT_TRUE (test::writeAudioFile (file, buffer, 48000.0, test::FixtureFormat::wav, 24));

    PatternRenderInput input;
    input.cells = { cells (16, { 2 }) };
    input.rowFiles = { file };
    double rate = 0.0;
    const auto out = renderPattern (input, rate, {});
    // The click is 0.01 s into the file, 441 samples at 44.1 kHz, so the peak belongs near 11024 +
    // 441 = 11465. Played without resampling it would come at 480 samples, some 39 too late and
    // far outside the tolerance of 3, which covers rounding and the resampler.
    const int expected = 2 * 5512 + (int) (0.01 * 44100.0);
    EXPECT_NEAR (firstPeakAfter (*out, 0, 0), expected, 3);
}

TEST_F (PatternRenderTest, UnreadableRowsAreLeftOutAndTheRestIsMixed)
{
    const auto broken = folder.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    PatternRenderInput input;
    input.cells = { cells (16, { 0 }), cells (16, { 4 }) };
    input.rowFiles = { broken, writeClickFile (folder, "ok.wav", 44100.0, 0.5f) };
    double rate = 0.0;
    std::vector<float> progress;
    const auto out = renderPattern (input, rate, [&progress] (float p) { progress.push_back (p); });
    EXPECT_EQ (firstPeakAfter (*out, 0, 0), 22050);
    // Progress is the number of mixed rows over all rows. The broken row reports nothing, so with
    // one of two rows mixed the last value is 0.5 and 1.0 is not reached.
    EXPECT_EQ (progress, (std::vector<float> { 0.5f }));
}

// A row's silent sample of the given length beside a click row: past the preview cache's 60 s it is left out
// undecoded, and the click row is mixed all the same.
TEST_F (PatternRenderTest, ARowSampleTooLongIsLeftOutAndTheOthersAreMixed)
{
    // The first two cases stand a second either side of the 60 s bound; the third is long enough
    // for decoding to show in memory use.
    const struct
    {
        const char* label;
        double seconds;
        bool mixed;
    } cases[] = {
        { "within the bound", 59.0, true },
        { "a second past it", 61.0, false },
        { "forty minutes", 2400.0, false },
    };
    const auto click = writeClickFile (folder, "ok.wav", 44100.0, 0.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto file = folder.getChildFile ("long.wav");
        ASSERT_TRUE (test::writeSparseWav (file, 2, 44100, (juce::int64) (c.seconds * 44100)));
        PatternRenderInput input;
        // The long row is silent, so the first peak belongs to the click row in every case, at
        // step 4.
        input.cells = { cells (16, { 0 }), cells (16, { 4 }) };
        input.rowFiles = { file, click };
        test::LogCapture log;
        std::vector<float> progress;
        double rate = 0.0;
        // Created after the files are written and just before the render, so that it measures the
        // render's growth.
        const test::PeakMemoryGrowth peak;
        const auto out = renderPattern (input, rate, [&progress] (float p) { progress.push_back (p); });
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (firstPeakAfter (*out, 0, 0), 22050) << "the click row";
        // The extra brackets keep the macro from splitting the braced lists at their commas.
        EXPECT_EQ (progress, (c.mixed ? std::vector<float> { 0.5f, 1.0f } : std::vector<float> { 0.5f }));
        EXPECT_EQ (log.contains ("[StepSequencer] Row 0: Failed to load sample: long.wav"), ! c.mixed);
        // Forty minutes of stereo at 44.1 kHz take about 847 MB as floats, far over the 64 MiB
        // limit. The 61 s file would take about 22 MB, so the limit would prove nothing there.
        if (c.seconds > 600.0)
        {
            EXPECT_LT (peak.bytes(), (std::size_t (64) << 20) * test::residentMemoryScale) << "never decoded";
        }
    }
}

// Rows and files are matched by index. The third call fails because the row with a hit has no file
// at its index; the fourth adds one and passes, although the first row is empty.
TEST_F (PatternRenderTest, CanRenderNeedsAnExistingFileWithHits)
{
    const auto file = writeClickFile (folder, "c.wav", 44100.0, 0.5f);
    EXPECT_FALSE (canRenderPattern ({ cells (16, { 0 }) }, { folder.getChildFile ("missing.wav") }));
    EXPECT_FALSE (canRenderPattern ({ cells (16, {}) }, { file }));
    EXPECT_FALSE (canRenderPattern ({ cells (16, {}), cells (16, { 3 }) }, { file }));
    EXPECT_TRUE (canRenderPattern ({ cells (16, {}), cells (16, { 3 }) }, { file, file }));
}

} // namespace
} // namespace tx5
