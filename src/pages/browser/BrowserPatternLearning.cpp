/*
 * Holds the steps of pattern learning that need no page: preparing the extraction settings, naming
 * and storing the learned rows, planning how they enter the sequencer, and cutting sections out of
 * the loop. Rows without a hit are left out of both storing and injecting, with countHits as the
 * shared test. The functions keep no state between calls; storeRows changes the database it is
 * given.
 */
#include "pages/browser/BrowserPatternLearning.h"

#include "sequencer/SequencerPatternRules.h"
#include "sequencer/UserPatternDatabase.h"
#include "pages/browser/SampleBrowserPageLog.h"

#include <algorithm>
#include <cmath>

namespace tx5::BrowserPatternLearning
{

namespace
{
/** A time's sample, truncated, within 0 to length (NaN and negatives give 0). */
int sampleAt (float seconds, double sampleRate, int length)
{
    // Multiplied in double, as a float would lose single samples at large positions.
    const auto position = std::trunc ((double) seconds * sampleRate);
    // Written as a negated comparison because NaN compares false and so also ends up here.
    if (! (position > 0.0))
        return 0;
    // The bound is checked before the cast, since converting a double too large for int is
    // undefined.
    return position >= (double) length ? length : (int) position;
}
} // namespace

MultiBandExtractor::Config extractionConfig (double sequencerTempo)
{
    MultiBandExtractor::Config config;
    // Without a positive tempo, knownBpm keeps the default of the config.
    if (sequencerTempo > 0.0)
        config.knownBpm = (float) sequencerTempo;
    return config;
}

bool hasCategoryHit (const MultiBandExtractor::Result& extraction)
{
    return std::any_of (extraction.categoryPatterns.begin(), extraction.categoryPatterns.end(),
                        [] (const auto& entry) { return countHits (entry.second) > 0; });
}

juce::StringArray genreList (const juce::StringArray& userGenres, const juce::StringArray& databaseGenres)
{
    // The match is case-sensitive, so "House" and "house" both stay in the list; only the final
    // sort ignores case.
    auto genres = userGenres;
    for (const auto& genre : databaseGenres)
        if (! genres.contains (genre, false))
            genres.add (genre);
    if (genres.isEmpty())
        genres = { "hip_hop", "house", "techno", "dnb", "trap", "rock", "latin", "funk", "jazz", "pop" };
    genres.sort (true);
    return genres;
}

juce::String normaliseGenre (const juce::String& genre)
{
    const auto normalised = genre.trim().toLowerCase();
    return normalised.isEmpty() ? juce::String ("unknown") : normalised;
}

juce::String baseName (const juce::String& patternName, const juce::String& loopName)
{
    return patternName.isNotEmpty() ? patternName : loopName;
}

juce::String storedName (const juce::String& base, const PatternPreviewDialog::CategoryPattern& row)
{
    // A subcategory row without a subName is named after its category, like a main row.
    const auto suffix = row.isSubcategory && row.subName.isNotEmpty() ? row.name : getDrumCategoryName (row.category);
    return base + "_" + suffix;
}

int countHits (const std::vector<std::uint8_t>& steps)
{
    // Counts steps, not strength: a step of 1 and one of 127 are one hit each.
    return (int) std::count_if (steps.begin(), steps.end(), [] (std::uint8_t v) { return v != 0; });
}

int storeRows (UserPatternDatabase& store, const Rows& rows, const juce::String& base, const juce::String& genre)
{
    int stored = 0;
    for (const auto& row : rows)
    {
        const auto hits = countHits (row.steps);
        if (hits == 0)
            continue;
        const auto name = storedName (base, row);
        store.learnPattern (name, row.category, row.steps, genre, row.subName, row.isSubcategory);
        logSampleBrowserPage ("Saved pattern: " + name + " (" + juce::String (hits) + " hits)"
             + (row.isSubcategory ? " [sub-category: " + row.subName + "]" : juce::String()));
        ++stored;
    }
    // Saved once after the loop rather than per row; the returned count is of rows learned and
    // does not reflect the save.
    store.save();
    return stored;
}

int noteForCategory (DrumCategory category)
{
    // Values past Discard are answered here and never reach generalMidiNote.
    if ((int) category > (int) DrumCategory::Discard)
        return 36;
    return SequencerPatternRules::generalMidiNote (category);
}

InjectionPlan planInjection (const Rows& rows, const juce::String& name, const juce::String& genre,
                             const std::set<DrumCategory>& rowCategories)
{
    InjectionPlan plan;
    plan.set.name = name;
    plan.set.genre = genre;
    // The first row sets the grid even when it has no hits and is skipped below.
    plan.set.gridSize = rows.empty() ? 16 : (std::int32_t) rows.front().steps.size();

    for (const auto& row : rows)
    {
        if (countHits (row.steps) == 0)
            continue;
        if (row.isSubcategory)
        {
            SubcategoryPattern sub;
            sub.category = row.category;
            sub.name = row.name;
            sub.pattern.steps = row.steps;
            // Keyed by name, so a later row of the same name replaces the earlier one. The
            // continue keeps subcategories from becoming sequencer rows.
            plan.set.subcategoryPatterns[row.name] = std::move (sub);
            continue;
        }

        RhythmicPattern pattern;
        pattern.steps = row.steps;
        plan.set.categoryPatterns[row.category] = std::move (pattern);
        // The sequencer already has a row for this category; the pattern goes into the set, and no
        // second row is planned.
        if (rowCategories.count (row.category) != 0)
            continue;

        TrackRowSpec spec;
        spec.note = noteForCategory (row.category);
        spec.name = row.name;
        spec.category = row.category;
        spec.steps = row.steps;
        // One velocity per step, silent steps included, so both lists share the same indices.
        spec.velocities.assign (row.steps.size(), 100);
        spec.length = (int) row.steps.size();
        plan.newRows.push_back (std::move (spec));
    }
    return plan;
}

std::vector<int> rowsOfSetCategories (const std::vector<DrumCategory>& rowCategories, const PatternSet& set)
{
    std::vector<int> rows;
    // Gives the positions of existing rows whose category the set has a main pattern for, in
    // ascending order; subcategory patterns do not count.
    for (size_t i = 0; i < rowCategories.size(); ++i)
        if (set.categoryPatterns.count (rowCategories[i]) != 0)
            rows.push_back ((int) i);
    return rows;
}

std::unique_ptr<juce::AudioBuffer<float>> copySection (const juce::AudioBuffer<float>& loop, double sampleRate,
                                                       float startSeconds, float endSeconds)
{
    const auto length = loop.getNumSamples();
    const auto first = sampleAt (startSeconds, sampleRate, length);
    // Both ends are clamped to the loop, so first + count never passes its length. At 44100 Hz,
    // 0.5 to 1.0 seconds gives first 22050 and count 22050; a reversed range gives a negative
    // count and null.
    const auto count = sampleAt (endSeconds, sampleRate, length) - first;
    if (count <= 0 || loop.getNumChannels() == 0)
        return nullptr;

    auto section = std::make_unique<juce::AudioBuffer<float>> (loop.getNumChannels(), count);
    // A new AudioBuffer holds undefined samples, so a silent loop needs an explicit clear.
    if (loop.hasBeenCleared())
        section->clear();
    else
        for (int c = 0; c < loop.getNumChannels(); ++c)
            section->copyFrom (c, 0, loop, c, first, count);
    return section;
}

} // namespace tx5::BrowserPatternLearning
