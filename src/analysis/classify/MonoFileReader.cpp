/*
 * Opens a file with one of the registered formats and hands its start to the mono decoder.
 */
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

    // Filled before decoding, so both are set even when readMonoSection returns false.
    out.sampleRate = reader->sampleRate;
    out.totalLengthInSamples = reader->lengthInSamples;
    return readMonoSection (*reader, 0, juce::jmax (0, maxSamples), out.mono, DecodeBudget::oneShot(), file);
}

} // namespace tx5
