#pragma once

#include "analysis/classify/DrumCategory.h"
#include "sequencer/PatternSet.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace tx5
{

class ServiceRegistry;

class GMSampleGenerator;

/** Auditions a PatternSet: loops its category patterns as sixteenth-note steps on a high-resolution timer
    and mixes one short drum sound per hit with sixteen voices, from the user's samples or the General MIDI
    set. Attached to the "audio" device service, or else to the plug-in's "preview_audio" mixer, only while
    it plays. Construction, the set, tempo, start, stop and the preload are called on the message thread. */
class PatternPreviewEngine : public juce::HighResolutionTimer,
                             public juce::AudioIODeviceCallback,
                             public juce::AudioSource
{
public:
    /** Plays through this registry's audio outlet. */
    explicit PatternPreviewEngine (ServiceRegistry* registry);
    ~PatternPreviewEngine() override;

    /** Supplies the user's sample for a category at start; the General MIDI sound plays without one. */
    std::function<juce::File (DrumCategory)> sampleSource;

    /** Told each step just triggered. Timer thread. */
    std::function<void (int)> onStep;

    /** Not owned; it must stay unchanged while the engine plays. Null while playing stops first. */
    void setPatternSet (const PatternSet* set);
    const PatternSet* getPatternSet() const noexcept { return patternSet_.load(); }

    /** Clamped to 60..200; a running clock keeps its period until the next start. */
    void setBpm (double bpm);
    double getBpm() const noexcept { return bpm_; }

    bool isPlaying() const noexcept { return isPlaying_.load(); }
    bool isConnected() const noexcept { return isConnected_; }
    bool usesPluginRoute() const noexcept { return usesPluginRoute_; }

    /** From step 0, one sixteenth note (15000 / bpm ms, truncated) after the call; restarts when playing. */
    void start();

    /** Waits for a running tick, silences every voice and detaches from the audio route. */
    void stop();

    /** Starts a voice for every category hit of the step; a hit finding no free voice is dropped. Timer thread. */
    void triggerStep (int step);

    void connectToAudio();
    void disconnectFromAudio();

    /** Refills the user-sample tables through sampleSource. */
    void preloadUserSamples();

    void hiResTimerCallback() override;

    /** Renders the voices; silence when stopped or while the voices are locked. Audio thread. */
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}

    /** The plug-in route: the region is cleared, then the mix goes to at most its first 8 channels. Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    static constexpr int numVoices = 16;

private:
    ServiceRegistry* const registry_;

    friend struct PatternPreviewEngineProbe;

    struct PreviewVoice
    {
        int category = 0;
        double position = 0.0;
        bool active = false;
        bool useUserSample = false;
    };

    using SampleTable = std::map<int, juce::AudioBuffer<float>>;

    bool loadUserSample (DrumCategory category, const juce::File& file, SampleTable& table);
    void renderVoices (float* const* outputs, int numOutputs, int numSamples);

    std::atomic<const PatternSet*> patternSet_ { nullptr };
    double bpm_ = 120.0;
    std::atomic<int> currentStep_ { 0 };
    std::atomic<bool> isPlaying_ { false };
    std::atomic<double> deviceSampleRate_ { 44100.0 };
    bool isConnected_ = false;
    bool usesPluginRoute_ = false;
    std::atomic<const GMSampleGenerator*> gmSamples_ { nullptr };

    std::array<PreviewVoice, numVoices> voices_ {};
    std::mutex voiceLock_; // guards voices_, userSamples_ and userSampleCategories_
    SampleTable userSamples_;
    std::set<int> userSampleCategories_;
    juce::AudioFormatManager formatManager_;
    float masterGain_ = 1.0f;
};

} // namespace tx5
