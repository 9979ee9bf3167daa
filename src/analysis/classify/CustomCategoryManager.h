#pragma once

#include "analysis/classify/CustomCategory.h"

#include <functional>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace tx5
{

/** The process-wide store of the user's custom categories, kept sorted by priority (stable) and saved to
    "custom_categories.json" in the per-user folder on every change.

    Changes (add, remove, replace, load) and the change callback run on the message thread. Readers on any
    thread get copies taken under a shared lock, so they never see a list in the middle of a change. */
class CustomCategoryManager
{
public:
    /** The one instance, built (and its file read) on the first call. Any thread. */
    static CustomCategoryManager& getInstance();

    /** Called after every successful add and remove, once the file was written. Message thread. */
    std::function<void()> onCategoriesChanged;

    /** A copy of the list in priority order. Any thread. */
    std::vector<CustomCategory> getCategories() const;

    /** Copies of the first category with that id / exactly that name. Any thread. */
    std::optional<CustomCategory> getCategoryById (const juce::Uuid& id) const;
    std::optional<CustomCategory> getCategoryByName (const juce::String& name) const;

    /** Adds a category with a fresh random id; a colour already in use is replaced by a free one. Message thread. */
    juce::Uuid addCategory (const juce::String& name, float minHz, float maxHz, const juce::Colour& colour,
                            int priority, const juce::String& letter, DrumCategory baseCategory);

    /** Replaces the whole list with these categories, kept as given (ids, priorities, base categories, enabled
        flags) except that letters are normalised and a colour an earlier one of them uses is replaced by a free
        one; then sorts, saves once and calls onCategoriesChanged once. False when the save failed. Message
        thread. */
    bool replaceCategories (std::vector<CustomCategory> categories);

    /** Removes every category with that id; false when there was none. Message thread. */
    bool removeCategory (const juce::Uuid& id);

    /** Replaces the list from the file; a missing file empties it, unreadable content leaves it. Message thread. */
    void loadCategories();

    /** "custom_categories.json" in the per-user folder. Any thread. */
    static juce::File getConfigFile();

    static std::vector<BuiltInCategoryBand> getBuiltInCategories();

private:
    CustomCategoryManager();

    /** Lays the changes since the last load or save over the file as it is now, under the per-user files'
        lock, so categories another process saved meanwhile stay. */
    bool saveCategories (const std::vector<CustomCategory>& categories);
    juce::Colour makeUniqueColour (const std::vector<CustomCategory>& categories) const;
    juce::Colour resolveColourClash (const std::vector<CustomCategory>& categories, const juce::Colour& colour) const;
    bool saveAndNotify (const std::vector<CustomCategory>& snapshot);
    static void sortByPriority (std::vector<CustomCategory>& categories);

    mutable std::shared_mutex mutex_;
    std::vector<CustomCategory> categories_;
    juce::Array<juce::var> base_; // the list as last loaded or saved; message thread

    JUCE_DECLARE_NON_COPYABLE (CustomCategoryManager)
};

} // namespace tx5
