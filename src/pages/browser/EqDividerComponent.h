#pragma once

#include "pages/browser/BrowserFilterBar.h"
#include "pages/browser/FilterBarQueries.h"
#include "pages/browser/NeonGlowButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tx5
{

/** The browser's filter bar: every analysed sample as a line on a 20 Hz - 20 kHz log axis, a button per
    colour present, letter buttons for the ML and custom categories found, and "Reset". It only selects
    sample indices; the page turns them into its filter. Message thread only. */
class EqDividerComponent final : public BrowserFilterBar, public juce::Timer, public juce::AsyncUpdater
{
public:
    using SampleEntry = FilterBarEntry;

    enum LoadingState
    {
        empty = 0,
        populating = 2,
        complete = 3
    };

    struct ColourButton
    {
        std::unique_ptr<NeonGlowButton> button;
        juce::Colour colour;
        juce::String name;
        int count = 0;
    };

    struct CategoryButton
    {
        std::unique_ptr<NeonGlowButton> button;
        int category = 7;
        juce::String letter;
        juce::Colour colour;
        int count = 0;
        bool custom = false;
        juce::String customId;
    };

    EqDividerComponent();
    ~EqDividerComponent() override;

    /** Range, colour, custom-category and reset results. An empty set is no filter. */
    std::function<void (float minHz, float maxHz, const std::set<int>& indices)> onFiltersChanged;
    /** Category-letter results. */
    std::function<void (int category, const std::set<int>& indices)> onMLCategoryFilterChanged;
    /** The samples of every excluded colour. */
    std::function<void (const std::set<int>& excludedIndices)> onExclusionsChanged;

    // Filled by the analysis and the classification commands.
    void clearSamples() override;
    void addSample (int index, float frequencyHz, const juce::String& name, juce::Colour colour, int subType) override;
    void setSampleColour (int index, juce::Colour colour) override;
    void setSampleLoop (int index, bool isLoop) override;
    void setSampleMLCategory (int index, int category) override;
    /** While populating: complete, rebuilds the buttons and repaints; otherwise nothing. */
    void endProgressiveLoading() override;
    void updateDynamicColorButtons();
    void updateDynamicCategoryButtons();

    // Queries.
    std::set<int> getFilteredSamplesByFrequency (float minHz, float maxHz) const;
    std::set<int> getFilteredSamplesByColor (juce::Colour colour) const;
    std::set<int> getFilteredSamplesByMLCategory (int category) const;
    std::set<int> getFilteredSamplesByCustomCategory (const juce::String& customCategoryId) const;
    std::set<int> getExcludedSamples() const;

    // User actions.
    /** The colour button at that position was clicked. */
    void applyDrumFilter (int buttonIndex);
    void applyMLCategoryFilter (int category);
    void applyCustomCategoryFilter (const juce::String& customCategoryId);
    void excludeColour (juce::Colour colour);
    void includeColour (juce::Colour colour);
    void clearAllExclusions();
    /** "Reset": no range, no filter, no exclusion. */
    void reset();

    /** The colour menu of the button at that position: 1 include or 2 exclude, 3 clear all. */
    juce::PopupMenu makeColourMenu (int buttonIndex) const;
    void showColourMenu (int buttonIndex, juce::Point<int> screenPosition);
    void handleColourMenuResult (juce::Colour colour, int itemId);

    // Read-outs.
    const FilterBarEntries& getSamples() const noexcept { return samples_; }
    int getLoadingState() const noexcept { return loadingState_; }
    int getSpinnerFrame() const noexcept { return spinnerFrame_; }
    bool isFilterShown() const noexcept { return filterShown_; }
    bool isDragging() const noexcept { return dragging_; }
    float getMinHz() const noexcept { return minHz_; }
    float getMaxHz() const noexcept { return maxHz_; }
    juce::Rectangle<int> getSpectrumArea() const noexcept { return spectrumArea_; }
    const std::vector<ColourButton>& getColourButtons() const noexcept { return colourButtons_; }
    const std::vector<CategoryButton>& getCategoryButtons() const noexcept { return categoryButtons_; }
    const std::set<juce::uint32>& getExcludedColours() const noexcept { return excludedColours_; }
    juce::TextButton& getResetButton() noexcept { return resetButton_; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    /** Advances the spinner while populating. */
    void timerCallback() override;
    /** Positions from frequencies, then one repaint for every addition since the last. */
    void handleAsyncUpdate() override;

    static constexpr int timerPeriodMs = 120;
    static constexpr int spinnerFrames = 10;

private:
    float axisX (float position) const;
    void reportRange();
    void setColourButtonsAlpha (juce::uint32 argb, float alpha);
    void paintFilterRange (juce::Graphics& g) const;
    void paintSpinner (juce::Graphics& g) const;

    FilterBarEntries samples_;
    float minHz_ = filterbar::axisMinHz;
    float maxHz_ = filterbar::axisMaxHz;
    bool filterShown_ = false;
    bool dragging_ = false;
    float dragStart_ = 0.0f;
    float dragEnd_ = 0.0f;
    int loadingState_ = empty;
    int spinnerFrame_ = 0;
    juce::Rectangle<int> spectrumArea_;
    std::vector<ColourButton> colourButtons_;
    std::vector<CategoryButton> categoryButtons_;
    juce::TextButton resetButton_ { "Reset" };
    std::set<juce::uint32> excludedColours_;

    JUCE_DECLARE_NON_COPYABLE (EqDividerComponent)
};

} // namespace tx5
