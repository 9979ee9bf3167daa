/*
 * Keeps a short list of names as JSON text in one setting. Both load and record read it through
 * parse, which picks the usable names out of the stored text, and record reads, reorders and
 * writes within a single settings update.
 */
#include "patterns/RecentCategories.h"

#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
// Text that is not an array gives an empty list. Skipped items do not count towards the limit, and
// a repeated name keeps its first place.
juce::StringArray parse (const juce::String& text)
{
    juce::StringArray names;
    const auto parsed = UserFile::parseJson (text, UserFile::smallFileBytes);
    if (const auto* list = parsed.getArray())
        for (const auto& item : *list)
            if (item.isString() && item.toString().isNotEmpty() && ! names.contains (item.toString())
                && names.size() < RecentCategories::maxNames)
                names.add (item.toString());
    return names;
}
} // namespace

juce::StringArray RecentCategories::load()
{
    return parse (openSettings (".settings")->getValue (settingsKey));
}

juce::StringArray RecentCategories::record (const juce::String& name)
{
    // Read inside the update, so a name another process recorded meanwhile stays.
    juce::StringArray names;
    const auto saved = updateSettings (".settings", [&] (juce::PropertiesFile& settings)
    {
        names = parse (settings.getValue (settingsKey));
        // Removing before inserting keeps the name unique: picking C from A, B, C gives C, A, B. A
        // new name on a full list makes seven, and the last is cut.
        names.removeString (name);
        names.insert (0, name);
        names.removeRange (maxNames, names.size());

        juce::Array<juce::var> list;
        for (const auto& n : names)
            list.add (n);
        settings.setValue (settingsKey, juce::JSON::toString (juce::var (list), true));
    });
    if (! saved)
        juce::Logger::writeToLog ("[AddCategoryDialog] ERROR: Could not save the recent categories");
    return names;
}

} // namespace tx5
