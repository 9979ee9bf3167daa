#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tx5
{

/** What the 808 slice export reads of a song's "808.json". */
struct EightOhEightVerdict
{
    int userChoice = 0; // 1: the user chose to show the 808s
    std::vector<double> bassOnsetsSec;
};

/** Reads "808.json" in the folder; false when it is missing or not a JSON object (the verdict is then
    unchanged). Any thread. */
bool loadEightOhEightVerdict (const juce::File& folder, EightOhEightVerdict& verdict);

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
