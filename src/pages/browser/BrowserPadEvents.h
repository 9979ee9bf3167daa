#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tx5
{

/** What "midi.pad.triggered" and "midi.pad.stopped" carry. */
struct PadEvent
{
    int padIndex = -1;
    double durationSec = 1.0;
    juce::String filePath;
};

/** The event in a payload; none when the payload is not an object. */
std::optional<PadEvent> readPadEvent (const juce::var& payload);

/** The position in the batch of the pad's tile: the first whose path equals the event's path when it has one
    (its index is then not tried), else padIndex when it lies within the batch; -1 when no tile matches. */
int findPadTilePosition (const juce::StringArray& batchPaths, const PadEvent& event);

} // namespace tx5
