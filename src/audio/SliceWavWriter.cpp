/*
 * Moves audio between files and float buffers through JUCE's format classes: one function writes a
 * range of a buffer to a WAV file, the other decodes a whole file into a buffer. Neither keeps
 * state, and both report failure through their return value.
 */
#include "audio/SliceWavWriter.h"

#include <limits>

namespace tx5
{

bool writeWavSection (const juce::File& file, const juce::AudioBuffer<float>& source, juce::int64 startSample,
                      juce::int64 numSamples, double sampleRate, int bitsPerSample)
{
    // The range is checked before the file is touched, so a rejected range leaves an existing file
    // as it was.
    if (startSample < 0 || numSamples <= 0 || startSample + numSamples > source.getNumSamples())
        return false;

    // JUCE's FileOutputStream appends to an existing file: start from empty.
    if (file.exists() && ! file.deleteFile())
        return false;

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) source.getNumChannels(), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    // Until the writer exists, the unique_ptr still owns the stream and frees it on the early
    // return; letting go here prevents a double delete.
    stream.release(); // owned by the writer now

    // Refers to the source's samples instead of copying them. The constructor wants non-const
    // pointers, hence the cast; the section is only read.
    const juce::AudioBuffer<float> section (const_cast<float* const*> (source.getArrayOfReadPointers()),
                                            source.getNumChannels(), (int) startSample, (int) numSamples);
    return writer->writeFromAudioSampleBuffer (section, 0, section.getNumSamples());
}

bool readWholeFile (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioBuffer<float>& audio,
                    double& sampleRate)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;

    // The check above makes this narrowing fit, and audio and sampleRate stay unchanged until it
    // has passed.
    const auto length = (int) reader->lengthInSamples;
    audio.setSize ((int) reader->numChannels, length);
    audio.clear();
    sampleRate = reader->sampleRate;
    return reader->read (&audio, 0, length, 0, true, true);
}

} // namespace tx5
