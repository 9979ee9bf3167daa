#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tx5
{

class PreSliceProcessingPair;

/** Renders a range of a file as it sounds in the preview (dynamics, then tempo and pitch) into a new 16-bit
    WAV in the private temp folder. Message thread; blocks until the file is written. */
struct SelectionExport
{
    juce::File source;
    double startSeconds = 0.0; // both ends are clamped to the file
    double endSeconds = 0.0;   // equal ends mean the whole file
    double speed = 1.0;
    double pitchSemitones = 0.0;
    bool dynamicsActive = false; // gate, expander, compressor or limiter on
    PreSliceProcessingPair* dynamics = nullptr; // renders on its offline chain

    /** The rendered file; the source itself when the whole file plays unchanged; a file that does not
        exist (or is empty) when the source or the output cannot be opened. */
    juce::File run (juce::AudioFormatManager& formats) const;

    /** "temp_<hex>.tx5_selection.wav" in the private temp folder, not yet existing. */
    static juce::File makeTempFile();
};

} // namespace tx5
