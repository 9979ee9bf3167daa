#pragma once

#include "audio/ProcessingPreset.h"

#include <vector>

namespace tx5
{

/** The six factory presets and the user's presets, one JSON file each in "processing_presets" of the
    per-user folder. Message thread. */
class PresetManager
{
public:
    PresetManager();

    std::vector<ProcessingPreset> getAllPresets() const;
    juce::StringArray getPresetNames() const;

    /** Never fails: an unknown name or an unreadable file gives ProcessingPreset::createDefault(). */
    ProcessingPreset loadPreset (const juce::String& name) const;

    /** Refuses an empty name and the factory names (case-sensitive); replaces an existing file. */
    bool saveUserPreset (const ProcessingPreset& preset) const;

    /** In file-name order. */
    std::vector<ProcessingPreset> loadUserPresetsFromDisk() const;

    juce::File getPresetFile (const juce::String& name) const;
    static juce::File getPresetsFolder();

private:
    void initializeFactoryPresets();

    std::vector<ProcessingPreset> factoryPresets_;
};

} // namespace tx5
