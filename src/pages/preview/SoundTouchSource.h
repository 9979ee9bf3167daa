#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <SoundTouch.h>

#include <atomic>
#include <vector>

namespace tx5
{

/** Time stretch and pitch shift of an upstream source through SoundTouch, always in stereo. */
class SoundTouchSource : public juce::AudioSource
{
public:
    SoundTouchSource (juce::PositionableAudioSource* upstream, bool ownsUpstream);
    ~SoundTouchSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Any thread: the audio thread applies the value before its next block. 2.0 plays twice as fast. */
    void setTempo (double tempo);
    /** Any thread, like setTempo. */
    void setPitchSemitones (double semitones);

    double getTempo() const noexcept { return tempo_.load(); }
    double getPitchSemitones() const noexcept { return pitchSemitones_.load(); }
    /** One of SoundTouch's SETTING_ values of the stretcher. Message thread, while not playing. */
    int getStretcherSetting (int settingId) const { return stretcher_.getSetting (settingId); }

    static constexpr int inputBlockFrames = 2048;

private:
    void applyPendingSettings();
    void pullUpstreamIntoStretcher();

    juce::PositionableAudioSource* upstream_;
    bool ownsUpstream_;
    soundtouch::SoundTouch stretcher_;
    juce::AudioBuffer<float> inputBlock_;
    std::vector<float> interleaveScratch_;
    std::vector<float> receiveScratch_;

    std::atomic<double> tempo_ { 1.0 };
    std::atomic<double> pitchSemitones_ { 0.0 };
    std::atomic<bool> settingsChanged_ { true };

    JUCE_DECLARE_NON_COPYABLE (SoundTouchSource)
};

} // namespace tx5
