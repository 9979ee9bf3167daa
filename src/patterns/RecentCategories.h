#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The custom categories the user picked in the add-category dialog, most recent first, kept in
    "Tobrix5.settings" across openings and runs. Message thread. */
struct RecentCategories
{
    static constexpr int maxNames = 6;
    /** The setting that holds the names, a JSON array of strings. */
    static constexpr const char* settingsKey = "recentCategories";

    /** The stored names, at most maxNames; none when the setting is missing or unreadable. */
    static juce::StringArray load();

    /** Puts the name first (dropping an earlier place of it and names past maxNames) and saves the list; returns
        the new list, also when saving failed. */
    static juce::StringArray record (const juce::String& name);
};

} // namespace tx5
