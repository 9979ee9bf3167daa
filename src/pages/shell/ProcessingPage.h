#pragma once

#include "audio/BeatGridInfo.h"
#include "core/BackdropImage.h"
#include "pages/shell/GifAnimatedBackground.h"
#include "pages/shell/LoadingAnimation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tx5
{

class ServiceRegistry;

/** Page 2: shown while a separation or slicing job runs. The root component writes the public fields and
    drives reset and progress; the page only draws them. Message thread, but for the tile-sheet loader. */
class ProcessingPage final : public juce::Component, private juce::Timer
{
public:
    /** The registry owns the page's loading job. */
    explicit ProcessingPage (ServiceRegistry* registry);
    ~ProcessingPage() override;

    std::function<void()> onHome;

    juce::File currentFile;
    /** The processing coordinator's mode of the job; 2 shows the separating state. */
    int processingMode = 1;
    juce::String statusText { "Initializing..." };
    int currentFileIndex = 1;
    int totalFiles = 1;
    /** Filled by the root component before it hands a job to the processing coordinator; not drawn. */
    BeatGridInfo beatGrid;
    GridSlicePoints gridSlicePoints;

    void reset();

    /** Percent 0..100 (limited; not a number counts as 0); ignored while resetting or after HOME. */
    void setProgress (double percent);

    /** Loads the GIF background before the page is first shown. */
    void preloadGifBackground();

    double getProgress() const { return progress_; }
    bool isGifLoaded() const { return gifLoaded_; }
    int getNumBorderTiles() const { return (int) tiles_.size(); }
    juce::Rectangle<int> getPanel() const { return panel_; }
    const GifAnimatedBackground& getGifBackground() const { return *gifBackground_; }
    GifAnimatedBackground& getGifBackground() { return *gifBackground_; }
    const LoadingAnimation& getLoadingAnimation() const { return *loadingAnimation_; }
    juce::TextButton& getHomeButton() { return homeButton_; }

    /** Where paintOverChildren draws: the tile frame, the rows of the batch counter, status line and hint, and
        the parts of them their texts cover, the file box, the progress bar and the percentage; empty where
        nothing is drawn. */
    struct Places
    {
        juce::Rectangle<int> frame, counterRow, statusRow, hintRow, counter, fileBox, bar, percent, status, hint;
    };
    Places places() const;

    /** The percentage as drawn: six significant digits, no trailing zeros, then "%". */
    static juce::String formatPercent (double fraction);

    /** Cuts the 25 border tiles (32 x 32, rounded corners) from a 5 x 5 tile sheet. */
    static std::vector<juce::Image> extractBorderTiles (const juce::Image& sheet);
    /** The same tiles cut at another size in pixels (for a scaled screen), the corners scaled with them. */
    static std::vector<juce::Image> cutBorderTiles (const juce::Image& sheet, int size);

    /** The tile frame around a rectangle (the plain outlines while there are no tiles); its rows and columns
        of tiles are kept as pictures per layout and screen scale. */
    void drawTiledBorder (juce::Graphics& g, juce::Rectangle<int> frame);

    /** Where each tile goes around a frame rectangle, in drawing order. */
    static std::vector<juce::Rectangle<int>> tilePlacements (juce::Rectangle<int> frame);

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** One 60 Hz step of the backdrop's drift. */
    void timerCallback() override;

    static constexpr int tileSize = 32;

private:
    void pressHome();
    juce::String counterText() const;
    juce::String hintText() const;
    void applyLoadedTileset (const juce::Image& sheet);
    void makeRing (juce::Rectangle<int> frame, const PixelGrid& grid);

    juce::TextButton homeButton_ { "HOME" };
    double progress_ = 0.0;
    std::atomic<bool> resetting_ { false };
    std::atomic<bool> homePressed_ { false };
    std::unique_ptr<LoadingAnimation> loadingAnimation_;
    std::unique_ptr<GifAnimatedBackground> gifBackground_;
    bool gifLoaded_ = false;
    std::vector<juce::Image> tiles_;
    juce::Image sheet_; // kept to cut the tiles again at another screen scale
    std::vector<juce::Image> scaledTiles_;
    // The frame's runs of tiles, drawn once per layout and screen scale, at the pixels of the page's grid.
    std::vector<std::pair<juce::Image, juce::Point<int>>> ring_;
    juce::Rectangle<int> ringFrame_;
    PixelGrid ringGrid_;
    size_t ringTiles_ = 0;
    juce::Rectangle<int> panel_;
    juce::Image backdrop_;
    BackdropTile halfBackdrop_;
    float scrollX_ = 0.0f;
    float scrollY_ = 0.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProcessingPage)
};

} // namespace tx5
