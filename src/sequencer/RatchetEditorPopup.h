#pragma once

#include "audio/StepData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tx5
{

/** Edits one cell's roll: hit count, roll style, velocity shape and intensity, with a diagram of the hits.
    Count, style and shape changes go to the live preview at once; Apply (or Return) hands the record back.
    Message thread. */
class RatchetEditorPopup final : public juce::Component, private juce::Timer
{
public:
    using StepCallback = std::function<void (const StepData&)>;

    static constexpr int popupWidth = 280;
    static constexpr int popupHeight = 350;

    RatchetEditorPopup (const StepData& data, StepCallback onApply, std::function<void()> onCancel,
                        StepCallback onChange);
    ~RatchetEditorPopup() override;

    /** Shows a popup in a call-out box pointing at the screen position; the box owns it. Returns the popup. */
    static RatchetEditorPopup* showPopup (const StepData& data, juce::Point<int> screenPosition, StepCallback onApply,
                                          std::function<void()> onCancel, StepCallback onChange);

    void setHitCount (int count);
    void setRollStyle (std::uint8_t style);
    void setVelocityShape (std::uint8_t shape);
    void apply();
    void cancel();

    const StepData& getEditedStep() const noexcept { return editedStep_; }

    /** "4R" for a roll, "Single Hit" otherwise. */
    static juce::String rollSummary (const StepData& data);

    // The option buttons by row, for tests.
    juce::TextButton& getHitButton (int index) { return *hitButtons_[(size_t) index]; }
    juce::TextButton& getStyleButton (int index) { return *styleButtons_[(size_t) index]; }
    juce::TextButton& getShapeButton (int index) { return *shapeButtons_[(size_t) index]; }
    juce::Slider& getIntensitySlider() noexcept { return intensitySlider_; }
    /** The hit diagram, in the popup's coordinates. */
    juce::Rectangle<int> previewBox() const;
    /** Every child control, for layout checks. */
    std::vector<const juce::Component*> controls() const;
    static bool isSelected (const juce::TextButton& button);

    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;
    void updateButtonStates();
    void changed();
    void dismissBox();

    StepData editedStep_;
    StepCallback onApply_;
    std::function<void()> onCancel_;
    StepCallback onChange_;
    float previewPosition_ = 0.0f;
    bool previewCursorVisible_ = false;

    std::vector<std::unique_ptr<juce::TextButton>> hitButtons_, styleButtons_, shapeButtons_;
    juce::Slider intensitySlider_;
    juce::Label hitsLabel_ { {}, "HITS" }, styleLabel_ { {}, "STYLE" }, velocityLabel_ { {}, "VELOCITY" },
        intensityLabel_ { {}, "INTENSITY" }, previewLabel_ { {}, "PREVIEW" };
    juce::TextButton applyButton_ { "Apply" }, cancelButton_ { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RatchetEditorPopup)
};

} // namespace tx5
