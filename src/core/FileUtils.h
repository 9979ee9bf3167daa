#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tx5
{

/** Writes the whole file through a temporary sibling and a rename, so a crash never leaves half a file. Every
    write and the sync are checked; an existing file keeps its permission bits (and its owner and group where
    the process may set them). Any thread. */
bool writeFileAtomically (const juce::File& target, const juce::String& text);
bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data);

/** Moves what a store could not read (a file, a folder, a link as itself) aside before the store ever saves
    over it: "<name>.bak", or "<name>.bak2", ".bak3" ... when that is taken, so no earlier backup is lost
    either. Returns the backup, or a null File when nothing was moved. */
juce::File keepUnreadableFileAsBackup (const juce::File& file);

/** True for a regular file, also behind links: no fifo, socket or device, whose open or read may wait for ever.
    Any thread. */
bool isRegularFile (const juce::File& file);

/** Opens a regular file (also behind links) to read without ever waiting in open(): a fifo, socket or device at
    the path is refused. Returns the descriptor, blocking from then on, which the caller closes, or -1; size, when
    given, gets the file's size. Any thread. */
int openRegularFileForReading (const juce::File& file, juce::int64* size = nullptr);

/** Extension test without regard to case; extensions given with or without the dot. */
bool hasExtensionIgnoringCase (const juce::File& file, const juce::StringArray& extensions);

/** Creates a new folder parent/name, trying name + "_2", "_3" ... while the name is taken, so two jobs
    never share one. folder is left at the last path tried. Any thread. */
bool createFreshFolder (const juce::File& parent, const juce::String& name, juce::File& folder);

/** Moves or copies source into folder as name, or as stem + "_1" + extension, "_2" ... when the name is taken
    by anything (file, folder, link). Nothing is ever replaced: the final rename refuses an existing name, so a
    name taken meanwhile moves on to the next variant. A copy is written to a hidden sibling, flushed and then
    renamed into place; a move across file systems is that copy and then the source's deletion (undone when the
    source cannot be deleted). The source is untouched until the destination is complete. Returns the file
    created, or a null File when nothing was done (a source that is no regular file, such as a fifo, is refused
    as a missing one is). A copy, like a move, keeps the source's permission bits, and
    its owner and group where the process may set them. Any thread. */
juce::File moveFileIntoFolder (const juce::File& source, const juce::File& folder, const juce::String& name);
juce::File copyFileIntoFolder (const juce::File& source, const juce::File& folder, const juce::String& name);

/** What copyFileChecked does with a file already at the target. */
enum class ExistingTarget
{
    replace,
    keep // anything at the target (file, folder, link) is left alone and the copy fails
};

/** The program's file copy, for any user data: JUCE's File::copyFileTo leaves the final flush unchecked. The
    copy goes to a hidden sibling of target, every write, the sync and the close are checked, its size must
    equal the source's, and only then is it renamed into place; a failure (a full disk, a refused write)
    leaves no partial file and target as it was. A source that is no regular file (a fifo, a device) is refused
    without being opened. Permissions as moveFileIntoFolder. Any thread. */
bool copyFileChecked (const juce::File& source, const juce::File& target, ExistingTarget existing);

/** The path with every link resolved (realpath), or empty when it cannot be resolved. */
juce::String canonicalPath (const juce::File& file);

/** What moveFileWithoutReplacing did. */
enum class FileMoveOutcome
{
    moved,
    nameTaken, // destination was there (file, folder, link), or appeared before the move claimed it
    failed
};

/** Moves source to exactly destination (another folder, or a new name in its own), never replacing anything:
    the same claim and cross-file-system copy as moveFileIntoFolder, but a taken name is not varied. The
    source is untouched unless the outcome is moved. Any thread. */
FileMoveOutcome moveFileWithoutReplacing (const juce::File& source, const juce::File& destination);

/** Seams for tests: called just before each candidate name is claimed, and a switch that makes every move take
    the copy-then-delete path of a move across file systems. */
struct FileTransferTestHooks
{
    static inline std::function<void (const juce::File& candidate)> beforeClaim;
    static inline bool forceCrossDevice = false;
};

} // namespace tx5
