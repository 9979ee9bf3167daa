/*
 * Chooses between two stores for each request. User patterns are fetched and filtered by grid
 * first, then a random draw decides whether one of them answers at once or the genre database is
 * asked. The filtered list is kept through the database attempt, so it can still serve as the
 * fallback.
 */
#include "sequencer/PatternSource.h"

#include <algorithm>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[PatternSource] " + text);
}
} // namespace

PatternSource& PatternSource::getInstance()
{
    static PatternSource instance (UserPatternDatabase::getInstance(), RhythmicPatternDatabase::getInstance());
    return instance;
}

PatternSource::PatternSource (UserPatternDatabase& userPatterns, RhythmicPatternDatabase& genrePatterns)
    : userPatterns_ (userPatterns), genrePatterns_ (genrePatterns)
{
}

juce::String PatternSource::databaseGenre (const juce::String& genre)
{
    return genre.isNotEmpty() ? genre : juce::String ("hip_hop");
}

RhythmicPattern PatternSource::fromUserPattern (const UserPattern& pattern)
{
    // Copies the pattern, so the result stays valid whatever later happens to the user store's
    // entry.
    RhythmicPattern result;
    result.steps = pattern.steps;
    result.velocities = pattern.velocities;
    result.rollData = pattern.rollData;
    result.gridType = pattern.gridType;
    result.confidence = 1.0f;
    result.name = pattern.name;
    return result;
}

RhythmicPattern PatternSource::useUserPattern (const std::vector<UserPattern>& kept)
{
    // The list must not be empty: size() - 1 would wrap around. Both bounds are inclusive, so
    // three patterns give an index from 0 to 2.
    std::uniform_int_distribution<size_t> pick (0, kept.size() - 1);
    const auto& chosen = kept[pick (random_.get())];
    // Both paths that return a user pattern come through here, so the store hears of each one
    // handed out.
    userPatterns_.markPatternUsed (chosen);
    log ("  Using USER pattern: " + chosen.name);
    return fromUserPattern (chosen);
}

RhythmicPattern PatternSource::getRandomPattern (const juce::String& genre, DrumCategory category,
                                                 RhythmicType type, int gridSize, float userPatternProbability)
{
    log ("getRandomPattern: genre=" + genre + ", category=" + juce::String ((int) category) + ", type="
         + rhythmicTypeToString (type) + ", grid=" + juce::String (gridSize)
         + ", userProb=" + juce::String (userPatternProbability, 2));

    // The genre goes to the user store as given, even when empty; only the database request below
    // puts the default in its place.
    auto kept = userPatterns_.getPatternsForType (genre, category, type);
    log ("  Found " + juce::String ((int) kept.size()) + " user patterns");
    // A grid of 0 or less skips the filter and keeps patterns of any grid.
    if (gridSize > 0)
        kept.erase (std::remove_if (kept.begin(), kept.end(), [gridSize] (const UserPattern& p) { return p.gridType != gridSize; }),
                    kept.end());

    // With an empty list the draw is not made at all, so the generator does not advance.
    if (! kept.empty() && random_.nextUnitFloat() < userPatternProbability)
        return useUserPattern (kept);

    if (genrePatterns_.isLoaded())
    {
        log ("  Trying MIDI database (patterns_with_rolls.json)...");
        // A negative grid is passed on as 0. An empty pattern in return means no match and leads
        // to the fallback below.
        auto pattern = genrePatterns_.pickRandomPattern (databaseGenre (genre), category, type, std::max (gridSize, 0));
        if (! pattern.steps.empty())
        {
            log ("  Using DATABASE pattern: " + pattern.name + " (" + juce::String ((int) pattern.rollData.size())
                 + " roll entries)");
            return pattern;
        }
    }
    else
    {
        log ("  MIDI database not loaded!");
    }

    // The draw passed the user patterns on, but the database had nothing: they still answer the request.
    if (! kept.empty())
        return useUserPattern (kept);

    log ("  No patterns found in user DB or MIDI database");
    return {};
}

} // namespace tx5
