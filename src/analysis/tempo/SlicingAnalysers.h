#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tx5
{

/** Analysers the processing coordinator holds for its whole life; each only registers the basic audio
    formats and announces itself. */
class TempoAnalyzer
{
public:
    TempoAnalyzer();

private:
    juce::AudioFormatManager formats_;
};

class LoopDivider
{
public:
    LoopDivider();

private:
    TempoAnalyzer tempoAnalyzer_;
    juce::AudioFormatManager formats_;
};

class BeatAlignedSlicer
{
public:
    BeatAlignedSlicer();

private:
    TempoAnalyzer tempoAnalyzer_;
    juce::AudioFormatManager formats_;
};

} // namespace tx5
