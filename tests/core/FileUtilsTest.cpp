/*
 * Checks the file helpers against real files in temporary folders: atomic writes, backups of
 * unreadable files, tests for the kind of file, and moves and copies that must not replace what is
 * already there. Many transfer cases run once with forceCrossDevice off and once on, so the rename
 * path and the path that copies and then deletes meet the same expectations. The test hooks are
 * static state shared by the whole process, so cases that set them hold a guard object that clears
 * them on every way out. Several cases end by counting hidden files, because a leftover temporary
 * has a name that starts with a dot.
 */
#include "core/CheckedFileOutputStream.h"
#include "core/FileUtils.h"
#include "support/BlockingFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tx5
{

TEST (FileUtils, AtomicWriteReplacesTheWholeFileAndLeavesNoTemporary)
{
    const auto folder = test::makeTempFolder();
    const auto target = folder.getChildFile ("store.json");

    // The longer text goes first, so a write that put the new bytes over the old ones without
    // shortening the file would leave a tail after "short".
    ASSERT_TRUE (writeFileAtomically (target, juce::String ("a much longer first content")));
    ASSERT_TRUE (writeFileAtomically (target, juce::String ("short")));
    EXPECT_EQ (target.loadFileAsString(), "short");

    juce::Array<juce::File> files;
    folder.findChildFiles (files, juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);
    EXPECT_EQ (files.size(), 1);
    // This count does not skip hidden files, so a temporary with a leading dot, which the search
    // above passes over, would raise it to 2.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST (FileUtils, AtomicWriteCreatesMissingFolders)
{
    // Neither a nor a/b exists yet, so the write has to create two levels of folders before it can
    // succeed.
    const auto target = test::makeTempFolder().getChildFile ("a/b/c.txt");
    ASSERT_TRUE (writeFileAtomically (target, juce::String ("x")));
    EXPECT_EQ (target.loadFileAsString(), "x");
}

// The temporary file is private from the start: while it is written nobody else may read it. A new file then
// ends at the usual mode, and a rewrite keeps the mode the file had.
TEST (FileUtils, AtomicWritesArePrivateWhileWrittenAndEndAtTheTargetsMode)
{
    // The hook set below captures locals by reference. The destructor clears it even when an
    // ASSERT returns early; otherwise a later write in the same process would call into variables
    // that are gone.
    struct FullDiskReset
    {
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    const auto folder = test::makeTempFolder();
    const auto target = folder.getChildFile ("store.json");
    const auto modeOf = [] (const juce::File& file)
    {
        struct stat info {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        // st_mode also carries the file type, so the mask keeps just the nine permission bits that
        // the expectations compare.
        return info.st_mode & 0777;
    };
    std::vector<mode_t> modesWhileWritten;
    // Called as each file is created, before anything is written to it.
    CheckedFileOutputStream::fullDiskIn = [&] (const juce::File& where)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (where, false, ".store.json_part*", juce::File::findFiles))
            modesWhileWritten.push_back (modeOf (entry.getFile()));
        // Returning false reports that the disk has room, so the hook only observes and the write
        // goes on.
        return false;
    };

    // umask() can be read only by setting it, so it is set to 0 for a moment and put straight
    // back. With a mask of 022, for example, the new file is expected at 0666 & ~022 = 0644.
    const auto mask = ::umask (0);
    ::umask (mask);
    ASSERT_TRUE (writeFileAtomically (target, juce::String ("{}")));
    EXPECT_EQ (modeOf (target), 0666u & ~mask);
    // Under a mask of 022 a new file would get 0644, so ending at 0640 shows that the second write
    // took over the mode of the file it replaced instead of applying the default again.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_TRUE (writeFileAtomically (target, juce::String ("{ }")));
    EXPECT_EQ (modeOf (target), 0640u);
    // One entry for each of the two writes: both temporaries were seen at 0600, although the
    // finished files ended at wider modes.
    EXPECT_EQ (modesWhileWritten, (std::vector<mode_t> { 0600, 0600 }));
}

TEST (FileUtils, EveryUnreadableFileIsKeptAsItsOwnBackup)
{
    const auto file = test::makeTempFolder().getChildFile ("custom_categories.json");
    const juce::StringArray names { "custom_categories.json.bak", "custom_categories.json.bak2", "custom_categories.json.bak3" };
    for (int i = 0; i < names.size(); ++i)
    {
        // Each round writes a different text, so the second loop can tell a backup that was kept
        // from one that a later round overwrote.
        file.replaceWithText ("{ broken " + juce::String (i));
        const auto backup = keepUnreadableFileAsBackup (file);
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (backup.getFileName(), names[i]);
    }
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (file.getSiblingFile (names[i]).loadFileAsString(), "{ broken " + juce::String (i)) << "never overwritten";
    EXPECT_EQ (keepUnreadableFileAsBackup (file), juce::File()) << "nothing to keep";
}

TEST (FileUtils, ExtensionsMatchWithoutRegardToCase)
{
    // The list mixes entries with and without a leading dot, and both forms have to match.
    const juce::StringArray audio { "wav", ".aiff", "mp3" };
    EXPECT_TRUE (hasExtensionIgnoringCase (juce::File ("/x/KICK.WAV"), audio));
    EXPECT_TRUE (hasExtensionIgnoringCase (juce::File ("/x/snare.AiFf"), audio));
    EXPECT_TRUE (hasExtensionIgnoringCase (juce::File ("/x/loop.mp3"), audio));
    EXPECT_FALSE (hasExtensionIgnoringCase (juce::File ("/x/notes.txt"), audio));
    // Here wav is the whole file name and there is no extension, so comparing only the end of the
    // name would wrongly accept it.
    EXPECT_FALSE (hasExtensionIgnoringCase (juce::File ("/x/wav"), audio));
}

TEST (FileUtils, OnlyRegularFilesAreRegularAlsoBehindLinks)
{
    const auto folder = test::makeTempFolder ("kinds");
    const auto plain = folder.getChildFile ("plain.wav");
    ASSERT_TRUE (plain.replaceWithText ("x"));
    const auto fifo = folder.getChildFile ("fifo.wav");
    ASSERT_TRUE (test::makeFifo (fifo));
    const auto socket = folder.getChildFile ("socket.wav");
    ASSERT_TRUE (test::makeSocketFile (socket));
    // The cases below refer to these pairs by index, so their order matters: 0 leads to the plain
    // file, 1 to the fifo, 2 to a device and 3 to nothing.
    const std::pair<juce::File, juce::File> links[] = { { plain, folder.getChildFile ("toPlain.wav") },
                                                        { fifo, folder.getChildFile ("toFifo.wav") },
                                                        { juce::File ("/dev/null"), folder.getChildFile ("toDevice.wav") },
                                                        { folder.getChildFile ("gone.wav"), folder.getChildFile ("dangling.wav") } };
    for (const auto& [target, link] : links)
        ASSERT_TRUE (test::makeLink (target, link));

    // A link is judged by what it leads to, so the one to plain.wav counts as regular and the
    // dangling one does not. The path under plain.wav has a regular file as its parent, so nothing
    // can exist there.
    const std::pair<juce::File, bool> cases[] = {
        { plain, true },
        { links[0].second, true },
        { fifo, false },
        { links[1].second, false },
        { socket, false },
        { juce::File ("/dev/null"), false },
        { links[2].second, false },
        { links[3].second, false },
        { folder, false },
        { folder.getChildFile ("missing.wav"), false },
        { plain.getChildFile ("under.wav"), false },
    };
    for (const auto& [file, regular] : cases)
    {
        EXPECT_EQ (isRegularFile (file), regular) << file.getFullPathName();
        // The open itself tells them apart too, never waiting on a fifo (nothing writes into these).
        juce::int64 size = -1;
        // The size starts at -1, so a call that opened the file but did not fill it in would fail
        // the check for 1 below.
        const auto fd = openRegularFileForReading (file, &size);
        EXPECT_EQ (fd >= 0, regular) << file.getFullPathName();
        if (fd >= 0)
        {
            // The two regular cases are plain.wav and the link to it, so the same single byte x is
            // expected for both.
            EXPECT_EQ (size, 1);
            char byte = 0;
            EXPECT_EQ (::read (fd, &byte, 1), 1); // blocking again once open
            EXPECT_EQ (byte, 'x');
            ::close (fd);
        }
    }
}

} // namespace tx5

namespace tx5
{

namespace
{
// Returns the file so that a case can create a source and pass it on in one expression. It uses
// EXPECT because GoogleTest's ASSERT macros return without a value and so do not compile in a
// function that returns one.
juce::File writeText (const juce::File& file, const juce::String& text)
{
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}

// Directory iteration has no fixed order, so the names are sorted to allow comparison with a
// literal list. Hidden files are left out; hiddenFilesIn() covers those.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

// Looks only at files directly in the folder, not at folders or deeper levels. Cases use it beside
// namesIn() to show that a failed or finished transfer left no temporary behind.
int hiddenFilesIn (const juce::File& folder)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
        count += entry.getFile().getFileName().startsWith (".") ? 1 : 0;
    return count;
}

// Declared at the top of a case or loop body, this is destroyed after the locals that follow it
// and clears all three hooks, also when an ASSERT leaves early. Inside a loop it gives each round
// a fresh start.
struct HookReset
{
    ~HookReset()
    {
        tx5::FileTransferTestHooks::beforeClaim = nullptr;
        tx5::FileTransferTestHooks::forceCrossDevice = false;
        tx5::CheckedFileOutputStream::fullDiskIn = nullptr;
    }
};
} // namespace

// A file, a folder and a dangling link hold kick.wav, kick_1.wav and kick_2.wav, so the move must
// arrive at kick_3.wav and the copy after it at kick_4.wav. The link is the hard one: an existence
// check that follows links would call its name free.
TEST (FileTransfer, TakenNamesOfAnyKindAreNeverReplaced)
{
    for (const bool crossDevice : { false, true })
    {
        const HookReset reset;
        FileTransferTestHooks::forceCrossDevice = crossDevice;
        const auto from = test::makeTempFolder();
        const auto to = test::makeTempFolder();
        writeText (to.getChildFile ("kick.wav"), "old file");
        ASSERT_TRUE (to.getChildFile ("kick_1.wav").createDirectory()); // an empty folder counts as taken too
        ASSERT_TRUE (to.getChildFile ("nowhere").createSymbolicLink (to.getChildFile ("kick_2.wav"), false)); // dangling link

        const auto moved = moveFileIntoFolder (writeText (from.getChildFile ("kick.wav"), "moved"), to, "kick.wav");
        EXPECT_EQ (moved.getFullPathName(), to.getChildFile ("kick_3.wav").getFullPathName()) << crossDevice;
        EXPECT_EQ (moved.loadFileAsString(), "moved");
        EXPECT_FALSE (from.getChildFile ("kick.wav").exists());
        EXPECT_EQ (to.getChildFile ("kick.wav").loadFileAsString(), "old file");
        EXPECT_TRUE (to.getChildFile ("kick_1.wav").isDirectory());

        // The source now lies in the target folder itself. Asking for kick.wav must still produce
        // a new file and leave the source as it was.
        const auto copied = copyFileIntoFolder (moved, to, "kick.wav");
        EXPECT_EQ (copied.getFullPathName(), to.getChildFile ("kick_4.wav").getFullPathName());
        EXPECT_EQ (copied.loadFileAsString(), "moved");
        EXPECT_EQ (moved.loadFileAsString(), "moved");
        EXPECT_EQ (hiddenFilesIn (to), 0);
    }
}

TEST (FileTransfer, ANameTakenBetweenCheckAndActMovesOnToTheNextVariant)
{
    for (const bool crossDevice : { false, true })
    {
        const HookReset reset;
        FileTransferTestHooks::forceCrossDevice = crossDevice;
        const auto folder = test::makeTempFolder();
        const auto source = writeText (test::makeTempFolder().getChildFile ("snare.wav"), "mine");
        // Plays another program that takes snare.wav after it was found free but before it is
        // claimed. The hook acts on that one name, so snare_1.wav stays free and the next attempt
        // can succeed; writing to every candidate would leave no variant to move on to.
        FileTransferTestHooks::beforeClaim = [] (const juce::File& candidate)
        {
            if (candidate.getFileName() == "snare.wav")
                writeText (candidate, "someone else's");
        };
        const auto moved = moveFileIntoFolder (source, folder, "snare.wav");
        EXPECT_EQ (moved.getFileName(), "snare_1.wav");
        EXPECT_EQ (folder.getChildFile ("snare.wav").loadFileAsString(), "someone else's");
        EXPECT_EQ (moved.loadFileAsString(), "mine");
        EXPECT_EQ (hiddenFilesIn (folder), 0);
    }
}

// The names are not refused: each copy has to be made, but directly inside the folder. A refusal
// would return an empty File, whose parent is not that folder, and the listing of the parent at
// the end shows that nothing landed beside it.
TEST (FileTransfer, NamesCannotLeaveTheTargetFolder)
{
    const auto parent = test::makeTempFolder();
    const auto folder = parent.getChildFile ("inside");
    ASSERT_TRUE (folder.createDirectory());
    const auto source = writeText (parent.getChildFile ("src.wav"), "x");
    for (const auto* name : { "../escape.wav", "..", "a/b.wav" })
    {
        const auto copy = copyFileIntoFolder (source, folder, name);
        EXPECT_EQ (copy.getParentDirectory(), folder) << name;
    }
    EXPECT_EQ (namesIn (parent), juce::StringArray ({ "inside", "src.wav" }));
}

// The same hat.wav is the source for most of the case, so an operation that damaged or removed it
// while failing would show in the content checks that follow.
TEST (FileTransfer, FailuresChangeNothing)
{
    const HookReset reset;
    const auto from = test::makeTempFolder();
    const auto source = writeText (from.getChildFile ("hat.wav"), "hat");

    EXPECT_EQ (moveFileIntoFolder (source, from.getChildFile ("missing"), "hat.wav"), juce::File());
    EXPECT_EQ (copyFileIntoFolder (from.getChildFile ("none.wav"), from, "none.wav"), juce::File());
    EXPECT_EQ (moveFileWithoutReplacing (source, from.getChildFile ("missing/hat.wav")), FileMoveOutcome::failed);
    EXPECT_EQ (moveFileWithoutReplacing (from.getChildFile ("none.wav"), from.getChildFile ("x.wav")), FileMoveOutcome::failed);
    // A move onto itself has to report failed, not nameTaken, although the destination name is in
    // use.
    EXPECT_EQ (moveFileWithoutReplacing (source, source), FileMoveOutcome::failed);
    EXPECT_EQ (source.loadFileAsString(), "hat");

    // Folders nothing can be written to, root included: a "folder" that is a regular file, and a full disk.
    const auto notAFolder = writeText (from.getChildFile ("plain.txt"), "x");
    const auto full = test::makeTempFolder();
    const auto kept = writeText (full.getChildFile ("kept.txt"), "old");
    // The hook matches one folder exactly, so writes elsewhere go on as usual and a failure in
    // full can be put down to the simulated lack of space.
    CheckedFileOutputStream::fullDiskIn = [full] (const juce::File& folder) { return folder == full; };
    for (const bool crossDevice : { false, true })
    {
        FileTransferTestHooks::forceCrossDevice = crossDevice;
        EXPECT_EQ (moveFileIntoFolder (source, notAFolder, "hat.wav"), juce::File());
        EXPECT_EQ (copyFileIntoFolder (source, notAFolder, "hat.wav"), juce::File());
        EXPECT_EQ (moveFileWithoutReplacing (source, notAFolder.getChildFile ("hat.wav")), FileMoveOutcome::failed);
        EXPECT_EQ (copyFileIntoFolder (source, full, "hat.wav"), juce::File());
        if (crossDevice) // a rename within one file system writes nothing, so a full disk does not stop it
        {
            EXPECT_EQ (moveFileIntoFolder (source, full, "hat.wav"), juce::File());
            EXPECT_EQ (moveFileWithoutReplacing (source, full.getChildFile ("hat.wav")), FileMoveOutcome::failed);
        }
        EXPECT_EQ (source.loadFileAsString(), "hat");
    }
    for (const auto existing : { ExistingTarget::keep, ExistingTarget::replace })
    {
        EXPECT_FALSE (copyFileChecked (source, full.getChildFile ("hat.wav"), existing));
        EXPECT_FALSE (copyFileChecked (source, notAFolder.getChildFile ("hat.wav"), existing));
    }
    // kept.txt exists and replacing it is allowed, so what stops this copy is the full disk. The
    // old text has to survive this and the atomic write after it.
    EXPECT_FALSE (copyFileChecked (source, kept, ExistingTarget::replace));
    EXPECT_FALSE (writeFileAtomically (kept, juce::String ("new")));
    EXPECT_FALSE (writeFileAtomically (notAFolder.getChildFile ("x.json"), juce::String ("new")));
    EXPECT_EQ (kept.loadFileAsString(), "old");
    EXPECT_EQ (namesIn (full), juce::StringArray ({ "kept.txt" }));
    EXPECT_EQ (hiddenFilesIn (full), 0);
    CheckedFileOutputStream::fullDiskIn = nullptr;

    // A source that cannot be deleted (it became a folder just before the copy took its name): the copy made
    // across file systems is taken back and the move fails.
    const auto to = test::makeTempFolder();
    // A move that copies must delete its source afterwards, and that is the step made to fail
    // here; a rename within one file system has no such step.
    FileTransferTestHooks::forceCrossDevice = true;
    for (const bool exactName : { false, true })
    {
        // After the first round the source name belongs to the folder the hook created, so it is
        // cleared before the file is written again. The two rounds cover both functions, the one
        // that picks a free name and the one that takes an exact name.
        ASSERT_TRUE (source.deleteRecursively());
        writeText (source, "hat");
        FileTransferTestHooks::beforeClaim = [source] (const juce::File&)
        {
            source.deleteFile();
            source.createDirectory();
        };
        if (exactName)
            EXPECT_EQ (moveFileWithoutReplacing (source, to.getChildFile ("hat.wav")), FileMoveOutcome::failed);
        else
            EXPECT_EQ (moveFileIntoFolder (source, to, "hat.wav"), juce::File());
        // An empty target shows that the finished copy was removed again, so a failed move does
        // not leave the content in two places.
        EXPECT_EQ (namesIn (to).size(), 0) << exactName;
        EXPECT_EQ (hiddenFilesIn (to), 0) << exactName;
    }
}

TEST (FileTransfer, ACheckedCopyReplacesOnlyWhenAskedAndNeverWhatIsNotAFile)
{
    const auto folder = test::makeTempFolder();
    const auto source = writeText (folder.getChildFile ("kick.wav"), "mine");
    const auto target = writeText (folder.getChildFile ("kick.wav.bak"), "first");
    // With keep an existing file is a refusal, reported as false, and its content stays. The same
    // call with replace then succeeds, and keep works on fresh.wav because that name is free.
    EXPECT_FALSE (copyFileChecked (source, target, ExistingTarget::keep));
    EXPECT_EQ (target.loadFileAsString(), "first");
    EXPECT_TRUE (copyFileChecked (source, target, ExistingTarget::replace));
    EXPECT_EQ (target.loadFileAsString(), "mine");
    const auto fresh = folder.getChildFile ("fresh.wav");
    EXPECT_TRUE (copyFileChecked (source, fresh, ExistingTarget::keep));
    EXPECT_EQ (fresh.loadFileAsString(), "mine");

    const auto aFolder = folder.getChildFile ("taken");
    // The file inside makes the folder non-empty, and finding it again below shows that neither
    // mode cleared the folder to make room.
    ASSERT_TRUE (aFolder.getChildFile ("inside.txt").create().wasOk());
    const auto link = folder.getChildFile ("dangling");
    // createSymbolicLink() is called on the link's target and takes the link to create, so
    // "dangling" points to a "nowhere" that is never made.
    ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (link, false));
    for (const auto existing : { ExistingTarget::keep, ExistingTarget::replace })
        EXPECT_FALSE (copyFileChecked (source, aFolder, existing));
    EXPECT_FALSE (copyFileChecked (source, link, ExistingTarget::keep));
    // This looks at the link itself and so holds without a target; exists() would follow the link
    // and return false.
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_TRUE (aFolder.getChildFile ("inside.txt").existsAsFile());
    // Even with replace, a copy of a file onto itself has to be refused.
    EXPECT_FALSE (copyFileChecked (source, source, ExistingTarget::replace));
    EXPECT_EQ (hiddenFilesIn (folder), 0);
}

TEST (FileTransfer, RewritesMovesAndCopiesKeepTheFilesPermissionsAndOwner)
{
    const auto statOf = [] (const juce::File& file)
    {
        struct stat info {};
        EXPECT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();
        return info;
    };
    // These texts also steer the branches below: both that start with "move" share one, and the
    // ending "systems" turns on the forced cross-device path. Rewording an entry can therefore
    // change which operation runs.
    const char* operations[] = { "rewrite", "move", "move across file systems", "copy", "checked copy" };
    // With a mask of 022 a new file would get 0644, which is none of these modes, so a match means
    // the mode was carried over. A file left at a temporary's 0600 would fail for the other two.
    for (const mode_t mode : { 0600, 0640, 0664 })
        for (const juce::String operation : operations)
        {
            const HookReset reset;
            const auto what = operation + " " + juce::String::formatted ("%o", (unsigned int) mode);
            const auto from = test::makeTempFolder();
            const auto to = test::makeTempFolder();
            const auto file = writeText (from.getChildFile ("private.wav"), "secret");
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
            // Another owner where this process may give one (root may), so keeping it is shown too.
            const auto ownerSet = ::chown (file.getFullPathName().toRawUTF8(), 4321, 4321) == 0;

            juce::File result;
            if (operation == "rewrite")
            {
                ASSERT_TRUE (writeFileAtomically (file, juce::String ("rewritten")));
                // A rewrite has no second file, so the original path is the one to inspect; the
                // other branches inspect what arrived in the second folder.
                result = file;
            }
            else if (operation.startsWith ("move"))
            {
                FileTransferTestHooks::forceCrossDevice = operation.endsWith ("systems");
                result = moveFileIntoFolder (file, to, file.getFileName());
            }
            else if (operation == "copy")
            {
                result = copyFileIntoFolder (file, to, file.getFileName());
            }
            else
            {
                result = to.getChildFile ("copy.wav");
                ASSERT_TRUE (copyFileChecked (file, result, ExistingTarget::keep));
            }
            ASSERT_TRUE (result.existsAsFile()) << what;
            const auto info = statOf (result);
            EXPECT_EQ (info.st_mode & 0777, mode) << what;
            if (ownerSet)
            {
                EXPECT_EQ (info.st_uid, 4321u) << what;
                EXPECT_EQ (info.st_gid, 4321u) << what;
            }
        }
}

} // namespace tx5

namespace tx5
{

// Tries one destination name in five states on both paths, ten moves in all. Where
// moveFileIntoFolder() goes on to a name such as kick_1.wav, this function has to give up with
// nameTaken.
TEST (FileTransfer, AMoveToAnExactNameNeverReplacesAndLeavesTheSourceWhenItDoesNotMove)
{
    const struct
    {
        const char* taken; // what is at the destination: nothing, a file, a folder, a dangling link, or a file made between check and act
        FileMoveOutcome expected;
    } cases[] = { { "", FileMoveOutcome::moved },          { "file", FileMoveOutcome::nameTaken },
                  { "folder", FileMoveOutcome::nameTaken }, { "link", FileMoveOutcome::nameTaken },
                  { "race", FileMoveOutcome::nameTaken } };
    for (const bool crossDevice : { false, true })
        for (const auto& c : cases)
        {
            const HookReset reset;
            FileTransferTestHooks::forceCrossDevice = crossDevice;
            const juce::String taken (c.taken);
            const auto from = test::makeTempFolder();
            const auto to = test::makeTempFolder();
            const auto source = writeText (from.getChildFile ("kick.wav"), "mine");
            const auto destination = to.getChildFile ("Kicks Sample 1.wav");
            if (taken == "file")
                writeText (destination, "theirs");
            else if (taken == "folder")
                ASSERT_TRUE (destination.createDirectory());
            else if (taken == "link")
                ASSERT_TRUE (to.getChildFile ("nowhere").createSymbolicLink (destination, false));
            else if (taken == "race")
                FileTransferTestHooks::beforeClaim = [] (const juce::File& candidate) { writeText (candidate, "theirs"); };

            const auto what = taken + (crossDevice ? " across file systems" : "");
            EXPECT_EQ (moveFileWithoutReplacing (source, destination), c.expected) << what;
            if (c.expected == FileMoveOutcome::moved)
            {
                EXPECT_EQ (destination.loadFileAsString(), "mine") << what;
                EXPECT_FALSE (source.exists()) << what;
            }
            else
            {
                EXPECT_EQ (source.loadFileAsString(), "mine") << what;
                // This holds for "file" and "race", where the text "theirs" was written. A folder
                // is not a file, and a dangling link leads to none, so those two states have no
                // content to compare.
                if (destination.existsAsFile())
                {
                    EXPECT_EQ (destination.loadFileAsString(), "theirs") << what;
                }
            }
            EXPECT_EQ (hiddenFilesIn (to), 0) << what;
        }
}

} // namespace tx5

namespace tx5
{

// A listed file replaced by a fifo: every copy and move, on one file system and across two, refuses it as it
// refuses a missing file, without opening it to wait for a writer. The watchdog writes into the fifo after the
// bound, so an operation that blocked ends, late, and the case fails.
TEST (FileTransfer, AFifoInAFilesPlaceIsRefusedByEveryCopyAndMoveWithoutWaitingOnIt)
{
    // The bound serves twice, as the watchdog's delay and as the limit for each single operation
    // below.
    constexpr int boundMs = 3000;
    const HookReset reset;
    const auto folder = test::makeTempFolder ("fifoSource");
    const auto target = test::makeTempFolder ("fifoTarget");
    const auto fifo = folder.getChildFile ("kick.wav");
    ASSERT_TRUE (test::makeFifo (fifo));
    const test::FifoWatchdog watchdog (fifo, boundMs);

    // Each lambda turns its function's own sign of failure, an empty File, FileMoveOutcome::failed
    // or false, into one bool, so a single loop can check them all. Any other outcome, nameTaken
    // included, counts as true and fails the case.
    const std::pair<const char*, std::function<bool()>> operations[] = {
        { "copy into a folder", [&] { return copyFileIntoFolder (fifo, target, "kick.wav") != juce::File(); } },
        { "move into a folder", [&] { return moveFileIntoFolder (fifo, target, "kick.wav") != juce::File(); } },
        { "move to a name", [&] { return moveFileWithoutReplacing (fifo, target.getChildFile ("k.wav")) != FileMoveOutcome::failed; } },
        { "checked copy", [&] { return copyFileChecked (fifo, target.getChildFile ("c.wav"), ExistingTarget::replace); } },
        { "checked copy, kept", [&] { return copyFileChecked (fifo, target.getChildFile ("b.wav"), ExistingTarget::keep); } },
    };
    for (const auto crossDevice : { false, true })
        for (const auto& [name, operation] : operations)
        {
            FileTransferTestHooks::forceCrossDevice = crossDevice;
            const auto started = juce::Time::getMillisecondCounterHiRes();
            EXPECT_FALSE (operation()) << name << (crossDevice ? " across file systems" : "");
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, boundMs) << name;
            // A refused move must leave the fifo in place. exists() looks up the name without
            // opening it, so this check cannot block.
            EXPECT_TRUE (fifo.exists()) << name;
        }
    EXPECT_EQ (watchdog.unblocked(), 0) << "an open of the fifo waited for its writer";
    EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_EQ (hiddenFilesIn (target), 0);
}

} // namespace tx5
