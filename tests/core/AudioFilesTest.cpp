/*
 * Checks the writing, bounded reading, resampling and in-memory encoding of audio files against
 * real files in a temporary folder. The fixture registers the formats, and most tests write a
 * file, reopen it through open() and compare length, rate, depth or samples with the source. Every
 * direct read takes a DecodeBudget, which withinSeconds() narrows to a chosen length. The encoder
 * only returns bytes, so its tests store them before reading them back. The simulated full disk is
 * a static hook shared by the whole program, so the test that sets it also clears it.
 */
#include "core/AudioFiles.h"

#include "core/AudioFormats.h"
#include "core/CheckedFileOutputStream.h"
#include "support/AudioFixtures.h"
#include "support/BlockingFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace tx5
{

namespace
{
// Replaces only the length limit and leaves the rest of the ownFile() budget as it is, so a
// refusal in these tests turns on the duration.
DecodeBudget withinSeconds (double seconds)
{
    auto budget = DecodeBudget::ownFile();
    budget.maxSeconds = seconds;
    return budget;
}

class AudioFilesTest : public ::testing::Test
{
protected:
    AudioFilesTest() { registerBasicFormats (formats_); }

    // The caller owns the reader. Null means that no registered format could open the file, which
    // the tests check before using it.
    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader> (formats_.createReaderFor (file));
    }

    juce::AudioFormatManager formats_;
    juce::File folder_ = test::makeTempFolder ("audio_files");
};
} // namespace

TEST_F (AudioFilesTest, WritesReplaceAnOlderFileAndKeepTheBitDepth)
{
    const auto file = folder_.getChildFile ("out.wav");
    const auto source = test::makeSine (440.0, 4000.0, 1.0, 2);
    ASSERT_TRUE (writeWavFile (file, source, 22050.0, 24));
    const auto longSize = file.getSize();

    // Starts as a failure, so finding none afterwards proves that a successful write sets the
    // value too.
    AudioWriteFailure failure = AudioWriteFailure::writeFailed;
    ASSERT_TRUE (writeWavSection (file, source, 1000, 100, 8000.0, 16, &failure));
    EXPECT_EQ (failure, AudioWriteFailure::none);
    // The first write held 4000 stereo frames of 3 bytes a sample, 24000 bytes of audio; this one
    // holds 100 frames of 2 bytes a sample, 400 bytes.
    EXPECT_LT (file.getSize(), longSize); // written from empty, not appended
    auto reader = open (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 100);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 8000.0);

    juce::AudioBuffer<float> back;
    ASSERT_TRUE (readWholeFile (*reader, back, DecodeBudget::ownFile(), {}));
    ASSERT_EQ (back.getNumSamples(), 100);
    // Sample i of the file is sample 1000 + i of the source. The tolerance of 1/16384 is two steps
    // of 16-bit audio.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (back.getSample (c, i), source.getSample (c, 1000 + i), 1.0f / 16384.0f) << c << " " << i;
}

TEST_F (AudioFilesTest, FailuresSayWhichStepFailed)
{
    const auto source = test::makeSilence (1, 100);
    const auto full = test::makeTempFolder ("full_disk");
    // Writes into this one folder act as if the disk were full, while the other cases use folder_
    // and are not affected.
    CheckedFileOutputStream::fullDiskIn = [full] (const juce::File& folder) { return folder == full; };
    struct Case
    {
        const char* name;
        juce::File file;
        // The section to take from the 100-sample source: a start of 95 with a count of 10 would
        // end at 105, past its end.
        juce::int64 start, count;
        int bits;
        AudioWriteFailure expected;
    };
    for (const auto& c : { Case { "before the start", folder_.getChildFile ("a.wav"), -1, 10, 16, AudioWriteFailure::writeFailed },
                           Case { "past the end", folder_.getChildFile ("b.wav"), 95, 10, 16, AudioWriteFailure::writeFailed },
                           Case { "nothing", folder_.getChildFile ("c.wav"), 0, 0, 16, AudioWriteFailure::writeFailed },
                           Case { "missing folder", folder_.getChildFile ("none/d.wav"), 0, 10, 16, AudioWriteFailure::cannotOpenFile },
                           Case { "odd bit depth", folder_.getChildFile ("e.wav"), 0, 10, 12, AudioWriteFailure::noWriter },
                           Case { "full disk", full.getChildFile ("f.wav"), 0, 10, 16, AudioWriteFailure::writeFailed } })
    {
        // Starts as none, so each expected value has to come from the call itself.
        AudioWriteFailure failure = AudioWriteFailure::none;
        EXPECT_FALSE (writeWavSection (c.file, source, c.start, c.count, 44100.0, c.bits, &failure)) << c.name;
        EXPECT_EQ (failure, c.expected) << c.name;
        EXPECT_FALSE (c.file.exists()) << c.name << ": no partial file stays";
    }
    // The hook would outlive this test and its folder. The loop uses only EXPECT, which does not
    // return early, so a failed case still gets here.
    CheckedFileOutputStream::fullDiskIn = nullptr;
}

TEST_F (AudioFilesTest, WholeFileReadsAndEmptyWrites)
{
    const auto empty = folder_.getChildFile ("empty.wav");
    // A whole buffer without samples is a valid file, unlike the section of zero samples that
    // writeWavSection refuses above.
    ASSERT_TRUE (writeWavFile (empty, juce::AudioBuffer<float> (1, 0), 44100.0, 16));
    // Starts with a shape that differs from the file's, so the 1 channel and 0 samples below can
    // only come from the read.
    juce::AudioBuffer<float> audio (3, 7);
    double rate = 0.0;
    ASSERT_TRUE (readWholeFile (formats_, empty, audio, rate, DecodeBudget::ownFile()));
    EXPECT_EQ (audio.getNumChannels(), 1);
    EXPECT_EQ (audio.getNumSamples(), 0);
    EXPECT_EQ (rate, 44100.0);

    // Begins with the letters of a WAV header but holds no usable one; it fails with false, just
    // as the missing file does.
    const auto junk = folder_.getChildFile ("junk.wav");
    junk.replaceWithText ("RIFF but not really");
    EXPECT_FALSE (readWholeFile (formats_, junk, audio, rate, DecodeBudget::ownFile()));
    EXPECT_FALSE (readWholeFile (formats_, folder_.getChildFile ("missing.wav"), audio, rate, DecodeBudget::ownFile()));
}

TEST_F (AudioFilesTest, ReadsAtARateResamplingOnlyFilesOfAnother)
{
    // Writes one second of a 100 Hz stereo tone at the given rate and opens it. It checks with
    // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
    const auto rated = [&] (const juce::String& name, double rate) {
        const auto file = folder_.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeSine (100.0, rate, 1.0, 2), rate));
        return open (file);
    };

    juce::AudioBuffer<float> audio;
    auto same = rated ("same.wav", 44100.0);
    ASSERT_TRUE (readWholeFileAtRate (*same, 44100.0, audio, DecodeBudget::ownFile(), {}));
    EXPECT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (audio.getNumSamples(), 44100);

    // A second at 48 kHz is a second at 44.1 kHz, and 100 Hz stays 100 Hz.
    auto other = rated ("other.wav", 48000.0);
    ASSERT_TRUE (readWholeFileAtRate (*other, 44100.0, audio, DecodeBudget::ownFile(), {}));
    EXPECT_EQ (audio.getNumChannels(), 2);
    // 48000 samples times 44100 / 48000 gives 44100; one sample either way is left for rounding.
    EXPECT_NEAR (audio.getNumSamples(), 44100, 1);
    // 100 Hz at 44.1 kHz repeats every 441 samples. Audio copied without resampling would still
    // repeat every 480.
    EXPECT_NEAR (test::risingZeroCrossingPeriod (audio, 1, 1, 44000), 441.0, 0.5);
}

// Two seconds at 8 kHz in each format, read within bounds just under and at that length: a PCM file over the
// bound is refused before its decode, a compressed one once a sample past the bound is decoded; a compressed
// claim of billions is judged by what it holds.
TEST_F (AudioFilesTest, WholeReadsWithinABoundRefuseLongerAudio)
{
    constexpr double rate = 8000.0;
    const struct
    {
        const char* extension;
        test::FixtureFormat format;
        bool lengthFromBytes;
    } formats[] = { { "wav", test::FixtureFormat::wav, true },
                    { "flac", test::FixtureFormat::flac, false },
                    { "ogg", test::FixtureFormat::ogg, false } };
    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.extension);
        const auto file = folder_.getChildFile (juce::String ("two_seconds.") + f.extension);
        ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (100.0, rate, 2.0, 2), rate, f.format));
        // At 8 kHz the bound of 1.9 s is 15200 samples, below the 16000 written. The bound of 2.0
        // s equals the length and must still pass, so the limit is inclusive.
        for (const auto& [bound, reads] : { std::pair { 1.9, false }, std::pair { 2.0, true }, std::pair { 60.0, true } })
        {
            SCOPED_TRACE (bound);
            // A new reader for each bound, so no state is carried over from the read before.
            auto reader = open (file);
            ASSERT_NE (reader, nullptr);
            juce::AudioBuffer<float> audio;
            EXPECT_EQ (readWholeFile (*reader, audio, withinSeconds (bound), {}), reads);
            if (reads)
            {
                EXPECT_NEAR (audio.getNumSamples(), 16000, 2048); // Vorbis pads its last packet
            }
            else if (f.lengthFromBytes)
            {
                EXPECT_EQ (audio.getNumSamples(), 0) << "decoded";
            }
            else
            {
                // The decoder may go one sample past the bound to notice the excess: for 1.9 s
                // that is at most 15201 samples.
                EXPECT_LE (audio.getNumSamples(), (int) (bound * rate) + 1);
            }
        }
    }

    const auto claiming = folder_.getChildFile ("claims_billions.flac");
    // The header claims 2147483647 samples, about 3.1 hours even at 192 kHz, so a check of the
    // claim against 60 seconds would refuse a file that holds only 1000.
    const auto bytes = test::makeFlacClaimingSamples (1000, std::numeric_limits<int>::max());
    ASSERT_TRUE (claiming.replaceWithData (bytes.getData(), bytes.getSize()));
    auto reader = open (claiming);
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio;
    EXPECT_TRUE (readWholeFile (*reader, audio, withinSeconds (60.0), {}));
    EXPECT_EQ (audio.getNumSamples(), 1000);
}

} // namespace tx5

namespace tx5
{
namespace
{
TEST_F (AudioFilesTest, EncodesInTheFormatTheExtensionNamesAndRefusesFormatsItCannotWrite)
{
    const auto audio = test::makeSine (330.0, 22050.0, 0.05, 2, 0.5f);
    const struct
    {
        const char* name;
        int bits;
        const char* formatName;
    } cases[] = { { "a.wav", 16, "WAV file" }, { "b.WAV", 24, "WAV file" }, { "c.aiff", 16, "AIFF file" },
                  { "d.AIF", 24, "AIFF file" }, { "e.flac", 16, "FLAC file" }, { "f.Flac", 24, "FLAC file" } };
    for (const auto& c : cases)
    {
        // Nothing exists under this name yet, so the format can only come from the extension, in
        // whatever case it is written.
        const auto file = folder_.getChildFile (c.name);
        ASSERT_TRUE (canEncodeFormatOf (file)) << c.name;
        const auto bytes = encodeInFormatOf (file, audio, 22050.0, c.bits);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << c.name;
        // JUCE chooses the format by the file's extension here, so bytes encoded in another format
        // would give no reader.
        const auto reader = open (file);
        ASSERT_NE (reader, nullptr) << c.name;
        EXPECT_EQ (reader->getFormatName(), c.formatName) << c.name;
        EXPECT_EQ (reader->bitsPerSample, static_cast<unsigned int> (c.bits)) << c.name;
        EXPECT_EQ (reader->numChannels, 2u) << c.name;
        EXPECT_EQ (reader->sampleRate, 22050.0) << c.name;
        juce::AudioBuffer<float> back;
        double rate = 0.0;
        ASSERT_TRUE (test::readAudioFile (file, back, rate));
        ASSERT_EQ (back.getNumSamples(), audio.getNumSamples()) << c.name;
        // 1.0e-4 is about three steps of 16-bit audio, the coarser of the two depths.
        EXPECT_NEAR (back.getSample (1, 200), audio.getSample (1, 200), 1.0e-4f) << c.name;
    }
    // The last name is a bare "wav" without a dot, which has no extension and so names no format.
    for (const auto* name : { "g.mp3", "i.txt", "wav" })
    {
        EXPECT_FALSE (canEncodeFormatOf (folder_.getChildFile (name))) << name;
        EXPECT_TRUE (encodeInFormatOf (folder_.getChildFile (name), audio, 22050.0, 16).isEmpty()) << name;
    }
    // A writable extension is not enough: an unsupported bit depth also ends in an empty block.
    EXPECT_TRUE (encodeInFormatOf (folder_.getChildFile ("j.flac"), audio, 22050.0, 12).isEmpty()) << "FLAC has no 12-bit writer";
}

TEST_F (AudioFilesTest, OggVorbisIsEncodedAtAboutTheBitRateOfTheFileThere)
{
    const auto tone = test::makeSine (330.0, 44100.0, 2.0, 2, 0.5f);
    // Encodes the tone for the file's name and for what the file now holds. It leaves the file
    // itself as it is, so the caller can compare sizes before replacing it.
    const auto rewrite = [&] (const juce::File& file)
    {
        EXPECT_TRUE (canEncodeFormatOf (file));
        const auto bytes = encodeInFormatOf (file, tone, 44100.0, 16);
        EXPECT_FALSE (bytes.isEmpty());
        return bytes;
    };
    // sox's quality 1 and 8: each rewrite stays near its file's size, so near its quality.
    for (const auto* quality : { "1", "8" })
    {
        const auto file = folder_.getChildFile (juce::String ("q") + quality + ".Ogg");
        const auto wav = folder_.getChildFile ("source.wav");
        ASSERT_TRUE (test::writeAudioFile (wav, tone, 44100.0));
        juce::ChildProcess sox;
        // Needs the sox program on the machine. Finishing in time does not mean success, so the
        // output file is checked as well.
        ASSERT_TRUE (sox.start (juce::StringArray { "sox", wav.getFullPathName(), "-C", quality, file.getFullPathName() }));
        ASSERT_TRUE (sox.waitForProcessToFinish (60000));
        ASSERT_TRUE (file.existsAsFile());
        const auto bytes = rewrite (file);
        // Both files hold the same two-second tone, so the ratio of their sizes is about that of
        // their bit rates. The bounds mirror each other: 1 / 1.25 is 0.8.
        const auto ratio = (double) bytes.getSize() / (double) file.getSize();
        EXPECT_GT (ratio, 0.8) << quality;
        EXPECT_LT (ratio, 1.25) << quality;

        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        const auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "Ogg-Vorbis file");
        // Exact, at 88200 samples: a rewrite must not lengthen the audio by the padding of its
        // last packet.
        EXPECT_EQ (reader->lengthInSamples, tone.getNumSamples()) << quality;
        EXPECT_EQ (reader->numChannels, 2u);
    }
    // No file there yet, or one that is no Ogg Vorbis stream: a middle quality.
    EXPECT_FALSE (rewrite (folder_.getChildFile ("new.ogg")).isEmpty());
    const auto notOgg = folder_.getChildFile ("text.ogg");
    ASSERT_TRUE (notOgg.replaceWithText ("not a stream"));
    EXPECT_FALSE (rewrite (notOgg).isEmpty());

    // A fifo in the file's place is not opened to wait for a writer: a middle quality too. The watchdog writes
    // into it after the bound, so a read that blocked ends, late, and fails the case.
    const auto fifo = folder_.getChildFile ("held.ogg");
    ASSERT_TRUE (test::makeFifo (fifo));
    // Has to be running before the rewrite, since a read that blocked on the fifo could not start
    // it any more.
    const test::FifoWatchdog watchdog (fifo, 3000);
    EXPECT_FALSE (rewrite (fifo).isEmpty());
    // The rewrite gives bytes even when it had to be released, so only this count tells a prompt
    // result from a late one.
    EXPECT_EQ (watchdog.unblocked(), 0) << "the Ogg header's read waited on the fifo";
}
} // namespace
} // namespace tx5
