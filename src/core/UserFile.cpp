/*
 * Reads files under a size bound, sorts each result into an outcome, and refuses to overwrite a
 * file whose last read failed. File reads go through openChecked, which hands over a descriptor
 * only for a regular file within the bound; readJson adds text and nesting checks on top of
 * readBytes. A process-wide set of held paths links reading to writing: a failed read adds the
 * path, a later outcome removes it, and write refuses while it is there. That protection starts
 * with the first read, so a store has to read its file before it writes it.
 */
#include "core/UserFile.h"

#include "core/FileUtils.h"
#include "core/platform/UserFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tx5
{

namespace
{
std::mutex& heldMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers lock heldMutex() first; the set has no lock of its own. Paths are compared as text, so a
// link and its target are separate entries.
std::set<juce::String>& heldPaths()
{
    static std::set<juce::String> paths;
    return paths;
}

void setHeld (const juce::File& file, bool held)
{
    std::lock_guard guard (heldMutex());
    if (held)
        heldPaths().insert (file.getFullPathName());
    else
        heldPaths().erase (file.getFullPathName());
}

bool isSomethingAt (const juce::File& file)
{
    // lstat looks at the link itself, so a dangling link counts as present and is moved aside
    // later instead of being reported as missing.
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

// With own false (a file the user chose) the outcome is the same, but neither the file nor the
// held set is touched.
UserFileRead moveAside (const juce::File& file, const juce::String& why, bool own)
{
    if (! own)
    {
        juce::Logger::writeToLog ("[UserFile] " + file.getFullPathName() + " " + why + ": not read");
        return UserFileRead::movedAside;
    }
    const auto backup = keepUnreadableFileAsBackup (file);
    juce::Logger::writeToLog ("[UserFile] " + file.getFullPathName() + " " + why + ": kept as "
                              + (backup == juce::File() ? juce::String ("(not moved)") : backup.getFileName()));
    // The unreadable content is no longer what a write would replace, so the hold ends and the
    // store can start a new file.
    setHeld (file, false);
    return UserFileRead::movedAside;
}

// Holding the path is what makes UserFile::write refuse, so a passing I/O error can't lead to an
// empty store replacing good data.
UserFileRead unreadable (const juce::File& file, int error, bool own)
{
    juce::Logger::writeToLog ("[UserFile] " + file.getFullPathName() + " cannot be read ("
                              + juce::String (std::strerror (error)) + "): left as it is");
    if (own)
        setHeld (file, true);
    return UserFileRead::unreadable;
}

// Opens without blocking (a fifo would wait for a writer) and checks what the descriptor is before any read.
UserFileRead openChecked (const juce::File& file, juce::int64 maxBytes, bool own, int& fd, juce::int64& size)
{
    // Both callers close the descriptor only when it is not negative, so every outcome except read
    // has to leave -1 here. size is set only on read.
    fd = -1;
    if (! isSomethingAt (file))
    {
        if (own)
            setHeld (file, false);
        return UserFileRead::missing;
    }
    if (UserFileTestHooks::failRead && UserFileTestHooks::failRead (file))
        return unreadable (file, EIO, own);

    // Links are followed, so a link to a regular file is accepted. O_CLOEXEC keeps the descriptor
    // out of programs this process starts.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        // Saved at once, because later calls may overwrite errno.
        const auto error = errno;
        // A dangling link, a loop of links, a folder where a file belongs: nothing a store can read.
        if (error == ENOENT || error == ELOOP || error == EISDIR || error == ENXIO || error == ENOTDIR)
            return moveAside (file, "is not a regular file", own);
        return unreadable (file, error, own);
    }
    struct stat info;
    // Asking the descriptor and not the path means the file checked is the file read, even if the
    // path is replaced meanwhile.
    if (::fstat (fd, &info) != 0)
    {
        const auto error = errno;
        ::close (fd);
        fd = -1;
        return unreadable (file, error, own);
    }
    // Opening a folder or a fifo read-only can succeed, so those are caught here and not by the
    // error codes above.
    if (! S_ISREG (info.st_mode))
    {
        ::close (fd);
        fd = -1;
        return moveAside (file, "is not a regular file", own);
    }
    if ((juce::int64) info.st_size > maxBytes)
    {
        ::close (fd);
        fd = -1;
        return moveAside (file, "is larger than " + juce::String (maxBytes) + " bytes", own);
    }
    size = (juce::int64) info.st_size;
    return UserFileRead::read;
}
} // namespace

UserFileRead UserFile::check (const juce::File& file, juce::int64 maxBytes)
{
    // Opening proves the permissions without reading any content; an empty file therefore gives
    // read here, while readBytes calls it missing.
    int fd = -1;
    juce::int64 size = 0;
    const auto outcome = openChecked (file, maxBytes, true, fd, size);
    if (fd >= 0)
        ::close (fd);
    if (outcome == UserFileRead::read)
        setHeld (file, false);
    return outcome;
}

namespace
{
UserFile::Bytes readWith (const juce::File& file, juce::int64 maxBytes, bool own)
{
    using Bytes = UserFile::Bytes;
    Bytes result;
    int fd = -1;
    juce::int64 size = 0;
    result.outcome = openChecked (file, maxBytes, own, fd, size);
    if (fd < 0)
        return result;

    // The file may grow between fstat and the read: never more than the bound goes in.
    result.data.setSize ((size_t) size);
    juce::int64 got = 0;
    for (;;)
    {
        // A full buffer grows before the next read, since a read of zero bytes returns 0 and would
        // look like the end of the file. With size 10 and maxBytes 100000, it grows to 65546 after
        // the first 10 bytes, and the next read finds the end.
        if (got == (juce::int64) result.data.getSize())
        {
            // One byte over the bound is enough to tell a file of exactly maxBytes from a longer
            // one, so the buffer never exceeds maxBytes + 1.
            if (got >= maxBytes + 1)
                break;
            result.data.setSize ((size_t) juce::jmin (maxBytes + 1, got + 65536));
        }
        const auto n = ::read (fd, static_cast<char*> (result.data.getData()) + got, (size_t) ((juce::int64) result.data.getSize() - got));
        // A signal interrupted the read before any data came; this is no failure, so it tries
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            const auto error = errno;
            ::close (fd);
            return { unreadable (file, error, own), {} };
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close (fd);
    if (got > maxBytes)
        return { moveAside (file, "is larger than " + juce::String (maxBytes) + " bytes", own), {} };
    // Cuts off the unused growth, and the tail left over if the file shrank after fstat.
    result.data.setSize ((size_t) got);
    if (own)
        setHeld (file, false);
    // The hold is already released, so a store may write over an empty file.
    if (got == 0)
        result.outcome = UserFileRead::missing;
    return result;
}
} // namespace

UserFile::Bytes UserFile::readBytes (const juce::File& file, juce::int64 maxBytes)
{
    return readWith (file, maxBytes, true);
}

UserFile::Bytes UserFile::readChosen (const juce::File& file, juce::int64 maxBytes)
{
    return readWith (file, maxBytes, false);
}

UserFile::Json UserFile::readJson (const juce::File& file, juce::int64 maxBytes)
{
    auto bytes = readBytes (file, maxBytes);
    if (bytes.outcome != UserFileRead::read)
        return { bytes.outcome, {} };
    const auto* data = static_cast<const char*> (bytes.data.getData());
    // The outcome read guarantees at least one byte here, because readWith reports an empty file
    // as missing.
    const auto size = bytes.data.getSize();
    // JSON is UTF-8 without a NUL: text cut at a NUL could read as an empty store and be written over.
    if (std::memchr (data, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        return { moveAside (file, "is no JSON text", true), {} };
    const auto text = juce::String::fromUTF8 (data, (int) size);
    // Only white space counts as an empty file: it stays in place and may be written over.
    if (text.trim().isEmpty())
        return { UserFileRead::missing, {} };
    juce::var value;
    // The order matters: the nesting guard has to run before the recursive parser sees the text.
    if (! isShallowJson (text) || juce::JSON::parse (text, value).failed())
        return { moveAside (file, "does not parse", true), {} };
    return { UserFileRead::read, value };
}

juce::var UserFile::parseJson (const juce::String& text, juce::int64 maxBytes)
{
    juce::var value;
    // The cheapest test comes first, and the parser runs only once the length and the nesting have
    // passed.
    if ((juce::int64) text.getNumBytesAsUTF8() > maxBytes || ! isShallowJson (text)
        || juce::JSON::parse (text, value).failed())
        return {};
    return value;
}

bool UserFile::readStream (juce::InputStream& in, juce::int64 maxBytes, juce::MemoryBlock& data,
                           const std::function<bool()>& keepReading)
{
    // false makes the stream replace what data held. When the function returns false, data may
    // still contain the pieces read so far, so callers must look at the result first.
    juce::MemoryOutputStream bytes (data, false);
    char buffer[4096];
    while (! in.isExhausted())
    {
        if (keepReading && ! keepReading())
            return false;
        const auto count = in.read (buffer, (int) sizeof (buffer));
        if (count <= 0)
            break;
        // Tested before the piece is stored. With maxBytes 5000 and two full reads, 4096 bytes are
        // kept and the second piece is refused, as 8192 is over the bound.
        if ((juce::int64) bytes.getDataSize() + count > maxBytes)
        {
            juce::Logger::writeToLog ("[UserFile] An answer longer than " + juce::String (maxBytes) + " bytes is refused");
            return false;
        }
        bytes.write (buffer, (size_t) count);
    }
    bytes.flush();
    // Asks once more, so a cancel that came during the last read still counts.
    return ! keepReading || keepReading();
}

void UserFile::refuse (const juce::File& file)
{
    moveAside (file, "holds no store of its kind", true);
}

bool UserFile::write (const juce::File& file, const juce::MemoryBlock& data)
{
    return withSettingsLock ([&]
    {
        // Checked inside the lock, so a read that fails while this call waits for the lock still
        // stops the write.
        if (isHeld (file))
        {
            juce::Logger::writeToLog ("[UserFile] " + file.getFullPathName() + " is not written: it could not be read");
            return false;
        }
        if (UserFileTestHooks::allowWrite && ! UserFileTestHooks::allowWrite (file))
            return false;
        return writeFileAtomically (file, data);
    });
}

bool UserFile::write (const juce::File& file, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes counts the terminating NUL: "abc" gives 4, and 3 bytes are written. With the NUL
    // in the file, readJson would refuse it.
    return write (file, juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1));
}

bool UserFile::isHeld (const juce::File& file)
{
    std::lock_guard guard (heldMutex());
    return heldPaths().count (file.getFullPathName()) != 0;
}

// Scans in a loop without recursion, so deep input can't exhaust the stack here. It only counts
// brackets and leaves their matching to the parser: with maxDepth 2, "[[1]]" passes and "[[["
// fails at the third bracket.
bool isShallowJson (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // The character after a backslash is skipped, so an escaped quote doesn't end the
            // string and brackets behind it stay uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }

    return true;
}

} // namespace tx5
