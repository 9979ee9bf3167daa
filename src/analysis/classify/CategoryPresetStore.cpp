/*
 * Keeps category presets in a map by name and carries them to and from a JSON file shared between
 * processes. loadPresets fills the map and notes in base_ what it loaded; savePresets compares the
 * map with base_ and merges the differences into the file as it stands at that moment. base_ is
 * therefore renewed only after a load or a successful write. The other methods change memory
 * alone, so an edit reaches the disk only with the next savePresets.
 */
#include "analysis/classify/CategoryPresetStore.h"

#include "analysis/classify/CustomCategory.h"
#include "core/UserFile.h"
#include "core/StoredEntries.h"
#include "core/platform/UserFolders.h"
#include "analysis/classify/CategoryEditorLog.h"

#include <algorithm>

namespace tx5
{

namespace
{
PresetCategoryEntry readBand (const juce::var& element, bool isCustom)
{
    // getProperty gives the fallback for a missing key and for an element that is not an object.
    PresetCategoryEntry band;
    band.name = element.getProperty ("name", juce::String()).toString();
    band.minFreq = (float) element.getProperty ("minFreq", 0.0);
    band.maxFreq = (float) element.getProperty ("maxFreq", 20000.0);
    band.color = categoryColourFromText (element.getProperty ("color", "FF888888").toString());
    if (isCustom)
    {
        const auto letter = normaliseCategoryLetter (element.getProperty ("letter", juce::String()).toString());
        // An entry whose letter is missing, or empty once normalised, shows "?".
        band.letter = letter.isEmpty() ? juce::String ("?") : letter;
    }
    return band;
}

juce::var writeBand (const PresetCategoryEntry& band, bool isCustom)
{
    // The var returned below shares ownership by reference count, so nothing here deletes the
    // object.
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", band.name);
    object->setProperty ("minFreq", band.minFreq);
    object->setProperty ("maxFreq", band.maxFreq);
    object->setProperty ("color", categoryColourToText (band.color));
    // Built-in bands are stored without a letter; readBand leaves theirs at the struct's "?".
    if (isCustom)
        object->setProperty ("letter", band.letter);
    return juce::var (object);
}

juce::var writeBands (const std::vector<PresetCategoryEntry>& bands, bool isCustom)
{
    juce::Array<juce::var> list;
    for (const auto& band : bands)
        list.add (writeBand (band, isCustom));
    return list;
}

juce::var writePreset (const CategoryPreset& preset)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", preset.name);
    object->setProperty ("builtIn", writeBands (preset.builtIn, false));
    object->setProperty ("custom", writeBands (preset.custom, true));
    return juce::var (object);
}
} // namespace

juce::Array<juce::var> CategoryPresetStore::writePresets (bool withDefault) const
{
    // The map is ordered by name, so the list is too.
    juce::Array<juce::var> list;
    for (const auto& [name, preset] : presets_)
        if (withDefault || name != defaultPresetName)
            list.add (writePreset (preset));
    return list;
}

juce::File CategoryPresetStore::getPresetsFile()
{
    return getUserDataFolder().getChildFile ("category_presets.json");
}

void CategoryPresetStore::createDefaultPreset()
{
    CategoryPreset preset;
    preset.name = defaultPresetName;
    // Each band starts where the one before it ends, so the four cover 20 Hz to 20 kHz without a
    // gap.
    preset.builtIn = {
        { "Kick", 20.0f, 250.0f, juce::Colour (0xff00ffff), "?" },
        { "Snare", 250.0f, 800.0f, juce::Colour (0xffff6b6b), "?" },
        { "Perc", 800.0f, 3000.0f, juce::Colour (0xff95e1a3), "?" },
        { "HiHat", 3000.0f, 20000.0f, juce::Colour (0xffffe66d), "?" },
    };
    presets_.insert_or_assign (defaultPresetName, std::move (preset));
    logCategoryEditor ("Created hardcoded Default preset");
}

void CategoryPresetStore::loadPresets()
{
    const auto file = getPresetsFile();
    logCategoryEditor ("Loading presets from: " + file.getFullPathName());

    const auto json = UserFile::readJson (file, UserFile::smallFileBytes);
    const auto& parsed = json.value;
    // Keep a file we cannot read before the next save replaces it with "Default" alone.
    if (json.outcome == UserFileRead::read && (parsed.getDynamicObject() == nullptr || ! parsed["presets"].isArray()))
        UserFile::refuse (file);

    if (parsed.getDynamicObject() == nullptr)
    {
        logCategoryEditor (json.outcome == UserFileRead::missing && ! file.exists() ? "No presets file found, creating defaults"
                                                                                   : "Failed to parse presets file");
        createDefaultPreset();
        currentPresetName_ = defaultPresetName;
        base_ = writePresets (false);
        return;
    }

    presets_.clear();
    // Taken as it stands for now; it is checked against the presets once they are all loaded.
    currentPresetName_ = parsed.getProperty ("activePreset", defaultPresetName).toString();
    logCategoryEditor ("Active preset from file: " + currentPresetName_);

    // A root object without a "presets" array skips this block and ends with "Default" alone.
    if (const auto* list = parsed.getProperty ("presets", {}).getArray())
    {
        logCategoryEditor ("Found " + juce::String (list->size()) + " presets in file");
        for (const auto& element : *list)
        {
            CategoryPreset preset;
            preset.name = element.getProperty ("name", juce::String()).toString();
            if (preset.name == defaultPresetName)
            {
                logCategoryEditor ("Skipping Default from file (using hardcoded)");
                continue;
            }

            if (const auto* bands = element.getProperty ("builtIn", {}).getArray())
                for (const auto& band : *bands)
                    preset.builtIn.push_back (readBand (band, false));

            if (const auto* bands = element.getProperty ("custom", {}).getArray())
            {
                logCategoryEditor ("Preset '" + preset.name + "' has " + juce::String (bands->size()) + " custom categories");
                for (const auto& band : *bands)
                {
                    const auto& entry = preset.custom.emplace_back (readBand (band, true));
                    logCategoryEditor ("  - Custom category: " + entry.name + " (letter=" + entry.letter + ")");
                }
            }

            // Presets without a name are dropped, and a later preset replaces an earlier one of
            // the same name.
            if (preset.name.isNotEmpty())
            {
                // Copied because the preset is moved from on the next line, while the log line
                // still needs its name.
                const auto name = preset.name;
                presets_.insert_or_assign (name, std::move (preset));
                logCategoryEditor ("Loaded preset: " + name);
            }
        }
    }

    // Has to come before the lookup below, or an active "Default" would not be found.
    createDefaultPreset();
    if (presets_.find (currentPresetName_) == presets_.end())
    {
        logCategoryEditor ("Current preset '" + currentPresetName_ + "' not found, falling back to Default");
        currentPresetName_ = defaultPresetName;
    }
    // Built by writePresets rather than kept as parsed, so an untouched preset has the same form
    // here and in the list savePresets compares with it, even when readBand filled in fallbacks.
    base_ = writePresets (false);
    logCategoryEditor ("Loaded " + juce::String ((int) presets_.size()) + " presets total");
}

bool CategoryPresetStore::savePresets (const CategoryPreset& shown)
{
    logCategoryEditor ("=== SAVING PRESETS ===");
    // While "Default" is current the shown rows are not stored; saveCurrentAsPreset under another
    // name keeps them.
    if (currentPresetName_ != defaultPresetName)
    {
        saveCurrentAsPreset (currentPresetName_, shown);
        logCategoryEditor ("Updated preset: " + currentPresetName_);
    }
    else
    {
        logCategoryEditor ("Not modifying Default preset (hardcoded)");
    }

    for (const auto& [name, preset] : presets_)
    {
        logCategoryEditor ("Saving preset: " + name + " (builtIn=" + juce::String ((int) preset.builtIn.size())
             + ", custom=" + juce::String ((int) preset.custom.size()) + ")");
        for (const auto& band : preset.custom)
            logCategoryEditor ("  Custom category: " + band.name + " (letter=" + band.letter + ")");
    }
    // Taken after the update above, so that the shown rows are part of it.
    auto mine = writePresets (true);

    // The program and a plug-in share the file: only this editor's changes go over the file as it is now.
    const auto file = getPresetsFile();
    // Filled under the lock and read by the log line after it.
    juce::String text;
    const auto written = withSettingsLock ([&]
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("activePreset", currentPresetName_);
        // Read, merge and write share one lock. If the file were read before taking it, a save by
        // another process in between would be overwritten.
        auto presets = StoredEntries::merge (base_, mine, StoredEntries::read (file, "presets", UserFile::smallFileBytes),
                                             StoredEntries::byProperty ("name"));
        // In name order, as the presets are kept.
        std::sort (presets.begin(), presets.end(), [] (const juce::var& a, const juce::var& b)
                   { return a.getProperty ("name", {}).toString() < b.getProperty ("name", {}).toString(); });
        root->setProperty ("presets", presets);
        text = juce::JSON::toString (juce::var (root), true, 15);
        return UserFile::write (file, text);
    });
    // After a failed write base_ stays as it was, so the same changes still count as unsaved and
    // go out with the next save. Presets that came only from the file enter neither presets_ nor
    // base_; loadPresets brings them in.
    if (written)
        base_ = writePresets (false);
    logCategoryEditor ("Saved presets to " + file.getFullPathName() + " (success=" + (written ? "true" : "false")
         + ", size=" + juce::String (text.length()) + ")");
    return written;
}

void CategoryPresetStore::saveCurrentAsPreset (const juce::String& name, CategoryPreset rows)
{
    // Keeps the stored name equal to the map key: writePreset writes the name, and savePresets
    // merges by it.
    rows.name = name;
    presets_.insert_or_assign (name, std::move (rows));
    // savePresets passes currentPresetName_ itself as the name, in which case this assignment
    // changes nothing.
    currentPresetName_ = name;
    logCategoryEditor ("Saved current state as preset: " + name);
}

bool CategoryPresetStore::erasePreset (const juce::String& name)
{
    // The current name is left alone. If it still names the erased preset, savePresets would store
    // the shown rows under it again, so the caller has to set another name first.
    if (name == defaultPresetName || presets_.erase (name) == 0)
        return false;
    logCategoryEditor ("Deleted preset: " + name);
    return true;
}

const CategoryPreset* CategoryPresetStore::findPreset (const juce::String& name) const
{
    // The pointer leads into the map: adding other presets leaves it valid, storing under the same
    // name changes what it shows, and erasing that preset or clearing the map in loadPresets ends
    // it.
    const auto found = presets_.find (name);
    return found != presets_.end() ? &found->second : nullptr;
}

} // namespace tx5
