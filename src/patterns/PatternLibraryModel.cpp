/*
 * Turns the user's stored patterns and the pattern database into the genre list and the sets of
 * one genre. The group a pattern belongs to is read out of its name, and that same reading builds
 * the sets, finds the stored patterns behind a set and forms new names, so these must change
 * together. A genre's sets are built with the user's first, can then be varied as copies, and a
 * search picks positions out of a list of titles. Nothing is kept between calls, and both stores
 * are taken as const.
 */
#include "patterns/PatternLibraryModel.h"

#include "sequencer/EnhancedPatternLibrary.h"
#include "sequencer/PatternSource.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/UserPatternDatabase.h"
#include "sequencer/PatternLibraryLog.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace tx5
{

namespace
{
// Tried in this order; a name loses the first one it ends with, ignoring case.
const char* const categorySuffixes[] = {
    "_Kick", "_kick", "_KICK", "_Snare", "_snare", "_SNARE", "_Sn", "_sn", "_HiHat", "_hihat",
    "_HIHAT", "_Hi-Hat", "_hi-hat", "_HI-HAT", "_Hh", "_hh", "_HH", "_Perc", "_perc", "_PERC",
    "_Percussion", "_percussion", "_Tom", "_tom", "_TOM", "_Cymbal", "_cymbal", "_CYMBAL", "_Crash", "_crash",
    "_Ride", "_ride", "_Clap", "_clap", "_CLAP", "_Rim", "_rim", "_RIM", "_Rimshot", "_rimshot"
};

// "Learn" stores a row as its name, this, and the genre.
const char* const learnedDivider = " - ";

/** Byte-wise order of the UTF-8 texts. */
struct ByteWiseLess
{
    // strcmp compares bytes as unsigned values, so names differing only in case stay separate keys
    // and non-ASCII text sorts after ASCII.
    bool operator() (const juce::String& a, const juce::String& b) const
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
    }
};
} // namespace

// At most one suffix goes: "Groove_Kick" gives "Groove", but "Groove_Kick_Snare" gives
// "Groove_Kick". A name without a known suffix is its own group.
juce::String PatternLibraryModel::groupNameOf (const juce::String& patternName)
{
    for (const auto* suffix : categorySuffixes)
        if (patternName.endsWithIgnoreCase (suffix))
            return patternName.dropLastCharacters ((int) std::strlen (suffix));
    return patternName;
}

// An empty result means the pattern is not a learned row, and callers test for that. "Low - House"
// gives "Low"; the split is at the last divider, so "A - B - House" gives "A - B". Subcategory
// patterns and names ending in a category suffix are ruled out first, even if they contain the
// divider.
juce::String PatternLibraryModel::learnedRowNameOf (const UserPattern& pattern)
{
    const auto& name = pattern.name;
    if (pattern.isSubcategory || groupNameOf (name) != name || ! name.contains (learnedDivider))
        return {};
    return name.upToLastOccurrenceOf (learnedDivider, false, false);
}

// Learned rows group by the text after the last divider, so "Low - House" and "High - House" both
// land in "House"; other names lose their category suffix.
juce::String PatternLibraryModel::groupNameOf (const UserPattern& pattern)
{
    if (learnedRowNameOf (pattern).isNotEmpty())
        return pattern.name.fromLastOccurrenceOf (learnedDivider, false, false);
    return groupNameOf (pattern.name);
}

// Swaps only the group part, so the renamed patterns of a set still group together. With the new
// name "Shuffle", "Low - House" becomes "Low - Shuffle", and "Groove_Kick" keeps what follows the
// 6 characters of "Groove", giving "Shuffle_Kick" with the suffix's case as stored.
juce::String PatternLibraryModel::renamedPatternName (const UserPattern& pattern, const juce::String& newGroupName)
{
    if (const auto row = learnedRowNameOf (pattern); row.isNotEmpty())
        return row + learnedDivider + newGroupName;
    return newGroupName + pattern.name.substring (groupNameOf (pattern.name).length());
}

std::vector<GenreEntry> PatternLibraryModel::buildGenres (const UserPatternDatabase& user,
                                                          const RhythmicPatternDatabase& db)
{
    // The set merges a genre found in both stores into one entry and puts the names in order.
    std::set<juce::String> names;
    for (const auto& name : user.getAllGenres())
        names.insert (name);
    if (db.isLoaded())
        for (const auto& name : db.getGenres())
            names.insert (name);

    std::vector<GenreEntry> genres;
    genres.reserve (names.size());
    for (const auto& name : names)
    {
        GenreEntry entry;
        entry.name = name;
        int databaseCount = 0;
        for (const auto category : listedCategories)
        {
            // These totals count single patterns in the listed categories, not sets, and from the
            // database only the Foundation type. They can therefore differ from the number of rows
            // the genre shows.
            entry.userPatternCount += (int) user.getPatternsForGenreAndCategory (name, category).size();
            if (db.isLoaded())
                databaseCount += (int) db.getPatterns (name, category, RhythmicType::Foundation).size();
        }
        entry.patternCount = databaseCount + entry.userPatternCount;
        genres.push_back (entry);
    }

    // The names are already in order: only the user's genres move up.
    std::stable_partition (genres.begin(), genres.end(), [] (const GenreEntry& e) { return e.userPatternCount > 0; });
    return genres;
}

// The one definition of which user patterns belong to the library, shared by building sets and by
// finding a set's patterns again. Listed categories come first, in their own order, which decides
// which pattern counts as earlier or later when two compete for a place.
void PatternLibraryModel::forEachListedUserPattern (const UserPatternDatabase& user, const juce::String& genre,
                                                    const std::function<void (const UserPattern&)>& visit)
{
    for (const auto category : listedCategories)
        for (const auto& stored : user.getPatternsForGenreAndCategory (genre, category))
            visit (stored);

    // A learned grid keeps all its rows, whatever their category.
    for (int c = 0; c <= (int) DrumCategory::Discard; ++c)
    {
        const auto category = (DrumCategory) c;
        if (std::find (listedCategories.begin(), listedCategories.end(), category) != listedCategories.end())
            continue;
        for (const auto& stored : user.getPatternsForGenreAndCategory (genre, category))
            if (learnedRowNameOf (stored).isNotEmpty())
                visit (stored);
    }
}

// Works in two passes. The visit files ordinary patterns straight into their group and only
// collects learned rows, because how a row is stored depends on how many rows of its group share
// its category.
std::vector<PatternSet> PatternLibraryModel::buildUserSets (const UserPatternDatabase& user, const juce::String& genre)
{
    std::map<juce::String, PatternSet> groups;
    std::map<juce::String, std::vector<UserPattern>> learnedRows; // by group; a later row of a name replaces it
    int patternCount = 0;
    int subcategoryCount = 0;
    forEachListedUserPattern (user, genre, [&] (const UserPattern& stored)
    {
        ++patternCount;
        const auto groupName = groupNameOf (stored);
        auto& set = groups[groupName];
        // In a named group the first pattern visited fixes the grid size; later ones with another
        // grid type leave it alone.
        if (set.name.isEmpty())
        {
            set.name = groupName;
            set.genre = genre;
            set.isUserPattern = true;
            set.gridSize = stored.gridType;
        }

        if (const auto row = learnedRowNameOf (stored); row.isNotEmpty())
        {
            auto& rows = learnedRows[groupName];
            const auto same = std::find_if (rows.begin(), rows.end(),
                                            [&row] (const UserPattern& p) { return learnedRowNameOf (p) == row; });
            // Replacing in place keeps the row's original position, which matters below where the
            // first row of a category is chosen.
            if (same != rows.end())
                *same = stored;
            else
                rows.push_back (stored);
        }
        else if (stored.isSubcategory && stored.subcategoryName.isNotEmpty())
        {
            set.subcategoryPatterns[stored.subcategoryName] = { stored.category, stored.subcategoryName,
                                                                PatternSource::fromUserPattern (stored) };
            ++subcategoryCount;
            logPatternLibrary ("    Subcategory: " + stored.subcategoryName + " (" + getDrumCategoryName (stored.category)
                 + ") in group " + groupName);
        }
        else
        {
            // Assignment lets a later pattern of the same category win, unlike the database sets,
            // where the first one stays.
            set.categoryPatterns[stored.category] = PatternSource::fromUserPattern (stored);
        }
    });

    // Say a group has rows A and B in one listed category, C alone in another and D in an unlisted
    // one. A, B and D are stored under their row names, while the category patterns get A and C.
    for (const auto& [groupName, rows] : learnedRows)
    {
        auto& set = groups[groupName];
        std::map<DrumCategory, int> rowsOfCategory;
        for (const auto& row : rows)
            ++rowsOfCategory[row.category];
        for (const auto& row : rows)
        {
            const auto pattern = PatternSource::fromUserPattern (row);
            const bool listed = std::find (listedCategories.begin(), listedCategories.end(), row.category)
                                != listedCategories.end();
            // Rows that share a category, or have none the set lists, find their rows by name.
            if (! listed || rowsOfCategory[row.category] > 1)
            {
                const auto name = learnedRowNameOf (row);
                set.subcategoryPatterns[name] = { row.category, name, pattern };
                ++subcategoryCount;
            }
            // emplace also leaves alone a category pattern the visit has already stored for this
            // group.
            if (listed)
                set.categoryPatterns.emplace (row.category, pattern); // the first row of the category
        }
    }

    std::vector<PatternSet> sets;
    for (auto& [groupName, set] : groups)
    {
        if (set.categoryPatterns.empty() && set.subcategoryPatterns.empty())
            continue;
        // Logged before the move, which empties the set held in the map.
        logPatternLibrary ("    User group " + groupName + ": " + juce::String ((int) set.categoryPatterns.size()) + " categories");
        sets.push_back (std::move (set));
    }
    logPatternLibrary ("  User patterns: " + juce::String (patternCount) + ", groups: " + juce::String ((int) sets.size())
         + ", sub-categories: " + juce::String (subcategoryCount));
    return sets;
}

std::vector<PatternSet> PatternLibraryModel::buildDatabaseSets (const RhythmicPatternDatabase& db,
                                                                const juce::String& genre)
{
    std::vector<PatternSet> sets;
    if (! db.isLoaded())
        return sets;

    // The key order is also the order of the resulting sets, so it decides which groups remain
    // when the limit is reached.
    std::map<juce::String, std::map<DrumCategory, RhythmicPattern>, ByteWiseLess> groups;
    for (const auto category : listedCategories)
    {
        const auto patterns = db.getAllPatternsForGenre (genre, category);
        logPatternLibrary ("  Database " + getDrumCategoryName (category) + ": " + juce::String ((int) patterns.size()) + " patterns");
        for (const auto& pattern : patterns)
            groups[groupNameOf (pattern.name)].emplace (category, pattern); // the first per category stays
    }
    logPatternLibrary ("  Database groups: " + juce::String ((int) groups.size()));

    for (const auto& [groupName, patterns] : groups)
    {
        // Groups with a single category are passed over and do not count towards the limit, which
        // is measured on the sets already added.
        if (patterns.size() < 2)
            continue;
        if ((int) sets.size() == maxDatabaseSets)
            break;

        PatternSet set;
        set.name = groupName;
        set.genre = genre;
        for (const auto& [category, pattern] : patterns)
        {
            auto copy = pattern;
            copy.rollData.clear();
            // A grid size of 16 is treated as still open, so the first positive grid type other
            // than 16 settles it. Starting from 16, grid types 16, 12 and 24 give 12.
            if (set.gridSize == 16 && copy.gridType > 0)
                set.gridSize = copy.gridType;
            set.categoryPatterns.emplace (category, std::move (copy));
        }
        sets.push_back (std::move (set));
    }
    logPatternLibrary ("  Added " + juce::String ((int) sets.size()) + " multi-instrument pattern sets");
    return sets;
}

std::vector<PatternSet> PatternLibraryModel::buildSets (const UserPatternDatabase& user,
                                                        const RhythmicPatternDatabase& db, const juce::String& genre)
{
    auto sets = buildUserSets (user, genre);
    auto databaseSets = buildDatabaseSets (db, genre);
    // The sets are moved over, so databaseSets must not be read after this.
    sets.insert (sets.end(), std::make_move_iterator (databaseSets.begin()), std::make_move_iterator (databaseSets.end()));
    logPatternLibrary ("  Total: " + juce::String ((int) sets.size()) + " pattern sets");
    return sets;
}

// The result has the same sets in the same order, so an index means the same set in both lists.
// The input is untouched: varying it again with another amount starts from the original steps
// instead of adding to the last variation. Zero or less returns a plain copy.
std::vector<PatternSet> PatternLibraryModel::varySets (const std::vector<PatternSet>& sets, float amount)
{
    auto varied = sets;
    if (amount <= 0.0f)
        return varied;

    for (auto& set : varied)
    {
        for (auto& [category, pattern] : set.categoryPatterns)
            if (! pattern.steps.empty())
                pattern.steps = EnhancedPatternLibrary::applyVariation (pattern.steps, category, amount);
        // The key here is a name, so the category comes from the entry itself.
        for (auto& [name, sub] : set.subcategoryPatterns)
            if (! sub.pattern.steps.empty())
                sub.pattern.steps = EnhancedPatternLibrary::applyVariation (sub.pattern.steps, sub.category, amount);
    }
    return varied;
}

bool PatternLibraryModel::matchesSearch (const juce::String& name, const juce::String& text)
{
    return text.isEmpty() || name.containsIgnoreCase (text);
}

// Returns ascending positions rather than titles, so the caller can reach the set behind each.
// Titles "Funk A", "Slow B" and "Funk C" with the text "funk" give 0 and 2 in the genre "Rock",
// but all three in "Funk Rock", because a matching genre keeps everything. Empty text keeps
// everything too.
std::vector<int> PatternLibraryModel::titlesMatchingSearch (const juce::StringArray& titles, const juce::String& genre,
                                                            const juce::String& text)
{
    const auto wholeGenre = matchesSearch (genre, text);
    std::vector<int> kept;
    for (int i = 0; i < titles.size(); ++i)
        if (wholeGenre || matchesSearch (titles[i], text))
            kept.push_back (i);
    return kept;
}

// Finds the stored patterns by the set's genre and group name, so it includes those a later
// pattern of the same row or category displaced from the set. A set that is not the user's gives
// an empty list.
std::vector<UserPattern> PatternLibraryModel::userPatternsOf (const UserPatternDatabase& user, const PatternSet& set)
{
    std::vector<UserPattern> found;
    if (! set.isUserPattern)
        return found;
    forEachListedUserPattern (user, set.genre, [&] (const UserPattern& stored)
    {
        if (groupNameOf (stored) == set.name)
            found.push_back (stored);
    });
    return found;
}

} // namespace tx5
