/*
 * Maps each trimmed file's path to its backup in a state that workers may hold longer than the
 * owner lives. The map is read and changed under one lock, while backup files are deleted after it
 * is released, so slow disk work does not hold up other threads.
 */
#include "pages/browser/TrimBackups.h"

namespace tx5
{

TrimBackups::TrimBackups() = default;

TrimBackups::~TrimBackups()
{
    std::map<juce::String, juce::File> backups;
    {
        // Flag and swap share one lock: a record made earlier is in the swapped map, a later one
        // sees the flag and deletes its own file.
        const std::lock_guard guard (shared_->lock_);
        shared_->ownerGone_ = true;
        backups.swap (shared_->backups_);
    }
    juce::Logger::writeToLog ("[Trim] Cleaning up " + juce::String (static_cast<int> (backups.size())) + " trim backups");
    for (const auto& [path, backup] : backups)
        if (backup.existsAsFile())
            backup.deleteFile();
}

juce::File TrimBackups::find (const juce::File& file) const
{
    return shared_->find (file);
}

std::map<juce::String, juce::File> TrimBackups::all() const
{
    const std::lock_guard guard (shared_->lock_);
    return shared_->backups_;
}

void TrimBackups::carry (const juce::String& fromPath, const juce::String& toPath)
{
    juce::File stale;
    {
        const std::lock_guard guard (shared_->lock_);
        auto& backups = shared_->backups_;
        const auto it = backups.find (fromPath);
        if (it == backups.end() || fromPath == toPath)
            return;
        // Copied out first, because erasing the entry invalidates the iterator.
        const auto backup = it->second;
        backups.erase (it);
        if (const auto old = backups.find (toPath); old != backups.end())
            stale = old->second;
        backups[toPath] = backup;
    }
    if (stale != juce::File())
        stale.deleteFile();
}

juce::File TrimBackups::Shared::find (const juce::File& file) const
{
    const std::lock_guard guard (lock_);
    const auto it = backups_.find (file.getFullPathName());
    // A backup that vanished from disk counts as none, so the next trim makes a new one.
    return it != backups_.end() && it->second.existsAsFile() ? it->second : juce::File();
}

void TrimBackups::Shared::record (const juce::File& file, const juce::File& backup)
{
    bool keep = false;
    {
        const std::lock_guard guard (lock_);
        const auto path = file.getFullPathName();
        // The first backup wins, as it holds the bytes from before any trim; it gives way only
        // when its file is gone.
        if (! ownerGone_ && (backups_.count (path) == 0 || ! backups_[path].existsAsFile()))
        {
            backups_[path] = backup;
            keep = true;
        }
    }
    if (! keep)
        backup.deleteFile();
}

void TrimBackups::Shared::release (const juce::File& file)
{
    juce::File backup;
    {
        const std::lock_guard guard (lock_);
        if (const auto it = backups_.find (file.getFullPathName()); it != backups_.end())
        {
            backup = it->second;
            backups_.erase (it);
        }
    }
    if (backup != juce::File())
        backup.deleteFile();
}

} // namespace tx5
