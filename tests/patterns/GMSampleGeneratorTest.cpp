/*
 * Covers the drum sounds of GMSampleGenerator: its constructor looks for WAV files by name through
 * an ordered list of folders, decodes what it finds and falls back to synthesis for a category
 * with no usable file. The fixture builds a temp folder tree and points the resources root at it,
 * so a test steers the search by writing files before it constructs a generator. Log lines show
 * the steps taken, and a sound's length shows which file it came from. The last tests call the
 * synthesis directly and compare it with computed samples, periods and seeded random draws.
 */
#include "core/RandomSeed.h"
#include "core/ResourcesRoot.h"
#include "core/platform/UserFolders.h"
#include "patterns/GMDrumSynthesis.h"
#include "patterns/GMSampleGenerator.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{

constexpr DrumCategory generalMidiCategories[] = { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat,
                                                   DrumCategory::Tom,  DrumCategory::Cymbal, DrumCategory::Perc };

/** A resources root and a program folder three levels deep in a temp tree, with no sample anywhere. */
class GMSampleFolders : public ::testing::Test
{
protected:
    // The root has to be set before a generator is built, because the search runs in the
    // constructor. The nested program folder gives the walk upwards parents that still lie inside
    // the temp tree.
    void SetUp() override
    {
        tree_ = test::makeTempFolder ("gm");
        root_ = tree_.getChildFile ("install");
        root_.createDirectory();
        program_ = tree_.getChildFile ("a").getChildFile ("b").getChildFile ("c");
        program_.createDirectory();
        setResourcesRootOverride (root_);
    }

    // The override outlives the fixture object, so it is reset here; otherwise later tests would
    // look in this test's folder.
    void TearDown() override { setResourcesRootOverride ({}); }

    /** A mono 44.1 kHz file of the given length whose samples all equal level. */
    static void writeLevel (const juce::File& file, int length, float level, int channels = 1, double rate = 44100.0)
    {
        // Only the first channel carries the level; further channels stay silent.
        juce::AudioBuffer<float> audio (channels, length);
        audio.clear();
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, level);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (test::writeAudioFile (file, audio, rate, test::FixtureFormat::wav, 24));
    }

    juce::File tree_, root_, program_;
};

TEST_F (GMSampleFolders, WithNoFilesAnywhereEverySoundIsSynthesisedAndLogged)
{
    test::LogCapture log;
    const GMSampleGenerator set (program_);

    // A missing name is logged once, not once per folder, which makes 35 lines. The first four are
    // the kick's: with the heading at index 0 they fill 1 to 4, and the kick's fallback line lands
    // at 5.
    EXPECT_EQ (log.count ("[GMSampleGenerator] WAV not found: "), 4 + 4 + 5 + 10 + 7 + 5);
    const auto lines = log.lines();
    const auto kickIndex = lines.indexOf ("[GMSampleGenerator] Using synthesized KICK");
    // indexOf gives -1 for an absent line, so this stops the test before the lines are indexed.
    ASSERT_GE (kickIndex, 5);
    EXPECT_EQ (lines[0], "[GMSampleGenerator] === Loading GM drum samples ===");
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE (lines[i].startsWith ("[GMSampleGenerator] WAV not found: ")) << lines[i];
    EXPECT_EQ (lines[1], "[GMSampleGenerator] WAV not found: 808_kick.wav");
    EXPECT_EQ (kickIndex, 5);
    for (const auto* name : { "SNARE", "HIHAT", "PERCUSSION", "TOM", "CYMBAL" })
        EXPECT_TRUE (log.contains ("[GMSampleGenerator] Using synthesized " + juce::String (name))) << name;
    EXPECT_EQ (lines[lines.size() - 1], "[GMSampleGenerator] === Done loading GM samples ===");

    for (const auto category : generalMidiCategories)
    {
        const auto& sound = set.getSample (category);
        EXPECT_EQ (sound.getNumChannels(), 1);
        EXPECT_EQ (sound.getNumSamples(), synthesisedDrumLength);
        EXPECT_GT (sound.getMagnitude (0, 0, sound.getNumSamples()), 0.05f) << (int) category;
    }
    EXPECT_TRUE (getUserDataFolder().isDirectory()); // looked in for its "Samples"

    const auto& ride = set.getSample (DrumCategory::Ride);
    EXPECT_EQ (ride.getNumChannels(), 1);
    EXPECT_EQ (ride.getNumSamples(), 0);
    EXPECT_EQ (&ride, &set.getSample (DrumCategory::Other)); // one shared empty buffer
}

// Files are added from the lowest priority to the highest and the earlier ones stay in place, so
// each new file has to win over them. The lengths 300, 400, 500 and 600 tell which one was loaded.
// The search takes one name through all folders before it tries the next name: a preferred name in
// the last folder beats a later name in an earlier folder.
TEST_F (GMSampleFolders, TheProgramFolderIsSearchedUpwardsAndEarlierFoldersAndNamesWin)
{
    // Only in the program's grandparent: found on the walk up.
    writeLevel (program_.getParentDirectory().getParentDirectory().getChildFile ("Samples/Bass Drum 1.wav"), 300, 0.25f);
    {
        test::LogCapture log;
        const GMSampleGenerator set (program_);
        EXPECT_EQ (set.getSample (DrumCategory::Kick).getNumSamples(), 300);
        EXPECT_TRUE (log.contains ("[GMSampleGenerator] Found WAV: "
                                   + program_.getParentDirectory().getParentDirectory().getFullPathName()));
        EXPECT_TRUE (log.contains ("[GMSampleGenerator] Loaded WAV: Bass Drum 1.wav (300 samples)"));
        EXPECT_FALSE (log.contains ("Using synthesized KICK"));
    }

    // "data"/"drums" is searched last, yet its 808 kick wins over every later name of the list.
    writeLevel (root_.getChildFile ("data/drums/808_kick.wav"), 400, 0.25f);
    // The temporary generator lives to the end of the full expression, so the returned reference
    // is still valid when the length is read.
    EXPECT_EQ (GMSampleGenerator (program_).getSample (DrumCategory::Kick).getNumSamples(), 400);

    // The same name in an earlier folder is found first: the resources root, then the user's folder before "drums".
    writeLevel (getUserDataFolder().getChildFile ("Samples/808_kick.wav"), 500, 0.25f);
    EXPECT_EQ (GMSampleGenerator (program_).getSample (DrumCategory::Kick).getNumSamples(), 500);
    writeLevel (root_.getChildFile ("Samples/808_kick.wav"), 600, 0.25f);
    EXPECT_EQ (GMSampleGenerator (program_).getSample (DrumCategory::Kick).getNumSamples(), 600);
    EXPECT_EQ (GMSampleGenerator::findSampleFile ("808_kick.wav", program_), root_.getChildFile ("Samples/808_kick.wav"));

    // TearDown only resets the root override. Left in place, the user's 808_kick.wav would be
    // found by a later test that expects no files.
    getUserDataFolder().getChildFile ("Samples").deleteRecursively();
}

TEST_F (GMSampleFolders, DecodingAveragesTheChannelsScalesLoudFilesAndKeepsThePitch)
{
    // Stereo, left 1.0 and right 0.0: a mono 0.5, not scaled.
    juce::AudioBuffer<float> stereo (2, 200);
    // Averaging comes before scaling: (1.0 + 0.0) / 2 = 0.5 needs no gain, while scaling the left
    // peak to 0.9 first would end at 0.45.
    stereo.clear();
    for (int i = 0; i < 200; ++i)
        stereo.setSample (0, i, 1.0f);
    const auto samples = root_.getChildFile ("Samples");
    samples.createDirectory();
    ASSERT_TRUE (test::writeAudioFile (samples.getChildFile ("808_snare.wav"), stereo, 44100.0, test::FixtureFormat::wav, 24));
    // Mono at full scale: scaled to 0.9. Quiet: kept.
    writeLevel (samples.getChildFile ("808_closed_hat.wav"), 200, 1.0f);
    writeLevel (samples.getChildFile ("808_clap.wav"), 200, 0.5f);
    // Not a sound at all: the next name is tried.
    samples.getChildFile ("808_lo_tom.wav").replaceWithText ("not audio");
    writeLevel (samples.getChildFile ("808_mid_tom.wav"), 200, 0.25f);
    // 48 kHz: resampled to 44.1 kHz, so it plays at pitch.
    ASSERT_TRUE (test::writeAudioFile (samples.getChildFile ("808_cymbal.wav"), test::makeSine (1000.0, 48000.0, 0.5),
                                       48000.0));

    test::LogCapture log;
    const GMSampleGenerator set (program_);

    const auto& snare = set.getSample (DrumCategory::Snare);
    ASSERT_EQ (snare.getNumChannels(), 1);
    EXPECT_NEAR (snare.getSample (0, 100), 0.5f, 1e-6f);
    EXPECT_NEAR (set.getSample (DrumCategory::HiHat).getMagnitude (0, 0, 200), 0.9f, 1e-6f);
    EXPECT_NEAR (set.getSample (DrumCategory::Perc).getSample (0, 100), 0.5f, 1e-6f);

    EXPECT_TRUE (log.contains ("[GMSampleGenerator] Failed to read WAV: " + samples.getChildFile ("808_lo_tom.wav").getFullPathName()));
    EXPECT_EQ (set.getSample (DrumCategory::Tom).getNumSamples(), 200);

    // Half a second at 48 kHz is 24000 samples and becomes 24000 x 44100 / 48000 = 22050. Without
    // the conversion a cycle would last 48 samples and sound at about 919 Hz.
    const auto& cymbal = set.getSample (DrumCategory::Cymbal);
    EXPECT_NEAR (cymbal.getNumSamples(), 22050, 1);
    // One cycle of 1 kHz at 44.1 kHz: rising zero crossings 44.1 samples apart.
    EXPECT_NEAR (test::risingZeroCrossingPeriod (cymbal, 0, 1000, 10000), 44.1, 0.05);
}

TEST (GMDrumSynthesis, TheKickStartsAtTwoHundredHertzWithItsClick)
{
    const auto kick = synthesiseDrum (DrumCategory::Kick);
    ASSERT_EQ (kick.getNumSamples(), synthesisedDrumLength);
    // The phase advances before the first sample is taken, so that sample holds one step of the
    // 200 Hz sine, 0.8 x 0.0285 = 0.0228, on top of the click's 0.4.
    EXPECT_NEAR (kick.getSample (0, 0), 0.8 * std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 / 44100.0) + 0.4,
                 1e-6);
    EXPECT_NEAR (kick.getSample (0, 0), 0.4228f, 1e-4f);

    // Past the click the pitch falls from 200 Hz towards 50 Hz.
    const auto early = test::risingZeroCrossingPeriod (kick, 0, 100, 1500);
    // 200 Hz has a period of 220.5 samples and 50 Hz one of 882; the late period stays below 882
    // because the pitch is still above 50 Hz.
    const auto late = test::risingZeroCrossingPeriod (kick, 0, 6000, synthesisedDrumLength);
    EXPECT_GT (early, 0.0);
    EXPECT_GT (late, 1.5 * early);
    EXPECT_LT (late, 44100.0 / 50.0);
}

TEST (GMDrumSynthesis, TheSnareIsTheSameEveryRunTheHatAndCymbalFollowTheRandomSeed)
{
    EXPECT_TRUE (test::sameSamples (synthesiseDrum (DrumCategory::Snare), synthesiseDrum (DrumCategory::Snare)));
    EXPECT_FALSE (test::sameSamples (synthesiseDrum (DrumCategory::HiHat), synthesiseDrum (DrumCategory::HiHat)));
    EXPECT_FALSE (test::sameSamples (synthesiseDrum (DrumCategory::Cymbal), synthesiseDrum (DrumCategory::Cymbal)));

    juce::AudioBuffer<float> first, second;
    {
        // Each scope restarts the random sequence at seed 7, so the two hats draw the same
        // numbers.
        const ScopedRandomSeed seed (7);
        first = synthesiseDrum (DrumCategory::HiHat);
    }
    {
        const ScopedRandomSeed seed (7);
        second = synthesiseDrum (DrumCategory::HiHat);
    }
    EXPECT_TRUE (test::sameSamples (first, second));

    // The snare's noise is mt19937 seeded with 42: its first sample from the first draw.
    std::mt19937 engine (42);
    // The upper 24 bits of a draw, times 2^-24, give a float in [0, 1) without rounding. The noise
    // term then spans -0.3375 to 0.3375, and the 340 Hz tone is already one step in, as in the
    // kick.
    const float u = (float) (engine() >> 8) * (1.0f / 16777216.0f);
    const float expected = (0.675f * u - 0.3375f) + 0.2625f * std::sin (juce::MathConstants<float>::twoPi * (340.0f / 44100.0f))
                           + 0.375f;
    EXPECT_NEAR (synthesiseDrum (DrumCategory::Snare).getSample (0, 0), expected, 1e-6f);
}

TEST (GMDrumSynthesis, OnlyTheSixGeneralMidiCategoriesHaveASound)
{
    for (const auto category : generalMidiCategories)
        EXPECT_FALSE (synthesisedDrumName (category).isEmpty());
    const auto ride = synthesiseDrum (DrumCategory::Ride);
    EXPECT_EQ (ride.getNumChannels(), 1);
    EXPECT_EQ (ride.getNumSamples(), 0);
}

} // namespace
} // namespace tx5
