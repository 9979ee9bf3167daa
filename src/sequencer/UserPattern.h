#pragma once

#include "analysis/classify/DrumCategory.h"
#include "audio/StepData.h"
#include "sequencer/RhythmicType.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tx5
{

/** One pattern the user taught the program, as kept in "user_patterns.json". Passed by value. */
struct UserPattern
{
    /** A new id, category Kick, grid 16, 16 steps off with velocity 100, no rolls, created and used now. */
    UserPattern();

    /** A new pattern of the given steps: grid 12, 16, 24, 32 or 48 when the step count is one of them, else 16;
        one velocity of 100 per step; not yet classified. */
    UserPattern (const juce::String& name, DrumCategory category, std::vector<std::uint8_t> steps,
                 const juce::String& genre = {}, const juce::String& subcategoryName = {}, bool isSubcategory = false);

    juce::String id; // 32 lower-case hex digits of a random UUID
    juce::String name;
    juce::String genre;
    DrumCategory category = DrumCategory::Kick;
    juce::String subcategoryName;
    bool isSubcategory = false;
    int gridType = 16;
    RhythmicType rhythmicType = RhythmicType::Foundation;
    bool typeClassified = false;
    std::vector<std::uint8_t> steps;      // 0 off, anything else on
    std::vector<std::uint8_t> velocities; // as many as steps
    std::vector<StepData> rollData;       // empty, or as many as steps
    juce::Time createdAt;
    juce::Time lastUsed;
    std::int32_t useCount = 0;

    /** True when some roll record has a count of 2 or more or a roll style: only then is "rollData" written. */
    bool hasRollData() const;

    /** The pattern object of the file, keys in the file's order. */
    juce::var toJson() const;

    /** Reads a pattern object from a default pattern, repairing grid, velocities and rolls to fit the steps. */
    static UserPattern fromJson (const juce::var& json);

    static juce::String makeId();
    static bool isGridType (int steps) noexcept;
};

juce::var stepDataToJson (const StepData& data);

/** Starts from the default record; a missing velocity or intensity and a missing or zero count or source
    step count keep their defaults. Anything but an object gives the default record. */
StepData stepDataFromJson (const juce::var& json);

/** "kick", "snare", "hihat", "tom", "cymbal", "perc"; every other category "other". */
juce::String patternCategoryToText (DrumCategory category);

/** Lower-cased: "rim" is a snare, "hat" a hi-hat, "percussion", "clap" and "shaker" perc; unknown text Other. */
DrumCategory patternCategoryFromText (const juce::String& text);

} // namespace tx5
