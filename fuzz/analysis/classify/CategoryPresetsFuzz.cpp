#include "analysis/classify/CategoryPresetStore.h"
#include "support/CategoryCoverage.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    const auto file = tx5::CategoryPresetStore::getPresetsFile();
    tx5::fuzz::writeInput (file, data, size);

    // Read, save and read back what was saved: the same presets, the same current one.
    tx5::CategoryPresetStore store;
    store.loadPresets();
    const auto* shown = store.findPreset (store.getCurrentPresetName());
    if (shown == nullptr)
        __builtin_trap();
    if (store.savePresets (*shown))
    {
        tx5::CategoryPresetStore reread;
        reread.loadPresets();
        if (reread.getPresets().size() != store.getPresets().size()
            || reread.getCurrentPresetName() != store.getCurrentPresetName())
            __builtin_trap();
    }

    // The editor opens on the file as it is now and paints its bands.
    tx5::fuzz::writeInput (file, data, size);
    tx5::fuzz::paintCategoryEditor();

    for (const auto& backup : file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                        "category_presets.json.bak*"))
        backup.deleteFile();
    return 0;
}
