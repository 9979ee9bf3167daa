#include "pages/preview/SelectionExport.h"

#include "audio/PreSliceProcessingPair.h"
#include "core/AudioFormats.h"
#include "core/CheckedFileOutputStream.h"
#include "core/platform/UserFolders.h"
#include "support/AudioFixtures.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"
#include "support/ThreadDraws.h"

#include <gtest/gtest.h>

#include <limits>

namespace tx5
{

namespace
{
int countTempSelections()
{
    return getPrivateTempFolder().getNumberOfChildFiles (juce::File::findFiles, "temp_*.tx5_selection.wav");
}

class SelectionExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerBasicFormats (formats_);
        folder_ = test::makeTempFolder ("export");
    }

    juce::File write (const juce::String& name, double seconds, int channels, double rate,
                      test::FixtureFormat format = test::FixtureFormat::wav)
    {
        const auto file = folder_.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeNoiseBursts ({ 0.0 }, seconds, rate, seconds, channels, 0.3f), rate, format));
        return file;
    }

    struct Rendered
    {
        double seconds = 0.0;
        int channels = 0;
        int bits = 0;
        double rate = 0.0;
    };

    Rendered inspect (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats_.createReaderFor (file));
        if (reader == nullptr)
            return {};
        return { (double) reader->lengthInSamples / reader->sampleRate, (int) reader->numChannels,
                 (int) reader->bitsPerSample, reader->sampleRate };
    }

    juce::AudioFormatManager formats_;
    juce::File folder_;
};
} // namespace

TEST_F (SelectionExportTest, WholeUnchangedFileIsPassedThroughInItsOwnFormat)
{
    const std::pair<const char*, test::FixtureFormat> sources[] = { { "loop.wav", test::FixtureFormat::wav },
                                                                    { "loop.aiff", test::FixtureFormat::aiff },
                                                                    { "loop.flac", test::FixtureFormat::flac } };
    for (const auto& [name, format] : sources)
    {
        SelectionExport job;
        job.source = write (name, 1.0, 2, 44100.0, format);
        const int before = countTempSelections();
        EXPECT_EQ (job.run (formats_), job.source) << name;

        // Ends within a millisecond of the file's count as the whole file.
        job.startSeconds = 0.0005;
        job.endSeconds = 1.0 - 0.0005;
        EXPECT_EQ (job.run (formats_), job.source) << name;
        EXPECT_EQ (countTempSelections(), before) << name;
    }
}

TEST_F (SelectionExportTest, SpeedShortensTheRenderAtTheSourceRate)
{
    SelectionExport job;
    job.source = write ("loop.wav", 3.0, 2, 48000.0);
    job.speed = 1.2;
    const auto file = job.run (formats_);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), getPrivateTempFolder());
    EXPECT_TRUE (file.getFileName().matchesWildcard ("temp_*.tx5_selection.wav", false));
    const auto rendered = inspect (file);
    EXPECT_NEAR (rendered.seconds, 3.0 / 1.2, 0.05);
    EXPECT_EQ (rendered.channels, 2);
    EXPECT_EQ (rendered.bits, 16);
    EXPECT_DOUBLE_EQ (rendered.rate, 48000.0);
}

TEST_F (SelectionExportTest, PartialRangeMonoSourceAndDynamics)
{
    PreSliceProcessingPair dynamics;
    PreSliceParams params;
    params.limiter.enabled = true;
    dynamics.setParams (params);

    SelectionExport job;
    job.source = write ("mono.wav", 4.0, 1, 44100.0);
    job.startSeconds = 3.0; // either order
    job.endSeconds = 1.0;
    const auto plain = inspect (job.run (formats_));
    EXPECT_NEAR (plain.seconds, 2.0, 0.03);
    EXPECT_EQ (plain.channels, 1);

    job.dynamicsActive = true;
    job.dynamics = &dynamics;
    job.startSeconds = 0.0;
    job.endSeconds = 10.0; // clamped to the file
    const auto limited = inspect (job.run (formats_));
    EXPECT_NEAR (limited.seconds, 4.0, 0.03);
}

TEST_F (SelectionExportTest, TheLimiterCeilingHoldsInTheExportedFile)
{
    // Full-scale drum-like bursts over a low tone, limited to -12 dB.
    const auto source = folder_.getChildFile ("loud.wav");
    auto loud = test::makeNoiseBursts ({ 0.1, 0.6, 1.1 }, 0.1, 44100.0, 1.5, 2, 0.9f);
    for (int c = 0; c < 2; ++c)
        loud.addFrom (c, 0, test::makeSine (60.0, 44100.0, 1.5, 1, 0.1f), 0, 0, loud.getNumSamples());
    ASSERT_TRUE (test::writeAudioFile (source, loud, 44100.0));

    PreSliceProcessingPair dynamics;
    PreSliceParams params;
    params.limiter.enabled = true;
    params.limiter.ceiling = -12.0f;
    dynamics.setParams (params);
    SelectionExport job;
    job.source = source;
    job.dynamicsActive = true;
    job.dynamics = &dynamics;

    juce::AudioBuffer<float> exported;
    double exportedRate = 0.0;
    ASSERT_TRUE (test::readAudioFile (job.run (formats_), exported, exportedRate));
    const auto peak = exported.getMagnitude (0, exported.getNumSamples());
    // The tempo stage runs after the chain even at speed 1 and moves peaks by a few 16-bit steps (~0.003 dB).
    EXPECT_LE (peak, juce::Decibels::decibelsToGain (-11.98f));
    EXPECT_GT (peak, juce::Decibels::decibelsToGain (-12.5f));
}

// A render that does not reach the disk whole is deleted, so the slicing job finds no usable input; and a
// compressed source whose header claims billions of samples renders what it holds.
TEST_F (SelectionExportTest, AFailedWriteLeavesNoFileAndAClaimedLengthRendersWhatTheFileHolds)
{
    struct FullDiskReset
    {
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    SelectionExport job;
    job.source = write ("loop.wav", 1.0, 2, 44100.0);
    job.speed = 1.2;
    const auto before = countTempSelections();
    const auto temp = getPrivateTempFolder();
    CheckedFileOutputStream::fullDiskIn = [temp] (const juce::File& where) { return where == temp; };
    EXPECT_FALSE (job.run (formats_).existsAsFile());
    CheckedFileOutputStream::fullDiskIn = nullptr;
    EXPECT_EQ (countTempSelections(), before);

    const auto claimed = folder_.getChildFile ("claim.flac");
    const auto bytes = test::makeFlacClaimingSamples (44100, std::numeric_limits<int>::max());
    ASSERT_TRUE (claimed.replaceWithData (bytes.getData(), bytes.getSize()));
    PreSliceProcessingPair dynamics;
    PreSliceParams params;
    params.limiter.enabled = true;
    dynamics.setParams (params);
    job.source = claimed;
    job.startSeconds = 0.0;
    job.endSeconds = 1.0e6;
    const test::ScopedMemoryLimit limit (1u << 30);
    for (const auto withDynamics : { false, true })
    {
        job.dynamicsActive = withDynamics;
        job.dynamics = withDynamics ? &dynamics : nullptr;
        const auto rendered = inspect (job.run (formats_));
        EXPECT_NEAR (rendered.seconds, 1.0 / 1.2, 0.03) << withDynamics;
    }
}

TEST_F (SelectionExportTest, EveryExportIsANewFileAndAMissingSourceGivesNone)
{
    SelectionExport job;
    job.source = write ("loop.wav", 1.0, 2, 44100.0);
    job.pitchSemitones = 3.0;
    const auto first = job.run (formats_);
    const auto second = job.run (formats_);
    EXPECT_NE (first, second);
    EXPECT_TRUE (first.existsAsFile() && second.existsAsFile());

    job.source = folder_.getChildFile ("gone.wav");
    EXPECT_FALSE (job.run (formats_).existsAsFile());
}

TEST_F (SelectionExportTest, TempNamesDrawnOnSeveralThreadsAtOnceFollowTheFixedSeed)
{
    const auto name = [] { return SelectionExport::makeTempFile().getFileName(); };
    const auto first = test::drawOnThreads (77, 3, 100, name);
    EXPECT_EQ (first, test::drawOnThreads (77, 3, 100, name));
    for (const auto& stream : first)
        for (const auto& fileName : stream)
        {
            const auto hex = fileName.fromFirstOccurrenceOf ("temp_", false, false).upToFirstOccurrenceOf (".", false, false);
            ASSERT_TRUE (fileName.startsWith ("temp_") && fileName.endsWith (".tx5_selection.wav")) << fileName;
            ASSERT_TRUE (hex.isNotEmpty() && hex.length() <= 8 && hex.containsOnly ("0123456789abcdef") && ! hex.startsWith ("0"))
                << fileName;
        }
}

} // namespace tx5
