#pragma once

#include "patterns/MultiBandExtractor.h"
#include "patterns/PatternPreviewDialog.h"
#include "sequencer/PatternSet.h"
#include "sequencer/StepGrid.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <set>
#include <vector>

namespace tx5
{

class UserPatternDatabase;

/** The pure rules of learning patterns from a browser loop: the extraction settings, the genres offered,
    the names and genre rows are stored under, and what an accepted result puts into the sequencer. Any thread. */
namespace BrowserPatternLearning
{
    using Rows = std::vector<PatternPreviewDialog::CategoryPattern>;

    /** The extractor's defaults, told the sequencer's tempo when it is above 0. */
    MultiBandExtractor::Config extractionConfig (double sequencerTempo);

    /** Whether some category pattern of the extraction has a hit. */
    bool hasCategoryHit (const MultiBandExtractor::Result& extraction);

    /** The user's genres, then the database's not yet among them (exact names); the ten defaults when both are
        empty; sorted ignoring case. */
    juce::StringArray genreList (const juce::StringArray& userGenres, const juce::StringArray& databaseGenres);

    /** Trimmed and lower-cased; "unknown" when empty. */
    juce::String normaliseGenre (const juce::String& genre);

    /** The result's pattern name, else the loop's file name without extension. */
    juce::String baseName (const juce::String& patternName, const juce::String& loopName);

    /** base + "_" + the row's name for a sub-category row with a sub-category, else its category's name. */
    juce::String storedName (const juce::String& base, const PatternPreviewDialog::CategoryPattern& row);

    int countHits (const std::vector<std::uint8_t>& steps);

    /** Learns every row with a hit into the store in order, then saves once; returns how many were learned. */
    int storeRows (UserPatternDatabase& store, const Rows& rows, const juce::String& base, const juce::String& genre);

    /** The note of a row added for the category: General MIDI, 0 for unclassified, custom and discard, 36
        for values past the last category. */
    int noteForCategory (DrumCategory category);

    /** The set the sequencer takes and the rows to add for categories it has no row of. */
    struct InjectionPlan
    {
        PatternSet set;
        std::vector<TrackRowSpec> newRows;
    };

    /** One bar of the rows with hits: sub-category rows by name, others by category (a later row replacing an
        earlier one); every row of a category outside rowCategories adds a row, two of one category two rows. */
    InjectionPlan planInjection (const Rows& rows, const juce::String& name, const juce::String& genre,
                                 const std::set<DrumCategory>& rowCategories);

    /** The indices of rows whose category has a pattern in the set. */
    std::vector<int> rowsOfSetCategories (const std::vector<DrumCategory>& rowCategories, const PatternSet& set);

    /** Samples from truncate (start x rate), at least 0, to truncate (end x rate), at most the length, of every
        channel; null when that stretch is empty. */
    std::unique_ptr<juce::AudioBuffer<float>> copySection (const juce::AudioBuffer<float>& loop, double sampleRate,
                                                           float startSeconds, float endSeconds);
} // namespace BrowserPatternLearning

} // namespace tx5
