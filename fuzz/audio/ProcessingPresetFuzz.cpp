/*
 * Loads the input as a processing preset by name and serialises it, then loads the user presets
 * from disk.
 */
#include "audio/PresetManager.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    static const tx5::PresetManager presets;
    tx5::fuzz::writeInput (presets.getPresetFile ("Fuzzed"), data, size);
    presets.loadPreset ("Fuzzed").toJson();
    presets.loadUserPresetsFromDisk();
    return 0;
}
