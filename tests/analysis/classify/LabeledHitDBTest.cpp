/*
 * Runs a JSON hit store with two possible homes, an install file beside the program and a per-user
 * copy, through import, export and clearing. The fixture only fixes the paths; a test puts files
 * in place, opens a store with makeDb, and then compares the ids in memory and the text on disk.
 * Hits reach the disk as soon as they are added, so a second makeDb on the same paths acts as a
 * restart. Which file is in use depends on what exists and on whether the program's folder can be
 * written, so the setup comes before the store that relies on it.
 */
#include "analysis/classify/LabeledHitDB.h"

#include "support/BlockingFiles.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace tx5
{

namespace
{
LabeledHit hitTagged (const juce::String& id, HitTags tags)
{
    return LabeledHit { id, {}, tags, 0.0f, 0.0f, "/loops/" + id + ".wav", 0 };
}

class LabeledHitDBFiles : public ::testing::Test
{
protected:
    juce::File folder_ = test::makeTempFolder ("hitdb");
    // Neither parent folder is created here, so a store starts with no database file at all.
    // Members are initialised in declaration order, so folder_ has to stay above the two paths
    // built from it.
    juce::File installFile_ = folder_.getChildFile ("program/data/labeled_hits.json");
    juce::File userFile_ = folder_.getChildFile ("user/labeled_hits.json");

    // The constructor loads, so a call made while another store is alive shows what that one has
    // put on disk.
    std::unique_ptr<LabeledHitDB> makeDb() { return std::make_unique<LabeledHitDB> (installFile_, userFile_); }

    /** A database file of another store holding the given ids. */
    juce::File writeOtherDatabase (const juce::String& name, const juce::StringArray& ids)
    {
        const auto file = folder_.getChildFile ("other/" + name);
        // The second path is only there to fill the per-user slot; the hits land in the first,
        // which is the file returned.
        LabeledHitDB other (file, folder_.getChildFile ("other/unused.json"));
        for (const auto& id : ids)
            other.addHit (hitTagged (id, 2));
        return file;
    }

    static juce::StringArray idsOf (const LabeledHitDB& db)
    {
        // The ids keep the store's order, so comparing two lists also checks the order of the
        // hits.
        juce::StringArray ids;
        for (const auto& hit : db.getAllHits())
            ids.add (hit.id);
        return ids;
    }
};
} // namespace

TEST_F (LabeledHitDBFiles, ImportReplacesTheHitsAndTheFile)
{
    auto db = makeDb();
    db->addHit (hitTagged ("mine", 1));
    // Neither id is in the target store, so a merge in place of a replacement would show up as a
    // leftover "mine".
    const auto source = writeOtherDatabase ("shared.json", { "a", "b" });

    ASSERT_TRUE (db->importFrom (source));
    EXPECT_EQ (idsOf (*db), juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (installFile_.loadFileAsString(), source.loadFileAsString());
    EXPECT_FALSE (installFile_.getSiblingFile ("labeled_hits.json.previous").exists());
    EXPECT_EQ (idsOf (*makeDb()), juce::StringArray ({ "a", "b" })); // what a fresh start reads
}

TEST_F (LabeledHitDBFiles, ImportOfSomethingElseKeepsTheDatabaseAndItsFile)
{
    auto db = makeDb();
    db->addHit (hitTagged ("mine", 1));
    const auto before = installFile_.loadFileAsString();
    const auto notADatabase = folder_.getChildFile ("notes.json");
    // One text is broken JSON, the other is valid JSON whose root is an array; both must be
    // refused with the same log line.
    for (const juce::String text : { "{ broken", "[1, 2]" })
    {
        ASSERT_TRUE (notADatabase.replaceWithText (text));
        // Made anew in each pass, so a line logged for the first text cannot satisfy the check for
        // the second.
        test::LogCapture logs;
        EXPECT_FALSE (db->importFrom (notADatabase)) << text;
        EXPECT_TRUE (logs.contains ("[LabeledHitDB] ERROR: Failed to parse database JSON"));
        EXPECT_EQ (idsOf (*db), juce::StringArray ({ "mine" }));
        EXPECT_EQ (installFile_.loadFileAsString(), before);
        EXPECT_EQ (notADatabase.loadFileAsString(), text); // the user's file is left alone
    }
    // The one file is the database itself: a refused import leaves no temporary or backup file
    // beside it.
    EXPECT_EQ (installFile_.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);

    EXPECT_FALSE (db->importFrom (folder_.getChildFile ("missing.json")));
    EXPECT_EQ (installFile_.loadFileAsString(), before);
}

// Fails on the old code: the chosen pipe was loaded whole, and open() waited for a writer.
TEST_F (LabeledHitDBFiles, ImportOfAPipeOrADeviceReturnsAtOnceAndLeavesIt)
{
    auto db = makeDb();
    db->addHit (hitTagged ("mine", 1));
    const auto before = installFile_.loadFileAsString();
    const auto fifo = folder_.getChildFile ("chosen.json");
    ASSERT_TRUE (test::makeFifo (fifo));
    // The pipe has no writer, so a plain open for reading would hang the test. The watchdog must
    // be running before the import starts, and its count of 0 below shows that it never had to
    // step in.
    test::FifoWatchdog watchdog (fifo, 3000);
    EXPECT_FALSE (db->importFrom (fifo));
    // This device never reaches an end of file, so reading it whole would not finish.
    EXPECT_FALSE (db->importFrom (juce::File ("/dev/zero")));
    EXPECT_EQ (watchdog.unblocked(), 0) << "the import waited on the pipe";
    EXPECT_TRUE (fifo.exists()) << "the chosen file is left where it is";
    EXPECT_EQ (idsOf (*db), juce::StringArray ({ "mine" }));
    EXPECT_EQ (installFile_.loadFileAsString(), before);
}

TEST_F (LabeledHitDBFiles, ImportWritesWhereASaveWould)
{
    // The program's folder cannot hold a "data" folder: saves and imports go to the per-user copy.
    ASSERT_TRUE (folder_.getChildFile ("program").replaceWithText ("in the way"));
    // No hit has been added yet, so the import itself has to fall back to the per-user path and
    // create the "user" folder.
    auto db = makeDb();
    const auto source = writeOtherDatabase ("shared.json", { "a" });
    ASSERT_TRUE (db->importFrom (source));
    EXPECT_EQ (db->getDatabaseFile(), userFile_);
    EXPECT_EQ (userFile_.loadFileAsString(), source.loadFileAsString());

    // A user copy in use is replaced in place.
    const auto second = writeOtherDatabase ("second.json", { "b", "c" });
    ASSERT_TRUE (db->importFrom (second));
    EXPECT_EQ (idsOf (*db), juce::StringArray ({ "b", "c" }));
}

TEST_F (LabeledHitDBFiles, ExportCopiesTheFileInUse)
{
    auto db = makeDb();
    const auto target = folder_.getChildFile ("export/hits.json");
    EXPECT_FALSE (db->exportTo (target)); // no database file yet
    EXPECT_FALSE (target.exists());

    db->addHit (hitTagged ("a", 1));
    ASSERT_TRUE (target.getParentDirectory().createDirectory());
    ASSERT_TRUE (target.replaceWithText ("an older, longer export that must go entirely"));
    ASSERT_TRUE (db->exportTo (target));
    EXPECT_EQ (target.loadFileAsString(), installFile_.loadFileAsString());

    const auto before = installFile_.loadFileAsString();
    // Opening the target for writing first would empty the source before it was read, so this case
    // has to leave the file as it was.
    EXPECT_TRUE (db->exportTo (installFile_)); // onto itself
    EXPECT_EQ (installFile_.loadFileAsString(), before);
}

TEST_F (LabeledHitDBFiles, ClearLeavesNoHitsEvenWithAnInstallFileBeneath)
{
    // Hits shipped beside the program, the user's own in the per-user copy.
    {
        // The per-user path given here does not exist, so the hit goes to the install file. The
        // scope ends this store before the one under test is opened.
        LabeledHitDB shipped (installFile_, folder_.getChildFile ("nowhere.json"));
        shipped.addHit (hitTagged ("shipped", 4));
    }
    ASSERT_TRUE (userFile_.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeOtherDatabase ("user.json", { "mine" }).copyFileTo (userFile_));
    auto db = makeDb();
    // With both files present the per-user copy is read alone; "shipped" is hidden, not merged in.
    ASSERT_EQ (idsOf (*db), juce::StringArray ({ "mine" }));

    // Deleting the per-user copy would bring "shipped" back at the next load. An empty copy has to
    // stay in its place, which is why it is still the file in use at the end.
    EXPECT_EQ (db->clear().file, userFile_);
    EXPECT_TRUE (db->getAllHits().empty());
    EXPECT_TRUE (db->load());
    EXPECT_TRUE (db->getAllHits().empty());
    EXPECT_TRUE (makeDb()->getAllHits().empty());
    EXPECT_EQ (db->getDatabaseFile(), userFile_);
}

TEST_F (LabeledHitDBFiles, ClearOfTheOnlyFileDeletesIt)
{
    auto db = makeDb();
    EXPECT_EQ (db->clear().file, juce::File()); // nothing to delete
    db->addHit (hitTagged ("a", 1));
    // With no second file beneath, deleting is enough, and no empty per-user copy is written.
    EXPECT_EQ (db->clear().file, installFile_);
    EXPECT_FALSE (installFile_.exists());
    EXPECT_FALSE (userFile_.exists());
    EXPECT_TRUE (makeDb()->getAllHits().empty());
}

TEST_F (LabeledHitDBFiles, AUserCopyThatCannotBeDeletedKeepsItsHitsAnInstallFileIsCovered)
{
    // Passing in the delete step lets a refusal be played without changing permissions on disk.
    const auto refuse = [] (const juce::File&) { return false; };
    auto shipped = makeDb();
    shipped->addHit (hitTagged ("shipped", 4)); // no per-user copy yet: the install file is in use
    auto cleared = shipped->clear (refuse);
    EXPECT_EQ (cleared.file, installFile_);
    // The two results are separate: "deleted" tells whether the file went, "cleared" whether the
    // hits are gone for the next reader.
    EXPECT_FALSE (cleared.deleted);
    EXPECT_TRUE (cleared.cleared); // the empty per-user copy hides it
    EXPECT_TRUE (makeDb()->getAllHits().empty());

    // The empty per-user copy from the first half is now the file in use, so "mine" is saved
    // there. No other file takes precedence over it, so a refused delete means the hits must stay,
    // in memory as well as on disk.
    auto db = makeDb();
    db->addHit (hitTagged ("mine", 1));
    cleared = db->clear (refuse);
    EXPECT_EQ (cleared.file, userFile_);
    EXPECT_FALSE (cleared.cleared);
    EXPECT_EQ (idsOf (*db), juce::StringArray ({ "mine" }));
    EXPECT_EQ (idsOf (*makeDb()), juce::StringArray ({ "mine" }));
}

} // namespace tx5
