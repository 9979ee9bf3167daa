/*
 * Declares the component that shows and edits the bands of a SpectralSeparateDialog. It refers to
 * the dialog instead of copying its settings, so the dialog must outlive it. Layout and state
 * getters are public beside the mouse overrides, while slider callbacks and hit tests stay
 * private.
 */
#pragma once

#include "patterns/SpectralSeparateDialog.h"

namespace tx5
{

/** The five bands as rows: waveform with high-pass / low-pass handles and a transient-boost drag, Floor and
    Ceil gates, audition, solo and mute. */
class SpectralSeparateDialog::WaveformsTab final : public juce::Component, private juce::Slider::Listener
{
public:
    explicit WaveformsTab (SpectralSeparateDialog& owner);

    struct RowControls
    {
        juce::TextButton play { ">" };
        juce::ToggleButton floorToggle { "Floor" };
        juce::Slider floorSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
        juce::ToggleButton ceilToggle { "Ceil" };
        juce::Slider ceilSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
        juce::TextButton solo { "S" }, mute { "M" };
    };

    juce::Rectangle<int> rowBounds (int band) const;
    juce::Rectangle<int> waveformBox (int band) const;
    // Does no range check: band must lie in 0..numBands - 1.
    RowControls& getRow (int band) noexcept { return *rows_[(size_t) band]; }
    int getHoveredBand() const noexcept { return hoveredBand_; }
    int getDragMode() const noexcept { return dragMode_; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void sliderValueChanged (juce::Slider* slider) override;
    int bandAt (juce::Point<int> position) const;
    float fractionIn (int band, juce::Point<int> position) const;
    void paintEnvelope (juce::Graphics& g, const SpectralBand& band, juce::Rectangle<float> box) const;

    SpectralSeparateDialog& owner_;
    // Held by pointer so that the controls keep their addresses, which the click callbacks
    // capture.
    std::array<std::unique_ptr<RowControls>, numBands> rows_;
    int dragBand_ = -1;
    // The HandleZone of the press as an int; 0 while no drag runs.
    int dragMode_ = 0;
    // The cut as a fraction, or the boost in dB, depending on dragMode_.
    float dragStartValue_ = 0.0f;
    juce::Point<int> dragStart_;
    int hoveredBand_ = -1;
};

} // namespace tx5
