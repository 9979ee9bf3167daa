#pragma once

#include "core/DecodedThumbnail.h"
#include "pages/browser/SampleBrowserPage.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace tx5
{

/** One cell of the browser grid: the waveform of one sample with its letter, badges, trim handles and
    playback overlay. A click plays, the check box selects, a drag carries the file out. Message thread. */
class SampleBrowserPage::Tile final : public juce::Component
{
public:
    /** The round "V" button of the variation grid. */
    class CircleButton final : public juce::Button
    {
    public:
        CircleButton();
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
        /** The right button opens the engine menu; any other release is a click. */
        void mouseUp (const juce::MouseEvent& e) override;
        bool hitTest (int x, int y) override;
        /** The menu's result: 100 options, 1 simple, 3 creative, 8 impact, anything else nothing. */
        void handleMenuResult (int result);

        juce::Colour ringColour_ { juce::Colours::transparentBlack };
        std::function<void()> onOptionsRequested_;
        std::function<void (const juce::String&)> onEngineSelected_;
    };

    /** The "Regenerate Variations" button. */
    class RecycleButton final : public juce::Button
    {
    public:
        RecycleButton();
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
        bool hitTest (int x, int y) override;

        juce::Colour ringColour_ { juce::Colours::transparentBlack };
    };

    /** A dot that picks one variation engine. */
    class EngineDotButton final : public juce::Button
    {
    public:
        EngineDotButton (const juce::String& engineName, juce::Colour colour, const juce::String& tooltip);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
        bool hitTest (int x, int y) override;
        void setMarked (bool marked);
        bool isMarked() const noexcept { return marked_; }
        const juce::String& getEngineName() const noexcept { return engineName_; }

    private:
        juce::String engineName_;
        juce::Colour colour_;
        bool marked_ = false;
    };

    Tile (int index, const juce::File& file, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache,
          std::function<void (bool)> onSelectionChanged, std::function<void()> onPlay,
          std::function<void()> onExpandVariations, juce::Colour engineColour);
    ~Tile() override;

    void setFile (const juce::File& file);
    void setDisplayFile (const juce::File& file);
    /** The file whose waveform the tile shows (an edited version stands in for the sample). */
    const juce::File& getDisplayFile() const noexcept { return displayFile_; }
    void setPlaybackState (bool playing, float progress, bool markerShown, float markerStrength);
    void setTrimRange (float start, float end);
    /** While a trim or an undo of the sample runs: the trim button shows it works and takes no click. */
    void setTrimWorking (bool working);
    bool isTrimWorking() const noexcept { return trimWorking_; }
    void setSelectedWithoutNotification (bool selected);

    /** The context menu as it is now; its result goes to handleMenuResult. */
    juce::PopupMenu buildContextMenu() const;
    void handleMenuResult (int result);

    /** The drag description: {"file": full path, "tileIndex": sample index}. */
    juce::var makeDragDescription() const;

    /** The drum category and colour of a menu id 300 to 306. */
    static DrumCategory categoryForMenuId (int menuId);
    static juce::Colour colourForMenuId (int menuId);

    /** The letter drawn in the corner and its colour; empty when none. */
    juce::String getCategoryLetter (juce::Colour& colour) const;

    /** The waveform's colour by the painting rules (white loops, grey long files). */
    juce::Colour effectiveWaveformColour() const;
    double getLengthSeconds() const;

    juce::Rectangle<int> waveformArea() const;
    bool hasTrim() const noexcept { return trimStart_ > 0.001f || trimEnd_ < 0.999f; }

    juce::ToggleButton& getSelectBox() noexcept { return selectBox_; }
    CircleButton& getVariationButton() noexcept { return variationButton_; }
    RecycleButton& getRegenerateButton() noexcept { return regenerateButton_; }
    EngineDotButton& getEngineDot (int i) noexcept { return *engineDots_[static_cast<size_t> (i)]; }
    juce::TextButton& getTrimButton() noexcept { return trimButton_; }
    const juce::AudioThumbnail& getThumbnail() const noexcept { return thumbnail_; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The page reads these and writes the classification members and dimmed_.
    int index_ = 0;
    juce::File file_;
    juce::File displayFile_;
    bool selected_ = false;
    bool playing_ = false;
    float playProgress_ = 0.0f;
    bool markerShown_ = false;
    float markerStrength_ = 0.0f;
    bool dimmed_ = false;
    bool isManual_ = false;
    int category_ = 7;
    int mlCategory_ = 7;
    float mlConfidence_ = 0.0f;
    bool wasMLConfident_ = false;
    int songIndex_ = -1;
    juce::String songName_;
    float trimStart_ = 0.0f;
    float trimEnd_ = 1.0f;
    int trimHandle_ = 0;
    bool trimDragging_ = false;
    bool trimWorking_ = false;
    bool hovered_ = false;
    bool dragStarted_ = false; // this press has started its one drag
    juce::Colour engineColour_;
    juce::Colour waveformColour_ { 0xff00ffff };

    std::function<void (bool)> onSelectionChanged_;
    std::function<void()> onPlay_;
    std::function<void()> onExpandVariations_;
    std::function<void (int, DrumCategory, bool)> onClassifyOverride_;
    std::function<void (int, bool)> onShiftClick_;

    static constexpr float minTrimGap = 0.02f;
    static constexpr int handleGrabPixels = 8;
    static constexpr double longSampleSeconds = 2.0;

private:
    bool isNearHandle (juce::Point<int> position, float fraction) const;
    bool isWithinWaveformRows (int y) const;
    bool isMultiSelection() const;
    void showContextMenu();
    void handleEngineChosen (const juce::String& engine);
    void classifySingle (int menuId);
    void classifyCustom (int customOffset);
    void paintTrimShading (juce::Graphics& g, juce::Rectangle<int> area) const;
    void paintPlaybackOverlay (juce::Graphics& g, juce::Rectangle<int> area) const;
    void paintLetter (juce::Graphics& g) const;
    void paintMidiBadge (juce::Graphics& g) const;

    juce::AudioFormatManager& formats_;
    DecodedThumbnail thumbnail_;

    juce::ToggleButton selectBox_;
    CircleButton variationButton_;
    RecycleButton regenerateButton_;
    std::array<std::unique_ptr<EngineDotButton>, 3> engineDots_;
    juce::TextButton trimButton_;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Tile)
    JUCE_DECLARE_NON_COPYABLE (Tile)
};

} // namespace tx5
