/*
 * Writes, copies and moves files so that a finished file appears under its final name in one step.
 * New content goes to a hidden file in the destination folder through CheckedFileOutputStream, and
 * a rename then gives it its name; a write or rename that fails deletes the hidden file. The
 * operations that must not replace anything meet in renameWithoutReplacing, whose Claim result
 * tells the caller whether to try another name, copy across file systems or give up. Moves try a
 * direct rename first and fall back to writeHiddenCopy plus deletion of the source.
 */
#include "core/FileUtils.h"

#include "core/CheckedFileOutputStream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tx5
{

namespace
{
/** A free hidden name in folder for content that is renamed into place once complete. */
juce::File hiddenPartFileIn (const juce::File& folder, const juce::String& stem)
{
    // For the stem notes.txt the first try is .notes.txt_part.tmp, then .notes.txt_part2.tmp. The
    // file has to sit in the destination folder, because rename cannot cross file systems.
    return folder.getNonexistentChildFile ("." + stem + "_part", ".tmp", false);
}
} // namespace

bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    const auto temp = hiddenPartFileIn (target.getParentDirectory(), target.getFileName());
    // Private while it is written: the final bits are set before the first byte goes in.
    CheckedFileOutputStream out (temp, 0600);
    if (! out.openedOk())
        return false;
    // A rewrite keeps the file as private, or as shared, as it was; a new file gets the usual mode.
    auto ok = target.existsAsFile() ? out.takePermissionsOf (target) : out.takeDefaultPermissions();
    ok = ok && out.write (data.getData(), data.getSize());
    // Close comes first in the expression so that the stream is closed even after a failed write;
    // its result counts too, and the rename waits for both.
    ok = out.close() && ok;
    if (! ok || ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (temp.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

bool writeFileAtomically (const juce::File& target, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating null, which must not reach the file: abc reports 4 bytes
    // and 3 are written.
    return writeFileAtomically (target, juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1));
}

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

int openRegularFileForReading (const juce::File& file, juce::int64* size)
{
    // O_NONBLOCK: opening a fifo to read would otherwise wait until something opens it to write.
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    // The check is made on the open descriptor, not the path, so it holds for the very file that
    // will be read even if the path is switched meanwhile.
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }
    const auto flags = ::fcntl (fd, F_GETFL);
    if (flags == -1 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
    {
        ::close (fd);
        return -1;
    }
    if (size != nullptr)
        *size = (juce::int64) info.st_size;
    return fd;
}

bool hasExtensionIgnoringCase (const juce::File& file, const juce::StringArray& extensions)
{
    // Dots are trimmed on both sides of the comparison, so Kick.WAV matches both wav and .wav.
    const auto extension = file.getFileExtension().trimCharactersAtStart (".");
    for (const auto& candidate : extensions)
        if (extension.equalsIgnoreCase (candidate.trimCharactersAtStart (".")))
            return true;
    return false;
}

bool createFreshFolder (const juce::File& parent, const juce::String& name, juce::File& folder)
{
    constexpr int maxAttempts = 1000;
    for (int attempt = 1; attempt <= maxAttempts; ++attempt)
    {
        folder = parent.getChildFile (attempt == 1 ? name : name + "_" + juce::String (attempt));
        // mkdir fails on an existing folder, unlike File::createDirectory, so the name is ours alone.
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
            return true;
        // Only a taken name is worth another try; a missing parent or a refused permission would
        // fail for each name alike.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

namespace
{
enum class Claim
{
    done,
    taken,
    crossDevice,
    failed
};

// rename(2) that refuses an existing target: RENAME_NOREPLACE, or a hard link then unlink where the file system
// has no such flag.
Claim renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto* src = from.getFullPathName().toRawUTF8();
    const auto* dst = to.getFullPathName().toRawUTF8();
#ifdef SYS_renameat2
    constexpr unsigned int renameNoReplace = 1;
    if (::syscall (SYS_renameat2, AT_FDCWD, src, AT_FDCWD, dst, renameNoReplace) == 0)
        return Claim::done;
    if (errno == EEXIST)
        return Claim::taken;
    if (errno == EXDEV)
        return Claim::crossDevice;
    // These three codes mean that the kernel or the file system lacks the call or its flag, so the
    // link below gets its turn; any other error is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Claim::failed;
#endif
    // link fails with EEXIST when dst exists, even as a dangling link, which gives the same
    // refusal as the flag.
    if (::link (src, dst) != 0)
        return errno == EEXIST ? Claim::taken : errno == EXDEV ? Claim::crossDevice : Claim::failed;
    // Until this unlink the file has both names; if the old one cannot be removed, the new one is
    // taken back so that the source stays as it was.
    if (::unlink (src) != 0)
    {
        ::unlink (dst);
        return Claim::failed;
    }
    return Claim::done;
}

// A name that cannot leave the folder: no separators, never "." or "..".
juce::String nameInsideFolder (const juce::String& name)
{
    // Each separator becomes one underscore, so a/b turns into a_b; below, an empty name becomes _
    // and .. becomes _.. instead.
    auto clean = name.replaceCharacters ("/\\", "__").removeCharacters (juce::String::charToString (0));
    if (clean.isEmpty() || clean == "." || clean == "..")
        clean = "_" + clean;
    return clean;
}

juce::File candidateFor (const juce::File& folder, const juce::String& name, int k)
{
    const auto first = folder.getChildFile (nameInsideFolder (name));
    if (k == 0)
        return first;
    // The number goes before the last extension: kick.wav with k = 2 gives kick_2.wav, and
    // a.tar.gz gives a.tar_2.gz.
    return folder.getChildFile (first.getFileNameWithoutExtension() + "_" + juce::String (k) + first.getFileExtension());
}

// Claims the first free variant of name for an already complete file `from` in the same folder's file system.
juce::File claimFreeName (const juce::File& from, const juce::File& folder, const juce::String& name, bool& crossDevice)
{
    constexpr int maxVariants = 100000;
    crossDevice = false;
    for (int k = 0; k < maxVariants; ++k)
    {
        const auto candidate = candidateFor (folder, name, k);
        // exists follows links and misses a dangling one, hence the second test. This look only
        // skips names known to be taken; the rename below decides.
        if (candidate.exists() || candidate.isSymbolicLink())
            continue;
        if (FileTransferTestHooks::beforeClaim)
            FileTransferTestHooks::beforeClaim (candidate);
        switch (renameWithoutReplacing (from, candidate))
        {
            case Claim::done:        return candidate;
            case Claim::taken:       continue;
            // Each variant lies in the same folder, so another name would not help; the flag tells
            // the caller to copy instead.
            case Claim::crossDevice: crossDevice = true; return {};
            case Claim::failed:      return {};
        }
    }
    return {};
}

// Writes a synced copy of source as a hidden file in folder, with the source's permission bits (and owner and
// group where allowed); a copy that is not complete, to the last byte, leaves nothing behind. Only a regular file
// is copied: a fifo or a device put in a file's place is refused without waiting on it.
juce::File writeHiddenCopy (const juce::File& source, const juce::File& folder)
{
    juce::int64 expectedSize = 0;
    const auto fd = openRegularFileForReading (source, &expectedSize);
    if (fd < 0)
        return {};
    const auto temp = hiddenPartFileIn (folder, source.getFileNameWithoutExtension());
    CheckedFileOutputStream out (temp, 0600);
    if (! out.openedOk())
    {
        ::close (fd);
        return {};
    }
    auto ok = out.takePermissionsOf (source);
    constexpr int blockBytes = 65536;
    juce::HeapBlock<char> buffer (blockBytes);
    juce::int64 copied = 0;
    while (ok)
    {
        const auto got = ::read (fd, buffer, blockBytes);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file, a negative count a read error; an interrupted read was
        // already retried above.
        if (got <= 0)
        {
            ok = got == 0;
            break;
        }
        ok = out.write (buffer, (size_t) got);
        copied += got;
    }
    ::close (fd);
    // A source that changed length during the copy is refused: with 1000 bytes expected and a cut
    // to 600, copied ends at 600 and ok turns false.
    ok = ok && copied == expectedSize;
    ok = out.close() && ok;
    if (! ok)
    {
        ::unlink (temp.getFullPathName().toRawUTF8());
        return {};
    }
    return temp;
}

juce::File copyInto (const juce::File& source, const juce::File& folder, const juce::String& name)
{
    const auto temp = writeHiddenCopy (source, folder);
    if (temp == juce::File())
        return {};
    bool crossDevice = false;
    const auto placed = claimFreeName (temp, folder, name, crossDevice);
    if (placed == juce::File())
        ::unlink (temp.getFullPathName().toRawUTF8());
    return placed;
}
} // namespace

juce::File keepUnreadableFileAsBackup (const juce::File& file)
{
    // Whatever the path holds (a file, a folder, a link as the link itself) moves; an earlier backup stays.
    struct stat info;
    // lstat does not follow links, so a link whose target is gone still counts as something to
    // keep.
    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    constexpr int maxBackups = 10000;
    for (int n = 1; n <= maxBackups; ++n)
    {
        const auto backup = file.getSiblingFile (file.getFileName() + ".bak" + (n == 1 ? juce::String() : juce::String (n)));
        switch (renameWithoutReplacing (file, backup))
        {
            case Claim::done:        return backup;
            case Claim::taken:       continue;
            case Claim::crossDevice:
            case Claim::failed:      return {};
        }
    }
    return {};
}

FileMoveOutcome moveFileWithoutReplacing (const juce::File& source, const juce::File& destination)
{
    const auto folder = destination.getParentDirectory();
    if (! isRegularFile (source) || ! folder.isDirectory() || destination == source)
        return FileMoveOutcome::failed;
    // Used for the source itself and, after a copy, for the hidden file; both runs repeat the test
    // because the name may be taken while the copy is written.
    const auto claim = [&destination] (const juce::File& from)
    {
        if (destination.exists() || destination.isSymbolicLink())
            return Claim::taken;
        if (FileTransferTestHooks::beforeClaim)
            FileTransferTestHooks::beforeClaim (destination);
        return renameWithoutReplacing (from, destination);
    };

    if (! FileTransferTestHooks::forceCrossDevice)
    {
        switch (claim (source))
        {
            case Claim::done:        return FileMoveOutcome::moved;
            case Claim::taken:       return FileMoveOutcome::nameTaken;
            case Claim::failed:      return FileMoveOutcome::failed;
            case Claim::crossDevice: break;
        }
    }
    const auto temp = writeHiddenCopy (source, folder);
    if (temp == juce::File())
        return FileMoveOutcome::failed;
    const auto claimed = claim (temp);
    if (claimed != Claim::done)
    {
        ::unlink (temp.getFullPathName().toRawUTF8());
        return claimed == Claim::taken ? FileMoveOutcome::nameTaken : FileMoveOutcome::failed;
    }
    // The copy is complete by now, so the source may go; if it cannot be deleted, the copy is
    // removed so that the file does not end up in two places.
    if (::unlink (source.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (destination.getFullPathName().toRawUTF8());
        return FileMoveOutcome::failed;
    }
    return FileMoveOutcome::moved;
}

juce::File moveFileIntoFolder (const juce::File& source, const juce::File& folder, const juce::String& name)
{
    if (! isRegularFile (source) || ! folder.isDirectory())
        return {};
    bool crossDevice = FileTransferTestHooks::forceCrossDevice;
    if (! crossDevice)
    {
        if (auto moved = claimFreeName (source, folder, name, crossDevice); moved != juce::File())
            return moved;
        // A null result without the flag is a real failure or a lack of free names, which a copy
        // would not cure.
        if (! crossDevice)
            return {};
    }
    const auto copy = copyInto (source, folder, name);
    if (copy == juce::File())
        return {};
    if (::unlink (source.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (copy.getFullPathName().toRawUTF8());
        return {};
    }
    return copy;
}

juce::File copyFileIntoFolder (const juce::File& source, const juce::File& folder, const juce::String& name)
{
    if (! isRegularFile (source) || ! folder.isDirectory())
        return {};
    return copyInto (source, folder, name);
}

bool copyFileChecked (const juce::File& source, const juce::File& target, ExistingTarget existing)
{
    const auto folder = target.getParentDirectory();
    if (! isRegularFile (source) || ! folder.isDirectory() || source == target)
        return false;
    // Spares the copy when the target is plainly there; the no-replace rename below still catches
    // a target that appears during the copy.
    if (existing == ExistingTarget::keep && (target.exists() || target.isSymbolicLink()))
        return false;
    const auto temp = writeHiddenCopy (source, folder);
    if (temp == juce::File())
        return false;
    const auto placed = existing == ExistingTarget::keep
                            ? renameWithoutReplacing (temp, target) == Claim::done
                            : ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (! placed)
        ::unlink (temp.getFullPathName().toRawUTF8());
    return placed;
}

juce::String canonicalPath (const juce::File& file)
{
    // With a null buffer realpath allocates the result by malloc, so it is copied into a String
    // and then released with free.
    char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const auto path = juce::String::fromUTF8 (resolved);
    std::free (resolved);
    return path;
}

} // namespace tx5
