#pragma once

#include "editor/sections/BaseSection.h"
#include "editor/sections/PlayRequestDebounce.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tx5::tx4juce
{

class BufferSource;
class WaveformViewer;

/** The wave editor's upper panel: the waveform viewer above a gain slider and a Loop toggle. It passes the
    viewer's edits, the gain and the loop switch to the preview source, restarts playback on the viewer's play
    requests and moves the viewer's play position along with the source. Message thread. */
class WaveformSection : public BaseSection, private juce::Timer
{
public:
    /** Play requests are debounced on the record given; by default the one all sections share. */
    explicit WaveformSection (PlayRequestDebounce& debounce = PlayRequestDebounce::shared());
    ~WaveformSection() override;

    /** Not owned. A source loads the built-in test sound, as does the viewer. */
    void setBufferSource (BufferSource* source);
    BufferSource* getBufferSource() const { return bufferSource_; }

    /** One vector per channel, all as long as the first (shorter or longer ones stay silent). */
    void loadExternalStereo (const std::vector<std::vector<float>>& channels, int sampleRate,
                             const juce::String& sourceName);

    /** The viewer's play request: restarts the source from the trim start unless debounced. */
    void handlePlayRequest();

    /** The audio the viewer draws its edited display from: the source's preview when it holds samples, else
        the loaded audio run through the source's chain (maybe longer, effect tails). */
    juce::AudioBuffer<float> renderProcessedPreview();

    WaveformViewer& getWaveformViewer() const { return *waveformViewer_; }
    juce::Slider& getGainSlider() const { return *gainSlider_; }
    juce::Label& getGainLabel() const { return *gainLabel_; }
    juce::ToggleButton& getLoopButton() const { return *loopButton_; }
    bool isLoopEnabled() const { return loopEnabled_; }
    bool isAnimating() const { return isTimerRunning(); }

    /** Every 50 ms once a request was accepted: moves the viewer, and stops it when the sample has ended. */
    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void gainChanged();
    void loopClicked();
    void syncFades();
    void syncTrims();

    PlayRequestDebounce& debounce_;
    std::unique_ptr<WaveformViewer> waveformViewer_;
    std::unique_ptr<juce::Slider> gainSlider_;
    std::unique_ptr<juce::Label> gainLabel_;
    std::unique_ptr<juce::ToggleButton> loopButton_;
    BufferSource* bufferSource_ = nullptr;
    bool loopEnabled_ = false;

    JUCE_DECLARE_NON_COPYABLE (WaveformSection)
};

} // namespace tx5::tx4juce
