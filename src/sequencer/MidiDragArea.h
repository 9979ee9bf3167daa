#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** "Drag MIDI": drags the sequencer's current MIDI file out to other programs. Message thread. */
class MidiDragArea final : public juce::Component
{
public:
    MidiDragArea();

    /** An empty path (or a missing file) disables dragging. */
    void setMidiFile (const juce::String& path);

    const juce::String& getMidiFilePath() const noexcept { return midiFilePath_; }
    bool hasFile() const noexcept { return hasFile_; }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    juce::String midiFilePath_;
    bool dragStarted_ = false;
    bool hasFile_ = false;
    bool isHovered_ = false;
};

namespace detail
{
/** The box the drag-out areas draw in: the bounds inset by 2. */
juce::Rectangle<float> dragAreaInnerBounds (juce::Rectangle<float> bounds);

/** The glyph box of a drag-out area. */
juce::Rectangle<float> dragAreaGlyphBounds (juce::Rectangle<float> inner);

/** The text box of a drag-out area. */
juce::Rectangle<float> dragAreaTextBounds (juce::Rectangle<float> inner);

/** The area's text laid out in its text box in the plain 11 px font: on one line when it fits, else its words on
    two lines (the side panel's areas are narrow), shortened with an ellipsis only when that does not hold it. */
juce::GlyphArrangement dragAreaText (const juce::String& text, juce::Rectangle<float> inner);

/** The width an area of that height needs to show the text on one line. */
int dragAreaWidthFor (const juce::String& text, int height);

/** Hands one file to the platform's external drag (copy only) and logs around it under the tag. */
void dragFileOut (const juce::String& tag, const juce::String& path, const juce::String& missingMessage);
} // namespace detail

} // namespace tx5
