/*
 * Saves the page's settings and lanes in a record and puts them back, and steps the model's undo
 * history for the page. Saving and restoring share their property names, so a name changed on one
 * side has to change on the other. An undo or redo moves the model first, then brings the page
 * tempo back in line while pushes are suspended, and at the end shows a message and publishes it
 * on the bus. Restoring writes the fields first and the controls from them, without notifications,
 * so the controls' handlers do not run.
 */
#include "pages/smode/SModePage.h"

#include "core/EventBus.h"
#include "core/StoredNumbers.h"
#include "core/midi/MidiMappingService.h"
#include "separation/SModeService.h"

namespace tx5
{

namespace
{
constexpr int statusMessageMs = 1200;
const juce::Colour restoredLockOn { 0xffd47a00 }, restoredLockOff { 0xff2d3d5d };
const juce::Colour restoredLinkOn { 0xff2d6d3a }, restoredLinkOff { 0xff3d3d3d };
} // namespace

juce::var SModePage::captureState()
{
    // The object is reference counted. The var made at the return takes hold of it, so nothing
    // here deletes it.
    auto* record = new juce::DynamicObject();
    record->setProperty ("v", 1);
    record->setProperty ("gridLocked", gridLocked_);
    record->setProperty ("lockedBpm", lockedBpm_);
    record->setProperty ("gridDivision", gridDivision_);
    record->setProperty ("loopEnabled", loopToggle_.getToggleState());
    record->setProperty ("linkAll", linkAll_);
    juce::Array<juce::var> lanes;
    for (int i = 0; i < lanes_.size(); ++i)
        lanes.add (laneRecord (i));
    record->setProperty ("lanes", lanes);
    // The page tempo, so a transposition comes back with its tempo, and the hidden rows of removed stems.
    record->setProperty ("bpm", bpm_);
    juce::Array<juce::var> removed;
    for (int stem : removedStems_)
        removed.add (stem);
    record->setProperty ("removedStems", removed);
    return juce::var (record);
}

void SModePage::restoreState (const juce::var& state)
{
    // Anything but an object leaves the page as it was.
    if (! state.isObject())
        return;
    // A missing property falls back to its default: an unlocked grid, no locked tempo, division 0,
    // no linking and no loop.
    gridLocked_ = state.getProperty ("gridLocked", false);
    lockedBpm_ = state.getProperty ("lockedBpm", 0.0);
    const int division = storedInt (state.getProperty ("gridDivision", 0));
    gridDivision_ = division;
    linkAll_ = state.getProperty ("linkAll", false);
    const bool loop = state.getProperty ("loopEnabled", false);
    // A record without a positive tempo keeps the page's present one, so bpm_ is not set to zero
    // from here.
    if (const double bpm = state.getProperty ("bpm", 0.0); bpm > 0.0)
        bpm_ = bpm;

    loopToggle_.setToggleState (loop, juce::dontSendNotification);
    // The toggle was set silently, so the flag has to be handed to the service here as well.
    if (auto* midi = midiService())
        midi->transportLooping.store (loop);
    gridLockButton_.setButtonText (gridLocked_ ? "LOCKED" : "LOCK");
    gridLockButton_.setColour (juce::TextButton::buttonColourId, gridLocked_ ? restoredLockOn : restoredLockOff);
    // The division doubles as the item id of the box.
    gridDivisionBox_.setSelectedId (division, juce::dontSendNotification);
    for (auto* view : stemWaveforms_)
    {
        view->gridDivision = division;
        view->repaint();
    }
    linkAllButton_.setToggleState (linkAll_, juce::dontSendNotification);
    linkAllButton_.setColour (juce::TextButton::buttonColourId, linkAll_ ? restoredLinkOn : restoredLinkOff);

    // A record without this list leaves the removed stems alone, while an empty list clears them.
    if (const auto* removed = state.getProperty ("removedStems", {}).getArray())
    {
        removedStems_.clear();
        for (const auto& stem : *removed)
            removedStems_.insert ((int) stem);
    }
    if (const auto* lanes = state.getProperty ("lanes", {}).getArray())
        applyLaneRecords (*lanes, false);

    resized();
    repaint();
}

// Brings the number of lanes to the number of records, then fills them by index. With rebuild the
// old lanes go first; without it existing lanes are reused, so three lanes and two records cost
// only the last lane.
void SModePage::applyLaneRecords (const juce::Array<juce::var>& records, bool rebuild)
{
    if (rebuild)
        lanes_.clear();
    while (lanes_.size() < records.size())
    {
        const int before = lanes_.size();
        addLane();
        if (lanes_.size() == before)
            break; // the lane limit, or no service
    }
    // Removes from the end, so the lanes that stay keep their indexes. The count is compared after
    // each removal because a refused one would otherwise loop forever.
    while (lanes_.size() > records.size())
    {
        const int before = lanes_.size();
        removeLaneAt (before - 1);
        if (lanes_.size() == before)
            break;
    }
    if (rebuild)
        resized(); // the new lanes get their sizes before their records
    // Adding may have stopped short, so the smaller count bounds the loop and surplus records are
    // dropped.
    for (int i = 0; i < std::min (lanes_.size(), records.size()); ++i)
        applyLaneRecord (i, records.getReference (i));
}

void SModePage::updateUndoRedoButtons()
{
    // Without a model both buttons are disabled, just as with an empty history.
    const auto* m = model();
    const auto* undo = m != nullptr ? m->getNewestUndo() : nullptr;
    const auto* redo = m != nullptr ? m->getNewestRedo() : nullptr;
    undoButton_.setEnabled (undo != nullptr);
    redoButton_.setEnabled (redo != nullptr);
    undoButton_.setTooltip (undo != nullptr ? "Undo: " + undo->label + " (Ctrl+Z)" : juce::String ("Nothing to undo"));
    redoButton_.setTooltip (redo != nullptr ? "Redo: " + redo->label + " (Ctrl+Y)" : juce::String ("Nothing to redo"));
}

void SModePage::performUndo()
{
    stepHistory (true);
}

void SModePage::performRedo()
{
    stepHistory (false);
}

void SModePage::stepHistory (bool undo)
{
    auto* m = model();
    if (m == nullptr)
        return;
    // The label is read before the step, because the step changes which entry is the newest.
    const auto* top = undo ? m->getNewestUndo() : m->getNewestRedo();
    const juce::String label = top != nullptr ? top->label : juce::String();
    if (! (undo ? m->undo() : m->redo()))
        return;

    // Stays on until the tempo and the parameters are in place. An early return added before the
    // matching call below would leave pushes suspended.
    m->setPushesSuspended (true);
    if (gridLocked_ && bpm_ > 0.0)
    {
        // A locked grid keeps the restored page tempo and the restored pitches.
        std::vector<std::vector<SModeSegmentParams>> params ((size_t) m->getNumStems());
        // Copied before applyBpm and written back after it, so whatever that call does to the
        // parameters is overwritten.
        for (int s = 0; s < m->getNumStems(); ++s)
            for (int k = 0; k < m->getNumSegments (s); ++k)
                params[(size_t) s].push_back (m->getSegmentParams (s, k));
        applyBpm (bpm_);
        for (int s = 0; s < m->getNumStems(); ++s)
            for (int k = 0; k < (int) params[(size_t) s].size(); ++k)
                m->setSegmentParams (s, k, params[(size_t) s][(size_t) k]);
    }
    else
    {
        // With an unlocked grid the page follows the tempo that the step left in the model.
        applyBpm (m->bpm);
    }
    for (auto* view : stemWaveforms_)
        view->repaint();
    m->setPushesSuspended (false);

    // An entry without a label reads "Undid: change" on the page, while the bus gets the label as
    // it is, even when empty.
    showStatusMessage ((undo ? "Undid: " : "Redid: ") + (label.isEmpty() ? juce::String ("change") : label));
    if (bus_ != nullptr)
        bus_->publish (undo ? "smode.undo.applied" : "smode.redo.applied", label);
}

void SModePage::showStatusMessage (const juce::String& text)
{
    statusLabel_.setText (text, juce::dontSendNotification);
    statusLabel_.setVisible (true);
    delayedCalls_.callAfter (statusMessageMs, [this]
    {
        statusLabel_.setVisible (false);
        statusLabel_.setText ({}, juce::dontSendNotification);
    });
}

} // namespace tx5
