#include "core/AudioFiles.h"

#include "core/AudioFormats.h"
#include "core/CheckedFileOutputStream.h"

#include <cmath>
#include <cstring>
#include <limits>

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

CheckedAudioFileWriter::CheckedAudioFileWriter (std::unique_ptr<juce::AudioFormatWriter> writer, juce::File file,
                                                std::shared_ptr<bool> streamOutcome)
    : writer_ (std::move (writer)), file_ (std::move (file)), streamOutcome_ (std::move (streamOutcome))
{
}

CheckedAudioFileWriter::~CheckedAudioFileWriter()
{
    if (! finished_)
    {
        writer_.reset();
        file_.deleteFile();
    }
}

bool CheckedAudioFileWriter::finish()
{
    if (finished_)
        return false;
    finished_ = true;
    writer_.reset(); // writes the header's final sizes and closes the stream, which reports its outcome
    if (! *streamOutcome_)
    {
        file_.deleteFile();
        return false;
    }
    return true;
}

std::unique_ptr<CheckedAudioFileWriter> createAudioFileWriter (juce::AudioFormat& format, const juce::File& file,
                                                               double sampleRate, int numChannels, int bitsPerSample,
                                                               AudioWriteFailure* failure, const juce::File& permissionsOf)
{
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
    auto outcome = std::make_shared<bool> (false);
    stream->reportOutcomeTo (outcome);

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) juce::jmax (0, numChannels), bitsPerSample, {}, 0));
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
    if (! writer->finish() || ! written)
    {
        file.deleteFile();
        setFailure (failure, AudioWriteFailure::writeFailed);
        return false;
    }
    return true;
}
} // namespace

namespace
{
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
    if (auto in = file.createInputStream())
        in->readIntoMemoryBlock (head, 4096);
    const auto target = oggNominalBitRate (head);
    if (target <= 0)
        return middleOption;

    juce::OggVorbisAudioFormat ogg;
    int best = middleOption;
    juce::int64 bestDistance = std::numeric_limits<juce::int64>::max();
    for (int option = 0; option < ogg.getQualityOptions().size(); ++option)
    {
        juce::MemoryBlock header;
        {
            // The writer puts the headers out when it is made; the stream is complete once it is gone.
            const std::unique_ptr<juce::AudioFormatWriter> writer (ogg.createWriterFor (
                new juce::MemoryOutputStream (header, false), sampleRate, (unsigned int) numChannels, 16, {}, option));
        }
        const auto distance = std::abs ((juce::int64) oggNominalBitRate (header) - target);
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
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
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
    if (startSample < 0 || numSamples <= 0 || startSample + numSamples > source.getNumSamples())
    {
        setFailure (failure, AudioWriteFailure::writeFailed);
        return false;
    }

    const juce::AudioBuffer<float> section (const_cast<float* const*> (source.getArrayOfReadPointers()),
                                            source.getNumChannels(), (int) startSample, (int) numSamples);
    return writeAll (file, section, sampleRate, bitsPerSample, failure, {});
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                   AudioWriteFailure* failure, const juce::File& permissionsOf)
{
    return writeAll (file, audio, sampleRate, bitsPerSample, failure, permissionsOf);
}

bool readSection (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count, juce::AudioBuffer<float>& audio)
{
    const auto channels = (int) reader.numChannels;
    audio.setSize (channels, 0);
    // A reader of no channels would be handed no buffer to write to.
    if (first < 0 || count < 0 || channels < 1)
        return false;

    // Read in blocks into a buffer that grows with what is read; a compressed format's reader lowers its
    // length once the decoder has run out, which ends the loop. The first capacity is a number of values, not
    // of samples per channel: a header may claim hundreds of channels.
    constexpr int blockSamples = 16384;
    const auto firstCapacity = juce::jmax ((juce::int64) blockSamples, (juce::int64) (1 << 20) / channels);
    const auto end = [&] { return juce::jmin (first + count, reader.lengthInSamples); };
    juce::int64 done = 0;
    while (first + done < end())
    {
        const auto n = (int) juce::jmin ((juce::int64) blockSamples, end() - first - done);
        if (done + n > std::numeric_limits<int>::max())
            return false;
        if (done + n > audio.getNumSamples())
        {
            const auto wanted = juce::jmax (done + n, juce::jmax (firstCapacity, (juce::int64) audio.getNumSamples() * 2));
            const auto capacity = juce::jmin (wanted, end() - first, (juce::int64) std::numeric_limits<int>::max());
            audio.setSize (channels, (int) capacity, true, true);
        }
        if (! reader.read (&audio, (int) done, n, first + done, true, true))
            return false;
        done += n;
    }
    audio.setSize (channels, (int) juce::jmax ((juce::int64) 0, juce::jmin (done, end() - first)), true);
    return true;
}

bool readWholeFile (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio)
{
    if (lengthIsUnconfirmed (reader))
        return readSection (reader, 0, reader.lengthInSamples, audio);

    // The length is bounded by the stream's bytes: read it in one go.
    if (reader.lengthInSamples > std::numeric_limits<int>::max() || reader.numChannels < 1)
        return false;
    const auto length = (int) juce::jmax ((juce::int64) 0, reader.lengthInSamples);
    audio.setSize ((int) reader.numChannels, length);
    audio.clear();
    return reader.read (&audio, 0, length, 0, true, true);
}

bool isLongerThan (const juce::AudioFormatReader& reader, int maxMs)
{
    return reader.sampleRate <= 0.0 || (double) reader.lengthInSamples / reader.sampleRate * 1000.0 > (double) maxMs;
}

bool readWholeFile (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioBuffer<float>& audio,
                    double& sampleRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    sampleRate = reader->sampleRate;
    return readWholeFile (*reader, audio);
}

bool readWholeFileWithin (juce::AudioFormatReader& reader, double maxSeconds, juce::AudioBuffer<float>& audio)
{
    if (! (reader.sampleRate > 0.0) || ! (maxSeconds >= 0.0))
        return false;
    const auto bound = maxSeconds * reader.sampleRate;
    if (bound >= (double) std::numeric_limits<int>::max()) // no buffer holds more
        return readWholeFile (reader, audio);
    const auto maxSamples = (juce::int64) bound;
    if (! lengthIsUnconfirmed (reader))
        return reader.lengthInSamples <= maxSamples && readWholeFile (reader, audio);

    // A compressed stream's claim may be anything: one sample past the bound is decoded at most.
    return readSection (reader, 0, juce::jmin (reader.lengthInSamples, maxSamples + 1), audio)
           && audio.getNumSamples() <= maxSamples;
}

bool readWholeFileAtRate (juce::AudioFormatReader& reader, double targetRate, juce::AudioBuffer<float>& audio,
                          double maxSeconds)
{
    // A rate no device plays would make the output as long as the claim divided by it.
    if (! isPlayableSampleRate (reader.sampleRate) || ! isPlayableSampleRate (targetRate))
        return false;
    juce::AudioBuffer<float> source;
    if (! readWholeFileWithin (reader, maxSeconds, source))
        return false;

    if (std::abs (reader.sampleRate - targetRate) < 0.5)
    {
        audio = std::move (source);
        return true;
    }

    // Sized by what was decoded, at a ratio the playable rates bound.
    const double speed = reader.sampleRate / targetRate;
    const auto length = source.getNumSamples();
    const auto outLength = std::floor ((double) length / speed);
    if (outLength > (double) std::numeric_limits<int>::max())
        return false;
    audio.setSize (source.getNumChannels(), (int) outLength);
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.process (speed, source.getReadPointer (c), audio.getWritePointer (c), (int) outLength, length, 0);
    }
    return true;
}

} // namespace tx5
