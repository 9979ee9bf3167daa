/*
 * Builds the factory presets from a table and keeps user presets as JSON files, one per preset.
 * The constructor fills factoryPresets_, which the other methods only read. User presets are not
 * cached, so each listing or load goes to the disk and sees the files as they are at that moment.
 * Loading tries the factory list first and the file derived from the name second, and saving
 * refuses factory names to match. Loading by name and saving both get their path from
 * getPresetFile, so a saved preset is found again under the same name.
 */
#include "audio/PresetManager.h"

#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[PresetManager] " + text);
}

// The table rows fill this by position. Columns reordered here must be reordered in each row too,
// since two swapped floats still compile.
struct FactorySettings
{
    const char* name;
    const char* description;
    bool gateOn;
    float gateThreshold, gateAttack, gateRelease, gateHold;
    bool compressorOn;
    float amount;
    bool limiterOn;
    float ceiling, limiterRelease;
};

// Stages that are switched off still carry numbers, and these are copied into the preset as well.
// In "Punchy Kicks" the gate is on with threshold -36, attack 0.5, release 30 and hold 5, the
// compressor is on at 80, and the limiter is on with ceiling -0.1 and release 5.
constexpr FactorySettings factoryTable[] = {
    { "Default", "All effects bypassed - pass-through", false, -40.0f, 10.0f, 50.0f, 10.0f, false, 50.0f, false, -0.1f, 10.0f },
    { "Clean Drums", "Light gating and compression for clean drum samples", true, -40.0f, 1.0f, 50.0f, 10.0f, true, 30.0f,
      true, -0.3f, 10.0f },
    { "Punchy Kicks", "Heavy NY compression for punchy, impactful kicks", true, -36.0f, 0.5f, 30.0f, 5.0f, true, 80.0f,
      true, -0.1f, 5.0f },
    { "Transparent", "Gentle limiting only - minimal coloration", false, -40.0f, 10.0f, 50.0f, 10.0f, false, 50.0f, true,
      -0.3f, 20.0f },
    { "Heavy Compression", "Maximum NY compression for squashed, aggressive sound", false, -40.0f, 10.0f, 50.0f, 10.0f,
      true, 100.0f, true, -0.1f, 5.0f },
    { "Gate Only", "Aggressive gating to remove bleed and noise", true, -24.0f, 0.5f, 100.0f, 20.0f, false, 50.0f, false,
      -0.1f, 10.0f },
};

// Replaces the nine printable characters that Windows forbids in file names. Because slashes are
// among them, a name cannot point into a subfolder: "Kick/Snare" becomes "Kick_Snare".
juce::String sanitiseFileName (const juce::String& name)
{
    auto result = name;
    for (const auto* character : { "\\", "/", ":", "*", "?", "\"", "<", ">", "|" })
        result = result.replace (character, "_");
    return result;
}
} // namespace

PresetManager::PresetManager()
{
    log ("=== Constructor START ===");
    initializeFactoryPresets();
    log ("  Initialized " + juce::String ((int) factoryPresets_.size()) + " factory presets");
    log ("=== Constructor END ===");
}

void PresetManager::initializeFactoryPresets()
{
    // Clearing first makes a repeated call rebuild the list instead of doubling it.
    factoryPresets_.clear();
    log ("initializeFactoryPresets");
    for (const auto& row : factoryTable)
    {
        // Each row starts from a fresh ProcessingPreset, so settings without a column in the table
        // keep that type's own defaults.
        ProcessingPreset preset;
        preset.name = row.name;
        preset.description = row.description;
        preset.isFactory = true;
        auto& p = preset.params;
        // Filled by position as well: the order here has to match the field order of the gate
        // type.
        p.gate = { row.gateOn, row.gateThreshold, row.gateAttack, row.gateRelease, row.gateHold };
        p.compressor.enabled = row.compressorOn;
        p.compressor.amount = row.amount;
        p.limiter = { row.limiterOn, row.ceiling, row.limiterRelease };
        factoryPresets_.push_back (preset);
        log ("  Created preset: " + preset.name);
    }
}

juce::File PresetManager::getPresetsFolder()
{
    return getUserDataFolder().getChildFile ("processing_presets");
}

juce::File PresetManager::getPresetFile (const juce::String& name) const
{
    return getPresetsFolder().getChildFile (sanitiseFileName (name) + ".json");
}

std::vector<ProcessingPreset> PresetManager::getAllPresets() const
{
    log ("=== getAllPresets START ===");
    auto all = factoryPresets_;
    log ("  Added " + juce::String ((int) all.size()) + " factory presets");
    const auto user = loadUserPresetsFromDisk();
    all.insert (all.end(), user.begin(), user.end());
    log ("  Added " + juce::String ((int) user.size()) + " user presets");
    log ("=== getAllPresets END === total: " + juce::String ((int) all.size()));
    return all;
}

// Runs the whole of getAllPresets, so every user file is read and parsed just for its name. The
// names come in the same order as that list, factory presets first.
juce::StringArray PresetManager::getPresetNames() const
{
    log ("getPresetNames");
    juce::StringArray names;
    for (const auto& preset : getAllPresets())
        names.add (preset.name);
    return names;
}

std::vector<ProcessingPreset> PresetManager::loadUserPresetsFromDisk() const
{
    log ("loadUserPresetsFromDisk");
    const auto folder = getPresetsFolder();
    // A missing folder is normal before the first save and gives an empty list, not an error.
    if (! folder.isDirectory())
    {
        log ("  Presets directory doesn't exist yet");
        return {};
    }

    // The false keeps the search out of subfolders. The search promises no particular order, so
    // the sort is what makes the list stable between calls.
    auto files = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.json");
    files.sort();
    log ("  Found " + juce::String (files.size()) + " preset files");

    std::vector<ProcessingPreset> presets;
    for (const auto& file : files)
    {
        log ("  Loading: " + file.getFileName());
        const auto json = UserFile::readJson (file, UserFile::smallFileBytes).value;
        // Valid JSON that is not an object, such as a list or a number, is skipped here too. One
        // bad file does not stop the others from loading.
        if (json.getDynamicObject() == nullptr)
        {
            log ("WARNING: Invalid JSON in file: " + file.getFileName());
            continue;
        }
        auto preset = ProcessingPreset::fromJson (json);
        // Where the preset was found decides this flag, whatever the JSON says.
        preset.isFactory = false;
        log ("    Loaded preset: " + preset.name);
        presets.push_back (preset);
    }
    return presets;
}

ProcessingPreset PresetManager::loadPreset (const juce::String& name) const
{
    log ("=== loadPreset START === name='" + name + "'");
    log ("  Searching factory presets...");
    // The comparison is exact, so "gate only" does not match the factory preset "Gate Only" and
    // goes on to the user files.
    for (const auto& preset : factoryPresets_)
    {
        if (preset.name == name)
        {
            log ("  Found factory preset: " + name);
            log ("=== loadPreset END ===");
            return preset;
        }
    }

    log ("  Searching user presets...");
    // The user lookup goes by file name; the name stored inside the JSON is not compared with the
    // one asked for.
    const auto file = getPresetFile (name);
    if (file.existsAsFile())
    {
        log ("  Found user preset file: " + file.getFullPathName());
        const auto json = UserFile::readJson (file, UserFile::smallFileBytes).value;
        if (json.getDynamicObject() != nullptr)
        {
            auto preset = ProcessingPreset::fromJson (json);
            log ("  Loaded user preset: " + preset.name);
            log ("=== loadPreset END ===");
            return preset;
        }
        log ("ERROR: Failed to parse preset JSON");
    }

    // Reached both when there is no file and when its content is not a JSON object; only the log
    // tells the two apart.
    log ("  Preset not found, returning default");
    log ("=== loadPreset END ===");
    return ProcessingPreset::createDefault();
}

bool PresetManager::saveUserPreset (const ProcessingPreset& preset) const
{
    log ("=== saveUserPreset START === name='" + preset.name + "'");
    if (preset.name.isEmpty())
    {
        log ("ERROR: Cannot save preset with empty name");
        return false;
    }
    // loadPreset searches the factory list first, so a user preset saved under one of these names
    // could not be loaded by name.
    for (const auto& factory : factoryPresets_)
    {
        if (factory.name == preset.name)
        {
            log ("ERROR: Cannot overwrite factory preset: " + preset.name);
            return false;
        }
    }

    const auto folder = getPresetsFolder();
    if (! folder.isDirectory())
    {
        log ("  Creating presets directory: " + folder.getFullPathName());
        // Missing parent folders are created along with it, so this also works when the per-user
        // folder does not exist yet.
        if (const auto created = folder.createDirectory(); created.failed())
        {
            log ("ERROR: Failed to create directory: " + created.getErrorMessage());
            return false;
        }
    }

    // The time stamp and the cleared factory flag go into a copy; the caller's preset stays as it
    // was and does not learn the new modifiedAt.
    auto copy = preset;
    copy.isFactory = false;
    copy.modifiedAt = juce::Time::currentTimeMillis();
    // The true writes everything on one line, and 15 is the maximum number of decimal places for
    // floating-point values.
    const auto text = juce::JSON::toString (copy.toJson(), true, 15);

    const auto file = getPresetFile (preset.name);
    log ("  Saving to file: " + file.getFullPathName());
    // Written through a temporary sibling: the whole file is replaced and never left half written.
    const auto saved = UserFile::write (file, text);
    log (saved ? "  SUCCESS: Preset saved" : "ERROR: Failed to write file");
    log ("=== saveUserPreset END ===");
    return saved;
}

} // namespace tx5
