/*
 * Draws a small tile and, when dragged, hands a MIDI file on disk to the platform's external drag.
 * Setting a path records whether the file exists, and that flag decides both the colours and
 * whether a drag may begin. One mouse press starts at most one drag. The layout helpers in the
 * detail namespace build on each other: the inner box comes first, and the glyph and text boxes
 * are cut from it.
 */
#include "sequencer/MidiDragArea.h"

#include "core/Fonts.h"
#include "core/platform/ExternalFileDrag.h"

#include <cmath>

namespace tx5
{

namespace detail
{
// Sizes stop at 0, so an area less than 4 wide or high gives an empty box and not a negative one.
juce::Rectangle<float> dragAreaInnerBounds (juce::Rectangle<float> bounds)
{
    return { bounds.getX() + 2.0f, bounds.getY() + 2.0f, std::max (bounds.getWidth() - 4.0f, 0.0f),
             std::max (bounds.getHeight() - 4.0f, 0.0f) };
}

juce::Rectangle<float> dragAreaGlyphBounds (juce::Rectangle<float> inner)
{
    const auto m = std::min (inner.getWidth(), inner.getHeight());
    return { inner.getX() + 6.0f, inner.getY() + 6.0f, std::max (m - 12.0f, 0.0f),
             std::max (inner.getHeight() - 12.0f, 0.0f) };
}

// Skips the square that the glyph takes at the left. An area of 120 x 30 has an inner box of 116 x
// 26, so the text starts 30 from the inner left edge and is 82 wide (116 - 26 - 8).
juce::Rectangle<float> dragAreaTextBounds (juce::Rectangle<float> inner)
{
    const auto m = std::min (inner.getWidth(), inner.getHeight());
    return { inner.getX() + m + 4.0f, inner.getY(), std::max (inner.getWidth() - m - 8.0f, 0.0f), inner.getHeight() };
}

juce::GlyphArrangement dragAreaText (const juce::String& text, juce::Rectangle<float> inner)
{
    const auto box = dragAreaTextBounds (inner);
    const auto font = fonts::plain (11.0f);
    // Words that do not fit go onto a second line; a single word ("Rendering...") is narrowed a little instead.
    const bool oneLine = font.getStringWidthFloat (text) <= box.getWidth() || ! text.containsChar (' ');
    // Text that fits needs no squeezing, so the 0.9 scale matters only for a single word that is
    // too wide.
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                          juce::Justification::centredLeft, oneLine ? 1 : 2, oneLine ? 0.9f : 1.0f);
    return glyphs;
}

// Solves dragAreaTextBounds for the width. Text 50 wide at height 30 gives 88: the inner box is 84
// x 26, which leaves 84 - 26 - 8 = 50 for the text.
int dragAreaWidthFor (const juce::String& text, int height)
{
    // Inset 2 on each side, a square glyph box of the inner height, 4 before and 4 after the text.
    return height + 8 + (int) std::ceil (fonts::plain (11.0f).getStringWidthFloat (text));
}

// Checks the disk again, because the file may have gone since the caller last looked. The path is
// appended directly to missingMessage, so that text must bring its own separator.
void dragFileOut (const juce::String& tag, const juce::String& path, const juce::String& missingMessage)
{
    if (! juce::File (path).existsAsFile())
    {
        juce::Logger::writeToLog (tag + " " + missingMessage + path);
        return;
    }

    juce::Logger::writeToLog (tag + " Starting external drag: " + path);
    ExternalFileDrag::get().dragFiles (juce::StringArray (path), false, nullptr, {});
    juce::Logger::writeToLog (tag + " External drag completed");
}
} // namespace detail

MidiDragArea::MidiDragArea()
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

// The existence test is a snapshot: hasFile_ does not follow later changes on disk until this is
// called again.
void MidiDragArea::setMidiFile (const juce::String& path)
{
    midiFilePath_ = path;
    hasFile_ = path.isNotEmpty() && juce::File (path).existsAsFile();
    repaint();
    if (hasFile_)
        juce::Logger::writeToLog ("[MidiDragArea] MIDI file updated: " + path);
}

void MidiDragArea::mouseEnter (const juce::MouseEvent&)
{
    isHovered_ = true;
    repaint();
}

void MidiDragArea::mouseExit (const juce::MouseEvent&)
{
    isHovered_ = false;
    repaint();
}

// Arms the next drag; without this reset only the first press would ever start one.
void MidiDragArea::mouseDown (const juce::MouseEvent&)
{
    dragStarted_ = false;
}

void MidiDragArea::mouseDrag (const juce::MouseEvent& e)
{
    if (! hasFile_ || midiFilePath_.isEmpty())
    {
        juce::Logger::writeToLog ("[MidiDragArea] Drag ignored: sequence is empty");
        return;
    }
    // A movement under 5 pixels still counts as a click.
    if (dragStarted_ || e.getDistanceFromDragStart() < 5)
        return;

    // Set before the call, so a drag event arriving while it runs would return at the test above.
    dragStarted_ = true;
    detail::dragFileOut ("[MidiDragArea]", midiFilePath_, "MIDI file not found: ");
}

void MidiDragArea::paint (juce::Graphics& g)
{
    const auto inner = detail::dragAreaInnerBounds (getLocalBounds().toFloat());

    // Hovering brightens the tile only when there is a file to drag.
    auto fill = juce::Colour (hasFile_ ? 0xff1a1a2e : 0xff1a1a1a);
    if (isHovered_ && hasFile_)
        fill = fill.brighter (0.15f);
    g.setColour (fill);
    g.fillRoundedRectangle (inner, 4.0f);

    g.setColour (hasFile_ ? juce::Colour (0xff00ffff).withAlpha (0.6f) : juce::Colour (0xff808080).withAlpha (0.3f));
    g.drawRoundedRectangle (inner, 4.0f, 1.0f);

    // Five-pin DIN connector.
    const auto glyph = detail::dragAreaGlyphBounds (inner);
    g.setColour (hasFile_ ? juce::Colour (0xff00ffff) : juce::Colour (0xff808080).withAlpha (0.5f));
    const auto cx = glyph.getCentreX();
    const auto cy = glyph.getCentreY();
    // The smaller side sets the radius, so the ring stays round in a narrow box. A glyph box of 14
    // x 14 gives r = 5.6, pins of radius 0.84 and a pin circle of 3.36.
    const auto r = 0.4f * std::min (glyph.getWidth(), glyph.getHeight());
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.5f);
    const auto d = 0.15f * r;
    const auto q = 0.6f * r;
    // Three pins at 45, 90 and 135 degrees. The sine is subtracted because y grows downwards,
    // which puts them above the centre.
    for (int k = 1; k <= 3; ++k)
    {
        const auto a = 0.7853982f * (float) k;
        g.fillEllipse (cx + std::cos (a) * q - d, cy - std::sin (a) * q - d, 2.0f * d, 2.0f * d);
    }
    // Two pins at 63 and 117 degrees, mirrored about the vertical axis. The added, halved sine
    // puts them below the centre, closer to it than the upper ones.
    for (int k = 0; k <= 1; ++k)
    {
        const auto a = 1.0995574f + 0.9424779f * (float) k;
        g.fillEllipse (cx + std::cos (a) * q - d, cy + 0.5f * std::sin (a) * q - d, 2.0f * d, 2.0f * d);
    }

    g.setColour (hasFile_ ? juce::Colours::white.withAlpha (0.9f) : juce::Colour (0xff808080).withAlpha (0.6f));
    detail::dragAreaText ("Drag MIDI", inner).draw (g);
}

} // namespace tx5
