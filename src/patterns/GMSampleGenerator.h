#pragma once

#include "analysis/classify/DrumCategory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>

namespace tx5
{

/** The General MIDI drum set of the pattern preview: one mono 44.1 kHz sound for each category 0 to 5, read
    from a General MIDI or 808 WAV file found in the sample folders, or else synthesised. Built once, complete,
    and only read afterwards. */
class GMSampleGenerator
{
public:
    /** The process-wide set, searched from the running program's folder and built at the first call
        (concurrent first callers wait for the one build). Any thread; the preview engine builds it on the
        message thread before it plays. */
    static GMSampleGenerator& getInstance();

    /** Builds a set at once, searching upwards from the given program folder. Any thread but the audio thread. */
    explicit GMSampleGenerator (const juce::File& programFolder);

    /** The category's sound, one channel; for a category outside 0 to 5 one shared empty one-channel buffer.
        Any thread, the audio thread too: it only reads. */
    const juce::AudioBuffer<float>& getSample (DrumCategory category) const;

    /** The first existing file of that name in, in order: the resources root's "Samples", the "Samples" of the
        program folder and of nine folders above it, the per-user "Tobrix5"/"Samples" (the per-user folder is
        created), the resources root's "data"/"drums". An empty file, logged as not found, when none exists. */
    static juce::File findSampleFile (const juce::String& name, const juce::File& programFolder);

private:
    void loadSamples();
    bool tryLoadSample (DrumCategory category, const juce::String& name);

    juce::File programFolder_;
    std::map<int, juce::AudioBuffer<float>> samples_;
    const juce::AudioBuffer<float> empty_ { 1, 0 };
    juce::AudioFormatManager formatManager_;
};

} // namespace tx5
