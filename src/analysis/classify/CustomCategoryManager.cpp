/*
 * Keeps the user's categories in memory in priority order and writes them to a JSON file after
 * each change. A change edits the list under the exclusive lock, takes a copy, releases the lock
 * and only then saves the copy and calls the listener. That order matters because the mutex is not
 * recursive: a listener may call getCategories, which locks it again. base_ remembers the list as
 * last loaded or saved, so a save can tell this side's changes from those another process made to
 * the same file.
 */
#include "analysis/classify/CustomCategoryManager.h"

#include "core/RandomSeed.h"
#include "core/StoredEntries.h"
#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

#include <algorithm>
#include <mutex>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[CustomCategoryManager] " + text);
}

juce::String upperHex (const juce::Colour& colour)
{
    return colour.toDisplayString (true).toUpperCase();
}
} // namespace

// Initialising a local static is thread-safe: if two threads make the first call together, one
// builds the instance and the other waits until the file has been loaded.
CustomCategoryManager& CustomCategoryManager::getInstance()
{
    static CustomCategoryManager instance;
    return instance;
}

CustomCategoryManager::CustomCategoryManager()
{
    log ("=== INITIALIZING ===");
    loadCategories();
    // getCategories takes the lock itself, which works here because loadCategories has already
    // released it.
    log ("Loaded " + juce::String ((int) getCategories().size()) + " custom categories");
}

std::vector<CustomCategory> CustomCategoryManager::getCategories() const
{
    std::shared_lock lock (mutex_);
    return categories_;
}

// Returns a copy, since a pointer into the list could dangle as soon as the lock is released and
// another change moves the elements.
std::optional<CustomCategory> CustomCategoryManager::getCategoryById (const juce::Uuid& id) const
{
    std::shared_lock lock (mutex_);
    for (const auto& category : categories_)
        if (category.id == id)
            return category;
    return std::nullopt;
}

// The comparison is case-sensitive. When names repeat, the one with the lowest priority number
// wins, because the list is sorted that way.
std::optional<CustomCategory> CustomCategoryManager::getCategoryByName (const juce::String& name) const
{
    std::shared_lock lock (mutex_);
    for (const auto& category : categories_)
        if (category.name == name)
            return category;
    return std::nullopt;
}

// Choosing the colour, inserting and sorting happen under one exclusive lock, so readers see the
// list either without the new category or with it in its final place.
juce::Uuid CustomCategoryManager::addCategory (const juce::String& name, float minHz, float maxHz,
                                               const juce::Colour& colour, int priority, const juce::String& letter,
                                               DrumCategory baseCategory)
{
    log ("Adding category: " + name + " (" + juce::String (minHz) + "-" + juce::String (maxHz) + " Hz)"
         + " letter=" + letter + " baseCategory=" + getDrumCategoryName (baseCategory));

    CustomCategory category;
    category.name = name;
    category.minFrequency = minHz;
    category.maxFrequency = maxHz;
    category.color = colour;
    category.letter = normaliseCategoryLetter (letter);
    category.priority = priority;
    category.enabled = true;
    category.baseCategory = baseCategory;
    // A new record starts with the null id; this constructor generates a random one, by which the
    // category can later be found and removed.
    category.id = juce::Uuid();

    std::vector<CustomCategory> snapshot;
    {
        std::unique_lock lock (mutex_);
        // Replaces the colour set above, because whether it is free depends on the list and that
        // may only be read under the lock.
        category.color = resolveColourClash (categories_, colour);
        categories_.push_back (category);
        sortByPriority (categories_);
        snapshot = categories_;
    }

    saveAndNotify (snapshot);
    log ("Category added with ID: " + category.id.toString() + " color: " + upperHex (category.color));
    return category.id;
}

// The new list is built completely before the lock is taken, so readers keep the old list until a
// single assignment swaps it.
bool CustomCategoryManager::replaceCategories (std::vector<CustomCategory> categories)
{
    log ("Replacing all categories with " + juce::String ((int) categories.size()));

    // Each category's colour is checked against the ones placed before it, as a run of adds would.
    std::vector<CustomCategory> placed;
    placed.reserve (categories.size());
    for (auto& category : categories)
    {
        // With two red categories the first stays red and the second gets another colour, because
        // only those already in placed are compared.
        category.color = resolveColourClash (placed, category.color);
        category.letter = normaliseCategoryLetter (category.letter);
        placed.push_back (std::move (category));
    }
    sortByPriority (placed);

    {
        std::unique_lock lock (mutex_);
        // Copied and not moved, since placed is still needed for the save after the lock is
        // released.
        categories_ = placed;
    }
    return saveAndNotify (placed);
}

bool CustomCategoryManager::removeCategory (const juce::Uuid& id)
{
    log ("Removing category: " + id.toString());

    std::vector<CustomCategory> snapshot;
    {
        std::unique_lock lock (mutex_);
        const auto sizeBefore = categories_.size();
        categories_.erase (std::remove_if (categories_.begin(), categories_.end(),
                                           [&] (const CustomCategory& c) { return c.id == id; }),
                           categories_.end());
        // An unchanged size means that no category had the id, so nothing is written and the
        // listener is not called.
        if (categories_.size() == sizeBefore)
        {
            log ("Category not found for removal");
            return false;
        }
        snapshot = categories_;
    }

    saveAndNotify (snapshot);
    log ("Category removed successfully");
    return true;
}

// Has three outcomes. A readable list replaces the one in memory, a missing file empties it, and
// anything else leaves both categories_ and base_ as they were. The file is read before the lock
// is taken, so readers do not wait for the disk.
void CustomCategoryManager::loadCategories()
{
    const auto file = getConfigFile();
    log ("Loading from: " + file.getFullPathName());
    const auto json = UserFile::readJson (file, UserFile::smallFileBytes);
    // The list stays null when the root is not an object or when "categories" is not an array.
    const auto* list = json.value.getDynamicObject() != nullptr ? json.value.getProperty ("categories", {}).getArray()
                                                                : nullptr;
    if (json.outcome == UserFileRead::read && list == nullptr)
        UserFile::refuse (file); // kept before the next save replaces it

    std::unique_lock lock (mutex_);
    if (list != nullptr || json.outcome == UserFileRead::missing)
    {
        categories_.clear();
        base_.clear();
    }
    if (list != nullptr)
    {
        for (const auto& element : *list)
            categories_.push_back (CustomCategory::fromJson (element));
        sortByPriority (categories_);
        // base_ is made with toJson from the sorted records, just as saveCategories makes its own
        // list, so an untouched category has the same form in both.
        for (const auto& category : categories_)
            base_.add (category.toJson());
    }
    // Reads categories_ directly; getCategories would try to lock the mutex this function still
    // holds.
    log ("Loaded " + juce::String ((int) categories_.size()) + " categories");
}

bool CustomCategoryManager::saveCategories (const std::vector<CustomCategory>& categories)
{
    const auto file = getConfigFile();
    log ("Saving to: " + file.getFullPathName());

    juce::Array<juce::var> mine;
    for (const auto& category : categories)
        mine.add (category.toJson());

    // The program and a plug-in share the file: only this side's changes go over the file as it is now.
    int saved = 0;
    // Reading, merging and writing share one lock, so another process that takes it cannot save
    // between the read and the write and have its change overwritten.
    const auto written = withSettingsLock ([&]
    {
        const auto list = StoredEntries::merge (base_, mine, StoredEntries::read (file, "categories", UserFile::smallFileBytes),
                                                StoredEntries::byProperty ("id"));
        auto* root = new juce::DynamicObject();
        root->setProperty ("version", 1);
        root->setProperty ("categories", list);
        // Counts the merged list, which can differ from the list in memory when another process
        // has added or removed categories.
        saved = list.size();
        return UserFile::write (file, juce::JSON::toString (juce::var (root), true, 15));
    });
    if (! written)
    {
        log ("ERROR: Failed to save categories");
        return false;
    }
    // Moves on only after a successful write. After a failure the old base remains, so the unsaved
    // changes still show up as differences at the next save.
    base_ = std::move (mine);
    log ("Saved " + juce::String (saved) + " categories");
    return true;
}

// Takes the first palette colour that no category uses. Once all ten are taken it picks a random
// hue at fixed saturation and brightness, which is not compared with the colours in use.
juce::Colour CustomCategoryManager::makeUniqueColour (const std::vector<CustomCategory>& categories) const
{
    static constexpr juce::uint32 palette[] = { 0xffff69b4, 0xff9370db, 0xff20b2aa, 0xffff7f50, 0xff87ceeb,
                                                0xffdda0dd, 0xfff0e68c, 0xff98fb98, 0xffffb6c1, 0xffe6e6fa };
    for (const auto argb : palette)
    {
        const juce::Colour candidate (argb);
        const auto used = std::any_of (categories.begin(), categories.end(),
                                       [&] (const CustomCategory& c) { return c.color == candidate; });
        if (! used)
            return candidate;
    }
    return juce::Colour::fromHSV (threadRandomEngine().nextUnitFloat(), 0.7f, 0.9f, 1.0f);
}

// Colours clash only when all four channels are equal, alpha included, so 0xffff69b4 and
// 0x80ff69b4 can stand side by side.
juce::Colour CustomCategoryManager::resolveColourClash (const std::vector<CustomCategory>& categories,
                                                       const juce::Colour& colour) const
{
    // Only the first clash counts; the replacement is not checked again.
    const auto clash = std::find_if (categories.begin(), categories.end(),
                                     [&] (const CustomCategory& c) { return c.color == colour; });
    if (clash == categories.end())
        return colour;

    const auto unique = makeUniqueColour (categories);
    log ("WARNING: Color conflict with '" + clash->name + "'. Auto-assigned unique color: " + upperHex (unique));
    return unique;
}

// Must be called without mutex_ held. The listener runs whether or not the write succeeded, since
// the list in memory has changed either way; the result reports the write alone.
bool CustomCategoryManager::saveAndNotify (const std::vector<CustomCategory>& snapshot)
{
    const auto saved = saveCategories (snapshot);
    // Calling an empty std::function throws, so an unset listener has to be skipped.
    if (onCategoriesChanged)
        onCategoriesChanged();
    return saved;
}

// Lower numbers come first. The stable sort keeps equal priorities in their order, so a category
// added with priority 100 lands behind the others that have 100.
void CustomCategoryManager::sortByPriority (std::vector<CustomCategory>& categories)
{
    std::stable_sort (categories.begin(), categories.end(),
                      [] (const CustomCategory& a, const CustomCategory& b) { return a.priority < b.priority; });
}

juce::File CustomCategoryManager::getConfigFile()
{
    return getUserDataFolder().getChildFile ("custom_categories.json");
}

// Each band begins where the one before ends, at 250, 800 and 3000 Hz, the same edges DrumAnalyzer
// uses to turn a dominant frequency into a band.
std::vector<BuiltInCategoryBand> CustomCategoryManager::getBuiltInCategories()
{
    return {
        { "Kick", 20.0f, 250.0f, juce::Colour (0xff00ffff), "Bass drums, 808s, sub bass" },
        { "Snare", 250.0f, 800.0f, juce::Colour (0xffff6b6b), "Snares, claps, rimshots" },
        { "Tom", 800.0f, 3000.0f, juce::Colour (0xff95e1a3), "Toms, congas, percussion" },
        { "HiHat", 3000.0f, 20000.0f, juce::Colour (0xffffe66d), "Hi-hats, cymbals, shakers" },
    };
}

} // namespace tx5
