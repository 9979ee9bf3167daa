/*
 * Builds a CustomCategory from its arguments, with defaults for priority, base category and
 * enabled state, so a test spells out just the values it checks.
 */
#pragma once

#include "analysis/classify/CustomCategory.h"

namespace tx5::test
{

/** A category as the store would hold it, with a fresh id. */
inline CustomCategory makeCategory (const juce::String& name, float minHz, float maxHz, juce::uint32 argb,
                                    const juce::String& letter, int priority = 100,
                                    DrumCategory base = DrumCategory::Perc, bool enabled = true)
{
    CustomCategory category;
    category.name = name;
    category.minFrequency = minHz;
    category.maxFrequency = maxHz;
    category.color = juce::Colour (argb);
    category.letter = letter;
    category.priority = priority;
    category.baseCategory = base;
    category.enabled = enabled;
    // A default-constructed juce::Uuid is random, not null, so two categories with the same name
    // still differ by id.
    category.id = juce::Uuid();
    return category;
}

} // namespace tx5::test
