#pragma once

#include "core/BackdropImage.h"
#include "editor/BufferSource.h"
#include "editor/colours/ColourInspector.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tx5
{

class AudioDeviceService;
class PluginPreviewService;
class ServiceRegistry;

namespace tx4juce
{
class MainComponent;
}

/** The wave editor page: the editor panel over a drifting backdrop, the preview source on the program's
    audio outlet (the device in the program, the host's preview mixer in the plug-in), and HOME, which
    renders the edits and hands them to the owner. With the debug flag on, a right click opens the colour
    inspection tool. Message thread; files are decoded on a detached job and arrive as posted calls. */
class WaveEditorView final : public juce::Component, private juce::Timer
{
public:
    /** The page plays through this registry's audio outlet and owns its decode jobs. */
    explicit WaveEditorView (ServiceRegistry* registry);
    ~WaveEditorView() override;

    /** Decodes the file and, once decoded, loads it into the source and the editor and plays it from the
        start while the page is shown. A missing or unreadable file, or one that decodes to no samples, writes
        its line, and the editor says it could not be read. */
    void openFile (const juce::File& file);
    /** openFile, then (also when opening failed) the sample's path and index and its edit session. */
    void openFileWithIndex (const juce::File& file, int sampleIndex);

    /** Stops the preview source; hiding the page does it. */
    void stopPlayback();

    /** Called by HOME when no onEditsApplied is set. */
    std::function<void()> onBack;
    /** Receives the rendered edit, the sample path and index. */
    std::function<void (const juce::AudioBuffer<float>& edited, const juce::String& samplePath, int sampleIndex)>
        onEditsApplied;

    tx4juce::MainComponent* getEditor() const { return editor_.get(); }
    tx4juce::BufferSource& getBufferSource() { return bufferSource_; }
    juce::TextButton& getHomeButton() { return homeButton_; }
    juce::ResamplingAudioSource* getResampler() const { return resampler_.get(); }
    bool isPluginMode() const { return pluginMode_; }
    /** Whether a file is still being decoded. */
    bool isLoading() const { return loadsInFlight_ > 0; }
    /** Whether the backdrop timer runs. */
    bool isDrifting() const { return isTimerRunning(); }
    const juce::Image& getBackdropTile() const { return backdropTile_.getImage(); }
    /** What a drift step repaints: the page but the parts of it opaque children of the editor cover
        whole, as the backdrop cannot show through them. */
    juce::RectangleList<int> getDriftArea() const;
    juce::Point<float> getScrollOffset() const { return { scrollX_, scrollY_ }; }

    // The debug colour tool.
    bool isPaintingUiElements() const { return overlay_ != nullptr; }
    void setPaintingUiElements (bool shouldPaint);
    juce::Component* getOverlay() const;
    const std::vector<UiElementRecord>& getUiElements() const { return uiElements_; }
    /** Appends the records of everything below the component, the overlay left out. */
    void appendUiElements (juce::Component& component);
    void showColourPicker (juce::Component& component, int colourId);
    void openColourPanel();
    /** Writes the export file and tells the user where it went. */
    void exportUiColoursJson();

    /** Shows a menu and hands its result to the handler (0 when dismissed); by default asynchronously,
        aimed at the page. Tests replace it. */
    std::function<void (const juce::PopupMenu& menu, std::function<void (int result)> handler)> showMenu;

    static constexpr int menuPaint = 1001;
    static constexpr int menuExport = 1002;
    static constexpr int menuPanel = 1003;
    static constexpr int menuColourIdBase = 2000;
    static constexpr int bottomBarHeight = 40;
    static constexpr int homeWidth = 100;
    static constexpr int homeHeight = 28;
    static constexpr int homeAreaWidth = 120;
    static constexpr int timerHz = 30;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    class OverlayComp;

    /** The decoded file: up to two channels, and their mono mix. */
    struct Decoded
    {
        std::vector<std::vector<float>> channels;
        std::vector<float> mono;
        double sampleRate = 0.0;
        int length = 0;
    };

    void timerCallback() override;
    void startOpen (const juce::File& file, std::function<void()> afterOpen);
    void finishOpen (const juce::File& file, const Decoded& decoded);
    static Decoded decode (juce::AudioFormatReader& reader);
    void attachToAudioOutlet (bool fromOpenFile);
    double deviceSampleRate() const;
    void homeClicked();
    void escapePressed();
    /** Renders and hands back the edits, or goes back when no edits callback is set or the last open failed
        (the editor then holds another sample's audio). */
    void leave();
    /** A HOME or Escape pressed during a load, once the last load is in: the edit of the new file, or nothing
        when it failed (HOME then still goes back). */
    void leaveAfterLoad();
    /** Whether the last open failed: then neither HOME nor the editor's Escape hands anything back, and the
        editor shows that the file could not be read. */
    void setLoadFailed (bool failed, const juce::File& file);
    void loadBackdrop();
    void rebuildUiElements();
    void showToolMenu();
    void toolMenuChosen (int result);
    void showColourIdMenu (juce::Point<int> pagePosition);
    bool isRepeatOfLastEvent (const juce::MouseEvent& event, bool press);

    std::unique_ptr<OverlayComp> overlay_;
    std::vector<UiElementRecord> uiElements_;
    juce::TextButton homeButton_ { "HOME" };
    std::unique_ptr<tx4juce::MainComponent> editor_;
    tx4juce::BufferSource bufferSource_;
    juce::AudioSourcePlayer player_;
    std::unique_ptr<juce::ResamplingAudioSource> resampler_;
    ServiceRegistry* const registry_;
    AudioDeviceService* audioService_ = nullptr;
    PluginPreviewService* previewService_ = nullptr;
    bool pluginMode_ = false;
    juce::AudioFormatManager formatManager_;
    juce::Image backdrop_;
    BackdropTile backdropTile_;
    float scrollX_ = 0.0f;
    float scrollY_ = 0.0f;

    std::uint64_t loadId_ = 0;
    int loadsInFlight_ = 0;
    bool lastLoadFailed_ = false;
    enum class PendingLeave
    {
        none,
        home,
        escape,
    } pendingLeave_ = PendingLeave::none;
    struct SeenEvent
    {
        const juce::Component* component = nullptr;
        juce::Time time;
        juce::Point<float> position;
        juce::ModifierKeys mods;
        bool press = false;
    } lastEvent_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveEditorView)
};

} // namespace tx5
