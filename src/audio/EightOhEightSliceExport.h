#pragma once

#include <juce_core/juce_core.h>

#include <vector>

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

/** Cuts the bass stem from each onset (seconds) to the next, the last to the end, into 16-bit "808 #n.wav"
    files in the folder, n counting every onset from 1, and appends the files written; false when the stem
    cannot be read. Any thread. */
bool writeSlices (const juce::File& bassStem, const std::vector<double>& onsetsSec, const juce::File& outputFolder,
                  juce::Array<juce::File>& written);

/** Writes the 808 slices of the input's song into the output folder and appends their paths; returns how
    many were written. Job thread. */
int exportTo (const juce::File& input, const juce::File& outputFolder, juce::StringArray& outputs);
} // namespace eightOhEightSlices

} // namespace tx5
