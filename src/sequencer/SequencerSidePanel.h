#pragma once

#include "sequencer/AccordionLookAndFeel.h"
#include "sequencer/AccordionPanelHeader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tx5
{

/** The step sequencer's right-hand panel: the two drag-out areas on top, then an accordion of three sections,
    "Timing" (tempo, bars, grid, swing), "Pattern" (the pattern library button and the variation slider) and
    "Actions" (generate, clear, learn). The sequencer wires the controls and owns the drag-out areas.
    Message thread. */
class SequencerSidePanel final : public juce::Component, private juce::ComponentListener
{
public:
    SequencerSidePanel (juce::Component& midiDragArea, juce::Component& waveDragArea);
    ~SequencerSidePanel() override;

    /** Builds the accordion anew, Timing alone open; relabels the patterns button "Patterns". */
    void buildAccordion();

    void setSummaries (const juce::String& timing, const juce::String& pattern, const juce::String& actions);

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

    juce::ConcertinaPanel* getAccordion() const noexcept { return accordion_.get(); }
    juce::Component& getTimingSection() noexcept { return timingSection_; }
    juce::Component& getPatternSection() noexcept { return patternSection_; }
    juce::Component& getActionsSection() noexcept { return actionsSection_; }
    AccordionPanelHeader* getTimingHeader() const noexcept { return timingHeader_; }
    AccordionPanelHeader* getPatternHeader() const noexcept { return patternHeader_; }
    AccordionPanelHeader* getActionsHeader() const noexcept { return actionsHeader_; }

    void resized() override;

    /** Full heights of the three sections. */
    static constexpr int timingHeight = 105, patternHeight = 90, actionsHeight = 85;

private:
    void componentMovedOrResized (juce::Component& section, bool wasMoved, bool wasResized) override;
    void layoutSections();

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

    juce::Component timingSection_, patternSection_, actionsSection_;
    // The look-and-feel outlives the concertina that uses it.
    std::unique_ptr<AccordionLookAndFeel> accordionLookAndFeel_;
    std::unique_ptr<juce::ConcertinaPanel> accordion_;
    AccordionPanelHeader* timingHeader_ = nullptr; // owned by the concertina
    AccordionPanelHeader* patternHeader_ = nullptr;
    AccordionPanelHeader* actionsHeader_ = nullptr;
};

} // namespace tx5
