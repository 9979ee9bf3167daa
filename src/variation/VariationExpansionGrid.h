/*
 * Declares the grid and its two kinds of cell. The owner sets the two callbacks, then calls
 * showPlaceholders, setProgress as work goes on, and setVariations or showError at the end; clear
 * empties both cells and cache. Items refer back to the grid for its callbacks and thumbnail
 * helpers, so they cannot outlive it.
 */
#pragma once

#include "core/DecodedThumbnail.h"
#include "variation/VariationEngineId.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tx5
{

/** The variations of one sample: placeholders while they are made, then one playable cell per file, decoded
    into a memory cache under a 100 MiB budget. Message thread only. */
class VariationExpansionGrid : public juce::Component
{
public:
    // Shared between the grid and its callers, so the audio stays valid for a caller after the
    // grid has moved on to other files.
    struct CachedSample
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 44100.0;
    };

    class Item;
    class Placeholder;

    static constexpr juce::int64 cacheBudgetBytes = 104857600;

    VariationExpansionGrid();
    ~VariationExpansionGrid() override;

    void clear();
    void showPlaceholders (int count);
    void setProgress (int current, int total);
    /** Replaces the cells by the error text in the label. */
    void showError (const juce::String& error);
    void setVariations (const std::vector<juce::File>& files, VariationEngineId engine);
    // Null when the file was not decoded or did not fit the budget, even though it has a cell.
    std::shared_ptr<CachedSample> getCachedSample (const juce::File& file) const;
    int getPreferredHeight() const;

    // Zero or a negative value for either side brings back sizing from the grid's bounds for that
    // side.
    void setCellSize (int width, int height);
    int getNumCells() const noexcept { return (int) items_.size(); }
    juce::Component* getCell (int index) const;
    size_t getNumCached() const noexcept { return cache_.size(); }
    juce::String getProgressText() const { return progressLabel_.getText(); }

    void resized() override;

    std::function<void (const juce::File&)> onItemClicked_;
    std::function<void (const juce::File&)> onReplaceOriginal_;

private:
    void deleteCells();

    // Holds placeholders or Items, never both, as each refill starts with deleteCells.
    std::vector<std::unique_ptr<juce::Component>> items_;
    juce::Label progressLabel_;
    std::map<juce::File, std::shared_ptr<CachedSample>> cache_;
    VariationEngineId engine_ = VariationEngineId::simple;
    juce::AudioFormatManager formatManager_;
    juce::AudioThumbnailCache thumbnailCache_ { 32 };
    int progressCurrent_ = 0;
    int progressTotal_ = 0;
    // Not positive means automatic; the two sides are decided separately.
    int cellWidth_ = -1;
    int cellHeight_ = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VariationExpansionGrid)
};

class VariationExpansionGrid::Placeholder : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};

class VariationExpansionGrid::Item : public juce::Component, private juce::Timer
{
public:
    Item (VariationExpansionGrid& grid, const juce::File& file, juce::Colour accent);

    const juce::File& getFile() const noexcept { return file_; }
    bool isPlaying() const noexcept { return playing_; }
    /** The replace box in cell coordinates. */
    juce::Rectangle<int> getReplaceBox() const;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    void timerCallback() override;
    double lengthSeconds() const;

    VariationExpansionGrid& grid_;
    juce::File file_;
    // Built from the grid's format manager and thumbnail cache, which therefore have to outlive
    // the cell.
    DecodedThumbnail thumbnail_;
    juce::Colour accent_;
    bool playing_ = false;
    // Millisecond counter at the last click; it has a meaning only once playing_ has been set.
    double startMs_ = 0.0;
};

} // namespace tx5
