#include "editor/EditorTrace.h"
#include "editor/PresetManager.h"
#include "support/FuzzEnvironment.h"

// The preset index "presets_metadata.json": read it, list it, save a preset into it and read it again.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment();
    static const tx5::tx4juce::ScopedTraceSink quiet ([] (const std::string&) {});
    static tx5::tx4juce::PresetManager presets (folder.getChildFile ("effect_presets").getFullPathName());

    const auto index = presets.getMetadataFile();
    tx5::fuzz::writeInput (index, data, size);
    presets.loadMetadata();
    index.getSiblingFile (index.getFileName() + ".bak").deleteFile();
    const auto listed = presets.getPresetList().size();

    // A save reads the index again and adds its own entry: nothing the index listed may drop out.
    tx5::tx4juce::EffectChainPreset preset;
    preset.metadata.presetId = "fuzzsave";
    preset.metadata.name = "Fuzz";
    presets.savePreset (preset);
    presets.loadMetadata();
    if (presets.getPresetList().size() < listed)
        __builtin_trap(); // what the writer wrote must read back
    return 0;
}
