#include "core/AudioFiles.h"

#include "core/CheckedFileOutputStream.h"

#include <cmath>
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
    return nullptr;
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
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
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
