#pragma once

#include "analysis/classify/DrumCategory.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace tx5
{

/** A category the user defines, specialising one built-in DrumCategory. */
struct CustomCategory
{
    juce::String name;
    float minFrequency = 20.0f;
    float maxFrequency = 250.0f;
    juce::Colour color { 0x00000000 };
    juce::String letter = "?";
    int priority = 100;
    bool enabled = true;
    DrumCategory baseCategory = DrumCategory::Perc;
    juce::Uuid id = juce::Uuid::null();

    /** The object stored in "custom_categories.json". */
    juce::var toJson() const;

    /** Reads one stored element; keys missing from an object read as the file's defaults, which differ from
        the record's, and an element that is not an object gives a default record. */
    static CustomCategory fromJson (const juce::var& element);
};

/** One of the four fixed frequency bands shown beside the custom categories. */
struct BuiltInCategoryBand
{
    juce::String name;
    float minFrequency = 0.0f;
    float maxFrequency = 0.0f;
    juce::Colour color;
    juce::String description;
};

/** A colour as stored in the category files: lower-case hexadecimal ARGB without leading zeros ("ff00ffff"). */
juce::String categoryColourToText (const juce::Colour& colour);

/** Reads the hexadecimal digits of the text, skipping other characters; the last eight digits count. */
juce::Colour categoryColourFromText (const juce::String& text);

/** At most the first two characters, upper-cased. */
juce::String normaliseCategoryLetter (const juce::String& letter);

} // namespace tx5
