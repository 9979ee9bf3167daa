#include "editor/EditorTrace.h"
#include "editor/PresetManager.h"
#include "support/FuzzEnvironment.h"

// A preset file: load it, save what was read under another id and load that again.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment();
    static const tx5::tx4juce::ScopedTraceSink quiet ([] (const std::string&) {});
    static tx5::tx4juce::PresetManager presets (folder.getChildFile ("effect_presets").getFullPathName());

    const auto file = presets.getPresetsDirectory().getChildFile ("user/fuzzed.json");
    tx5::fuzz::writeInput (file, data, size);
    auto loaded = presets.loadPreset ("fuzzed");
    if (loaded == nullptr)
    {
        if (file.existsAsFile())
            __builtin_trap(); // unreadable text still gives a preset
        return 0; // an empty input leaves no file
    }

    loaded->metadata.presetId = "copy";
    if (! presets.savePreset (*loaded))
        __builtin_trap();
    const auto copy = presets.loadPreset ("copy");
    if (copy == nullptr || copy->effects.size() != loaded->effects.size())
        __builtin_trap();
    presets.getPresetList();
    return 0;
}
