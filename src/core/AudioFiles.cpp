/*
 * Writes audio files so that half-written output is removed, and decodes audio files under limits
 * on memory and length. For writing, a format writer owns a checked stream, the stream reports
 * into a shared flag when it closes, and CheckedAudioFileWriter reads that flag in finish() to
 * keep or delete the file. For reading, a DecodeBudget becomes a limit in samples per channel;
 * whole files and sections go through readWithin, while the mono mix has its own loop because it
 * reads channels it does not keep. Failure comes back as false, a null pointer or an empty block.
 */
#include "core/AudioFiles.h"

#include "core/AudioFormats.h"
#include "core/CheckedFileOutputStream.h"
#include "core/FileUtils.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace tx5
{

namespace
{
void setFailure (AudioWriteFailure* failure, AudioWriteFailure value)
{
    if (failure != nullptr)
        *failure = value;
}
} // namespace

// The flag is shared because the stream that sets it is destroyed before the flag is read. The
// writer must own that same stream, and file must be the path it writes, since that path is
// deleted on failure.
CheckedAudioFileWriter::CheckedAudioFileWriter (std::unique_ptr<juce::AudioFormatWriter> writer, juce::File file,
                                                std::shared_ptr<bool> streamOutcome)
    : writer_ (std::move (writer)), file_ (std::move (file)), streamOutcome_ (std::move (streamOutcome))
{
}

CheckedAudioFileWriter::~CheckedAudioFileWriter()
{
    if (! finished_)
    {
        // The writer goes first so that its stream is closed before the file is deleted; the
        // reported outcome no longer matters here.
        writer_.reset();
        file_.deleteFile();
    }
}

// Write all audio before this call: afterwards get() has no writer to refer to. A second call
// returns false without touching the file, so that false says nothing about the first result.
bool CheckedAudioFileWriter::finish()
{
    if (finished_)
        return false;
    // Set before the outcome is known, because both paths below settle what happens to the file
    // and the destructor must not delete one that was kept.
    finished_ = true;
    writer_.reset(); // writes the header's final sizes and closes the stream, which reports its outcome
    if (! *streamOutcome_)
    {
        file_.deleteFile();
        return false;
    }
    return true;
}

// The order matters: creating the writer may already put out a header, so the permissions and the
// outcome flag must be in place before it. Until a CheckedAudioFileWriter exists, each failure
// after the open has to remove the file by hand.
std::unique_ptr<CheckedAudioFileWriter> createAudioFileWriter (juce::AudioFormat& format, const juce::File& file,
                                                               double sampleRate, int numChannels, int bitsPerSample,
                                                               AudioWriteFailure* failure, const juce::File& permissionsOf)
{
    // Set in advance so that the early returns, a failed permission copy included, report this
    // reason without setting it themselves.
    setFailure (failure, AudioWriteFailure::cannotOpenFile);
    if (file.exists() && ! file.deleteFile())
        return nullptr;
    const auto copiesPermissions = permissionsOf.existsAsFile();
    // Private until it has the model's bits.
    auto stream = std::make_unique<CheckedFileOutputStream> (file, copiesPermissions ? 0600 : 0666);
    if (! stream->openedOk())
        return nullptr;
    if (copiesPermissions && ! stream->takePermissionsOf (permissionsOf))
    {
        stream.reset();
        file.deleteFile();
        return nullptr;
    }
    // Starts as false, so a stream that never reports counts as failed.
    auto outcome = std::make_shared<bool> (false);
    stream->reportOutcomeTo (outcome);

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) juce::jmax (0, numChannels), bitsPerSample, {}, 0));
    // A null writer has not taken the stream, which is why it was passed with get() and is still
    // closed here before the file is removed.
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        setFailure (failure, AudioWriteFailure::noWriter);
        return nullptr;
    }
    stream.release(); // the writer owns it now
    setFailure (failure, AudioWriteFailure::none);
    return std::make_unique<CheckedAudioFileWriter> (std::move (writer), file, std::move (outcome));
}

std::unique_ptr<CheckedAudioFileWriter> createWavWriter (const juce::File& file, double sampleRate, int numChannels,
                                                         int bitsPerSample, AudioWriteFailure* failure,
                                                         const juce::File& permissionsOf)
{
    juce::WavAudioFormat wav;
    return createAudioFileWriter (wav, file, sampleRate, numChannels, bitsPerSample, failure, permissionsOf);
}

namespace
{
// The one whole-buffer WAV file writer: a file that failed on the way is removed rather than left half written.
bool writeAll (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
               AudioWriteFailure* failure, const juce::File& permissionsOf)
{
    auto writer = createWavWriter (file, sampleRate, audio.getNumChannels(), bitsPerSample, failure, permissionsOf);
    if (writer == nullptr)
        return false;
    const auto written = writer->get().writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // finish() stands first in the condition so that it runs even when writing the samples failed,
    // which closes the file before the deletion below.
    if (! writer->finish() || ! written)
    {
        // Needed when finish() succeeded but the samples did not: the writer then counts as
        // finished, and its destructor leaves the file in place.
        file.deleteFile();
        setFailure (failure, AudioWriteFailure::writeFailed);
        return false;
    }
    return true;
}
} // namespace

namespace
{
// Goes by the extension alone and does not open the file, so "take.WAV" gives the WAV format even
// when nothing exists there. The encoding functions and canEncodeFormatOf share this choice, so
// they agree on what can be written; ".mp3", for example, gives null.
std::unique_ptr<juce::AudioFormat> writableFormatOf (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav" || extension == ".wave")
        return std::make_unique<juce::WavAudioFormat>();
    if (extension == ".aif" || extension == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (extension == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    if (extension == ".ogg")
        return std::make_unique<juce::OggVorbisAudioFormat>();
    return nullptr;
}

/** The nominal bit rate in the identification header of an Ogg Vorbis stream's first bytes, or 0. */
int oggNominalBitRate (const juce::MemoryBlock& head)
{
    // 0x01 "vorbis", version (4 bytes), channels (1), rate (4), maximum (4), nominal (4), little-endian.
    const auto* d = static_cast<const char*> (head.getData());
    // The search goes byte by byte because an Ogg page header precedes the packet. The nominal
    // rate begins at 1 + 6 + 4 + 1 + 4 + 4 = 20 and takes 4 bytes, hence the 24 that must remain.
    // Shorter or empty data skips the loop and gives 0.
    for (size_t i = 0; i + 24 <= head.getSize(); ++i)
        if (d[i] == 1 && std::memcmp (d + i + 1, "vorbis", 6) == 0)
            return (int) juce::ByteOrder::littleEndianInt (d + i + 20);
    return 0;
}

/** The writer's quality option whose nominal bit rate, for this rate and channel count, is nearest the one of the
    Ogg Vorbis file there now, so a rewrite keeps the file's quality; a middle option when there is no such file.
    (JUCE's own estimate compares bits per second with kilobits and always answers the highest option.) */
int oggQualityFor (const juce::File& file, double sampleRate, int numChannels)
{
    constexpr int middleOption = 4; // "128 kbps"
    juce::MemoryBlock head;
    if (const auto fd = openRegularFileForReading (file); fd >= 0)
    {
        head.setSize (4096);
        const auto got = ::read (fd, head.getData(), head.getSize());
        // Cut to the bytes really read, so the search sees no uninitialised memory. A failed read
        // leaves the block empty, which ends in the middle option.
        head.setSize (got > 0 ? (size_t) got : 0);
        ::close (fd);
    }
    const auto target = oggNominalBitRate (head);
    // A missing file, one that is not Ogg Vorbis and one whose header states no nominal rate all
    // end here.
    if (target <= 0)
        return middleOption;

    juce::OggVorbisAudioFormat ogg;
    int best = middleOption;
    juce::int64 bestDistance = std::numeric_limits<juce::int64>::max();
    // Each option is tried by making a writer without audio and reading the nominal rate from the
    // header it puts out, so both sides are in bits per second. For a target of 128000, headers
    // stating 112000 and 135000 are 16000 and 7000 away, and the second wins.
    for (int option = 0; option < ogg.getQualityOptions().size(); ++option)
    {
        juce::MemoryBlock header;
        {
            // The writer puts the headers out when it is made; the stream is complete once it is gone.
            const std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (
                new juce::MemoryOutputStream (header, false), sampleRate, (unsigned int) numChannels, 16, {}, option));
        }
        const auto distance = std::abs ((juce::int64) oggNominalBitRate (header) - target);
        // The strict comparison keeps the lower option when two are equally near.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = option;
        }
    }
    return best;
}
} // namespace

bool canEncodeFormatOf (const juce::File& file)
{
    return writableFormatOf (file) != nullptr;
}

juce::MemoryBlock encodeInFormatOf (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                                    int bitsPerSample)
{
    const auto format = writableFormatOf (file);
    if (format == nullptr || audio.getNumChannels() < 1)
        return {};
    juce::MemoryBlock bytes;
    // The stream writes into bytes and does not own it, so bytes must outlive the writer and is
    // complete once the writer is gone.
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    // The file on disk is consulted for Ogg Vorbis alone; the other formats get option 0.
    const int quality = dynamic_cast<juce::OggVorbisAudioFormat*> (format.get()) != nullptr
                            ? oggQualityFor (file, sampleRate, audio.getNumChannels())
                            : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, quality));
    if (writer == nullptr)
        return {};
    stream.release(); // the writer owns it now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        return {};
    writer.reset(); // writes the header's final sizes
    return bytes;
}

bool writeWavSection (const juce::File& file, const juce::AudioBuffer<float>& source, juce::int64 startSample,
                      juce::int64 numSamples, double sampleRate, int bitsPerSample, AudioWriteFailure* failure)
{
    // Checked while the values are still 64-bit. Past this point both fit an int, because they lie
    // within the buffer's int length.
    if (startSample < 0 || numSamples <= 0 || startSample + numSamples > source.getNumSamples())
    {
        setFailure (failure, AudioWriteFailure::writeFailed);
        return false;
    }

    // Refers to the source's samples instead of copying them. This constructor takes non-const
    // pointers, hence the cast; the section itself is const and is just read. A start of 100 with
    // 50 samples covers 100 to 149.
    const juce::AudioBuffer<float> section (const_cast<float* const*> (source.getArrayOfReadPointers()),
                                            source.getNumChannels(), (int) startSample, (int) numSamples);
    return writeAll (file, section, sampleRate, bitsPerSample, failure, {});
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                   AudioWriteFailure* failure, const juce::File& permissionsOf)
{
    return writeAll (file, audio, sampleRate, bitsPerSample, failure, permissionsOf);
}

DecodeBudget DecodeBudget::oneShot() noexcept
{
    constexpr double seconds = 60.0;
    // 60 x 96000 x 2 channels x 4 bytes = 46,080,000 bytes. Stereo at 192 kHz therefore reaches
    // the byte bound at 30 s, while stereo at 44.1 kHz meets the 60 s bound first.
    return { (juce::int64) (seconds * 96000.0) * 2 * (juce::int64) sizeof (float), 2, seconds };
}

DecodeBudget DecodeBudget::loop() noexcept
{
    constexpr double seconds = 600.0;
    // That is 230,400,000 bytes, so stereo at 96 kHz is refused past 300 s.
    return { (juce::int64) (seconds * 48000.0) * 2 * (juce::int64) sizeof (float), 2, seconds };
}

DecodeBudget DecodeBudget::song() noexcept
{
    constexpr double seconds = 1800.0;
    // The 691,200,000 bytes are shared by all channels: six channels at 48 kHz may hold 28,800,000
    // samples each, which is ten minutes.
    return { (juce::int64) (seconds * 48000.0) * 2 * (juce::int64) sizeof (float), std::numeric_limits<int>::max(),
             seconds };
}

DecodeBudget DecodeBudget::ownFile() noexcept
{
    return { std::numeric_limits<juce::int64>::max(), std::numeric_limits<int>::max(),
             std::numeric_limits<double>::infinity() };
}

int DecodeBudget::channelsFor (const juce::AudioFormatReader& reader) const noexcept
{
    // The unsigned count is clamped before the cast, since a value beyond int's range could turn
    // negative. A negative maxChannels counts as 0.
    return juce::jmin ((int) juce::jmin (reader.numChannels, (unsigned int) std::numeric_limits<int>::max()),
                       juce::jmax (0, maxChannels));
}

juce::int64 DecodeBudget::maxSamplesFor (const juce::AudioFormatReader& reader) const noexcept
{
    const auto channels = channelsFor (reader);
    // The negated comparisons also catch NaN, which a plain "<= 0" or "< 0" would let through.
    if (channels < 1 || ! (reader.sampleRate > 0.0) || maxBytes <= 0 || ! (maxSeconds >= 0.0))
        return 0;
    const auto byBytes = maxBytes / ((juce::int64) channels * (juce::int64) sizeof (float));
    const auto bySeconds = maxSeconds * reader.sampleRate;
    // Compared as doubles before the cast, because an infinite time bound cannot be converted to
    // an integer. With oneShot() and a mono file at 44.1 kHz, bytes allow 11,520,000 samples and
    // seconds 2,646,000, so the result is 2,646,000.
    return bySeconds >= (double) byBytes ? byBytes : (juce::int64) bySeconds;
}

bool DecodeBudget::refuses (const juce::AudioFormatReader& reader) const noexcept
{
    // A length exactly at the limit passes. When no channel is kept the limit is 0, so any stream
    // with samples is refused.
    return ! (reader.sampleRate > 0.0) || reader.lengthInSamples > maxSamplesFor (reader);
}

namespace
{
// samples is passed in because the length a caller found by decoding can differ from the one the
// reader claims.
void logRefusal (const juce::File& source, const juce::AudioFormatReader& reader, juce::int64 samples,
                 const DecodeBudget& budget)
{
    const auto channels = budget.channelsFor (reader);
    const auto seconds = reader.sampleRate > 0.0 ? (double) samples / reader.sampleRate : 0.0;
    auto bound = juce::String (budget.maxBytes) + " bytes";
    if (std::isfinite (budget.maxSeconds))
        bound << " or " << budget.maxSeconds << " s";
    juce::Logger::writeToLog ("[AudioFiles] Not decoded, past the bound: "
                              + (source == juce::File() ? juce::String ("(stream)") : source.getFullPathName())
                              + " (" + juce::String (seconds, 1) + " s, " + juce::String (channels) + " of "
                              + juce::String (reader.numChannels) + " channels, "
                              + juce::String ((double) samples * channels * (double) sizeof (float), 0)
                              + " bytes; bound " + bound + ")");
}

// Reads [first, first + count) of the kept channels into a buffer that grows with what is read; a compressed
// format's reader lowers its length once the decoder has run out, which ends the loop. One sample past limit is
// decoded at most, and then the read is refused.
enum class SectionRead
{
    read,
    // Kept apart from failed because readWithin logs this case and empties the buffer.
    pastLimit,
    failed
};

SectionRead readGrowing (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count, int channels,
                         juce::int64 limit, juce::AudioBuffer<float>& audio)
{
    audio.setSize (channels, 0);
    if (first < 0 || count < 0 || channels < 1)
        return SectionRead::failed;

    constexpr int blockSamples = 16384;
    // For stereo this is 524,288 samples per channel; doubling from there keeps the number of
    // reallocations and copies small.
    const auto firstCapacity = juce::jmax ((juce::int64) blockSamples, (juce::int64) (1 << 20) / channels);
    // The one extra sample tells a stream that ends exactly at the limit from a longer one: with a
    // limit of 1000, decoding 1001 means refusal. The limit must stay below int's maximum for this
    // to fit a buffer.
    const auto wantedEnd = first + juce::jmin (count, limit + 1);
    // Evaluated anew at each use, because read() can lower lengthInSamples.
    const auto end = [&] { return juce::jmin (wantedEnd, reader.lengthInSamples); };
    juce::int64 done = 0;
    while (first + done < end())
    {
        const auto n = (int) juce::jmin ((juce::int64) blockSamples, end() - first - done);
        if (done + n > audio.getNumSamples())
        {
            const auto wanted = juce::jmax (done + n, juce::jmax (firstCapacity, (juce::int64) audio.getNumSamples() * 2));
            audio.setSize (channels, (int) juce::jmin (wanted, end() - first), true, true);
        }
        if (! reader.read (&audio, (int) done, n, first + done, true, true))
            return SectionRead::failed;
        done += n;
    }
    // The reader may find its end inside the last block, so done can count samples past it. If
    // done is 32768 from first 0 and the length has dropped to 20000, 20000 are kept.
    const auto kept = juce::jmax ((juce::int64) 0, juce::jmin (done, end() - first));
    if (kept > limit)
        return SectionRead::pastLimit;
    audio.setSize (channels, (int) kept, true);
    return SectionRead::read;
}

bool readWithin (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count, juce::AudioBuffer<float>& audio,
                 const DecodeBudget& budget, const juce::File& source)
{
    const auto channels = budget.channelsFor (reader);
    // One past the limit must still fit a buffer.
    const auto limit = juce::jmin (budget.maxSamplesFor (reader), (juce::int64) std::numeric_limits<int>::max() - 1);
    if (channels < 1 || ! (reader.sampleRate > 0.0) || first < 0 || count < 0)
    {
        audio.setSize (juce::jmax (0, channels), 0);
        return false;
    }
    // A range that runs over the end is shortened: with 1000 samples, first 900 and count 500 give
    // 100. A start past the end gives 0.
    const auto claimed = juce::jmax ((juce::int64) 0, juce::jmin (count, reader.lengthInSamples - first));
    // Refused before the buffer is sized, so an oversized claim allocates nothing.
    if (! lengthIsUnconfirmed (reader) && claimed > limit)
    {
        audio.setSize (channels, 0);
        logRefusal (source, reader, claimed, budget);
        return false;
    }
    if (! lengthIsUnconfirmed (reader))
    {
        // The length is bounded by the stream's bytes: read it in one go.
        audio.setSize (channels, (int) claimed);
        audio.clear();
        return reader.read (&audio, 0, (int) claimed, first, true, true);
    }
    const auto outcome = readGrowing (reader, first, count, channels, limit, audio);
    if (outcome == SectionRead::pastLimit)
    {
        audio.setSize (channels, 0);
        // More than limit is known to have been decoded, so at least limit + 1 is reported even
        // when the claim was smaller.
        logRefusal (source, reader, juce::jmax (claimed, limit + 1), budget);
    }
    return outcome == SectionRead::read;
}
} // namespace

bool readWholeFile (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio, const DecodeBudget& budget,
                    const juce::File& source)
{
    return readWithin (reader, 0, juce::jmax ((juce::int64) 0, reader.lengthInSamples), audio, budget, source);
}

bool readWholeFile (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioBuffer<float>& audio,
                    double& sampleRate, const DecodeBudget& budget)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    // Set before the read, so the caller has the rate even when the read is then refused; without
    // a reader it keeps its old value.
    sampleRate = reader->sampleRate;
    return readWholeFile (*reader, audio, budget, file);
}

bool readSection (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count, juce::AudioBuffer<float>& audio,
                  const DecodeBudget& budget, const juce::File& source)
{
    return readWithin (reader, first, count, audio, budget, source);
}

bool readMonoSection (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count, juce::AudioBuffer<float>& mono,
                      const DecodeBudget& budget, const juce::File& source)
{
    mono.setSize (1, 0);
    const auto channels = (int) juce::jmin (reader.numChannels, (unsigned int) std::numeric_limits<int>::max());
    auto monoBudget = budget;
    // The budget is charged for the one mixed channel, while all of the reader's channels are
    // still decoded into the block.
    monoBudget.maxChannels = 1;
    const auto limit = juce::jmin (monoBudget.maxSamplesFor (reader), (juce::int64) std::numeric_limits<int>::max() - 1);
    if (channels < 1 || ! (reader.sampleRate > 0.0) || first < 0 || count < 0)
        return false;
    const auto claimed = juce::jmax ((juce::int64) 0, juce::jmin (count, reader.lengthInSamples - first));
    if (! lengthIsUnconfirmed (reader) && claimed > limit)
    {
        logRefusal (source, reader, claimed, monoBudget);
        return false;
    }

    // Blocks shrink as the channels grow, so one block stays near a megabyte whatever the header says.
    const auto blockSamples = (int) juce::jlimit ((juce::int64) 64, (juce::int64) 16384, (juce::int64) (1 << 18) / channels);
    juce::AudioBuffer<float> block (channels, blockSamples);
    const auto wantedEnd = first + juce::jmin (count, limit + 1);
    const auto end = [&] { return juce::jmin (wantedEnd, reader.lengthInSamples); };
    const auto gain = 1.0f / (float) channels;
    juce::int64 done = 0;
    while (first + done < end())
    {
        const auto n = (int) juce::jmin ((juce::int64) blockSamples, end() - first - done);
        // The added space must be zeroed, since the mix below adds onto what is there.
        if (done + n > mono.getNumSamples())
            mono.setSize (1, (int) juce::jmin (juce::jmax (done + n, (juce::int64) mono.getNumSamples() * 2), end() - first),
                          true, true);
        block.clear();
        if (! reader.read (&block, 0, n, first + done, true, true))
            return false;
        // Dividing by the channel count gives the average: samples of 0.8 and 0.4 mix to 0.6, and
        // full-scale channels in phase do not exceed full scale.
        for (int c = 0; c < channels; ++c)
            mono.addFrom (0, (int) done, block, c, 0, n, gain);
        done += n;
    }
    const auto kept = juce::jmax ((juce::int64) 0, juce::jmin (done, end() - first));
    if (kept > limit)
    {
        mono.setSize (1, 0);
        logRefusal (source, reader, juce::jmax (kept, reader.lengthInSamples - first), monoBudget);
        return false;
    }
    mono.setSize (1, (int) kept, true);
    return true;
}

bool readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& block, int destStart, int numSamples,
                juce::int64 readerStart)
{
    // Written as a subtraction because destStart + numSamples could overflow. In a block of 512, a
    // start of 500 with 20 samples fails, as 500 > 492.
    if (destStart < 0 || numSamples < 0 || block.getNumChannels() < 1
        || destStart > block.getNumSamples() - numSamples)
        return false;
    return reader.read (&block, destStart, numSamples, readerStart, true, true);
}

bool readWholeFileAtRate (juce::AudioFormatReader& reader, double targetRate, juce::AudioBuffer<float>& audio,
                          const DecodeBudget& budget, const juce::File& source)
{
    // A rate no device plays would make the output as long as the claim divided by it.
    if (! isPlayableSampleRate (reader.sampleRate) || ! isPlayableSampleRate (targetRate))
        return false;
    juce::AudioBuffer<float> decoded;
    if (! readWholeFile (reader, decoded, budget, source))
        return false;

    // Nearly equal rates hand the decoded buffer over unchanged, without a copy or the
    // interpolation.
    if (std::abs (reader.sampleRate - targetRate) < 0.5)
    {
        audio = std::move (decoded);
        return true;
    }

    // Sized by what was decoded, at a ratio the playable rates bound, and held to the budget's bytes.
    const double speed = reader.sampleRate / targetRate;
    const auto length = decoded.getNumSamples();
    const auto outLength = std::floor ((double) length / speed);
    const auto channels = juce::jmax (1, decoded.getNumChannels());
    // Raising the rate can break a budget the decoded audio met. Ten minutes of stereo at 44.1 kHz
    // take 211,680,000 bytes and fit loop(), but need 460,800,000 at 96 kHz. The sum is done in
    // double, before the cast to int.
    if (outLength > (double) std::numeric_limits<int>::max()
        || outLength * channels * (double) sizeof (float) > (double) budget.maxBytes)
    {
        logRefusal (source, reader, reader.lengthInSamples, budget);
        return false;
    }
    audio.setSize (decoded.getNumChannels(), (int) outLength);
    for (int c = 0; c < decoded.getNumChannels(); ++c)
    {
        // One interpolator per channel, because it carries past samples from its input that must
        // not leak into another channel.
        juce::LagrangeInterpolator interpolator;
        interpolator.process (speed, decoded.getReadPointer (c), audio.getWritePointer (c), (int) outLength, length, 0);
    }
    return true;
}

// Format, quality and permissions come from target, but the audio goes to work; target itself is
// not written.
bool writeRangeInFormatOf (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count,
                           const juce::File& target, const juce::File& work, const std::function<bool()>& shouldStop)
{
    const auto format = writableFormatOf (target);
    const auto channels = (int) juce::jmin (reader.numChannels, (unsigned int) std::numeric_limits<int>::max());
    if (format == nullptr || channels < 1 || first < 0 || count <= 0 || first + count > reader.lengthInSamples)
        return false;
    const int quality = dynamic_cast<juce::OggVorbisAudioFormat*> (format.get()) != nullptr
                            ? oggQualityFor (target, reader.sampleRate, channels)
                            : 0;
    const auto bits = (int) reader.bitsPerSample;

    // As createAudioFileWriter, with the quality option it has no parameter for.
    if (work.exists() && ! work.deleteFile())
        return false;
    auto stream = std::make_unique<CheckedFileOutputStream> (work, 0600);
    if (! stream->openedOk())
        return false;
    if (target.existsAsFile() && ! stream->takePermissionsOf (target))
    {
        stream.reset();
        work.deleteFile();
        return false;
    }
    auto outcome = std::make_shared<bool> (false);
    stream->reportOutcomeTo (outcome);
    std::unique_ptr<juce::AudioFormatWriter> formatWriter (
        format->createWriterFor (stream.get(), reader.sampleRate, (unsigned int) channels, bits, {}, quality));
    if (formatWriter == nullptr)
    {
        stream.reset();
        work.deleteFile();
        return false;
    }
    stream.release(); // the writer owns it now
    // From here on an early return needs no clean-up of its own: the unfinished writer's
    // destructor closes and deletes the work file.
    CheckedAudioFileWriter writer (std::move (formatWriter), work, std::move (outcome));

    // Blocks shrink as the channels grow, so one block stays near a megabyte.
    const auto blockSamples = (int) juce::jlimit ((juce::int64) 64, (juce::int64) 65536, (juce::int64) (1 << 18) / channels);
    juce::AudioBuffer<float> block (channels, blockSamples);
    for (juce::int64 done = 0; done < count;)
    {
        // An empty function counts as "do not stop". It is asked before each block, the first
        // included, and not again after the last.
        if (shouldStop && shouldStop())
            return false;
        const auto n = (int) juce::jmin ((juce::int64) blockSamples, count - done);
        if (! readBlock (reader, block, 0, n, first + done) || ! writer.get().writeFromAudioSampleBuffer (block, 0, n))
            return false;
        done += n;
    }
    return writer.finish();
}

} // namespace tx5
