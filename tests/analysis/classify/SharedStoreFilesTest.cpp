/*
 * Puts four JSON stores through the same two checks between processes: simultaneous saves keep
 * both sides' entries, and a clear survives the other side's later save. A small adapter per store
 * turns add and clear into that store's own calls. The kinds() table ties each adapter to its
 * file, its JSON keys and a reset step, and it serves both the parameterised tests and the role
 * played by a child process. The stores use their default per-user files, so the reset after each
 * test keeps cases apart.
 */
#include "analysis/classify/CategoryPresetStore.h"
#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/LabeledHitDB.h"
#include "analysis/classify/TrainingDataStore.h"
#include "core/platform/UserFolders.h"

#include "support/SharedStoreSides.h"

namespace tx5
{

namespace
{
// The manager is a singleton, so the side owns no store. Loading in the constructor makes it start
// from the file and not from what earlier work in this process left in memory.
struct CategorySide final : test::StoreSide
{
    CategorySide() { manager().loadCategories(); }
    static CustomCategoryManager& manager() { return CustomCategoryManager::getInstance(); }
    void add (const juce::String& tag) override
    {
        manager().addCategory (tag, 20.0f, 250.0f, juce::Colour (0xff112233), 100, "X", DrumCategory::Perc);
    }
    void clear() override { manager().replaceCategories ({}); }
};

struct PresetSide final : test::StoreSide
{
    PresetSide() { store.loadPresets(); }
    void add (const juce::String& tag) override
    {
        CategoryPreset rows;
        rows.builtIn.push_back ({ "Kick", 20.0f, 250.0f, juce::Colour (0xff00ffff), "?" });
        // The preset is first stored under the tag in memory; the file changes with the
        // savePresets call after it.
        store.saveCurrentAsPreset (tag, rows);
        store.savePresets (rows);
    }
    void clear() override
    {
        // names() returns a copy, so erasing does not disturb a loop over the store's own
        // container.
        for (const auto& name : names())
            store.erasePreset (name);
        store.setCurrentPresetName (CategoryPresetStore::defaultPresetName);
        store.savePresets ({});
    }
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& [name, preset] : store.getPresets())
            result.add (name);
        return result;
    }
    CategoryPresetStore store;
};

struct TrainingSide final : test::StoreSide
{
    void add (const juce::String& tag) override
    {
        // The tag goes in as the file path, the key by which this store tells samples apart. A
        // repeated tag would update the earlier sample and not add a second one.
        store.addSample ({}, 0, tag);
        // Saves now; otherwise the entry would reach the file only when the store is destroyed.
        store.save();
    }
    void clear() override
    {
        store.clearAll();
        store.save();
    }
    TrainingDataStore store { TrainingDataStore::getDefaultFile() };
};

// The install folder lies under a regular file, so both sides use the per-user copy, as root would too.
juce::File hitsInstallFile()
{
    return getUserDataFolder().getChildFile ("not-a-folder").getChildFile ("data/labeled_hits.json");
}

juce::File hitsUserCopy()
{
    return getUserDataFolder().getChildFile ("labeled_hits.json");
}

struct HitSide final : test::StoreSide
{
    void add (const juce::String& tag) override
    {
        LabeledHit hit;
        hit.id = tag;
        hit.userTags = 1;
        db.addHit (hit);
    }
    void clear() override { db.clear(); }
    LabeledHitDB db { hitsInstallFile(), hitsUserCopy() };
};

// Takes the backups along, such as "labeled_hits.json.bak", so a copy set aside in one case cannot
// turn up in the next. A file that does not exist is no error.
void removeFile (const juce::File& file)
{
    file.deleteFile();
    juce::Array<juce::File> backups;
    file.getParentDirectory().findChildFiles (backups, juce::File::findFiles, false, file.getFileName() + ".bak*");
    for (const auto& backup : backups)
        backup.deleteFile();
}

const std::vector<test::SharedStoreKind>& kinds()
{
    // Built on the first call, so it is ready for test registration and for the child role
    // whatever the order of static initialisation.
    static const std::vector<test::SharedStoreKind> all {
        { "customCategories", &CustomCategoryManager::getConfigFile, "categories", "name",
          []
          {
              // The singleton outlives the test, so it has to reload after the file is gone or it
              // would carry its old entries into the next case.
              removeFile (CustomCategoryManager::getConfigFile());
              CustomCategoryManager::getInstance().loadCategories();
          },
          [] { return std::make_unique<CategorySide>(); } },
        { "categoryPresets", &CategoryPresetStore::getPresetsFile, "presets", "name",
          [] { removeFile (CategoryPresetStore::getPresetsFile()); }, [] { return std::make_unique<PresetSide>(); } },
        { "trainingData", &TrainingDataStore::getDefaultFile, "samples", "filePath",
          [] { removeFile (TrainingDataStore::getDefaultFile()); }, [] { return std::make_unique<TrainingSide>(); } },
        { "labeledHits", &hitsUserCopy, "hits", "id",
          []
          {
              removeFile (hitsUserCopy());
              // Keeps the install path blocked. Without this regular file the store could create
              // the folder and save there, away from the per-user copy under test.
              getUserDataFolder().getChildFile ("not-a-folder").replaceWithText ("a file");
          },
          [] { return std::make_unique<HitSide>(); } },
    };
    return all;
}

const test::ChildRole storeSide (test::storeSideRole, [] (const juce::StringArray& args) { return test::playStoreSide (kinds(), args); });

class SharedStoreFiles : public ::testing::TestWithParam<test::SharedStoreKind>
{
protected:
    // Runs after a failed assertion too, so a broken case leaves no files to the next one.
    void TearDown() override { GetParam().reset(); }
};
} // namespace

TEST_P (SharedStoreFiles, SavesOfTwoProcessesAtOnceKeepBothSidesEntries)
{
    test::expectSavesAtOnceKeepBothSides (GetParam());
}

TEST_P (SharedStoreFiles, AClearInOneProcessIsNotUndoneByTheOthersLaterSave)
{
    test::expectAClearIsNotUndone (GetParam());
}

// GoogleTest builds the test name from this string, so a new kind needs a unique name made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Stores, SharedStoreFiles, ::testing::ValuesIn (kinds()),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace tx5
