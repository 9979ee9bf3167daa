#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tx5
{

/** "Drag all waves": renders its owner's audio on a thread of its own, writes it as a 16-bit WAV file in the
    private temp folder, then lets the user drag that file out or save a copy. Message thread unless noted. */
class WaveDragArea final : public juce::Component, private juce::Timer
{
public:
    enum class State
    {
        Idle = 0,
        Ready = 1,
        Rendering = 2
    };

    using RenderCallback = std::function<std::unique_ptr<juce::AudioBuffer<float>> (
        double& sampleRate, const std::function<void (float)>& progress)>;

    /** Whether there is anything to render; asked at every paint, so it must be cheap. */
    std::function<bool()> onCanRender;

    /** Runs on the message thread just before a render starts: the owner copies what onRenderPattern reads. */
    std::function<void()> onRenderStarting;

    /** Runs on the render thread. sampleRate is 44100 on entry; the callback may set the rate it rendered at. */
    RenderCallback onRenderPattern;

    WaveDragArea();
    ~WaveDragArea() override;

    void setHasContent (bool hasContent);
    void invalidate();
    bool canRender() const;
    void startRender();

    State getState() const noexcept { return state_; }
    const juce::String& getPreparedFilePath() const noexcept { return preparedFilePath_; }
    bool isFileReady() const noexcept { return fileReady_; }
    float getProgress() const noexcept { return progress_.load(); }

    void showContextMenu();
    /** "Save As..." (1) and "Re-render" (2, enabled only while there is something to render). */
    juce::PopupMenu makeContextMenu() const;
    void handleContextMenuResult (int result);
    void saveAs();

    /** The save step of saveAs once a target is chosen: ".wav" is added or replaces another extension. */
    bool saveCopyTo (juce::File target) const;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    void timerCallback() override;
    void renderAndPrepareWavFile (juce::Component::SafePointer<WaveDragArea> self);
    void onPrepareComplete (bool success, const juce::String& path);
    void postCompletion (juce::Component::SafePointer<WaveDragArea> self, bool success, const juce::String& path);

    State state_ = State::Idle;
    juce::String preparedFilePath_;
    bool fileReady_ = false;
    bool hasContent_ = false;
    std::atomic<float> progress_ { 0.0f };
    std::unique_ptr<std::thread> renderThread_;
    bool isHovered_ = false;
    bool dragStarted_ = false;
    std::unique_ptr<juce::FileChooser> chooser_;
};

} // namespace tx5
