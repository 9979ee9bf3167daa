#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace tx5::tx4juce
{

/** What the preset index keeps of one stored effect chain. */
struct PresetMetadata
{
    juce::String presetId;
    juce::String name;
    juce::String description;
    juce::String category;
    juce::String author;
    juce::Time createdAt;
    juce::Time modifiedAt;
    int effectCount = 0;

    /** Times in JUCE's ISO 8601 form with dividers and milliseconds. */
    juce::var toVar() const;
    /** Missing or mistyped members read as empty text, the zero time or 0; a non-object gives empty fields. */
    static PresetMetadata fromVar (const juce::var& value);
};

struct PresetEffect
{
    juce::String effectType;
    juce::String effectName;
    bool enabled = true;
    bool bypassed = false;
    std::map<juce::String, float> parameters;

    juce::var toVar() const;
    /** A missing "enabled" reads as false; a non-object gives a new entry (enabled, no parameters). */
    static PresetEffect fromVar (const juce::var& value);
};

struct EffectChainPreset
{
    PresetMetadata metadata;
    std::vector<PresetEffect> effects;

    juce::var toVar() const;
    /** Anything that is not an object gives an empty preset. */
    static EffectChainPreset fromVar (const juce::var& value);
};

} // namespace tx5::tx4juce
