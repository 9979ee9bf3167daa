/*
 * Checks PresetManager against the folder on disk that getPresetsFolder returns. A test either
 * saves through saveUserPreset or writes JSON by hand at the path from getPresetFile, then reads
 * it back by name, by listing or with ProcessingPreset::fromJson. The folder is static state
 * shared by the whole class, and the fixture deletes it around each test, so two of these tests
 * must not run at the same time on the same folder.
 */
#include "audio/PresetManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// Order matters: the list is compared as a whole, and user presets are expected after it, from
// index 6.
const juce::StringArray factoryNames { "Default", "Clean Drums", "Punchy Kicks", "Transparent", "Heavy Compression",
                                       "Gate Only" };

class PresetManagerTest : public ::testing::Test
{
protected:
    // Clearing beforehand as well keeps files left by an aborted run out of the name counts. The
    // folder itself is gone afterwards, so tests that write files by hand create it first.
    void SetUp() override { PresetManager::getPresetsFolder().deleteRecursively(); }
    void TearDown() override { PresetManager::getPresetsFolder().deleteRecursively(); }

    // The gate threshold of -30 differs from the default of -40, so a value lost on the way to
    // disk shows up. The transient settings are filled in to prove that they do not survive a
    // save.
    static ProcessingPreset named (const juce::String& name)
    {
        ProcessingPreset preset;
        preset.name = name;
        preset.params.gate.enabled = true;
        preset.params.gate.threshold = -30.0f;
        preset.params.compressor.amount = 65.0f;
        preset.params.transient.enabled = true;
        preset.params.transient.attack = 0.4f;
        return preset;
    }

    PresetManager manager_;
};
} // namespace

TEST_F (PresetManagerTest, WithoutUserPresetsTheSixFactoryNamesComeInOrder)
{
    // Asked twice because a missing folder and an empty one must give the same list.
    EXPECT_EQ (manager_.getPresetNames(), factoryNames);
    PresetManager::getPresetsFolder().createDirectory();
    EXPECT_EQ (manager_.getPresetNames(), factoryNames);
}

TEST_F (PresetManagerTest, FactoryPresetsCarryTheirSettings)
{
    const auto punchy = manager_.loadPreset ("Punchy Kicks");
    EXPECT_TRUE (punchy.isFactory);
    EXPECT_EQ (punchy.description, "Heavy NY compression for punchy, impactful kicks");
    EXPECT_TRUE (punchy.params.gate.enabled);
    // Exact float comparison works here because numbers such as -36 and 0.5 have an exact binary
    // form.
    EXPECT_EQ (punchy.params.gate.threshold, -36.0f);
    EXPECT_EQ (punchy.params.gate.attack, 0.5f);
    EXPECT_EQ (punchy.params.gate.hold, 5.0f);
    EXPECT_EQ (punchy.params.compressor.amount, 80.0f);
    EXPECT_EQ (punchy.params.limiter.release, 5.0f);
    EXPECT_FALSE (punchy.params.expander.enabled);
    EXPECT_EQ (punchy.params.compressor.makeup, 6.0f);

    const auto gateOnly = manager_.loadPreset ("Gate Only");
    EXPECT_EQ (gateOnly.params.gate.release, 100.0f);
    EXPECT_FALSE (gateOnly.params.compressor.enabled);
    EXPECT_FALSE (gateOnly.params.limiter.enabled);
}

TEST_F (PresetManagerTest, ReservedCharactersBecomeUnderscoresAndTheNameFindsItsFileAgain)
{
    // Only the file name is altered: ':' and '/' each turn into '_', while the JSON inside keeps
    // the name as typed.
    ASSERT_TRUE (manager_.saveUserPreset (named ("Kick: Hard/Loud")));
    EXPECT_TRUE (PresetManager::getPresetsFolder().getChildFile ("Kick_ Hard_Loud.json").existsAsFile());

    const auto loaded = manager_.loadPreset ("Kick: Hard/Loud");
    EXPECT_EQ (loaded.name, "Kick: Hard/Loud");
    EXPECT_FALSE (loaded.isFactory);
    EXPECT_EQ (loaded.params.gate.threshold, -30.0f);
    EXPECT_EQ (loaded.params.compressor.amount, 65.0f);
    // The preset went in with transient enabled and attack 0.4, but the group is not stored, so
    // false and 0.0 come back.
    EXPECT_FALSE (loaded.params.transient.enabled);
    EXPECT_EQ (loaded.params.transient.attack, 0.0f);
    EXPECT_EQ (manager_.getPresetNames()[6], "Kick: Hard/Loud");
}

TEST_F (PresetManagerTest, FactoryNamesAreRefusedExactlyAndEmptyNamesAlways)
{
    // The comparison with factory names is case-sensitive, so "default" passes, and three spaces
    // do not count as empty. Two accepted saves plus six factory presets give 8.
    EXPECT_FALSE (manager_.saveUserPreset (named ("Default")));
    EXPECT_FALSE (manager_.saveUserPreset (named ("")));
    EXPECT_TRUE (manager_.saveUserPreset (named ("default")));
    EXPECT_TRUE (manager_.saveUserPreset (named ("   ")));
    EXPECT_EQ (manager_.getPresetNames().size(), 8);
}

TEST_F (PresetManagerTest, SavedFileIsOneLineWithIsoTimesAndNoTransientGroup)
{
    auto preset = named ("Snappy");
    // Set to true on purpose: the file must still not mark a user preset as factory.
    preset.isFactory = true;
    ASSERT_TRUE (manager_.saveUserPreset (preset));

    const auto text = manager_.getPresetFile ("Snappy").loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_FALSE (text.contains ("transient"));
    EXPECT_TRUE (text.startsWith ("{\"id\": \"" + preset.id + "\", \"name\": \"Snappy\""));

    const auto json = juce::JSON::parse (text);
    EXPECT_FALSE ((bool) json["isFactory"]);
    EXPECT_TRUE (json["createdAt"].isString());
    // The match is to the millisecond, so the ISO text has to carry fractions of a second.
    EXPECT_EQ (juce::Time::fromISO8601 (json["createdAt"].toString()).toMilliseconds(), preset.createdAt);
    EXPECT_EQ ((double) json["gate"]["threshold"], -30.0);
    // The expected value is the float -0.1f widened to double, about 1.5e-9 away from -0.1. The
    // tolerance of 1e-14 therefore allows for decimal text rounding but not for a value rounded to
    // -0.1.
    EXPECT_NEAR ((double) json["limiter"]["ceiling"], (double) -0.1f, 1e-14);
}

TEST_F (PresetManagerTest, SavingTwiceReplacesTheFileWithTheLaterTime)
{
    auto preset = named ("Twice");
    // Longer than the second text, so overwriting without truncating would leave a tail that
    // breaks the JSON.
    preset.description = "a much longer description than the second save will have";
    ASSERT_TRUE (manager_.saveUserPreset (preset));
    const auto firstModified = ProcessingPreset::fromJson (juce::JSON::parse (manager_.getPresetFile ("Twice"))).modifiedAt;

    // Without a pause both saves could fall in the same millisecond, and the strict greater-than
    // below would fail.
    juce::Thread::sleep (5);
    preset.description = "short";
    ASSERT_TRUE (manager_.saveUserPreset (preset));

    // The "*" pattern also counts any file with another extension left behind by the replacing.
    const auto files = PresetManager::getPresetsFolder().findChildFiles (juce::File::findFiles, false, "*");
    ASSERT_EQ (files.size(), 1);
    const auto reloaded = ProcessingPreset::fromJson (juce::JSON::parse (files[0]));
    EXPECT_EQ (reloaded.description, "short");
    EXPECT_GT (reloaded.modifiedAt, firstModified);
    EXPECT_EQ (reloaded.createdAt, preset.createdAt);
    EXPECT_EQ (reloaded.id, preset.id);
}

TEST_F (PresetManagerTest, MissingGroupsTakeDefaultsAndBadTimesReadAsZero)
{
    PresetManager::getPresetsFolder().createDirectory();
    // One file covers three cases: an unreadable time, a gate group with only one of its fields,
    // and a limiter that is a number instead of an object. Each falls back by itself and the rest
    // of the file still loads.
    manager_.getPresetFile ("Partial")
        .replaceWithText (R"({"name": "Partial", "createdAt": "yesterday", "gate": {"enabled": true}, "limiter": 3})");

    const auto loaded = manager_.loadPreset ("Partial");
    EXPECT_TRUE (loaded.params.gate.enabled);
    EXPECT_EQ (loaded.params.gate.threshold, -40.0f);
    EXPECT_FALSE (loaded.params.limiter.enabled);
    EXPECT_EQ (loaded.params.limiter.ceiling, -0.1f);
    EXPECT_EQ (loaded.params.limiter.release, 10.0f);
    EXPECT_EQ (loaded.createdAt, 0);
    EXPECT_EQ (loaded.id.length(), 32);
}

TEST_F (PresetManagerTest, StoredFactoryFlagIsDroppedByTheListingButKeptByLoad)
{
    PresetManager::getPresetsFolder().createDirectory();
    manager_.getPresetFile ("Imported").replaceWithText (R"({"name": "Imported", "isFactory": true})");

    const auto all = manager_.getAllPresets();
    ASSERT_EQ (all.size(), 7u);
    // The listing holds 6 + 1 entries with the file's preset last. It clears the flag, while
    // loadPreset returns it as stored, so the two routes differ for the same file.
    EXPECT_FALSE (all.back().isFactory);
    EXPECT_TRUE (manager_.loadPreset ("Imported").isFactory);
}

TEST_F (PresetManagerTest, InvalidFilesAreSkippedAndLoadFallsBackToDefault)
{
    PresetManager::getPresetsFolder().createDirectory();
    manager_.getPresetFile ("Broken").replaceWithText ("{ not json");
    // Valid JSON, but an array is not a preset, so it is skipped like the text that does not
    // parse.
    manager_.getPresetFile ("List").replaceWithText ("[1, 2]");

    EXPECT_EQ (manager_.getPresetNames(), factoryNames);
    // An unreadable file and a name without a file end the same way; a caller can tell only from
    // the returned name.
    for (const auto* name : { "Broken", "Nothing like it" })
    {
        const auto fallback = manager_.loadPreset (name);
        EXPECT_EQ (fallback.name, "Default");
        EXPECT_EQ (fallback.description, "All effects bypassed");
        EXPECT_TRUE (fallback.isFactory);
        EXPECT_FALSE (fallback.params.limiter.enabled);
    }
}

} // namespace tx5
