/*
 * Looks up the starting values of a new effect in one constant table shared by both default sets.
 * Each row carries a mask of the sets it belongs to; the lookup turns the requested set into a
 * single bit and collects the rows that match both type and bit. A type without rows and a type
 * whose rows all belong to the other set look the same to the caller, as both give an empty map.
 */
#include "editor/EffectDefaultParameters.h"

namespace tx5::tx4juce
{
namespace
{

// Bit flags, so that one row can serve both sets: both is 1 | 2 = 3, which passes the test against
// either bit.
enum Tables
{
    onlyInitial = 1,
    onlyAfterLoad = 2,
    both = onlyInitial | onlyAfterLoad,
};

struct DefaultRow
{
    const char* type;
    const char* paramId;
    float value;
    int tables;
};

// Row order does not affect the result unless a type and id occur twice within one set, where the
// later row would win. Stutter, tapestop and reverse have rows for the after-load set alone, so
// the initial set gives them an empty map. The stutter's note division 3 is an index, naming
// "1/16" in the list of divisions.
const DefaultRow defaultRows[] = {
    { "compressor", "threshold", -12.0f, both },
    { "compressor", "ratio", 4.0f, both },
    { "compressor", "attack", 10.0f, both },
    { "compressor", "release", 100.0f, both },

    { "eq", "low_gain", 0.0f, both },
    { "eq", "mid_gain", 0.0f, both },
    { "eq", "high_gain", 0.0f, both },

    { "eq6", "low_gain", 0.0f, both },
    { "eq6", "low_mid_gain", 0.0f, both },
    { "eq6", "mid1_gain", 0.0f, both },
    { "eq6", "mid2_gain", 0.0f, both },
    { "eq6", "high_mid_gain", 0.0f, both },
    { "eq6", "high_gain", 0.0f, both },

    { "limiter", "ceiling", -0.1f, both },
    { "limiter", "gain", 0.0f, both },
    { "limiter", "release", 10.0f, both },
    { "limiter", "auto_gain", 1.0f, both },

    { "delay", "tempo_sync", 1.0f, both },
    { "delay", "bpm", 120.0f, both },
    { "delay", "note_division_index", 0.0f, both },
    { "delay", "feedback", 0.3f, both },
    { "delay", "mix", 0.3f, both },

    { "reverb", "room_size", 0.5f, both },
    { "reverb", "damping", 0.5f, both },
    { "reverb", "width", 1.0f, onlyInitial },
    { "reverb", "wet_level", 0.33f, both },
    { "reverb", "dry_level", 0.4f, both },

    { "chorus", "rate", 1.0f, both },
    { "chorus", "depth", 0.25f, both },
    { "chorus", "centre_delay", 7.0f, onlyInitial },
    { "chorus", "feedback", 0.0f, onlyInitial },
    { "chorus", "mix", 0.5f, both },

    { "flanger", "rate", 0.5f, both },
    { "flanger", "depth", 1.0f, both },
    { "flanger", "centre_delay", 2.0f, onlyInitial },
    { "flanger", "feedback", 0.7f, onlyInitial },
    { "flanger", "mix", 0.5f, both },

    { "phaser", "rate", 1.0f, both },
    { "phaser", "depth", 1.0f, both },
    { "phaser", "centre_frequency", 1300.0f, onlyInitial },
    { "phaser", "feedback", 0.7f, onlyInitial },
    { "phaser", "mix", 0.5f, both },

    { "bitcrusher", "bit_depth", 8.0f, both },
    { "bitcrusher", "sample_rate_reduction", 1.0f, both },
    { "bitcrusher", "mix", 1.0f, both },

    { "stutter", "tempo_sync", 1.0f, onlyAfterLoad },
    { "stutter", "bpm", 120.0f, onlyAfterLoad },
    { "stutter", "note_division_index", 3.0f, onlyAfterLoad },
    { "stutter", "rate", 16.0f, onlyAfterLoad },
    { "stutter", "length", 0.25f, onlyAfterLoad },
    { "stutter", "chunk_size", 0.1f, onlyAfterLoad },
    { "stutter", "intensity", 1.0f, onlyAfterLoad },
    { "stutter", "position", 0.5f, onlyAfterLoad },

    { "tapestop", "tempo_sync", 1.0f, onlyAfterLoad },
    { "tapestop", "bpm", 120.0f, onlyAfterLoad },
    { "tapestop", "note_division_index", 0.0f, onlyAfterLoad },
    { "tapestop", "intensity", 0.7f, onlyAfterLoad },
    { "tapestop", "duration", 0.4f, onlyAfterLoad },
    { "tapestop", "start_position", 1.0f, onlyAfterLoad },
    { "tapestop", "fade_in", 0.2f, onlyAfterLoad },
    { "tapestop", "onset_smoothness", 0.3f, onlyAfterLoad },

    { "reverse", "intensity", 1.0f, onlyAfterLoad },
    { "reverse", "mode", 1.0f, onlyAfterLoad },
    { "reverse", "region_start", 0.0f, onlyAfterLoad },
    { "reverse", "region_end", 1.0f, onlyAfterLoad },
    { "reverse", "crossfade", 0.02f, onlyAfterLoad },
};

} // namespace

std::map<juce::String, float> getDefaultEffectParameters (const juce::String& effectType, DefaultParameterTable table)
{
    // Any table value other than Initial selects the after-load bit, so a new enumerator would
    // need its own case here.
    const int wanted = table == DefaultParameterTable::Initial ? onlyInitial : onlyAfterLoad;
    std::map<juce::String, float> defaults;
    // For "reverb" after a session load the wanted bit is 2. The width row has mask 1, and 1 & 2
    // is 0, so it is skipped and four of the five rows come back. An absent id therefore means
    // that the set has no default for it, not that the default is zero.
    for (const auto& row : defaultRows)
        if ((row.tables & wanted) != 0 && effectType == row.type)
            defaults[row.paramId] = row.value;
    return defaults;
}

} // namespace tx5::tx4juce
