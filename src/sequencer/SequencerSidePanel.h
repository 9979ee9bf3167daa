#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** The step sequencer's right-hand panel: the two drag-out areas on top, then the timing controls (tempo,
    bars, grid, swing), the pattern controls and the pattern actions. The sequencer wires the controls and
    owns the drag-out areas. Message thread. */
class SequencerSidePanel final : public juce::Component
{
public:
    SequencerSidePanel (juce::Component& midiDragArea, juce::Component& waveDragArea);

    juce::TextEditor& getTempoBox() noexcept { return tempoBox_; }
    juce::ComboBox& getBarsBox() noexcept { return barsBox_; }
    juce::ComboBox& getGridBox() noexcept { return gridBox_; }
    juce::ComboBox& getBufferBox() noexcept { return bufferBox_; }
    juce::Slider& getSwingSlider() noexcept { return swingSlider_; }
    juce::Slider& getVariationSlider() noexcept { return variationSlider_; }
    juce::TextButton& getPatternsButton() noexcept { return patternsButton_; }
    juce::TextButton& getGenerateButton() noexcept { return generateButton_; }
    juce::TextButton& getClearButton() noexcept { return clearButton_; }
    juce::TextButton& getLearnButton() noexcept { return learnButton_; }

    void resized() override;

private:
    juce::Component& midiDragArea_;
    juce::Component& waveDragArea_;
    juce::Label tempoLabel_ { {}, "Tempo" }, barsLabel_ { {}, "Bars" }, gridLabel_ { {}, "Grid" },
        swingLabel_ { {}, "Swing" }, bufferLabel_ { {}, "Buffer" }, genreLabel_ { {}, "Genre" },
        variationLabel_ { {}, "Variation" };
    juce::TextEditor tempoBox_;
    juce::ComboBox barsBox_, gridBox_, bufferBox_;
    juce::Slider swingSlider_, variationSlider_;
    juce::TextButton patternsButton_ { "Select Genre..." }, generateButton_ { "Generate" }, clearButton_ { "Clear" },
        learnButton_ { "Learn" };
};

} // namespace tx5
