/*
 * Checks how CategoryPresetStore reads, repairs, edits and writes the presets file. Most tests put
 * text on disk or start without a file, call loadPresets, then look at the store through
 * findPreset and getCurrentPresetName. The write tests go on through saveCurrentAsPreset and
 * savePresets, and read the result back as JSON or with a second store. All of them share the one
 * path that getPresetsFile returns, so the fixture empties it before and after each test.
 */
#include "analysis/classify/CategoryPresetStore.h"

#include "core/UserFile.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

class CategoryPresetStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { clearFiles(); }
    void TearDown() override { clearFiles(); }

    static juce::File file() { return CategoryPresetStore::getPresetsFile(); }

    // Removes the presets file and its backups. The trailing wildcard matches both .bak and the
    // numbered names such as .bak2, so a backup from one test cannot satisfy or break a check in
    // the next.
    static void clearFiles()
    {
        file().deleteRecursively();
        for (const auto& backup : file().getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                              "category_presets.json.bak*"))
            backup.deleteFile();
    }

    static CategoryPresetStore loadFrom (const juce::String& text)
    {
        // EXPECT is needed here because ASSERT returns without a value, which does not compile in
        // a function that returns a store.
        EXPECT_TRUE (file().replaceWithText (text));
        CategoryPresetStore store;
        store.loadPresets();
        return store;
    }

    // An ASSERT that fails in here leaves just this helper; the calling test carries on.
    static void expectOnlyDefault (const CategoryPresetStore& store)
    {
        ASSERT_EQ (store.getPresets().size(), 1u);
        EXPECT_EQ (store.getCurrentPresetName(), "Default");
        const auto* preset = store.findPreset ("Default");
        ASSERT_NE (preset, nullptr);
        ASSERT_EQ (preset->builtIn.size(), 4u);
        EXPECT_TRUE (preset->custom.empty());
    }
};

TEST_F (CategoryPresetStoreTest, NoFileGivesTheFixedDefault)
{
    // The capture has to exist before the load, since the message is logged during loadPresets.
    test::LogCapture logs;
    CategoryPresetStore store;
    store.loadPresets();
    expectOnlyDefault (store);
    EXPECT_TRUE (logs.contains ("[CategoryEditorDialog] No presets file found, creating defaults"));

    const auto& bands = store.findPreset ("Default")->builtIn;
    // Each band starts where the one before it ends, at 250, 800 and 3000 Hz, so together they
    // cover 20 to 20000 Hz without a gap.
    const std::tuple<const char*, float, float, juce::uint32> expected[] = {
        { "Kick", 20.0f, 250.0f, 0xff00ffff },
        { "Snare", 250.0f, 800.0f, 0xffff6b6b },
        { "Perc", 800.0f, 3000.0f, 0xff95e1a3 },
        { "HiHat", 3000.0f, 20000.0f, 0xffffe66d },
    };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (bands[i].name, std::get<0> (expected[i]));
        EXPECT_EQ (bands[i].minFreq, std::get<1> (expected[i]));
        EXPECT_EQ (bands[i].maxFreq, std::get<2> (expected[i]));
        EXPECT_EQ (bands[i].color.getARGB(), std::get<3> (expected[i]));
        EXPECT_EQ (bands[i].letter, "?");
    }
    EXPECT_FALSE (file().exists()) << "the file is first written at the next save";
}

TEST_F (CategoryPresetStoreTest, ReadsBandsWithTheirDefaults)
{
    // Seven entries go in and four presets come out: the file's Default gives way to the fixed
    // one, the empty and the missing name are dropped, and the two named Twice become one. Inside
    // Live, the 7 and the "x" stand where objects belong; they still produce an element each, so
    // its lists hold two bands and four custom rows.
    const auto store = loadFrom (R"({"activePreset":"Live","presets":[
        {"name":"Default","builtIn":[{"name":"Sub","minFreq":1,"maxFreq":2,"color":"ff000001"}]},
        {"name":"Live","builtIn":[{"name":"Low","minFreq":30,"maxFreq":90,"color":"ff112233","letter":"Q"}, 7],
         "custom":[{"name":"Bongo","letter":"abc"},{"name":"Shaker","minFreq":5000,"letter":""},
                   {"name":"Wood","color":"#00ff00"}, "x"]},
        {"name":"","custom":[]},
        {"builtIn":[]},
        {"name":"Late","custom":"not a list"},
        {"name":"Twice","custom":[{"name":"one"}]},
        {"name":"Twice","custom":[{"name":"two"},{"name":"three"}]}]})");

    EXPECT_EQ (store.getCurrentPresetName(), "Live");
    ASSERT_EQ (store.getPresets().size(), 4u) << "Default, Late, Live and Twice; the nameless ones are dropped";
    EXPECT_EQ (store.findPreset ("Twice")->custom.size(), 2u) << "a later preset of the same name replaces";
    EXPECT_EQ (store.findPreset ("Default")->builtIn[0].name, "Kick") << "the file's Default is skipped";

    const auto& live = *store.findPreset ("Live");
    ASSERT_EQ (live.builtIn.size(), 2u);
    EXPECT_EQ (live.builtIn[0].color.getARGB(), 0xff112233u);
    EXPECT_EQ (live.builtIn[0].letter, "?") << "built-in bands never read a letter";
    // The bare 7 becomes a band made of defaults alone: no name, 0 to 20000 Hz, grey.
    EXPECT_EQ (live.builtIn[1].name, "");
    EXPECT_EQ (live.builtIn[1].minFreq, 0.0f);
    EXPECT_EQ (live.builtIn[1].maxFreq, 20000.0f);
    EXPECT_EQ (live.builtIn[1].color.getARGB(), 0xff888888u);

    ASSERT_EQ (live.custom.size(), 4u);
    // Letters are turned to upper case and cut to two, so "abc" reads as "AB".
    EXPECT_EQ (live.custom[0].letter, "AB");
    EXPECT_EQ (live.custom[0].color.getARGB(), 0xff888888u) << "no colour";
    EXPECT_EQ (live.custom[1].letter, "?");
    EXPECT_EQ (live.custom[1].minFreq, 5000.0f);
    // Six digits fill just the low 24 bits, so the alpha byte is 0 rather than ff.
    EXPECT_EQ (live.custom[2].color.getARGB(), 0x0000ff00u) << "other characters are skipped";
    EXPECT_EQ (live.custom[3].name, "") << "an element that is not an object reads its defaults";
    EXPECT_EQ (live.custom[3].letter, "?");
    // A custom value of the wrong type costs the preset its rows, not its place in the store.
    EXPECT_TRUE (store.findPreset ("Late")->custom.empty());
}

TEST_F (CategoryPresetStoreTest, FallsBackToDefault)
{
    struct Case
    {
        const char* text;
        const char* log;
    };
    // The first two texts are valid JSON that yields no preset with the active name; in the
    // second, presets is an object instead of an array, so Here is not read from it. The last two
    // cannot be parsed, and an empty file counts as one of those.
    const Case cases[] = {
        { R"({"activePreset":"Gone","presets":[{"name":"Here"}]})",
          "Current preset 'Gone' not found, falling back to Default" },
        { R"({"activePreset":"Here","presets":{"name":"Here"}})",
          "Current preset 'Here' not found, falling back to Default" },
        { "{not json", "Failed to parse presets file" },
        { "", "Failed to parse presets file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // A new capture per case matters because the last two expect the same message; a shared
        // one would let the fourth pass on the third's log.
        test::LogCapture logs;
        const auto store = loadFrom (c.text);
        EXPECT_EQ (store.getCurrentPresetName(), "Default");
        EXPECT_TRUE (logs.contains ("[CategoryEditorDialog] " + juce::String (c.log)));
        // Clears what this case left on disk, including a backup of unparsable text, before the
        // next one loads.
        clearFiles();
    }
}

TEST_F (CategoryPresetStoreTest, KeepsAnUnreadableFileBeforeSaving)
{
    auto store = loadFrom ("{\"presets\": [ broken");
    const auto backup = file().getSiblingFile ("category_presets.json.bak");
    // The backup is made during the load itself, so the broken text is already kept before any
    // save can overwrite the original.
    ASSERT_TRUE (backup.existsAsFile());
    EXPECT_EQ (backup.loadFileAsString(), "{\"presets\": [ broken");
    expectOnlyDefault (store);

    ASSERT_TRUE (store.savePresets (*store.findPreset ("Default")));
    EXPECT_EQ (backup.loadFileAsString(), "{\"presets\": [ broken") << "the save leaves the backup alone";

    // A readable file is never moved aside.
    loadFrom (file().loadFileAsString());
    // With .bak already taken, another backup would be named .bak2, so its absence shows that
    // loading a readable file made none.
    EXPECT_FALSE (file().getSiblingFile ("category_presets.json.bak2").exists());
}

TEST_F (CategoryPresetStoreTest, WritesOneLineInNameOrder)
{
    CategoryPresetStore store;
    store.loadPresets();
    CategoryPreset rows;
    rows.builtIn = { { "Low", 20.0f, 120.5f, juce::Colour (0xff00ffff), "?" } };
    rows.custom = { { "Tabla", 300.0f, 900.0f, juce::Colour (0x0012abcd), "TB" } };
    // Saving under a name also makes that preset the current one, so the second call leaves Alpha
    // active.
    store.saveCurrentAsPreset ("beta", rows);
    store.saveCurrentAsPreset ("Alpha", rows);
    ASSERT_TRUE (store.savePresets (rows));

    const auto text = file().loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (parsed["activePreset"].toString(), "Alpha");
    const auto* presets = parsed["presets"].getArray();
    ASSERT_NE (presets, nullptr);
    ASSERT_EQ (presets->size(), 3);
    // The order is case-sensitive: capitals sort before small letters, which puts beta after
    // Default. Ignoring case would give Alpha, beta, Default.
    EXPECT_EQ ((*presets)[0]["name"].toString(), "Alpha");
    EXPECT_EQ ((*presets)[1]["name"].toString(), "Default");
    EXPECT_EQ ((*presets)[2]["name"].toString(), "beta");

    const auto builtIn = (*presets)[0]["builtIn"][0];
    EXPECT_EQ (builtIn["color"].toString(), "ff00ffff");
    // The row carried "?" as its letter, but built-in bands are written without that property,
    // matching the reader, which ignores it.
    EXPECT_FALSE (builtIn.getDynamicObject()->hasProperty ("letter"));
    // 120.5 is exact in both float and double, so plain equality holds here and after the reread.
    EXPECT_EQ ((double) builtIn["maxFreq"], 120.5);
    const auto custom = (*presets)[0]["custom"][0];
    EXPECT_EQ (custom["color"].toString(), "12abcd") << "lower case without leading zeros";
    EXPECT_EQ (custom["letter"].toString(), "TB");
    // The properties keep a fixed order in the file, from name at index 0 to letter at index 4.
    EXPECT_EQ (custom.getDynamicObject()->getProperties().getName (0).toString(), "name");
    EXPECT_EQ (custom.getDynamicObject()->getProperties().getName (4).toString(), "letter");

    CategoryPresetStore reread;
    reread.loadPresets();
    EXPECT_EQ (reread.getCurrentPresetName(), "Alpha");
    // The shortened "12abcd" reads back as the same number, since the dropped digits were zeros.
    EXPECT_EQ (reread.findPreset ("beta")->custom[0].color.getARGB(), 0x0012abcdu);
    EXPECT_EQ (reread.findPreset ("beta")->builtIn[0].maxFreq, 120.5f);
}

TEST_F (CategoryPresetStoreTest, SavingUnderDefaultNeverStoresTheShownRows)
{
    CategoryPresetStore store;
    store.loadPresets();
    CategoryPreset shown;
    shown.custom = { { "Shown", 1.0f, 2.0f, juce::Colour (0xff010203), "S" } };
    // Default is the current preset after a load, and savePresets does not copy the shown rows
    // into it, although the save itself succeeds.
    ASSERT_TRUE (store.savePresets (shown));
    EXPECT_TRUE (store.findPreset ("Default")->custom.empty());

    // Saved under "Default" by the user: written, but the next load rebuilds the fixed one.
    store.saveCurrentAsPreset ("Default", shown);
    ASSERT_TRUE (store.savePresets (shown));
    EXPECT_TRUE (file().loadFileAsString().contains ("Shown"));
    CategoryPresetStore reread;
    reread.loadPresets();
    // This store still has the user's Default in memory, while a fresh load of the same file
    // ignores that entry.
    expectOnlyDefault (reread);

    // A user preset takes the shown rows at save.
    store.saveCurrentAsPreset ("Mine", {});
    // Mine was stored empty and is now current, so this save is what puts the one shown row into
    // it.
    ASSERT_TRUE (store.savePresets (shown));
    EXPECT_EQ (store.findPreset ("Mine")->custom.size(), 1u);
    // The shown preset had no name set, so copying the rows must not replace the stored name.
    EXPECT_EQ (store.findPreset ("Mine")->name, "Mine");
}

TEST_F (CategoryPresetStoreTest, EraseKeepsDefault)
{
    CategoryPresetStore store;
    store.loadPresets();
    store.saveCurrentAsPreset ("Mine", {});
    // A refused erase returns false, both for the protected preset and for a name the store does
    // not hold.
    EXPECT_FALSE (store.erasePreset ("Default"));
    EXPECT_FALSE (store.erasePreset ("Other"));
    EXPECT_TRUE (store.erasePreset ("Mine"));
    EXPECT_EQ (store.findPreset ("Mine"), nullptr);
    EXPECT_NE (store.findPreset ("Default"), nullptr);
}

TEST_F (CategoryPresetStoreTest, AnUnwritableFileReportsFailure)
{
    CategoryPresetStore store;
    store.loadPresets();
    store.saveCurrentAsPreset ("Mine", {});
    // The hook is global state. The check before its reset is an EXPECT because a failing ASSERT
    // would return early and leave writes blocked for later tests.
    UserFileTestHooks::allowWrite = [] (const juce::File&) { return false; }; // a full disk
    test::LogCapture logs;
    EXPECT_FALSE (store.savePresets ({}));
    UserFileTestHooks::allowWrite = nullptr;
    EXPECT_TRUE (logs.contains ("(success=false, size="));
    EXPECT_NE (store.findPreset ("Mine"), nullptr) << "the presets keep their content";
}

} // namespace
} // namespace tx5
