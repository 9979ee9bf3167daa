#pragma once

#include "editor/EffectChainPreset.h"

#include <map>
#include <memory>
#include <vector>

namespace tx5::tx4juce
{

/** The wave editor's effect-chain presets: one JSON file per preset in "user" of the presets folder, and the
    index "presets_metadata.json" beside it. Traces to standard output. Message thread. */
class PresetManager
{
public:
    /** A non-empty folder is taken as the presets folder; an empty one picks "effect_presets" in the resources
        root, or in the per-user folder when the resources root cannot be written. Creates the folder with
        "user" and "factory" and reads the index. */
    explicit PresetManager (const juce::String& presetsDirectory = {});

    /** 16 lower-case hexadecimal digits from a new random UUID. */
    static juce::String generatePresetId();

    /** Writes "user/<id>.json", then records the metadata in the index as the file holds it now (what other
        managers saved stays) and writes the index. False when the id is no plain file name or a write fails;
        the index is then unchanged. */
    bool savePreset (const EffectChainPreset& preset);

    /** Null when the id is no plain file name or its file is missing; unreadable text gives an empty preset.
        The index is neither read nor changed. */
    std::unique_ptr<EffectChainPreset> loadPreset (const juce::String& presetId) const;

    /** Every indexed preset as of the last read or save of the index, by name in character-code order. */
    std::vector<PresetMetadata> getPresetList() const;

    /** Replaces the index in memory by the file's; a file that is no JSON object is kept as ".bak" so that the
        next save does not drop what it listed. */
    void loadMetadata();

    const juce::File& getPresetsDirectory() const { return presetsDirectory_; }
    const juce::File& getMetadataFile() const { return metadataFile_; }

private:
    juce::File presetFile (const juce::String& presetId) const;
    bool saveMetadata (const PresetMetadata& metadata);

    juce::File presetsDirectory_;
    juce::File metadataFile_;
    std::map<juce::String, PresetMetadata> metadataCache_;
};

} // namespace tx5::tx4juce
