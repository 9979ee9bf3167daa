/*
 * Runs PresetManager against real temporary folders and checks what it returns, the files it
 * leaves and the trace lines it writes. A save writes one JSON file per preset under "user" and an
 * entry in the shared index file; a newly built manager gets its list from that index, while
 * loadPreset reads the preset's own file. Many tests therefore open a second manager on the same
 * folder to see what really reached the disk. The failure tests check that a refused or broken
 * save leaves the list as it was.
 */
#include "editor/PresetManager.h"

#include "core/ResourcesRoot.h"
#include "core/UserFile.h"
#include "core/platform/UserFolders.h"
#include "support/TestEnvironment.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace tx5::tx4juce
{
namespace
{

// Builds a two-effect preset whose details serve the round-trip test: quotes in the description
// need escaping in JSON, and the parameters are given out of id order so that sorting on writing
// is visible.
EffectChainPreset makePreset (const juce::String& id, const juce::String& name)
{
    EffectChainPreset preset;
    preset.metadata.presetId = id;
    preset.metadata.name = name;
    preset.metadata.description = "Warm \"tape\" chain";
    preset.metadata.category = "Drums";
    preset.metadata.author = "User";
    // juce::Time counts months from 0, so 11 is December, and the last argument, false, means UTC.
    // The milliseconds are there to show whether writing and reading keep them.
    preset.metadata.createdAt = juce::Time (2026, 11, 26, 21, 30, 15, 123, false);
    preset.metadata.modifiedAt = juce::Time (2026, 11, 26, 22, 0, 0, 7, false);
    PresetEffect compressor;
    compressor.effectType = "compressor";
    compressor.effectName = "Compressor";
    compressor.parameters = { { "threshold", -12.3f }, { "ratio", 4.0f }, { "attack", 0.3f } };
    PresetEffect delay;
    delay.effectType = "delay";
    delay.effectName = "Delay";
    // The second effect flips both flags away from the values the first one keeps, so a flag lost
    // on the way can't pass as a default.
    delay.enabled = false;
    delay.bypassed = true;
    preset.effects = { compressor, delay };
    // The count is a field of its own and isn't derived from the effects here; a test that resizes
    // the list must set it too.
    preset.metadata.effectCount = 2;
    return preset;
}

// Keeps the order of the list, which is what the ordering tests compare.
std::vector<juce::String> namesOf (const std::vector<PresetMetadata>& list)
{
    std::vector<juce::String> names;
    for (const auto& entry : list)
        names.push_back (entry.name);
    return names;
}

// Clears the resources root override when the scope ends. An ASSERT leaves a test by returning, so
// a plain call at the end of the body could be skipped and later tests would run with this test's
// root.
struct RootOverrideReset
{
    ~RootOverrideReset() { setResourcesRootOverride ({}); }
};

// googletest builds a new fixture object for each test, so folder_ is set up anew each time. It
// names a subfolder that isn't created here: the first manager, or the test itself, has to make
// it.
class EffectPresetManagerTest : public ::testing::Test
{
protected:
    juce::File userFile (const juce::String& id) const { return folder_.getChildFile ("user/" + id + ".json"); }

    juce::File folder_ = test::makeTempFolder ("effect_chain").getChildFile ("effect_presets");
};

TEST_F (EffectPresetManagerTest, AFreshInstallCreatesTheFoldersAndStartsEmpty)
{
    // The capture must exist before the manager, because the lines under test are written by the
    // constructor.
    test::TraceCapture trace;
    const PresetManager presets (folder_.getFullPathName());
    const auto path = folder_.getFullPathName().toStdString();
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[PresetManager] Created presets directory: " + path,
                                                          "[PresetManager] No metadata file found, starting with empty cache",
                                                          "[PresetManager] Initialized with directory: " + path }));
    EXPECT_TRUE (folder_.getChildFile ("user").isDirectory());
    EXPECT_TRUE (folder_.getChildFile ("factory").isDirectory());
    EXPECT_EQ (presets.getMetadataFile(), folder_.getChildFile ("presets_metadata.json"));
    EXPECT_TRUE (presets.getPresetList().empty());

    trace.clear();
    // The folders exist by now, so a second manager must not report creating them again.
    const PresetManager again (folder_.getFullPathName());
    EXPECT_EQ (trace.count ("Created presets directory"), 0);
}

TEST_F (EffectPresetManagerTest, TheDefaultFolderIsInTheResourcesRoot)
{
    const auto root = test::makeTempFolder ("resources_root");
    // The override has to be set before the manager is built, as the default folder is chosen in
    // the constructor.
    setResourcesRootOverride (root);
    const RootOverrideReset reset;
    const PresetManager presets;
    EXPECT_EQ (presets.getPresetsDirectory(), root.getChildFile ("effect_presets"));
    EXPECT_TRUE (root.getChildFile ("effect_presets/user").isDirectory());
    EXPECT_TRUE (root.getChildFile ("effect_presets/factory").isDirectory());
}

TEST_F (EffectPresetManagerTest, AResourcesRootThatCannotBeWrittenSendsThePresetsToThePerUserFolder)
{
    // A regular file where the presets folder would be cannot be written into, by root either.
    const auto root = test::makeTempFolder ("blocked_root");
    const auto blocker = root.getChildFile ("effect_presets");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    setResourcesRootOverride (root);
    const RootOverrideReset reset;
    const PresetManager presets;
    // The constructor gives up the blocked root and takes the per-user folder, with its "user"
    // subfolder made there. The blocking file must come through with its text unchanged.
    EXPECT_EQ (presets.getPresetsDirectory(), getUserDataFolder().getChildFile ("effect_presets"));
    EXPECT_TRUE (presets.getPresetsDirectory().getChildFile ("user").isDirectory());
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");
}

TEST_F (EffectPresetManagerTest, ASavedPresetIsOneLineFileAndIndexedAndLoadsBackWhole)
{
    PresetManager presets (folder_.getFullPathName());
    test::TraceCapture trace;
    const auto preset = makePreset ("0123456789abcdef", "Tape Drums");
    ASSERT_TRUE (presets.savePreset (preset));
    // The index is reported before the preset line, so the final "Saved preset" line stands for
    // both writes.
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[PresetManager] Saved metadata cache with 1 presets",
                                                          "[PresetManager] Saved preset: Tape Drums (0123456789abcdef)" }));

    const auto text = userFile ("0123456789abcdef").loadFileAsString();
    // The file is one line without a line break at the end; the same holds for the index below.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_TRUE (text.startsWith ("{\"metadata\": {\"presetId\": \"0123456789abcdef\", \"name\": \"Tape Drums\""));
    EXPECT_TRUE (text.contains ("\"createdAt\": \"" + preset.metadata.createdAt.toISO8601 (true) + "\""));
    EXPECT_TRUE (text.contains (".123")) << "milliseconds are written";
    EXPECT_TRUE (text.contains ("\"parameters\": {\"attack\": ")) << "parameters in id order";
    const auto index = presets.getMetadataFile().loadFileAsString();
    EXPECT_FALSE (index.containsAnyOf ("\r\n"));
    // The index is an object keyed by preset id, and the id is repeated inside the entry.
    EXPECT_TRUE (index.startsWith ("{\"0123456789abcdef\": {\"presetId\": \"0123456789abcdef\""));

    trace.clear();
    const auto loaded = presets.loadPreset ("0123456789abcdef");
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (trace.lines(), std::vector<std::string> { "[PresetManager] Loaded preset: Tape Drums with 2 effects" });
    const auto& m = loaded->metadata;
    EXPECT_EQ (m.presetId, "0123456789abcdef");
    EXPECT_EQ (m.description, preset.metadata.description);
    EXPECT_EQ (m.category, "Drums");
    EXPECT_EQ (m.author, "User");
    EXPECT_EQ (m.createdAt, preset.metadata.createdAt);
    EXPECT_EQ (m.modifiedAt, preset.metadata.modifiedAt);
    EXPECT_EQ (m.effectCount, 2);
    ASSERT_EQ (loaded->effects.size(), 2u);
    EXPECT_EQ (loaded->effects[0].effectType, "compressor");
    EXPECT_EQ (loaded->effects[0].effectName, "Compressor");
    EXPECT_TRUE (loaded->effects[0].enabled);
    EXPECT_FALSE (loaded->effects[0].bypassed);
    // Compares floats exactly, so values such as -12.3f must survive the trip through text bit for
    // bit.
    EXPECT_EQ (loaded->effects[0].parameters, preset.effects[0].parameters);
    EXPECT_FALSE (loaded->effects[1].enabled);
    EXPECT_TRUE (loaded->effects[1].bypassed);
    EXPECT_TRUE (loaded->effects[1].parameters.empty());

    // A new manager knows nothing of the save but what is on disk, so this list shows that the
    // index alone carries the id, the times and the count.
    const PresetManager reopened (folder_.getFullPathName());
    const auto list = reopened.getPresetList();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].presetId, "0123456789abcdef");
    EXPECT_EQ (list[0].createdAt, preset.metadata.createdAt);
    EXPECT_EQ (list[0].effectCount, 2);
}

TEST_F (EffectPresetManagerTest, TheListIsOrderedByCharacterCodesAndARepeatedIdReplacesItsEntryAndFile)
{
    PresetManager presets (folder_.getFullPathName());
    ASSERT_TRUE (presets.savePreset (makePreset ("p1", "beta")));
    ASSERT_TRUE (presets.savePreset (makePreset ("p2", "Alpha")));
    ASSERT_TRUE (presets.savePreset (makePreset ("p3", "alpha")));
    ASSERT_TRUE (presets.savePreset (makePreset ("p4", "Beta")));
    // Character codes put upper case before lower case ('B' is 66, 'a' is 97), so "Beta" comes
    // before "alpha".
    EXPECT_EQ (namesOf (presets.getPresetList()), (std::vector<juce::String> { "Alpha", "Beta", "alpha", "beta" }));

    // Saving again under "p1" replaces the entry, so the list stays at four names. "beta" was
    // last, while "Zulu" sorts third, which shows that the list is sorted again after a
    // replacement.
    auto renamed = makePreset ("p1", "Zulu");
    renamed.effects.resize (1);
    renamed.metadata.effectCount = 1;
    ASSERT_TRUE (presets.savePreset (renamed));
    EXPECT_EQ (namesOf (presets.getPresetList()), (std::vector<juce::String> { "Alpha", "Beta", "Zulu", "alpha" }));
    EXPECT_EQ (presets.loadPreset ("p1")->effects.size(), 1u);
    // A temporary manager repeats the check from disk, since the list above comes from memory.
    EXPECT_EQ (namesOf (PresetManager (folder_.getFullPathName()).getPresetList()),
               (std::vector<juce::String> { "Alpha", "Beta", "Zulu", "alpha" }));
}

TEST (EffectPresetIds, AreSixteenLowerCaseHexDigitsNewOnEveryCall)
{
    std::set<juce::String> seen;
    for (int n = 0; n < 200; ++n)
    {
        const auto id = PresetManager::generatePresetId();
        EXPECT_EQ (id.length(), 16);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
        seen.insert (id);
    }
    // The set drops duplicates, so 200 entries mean that no id came twice.
    EXPECT_EQ (seen.size(), 200u);
}

TEST_F (EffectPresetManagerTest, PresetFilesReadLeniently)
{
    // One manager serves all cases: the files are rewritten behind its back, and loadPreset must
    // read the current text each time.
    const PresetManager presets (folder_.getFullPathName());
    struct Case
    {
        const char* text;
        int effects;
        bool firstEnabled;
        juce::String firstType;
        std::map<juce::String, float> firstParameters;
    };
    // An object without "enabled" reads as disabled, but an entry that is no object at all, such
    // as 7, still counts as an effect and keeps the struct's defaults, where enabled is true. A
    // number given as text reads as 0. When "effects" is no array, or the text is no JSON object,
    // the result is a preset without effects and not null.
    const Case cases[] = {
        { R"({"effects": [{"effectType": "delay", "parameters": {"mix": 0.25, "rate": "2"}}]})", 1, false, "delay",
          { { "mix", 0.25f }, { "rate", 0.0f } } },
        { R"({"effects": [7, {"effectType": "reverb", "enabled": true}]})", 2, true, "", {} },
        { R"({"effects": {"effectType": "delay"}})", 0, false, "", {} },
        { R"([{"effectType": "delay"}])", 0, false, "", {} },
        { "not json at all", 0, false, "", {} },
        { "", 0, false, "", {} },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (userFile ("lenient").replaceWithText (c.text));
        const auto loaded = presets.loadPreset ("lenient");
        ASSERT_NE (loaded, nullptr) << c.text;
        ASSERT_EQ ((int) loaded->effects.size(), c.effects) << c.text;
        EXPECT_TRUE (loaded->metadata.name.isEmpty());
        EXPECT_EQ (loaded->metadata.createdAt, juce::Time());
        if (c.effects > 0)
        {
            EXPECT_EQ (loaded->effects[0].enabled, c.firstEnabled) << c.text;
            EXPECT_EQ (loaded->effects[0].effectType, c.firstType) << c.text;
            EXPECT_FALSE (loaded->effects[0].bypassed);
            EXPECT_EQ (loaded->effects[0].parameters, c.firstParameters) << c.text;
        }
    }

    // Each member is read by itself: the mistyped name and the unreadable date fall back to empty
    // values while the valid date beside them is still taken.
    ASSERT_TRUE (userFile ("lenient").replaceWithText (R"({"metadata": {"name": 5, "createdAt": "yesterday",
        "modifiedAt": "2026-12-26T21:30:15.250Z", "effectCount": 3.9}, "effects": []})"));
    const auto loaded = presets.loadPreset ("lenient");
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->metadata.name.isEmpty()) << "a mistyped member reads as empty text";
    EXPECT_EQ (loaded->metadata.createdAt, juce::Time());
    EXPECT_EQ (loaded->metadata.modifiedAt, juce::Time (2026, 11, 26, 21, 30, 15, 250, false));
    // 3.9 is cut to 3, and the stored count is kept although the effects array is empty; loading
    // doesn't recount.
    EXPECT_EQ (loaded->metadata.effectCount, 3);
}

TEST_F (EffectPresetManagerTest, AnIndexThatIsNoObjectGivesNoPresetsAndIsKeptAside)
{
    folder_.getChildFile ("user").createDirectory();
    const auto index = folder_.getChildFile ("presets_metadata.json");
    // The first text is valid JSON of the wrong kind, the second can't be parsed. Both must lead
    // to an empty list and not stop the manager from working.
    for (const auto* text : { R"([{"presetId": "p1"}])", "{broken" })
    {
        ASSERT_TRUE (index.replaceWithText (text));
        test::TraceCapture trace;
        PresetManager presets (folder_.getFullPathName());
        EXPECT_EQ (trace.count ("[PresetManager] Loaded 0 presets from metadata cache"), 1) << text;
        EXPECT_TRUE (presets.getPresetList().empty());

        ASSERT_TRUE (presets.savePreset (makePreset ("p2", "New")));
        // The save would overwrite the unreadable index, so its old text must first go to the .bak
        // file, unchanged.
        const auto backup = index.getSiblingFile ("presets_metadata.json.bak");
        EXPECT_EQ (backup.loadFileAsString(), text) << "the next save does not drop what the index listed";
        // Both files go, so that the next round can't pass on the backup left by this one.
        backup.deleteFile();
        index.deleteFile();
    }
}

TEST_F (EffectPresetManagerTest, AnIndexIsKeyedByItsMemberNamesAndAnOtherKindOfValueGivesEmptyFields)
{
    folder_.getChildFile ("user").createDirectory();
    // "k1" appears twice and "k2" holds a number. The result is two entries: the second "k1"
    // replaces the first as a whole, so "inner" is gone, and "k2" becomes an entry with empty
    // fields.
    ASSERT_TRUE (folder_.getChildFile ("presets_metadata.json")
                     .replaceWithText (R"({"k1": {"presetId": "inner", "name": "One"}, "k2": 4, "k1": {"name": "Two"}})"));
    test::TraceCapture trace;
    const PresetManager presets (folder_.getFullPathName());
    EXPECT_EQ (trace.count ("[PresetManager] Loaded 2 presets from metadata cache"), 1);
    const auto list = presets.getPresetList();
    ASSERT_EQ (list.size(), 2u);
    // The empty name sorts before "Two", so the entry made from the number comes first.
    EXPECT_EQ (list[0].name, "");
    EXPECT_EQ (list[1].name, "Two") << "a later member with an equal name replaces the earlier one";
    // The member name serves as key and isn't copied into the entry: a missing presetId stays
    // empty.
    EXPECT_EQ (list[1].presetId, "");
}

TEST_F (EffectPresetManagerTest, AMissingPresetFileGivesNullAndItsLine)
{
    const PresetManager presets (folder_.getFullPathName());
    test::TraceCapture trace;
    EXPECT_EQ (presets.loadPreset ("feedfacefeedface"), nullptr);
    // Compares the whole trace, so the one error line must be all that a failed load writes.
    EXPECT_EQ (trace.lines(), std::vector<std::string> { "[PresetManager] ERROR: Preset file not found: feedfacefeedface" });
}

TEST_F (EffectPresetManagerTest, IdsThatAreNoPlainFileNameAreRefused)
{
    PresetManager presets (folder_.getFullPathName());
    const auto outside = folder_.getParentDirectory().getChildFile ("escaped.json");
    // Covers the empty id, the two dot names, both kinds of slash and an absolute path. The id
    // becomes part of a file name, so any of these could point to something other than a file in
    // "user".
    for (const auto* id : { "", ".", "..", "../escaped", "sub/escaped", "..\\escaped", "/tmp/escaped" })
    {
        test::TraceCapture trace;
        EXPECT_FALSE (presets.savePreset (makePreset (id, "Evil"))) << id;
        // Exactly one line means that the save stopped at the preset file and never got to writing
        // the index.
        ASSERT_EQ (trace.lines().size(), 1u) << id;
        EXPECT_EQ (trace.lines()[0].rfind ("[PresetManager] ERROR: Failed to save preset file: ", 0), 0u) << id;

        trace.clear();
        EXPECT_EQ (presets.loadPreset (id), nullptr) << id;
        // Loading answers a refused id just as it answers a file that doesn't exist.
        EXPECT_EQ (trace.lines(), std::vector<std::string> { "[PresetManager] ERROR: Preset file not found: "
                                                             + std::string (id) });
    }
    EXPECT_FALSE (outside.exists());
    EXPECT_TRUE (presets.getPresetList().empty());
    // The index file is first written by a successful save, and there has been none yet.
    EXPECT_FALSE (presets.getMetadataFile().exists());

    ASSERT_TRUE (presets.savePreset (makePreset ("~home", "Tilde")));
    EXPECT_TRUE (userFile ("~home").existsAsFile()) << "a leading tilde is a plain name, not the home folder";
    ASSERT_NE (presets.loadPreset ("~home"), nullptr);
}

TEST_F (EffectPresetManagerTest, AFailedWriteReportsThePathAndLeavesTheIndex)
{
    PresetManager presets (folder_.getFullPathName());
    ASSERT_TRUE (presets.savePreset (makePreset ("kept", "Kept")));
    const auto user = folder_.getChildFile ("user");
    ASSERT_TRUE (user.deleteRecursively());
    // A regular file in place of the "user" folder makes the write of "user/lost.json" fail on any
    // account, where changed permissions wouldn't stop root.
    ASSERT_TRUE (user.replaceWithText ("not a folder"));

    test::TraceCapture trace;
    EXPECT_FALSE (presets.savePreset (makePreset ("lost", "Lost")));
    EXPECT_EQ (trace.lines(), std::vector<std::string> { "[PresetManager] ERROR: Failed to save preset file: "
                                                         + user.getChildFile ("lost.json").getFullPathName().toStdString() });
    // The list in memory must not gain a preset whose file was never written.
    EXPECT_EQ (namesOf (presets.getPresetList()), std::vector<juce::String> { "Kept" });
}

// Fails on the old code: each manager wrote the index it read at its start, so the second save dropped the first.
TEST_F (EffectPresetManagerTest, TwoManagersOnOneFolderKeepEachOthersPresets)
{
    // Both managers are opened before any save, so each starts with an empty list and can learn of
    // the other's presets only later, from the disk.
    PresetManager pageFour (folder_.getFullPathName());
    PresetManager pageSix (folder_.getFullPathName());
    ASSERT_TRUE (pageFour.savePreset (makePreset ("p4", "Four")));
    ASSERT_TRUE (pageSix.savePreset (makePreset ("p6", "Six")));
    // This save must take in "Six", which the other manager wrote after pageFour last touched the
    // index.
    ASSERT_TRUE (pageFour.savePreset (makePreset ("p4b", "Four again")));

    const PresetManager third (folder_.getFullPathName());
    EXPECT_EQ (namesOf (third.getPresetList()), (std::vector<juce::String> { "Four", "Four again", "Six" }));
    EXPECT_EQ (namesOf (pageFour.getPresetList()), (std::vector<juce::String> { "Four", "Four again", "Six" }))
        << "a save lists what the other saved";
}

TEST_F (EffectPresetManagerTest, AFailedIndexWriteFailsTheSave)
{
    PresetManager presets (folder_.getFullPathName());
    ASSERT_TRUE (presets.savePreset (makePreset ("kept", "Kept")));
    // Lets the preset file through and blocks just the index, to reach the case where the first
    // write succeeds and the second fails. The index path is captured by value, so the hook
    // doesn't depend on the manager.
    UserFileTestHooks::allowWrite = [index = presets.getMetadataFile()] (const juce::File& file) { return file != index; };
    // EXPECT rather than ASSERT: an ASSERT would return from the test before the hook is cleared
    // below, and later tests would find their writes blocked.
    EXPECT_FALSE (presets.savePreset (makePreset ("lost", "Lost")));
    UserFileTestHooks::allowWrite = nullptr;
    EXPECT_EQ (namesOf (presets.getPresetList()), std::vector<juce::String> { "Kept" });
}

} // namespace
} // namespace tx5::tx4juce
