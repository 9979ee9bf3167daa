#include "core/AudioFormats.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
int firstSampleAbove (const juce::AudioBuffer<float>& buffer, float threshold)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (0, i)) > threshold)
            return i;
    return -1;
}
} // namespace

struct FormatCase
{
    test::FixtureFormat format;
    const char* extension;
    double sampleRate;
    int channels;
};

class BasicFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P (BasicFormats, ReadWithTheLengthAndTimingOfTheSource)
{
    const auto& c = GetParam();
    const auto source = test::makeClicks ({ 0.25, 0.5 }, c.sampleRate, 1.0, c.channels, 0.9f, 32);
    const auto file = test::makeTempFolder().getChildFile (juce::String ("clicks.") + c.extension);
    ASSERT_TRUE (test::writeAudioFile (file, source, c.sampleRate, c.format));

    juce::AudioBuffer<float> read;
    double sampleRate = 0;
    ASSERT_TRUE (test::readAudioFile (file, read, sampleRate));
    EXPECT_EQ (sampleRate, c.sampleRate);
    EXPECT_EQ (read.getNumChannels(), c.channels);
    EXPECT_EQ (read.getNumSamples(), source.getNumSamples());

    // Lossy coding smears the click a little; the onset must stay within a few samples.
    const auto expectedOnset = (int) (0.25 * c.sampleRate);
    EXPECT_NEAR (firstSampleAbove (read, 0.2f), expectedOnset, 4);
}

INSTANTIATE_TEST_SUITE_P (Formats, BasicFormats,
                          ::testing::Values (FormatCase { test::FixtureFormat::wav, "wav", 44100.0, 2 },
                                             FormatCase { test::FixtureFormat::wav, "WAV", 96000.0, 1 },
                                             FormatCase { test::FixtureFormat::aiff, "aif", 48000.0, 2 },
                                             FormatCase { test::FixtureFormat::flac, "flac", 44100.0, 1 },
                                             FormatCase { test::FixtureFormat::mp3, "mp3", 44100.0, 2 },
                                             FormatCase { test::FixtureFormat::mp3, "MP3", 48000.0, 1 }),
                          [] (const auto& info)
                          {
                              return (juce::String (info.param.extension) + "_" + juce::String ((int) info.param.sampleRate)
                                     + "_" + juce::String (info.param.channels) + "ch").toStdString();
                          });

TEST (Mp3GaplessInfo, AbsentForAStreamWithoutATag)
{
    juce::MemoryInputStream noise ("not an mp3 file at all, just some text that is long enough......", 64, false);
    EXPECT_FALSE (readMp3GaplessInfo (noise).has_value());
    EXPECT_EQ (noise.getPosition(), 0);
}

TEST (BasicFormats, OggVorbisIsRegistered)
{
    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    EXPECT_NE (manager.findFormatForFileExtension ("ogg"), nullptr);
    EXPECT_NE (manager.findFormatForFileExtension ("aiff"), nullptr);
    EXPECT_NE (dynamic_cast<TrimmedMp3AudioFormat*> (manager.findFormatForFileExtension ("mp3")), nullptr);
}

} // namespace tx5
