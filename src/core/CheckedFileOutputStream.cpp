#include "core/CheckedFileOutputStream.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tx5
{

CheckedFileOutputStream::CheckedFileOutputStream (const juce::File& file, int mode)
{
    fd_ = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t) mode);
    failed_ = fd_ < 0;
    if (fd_ >= 0 && fullDiskIn && fullDiskIn (file.getParentDirectory()))
        fullDiskFd_ = ::open ("/dev/full", O_WRONLY | O_CLOEXEC);
}

CheckedFileOutputStream::~CheckedFileOutputStream()
{
    if (fd_ >= 0)
        close();
    if (outcome_ != nullptr)
        *outcome_ = ! failed_;
}

bool CheckedFileOutputStream::takePermissionsOf (const juce::File& model)
{
    struct stat info {};
    if (fd_ < 0 || ::stat (model.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    // Owner first: changing it clears the set-id bits that fchmod then sets.
    if (::fchown (fd_, info.st_uid, info.st_gid) != 0)
        (void) ::fchown (fd_, (uid_t) -1, info.st_gid);
    return ::fchmod (fd_, info.st_mode & 0777) == 0;
}

namespace
{
/** The umask, read without changing it (umask(2) sets it, which would race other threads creating files). */
mode_t currentUmask()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("Umask:"))
            return (mode_t) std::strtol (line.fromFirstOccurrenceOf (":", false, false).trim().toRawUTF8(), nullptr, 8) & 0777;
    constexpr mode_t usualUmask = 022;
    return usualUmask;
}
} // namespace

bool CheckedFileOutputStream::takeDefaultPermissions()
{
    return fd_ >= 0 && ::fchmod (fd_, 0666 & ~currentUmask()) == 0;
}

bool CheckedFileOutputStream::close()
{
    if (fd_ < 0)
        return false;
    // An error of any earlier write sticks, so a later complete one cannot hide it.
    auto ok = ! failed_ && ::fsync (fd_) == 0;
    ok = ::close (fd_) == 0 && ok;
    fd_ = -1;
    if (fullDiskFd_ >= 0)
        ::close (fullDiskFd_);
    fullDiskFd_ = -1;
    failed_ = failed_ || ! ok;
    return ok;
}

void CheckedFileOutputStream::flush()
{
    if (fd_ >= 0 && ::fsync (fd_) != 0)
        failed_ = true;
}

bool CheckedFileOutputStream::setPosition (juce::int64 newPosition)
{
    // A writer seeks back only to rewrite its header: a seek that fails leaves the file wrong.
    if (fd_ < 0 || ::lseek (fd_, (off_t) newPosition, SEEK_SET) != (off_t) newPosition)
    {
        failed_ = true;
        return false;
    }
    position_ = newPosition;
    return true;
}

bool CheckedFileOutputStream::write (const void* data, size_t numBytes)
{
    if (! isOk())
        return false;
    const auto target = fullDiskFd_ >= 0 ? fullDiskFd_ : fd_;
    const auto* bytes = static_cast<const char*> (data);
    for (size_t done = 0; done < numBytes;)
    {
        const auto n = ::write (target, bytes + done, numBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            failed_ = true;
            return false;
        }
        done += (size_t) n;
        position_ += n;
    }
    return true;
}

} // namespace tx5
