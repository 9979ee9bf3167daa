#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DecodedThumbnail.h"
#include "support/ClaimingFiles.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// Each crafted file through the readers, a resample and a thumbnail, in a process that could not hold its claim:
// what it holds, or refused (or, for a decoder that fails where the audio stops, a failed read), and memory far
// below the claim. A thumbnail shows what the decoder gave in every case.
class ClaimingFileReads : public ::testing::TestWithParam<test::ClaimingFile>
{
};

TEST_P (ClaimingFileReads, ReadResampledAndThumbnailedAsWhatItHoldsOrRefused)
{
    const auto& c = GetParam();
    const auto bytes = c.bytes();
    ASSERT_GT (bytes.getSize(), 0u);
    const auto file = test::makeTempFolder().getChildFile (juce::String ("claim.") + c.extension);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    juce::AudioThumbnailCache cache (1);
    const test::PeakMemoryGrowth peak;
    {
        const test::ScopedMemoryLimit limit (1u << 30);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        if (c.heldSamples < 0)
        {
            EXPECT_EQ (reader, nullptr);
            EXPECT_FALSE (readWholeFile (formats, file, audio, rate, DecodeBudget::ownFile()));
        }
        else
        {
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ ((int) reader->numChannels, c.channels);
            EXPECT_TRUE (isPlayableSampleRate (reader->sampleRate));
            // What callers size before they read is no more than the bytes could hold.
            EXPECT_LE (reader->lengthInSamples, (juce::int64) bytes.getSize() * 8192);

            ASSERT_EQ (readSection (*reader, 0, reader->lengthInSamples, audio, DecodeBudget::ownFile(), {}), c.readsWhole);
            if (c.readsWhole)
            {
                EXPECT_GE (audio.getNumSamples(), c.heldSamples);
                EXPECT_LE (audio.getNumSamples(), c.heldSamples + c.slack);
            }

            std::unique_ptr<juce::AudioFormatReader> again (formats.createReaderFor (file));
            ASSERT_EQ (readWholeFileAtRate (*again, 2.0 * again->sampleRate, audio, DecodeBudget::ownFile(), {}), c.readsWhole);
            if (c.readsWhole)
            {
                EXPECT_GE (audio.getNumSamples(), 2 * c.heldSamples - 1);
                EXPECT_LE (audio.getNumSamples(), 2 * (c.heldSamples + c.slack));
            }
        }
    }

    {
        const test::ScopedMemoryLimit limit (1u << 30);
        DecodedThumbnail thumbnail (512, formats, cache);
        ASSERT_EQ (thumbnail.setFile (file), c.heldSamples >= 0);
        if (c.heldSamples >= 0)
        {
            ASSERT_TRUE (test::pumpUntil ([&] { return thumbnail.isFullyLoaded(); }));
            EXPECT_EQ (thumbnail.getNumChannels(), c.channels);
            EXPECT_GE (thumbnail.getNumSamplesFinished(), c.heldSamples);
            EXPECT_LE (thumbnail.getNumSamplesFinished(), c.heldSamples + c.slack);
        }
        else
        {
            EXPECT_EQ (thumbnail.getTotalLength(), 0.0);
        }
    }
    EXPECT_LT (peak.bytes(), test::claimingFilePeakBytes);
}

// The edges of the rates a device plays: a file just inside reads, one just outside is unreadable.
TEST (PlayableRates, FilesOfARateNoDevicePlaysAreUnreadable)
{
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    for (const auto& [rate, readable] : { std::pair { 999, false }, { 1000, true }, { 768000, true }, { 768001, false }, { 0, false } })
    {
        SCOPED_TRACE (rate);
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (test::makeWavAtRate (rate, 100), true)));
        EXPECT_EQ (reader != nullptr, readable);
    }
}

// A thumbnail of a WAV, whose bytes bound its length, shows the length at once; an MP3's once decoded. Both end
// with the levels of the whole file.
TEST (DecodedThumbnails, ShowTheWholeFileAndABoundedLengthAtOnce)
{
    const auto folder = test::makeTempFolder();
    const auto tone = test::makeSine (440.0, 44100.0, 1.0, 2, 0.5f);
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    juce::AudioThumbnailCache cache (4);
    for (const auto format : { test::FixtureFormat::wav, test::FixtureFormat::mp3 })
    {
        const auto file = folder.getChildFile (format == test::FixtureFormat::wav ? "tone.wav" : "tone.mp3");
        ASSERT_TRUE (test::writeAudioFile (file, tone, 44100.0, format));
        SCOPED_TRACE (file.getFileName());
        DecodedThumbnail thumbnail (512, formats, cache);
        auto loaded = 0;
        thumbnail.onLoaded = [&] { ++loaded; };
        ASSERT_TRUE (thumbnail.setFile (file));
        EXPECT_EQ (thumbnail.getTotalLength(), format == test::FixtureFormat::wav ? 1.0 : 0.0);
        ASSERT_TRUE (test::pumpUntil ([&] { return loaded == 1; }));
        EXPECT_TRUE (thumbnail.isFullyLoaded());
        EXPECT_NEAR (thumbnail.getTotalLength(), 1.0, 1.0e-6);
        EXPECT_EQ (thumbnail.getNumChannels(), 2);
        EXPECT_NEAR (thumbnail.getApproximatePeak(), 0.5f, 0.03f);
        const auto [low, high] = [&] { float l = 0, h = 0; thumbnail.getApproximateMinMax (0.9, 1.0, 1, l, h); return std::pair { l, h }; }();
        EXPECT_NEAR (high, 0.5f, 0.03f);
        EXPECT_NEAR (low, -0.5f, 0.03f);

        // Taken from the cache the second time: fully there when set.
        DecodedThumbnail again (512, formats, cache);
        ASSERT_TRUE (again.setFile (file));
        EXPECT_TRUE (again.isFullyLoaded());
        EXPECT_NEAR (again.getTotalLength(), 1.0, 1.0e-6);
    }
}

INSTANTIATE_TEST_SUITE_P (Files, ClaimingFileReads, ::testing::ValuesIn (test::claimingFiles()), test::claimingFileName);

} // namespace
} // namespace tx5
