#include "patterns/RecentCategories.h"

#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
juce::StringArray parse (const juce::String& text)
{
    juce::StringArray names;
    const auto parsed = juce::JSON::parse (text);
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
    auto names = load();
    names.removeString (name);
    names.insert (0, name);
    names.removeRange (maxNames, names.size());

    juce::Array<juce::var> list;
    for (const auto& n : names)
        list.add (n);
    const auto text = juce::JSON::toString (juce::var (list), true);
    if (! updateSettings (".settings", [&text] (juce::PropertiesFile& settings) { settings.setValue (settingsKey, text); }))
        juce::Logger::writeToLog ("[AddCategoryDialog] ERROR: Could not save the recent categories");
    return names;
}

} // namespace tx5
