#pragma once

#include <juce_core/juce_core.h>


namespace tx5
{

/** Cuts the bass stem beside an "808.json" at its bass onsets into "808 #n.wav" files. */
namespace eightOhEightSlices
{
/** The folder of the bass stem the preview page last loaded. Message thread. */
void setStemHint (const juce::File& folder);
juce::File getStemHint();

/** The bass stem of a folder: a WAV named "..._Bass" first, else the first WAV whose name contains "bass"
    in any case. A non-existent file when there is none. */
juce::File findBassStem (const juce::File& folder);

/** Writes the 808 slices of the input's song into the output folder and appends their paths; returns how
    many were written. Job thread. */
int exportTo (const juce::File& input, const juce::File& outputFolder, juce::StringArray& outputs);
} // namespace eightOhEightSlices

} // namespace tx5
