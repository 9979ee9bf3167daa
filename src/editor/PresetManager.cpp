/*
 * Stores effect-chain presets as one JSON file each and keeps an index of their metadata, so that
 * a list can be shown without opening the preset files. Saving writes the preset file first and
 * then merges its entry into the index on disk; the copy in memory follows once that write has
 * succeeded. Listing reads the copy in memory, while loading goes by id straight to the preset
 * file. The constructor settles both paths, creates the folders and reads the index.
 */
#include "editor/PresetManager.h"

#include "core/ResourcesRoot.h"
#include "core/UserFile.h"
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
    // The installed folder is taken when it can be written, or when it can still be made: if it is
    // absent and the root is writable, its path is returned uncreated and the constructor creates
    // it.
    if (installed.isDirectory() ? canWrite (installed) : ! installed.exists() && canWrite (root))
        return installed;
    return getUserDataFolder().getChildFile ("effect_presets");
}

/** The index as the file holds it now; a file that is no JSON object is kept aside, so that no save drops what
    it listed. */
std::map<juce::String, PresetMetadata> readIndex (const juce::File& file, UserFileRead& outcome)
{
    // Stays empty when the file is missing or holds no object; the caller tells the cases apart by
    // outcome.
    std::map<juce::String, PresetMetadata> index;
    const auto json = UserFile::readJson (file, UserFile::smallFileBytes);
    outcome = json.outcome;
    if (auto* object = objectOf (json.value))
    {
        for (const auto& member : object->getProperties())
            index[member.name.toString()] = PresetMetadata::fromVar (member.value);
    }
    else if (json.outcome == UserFileRead::read)
    {
        UserFile::refuse (file);
    }
    return index;
}

/** Ids become file names: anything that could name another folder is refused. */
bool isPlainFileName (const juce::String& presetId)
{
    return presetId.isNotEmpty() && presetId != "." && presetId != ".." && ! presetId.containsAnyOf ("/\\");
}
} // namespace

// A relative folder is resolved against the current working directory, an absolute one is kept as
// it is. metadataFile_ is built from presetsDirectory_, so the two members must stay declared in
// that order.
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
    // Half of the 32 digits are kept. No existing preset is looked up, so uniqueness rests on the
    // random digits alone.
    return juce::Uuid().toString().removeCharacters ("-").toLowerCase().substring (0, 16);
}

// Builds the path without checking the id; callers test it with isPlainFileName before they touch
// the file. The id "lead" gives "user/lead.json" in the presets folder.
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
            || ! UserFile::write (file, juce::JSON::toString (preset.toVar(), true, 15)))
        {
            trace ("[PresetManager] ERROR: Failed to save preset file: ", file.getFullPathName());
            return false;
        }
        // The index comes last, so a failed preset write leaves it as it was. If this second write
        // fails, the preset file stays on disk and can be loaded by id, but the index lacks the
        // new metadata.
        if (! saveMetadata (preset.metadata))
            return false;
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
            EffectChainPreset::fromVar (UserFile::readJson (file, UserFile::smallFileBytes).value));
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
    // The map hands its entries over in id order, and the stable sort keeps that order between
    // presets of equal name, so the list does not vary between calls.
    std::stable_sort (list.begin(), list.end(),
                      [] (const PresetMetadata& a, const PresetMetadata& b) { return a.name.compare (b.name) < 0; });
    return list;
}

void PresetManager::loadMetadata()
{
    auto outcome = UserFileRead::missing;
    metadataCache_ = readIndex (metadataFile_, outcome);
    if (outcome == UserFileRead::missing)
    {
        trace ("[PresetManager] No metadata file found, starting with empty cache");
        return;
    }
    trace ("[PresetManager] Loaded ", metadataCache_.size(), " presets from metadata cache");
}

bool PresetManager::saveMetadata (const PresetMetadata& metadata)
{
    // Another manager (the other wave editor, another instance) may have saved since this one read the index:
    // the index is read again under the lock and only this preset's entry changes.
    std::map<juce::String, PresetMetadata> index;
    const auto written = withSettingsLock ([&]
    {
        auto outcome = UserFileRead::missing;
        index = readIndex (metadataFile_, outcome);
        // Replaces the entry of a preset saved before, or adds one; the others are written back as
        // just read.
        index[metadata.presetId] = metadata;
        auto* object = new juce::DynamicObject();
        const juce::var document (object);
        for (const auto& [presetId, entry] : index)
            object->setProperty (presetId, entry.toVar());
        return UserFile::write (metadataFile_, juce::JSON::toString (document, true, 15));
    });
    if (! written)
    {
        trace ("[PresetManager] ERROR: Failed to save metadata cache: ", metadataFile_.getFullPathName());
        return false;
    }
    // Reached after a successful write, so the list also picks up what other managers had stored,
    // and a failed save leaves the earlier list in place.
    metadataCache_ = std::move (index);
    trace ("[PresetManager] Saved metadata cache with ", metadataCache_.size(), " presets");
    return true;
}

} // namespace tx5::tx4juce
