#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tx5
{

/** An unbuffered output stream on a new file that checks what JUCE's FileOutputStream leaves unchecked: every
    write in full (a short write is retried, an error sticks), the sync and the close. Any thread, one at a
    time. */
class CheckedFileOutputStream final : public juce::OutputStream
{
public:
    /** Creates the file, which must not exist yet, with mode less the umask. */
    explicit CheckedFileOutputStream (const juce::File& file, int mode = 0666);
    /** Closes when close() was not called; the outcome goes where reportOutcomeTo says. */
    ~CheckedFileOutputStream() override;

    bool openedOk() const noexcept { return fd_ >= 0; }
    /** True while the file is open and every write so far went through in full. */
    bool isOk() const noexcept { return fd_ >= 0 && ! failed_; }

    /** Gives the file the permission bits of another, and its owner and group where the process may set them
        (a failed change of owner is not a failure). False when the bits could not be set. */
    bool takePermissionsOf (const juce::File& model);

    /** Gives the file 0666 less the process's umask, the mode a file created plainly gets. */
    bool takeDefaultPermissions();

    /** Syncs and closes; true when every write, the sync and the close succeeded. */
    bool close();

    /** Where the destructor's close reports: for a stream that a writer owns and deletes. */
    void reportOutcomeTo (std::shared_ptr<bool> outcome) { outcome_ = std::move (outcome); }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position_; }
    bool write (const void* data, size_t numBytes) override;

    /** Seam for tests: true for a folder makes the writes to every file created there fail as on a full
        disk (they go to /dev/full). */
    static inline std::function<bool (const juce::File& folder)> fullDiskIn;

private:
    int fd_ = -1;
    int fullDiskFd_ = -1;
    bool failed_ = false;
    juce::int64 position_ = 0;
    std::shared_ptr<bool> outcome_;

    JUCE_DECLARE_NON_COPYABLE (CheckedFileOutputStream)
};

} // namespace tx5
