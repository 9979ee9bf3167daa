#pragma once

#include "core/RandomSeed.h"
#include "sequencer/RhythmicPattern.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/UserPatternDatabase.h"

namespace tx5
{

/** Answers a request for one pattern: a user pattern with the given probability, else a genre database
    pattern, else (when the database has nothing) a user pattern after all. An empty genre (no set applied
    yet) takes the user patterns of every genre and asks the database for "hip_hop". Message thread; its
    generator is not locked. */
class PatternSource
{
public:
    /** The process-wide source over the two process-wide stores. */
    static PatternSource& getInstance();

    /** A source of its own over the given stores (the program uses the instance). */
    PatternSource (UserPatternDatabase& userPatterns, RhythmicPatternDatabase& genrePatterns);

    /** The empty pattern when neither store has a pattern of the category, type and grid (0 or less: any). */
    RhythmicPattern getRandomPattern (const juce::String& genre, DrumCategory category, RhythmicType type,
                                      int gridSize, float userPatternProbability);

    /** The genre asked of the database: the given one, "hip_hop" when it is empty. */
    static juce::String databaseGenre (const juce::String& genre);

    /** Steps, velocities, rolls, grid and name of a user pattern, confidence 1. */
    static RhythmicPattern fromUserPattern (const UserPattern& pattern);

private:
    RhythmicPattern useUserPattern (const std::vector<UserPattern>& kept);

    UserPatternDatabase& userPatterns_;
    RhythmicPatternDatabase& genrePatterns_;
    RandomDeviceEngine random_;

    JUCE_DECLARE_NON_COPYABLE (PatternSource)
};

} // namespace tx5
