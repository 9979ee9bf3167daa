#pragma once

#include "pages/browser/TrimBackups.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace tx5
{

/** What a trim or an undo that ran off the message thread did. */
struct TrimOutcome
{
    bool done = false;
    /** Why nothing changed, in words for the user; empty when done or abandoned. */
    juce::String failure;
};

/** A trim and its undo as a worker runs them: the file is never read whole, only streamed block by block, and is
    replaced by one rename of a complete new sibling, so any failure on the way leaves it, and its backup, as they
    were. Any thread but the audio thread; each call catches at its boundary. */
struct TrimJob
{
    juce::File file; // the file cut in place
    float start = 0.0f;
    float end = 1.0f;
    std::shared_ptr<TrimBackups::Shared> backups;
    /** Set when the page goes: a trim not yet in place stops at its next block and changes nothing. */
    std::shared_ptr<const std::atomic<bool>> abandoned;

    /** Cuts the file to [start, end) of the length it really holds (a compressed file's is counted by a decode
        pass), after a byte copy of it becomes its backup when it has none yet. */
    TrimOutcome trim() const;

    /** Puts the file's backup back by a streamed byte copy, then deletes the backup. */
    TrimOutcome undo() const;
};

} // namespace tx5
