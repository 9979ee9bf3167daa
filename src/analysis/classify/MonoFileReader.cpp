#include "analysis/classify/MonoFileReader.h"

#include "core/AudioFiles.h"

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
    // Grows with what is decoded: a header's length and channel count are claims.
    juce::AudioBuffer<float> all;
    if (! readSection (*reader, 0, juce::jmax (0, maxSamples), all))
        return false;
    const auto length = all.getNumSamples();
    const auto channels = all.getNumChannels();

    out.mono.setSize (1, length);
    out.mono.clear();
    for (int channel = 0; channel < channels; ++channel)
        out.mono.addFrom (0, 0, all, channel, 0, length, 1.0f / (float) channels);
    return true;
}

} // namespace tx5
