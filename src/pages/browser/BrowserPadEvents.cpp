/*
 * Reads a pad event from a message payload and finds the batch tile it belongs to.
 */
#include "pages/browser/BrowserPadEvents.h"

namespace tx5
{

std::optional<PadEvent> readPadEvent (const juce::var& payload)
{
    if (! payload.isObject())
        return std::nullopt;

    PadEvent event;
    // The default of -1 lies outside every batch, so an event without index or path matches no
    // tile.
    event.padIndex = payload.getProperty ("padIndex", -1);
    event.durationSec = payload.getProperty ("duration", 1.0);
    event.filePath = payload.getProperty ("filePath", {}).toString();
    return event;
}

int findPadTilePosition (const juce::StringArray& batchPaths, const PadEvent& event)
{
    if (event.filePath.isNotEmpty())
        return batchPaths.indexOf (event.filePath); // exact: two files may differ only in case

    return juce::isPositiveAndBelow (event.padIndex, batchPaths.size()) ? event.padIndex : -1;
}

} // namespace tx5
