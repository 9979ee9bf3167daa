#pragma once

#include "analysis/classify/DrumCategory.h"
#include "sequencer/RhythmicPattern.h"

#include <juce_core/juce_core.h>

#include <map>

namespace tx5
{

/** A named pattern of one sub-category (a channel the user named), on a base category. */
struct SubcategoryPattern
{
    DrumCategory category = DrumCategory::Perc;
    juce::String name;
    RhythmicPattern pattern;
};

/** One multi-instrument drum pattern: at most one pattern per category plus named sub-category patterns,
    with the genre and grid it was made for. A value; copies are deep. */
struct PatternSet
{
    juce::String name; // the group name
    juce::String genre;
    bool isUserPattern = false;
    std::int32_t gridSize = 16;
    std::map<DrumCategory, RhythmicPattern> categoryPatterns;         // ascending by category number
    std::map<juce::String, SubcategoryPattern> subcategoryPatterns;   // by case-sensitive name

    /** Steps of the first non-empty category pattern, else of the first non-empty sub-category pattern,
        else 16. */
    int getStepCount() const;
};

} // namespace tx5
