#pragma once

#include "editor/viewer/EditFractions.h"
#include "editor/viewer/FadeNotifyThrottle.h"
#include "editor/viewer/WaveformHandles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tx5::tx4juce
{

/** The wave editor's waveform: a mirrored peak envelope with four edit handles (fade-in end, fade-out start,
    trim start and end) as fractions of the sample; a click or Space asks the owner to play. It never changes
    audio. Message thread. */
class WaveformViewer final : public juce::Component, private juce::Timer
{
public:
    using Handle = WaveformHandle;

    WaveformViewer();
    ~WaveformViewer() override;

    /** After each drag step of the handle. */
    std::function<void (float fadeIn)> onFadeInChanged;
    std::function<void (float fadeOut)> onFadeOutChanged;
    std::function<void (float trimStart, float trimEnd)> onTrimRangeChanged;
    /** By setGainDb. */
    std::function<void (float gainDb)> onGainChanged;
    /** A click (a release without drag, any button) or Space / the media play key. */
    std::function<void()> onPlayRequested;
    /** The fades changed: at most once per 50 ms per setter; a held-back change arrives once that has passed. */
    std::function<void()> onFadesUpdated;
    std::function<void()> onTrimsUpdated;
    /** When set, the edited display is built from this audio instead of the viewer's own copy. */
    std::function<juce::AudioBuffer<float>()> audioProvider;

    /** Copies the audio, resets fades and trims and builds the display; calls nothing. */
    void setAudioBuffer (const juce::AudioBuffer<float>& buffer, double newSampleRate);
    /** Shows this (effect-processed) audio with trims, fades and gain; ignored without samples or channels. */
    void displayProcessedAudio (const juce::AudioBuffer<float>& processed);
    /** A text drawn in place of the waveform and its handles until an empty one is given. */
    void showMessage (const juce::String& text);
    const juce::String& getMessage() const { return message_; }

    void setFadeIn (float fraction);
    void setFadeOut (float fraction);
    /** Kept at least 0.01 below the trim end. */
    void setTrimStart (float fraction);
    /** Kept at least 0.01 above the trim start. */
    void setTrimEnd (float fraction);
    void setGainDb (float newGainDb);

    /** The playing look of the envelope; the viewer never starts audio itself. */
    void play();
    void stop();
    void setPlayPosition (double seconds);

    float getFadeIn() const { return edits_.fadeIn; }
    float getFadeOut() const { return edits_.fadeOut; }
    float getTrimStart() const { return edits_.trimStart; }
    float getTrimEnd() const { return edits_.trimEnd; }
    float getGainDb() const { return gainDb_; }
    bool isPlaying() const { return playing_; }
    float getPlaybackPosition() const { return playbackPosition_; }
    const std::vector<float>& getDisplayWaveform() const { return displayWaveform_; }
    Handle getHoveredHandle() const { return hoveredHandle_; }
    Handle getDraggedHandle() const { return draggedHandle_; }
    Handle getPressedHandle() const { return pressedHandle_; }
    bool isDraggingHandle() const { return dragging_; }
    WaveformArea getArea() const { return WaveformArea::ofSize (getWidth(), getHeight()); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void timerCallback() override;
    void generateDisplayWaveform();
    void updateDisplayWaveform();
    void dragTo (float fraction);
    bool isAtRest (Handle handle) const;

    void drawWaveform (juce::Graphics& g, const WaveformArea& area) const;
    void drawHandleMarkers (juce::Graphics& g, const WaveformArea& area) const;
    void drawFadeLines (juce::Graphics& g, const WaveformArea& area) const;
    void drawTrimLines (juce::Graphics& g, const WaveformArea& area) const;
    void drawHandleLine (juce::Graphics& g, const WaveformArea& area, Handle handle, float fraction,
                         juce::Colour colour) const;
    void drawHandleLabel (juce::Graphics& g, const WaveformArea& area) const;

    juce::AudioBuffer<float> audioBuffer_;
    std::vector<float> displayWaveform_;
    double sampleRate_ = 44100.0;
    EditFractions edits_;
    float gainDb_ = 0.0f;
    bool playing_ = false;
    float playbackPosition_ = 0.0f;
    Handle hoveredHandle_ = Handle::none;
    Handle draggedHandle_ = Handle::none;
    Handle pressedHandle_ = Handle::none;
    bool dragging_ = false;
    bool mouseOver_ = false;
    juce::Point<int> mouseDownPosition_;
    juce::Point<int> lastMousePosition_;
    juce::Colour waveformColour_ { 0xff00ffff };
    juce::String message_;
    FadeNotifyThrottle fadeInThrottle_;
    FadeNotifyThrottle fadeOutThrottle_;

    JUCE_DECLARE_NON_COPYABLE (WaveformViewer)
};

} // namespace tx5::tx4juce
