#include "editor/PresetManager.h"

#include "core/FileUtils.h"
#include "core/ResourcesRoot.h"
#include "core/platform/UserFolders.h"
#include "editor/EditorTrace.h"
#include "editor/JsonFields.h"

#include <algorithm>
#include <unistd.h>

namespace tx5::tx4juce
{

namespace
{
juce::File defaultPresetsDirectory()
{
    const auto root = findResourcesRoot();
    const auto installed = root.getChildFile ("effect_presets");
    // Usable: a writable folder, or a free name in a writable root; anything else in its place (a file) is not.
    const auto canWrite = [] (const juce::File& folder)
    { return folder.isDirectory() && ::access (folder.getFullPathName().toRawUTF8(), W_OK) == 0; };
    if (installed.isDirectory() ? canWrite (installed) : ! installed.exists() && canWrite (root))
        return installed;
    return getUserDataFolder().getChildFile ("effect_presets");
}

/** Ids become file names: anything that could name another folder is refused. */
bool isPlainFileName (const juce::String& presetId)
{
    return presetId.isNotEmpty() && presetId != "." && presetId != ".." && ! presetId.containsAnyOf ("/\\");
}
} // namespace

PresetManager::PresetManager (const juce::String& presetsDirectory)
    : presetsDirectory_ (presetsDirectory.isNotEmpty()
                             ? juce::File::getCurrentWorkingDirectory().getChildFile (presetsDirectory)
                             : defaultPresetsDirectory()),
      metadataFile_ (presetsDirectory_.getChildFile ("presets_metadata.json"))
{
    if (! presetsDirectory_.exists())
    {
        presetsDirectory_.createDirectory();
        trace ("[PresetManager] Created presets directory: ", presetsDirectory_.getFullPathName());
    }
    for (const auto* name : { "user", "factory" })
        presetsDirectory_.getChildFile (name).createDirectory();
    loadMetadata();
    trace ("[PresetManager] Initialized with directory: ", presetsDirectory_.getFullPathName());
}

juce::String PresetManager::generatePresetId()
{
    return juce::Uuid().toString().removeCharacters ("-").toLowerCase().substring (0, 16);
}

juce::File PresetManager::presetFile (const juce::String& presetId) const
{
    // Joined as text: File::getChildFile would take a name starting with "~" as a path of its own.
    return juce::File (presetsDirectory_.getChildFile ("user").getFullPathName() + juce::File::getSeparatorString()
                       + presetId + ".json");
}

bool PresetManager::savePreset (const EffectChainPreset& preset)
{
    try
    {
        const auto& presetId = preset.metadata.presetId;
        const auto file = presetFile (presetId);
        if (! isPlainFileName (presetId)
            || ! writeFileAtomically (file, juce::JSON::toString (preset.toVar(), true, 15)))
        {
            trace ("[PresetManager] ERROR: Failed to save preset file: ", file.getFullPathName());
            return false;
        }
        metadataCache_[presetId] = preset.metadata;
        saveMetadata();
        trace ("[PresetManager] Saved preset: ", preset.metadata.name, " (", presetId, ")");
        return true;
    }
    catch (const std::exception& e)
    {
        trace ("[PresetManager] ERROR: Exception saving preset: ", e.what());
        return false;
    }
}

std::unique_ptr<EffectChainPreset> PresetManager::loadPreset (const juce::String& presetId) const
{
    try
    {
        const auto file = presetFile (presetId);
        if (! isPlainFileName (presetId) || ! file.existsAsFile())
        {
            trace ("[PresetManager] ERROR: Preset file not found: ", presetId);
            return nullptr;
        }
        auto preset = std::make_unique<EffectChainPreset> (
            EffectChainPreset::fromVar (juce::JSON::parse (file.loadFileAsString())));
        trace ("[PresetManager] Loaded preset: ", preset->metadata.name, " with ", preset->effects.size(), " effects");
        return preset;
    }
    catch (const std::exception& e)
    {
        trace ("[PresetManager] ERROR: Exception loading preset: ", e.what());
        return nullptr;
    }
}

std::vector<PresetMetadata> PresetManager::getPresetList() const
{
    std::vector<PresetMetadata> list;
    for (const auto& [presetId, metadata] : metadataCache_)
        list.push_back (metadata);
    std::stable_sort (list.begin(), list.end(),
                      [] (const PresetMetadata& a, const PresetMetadata& b) { return a.name.compare (b.name) < 0; });
    return list;
}

void PresetManager::loadMetadata()
{
    metadataCache_.clear();
    if (! metadataFile_.existsAsFile())
    {
        trace ("[PresetManager] No metadata file found, starting with empty cache");
        return;
    }

    const auto text = metadataFile_.loadFileAsString();
    const auto parsed = juce::JSON::parse (text);
    if (auto* index = objectOf (parsed))
    {
        for (const auto& member : index->getProperties())
            metadataCache_[member.name.toString()] = PresetMetadata::fromVar (member.value);
    }
    else if (text.trim().isNotEmpty())
    {
        // Kept aside, else the next save would write an index without every preset this one listed.
        keepUnreadableFileAsBackup (metadataFile_);
    }
    trace ("[PresetManager] Loaded ", metadataCache_.size(), " presets from metadata cache");
}

void PresetManager::saveMetadata()
{
    auto* index = new juce::DynamicObject();
    const juce::var document (index);
    for (const auto& [presetId, metadata] : metadataCache_)
        index->setProperty (presetId, metadata.toVar());
    if (! writeFileAtomically (metadataFile_, juce::JSON::toString (document, true, 15)))
    {
        trace ("[PresetManager] ERROR: Failed to save metadata cache: ", metadataFile_.getFullPathName());
        return;
    }
    trace ("[PresetManager] Saved metadata cache with ", metadataCache_.size(), " presets");
}

} // namespace tx5::tx4juce
