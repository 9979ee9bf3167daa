#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tx5
{

/** Plays a drum source and a bass stem together, summed at unity gain. Owns neither source. */
class DualReaderSource : public juce::PositionableAudioSource
{
public:
    DualReaderSource (juce::PositionableAudioSource* drum, juce::AudioFormatReaderSource* bass);
    ~DualReaderSource() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;
    void setLooping (bool) override {}

private:
    juce::PositionableAudioSource* drum_;
    juce::AudioFormatReaderSource* bass_;
    juce::AudioBuffer<float> scratch_;

    JUCE_DECLARE_NON_COPYABLE (DualReaderSource)
};

} // namespace tx5
