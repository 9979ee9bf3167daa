#pragma once

#include "core/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace tx5
{

/** Writes one 44.1 kHz stereo 16-bit stem in pieces to a hidden sibling of its target and moves it into
    place on commit(), so an interrupted separation never leaves a stem that looks complete. An uncommitted
    writer deletes its partial file. Error texts name the target. */
class StemFileWriter
{
public:
    explicit StemFileWriter (juce::File target);
    ~StemFileWriter();

    bool open (juce::String& error);
    bool write (const float* left, const float* right, int numSamples, juce::String& error);
    bool commit (juce::String& error);

    const juce::File& getTarget() const noexcept { return target_; }

private:
    juce::File target_;
    juce::File partial_;
    std::unique_ptr<CheckedAudioFileWriter> writer_;
    bool committed_ = false;
};

} // namespace tx5
