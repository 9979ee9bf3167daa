#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace tx5
{

/** One band of a category preset. */
struct PresetCategoryEntry
{
    juce::String name;
    float minFreq = 0.0f;
    float maxFreq = 20000.0f;
    juce::Colour color { 0xff888888 };
    juce::String letter = "?"; // always "?" for a built-in band
};

/** A named set of built-in and custom bands. */
struct CategoryPreset
{
    juce::String name;
    std::vector<PresetCategoryEntry> builtIn;
    std::vector<PresetCategoryEntry> custom;
};

/** The category editor's presets and the one it shows, kept in "category_presets.json" in the per-user
    folder. "Default" is fixed in the program and never read from the file. Message thread. */
class CategoryPresetStore
{
public:
    static inline const juce::String defaultPresetName { "Default" };

    /** "category_presets.json" in the per-user folder (created when missing). */
    static juce::File getPresetsFile();

    /** Puts the fixed "Default" in place of any preset of that name. */
    void createDefaultPreset();

    /** Fills the presets and the current name from the file; only "Default" when the file is missing or
        unreadable, and an unreadable file is kept as a backup before anything can save over it. */
    void loadPresets();

    /** Stores the shown rows under the current name (never under "Default") and writes the presets: the
        changes since the last load or save go over the file as it is now, under the per-user files' lock, so
        presets another process saved meanwhile stay. Returns whether the file was written. */
    bool savePresets (const CategoryPreset& shown);

    /** Stores the rows as preset `name` (replacing one of that name) and makes it current; writes nothing. */
    void saveCurrentAsPreset (const juce::String& name, CategoryPreset rows);

    /** Erases a preset other than "Default"; false when nothing was erased. Writes nothing. */
    bool erasePreset (const juce::String& name);

    const std::map<juce::String, CategoryPreset>& getPresets() const { return presets_; }
    const CategoryPreset* findPreset (const juce::String& name) const;

    const juce::String& getCurrentPresetName() const { return currentPresetName_; }
    void setCurrentPresetName (const juce::String& name) { currentPresetName_ = name; }

private:
    /** The presets as stored; "Default" is written always but never read, so it is in no base. */
    juce::Array<juce::var> writePresets (bool withDefault) const;

    std::map<juce::String, CategoryPreset> presets_;
    juce::Array<juce::var> base_; // the presets as last loaded or saved, but "Default"
    juce::String currentPresetName_;
};

} // namespace tx5
