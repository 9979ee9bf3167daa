#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tx5
{

/** A row's preview volume, -24 to +6 dB, dragged up and down at 0.3 dB per pixel. Message thread. */
class VolumeKnobButton final : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr float minDb = -24.0f;
    static constexpr float maxDb = 6.0f;

    /** Called on every change while dragging. */
    std::function<void (float dB)> onValueChange;

    VolumeKnobButton();
    ~VolumeKnobButton() override;

    float getValueDb() const noexcept { return valueDb_; }
    void setValueDb (float dB);

    /** Linear gain of a dB value: 0 at or below -100 dB. */
    static float gainForDb (float dB);

    /** "+3.0 dB", "-6.5 dB". */
    static juce::String formatDb (float dB);

    /** The readout shown while dragging; null otherwise. */
    const juce::Label* getValueLabel() const noexcept { return valueLabel_.get(); }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void showReadout();

    float valueDb_ = 0.0f;
    float dragStartDb_ = 0.0f;
    int dragStartY_ = 0;
    bool isDragging_ = false;
    std::unique_ptr<juce::Label> valueLabel_;
};

} // namespace tx5
