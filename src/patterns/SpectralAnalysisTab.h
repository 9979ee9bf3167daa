#pragma once

#include "patterns/SpectralSeparateDialog.h"

namespace tx5
{

/** Per band an include toggle and a category combo over the detected patterns, painted as a table. */
class SpectralSeparateDialog::AnalysisTab final : public juce::Component
{
public:
    explicit AnalysisTab (SpectralSeparateDialog& owner);

    /** Called after an analysis: new label text and repaint. */
    void patternsDetected();

    juce::ToggleButton& getIncludeToggle (int band) noexcept { return *includeToggles_[(size_t) band]; }
    juce::ComboBox& getCategoryCombo (int band) noexcept { return *categoryCombos_[(size_t) band]; }
    juce::Label& getStatusLabel() noexcept { return statusLabel_; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct Columns
    {
        juce::Rectangle<int> band, category, activity, rms, hits, pattern;
    };

    juce::Rectangle<int> tableArea() const;
    int rowHeight() const;
    Columns columnsOf (juce::Rectangle<int> row) const;
    juce::Rectangle<int> rowBounds (int band) const;

    SpectralSeparateDialog& owner_;
    std::array<std::unique_ptr<juce::ToggleButton>, numBands> includeToggles_;
    std::array<std::unique_ptr<juce::ComboBox>, numBands> categoryCombos_;
    juce::Label statusLabel_;
};

} // namespace tx5
