#include "core/AudioFormats.h"
#include "core/AudioFiles.h"
#include "support/AudioFixtures.h"
#include "support/BlockingFiles.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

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

// JUCE's decoder accepts a Xing/Info tag without any frame header, then reads before its frame table on
// the first seek; such a stream is refused, a real MP3 still opens.
TEST (TrimmedMp3AudioFormat, AStreamWithATagButNoFrameIsRefused)
{
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, "euNIxAAAAAAAAAAAAEluZm8AAABJRDMBAAB+AwAA"));
    const auto tagOnly = decoded.getMemoryBlock();
    TrimmedMp3AudioFormat format;
    EXPECT_EQ (format.createReaderFor (new juce::MemoryInputStream (tagOnly, true), true), nullptr);

    const auto file = test::makeTempFolder().getChildFile ("clicks.mp3");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeClicks ({ 0.1 }, 44100.0, 0.5, 1, 0.9f, 32), 44100.0, test::FixtureFormat::mp3));
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> buffer (1, 1024);
    EXPECT_TRUE (reader->read (&buffer, 0, 1024, reader->lengthInSamples / 2, true, false));
}

namespace
{
/** A metadata chunk written before the sample data, declaring `declaredLength` bytes and holding `body`. */
struct ExtraChunk
{
    const char* name = nullptr;
    std::uint32_t declaredLength = 16;
    std::string body = std::string (16, '\0');
};

juce::MemoryBlock makePcmFile (bool aiff, int channels, int bitsPerSample, int frames, ExtraChunk extra = {})
{
    juce::MemoryOutputStream out;
    const auto dataBytes = channels * bitsPerSample / 8 * frames;
    const auto extraBytes = extra.name != nullptr ? 8 + (int) extra.body.size() : 0;
    const auto writeExtra = [&]
    {
        if (extra.name == nullptr)
            return;
        out.write (extra.name, 4);
        if (aiff)
            out.writeIntBigEndian ((int) extra.declaredLength);
        else
            out.writeInt ((int) extra.declaredLength);
        out.write (extra.body.data(), extra.body.size());
    };
    if (aiff)
    {
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 26 + extraBytes + 16 + dataBytes);
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian (frames);
        out.writeShortBigEndian ((short) bitsPerSample);
        const std::uint8_t rate44100[10] { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 }; // 80-bit extended
        out.write (rate44100, sizeof (rate44100));
        writeExtra();
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + dataBytes);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
    }
    else
    {
        out.write ("RIFF", 4);
        out.writeInt (4 + 24 + extraBytes + 8 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt (44100);
        out.writeInt (44100 * channels * bitsPerSample / 8);
        out.writeShort ((short) (channels * bitsPerSample / 8));
        out.writeShort ((short) bitsPerSample);
        writeExtra();
        out.write ("data", 4);
        out.writeInt (dataBytes);
    }
    out.writeRepeatedByte (0, (size_t) dataBytes);
    return out.getMemoryBlock();
}

struct PcmHeaderCase
{
    const char* name;
    bool aiff;
    int channels;
    int bitsPerSample;
    bool readable;
};
} // namespace

class PcmHeaders : public ::testing::TestWithParam<PcmHeaderCase>
{
};

// JUCE's readers accept sample sizes they cannot decode and frames too large for their read buffer (the
// read then never returns); the helper refuses those files, and leaves the stream to the next format.
TEST_P (PcmHeaders, OnlyFilesTheReaderCanReadOpen)
{
    const auto& c = GetParam();
    const auto file = makePcmFile (c.aiff, c.channels, c.bitsPerSample, 8);

    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    std::unique_ptr<juce::AudioFormatReader> reader (
        manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (file, false)));
    ASSERT_EQ (reader != nullptr, c.readable);
    if (reader == nullptr)
        return;

    EXPECT_EQ ((int) reader->numChannels, c.channels);
    EXPECT_EQ (reader->lengthInSamples, 8);
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, 8);
    EXPECT_TRUE (reader->read (&buffer, 0, 8, 0, true, true));
}

INSTANTIATE_TEST_SUITE_P (Headers, PcmHeaders,
                          ::testing::Values (PcmHeaderCase { "wav_stereo_16", false, 2, 16, true },
                                             PcmHeaderCase { "wav_1440ch_32", false, 1440, 32, true },
                                             PcmHeaderCase { "wav_1441ch_32", false, 1441, 32, false },
                                             PcmHeaderCase { "wav_mono_12", false, 1, 12, false },
                                             PcmHeaderCase { "aiff_stereo_24", true, 2, 24, true },
                                             PcmHeaderCase { "aiff_126ch_622", true, 126, 622, false },
                                             PcmHeaderCase { "aiff_3000ch_16", true, 3000, 16, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

// JUCE's readers allocate a metadata chunk's declared length before reading it: a few corrupt bytes could
// ask for 4 GB. Such files are refused; the same chunk with an honest length opens.
TEST (PcmMetadataChunks, AChunkClaimingMoreThanTheFileHoldsIsRefused)
{
    struct Case
    {
        bool aiff;
        const char* chunk;
    };
    for (const auto& c : { Case { false, "bext" }, Case { false, "smpl" }, Case { false, "cue " }, Case { true, "INST" } })
    {
        SCOPED_TRACE (c.chunk);
        juce::AudioFormatManager manager;
        registerBasicFormats (manager);
        const auto open = [&] (std::uint32_t declaredLength)
        {
            const auto file = makePcmFile (c.aiff, 2, 16, 8, { c.chunk, declaredLength });
            return std::unique_ptr<juce::AudioFormatReader> (
                manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (file, true)));
        };
        EXPECT_NE (open (16), nullptr);
        EXPECT_EQ (open (0xfffffff0u), nullptr);
    }
}

// JUCE's parser of Apple Loops categories reads past its buffer when the chunk ends inside a tag (the
// sanitizer run sees it); such a file still opens and reads its audio.
TEST (PcmMetadataChunks, AnAiffWithACategoryChunkEndingInATagReadsItsAudio)
{
    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    for (const auto& body : { std::string ("\0\0\0\0Dr", 6), std::string ("\0\0\0\0Drums\0", 10) })
    {
        SCOPED_TRACE (body.size());
        const auto file = makePcmFile (true, 2, 16, 8, { "cate", (std::uint32_t) body.size(), body });
        std::unique_ptr<juce::AudioFormatReader> reader (
            manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (file, true)));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 8);
        juce::AudioBuffer<float> buffer (2, 8);
        EXPECT_TRUE (reader->read (&buffer, 0, 8, 0, true, true));
    }

    // A stream the caller keeps stays its own when no format takes it.
    const auto unreadable = makePcmFile (true, 1, 12, 8, { "cate", 6, std::string ("\0\0\0\0Dr", 6) });
    juce::MemoryInputStream kept (unreadable, false);
    std::unique_ptr<juce::AudioFormatReader> none (manager.findFormatForFileExtension ("aiff")->createReaderFor (&kept, false));
    EXPECT_EQ (none, nullptr);
    EXPECT_TRUE (kept.setPosition (0));
}

// JUCE's parsers of markers and comments read as many entries as the chunk's count says, past its end: a count
// of 65535 in a few bytes takes seconds for every reader made. A chunk whose count cannot fit its bytes is
// passed over (no metadata from it); one whose entries fit is read.
TEST (PcmMetadataChunks, AMarkerOrCommentChunkWhoseCountCannotFitIsPassedOver)
{
    struct Case
    {
        const char* chunk;
        std::string body;
        const char* countKey;
        const char* count; // nullptr: passed over
    };
    // A marker: id, position, then a name of length 0 padded to even; a comment: time stamp, marker id, text
    // length 0.
    const std::string oneEntry ("\0\x01" "\0\x01" "\0\0\0\0" "\0\0", 10);
    const std::string countOnly ("\xff\xff", 2);
    const Case cases[] {
        { "MARK", oneEntry, "NumCuePoints", "1" },
        { "COMT", oneEntry, "NumCueNotes", "1" },
        { "MARK", std::string ("\0\x02", 2) + oneEntry.substr (2), "NumCuePoints", nullptr },
        { "COMT", countOnly + std::string (8, '\0'), "NumCueNotes", nullptr },
        { "MARK", countOnly, "NumCuePoints", nullptr },
        { "COMT", std::string(), "NumCueNotes", nullptr },
    };
    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.chunk) + " of " + std::to_string (c.body.size()) + " bytes");
        const auto file = makePcmFile (true, 2, 16, 8, { c.chunk, (std::uint32_t) c.body.size(), c.body });
        std::unique_ptr<juce::AudioFormatReader> reader (
            manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (file, true)));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 8);
        if (c.count != nullptr)
            EXPECT_EQ (reader->metadataValues[c.countKey], c.count);
        else
            EXPECT_FALSE (reader->metadataValues.containsKey (c.countKey));
    }
}

// JUCE takes a sample data size as the length even past the end of the file, so a whole-file read of a few
// corrupt bytes would allocate gigabytes; the length is bounded by what the file holds.
TEST (PcmMetadataChunks, SampleDataClaimingMoreThanTheFileHoldsReadsOnlyWhatItHolds)
{
    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    const auto bytes = test::makeWavClaimingChunk ("data", 0xfffffff0u);
    std::unique_ptr<juce::AudioFormatReader> reader (
        manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, true)));
    ASSERT_NE (reader, nullptr);
    EXPECT_GE (reader->lengthInSamples, 8);
    EXPECT_LE (reader->lengthInSamples, (juce::int64) bytes.getSize() / 4);
    juce::AudioBuffer<float> audio;
    EXPECT_TRUE (readWholeFile (*reader, audio, DecodeBudget::ownFile(), {}));
    EXPECT_EQ (audio.getNumSamples(), reader->lengthInSamples);
}

// A few bytes whose header claims billions of samples: the whole-file read the program does everywhere must end
// with what the file holds (or refuse it), in a process that could not hold the claim.
struct ClaimCase
{
    const char* name;
    const char* extension;
    juce::MemoryBlock (*bytes)();
    juce::int64 heldSamples; // -1: the file is refused
    juce::int64 silenceAfter; // what a decoder that reads ahead may add past the end
};

juce::MemoryBlock seed (const char* target, const char* name)
{
    juce::MemoryBlock bytes;
    juce::File (TX5_SOURCE_DIR).getChildFile ("tests/fuzz/corpus").getChildFile (target).getChildFile (name).loadFileAsData (bytes);
    return bytes;
}

class ClaimedLengths : public ::testing::TestWithParam<ClaimCase>
{
};

TEST_P (ClaimedLengths, AWholeFileReadTakesWhatTheFileHoldsAndNoMore)
{
    const auto& c = GetParam();
    const auto file = test::makeTempFolder().getChildFile (juce::String ("claim.") + c.extension);
    ASSERT_TRUE (file.replaceWithData (c.bytes().getData(), c.bytes().getSize()));

    const test::ScopedMemoryLimit limit (1u << 30);
    if (limit.isActive()) // the claim itself could not be held
    {
        EXPECT_THROW ((juce::HeapBlock<float, true> ((size_t) 1 << 31)), std::bad_alloc);
    }
    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    const auto read = readWholeFile (manager, file, audio, rate, DecodeBudget::ownFile());
    if (c.heldSamples < 0)
    {
        EXPECT_FALSE (read);
        return;
    }
    ASSERT_TRUE (read);
    EXPECT_GE (audio.getNumSamples(), c.heldSamples);
    EXPECT_LE (audio.getNumSamples(), c.heldSamples + c.silenceAfter);
}

INSTANTIATE_TEST_SUITE_P (
    Files, ClaimedLengths,
    ::testing::Values (ClaimCase { "flac_streaminfo_claiming_2g_samples", "flac", [] { return test::makeFlacClaimingSamples (1000, std::numeric_limits<int>::max()); }, 1000, 0 },
                       // 0.2 s at 22.05 kHz, whose last block is no longer cut to the granule; JUCE's Vorbis
                       // reader decodes ahead into a 4096-sample reservoir.
                       ClaimCase { "ogg_granule_claiming_2g_samples", "ogg", [] { return seed ("OggReaderFuzz", "granule_claiming_2g_samples.ogg"); }, 4410, 2048 + 4096 + 256 },
                       // Its decoder stops in the metadata without reading on: nothing would show where it ends.
                       ClaimCase { "flac_metadata_its_decoder_cannot_pass", "flac", [] { return seed ("FlacReaderFuzz", "metadata_its_decoder_cannot_pass.flac"); }, -1, 0 },
                       ClaimCase { "rf64_sampler_chunk_claiming_4g", "wav", [] { return test::makeRf64WithHugeSamplerChunk(); }, -1, 0 },
                       // Sizes past 2^63 read as a negative length: read as empty.
                       ClaimCase { "rf64_sizes_past_2_63", "wav", [] { return seed ("WavReaderFuzz", "rf64_sizes_past_2_63.wav"); }, 0, 0 },
                       // A data length the reader's walk would add to its position past what a position holds.
                       ClaimCase { "rf64_data_size_near_2_63", "wav", [] { return test::makeRf64ClaimingData (std::numeric_limits<juce::int64>::max() - 8); }, -1, 0 },
                       // 65535 markers or comments in a chunk of 8 bytes: the audio reads, the chunk is passed over.
                       ClaimCase { "aiff_markers_claiming_65535", "aiff", [] { return makePcmFile (true, 2, 16, 8, { "MARK", 8, std::string ("\xff\xff\0\0\0\0\0\0", 8) }); }, 8, 0 },
                       ClaimCase { "aiff_comments_claiming_65535", "aiff", [] { return makePcmFile (true, 2, 16, 8, { "COMT", 8, std::string ("\xff\xff\0\0\0\0\0\0", 8) }); }, 8, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// The reader follows what the decoder gives, not a ratio: a FLAC of long silence, which codes to a few bytes,
// and honest files of every compressed format read whole to their exact length.
TEST (ClaimedLengths, HonestCompressedFilesReadToTheirExactLength)
{
    const auto folder = test::makeTempFolder();
    juce::AudioBuffer<float> silence (2, 3 * 44100);
    silence.clear();
    const auto quiet = folder.getChildFile ("silence.flac");
    ASSERT_TRUE (test::writeAudioFile (quiet, silence, 44100.0, test::FixtureFormat::flac));
    EXPECT_LT (quiet.getSize(), 4096);

    const auto tone = test::makeClicks ({ 0.1 }, 44100.0, 2.0, 1, 0.9f, 32);
    const auto ogg = folder.getChildFile ("tone.ogg");
    {
        juce::OggVorbisAudioFormat vorbis;
        auto writer = createAudioFileWriter (vorbis, ogg, 44100.0, 1, 16);
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->get().writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
        ASSERT_TRUE (writer->finish());
    }

    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    for (const auto& [file, length] : { std::pair { quiet, silence.getNumSamples() }, std::pair { ogg, tone.getNumSamples() } })
    {
        SCOPED_TRACE (file.getFileName());
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        ASSERT_TRUE (readWholeFile (manager, file, audio, rate, DecodeBudget::ownFile()));
        EXPECT_EQ (audio.getNumSamples(), length);
    }
}

// JUCE's Vorbis reader copies the first link's channel count from every later link of a chained stream: a
// later link with fewer channels is read past its end. Such a chain is refused; one whose links agree opens.
TEST (ChainedOggVorbis, ALinkWithFewerChannelsThanTheFirstIsRefused)
{
    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    const auto open = [&] (int firstChannels, int secondChannels)
    {
        auto chain = test::makeOggClaimingChannels (firstChannels, 2000, 2000);
        const auto second = test::makeOggClaimingChannels (secondChannels, 2000, 2000);
        chain.append (second.getData(), second.getSize());
        return std::unique_ptr<juce::AudioFormatReader> (manager.findFormatForFileExtension ("ogg")->createReaderFor (
            new juce::MemoryInputStream (chain, true), true));
    };
    EXPECT_EQ (open (3, 1), nullptr);
    const auto agreeing = open (2, 2);
    ASSERT_NE (agreeing, nullptr);
    EXPECT_EQ (agreeing->numChannels, 2u);
}

// A float WAV may hold NaN or infinities, on which every tempo detector gives up and every filter stays stuck:
// they read as silence, through a reader's read and through a whole-file read alike; finite samples stay.
TEST (BasicFormats, SamplesThatAreNotFiniteReadAsSilence)
{
    auto audio = test::makeSine (220.0, 44100.0, 0.1, 2, 0.5f);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<int, float>> planted { { 10, nan }, { 11, inf }, { 2000, -inf }, { 4409, nan } };
    for (const auto& [index, value] : planted)
        audio.setSample (index % 2, index, value);
    const auto file = test::makeTempFolder().getChildFile ("float.wav");
    ASSERT_TRUE (test::writeAudioFile (file, audio, 44100.0, test::FixtureFormat::wav, 32));

    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    juce::AudioBuffer<float> whole;
    double rate = 0.0;
    ASSERT_TRUE (readWholeFile (manager, file, whole, rate, DecodeBudget::ownFile()));
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->usesFloatingPointData);
    juce::AudioBuffer<float> part (2, 100);
    ASSERT_TRUE (reader->read (&part, 0, 100, 0, true, true));

    ASSERT_EQ (whole.getNumSamples(), audio.getNumSamples());
    for (const auto& [index, value] : planted)
        EXPECT_EQ (whole.getSample (index % 2, index), 0.0f) << index;
    EXPECT_EQ (part.getSample (0, 10), 0.0f);
    EXPECT_EQ (part.getSample (1, 11), 0.0f);
    EXPECT_EQ (whole.getSample (0, 12), audio.getSample (0, 12));
    EXPECT_EQ (part.getSample (1, 99), audio.getSample (1, 99));
}

// Opening a pipe to read waits for a writer: no format opens one, by any of its extensions, also behind a link.
// The watchdog writes into it after a while, so an open that waited ends and the case fails.
TEST (BasicFormats, NoReaderIsMadeForAPipeSocketOrDevice)
{
    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    const auto folder = test::makeTempFolder ("notFiles");
    const auto pipe = folder.getChildFile ("pipe");
    ASSERT_TRUE (test::makeFifo (pipe));
    const auto socket = folder.getChildFile ("socket");
    ASSERT_TRUE (test::makeSocketFile (socket));
    const test::FifoWatchdog watchdog (pipe, 3000);

    for (const auto* extension : { "wav", "aiff", "flac", "ogg", "mp3" })
        for (const auto& target : { pipe, socket, juce::File ("/dev/zero") })
        {
            const auto link = folder.getChildFile (target.getFileName() + "_link." + extension);
            ASSERT_TRUE (test::makeLink (target, link));
            const std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (link));
            EXPECT_EQ (reader, nullptr) << link.getFileName();
        }
    EXPECT_EQ (watchdog.unblocked(), 0);

    // A regular file behind a link still reads.
    const auto wav = folder.getChildFile ("real.wav");
    ASSERT_TRUE (test::writeAudioFile (wav, test::makeSine (440.0, 44100.0, 0.01), 44100.0));
    const auto link = folder.getChildFile ("real_link.wav");
    ASSERT_TRUE (test::makeLink (wav, link));
    EXPECT_NE (std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (link)), nullptr);
}

TEST (BasicFormats, OggVorbisIsRegistered)
{
    juce::AudioFormatManager manager;
    registerBasicFormats (manager);
    EXPECT_NE (manager.findFormatForFileExtension ("ogg"), nullptr);
    EXPECT_NE (manager.findFormatForFileExtension ("aiff"), nullptr);
    EXPECT_NE (dynamic_cast<TrimmedMp3AudioFormat*> (manager.findFormatForFileExtension ("mp3")), nullptr);
}

TEST (SampleAudioFiles, EveryListedFormatInAnyCaseAndTheChoosersPatternForBothCases)
{
    const struct
    {
        const char* name;
        bool sample;
        bool chooserShows;
    } cases[] = { { "kick.wav", true, true },   { "KICK.WAV", true, true },   { "snare.aif", true, true },
                  { "snare.AIFF", true, true }, { "hat.flac", true, true },   { "hat.FLAC", true, true },
                  { "tom.mp3", true, true },    { "ride.ogg", true, true },   { "ride.OGG", true, true },
                  { "clap.Flac", true, false }, { "notes.txt", false, false }, { "kick.wav.bak", false, false },
                  { "flac", false, false },     { "loop.opus", false, false } };
    // The desktop's dialog matches each pattern with case (JUCE's own box ignores it).
    const auto patterns = juce::StringArray::fromTokens (sampleAudioFilePattern(), ";", {});
    for (const auto& c : cases)
    {
        const auto file = juce::File ("/tmp/samples").getChildFile (c.name);
        EXPECT_EQ (isSampleAudioFile (file), c.sample) << c.name;
        const auto shown = std::any_of (patterns.begin(), patterns.end(),
                                        [&] (const juce::String& p) { return file.getFileName().matchesWildcard (p, false); });
        EXPECT_EQ (shown, c.chooserShows) << c.name;
    }
}

} // namespace tx5
