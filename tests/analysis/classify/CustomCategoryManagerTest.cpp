/*
 * Exercises the custom category store through its public calls, plus the names and colours of the
 * built-in drum categories. The store is one instance for the whole process and lives in one file,
 * so the fixture wipes both file and memory around its tests. A typical test adds or replaces
 * categories, reads the list back from memory, then reloads from disk to show that the two agree.
 * Others write the file by hand to fix how incomplete, foreign or broken text is read. The last
 * fixture test reads from a second thread while the first one adds.
 */
#include "analysis/classify/CustomCategoryManager.h"

#include "analysis/classify/CategoryFixtures.h"
#include "core/RandomSeed.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <thread>

namespace tx5
{

namespace
{
// Gives its tests an empty store with no listener. The static helpers work on the process-wide
// instance, so two of these tests must not run at once within one process.
class CustomCategoryManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { resetTo ({}); }
    // Resetting afterwards also drops the change callback. Several tests give it a lambda that
    // holds a reference to a local counter, and that counter is gone once the test body returns.
    void TearDown() override { resetTo ({}); }

    // Replaces the store's file (or removes it) and reloads, since the store is process-wide.
    static void resetTo (const juce::String& fileText)
    {
        // The file and its backups go together. A leftover ".bak" would shift the numbering that
        // the backup test expects, where the first kept file is ".bak", the second ".bak2" and the
        // third ".bak3".
        const auto file = CustomCategoryManager::getConfigFile();
        file.deleteFile();
        juce::Array<juce::File> backups;
        file.getParentDirectory().findChildFiles (backups, juce::File::findFiles, false, file.getFileName() + ".bak*");
        for (const auto& backup : backups)
            backup.deleteFile();
        // Empty text means "no file", which loads as an empty list, so resetTo ({}) is the way to
        // clear the store.
        if (fileText.isNotEmpty())
        {
            // A failed ASSERT returns from this helper alone, not from the test that called it,
            // and it compiles here because the helper returns void.
            ASSERT_TRUE (file.replaceWithText (fileText));
        }
        // The callback is cleared before the reload, so a listener left by the test cannot be
        // called for it.
        manager().onCategoriesChanged = nullptr;
        manager().loadCategories();
    }

    static CustomCategoryManager& manager() { return CustomCategoryManager::getInstance(); }

    // Adds a category with a fixed band of 20 to 250 Hz and returns its new id. Tests pass
    // different colours unless they want a clash, because a colour already in use is replaced on
    // adding.
    static juce::Uuid add (const juce::String& name, juce::uint32 argb, int priority = 100,
                           const juce::String& letter = "X", DrumCategory base = DrumCategory::Perc)
    {
        return manager().addCategory (name, 20.0f, 250.0f, juce::Colour (argb), priority, letter, base);
    }
};
} // namespace

TEST (DrumCategoryLook, NamesAndColours)
{
    EXPECT_EQ (getDrumCategoryName (DrumCategory::Kick), "Kick");
    EXPECT_EQ (getDrumCategoryName (DrumCategory::HiHat), "Hi-Hat");
    EXPECT_EQ (getDrumCategoryName (DrumCategory::Discard), "Discard");
    EXPECT_EQ (getDrumCategoryName (DrumCategory::Unclassified), "Unknown");
    // Values outside the enum, above or below, must fall through to "Unknown" and not index a
    // table. Unclassified shares that name but not its colour: it is grey, while the stray value
    // 12 gives white.
    EXPECT_EQ (getDrumCategoryName (static_cast<DrumCategory> (12)), "Unknown");
    EXPECT_EQ (getDrumCategoryName (static_cast<DrumCategory> (-1)), "Unknown");

    EXPECT_EQ (getDrumCategoryColour (DrumCategory::Kick).getARGB(), 0xffff0066u);
    EXPECT_EQ (getDrumCategoryColour (DrumCategory::Clap).getARGB(), 0xffff9966u);
    EXPECT_EQ (getDrumCategoryColour (DrumCategory::Unclassified).getARGB(), 0xff666666u);
    EXPECT_EQ (getDrumCategoryColour (static_cast<DrumCategory> (12)).getARGB(), 0xffffffffu);
}

TEST_F (CustomCategoryManagerTest, AddSavesSortsAndNotifies)
{
    int notifications = 0;
    manager().onCategoriesChanged = [&] { ++notifications; };

    // Priorities 100, 50, 100 must come out as Early, Late, Late too: the lowest number first, and
    // equal priorities in the order they were added.
    const auto first = add ("Late", 0xff010101, 100, "abc");
    const auto second = add ("Early", 0xff020202, 50, "");
    const auto third = add ("Late too", 0xff030303, 100, "z");

    EXPECT_EQ (notifications, 3);
    EXPECT_NE (first, second);
    EXPECT_NE (first, third);
    EXPECT_FALSE (first.isNull());

    const auto list = manager().getCategories();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "Early");
    EXPECT_EQ (list[1].name, "Late");
    EXPECT_EQ (list[2].name, "Late too");
    // Letters are cut to two characters and upper-cased when added, so "abc" becomes "AB" and "z"
    // becomes "Z". An empty letter stays empty until the file is read again.
    EXPECT_EQ (list[1].letter, "AB");
    EXPECT_EQ (list[0].letter, "");
    EXPECT_EQ (list[2].letter, "Z");
    EXPECT_TRUE (list[0].enabled);

    // The empty letter reads back from the file as "?"; everything else survives the round trip.
    manager().loadCategories();
    const auto reloaded = manager().getCategories();
    ASSERT_EQ (reloaded.size(), 3u);
    EXPECT_EQ (reloaded[0].letter, "?");
    // Ids must survive the reload unchanged, since they are what callers hold on to and what
    // removal goes by.
    EXPECT_EQ (reloaded[0].id, second);
    EXPECT_EQ (reloaded[1].id, first);
    EXPECT_EQ (reloaded[1].color.getARGB(), 0xff010101u);
    EXPECT_EQ (reloaded[1].baseCategory, DrumCategory::Perc);
    EXPECT_FLOAT_EQ (reloaded[1].maxFrequency, 250.0f);

    ASSERT_TRUE (manager().getCategoryById (third).has_value());
    EXPECT_EQ (manager().getCategoryById (third)->name, "Late too");
    EXPECT_EQ (manager().getCategoryByName ("Early")->id, second);
    // Lookup by name is case-sensitive, so "early" does not find "Early".
    EXPECT_FALSE (manager().getCategoryByName ("early").has_value());
}

TEST_F (CustomCategoryManagerTest, FileIsOneLineWithIdAsBareHex)
{
    // Colour 0 is the shortest case of the hex form: it is written as "0", without padding to
    // eight digits or a leading "#".
    const auto id = add ("Rim", 0x00000000, 7, "r", DrumCategory::Snare);
    const auto text = CustomCategoryManager::getConfigFile().loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("\"version\""));
    EXPECT_TRUE (text.contains ("\"" + id.toString() + "\""));
    EXPECT_EQ (id.toString().length(), 32);
    // Both spacings after the colon are accepted, so the test does not depend on how the JSON
    // writer lays out its line.
    EXPECT_TRUE (text.contains ("\"color\": \"0\"") || text.contains ("\"color\":\"0\""));
}

TEST_F (CustomCategoryManagerTest, ColourClashTakesFirstFreePaletteColour)
{
    test::LogCapture logs;
    add ("First", 0xff123456);
    // The first category keeps its colour and the newcomer gives way. The log names the category
    // that already had the colour, not the one being added.
    add ("Second", 0xff123456);
    const auto list = manager().getCategories();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[1].color.getARGB(), 0xffff69b4u);
    EXPECT_TRUE (logs.contains ("[CustomCategoryManager] WARNING: Color conflict with 'First'. "
                                "Auto-assigned unique color: FFFF69B4"));

    // The palette's first colour is now taken, so the next clash gets the second.
    add ("Third", 0xff123456);
    EXPECT_EQ (manager().getCategoryByName ("Third")->color.getARGB(), 0xff9370dbu);
}

TEST_F (CustomCategoryManagerTest, ReplaceKeepsWhatItIsGivenAndSavesOnce)
{
    add ("Old", 0xff0000aa);
    int notifications = 0;
    manager().onCategoriesChanged = [&] { ++notifications; };
    const auto fileBefore = CustomCategoryManager::getConfigFile().loadFileAsString();

    // The third clashes with the first: it takes the first palette colour none of the earlier ones uses.
    const std::vector<CustomCategory> given {
        test::makeCategory ("Late", 20.0f, 250.0f, 0xff0000aa, "xyz", 100, DrumCategory::Perc, true),
        test::makeCategory ("Early", 20.0f, 250.0f, 0xffff69b4, "xyz", 50, DrumCategory::Kick, false),
        test::makeCategory ("Clash", 20.0f, 250.0f, 0xff0000aa, "xyz", 100, DrumCategory::Tom, true),
    };
    test::LogCapture logs;
    manager().replaceCategories (given);

    // Three entries cause one notification and one save. Going through addCategory for each would
    // have produced three.
    EXPECT_EQ (notifications, 1);
    EXPECT_EQ (logs.count ("[CustomCategoryManager] Saved 3 categories"), 1);
    EXPECT_TRUE (logs.contains ("WARNING: Color conflict with 'Late'. Auto-assigned unique color: FF9370DB"));
    EXPECT_NE (CustomCategoryManager::getConfigFile().loadFileAsString(), fileBefore);

    const auto list = manager().getCategories();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].name, "Early") << "sorted by priority";
    // The ids come from the caller and are kept, unlike adding, which makes a new one. The enabled
    // flag is kept too, while the letter "xyz" is still shortened to "XY".
    EXPECT_EQ (list[0].id, given[1].id);
    EXPECT_EQ (list[0].baseCategory, DrumCategory::Kick);
    EXPECT_FALSE (list[0].enabled);
    EXPECT_EQ (list[0].letter, "XY");
    EXPECT_EQ (list[1].color.getARGB(), 0xff0000aau);
    EXPECT_EQ (list[2].color.getARGB(), 0xff9370dbu);
    EXPECT_FALSE (manager().getCategoryByName ("Old").has_value());

    manager().loadCategories();
    EXPECT_EQ (manager().getCategories()[0].id, given[1].id) << "what was saved reads back";

    // An empty replacement is a valid change: it clears the list and notifies again, which takes
    // the count from 1 to 2.
    manager().replaceCategories ({});
    EXPECT_TRUE (manager().getCategories().empty());
    EXPECT_EQ (notifications, 2);
}

TEST_F (CustomCategoryManagerTest, FullPaletteGivesRandomHueAtFixedSaturationAndBrightness)
{
    // The ten palette colours in use, so that the eleventh category finds none free and must get a
    // generated colour.
    const juce::uint32 palette[] = { 0xffff69b4, 0xff9370db, 0xff20b2aa, 0xffff7f50, 0xff87ceeb,
                                     0xffdda0dd, 0xfff0e68c, 0xff98fb98, 0xffffb6c1, 0xffe6e6fa };
    // The hue comes through the program's seed point: a fixed seed gives the same colour again.
    std::vector<juce::Colour> colours;
    for (int run = 0; run < 2; ++run)
    {
        // The second run has to start from an empty store, otherwise its palette colours would
        // clash with those of the first run and draw random hues of their own.
        resetTo ({});
        const ScopedRandomSeed seed (9);
        // The ten share the name "P", which the store allows. Their colours all differ, so none of
        // them draws from the seeded generator before "Clash" does.
        for (const auto argb : palette)
            add ("P", argb);
        add ("Clash", 0xffff69b4);
        const auto colour = manager().getCategoryByName ("Clash")->color;
        // A colour holds eight bits per channel, so saturation and brightness read back slightly
        // off 0.7 and 0.9. The tolerance covers that rounding.
        EXPECT_NEAR (colour.getSaturation(), 0.7f, 0.01f);
        EXPECT_NEAR (colour.getBrightness(), 0.9f, 0.01f);
        EXPECT_EQ (colour.getAlpha(), 255);
        colours.push_back (colour);
    }
    EXPECT_EQ (colours[0], colours[1]);
}

TEST_F (CustomCategoryManagerTest, FileMissingKeysReadAsFileDefaults)
{
    // Four shapes of element: a full entry, an object with just a name, a bare number, and an
    // entry that repeats the first one's id. None of them is dropped on reading.
    resetTo (R"({"version":1,"categories":[
        {"id":"0123456789abcdef0123456789abcdef","name":"Ride-ish","baseCategory":9,"priority":3,
         "color":"#ff00ff00","letter":"wxyz","minFrequency":100,"maxFrequency":900,"enabled":true},
        {"name":"Bare"},
        42,
        {"id":"0123456789abcdef0123456789abcdef","name":"Twin","priority":5,"baseCategory":-2}]})");

    const auto list = manager().getCategories();
    ASSERT_EQ (list.size(), 4u);

    // Sorted by priority: Bare (0), Ride-ish (3), Twin (5), the number element (100).
    EXPECT_EQ (list[0].name, "Bare");
    // Keys missing from an object read as zero, false or null, so a bare entry comes out disabled
    // with a band of 0 to 0 Hz. A missing baseCategory is 0, which is Kick.
    EXPECT_FALSE (list[0].enabled);
    EXPECT_EQ (list[0].letter, "?");
    EXPECT_FLOAT_EQ (list[0].minFrequency, 0.0f);
    EXPECT_FLOAT_EQ (list[0].maxFrequency, 0.0f);
    EXPECT_EQ (list[0].baseCategory, DrumCategory::Kick);
    EXPECT_TRUE (list[0].id.isNull());
    EXPECT_EQ (list[0].color.getARGB(), 0u);

    EXPECT_EQ (list[1].name, "Ride-ish");
    // A baseCategory outside the accepted range becomes Perc, here for 9 and below for -2.
    EXPECT_EQ (list[1].baseCategory, DrumCategory::Perc);
    EXPECT_EQ (list[1].letter, "WX");
    EXPECT_EQ (list[1].color.getARGB(), 0xff00ff00u);
    EXPECT_TRUE (list[1].enabled);

    EXPECT_EQ (list[2].baseCategory, DrumCategory::Perc);

    // An element that is no object keeps the defaults of a fresh category instead: enabled,
    // priority 100 and an upper limit of 250 Hz.
    EXPECT_EQ (list[3].name, "");
    EXPECT_EQ (list[3].priority, 100);
    EXPECT_TRUE (list[3].enabled);
    EXPECT_TRUE (list[3].id.isNull());
    EXPECT_FLOAT_EQ (list[3].maxFrequency, 250.0f);

    // Both entries sharing an id go at once.
    EXPECT_TRUE (manager().removeCategory (juce::Uuid ("0123456789abcdef0123456789abcdef")));
    // Four entries less the two with the shared id leaves Bare and the number element, both with a
    // null id.
    EXPECT_EQ (manager().getCategories().size(), 2u);
}

TEST_F (CustomCategoryManagerTest, DashedIdReadsAsTheSameId)
{
    // The dashes are dropped on reading, so both spellings compare equal. The text also has no
    // "version" key and still loads.
    resetTo (R"({"categories":[{"id":"01234567-89ab-cdef-0123-456789abcdef","name":"D"}]})");
    ASSERT_EQ (manager().getCategories().size(), 1u);
    EXPECT_EQ (manager().getCategories()[0].id.toString(), "0123456789abcdef0123456789abcdef");
}

TEST_F (CustomCategoryManagerTest, RemoveUnknownIdChangesNothing)
{
    add ("Keep", 0xff111111);
    int notifications = 0;
    manager().onCategoriesChanged = [&] { ++notifications; };
    test::LogCapture logs;
    // A null id matches nothing here because the one entry got a real id when it was added. A
    // failed removal is logged but does not notify.
    EXPECT_FALSE (manager().removeCategory (juce::Uuid()));
    EXPECT_EQ (notifications, 0);
    EXPECT_TRUE (logs.contains ("[CustomCategoryManager] Category not found for removal"));
    EXPECT_EQ (manager().getCategories().size(), 1u);
}

TEST_F (CustomCategoryManagerTest, DeletedFileReloadsEmpty)
{
    add ("Gone", 0xff111111);
    ASSERT_TRUE (CustomCategoryManager::getConfigFile().deleteFile());
    // A file that is gone means an empty list, whereas a file with unusable content leaves the
    // list in memory alone, as the next test shows.
    manager().loadCategories();
    EXPECT_TRUE (manager().getCategories().empty());
}

TEST_F (CustomCategoryManagerTest, UnexpectedContentKeepsListAndBacksUpFile)
{
    add ("Kept", 0xff111111);
    const auto file = CustomCategoryManager::getConfigFile();

    // Three ways to be unusable: an object whose "categories" is no array, text that is not JSON,
    // and JSON with an array at the top.
    const juce::StringArray texts { "{\"categories\": 5}", "not json at all", "[1, 2]" };
    const juce::StringArray backups { "custom_categories.json.bak", "custom_categories.json.bak2", "custom_categories.json.bak3" };
    for (const auto& text : texts)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        test::LogCapture logs;
        manager().loadCategories();
        // The category from before is still in memory after every round, and the log counts that
        // kept list.
        EXPECT_EQ (manager().getCategories().size(), 1u) << text;
        EXPECT_TRUE (logs.contains ("[CustomCategoryManager] Loaded 1 categories")) << text;
    }
    // Each file the user had is kept aside before a later save replaces it, and no backup replaces another.
    for (int i = 0; i < texts.size(); ++i)
        EXPECT_EQ (file.getSiblingFile (backups[i]).loadFileAsString(), texts[i]);
}

TEST_F (CustomCategoryManagerTest, ReadersOnOtherThreadsSeeWholeLists)
{
    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 };
    std::thread reader ([&]
                        {
                            while (! stop)
                            {
                                const auto list = manager().getCategories();
                                // Starting at 1 compares neighbours, and a list of none or one is
                                // skipped.
                                for (size_t i = 1; i < list.size(); ++i)
                                    if (list[i - 1].priority > list[i].priority)
                                        ++badReads;
                            }
                        });
    // Priorities fall from 40 to 1, so each new entry belongs at the front. A reader that caught
    // the list after an append but before the sort would find it out of order. The colours differ,
    // so no clash occurs.
    for (int i = 0; i < 40; ++i)
        add ("C" + juce::String (i), 0xff000000 + (juce::uint32) i, 40 - i);
    // The flag must be set before the join, or the reader would loop for ever. No ASSERT stands
    // between the start of the thread and the join, since returning early would destroy a thread
    // that can still be joined.
    stop = true;
    reader.join();
    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (manager().getCategories().size(), 40u);
}

TEST (CustomCategoryBands, FourFixedBands)
{
    const auto bands = CustomCategoryManager::getBuiltInCategories();
    ASSERT_EQ (bands.size(), 4u);
    EXPECT_EQ (bands[0].name, "Kick");
    // The band is called "HiHat", while the drum category's display name is "Hi-Hat". The two are
    // separate texts and should not be compared.
    EXPECT_EQ (bands[3].name, "HiHat");
    EXPECT_FLOAT_EQ (bands[1].minFrequency, 250.0f);
    EXPECT_FLOAT_EQ (bands[3].maxFrequency, 20000.0f);
    EXPECT_EQ (bands[2].color.getARGB(), 0xff95e1a3u);
    EXPECT_EQ (bands[2].description, "Toms, congas, percussion");
}

} // namespace tx5
