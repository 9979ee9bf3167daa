/*
 * Draws the whole sequencer from the component's state without changing it. paint works from back
 * to front: background, drop feedback, row flashes, headers, beat lines, cells, then the border
 * and resize handle. It calls paintRowHeader for each header in view and paintCell for each cell.
 * Cell and header positions come from the component's own geometry methods, which the mouse
 * handling uses as well, so what is drawn and what is clicked stay aligned.
 */
#include "sequencer/StepGridPainter.h"

#include "sequencer/StepSequencerComponent.h"

namespace tx5
{

// Splits the header from left to right into a lock column, a solo column and a name box. Each
// column takes at most 18 pixels and shrinks when the header is narrower.
void StepGridPainter::paintRowHeader (juce::Graphics& g, int row)
{
    const auto header = sequencer_.rowHeaderBounds (row).toFloat();
    const float x = header.getX(), y = header.getY(), lw = header.getWidth(), rh = header.getHeight();
    const juce::Colour grey (0xff808080);

    const float a = juce::jmin (18.0f, lw);
    const auto lockBox = juce::Rectangle<float> (x + 3.0f, y + 4.0f, a - 6.0f, rh - 8.0f);
    // The radius is 0.4 of the shorter side: a 30 pixel row leaves a 12 by 22 box, so the radius
    // is 4.8. The inner limits keep it from going negative in tiny rows.
    const float radius = 0.4f * juce::jmin (juce::jmax (0.0f, a - 6.0f), juce::jmax (0.0f, rh - 8.0f));
    const auto lockCircle = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (lockBox.getCentre());
    if (sequencer_.grid_.isRowLocked (row))
    {
        g.setColour (juce::Colour (0xff00ffff));
        g.fillEllipse (lockCircle);
    }
    else
    {
        g.setColour (grey.withAlpha (0.5f));
        g.drawEllipse (lockCircle, 1.5f);
    }

    const float b = juce::jmin (18.0f, lw - a);
    const juce::Rectangle<float> soloBox (x + a + 2.0f, y + 3.0f, juce::jmax (0.0f, b - 4.0f), juce::jmax (0.0f, rh - 6.0f));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    if (sequencer_.grid_.isRowSoloed (row))
    {
        g.setColour (juce::Colour (0xffffd700));
        g.fillRoundedRectangle (soloBox, 3.0f);
        g.setColour (juce::Colours::black);
    }
    else
    {
        g.setColour (grey.withAlpha (0.5f));
        g.drawRoundedRectangle (soloBox, 3.0f, 1.0f);
        g.setColour (grey.withAlpha (0.6f));
    }
    g.drawText ("S", soloBox, juce::Justification::centred, false);

    // The last 20 pixels stay free for the channel button that resized() places there. A 120 pixel
    // header gives q = 120 - 18 - 18 - 4 = 80 and a name box 60 wide.
    const float q = juce::jmax (0.0f, lw - a - b - 4.0f);
    const juce::Rectangle<float> nameBox (x + a + b + 2.0f, y + 2.0f, q - juce::jmin (20.0f, q), juce::jmax (0.0f, rh - 4.0f));
    // addTrackRow does not grow the thumbnail and colour lists, so they can be shorter than the
    // grid. The index is checked first, and a missing colour falls back to that of the row's
    // category.
    auto* thumbnail = row < (int) sequencer_.rowThumbnails_.size() ? sequencer_.rowThumbnails_[(size_t) row].get() : nullptr;
    const auto colour = row < (int) sequencer_.rowColours_.size() ? sequencer_.rowColours_[(size_t) row]
                                                        : getDrumCategoryColour (sequencer_.grid_.getRowCategory (row));
    // The waveform needs an existing file and a thumbnail with some length; otherwise the row's
    // name is shown in its place.
    if (sequencer_.grid_.getRowFile (row).existsAsFile() && thumbnail != nullptr && thumbnail->getTotalLength() > 0.0)
    {
        g.setColour (juce::Colour (0xff1a1a1a));
        g.fillRoundedRectangle (nameBox, 3.0f);
        g.setColour (colour);
        // Draws channel 0 only, over the full length of the sample.
        thumbnail->drawChannel (g, nameBox.reduced (2.0f, 3.0f).toNearestInt(), 0.0, thumbnail->getTotalLength(), 0, 1.0f);
        g.setColour (colour.withAlpha (0.4f));
        g.drawRoundedRectangle (nameBox, 3.0f, 1.0f);
    }
    else
    {
        g.setColour (grey.withAlpha (0.3f));
        g.fillRoundedRectangle (nameBox, 3.0f);
        g.setColour (juce::Colour (0xfff5f5f5).withAlpha (0.5f));
        g.setFont (juce::Font (10.0f));
        g.drawText (sequencer_.grid_.getRowName (row), nameBox.withTrimmedLeft (4.0f).withTrimmedRight (4.0f),
                    juce::Justification::centredLeft, true);
    }
}

// Picks the fill in stages: off colour, on colour, roll colour, then brightening at the playhead.
// Outline and roll text follow on top of it.
void StepGridPainter::paintCell (juce::Graphics& g, int row, int step)
{
    const auto cell = sequencer_.cellBounds (row, step).toFloat();
    const auto& d = sequencer_.grid_.getStepData (row, step);
    const bool active = sequencer_.grid_.isStepActive (row, step);
    // An inactive cell in the playing column gets no highlight, so only steps that are on light
    // up.
    const bool playhead = sequencer_.isPlaying_ && step == sequencer_.currentStep_ && active;

    auto onColour = sequencer_.config_.cellOnColour;
    // The row's own colour applies only when its file exists; other rows use the configured on
    // colour.
    if (sequencer_.grid_.getRowFile (row).existsAsFile() && row < (int) sequencer_.rowColours_.size())
        onColour = sequencer_.rowColours_[(size_t) row];

    auto fill = sequencer_.config_.cellOffColour;
    if (active)
    {
        fill = onColour;
        if (d.hasRoll())
        {
            // A style without a case here keeps the plain on colour.
            switch (d.rollStyle)
            {
                case 1: fill = onColour.brighter (0.2f); break;
                case 2: fill = juce::Colour (0xffffaa00); break;
                case 3: fill = juce::Colour (0xffff66ff); break;
                case 4: fill = juce::Colour (0xff66ff66); break;
                case 5: fill = juce::Colour (0xffff6666); break;
                default: break;
            }
        }
    }
    // The glow weakens as the step runs: phase 0 brightens by 0.6, phase 1 by 0.3.
    if (playhead)
        fill = fill.brighter ((float) (0.6 - 0.3 * sequencer_.stepPhase_));

    // A one pixel margin separates neighbouring fills; the limits stop very small cells from
    // getting a negative size.
    const juce::Rectangle<float> inset (cell.getX() + 1.0f, cell.getY() + 1.0f, juce::jmax (0.0f, cell.getWidth() - 2.0f),
                                        juce::jmax (0.0f, cell.getHeight() - 2.0f));
    g.setColour (fill);
    g.fillRoundedRectangle (inset, 3.0f);

    if (playhead)
    {
        // Falls from 1.0 at phase 0 to 0.3 at phase 1, so the white ring goes from alpha 0.9 to
        // 0.27.
        const float fade = 1.0f - 0.7f * (float) sequencer_.stepPhase_;
        g.setColour (juce::Colours::white.withAlpha (0.9f * fade));
        g.drawRoundedRectangle (cell, 3.0f, 2.5f);
        g.setColour (fill.brighter (0.5f).withAlpha (fade));
        g.drawRoundedRectangle (inset, 3.0f, 1.5f);
    }
    else
    {
        g.setColour (sequencer_.config_.gridLineColour.withAlpha (0.65f));
        g.drawRoundedRectangle (inset, 3.0f, 1.0f);
    }

    if (active && d.hasRoll())
    {
        g.setColour (juce::Colours::black);
        // Text is 60 percent of the cell height, at most 10: a 12 pixel cell gets 7.2.
        g.setFont (juce::Font (juce::jmin (0.6f * cell.getHeight(), 10.0f), juce::Font::bold));
        g.drawText (RatchetEditorPopup::rollSummary (d), inset, juce::Justification::centred, false);
    }
}

void StepGridPainter::paint (juce::Graphics& g)
{
    const int w = sequencer_.getWidth();
    const int h = sequencer_.getHeight();
    g.fillAll (juce::Colours::black);

    const int rows = sequencer_.grid_.getNumRows();
    // Without rows only the black background is drawn, with no border or handle.
    if (rows == 0)
        return;

    const int top = sequencer_.gridTop();
    // Two bars sit side by side in a block and further bars go in blocks below. Three bars of 16
    // steps give 2 blocks of 32 columns. This arithmetic has to match cellBounds, or the beat
    // lines drift away from the cells.
    const int blocks = (sequencer_.grid_.getNumBars() + 1) / 2;
    const int columns = sequencer_.grid_.getStepsPerBar() * juce::jmin (sequencer_.grid_.getNumBars(), 2);
    const int scrollBar = sequencer_.scrollBar_.isVisible() ? sequencer_.scrollBarWidth_ : 0;
    const int gridWidth = juce::jmax (0, w - scrollBar - sequencer_.sidePanelWidth_ - sequencer_.labelWidth_);
    const int cellWidth = gridWidth / juce::jmax (columns, 1);

    if (sequencer_.dropTargetRow_ >= 0 && sequencer_.dropTargetRow_ < rows)
    {
        // Mode 1 tints the target row; mode 2 marks its upper edge and mode 3 its lower edge.
        const int y0 = top + sequencer_.dropTargetRow_ * sequencer_.rowHeight_ - sequencer_.scrollOffset_;
        if (sequencer_.dropHighlightMode_ == 1)
        {
            g.setColour (sequencer_.config_.gridLineColour.withAlpha (0.25f));
            g.fillRect (0, y0, w - sequencer_.sidePanelWidth_, sequencer_.rowHeight_);
        }
        else if (sequencer_.dropHighlightMode_ == 2 || sequencer_.dropHighlightMode_ == 3)
        {
            g.setColour (sequencer_.config_.gridLineColour.withAlpha (0.9f));
            // Starting one pixel early centres the 2 pixel line on the edge: with y0 = 100 and 30
            // pixel rows, mode 2 starts at 99 and mode 3 at 129.
            g.fillRect (0, y0 - 1 + (sequencer_.dropHighlightMode_ == 3 ? sequencer_.rowHeight_ : 0), w - sequencer_.sidePanelWidth_, 2);
        }
    }

    for (int i = 0; i < rows && i < (int) sequencer_.rowHighlight_.size(); ++i)
    {
        if (sequencer_.rowHighlight_[(size_t) i] > 0.01f)
        {
            g.setColour (juce::Colour (0xff00ffff).withAlpha (0.4f * sequencer_.rowHighlight_[(size_t) i]));
            g.fillRect (0, top + i * sequencer_.rowHeight_ - sequencer_.scrollOffset_, w - sequencer_.sidePanelWidth_, sequencer_.rowHeight_);
        }
    }

    // Headers outside the component are skipped. They exist only beside the first block.
    for (int r = 0; r < rows; ++r)
        if (sequencer_.rowHeaderBounds (r).intersects (sequencer_.getLocalBounds()))
            paintRowHeader (g, r);

    // One line every four columns, with <= adding the closing line on the right: 32 columns give 9
    // lines per block.
    g.setColour (sequencer_.config_.gridLineColour.withAlpha (0.6f));
    for (int l = 0; l < blocks; ++l)
        for (int k = 0; k <= columns / 4; ++k)
            g.fillRect (sequencer_.labelWidth_ + 4 * k * cellWidth, top + l * rows * sequencer_.rowHeight_ - sequencer_.scrollOffset_, 1, rows * sequencer_.rowHeight_);

    // Drawn after the beat lines so the cells cover them. Each row's own length is the limit.
    for (int r = 0; r < rows; ++r)
        for (int s = 0; s < (int) sequencer_.grid_.getCells()[(size_t) r].size(); ++s)
            paintCell (g, r, s);

    g.setColour (juce::Colour (0xff808080).withAlpha (0.8f));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, 8.0f, 1.0f);

    // Must stay the same rectangle that StepGridGestures::press tests: 35 pixels either side of
    // the centre, y from 2 to 18.
    const juce::Rectangle<float> handle ((float) w / 2.0f - 35.0f, 2.0f, 70.0f, 16.0f);
    g.setColour (juce::Colour (0xff555555).withAlpha (0.9f));
    g.fillRoundedRectangle (handle, 3.0f);
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha (0.9f));
    g.drawRoundedRectangle (handle, 3.0f, 1.0f);
    g.setColour (juce::Colour (0xfff5f5f5).withAlpha (0.9f));
    g.setFont (juce::Font (12.0f));
    g.drawText ("^", handle, juce::Justification::centred, false);
}

} // namespace tx5
