/*
 * Checks the pattern store through the JSON text it writes and reads, with a real file rather than
 * a mock. Most cases either write the text by hand and build a store on it, or let one store save
 * and then build a second one on the same path, so that what is compared has passed through the
 * file. Building a store already loads the file, and learning, renaming and deleting each save it,
 * which is why few tests call load or save themselves. The fixture's single path is shared by the
 * tests, so two processes running them at once in the same user folder would disturb each other.
 * Log lines and backup files are part of the behaviour that is checked.
 */
#include "sequencer/UserPatternDatabase.h"

#include "core/CheckedFileOutputStream.h"
#include "sequencer/SequencerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <thread>

namespace tx5
{
namespace
{

// Takes a length and zero-based positions: hitsAt (16, { 4, 12 }) gives 16 steps with hits at 4
// and 12, in a form that compares directly with UserPattern::steps.
const auto hitsAt = test::stepsWithHitsAt;

/** The real "user_patterns.json" of the sandbox per-user folder, removed with its backups around each test. */
class UserPatternStore : public ::testing::Test
{
protected:
    void SetUp() override { clearFiles(); }
    void TearDown() override { clearFiles(); }

    // The backups have to go as well as the file, because several tests count them and one left by
    // an earlier test would spoil the number.
    void clearFiles()
    {
        file.deleteFile();
        for (const auto& backup : backups())
            backup.deleteFile();
    }

    juce::Array<juce::File> backups() const
    {
        // The trailing wildcard picks up every backup whatever follows ".bak", since there can be
        // more than one. The search stays in this one folder.
        return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "user_patterns.json.bak*");
    }

    // A failed ASSERT leaves only this function, so the calling test is marked as failed but
    // carries on.
    void writeFile (const juce::String& text) const { ASSERT_TRUE (file.replaceWithText (text)); }

    /** A file with one pattern object per given JSON text. */
    void writePatterns (std::initializer_list<const char*> objects) const
    {
        juce::StringArray list;
        for (const auto* o : objects)
            list.add (o);
        // The objects go in word for word, so one malformed object makes the whole file
        // unparseable, not just its own entry.
        writeFile ("{\"version\":\"1.0\",\"patterns\":[" + list.joinIntoString (",") + "]}");
    }

    /** The single pattern a fresh store reads from a file holding only the given pattern object. */
    UserPattern readBackOnly (const char* patternObject) const
    {
        // Replaces the whole file, so nothing from an earlier call can show up in the result.
        writePatterns ({ patternObject });
        UserPatternDatabase store (file);
        std::vector<UserPattern> all;
        // The reader decides which category the pattern lands in, so each value from 0 to Discard
        // is asked in turn. An enum value added after Discard would be missed here.
        for (int c = 0; c <= (int) DrumCategory::Discard; ++c)
            for (auto& p : store.getPatternsForCategory ((DrumCategory) c))
                all.push_back (p);
        // EXPECT is needed because ASSERT cannot be used in a function that returns a value. The
        // default pattern on the next line then avoids calling front() on an empty vector.
        EXPECT_EQ (all.size(), 1u);
        return all.empty() ? UserPattern() : all.front();
    }

    // Initialised while the fixture is constructed, before SetUp runs, so clearFiles already has
    // its path.
    const juce::File file = UserPatternDatabase::getDefaultFile();
};

TEST_F (UserPatternStore, RockBeatWithASnareRollComesBackFromAFreshStore)
{
    StepData roll;
    roll.active = true;
    roll.rollStyle = 1;
    roll.rollCount = 3;
    roll.velocityShape = 1;
    roll.rollIntensity = 0.5f;
    // Only entry 12 is a roll. It falls on one of the snare's two hits, which leaves the hit at
    // step 4 as the plain one to compare with.
    std::vector<StepData> snareRolls (16);
    snareRolls[12] = roll;

    {
        // The inner scope ends this store before the file is inspected, so the text and the second
        // store can only show what the learning calls saved themselves.
        UserPatternDatabase store (file);
        store.learnPatternWithRolls ("Kick - Rock", DrumCategory::Kick, hitsAt (16, { 0, 8, 10 }), {}, "Rock", {}, false);
        store.learnPatternWithRolls ("Snare - Rock", DrumCategory::Snare, hitsAt (16, { 4, 12 }), snareRolls, "Rock", {}, false);
        // Three default roll entries for 16 steps: a list that is too short and holds no roll must
        // still come back with one entry per step.
        store.learnPatternWithRolls ("Hat - Rock", DrumCategory::HiHat, hitsAt (16, { 0, 2, 4, 6, 8, 10, 12, 14 }),
                                     std::vector<StepData> (3), "Rock", {}, false);
        EXPECT_EQ (store.getPatternCount(), 3);
    }

    const auto text = file.loadFileAsString();
    // The JSON is written on a single line.
    EXPECT_FALSE (text.containsChar ('\n'));
    // First and last position agree only when the key does not occur twice. That it occurs at all
    // is shown further down, where the snare's roll is read back.
    EXPECT_EQ (text.indexOf ("\"rollData\""), text.lastIndexOf ("\"rollData\"")) << "only the snare has a roll";
    EXPECT_LT (text.indexOf ("\"version\""), text.indexOf ("\"savedAt\""));
    EXPECT_LT (text.indexOf ("\"savedAt\""), text.indexOf ("\"patterns\""));

    UserPatternDatabase fresh (file);
    const auto kicks = fresh.getPatternsForCategory (DrumCategory::Kick);
    const auto snares = fresh.getPatternsForCategory (DrumCategory::Snare);
    const auto hats = fresh.getPatternsForCategory (DrumCategory::HiHat);
    ASSERT_EQ (kicks.size(), 1u);
    ASSERT_EQ (snares.size(), 1u);
    ASSERT_EQ (hats.size(), 1u);

    EXPECT_EQ (kicks[0].steps, hitsAt (16, { 0, 8, 10 }));
    // The rhythmic type was never passed in; it is worked out from the steps while learning. Here
    // kick hits at 0, 8 and 10 give Foundation, two snare hits give Sparse and a hit on every
    // second step gives Straight8th.
    EXPECT_EQ (kicks[0].rhythmicType, RhythmicType::Foundation);
    EXPECT_TRUE (kicks[0].typeClassified);
    EXPECT_EQ (snares[0].rhythmicType, RhythmicType::Sparse);
    EXPECT_EQ (hats[0].rhythmicType, RhythmicType::Straight8th);
    // No roll data was written for the hat, so these 16 entries are defaults added by the reader
    // to match the step count.
    EXPECT_EQ (hats[0].rollData.size(), 16u);

    ASSERT_EQ (snares[0].rollData.size(), 16u);
    const auto& back = snares[0].rollData[12];
    EXPECT_TRUE (back.active);
    EXPECT_EQ (back.rollStyle, 1);
    EXPECT_EQ (back.rollCount, 3);
    EXPECT_EQ (back.velocityShape, 1);
    EXPECT_FLOAT_EQ (back.rollIntensity, 0.5f);
    EXPECT_FALSE (snares[0].rollData[4].hasRoll());
    EXPECT_EQ (snares[0].genre, "Rock");
    // No velocities were given, so each of the 16 steps gets 100, whether it has a hit or not.
    EXPECT_EQ (snares[0].velocities, std::vector<std::uint8_t> (16, 100));
    EXPECT_EQ (snares[0].id.length(), 32);
    EXPECT_TRUE (snares[0].id.containsOnly ("0123456789abcdef"));
}

TEST_F (UserPatternStore, PatternObjectKeysAndTimesAreWrittenInTheFileForm)
{
    UserPattern p ("Groove", DrumCategory::Snare, hitsAt (16, { 4 }), "Funk", "Ghost", true);
    p.rollData.assign (16, StepData());
    // A roll count of 2 on one step, with everything else left at its default, is enough for the
    // rollData key to be written.
    p.rollData[4].rollCount = 2;
    // juce::Time counts months from 0, so the 2 means March.
    p.createdAt = juce::Time (2025, 2, 4, 9, 5, 7, 250, true); // 4 March 2025, local time
    const auto text = juce::JSON::toString (p.toJson(), true, 15);

    const char* keys[] = { "id", "name", "genre", "category", "subcategoryName", "isSubcategory", "gridType",
                           "rhythmicType", "typeClassified", "steps", "velocities", "rollData", "createdAt",
                           "lastUsed", "useCount" };
    // Starting at -1 makes a missing key fail too: indexOf then returns -1, which is not greater
    // than any earlier position.
    int previous = -1;
    for (const auto* key : keys)
    {
        // The opening quote keeps "name" from matching inside "subcategoryName".
        const int at = text.indexOf ("\"" + juce::String (key) + "\":");
        EXPECT_GT (at, previous) << key;
        previous = at;
    }
    const char* rollKeys[] = { "active", "velocity", "pitchOffset", "pan", "rollStyle", "rollCount",
                               "velocityShape", "rollIntensity", "sourceStepCount" };
    // Starts again at the rollData key, so the element's own keys are looked for after it and in
    // their written order.
    previous = text.indexOf ("\"rollData\"");
    for (const auto* key : rollKeys)
    {
        const int at = text.indexOf (previous, "\"" + juce::String (key) + "\":");
        EXPECT_GT (at, previous) << key;
        previous = at;
    }

    const auto created = p.toJson().getProperty ("createdAt", {}).toString();
    EXPECT_TRUE (created.startsWith ("2025-03-04T09:05:07.250")) << created;
    // The date and time up to the milliseconds take 23 characters, so the rest is the zone: either
    // "Z" or a form like "+01:00", six characters with the colon at index 3. Which one appears
    // depends on the machine's time zone.
    const auto zone = created.substring (23);
    EXPECT_TRUE (zone == "Z" || (zone.length() == 6 && zone[3] == ':' && (zone[0] == '+' || zone[0] == '-'))) << zone;
    EXPECT_EQ (juce::Time::fromISO8601 (created), p.createdAt);
}

TEST_F (UserPatternStore, LearningSetsTheGridTypeFromTheStepCount)
{
    UserPatternDatabase store (file);
    // Lengths 12, 32 and 48 become the grid type as they are, while 20 and 64 fall back to 16. The
    // step count itself is not changed by this, as the velocities below still follow the length.
    const std::vector<std::pair<int, int>> lengthsAndGrids { { 32, 32 }, { 20, 16 }, { 12, 12 }, { 48, 48 }, { 64, 16 } };
    for (const auto& [length, grid] : lengthsAndGrids)
    {
        const auto p = store.learnPattern ("P", DrumCategory::Perc, std::vector<std::uint8_t> ((size_t) length, 0), {}, {}, false);
        EXPECT_EQ (p.gridType, grid) << length;
        EXPECT_EQ (p.velocities, std::vector<std::uint8_t> ((size_t) length, 100)) << length;
        // A pattern returned from learnPattern has no roll entries, unlike one read from the file,
        // which has one per step. Code that indexes rollData has to allow for both.
        EXPECT_TRUE (p.rollData.empty());
    }
}

// One pattern object as JSON text and the checks for the pattern it is read as; the label names
// the case in a failure message.
struct ReadCase
{
    const char* label;
    const char* json;
    std::function<void (const UserPattern&)> check;
};

TEST_F (UserPatternStore, ReadingRepairsAndDefaultsEachKey)
{
    // Category text is matched without regard to case and accepts other words: "RIM" gives Snare,
    // "Clap" and "shaker" give Perc. An unknown word gives Other, but a missing key gives Kick.
    // Step values keep their low 8 bits, so 257 = 256 + 1 is read as 1.
    const std::vector<ReadCase> cases {
        { "grid 20", R"({"gridType":20})", [] (const UserPattern& p) { EXPECT_EQ (p.gridType, 16); } },
        { "grid 24", R"({"gridType":24})", [] (const UserPattern& p) { EXPECT_EQ (p.gridType, 24); } },
        { "Clap text", R"({"category":"Clap"})", [] (const UserPattern& p) { EXPECT_EQ (p.category, DrumCategory::Perc); } },
        { "rim", R"({"category":"RIM"})", [] (const UserPattern& p) { EXPECT_EQ (p.category, DrumCategory::Snare); } },
        { "shaker", R"({"category":"shaker"})", [] (const UserPattern& p) { EXPECT_EQ (p.category, DrumCategory::Perc); } },
        { "hat", R"({"category":"Hat"})", [] (const UserPattern& p) { EXPECT_EQ (p.category, DrumCategory::HiHat); } },
        { "unknown category", R"({"category":"cowbell"})", [] (const UserPattern& p) { EXPECT_EQ (p.category, DrumCategory::Other); } },
        { "no category", R"({})", [] (const UserPattern& p) { EXPECT_EQ (p.category, DrumCategory::Kick); } },
        { "no steps", R"({"name":"x"})", [] (const UserPattern& p)
          {
              // Without steps the pattern is 16 silent ones, and the velocities and roll entries
              // take their length from that.
              EXPECT_EQ (p.steps, std::vector<std::uint8_t> (16, 0));
              EXPECT_EQ (p.velocities, std::vector<std::uint8_t> (16, 100));
              EXPECT_EQ (p.rollData.size(), 16u);
          } },
        { "steps keep their low 8 bits", R"({"steps":[1,0,257,255]})", [] (const UserPattern& p)
          { EXPECT_EQ (p.steps, (std::vector<std::uint8_t> { 1, 0, 1, 255 })); } },
        { "12 steps and 16 velocities", R"({"steps":[1,0,0,0,1,0,0,0,1,0,0,0],"velocities":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})",
          [] (const UserPattern& p)
          {
              // The step count rules: 16 velocities for 12 steps are cut from the end, leaving 1
              // to 12.
              EXPECT_EQ (p.velocities, (std::vector<std::uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
              EXPECT_EQ (p.rollData.size(), 12u);
          } },
        { "12 steps and no velocities", R"({"steps":[0,0,0,0,0,0,0,0,0,0,0,0]})", [] (const UserPattern& p)
          { EXPECT_EQ (p.velocities, std::vector<std::uint8_t> (12, 100)); } },
        { "roll count 0 and no velocity", R"({"steps":[1,1],"rollData":[{"rollCount":0,"rollStyle":2},{"velocity":0.5,"sourceStepCount":0}]})",
          [] (const UserPattern& p)
          {
              // Each key is repaired alone. The count of 0 is raised to 1 while the style beside
              // it stays 2, a missing velocity becomes 1.0, and a source step count of 0 becomes
              // 16.
              ASSERT_EQ (p.rollData.size(), 2u);
              EXPECT_EQ (p.rollData[0].rollCount, 1);
              EXPECT_EQ (p.rollData[0].rollStyle, 2);
              EXPECT_FLOAT_EQ (p.rollData[0].velocity, 1.0f);
              EXPECT_FLOAT_EQ (p.rollData[1].velocity, 0.5f);
              EXPECT_EQ (p.rollData[1].sourceStepCount, 16);
          } },
        { "roll element not an object, and too many", R"({"steps":[1],"rollData":[7,{"rollCount":4}]})", [] (const UserPattern& p)
          {
              // The 7 becomes a default entry and keeps its place. The element with count 4
              // belongs to a second step that does not exist, so it is dropped and does not move
              // up into slot 0.
              ASSERT_EQ (p.rollData.size(), 1u);
              EXPECT_EQ (p.rollData[0].rollCount, 1);
          } },
        { "unknown type name", R"({"rhythmicType":"wobbly","typeClassified":true})", [] (const UserPattern& p)
          {
              // An unknown name falls back to Foundation and keeps the classified flag, whereas an
              // empty name, in the next case, clears the flag even though the file says true.
              EXPECT_EQ (p.rhythmicType, RhythmicType::Foundation);
              EXPECT_TRUE (p.typeClassified);
          } },
        { "empty type name", R"({"rhythmicType":"","typeClassified":true})", [] (const UserPattern& p)
          { EXPECT_FALSE (p.typeClassified); } },
        { "known type name", R"({"rhythmicType":"rolling","typeClassified":true})", [] (const UserPattern& p)
          { EXPECT_EQ (p.rhythmicType, RhythmicType::Rolling); } },
        { "no createdAt", R"({"lastUsed":"2025-03-04T09:05:07.250+01:00"})", [] (const UserPattern& p)
          {
              // A missing or unreadable time is read as 0 milliseconds, not as the current time.
              // The offset is applied when reading, so 09:05 at +01:00 equals 08:05 UTC.
              EXPECT_EQ (p.createdAt.toMilliseconds(), 0);
              EXPECT_EQ (p.lastUsed.toMilliseconds(), juce::Time::fromISO8601 ("2025-03-04T08:05:07.250Z").toMilliseconds());
          } },
        { "createdAt not a time", R"({"createdAt":"yesterday"})", [] (const UserPattern& p)
          { EXPECT_EQ (p.createdAt.toMilliseconds(), 0); } },
        { "no id", R"({"name":"x"})", [] (const UserPattern& p) { EXPECT_EQ (p.id.length(), 32); } },
        { "numbers beyond the integer range read as 0",
          R"({"gridType":1e102,"useCount":-1e40,"steps":[1e102,1],"rollData":[{"rollStyle":1e300,"pitchOffset":3e9}]})",
          [] (const UserPattern& p)
          {
              // The oversized grid is first read as 0, which is no valid grid, and so ends up as
              // 16. The 3e9 pitch offset is above 2147483647, the largest 32-bit integer, and is
              // read as 0. The second roll entry is filled in, since the file has one element for
              // two steps.
              EXPECT_EQ (p.gridType, 16);
              EXPECT_EQ (p.useCount, 0);
              EXPECT_EQ (p.steps, (std::vector<std::uint8_t> { 0, 1 }));
              ASSERT_EQ (p.rollData.size(), 2u);
              EXPECT_EQ (p.rollData[0].rollStyle, 0);
              EXPECT_EQ (p.rollData[0].pitchOffset, 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A fatal assertion inside a check leaves only that lambda, so the remaining cases still
        // run.
        c.check (readBackOnly (c.json));
    }
}

TEST_F (UserPatternStore, CategoriesAboveFiveAreWrittenAsOther)
{
    UserPattern clap ("Clap", DrumCategory::Clap, hitsAt (16, { 4, 12 }));
    // The category is lost for good on writing: Clap is stored as "other" and read back as Other.
    // That differs from the text "clap" in a file, which is read as Perc.
    EXPECT_EQ (clap.toJson().getProperty ("category", {}).toString(), "other");
    EXPECT_EQ (UserPattern::fromJson (clap.toJson()).category, DrumCategory::Other);
    for (const auto c : { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat, DrumCategory::Tom,
                          DrumCategory::Cymbal, DrumCategory::Perc })
        EXPECT_EQ (patternCategoryFromText (patternCategoryToText (c)), c);
}

TEST_F (UserPatternStore, RollDataWithoutRollsIsNotWritten)
{
    UserPattern p ("Plain", DrumCategory::Kick, hitsAt (16, { 0 }));
    p.rollData.assign (16, StepData());
    // A changed velocity alone does not make a step a roll, so the list is left out and the 0.3
    // comes back as the default 1.0.
    p.rollData[0].velocity = 0.3f; // not a roll
    EXPECT_FALSE (p.toJson().getDynamicObject()->hasProperty ("rollData"));
    const auto back = UserPattern::fromJson (p.toJson());
    ASSERT_EQ (back.rollData.size(), 16u);
    EXPECT_FLOAT_EQ (back.rollData[0].velocity, 1.0f);

    // A roll style other than the default is enough by itself, with the count untouched.
    p.rollData[3].rollStyle = 4;
    EXPECT_TRUE (p.toJson().getDynamicObject()->hasProperty ("rollData"));
}

TEST_F (UserPatternStore, AnyVersionLoadsAndLogsTheFile)
{
    for (const auto* root : { R"({"version":"7.3","patterns":[{"name":"a"},{"name":"b"}]})",
                              R"({"patterns":[{"name":"a"},{"name":"b"}]})" })
    {
        writeFile (root);
        // The capture has to exist before the store, because loading happens in the constructor
        // and its messages would otherwise be gone.
        test::LogCapture log;
        UserPatternDatabase store (file);
        EXPECT_EQ (store.getPatternCount(), 2) << root;
        EXPECT_TRUE (log.contains ("[UserPatternDatabase] === INITIALIZING ==="));
        EXPECT_TRUE (log.contains ("[UserPatternDatabase] === LOAD COMPLETE ==="));
        // A backup is made only for content that could not be used, and neither a strange version
        // nor a missing one counts as that.
        EXPECT_TRUE (backups().isEmpty());
    }
}

TEST_F (UserPatternStore, MissingAndEmptyFilesGiveAnEmptyStore)
{
    {
        test::LogCapture log;
        UserPatternDatabase store (file);
        EXPECT_EQ (store.getPatternCount(), 0);
        EXPECT_TRUE (log.contains ("[UserPatternDatabase]   File doesn't exist yet (new database)"));
    }
    writeFile ("");
    test::LogCapture log;
    UserPatternDatabase store (file);
    // An empty file counts as a successful load of nothing, and as there is no content to lose, no
    // backup is made.
    EXPECT_TRUE (store.load());
    EXPECT_TRUE (log.contains ("[UserPatternDatabase]   File is empty"));
    EXPECT_TRUE (backups().isEmpty());
}

TEST_F (UserPatternStore, AnUnreadableFileIsKeptBeforeTheNextSave)
{
    const juce::String broken = "{\"patterns\":[{\"name\":\"mine\"";
    writeFile (broken);
    {
        test::LogCapture log;
        UserPatternDatabase store (file);
        EXPECT_TRUE (log.contains ("[UserPatternDatabase]   ERROR: Failed to parse JSON!"));
        EXPECT_EQ (store.getPatternCount(), 0);
        // This save replaces the broken text with a file holding just the new pattern, so without
        // a backup the user's old content would be lost here.
        store.learnPattern ("New", DrumCategory::Kick, hitsAt (16, { 0 }), {}, {}, false);
    }
    ASSERT_EQ (backups().size(), 1);
    EXPECT_EQ (backups()[0].loadFileAsString(), broken);

    // Later unreadable files get backups of their own; the first stays. The list is left as it was.
    UserPatternDatabase store (file);
    EXPECT_EQ (store.getPatternCount(), 1);
    // Valid JSON, but patterns is not an array. The load reports success and still keeps a backup,
    // while text that does not parse, as below, makes it return false. No save follows either of
    // them, so the backups come from load itself.
    writeFile ("{\"patterns\":5}");
    EXPECT_TRUE (store.load());
    writeFile (broken + "]");
    EXPECT_FALSE (store.load());
    EXPECT_EQ (store.getPatternCount(), 1);

    ASSERT_EQ (backups().size(), 3);
    // Compared as a set of contents, because the order in which the folder lists the backups is
    // not something to rely on.
    juce::StringArray contents;
    for (const auto& b : backups())
        contents.add (b.loadFileAsString());
    EXPECT_TRUE (contents.contains (broken));
    EXPECT_TRUE (contents.contains ("{\"patterns\":5}"));
    EXPECT_TRUE (contents.contains (broken + "]"));
}

TEST_F (UserPatternStore, AFailedSaveKeepsTheChangeInMemory)
{
    // An ordinary file stands where the store needs a folder, so no file can be created beneath it
    // and every save fails. Its name does not match what clearFiles removes, hence the deletion at
    // the end.
    const auto blocker = file.getSiblingFile ("not_a_folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    UserPatternDatabase store (blocker.getChildFile ("user_patterns.json"));
    test::LogCapture log;
    const auto learnt = store.learnPattern ("Kept", DrumCategory::Snare, hitsAt (16, { 4 }), {}, {}, false);
    EXPECT_TRUE (log.contains ("[UserPatternDatabase]   ERROR: Failed to save!"));
    EXPECT_FALSE (store.save());
    EXPECT_EQ (store.getPatternCount(), 1);
    // The pattern can still be found under the id handed to the caller, although nothing was
    // written.
    EXPECT_EQ (store.findPatternId ("Kept", {}), learnt.id);
    blocker.deleteFile();
}

// Each change's own save is what its caller reports; the next save that works writes them all.
TEST_F (UserPatternStore, EveryChangeTellsWhetherItsSaveReachedTheFile)
{
    // The hook is static and outlives the test. Clearing it in a destructor also covers leaving
    // early through a failed ASSERT, after which saves in later tests would go on failing.
    struct FullDiskReset
    {
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    const auto folder = file.getParentDirectory();
    UserPatternDatabase store (file);
    EXPECT_TRUE (store.lastSaveSucceeded()) << "nothing failed yet";
    const auto kept = store.learnPattern ("Kept", DrumCategory::Kick, hitsAt (16, { 0 }), "Pop", {}, false);
    const auto gone = store.learnPattern ("Gone", DrumCategory::Kick, hitsAt (16, { 8 }), "Pop", {}, false);
    ASSERT_TRUE (store.lastSaveSucceeded());

    // Only writes in the store's own folder are made to fail. The folder is captured by value
    // because the hook is kept after this lambda returns.
    const auto fillDisk = [folder] { CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; }; };
    // Rename and delete return true even with the disk full: their result says that the pattern
    // was found and changed in memory, and lastSaveSucceeded says whether the change reached the
    // file.
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "learn", [&] { store.learnPattern ("New", DrumCategory::Snare, hitsAt (16, { 4 }), "Pop", {}, false); } },
        { "learn with rolls", [&] { store.learnPatternWithRolls ("Rolled", DrumCategory::HiHat, hitsAt (16, { 2 }), {}, "Pop", {}, false); } },
        { "rename", [&] { EXPECT_TRUE (store.renamePattern (kept.id, "Renamed")); } },
        { "delete", [&] { EXPECT_TRUE (store.deletePattern (gone.id)); } },
    };
    for (const auto& [label, change] : changes)
    {
        // Set again in each round, because the previous one cleared it to let its save through.
        fillDisk();
        change();
        EXPECT_FALSE (store.lastSaveSucceeded()) << label;
        CheckedFileOutputStream::fullDiskIn = nullptr;
        EXPECT_TRUE (store.save()) << label;
        EXPECT_TRUE (store.lastSaveSucceeded()) << label;
    }

    fillDisk();
    store.learnPattern ("Late", DrumCategory::Kick, hitsAt (16, { 12 }), "Pop", {}, false);
    // Kept and Gone, plus New and Rolled, minus the deleted Gone, makes 3. The failed save of Late
    // leaves that earlier file whole and readable.
    EXPECT_EQ (UserPatternDatabase (file).getPatternCount(), 3) << "the file is the one before the disk filled";
    CheckedFileOutputStream::fullDiskIn = nullptr;
    EXPECT_TRUE (store.save());
    UserPatternDatabase reread (file);
    EXPECT_EQ (reread.getPatternCount(), 4);
    EXPECT_TRUE (reread.findPatternId ("Late", "Pop").isNotEmpty());
    EXPECT_TRUE (reread.findPatternId ("Renamed", "Pop").isNotEmpty());
    EXPECT_TRUE (reread.findPatternId ("Rolled", "Pop").isNotEmpty());
    EXPECT_TRUE (reread.findPatternId ("Gone", "Pop").isEmpty());
}

TEST_F (UserPatternStore, QueriesFilterByGenreCategoryAndType)
{
    // Among the kicks, a and b are dense, c is sparse and d has no type. Both a and g are named
    // "A" in the same genre, to show which one a lookup by name returns.
    writePatterns ({ R"({"id":"a","name":"A","genre":"rock","category":"kick","rhythmicType":"dense","typeClassified":true})",
                     R"({"id":"b","name":"B","genre":"","category":"kick","rhythmicType":"dense","typeClassified":true})",
                     R"({"id":"c","name":"C","genre":"Jazz","category":"kick","rhythmicType":"sparse","typeClassified":true})",
                     R"({"id":"d","name":"D","genre":"Jazz","category":"kick"})",
                     R"({"id":"e","name":"E","genre":"rock","category":"snare","subcategoryName":"Rimshot"})",
                     R"({"id":"f","name":"F","genre":"Blues","category":"snare"})",
                     R"({"id":"g","name":"A","genre":"rock","category":"snare"})" });
    UserPatternDatabase store (file);
    ASSERT_EQ (store.getPatternCount(), 7);

    const auto ids = [] (const std::vector<UserPattern>& list)
    {
        juce::StringArray result;
        for (const auto& p : list)
            result.add (p.id);
        return result.joinIntoString (",");
    };

    // An empty genre means any genre here, and d is included because an unclassified pattern
    // matches every type.
    EXPECT_EQ (ids (store.getPatternsForType ({}, DrumCategory::Kick, RhythmicType::Dense)), "a,b,d");
    EXPECT_EQ (ids (store.getPatternsForType ("Jazz", DrumCategory::Kick, RhythmicType::Dense)), "d");
    // In this query an empty genre is matched literally, so only b, which has none, is returned.
    EXPECT_EQ (ids (store.getPatternsForGenreAndCategory ({}, DrumCategory::Kick)), "b");
    EXPECT_EQ (ids (store.getPatternsForGenreAndCategory ("rock", DrumCategory::Snare)), "e,g");
    EXPECT_EQ (ids (store.getPatternsForCategory (DrumCategory::Snare)), "e,f,g");
    EXPECT_EQ (store.getAllGenres().joinIntoString (","), "Blues,Jazz,rock");
    // Of the two matches the earlier one in the list wins. Genre is compared with regard to case,
    // so "Rock" finds nothing.
    EXPECT_EQ (store.findPatternId ("A", "rock"), "a");
    EXPECT_EQ (store.findPatternId ("A", "Rock"), "");
    // A pattern without a subcategory name counts under its category's name: a gives Kick, g gives
    // Snare, and e gives its own Rimshot. An empty genre again takes in all genres.
    EXPECT_EQ (store.getUniqueSubcategoriesForGenre ("rock").joinIntoString (","), "Kick,Rimshot,Snare");
    EXPECT_EQ (store.getUniqueSubcategoriesForGenre ({}).joinIntoString (","), "Kick,Rimshot,Snare");
    EXPECT_EQ (store.getUniqueSubcategoriesForGenre ("Blues").joinIntoString (","), "Snare");
}

TEST_F (UserPatternStore, DeleteRenameAndUseReachTheFileAsThePartsSay)
{
    UserPatternDatabase store (file);
    const auto first = store.learnPattern ("One", DrumCategory::Kick, hitsAt (16, { 0 }), "Pop", {}, false);
    const auto second = store.learnPattern ("Two", DrumCategory::Kick, hitsAt (16, { 8 }), "Pop", {}, false);
    const auto third = store.learnPattern ("Three", DrumCategory::Kick, hitsAt (16, { 4 }), "Pop", {}, false);

    test::LogCapture log;
    EXPECT_TRUE (store.renamePattern (second.id, "Deux"));
    EXPECT_TRUE (log.contains ("[UserPatternDatabase]   Renamed successfully"));
    EXPECT_FALSE (store.renamePattern ("nope", "x"));
    EXPECT_TRUE (store.deletePattern (first.id));
    EXPECT_FALSE (store.deletePattern (first.id));
    EXPECT_TRUE (log.contains ("[UserPatternDatabase]   Pattern not found"));

    store.markPatternUsed (third);
    // The same unchanged copy is passed twice and the count still reaches 2, so it is kept on the
    // store's own entry, not taken from the argument.
    store.markPatternUsed (third);
    EXPECT_TRUE (log.contains ("[UserPatternDatabase] Pattern used: Three (count: 2)"));
    EXPECT_EQ (UserPatternDatabase (file).getPatternsForCategory (DrumCategory::Kick).back().useCount, 0)
        << "use counts are not saved by themselves";

    // The explicit save is what carries the use count and the last-used time into the file.
    store.save();
    const auto reread = UserPatternDatabase (file).getPatternsForCategory (DrumCategory::Kick);
    ASSERT_EQ (reread.size(), 2u);
    // Renaming keeps a pattern's place in the list, so Deux still comes before Three.
    EXPECT_EQ (reread[0].name, "Deux");
    EXPECT_EQ (reread[1].name, "Three");
    EXPECT_EQ (reread[1].useCount, 2);
    EXPECT_GT (reread[1].lastUsed.toMilliseconds(), 0);
}

// Learners and readers at once: every learnt pattern is in memory and in the file at the end.
TEST_F (UserPatternStore, ConcurrentLearnAndQuery)
{
    UserPatternDatabase store (file);
    constexpr int learners = 3, perLearner = 8;
    std::atomic<bool> done { false };
    std::vector<std::thread> threads;
    // The index is captured by value, since the loop changes it while the threads are running.
    for (int t = 0; t < learners; ++t)
        threads.emplace_back ([&store, t]
        {
            for (int i = 0; i < perLearner; ++i)
            {
                // Thread and loop index make each name unique. When i is 0 the two hits fall on
                // the same step.
                const auto p = store.learnPattern ("T" + juce::String (t) + "-" + juce::String (i),
                                                   (DrumCategory) (i % 3), hitsAt (16, { 0, i }), "G" + juce::String (t), {}, false);
                store.markPatternUsed (p);
            }
        });
    threads.emplace_back ([&store, &done]
    {
        // The results are dropped; the point is to have reads overlapping with the learning and
        // saving in the other threads.
        while (! done)
        {
            store.getAllGenres();
            store.getPatternsForType ({}, DrumCategory::Kick, RhythmicType::Sparse);
            store.getUniqueSubcategoriesForGenre ({});
            store.getPatternCount();
        }
    });

    // Only the learners are joined here. The reader is last in the vector and runs until done is
    // set, so joining it in this loop would never return.
    for (int t = 0; t < learners; ++t)
        threads[(size_t) t].join();
    done = true;
    threads.back().join();

    EXPECT_EQ (store.getPatternCount(), learners * perLearner);
    // All 3 * 8 = 24 patterns must also be in the file without a final save. A learner that wrote
    // an older list over a newer one would leave fewer.
    EXPECT_EQ (UserPatternDatabase (file).getPatternCount(), learners * perLearner);
}

} // namespace
} // namespace tx5
