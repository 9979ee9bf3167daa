#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

namespace tx5
{

/** The byte copies made before each file's first trim, by the trimmed file's full path: the way back for "Undo
    Trim". They live as long as their owner (the edits of one instance) and are deleted with it. A trim or an
    undo running on a worker holds a share, so what it records after its owner went is deleted, not left behind.
    Message thread, except where a member says otherwise. */
class TrimBackups
{
public:
    TrimBackups();
    /** Deletes every backup still on disk. */
    ~TrimBackups();

    /** The backup that puts file back, while it exists; else none. Any thread. */
    juce::File find (const juce::File& file) const;
    /** Full path of a trimmed file to its backup. */
    std::map<juce::String, juce::File> all() const;

    /** A moved file takes its backup along; a backup left at the new path by a file that was there is deleted. */
    void carry (const juce::String& fromPath, const juce::String& toPath);

    /** The shared state a worker keeps. */
    class Shared
    {
    public:
        /** The backup that puts file back, while it exists; else none. Any thread. */
        juce::File find (const juce::File& file) const;
        /** Whether file has a backup on disk. Any thread. */
        bool keeps (const juce::File& file) const { return find (file) != juce::File(); }
        /** Records the backup of file unless one is kept already (then the new one is deleted); a backup recorded
            after the owner went is deleted. Any thread. */
        void record (const juce::File& file, const juce::File& backup);
        /** Forgets the backup of file and deletes it: its file was put back. Any thread. */
        void release (const juce::File& file);

    private:
        friend class TrimBackups;
        mutable std::mutex lock_;
        std::map<juce::String, juce::File> backups_;
        bool ownerGone_ = false;
    };

    std::shared_ptr<Shared> share() const noexcept { return shared_; }

private:
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();

    JUCE_DECLARE_NON_COPYABLE (TrimBackups)
};

} // namespace tx5
