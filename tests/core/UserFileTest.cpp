/*
 * Leaves a damaged, odd or unreadable store at a path and checks that reading refuses it without
 * blocking and without losing it. A table of damages drives the main test: it sets up the row,
 * reads on a separate thread under a watchdog, checks where the original ended up, then saves to
 * the same path. Depending on the row, the original moves to a backup or stays put, and one that
 * couldn't be read also blocks the save. Plain tests cover backup names, held files, and the size
 * and depth limits.
 */
#include "core/UserFile.h"

#include "core/StoredEntries.h"
#include "support/BlockingFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <future>

namespace tx5
{
namespace
{

// 262144 bytes. The nested row has 9 + 100000 = 100009 bytes, so its size is no reason to refuse
// it; the large row has 11 + 262144 + 3 = 262158 bytes and is valid JSON, refused for its size.
constexpr juce::int64 bound = 256 * 1024; // over the nested row, under the large one
constexpr int waitBoundMs = 5000;

/** What a damage case leaves at the store's path before the read. */
struct Damage
{
    const char* name;
    std::function<void (const juce::File& store, const juce::File& folder)> make;
    // Also steers the test: the unreadable outcome makes the body set the failing hook, as the
    // bytes of that row are valid.
    UserFileRead outcome;
    bool keptAsBackup; // else left at its path
};

juce::MemoryBlock bytesOf (const juce::String& text)
{
    // The count leaves out the terminating zero, so none ends up in the file.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

const juce::String validStore = R"({"items":[{"id":"a","v":1},{"id":"b","v":2}]})";

void writeBytes (const juce::File& file, const juce::MemoryBlock& data)
{
    // A failed assertion leaves only this helper and marks the test as failed; the caller goes on.
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

std::vector<Damage> damages()
{
    // The cut row keeps 20 characters, {"items":[{"id":"a", and so breaks off inside an object.
    return {
        { "cut", [] (const juce::File& f, const juce::File&) { writeBytes (f, bytesOf (validStore.substring (0, 20))); },
          UserFileRead::movedAside, true },
        { "random", [] (const juce::File& f, const juce::File&)
          {
              // The fixed seed gives the same 777 bytes on each run.
              juce::Random random (11);
              juce::MemoryBlock noise (777);
              random.fillBitsRandomly (noise.getData(), noise.getSize());
              writeBytes (f, noise);
          },
          UserFileRead::movedAside, true },
        // Empty holds nothing to keep: it reads as no store, and stays.
        { "empty", [] (const juce::File& f, const juce::File&) { writeBytes (f, {}); }, UserFileRead::missing, false },
        { "folder", [] (const juce::File& f, const juce::File&) { ASSERT_TRUE (f.createDirectory()); },
          UserFileRead::movedAside, true },
        { "link to the zero device", [] (const juce::File& f, const juce::File&)
          { ASSERT_TRUE (test::makeLink (juce::File ("/dev/zero"), f)); },
          UserFileRead::movedAside, true },
        { "link to a named pipe", [] (const juce::File& f, const juce::File& folder)
          {
              // The name has to be the one the test hands to the watchdog.
              const auto fifo = folder.getChildFile ("pipe");
              ASSERT_TRUE (test::makeFifo (fifo));
              ASSERT_TRUE (test::makeLink (fifo, f));
          },
          UserFileRead::movedAside, true },
        { "larger than the bound", [] (const juce::File& f, const juce::File&)
          { writeBytes (f, bytesOf (R"({"items":[")" + juce::String::repeatedString ("x", (int) bound) + R"("]})")); },
          UserFileRead::movedAside, true },
        { "nested 10^5 levels", [] (const juce::File& f, const juce::File&)
          { writeBytes (f, bytesOf ("{\"items\":" + juce::String::repeatedString ("[", 100000))); },
          UserFileRead::movedAside, true },
        { "unreadable", [] (const juce::File& f, const juce::File&) { writeBytes (f, bytesOf (validStore)); },
          UserFileRead::unreadable, false },
    };
}

/** What is at the path, as bytes for a file and as the link text or "<folder>" otherwise. */
juce::String fingerprint (const juce::File& file)
{
    // Links come first, because the checks below follow them and would describe the target
    // instead.
    if (file.isSymbolicLink())
        return "link:" + file.getLinkedTarget().getFullPathName();
    if (file.isDirectory())
        return "<folder>";
    // Pipes and devices are sorted out by stat before the load, since opening a pipe that has no
    // writer blocks. For a missing path stat fails and the load finds nothing, which gives the
    // same text as an empty file.
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
        return "<special>";
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return juce::String::toHexString (data.getData(), (int) data.getSize());
}

class UserFileDamage : public ::testing::TestWithParam<Damage>
{
protected:
    void TearDown() override { UserFileTestHooks::failRead = nullptr; }
};

// Every row but "empty" fails on the old reader: it read links and pipes (blocking), any size, any depth, and
// wrote over what it could not open.
TEST_P (UserFileDamage, TheReaderRefusesItAndTheOriginalStaysOnDisk)
{
    const auto& damage = GetParam();
    const auto folder = test::makeTempFolder ("damage");
    const auto store = folder.getChildFile ("store.json");
    damage.make (store, folder);
    // Taken before the read, which may move the file.
    const auto before = fingerprint (store);
    if (damage.outcome == UserFileRead::unreadable)
        UserFileTestHooks::failRead = [store] (const juce::File& file) { return file == store; };

    // A pipe that blocked the read would hang the test: the read runs apart and the watchdog lets it go.
    test::FifoWatchdog watchdog (folder.getChildFile ("pipe"), waitBoundMs);
    // The future from std::async waits for its thread when destroyed, so the watchdog has to free
    // a read blocked on the pipe at 5 s, before the wait below gives up at 10 s.
    auto read = std::async (std::launch::async, [store] { return StoredEntries::read (store, "items", bound); });
    ASSERT_EQ (read.wait_for (std::chrono::milliseconds (2 * waitBoundMs)), std::future_status::ready) << damage.name;
    EXPECT_TRUE (read.get().isEmpty()) << damage.name;
    EXPECT_EQ (watchdog.unblocked(), 0) << damage.name << ": the read waited on the pipe";

    const auto backup = store.getSiblingFile ("store.json.bak");
    if (damage.keptAsBackup)
    {
        // exists follows links, so a link whose target is lost would look gone; the link itself is
        // asked for as well.
        EXPECT_FALSE (store.exists() || store.isSymbolicLink()) << damage.name;
        EXPECT_EQ (fingerprint (backup), before) << damage.name << ": kept as it was (a link as the link)";
    }
    else
    {
        EXPECT_EQ (fingerprint (store), before) << damage.name;
        EXPECT_FALSE (backup.exists() || backup.isSymbolicLink()) << damage.name;
    }

    // The save that follows: a fresh file in place of one moved aside, nothing over one that could not be read.
    const auto written = UserFile::write (store, validStore);
    EXPECT_EQ (written, damage.outcome != UserFileRead::unreadable) << damage.name;
    // The empty row is left out: its file stayed in place and now holds the written store.
    if (damage.keptAsBackup || damage.outcome == UserFileRead::unreadable)
    {
        EXPECT_EQ (fingerprint (damage.keptAsBackup ? backup : store), before) << damage.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Kinds, UserFileDamage, ::testing::ValuesIn (damages()),
                          [] (const auto& info)
                          {
                              // GoogleTest allows only letters, digits and underscores here, so
                              // "nested 10^5 levels" becomes nested_10_5_levels.
                              auto name = juce::String (info.param.name).replaceCharacters (" ^", "__").toStdString();
                              return name;
                          });

TEST (UserFile, ASecondDamagedFileTakesTheNextBackupName)
{
    const auto folder = test::makeTempFolder ("backups");
    const auto store = folder.getChildFile ("store.json");
    for (const auto* text : { "first {", "second {", "third {" })
    {
        // The read in the round before moved the file away, so the path is free again, and earlier
        // backups must not be replaced by later ones.
        ASSERT_TRUE (store.replaceWithText (text));
        EXPECT_EQ (UserFile::readJson (store, bound).outcome, UserFileRead::movedAside);
    }
    EXPECT_EQ (store.getSiblingFile ("store.json.bak").loadFileAsString(), "first {");
    EXPECT_EQ (store.getSiblingFile ("store.json.bak2").loadFileAsString(), "second {");
    EXPECT_EQ (store.getSiblingFile ("store.json.bak3").loadFileAsString(), "third {");
}

TEST (UserFile, AHeldFileIsWrittenAgainOnceItReadsAndAChosenFileIsNeverMoved)
{
    const auto folder = test::makeTempFolder ("held");
    const auto store = folder.getChildFile ("store.json");
    ASSERT_TRUE (store.replaceWithText (validStore));
    UserFileTestHooks::failRead = [] (const juce::File&) { return true; };
    EXPECT_EQ (UserFile::readJson (store, bound).outcome, UserFileRead::unreadable);
    UserFileTestHooks::failRead = nullptr;
    // The hold outlasts its cause: with the hook gone, a write is still refused until a read
    // succeeds, so content that was never taken in isn't replaced.
    EXPECT_TRUE (UserFile::isHeld (store));
    EXPECT_FALSE (UserFile::write (store, "{}"));
    EXPECT_EQ (UserFile::readJson (store, bound).outcome, UserFileRead::read);
    EXPECT_TRUE (UserFile::write (store, "{}"));

    const auto fifo = folder.getChildFile ("chosen");
    ASSERT_TRUE (test::makeFifo (fifo));
    // The outcome is movedAside here too, although the file stays; from readChosen it means no
    // more than refused.
    EXPECT_EQ (UserFile::readChosen (fifo, bound).outcome, UserFileRead::movedAside);
    EXPECT_TRUE (fifo.exists()) << "a chosen file is refused where it is";
}

TEST (UserFile, NetworkAnswersAndTextTakeTheBoundAndTheGuard)
{
    EXPECT_TRUE (UserFile::parseJson (R"({"a":[1,2]})", bound).isObject());
    EXPECT_TRUE (UserFile::parseJson ("{\"a\":" + juce::String::repeatedString ("[", 100000), bound).isVoid());
    // 262144 + 4 = 262148 bytes, just over the bound.
    EXPECT_TRUE (UserFile::parseJson ("[\"" + juce::String::repeatedString ("x", (int) bound) + "\"]", bound).isVoid());

    juce::MemoryInputStream small ("0123456789", 10, false);
    juce::MemoryBlock data;
    // A stream exactly as long as the limit is accepted.
    EXPECT_TRUE (UserFile::readStream (small, 10, data));
    EXPECT_EQ (data.getSize(), 10u);
    const auto longer = juce::String::repeatedString ("y", 10000);
    // The false means that no copy is made, so longer must outlive the stream. Its length in
    // characters equals its bytes because it is plain ASCII.
    juce::MemoryInputStream large (longer.toRawUTF8(), (size_t) longer.length(), false);
    juce::MemoryBlock refused;
    EXPECT_FALSE (UserFile::readStream (large, 5000, refused));
    EXPECT_LE (refused.getSize(), 5000u) << "never read past the bound";

    EXPECT_FALSE (isShallowJson ("{\"a\":" + juce::String::repeatedString ("[", 100000)));
    // Brackets within a string are text and must not add to the depth.
    EXPECT_TRUE (isShallowJson ("{\"a\": \"" + juce::String::repeatedString ("[", 100) + "\"}"));
}

} // namespace
} // namespace tx5
