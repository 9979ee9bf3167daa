/*
 * Turns presses, drags and releases on the sequencer into resizing, row toggles, auditions, paint
 * strokes and menus. The component builds a new gestures object for each event, so what has to
 * last from press to release (isResizing_, isPaintingCells_, paintValue_ and the start position)
 * is kept in the sequencer. press picks the gesture from the position, drag carries it on, and
 * release ends it. The menus and the ratchet editor open on release of the right button.
 */
#include "sequencer/StepGridGestures.h"

#include "sequencer/SequencerRowMenus.h"
#include "sequencer/StepSequencerComponent.h"

namespace tx5
{

void StepGridGestures::press (const juce::MouseEvent& event)
{
    // The sequencer also listens to the mouse on its scroll bar, so those events arrive here and
    // must not edit cells.
    if (event.eventComponent == &sequencer_.scrollBar_)
        return;

    const auto e = event.getEventRelativeTo (&sequencer_);
    const auto pos = e.getPosition();
    const int w = sequencer_.getWidth();
    const int r = sequencer_.rowAtY (pos);

    // The handle is 70 by 16 pixels, the same rectangle the painter draws last. It is tested first
    // so that it wins over whatever has been scrolled beneath it.
    if (pos.x >= w / 2 - 35 && pos.x < w / 2 + 35 && pos.y >= 2 && pos.y < 18)
    {
        sequencer_.isResizing_ = true;
        sequencer_.resizeStartY_ = pos.y;
        sequencer_.resizeStartHeight_ = sequencer_.getHeight();
        sequencer_.setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        return;
    }

    // With an empty grid rowAtY can still answer 0, so the lock and solo columns also compare r
    // with the real row count.
    if (pos.x >= 0 && pos.x < sequencer_.labelWidth_ && r >= 0)
    {
        if (pos.x < 18 && r < sequencer_.grid_.getNumRows())
        {
            sequencer_.toggleRowLock (r);
            return;
        }
        if (pos.x >= 18 && pos.x < 36 && r < sequencer_.grid_.getNumRows())
        {
            sequencer_.toggleRowSolo (r);
            return;
        }
        const auto file = sequencer_.getRowPlayFile (r);
        if (pos.x >= 36 && file.existsAsFile())
        {
            if (sequencer_.onTriggerSample)
                sequencer_.onTriggerSample (r, file, sequencer_.getRowGain (r), 0.5f);
            return;
        }
    }

    // The right button acts on release, so its press must not start a stroke.
    if (e.mods.isPopupMenu())
        return;

    sequencer_.isPaintingCells_ = true;
    sequencer_.grabKeyboardFocus();
    const auto [row, step] = sequencer_.cellAt (pos);
    if (row >= 0)
    {
        // The first cell decides the whole stroke: pressing an off cell makes paintValue_ true,
        // and the drag then only switches cells on.
        sequencer_.paintValue_ = ! sequencer_.grid_.isStepActive (row, step);
        sequencer_.setStep (row, step, sequencer_.paintValue_, true);
        if (sequencer_.onStepChanged)
            sequencer_.onStepChanged (row, step, sequencer_.paintValue_);
    }
}

void StepGridGestures::drag (const juce::MouseEvent& event)
{
    if (event.eventComponent == &sequencer_.scrollBar_)
        return;

    const auto pos = event.getEventRelativeTo (&sequencer_).getPosition();
    if (sequencer_.isResizing_)
    {
        // Dragging up enlarges: a press at y 10 with height 200, dragged to y -40, gives 200 + 10
        // + 40 = 250. The result stays within 80 to 600.
        const int height = juce::jlimit (80, 600, sequencer_.resizeStartHeight_ + sequencer_.resizeStartY_ - pos.y);
        if (height != sequencer_.preferredHeight_)
        {
            sequencer_.preferredHeight_ = height;
            if (sequencer_.onHeightChanged)
                sequencer_.onHeightChanged (height);
        }
        return;
    }

    if (! sequencer_.isPaintingCells_)
        return;

    const auto [row, step] = sequencer_.cellAt (pos);
    // Cells that already hold the stroke's value are skipped, so many drag events inside one cell
    // make a single edit.
    if (row >= 0 && sequencer_.grid_.isStepActive (row, step) != sequencer_.paintValue_)
    {
        sequencer_.setStep (row, step, sequencer_.paintValue_, false);
        if (sequencer_.onStepChanged)
            sequencer_.onStepChanged (row, step, sequencer_.paintValue_);
        sequencer_.repaint (sequencer_.cellBounds (row, step));
    }
}

void StepGridGestures::release (const juce::MouseEvent& event)
{
    if (event.eventComponent == &sequencer_.scrollBar_)
        return;

    const auto e = event.getEventRelativeTo (&sequencer_);
    const auto pos = e.getPosition();
    // Cleared before the resize branch, so a release on the grid ends the stroke whichever path
    // follows.
    sequencer_.isPaintingCells_ = false;

    if (sequencer_.isResizing_)
    {
        sequencer_.isResizing_ = false;
        sequencer_.setMouseCursor (juce::MouseCursor::NormalCursor);
        // Less than 3 pixels of vertical travel counts as a click and toggles the collapsed state:
        // pressed at y 10, a release at 12 toggles, while one at 13 reports the height.
        if (std::abs (pos.y - sequencer_.resizeStartY_) < 3)
        {
            sequencer_.collapsed_ = ! sequencer_.collapsed_;
            if (sequencer_.collapsed_)
            {
                sequencer_.resized();
                sequencer_.repaint();
            }
            if (sequencer_.onCollapsedChanged)
                sequencer_.onCollapsedChanged (sequencer_.collapsed_);
        }
        else if (sequencer_.onHeightChanged)
        {
            sequencer_.onHeightChanged (sequencer_.preferredHeight_);
        }
        return;
    }

    if (! e.mods.isPopupMenu())
        return;

    const int r = sequencer_.rowAtY (pos);
    const int rows = sequencer_.grid_.getNumRows();
    const auto screen = e.getScreenPosition();
    // Tested before the wider row menu below, which would otherwise take these clicks too. Rows
    // without an existing file fall through to that menu.
    if (pos.x >= 36 && pos.x < sequencer_.labelWidth_ && r >= 0 && r < rows && sequencer_.grid_.getRowFile (r).existsAsFile())
    {
        SequencerRowMenus (sequencer_).showRowContextMenu (r, screen);
        return;
    }
    if (pos.x >= 18 && pos.x < sequencer_.labelWidth_ && r >= 0 && r < rows)
    {
        SequencerRowMenus (sequencer_).showRowMenu (r, screen);
        return;
    }

    const auto [row, step] = sequencer_.cellAt (pos);
    if (row >= 0)
    {
        juce::Logger::writeToLog ("[StepSequencer] Ratchet editor for row " + juce::String (row) + ", step "
                                  + juce::String (step) + " at " + sequencer_.cellBounds (row, step).toString());
        sequencer_.showRatchetEditor (row, step, screen);
        return;
    }
    juce::Logger::writeToLog ("[StepSequencer] No cell found at position - checking first cell bounds");
}

} // namespace tx5
