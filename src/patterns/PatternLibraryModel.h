#pragma once

#include "sequencer/PatternSet.h"
#include "sequencer/UserPattern.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <vector>

namespace tx5
{

class RhythmicPatternDatabase;
class UserPatternDatabase;

/** One row of the pattern library's genre list. */
struct GenreEntry
{
    juce::String name;
    std::int32_t patternCount = 0;     // user patterns plus the database's foundation patterns
    std::int32_t userPatternCount = 0; // user patterns of the genre in the listed categories
};

/** What the pattern library lists, built from the two pattern stores: the genres, the sets of a genre and
    their variations. No components; any thread (both stores take their own care). */
class PatternLibraryModel
{
public:
    /** The categories the library lists, in the order it reads them. */
    static constexpr std::array<DrumCategory, 6> listedCategories { DrumCategory::Kick, DrumCategory::Snare,
                                                                    DrumCategory::HiHat, DrumCategory::Perc,
                                                                    DrumCategory::Tom, DrumCategory::Cymbal };

    static constexpr int maxDatabaseSets = 100;

    /** The name without the first category suffix ("_Kick", "_Sn", "_Rimshot" ...) it ends with, ignoring
        case; a name with none is its own group name. */
    static juce::String groupNameOf (const juce::String& patternName);

    /** The group of a stored user pattern: a row stored by the sequencer's "Learn" ("Kick - custom": no
        category suffix, not a sub-category) belongs to the group after its last " - ", so all rows of a learned
        grid form one set; any other pattern to groupNameOf its name. */
    static juce::String groupNameOf (const UserPattern& pattern);

    /** The row name of a learned row ("Kick" of "Kick - custom"); empty for any other pattern. */
    static juce::String learnedRowNameOf (const UserPattern& pattern);

    /** Every genre of both stores (the database's only when it is loaded), those with user patterns first,
        each group in case-sensitive name order. */
    static std::vector<GenreEntry> buildGenres (const UserPatternDatabase& user, const RhythmicPatternDatabase& db);

    /** The user's sets of the genre by group name, then at most 100 database sets of two or more categories
        (only when the database is loaded), without roll data. The rows of a learned grid, of any category,
        are one set: each row's pattern under its row name as a sub-category when its category is not listed
        or has several rows, and the first row of each listed category as that category's pattern. */
    static std::vector<PatternSet> buildSets (const UserPatternDatabase& user, const RhythmicPatternDatabase& db,
                                              const juce::String& genre);

    static std::vector<PatternSet> buildUserSets (const UserPatternDatabase& user, const juce::String& genre);
    static std::vector<PatternSet> buildDatabaseSets (const RhythmicPatternDatabase& db, const juce::String& genre);

    /** Copies of the sets whose non-empty steps are varied by the amount; plain copies at 0 or less. */
    static std::vector<PatternSet> varySets (const std::vector<PatternSet>& sets, float amount);

    /** Whether a name holds the search text, ignoring case; an empty text is held by every name. */
    static bool matchesSearch (const juce::String& name, const juce::String& text);

    /** The positions of the set titles of the genre the search keeps: all of them when the genre's name holds
        the text, else those that hold it. */
    static std::vector<int> titlesMatchingSearch (const juce::StringArray& titles, const juce::String& genre,
                                                  const juce::String& text);

    /** The stored user patterns a user set was built from: those of its genre in the listed categories (and
        learned rows of any category) whose group name is the set's name. */
    static std::vector<UserPattern> userPatternsOf (const UserPatternDatabase& user, const PatternSet& set);

    /** The pattern's name with its group part replaced by newGroupName, its own suffix (or a learned row's
        name) kept. */
    static juce::String renamedPatternName (const UserPattern& pattern, const juce::String& newGroupName);

private:
    /** The genre's patterns of the listed categories, in that order and store order, then the learned rows of
        the other categories. */
    static void forEachListedUserPattern (const UserPatternDatabase& user, const juce::String& genre,
                                          const std::function<void (const UserPattern&)>& visit);
};

} // namespace tx5
