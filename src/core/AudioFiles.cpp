#include "core/AudioFiles.h"

#include "core/CheckedFileOutputStream.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tx5
{

namespace
{
constexpr int streamBufferBytes = 32768;

void setFailure (AudioWriteFailure* failure, AudioWriteFailure value)
{
    if (failure != nullptr)
        *failure = value;
}
} // namespace

std::unique_ptr<juce::AudioFormatWriter> createAudioFileWriter (juce::AudioFormat& format, const juce::File& file,
                                                                double sampleRate, int numChannels, int bitsPerSample,
                                                                AudioWriteFailure* failure)
{
    setFailure (failure, AudioWriteFailure::cannotOpenFile);
    // JUCE's FileOutputStream appends to an existing file: start from empty.
    if (file.exists() && ! file.deleteFile())
        return nullptr;

    auto stream = std::make_unique<juce::FileOutputStream> (file, streamBufferBytes);
    if (! stream->openedOk())
        return nullptr;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, (unsigned int) juce::jmax (0, numChannels), bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        setFailure (failure, AudioWriteFailure::noWriter);
        return nullptr;
    }
    stream.release(); // the writer owns it now
    setFailure (failure, AudioWriteFailure::none);
    return writer;
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (const juce::File& file, double sampleRate, int numChannels,
                                                          int bitsPerSample, AudioWriteFailure* failure)
{
    juce::WavAudioFormat wav;
    return createAudioFileWriter (wav, file, sampleRate, numChannels, bitsPerSample, failure);
}

namespace
{
// The one WAV file writer: each write, the header's last update, the sync and the close are checked, and a file
// that failed on the way is removed rather than left half written.
bool writeAll (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
               AudioWriteFailure* failure)
{
    setFailure (failure, AudioWriteFailure::cannotOpenFile);
    if (file.exists() && ! file.deleteFile())
        return false;
    auto stream = std::make_unique<CheckedFileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    auto completed = std::make_shared<bool> (false);
    stream->reportOutcomeTo (completed);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) juce::jmax (0, audio.getNumChannels()), bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        stream.reset();
        file.deleteFile();
        setFailure (failure, AudioWriteFailure::noWriter);
        return false;
    }
    stream.release(); // the writer owns it now
    const auto written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset(); // writes the header's final sizes and closes the stream
    if (! written || ! *completed)
    {
        file.deleteFile();
        setFailure (failure, AudioWriteFailure::writeFailed);
        return false;
    }
    setFailure (failure, AudioWriteFailure::none);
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
    return writeAll (file, section, sampleRate, bitsPerSample, failure);
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                   AudioWriteFailure* failure)
{
    return writeAll (file, audio, sampleRate, bitsPerSample, failure);
}

bool readWholeFile (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio)
{
    if (reader.lengthInSamples > std::numeric_limits<int>::max())
        return false;

    const auto length = (int) juce::jmax ((juce::int64) 0, reader.lengthInSamples);
    audio.setSize ((int) reader.numChannels, length);
    audio.clear();
    return reader.read (&audio, 0, length, 0, true, true);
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

bool readWholeFileAtRate (juce::AudioFormatReader& reader, double targetRate, juce::AudioBuffer<float>& audio)
{
    juce::AudioBuffer<float> source;
    if (! readWholeFile (reader, source))
        return false;

    if (reader.sampleRate <= 0.0 || targetRate <= 0.0 || std::abs (reader.sampleRate - targetRate) < 0.5)
    {
        audio = std::move (source);
        return true;
    }

    const double speed = reader.sampleRate / targetRate;
    const auto length = source.getNumSamples();
    const auto outLength = (int) std::floor ((double) length / speed);
    audio.setSize (source.getNumChannels(), outLength);
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.process (speed, source.getReadPointer (c), audio.getWritePointer (c), outLength, length, 0);
    }
    return true;
}

} // namespace tx5
