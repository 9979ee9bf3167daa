#include "analysis/classify/MonoFileReader.h"

#include <memory>

namespace tx5
{

bool readMonoFileStart (juce::AudioFormatManager& formats, const juce::File& file, int maxSamples, MonoFileStart& out)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;

    out.sampleRate = reader->sampleRate;
    out.totalLengthInSamples = reader->lengthInSamples;
    const auto length = (int) juce::jlimit<juce::int64> (0, maxSamples, reader->lengthInSamples);
    const auto channels = juce::jmax (1, (int) reader->numChannels);

    juce::AudioBuffer<float> all (channels, length);
    all.clear();
    if (length > 0)
        reader->read (&all, 0, length, 0, true, true);

    out.mono.setSize (1, length);
    out.mono.clear();
    for (int channel = 0; channel < channels; ++channel)
        out.mono.addFrom (0, 0, all, channel, 0, length, 1.0f / (float) channels);
    return true;
}

} // namespace tx5
