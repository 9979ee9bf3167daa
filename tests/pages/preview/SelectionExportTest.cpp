#include "pages/preview/SelectionExport.h"

#include "audio/PreSliceProcessingPair.h"
#include "core/AudioFormats.h"
#include "core/platform/UserFolders.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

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

} // namespace tx5
