#pragma once

#include "core/SampleSounds.h"
#include "pages/browser/TrimBackups.h"

#include <juce_core/juce_core.h>

#include <map>

namespace tx5
{

/** The latest edited version of each sample, by the sample's full path: an edit stays with its sample in
    every list that holds the sample again, follows it when it moves, and never passes to another file.
    Edited files are never deleted here. Message thread. */
class EditedSamples final : public SampleSounds
{
public:
    /** The sample's latest edit while that file exists, else none. */
    juce::File find (const juce::File& sample) const;

    /** Makes the file the sample's latest edit; an earlier edit's file stays on disk. */
    void set (const juce::File& sample, const juce::File& edited);

    /** A sample moved from one path to another takes its edit along; an edit left at the new path by a file
        that was there before is dropped. */
    void carry (const juce::File& from, const juce::File& to);

    /** The sample has no edit any more; the edit's file stays on disk. */
    void erase (const juce::File& sample);

    /** The sample's latest edit while that file exists, or the sample itself. */
    juce::File soundOf (const juce::File& sample) const override;

    /** The trims' backups of the samples and of their edits, kept as long as the edits are. */
    TrimBackups& getTrimBackups() noexcept { return trimBackups_; }
    const TrimBackups& getTrimBackups() const noexcept { return trimBackups_; }

private:
    std::map<juce::String, juce::File> editByPath_;
    TrimBackups trimBackups_;
};

} // namespace tx5
