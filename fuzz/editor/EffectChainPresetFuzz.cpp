#include "editor/EditorTrace.h"
#include "editor/PresetManager.h"
#include "support/FuzzEnvironment.h"

// A preset file: load it, save what was read under another id and load that again.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment();
    static const tx5::tx4juce::ScopedTraceSink quiet ([] (const std::string&) {});
    static tx5::tx4juce::PresetManager presets (folder.getChildFile ("effect_presets").getFullPathName());

    tx5::fuzz::writeInput (presets.getPresetsDirectory().getChildFile ("user/fuzzed.json"), data, size);
    auto loaded = presets.loadPreset ("fuzzed");
    if (loaded == nullptr)
        __builtin_trap(); // the file exists: unreadable text still gives a preset

    loaded->metadata.presetId = "copy";
    if (! presets.savePreset (*loaded))
        __builtin_trap();
    const auto copy = presets.loadPreset ("copy");
    if (copy == nullptr || copy->effects.size() != loaded->effects.size())
        __builtin_trap();
    presets.getPresetList();
    return 0;
}
