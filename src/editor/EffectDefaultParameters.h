#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace tx5::tx4juce
{

/** Which defaults an added effect gets: the editor's first effects section uses Initial, the section that a
    loaded edit session brings uses AfterSessionLoad. */
enum class DefaultParameterTable
{
    Initial,
    AfterSessionLoad,
};

/** The values a newly added effect of this type starts with in the editor's value maps: all, some or none
    of its parameters. The type id is matched exactly; an unknown type gives an empty map. */
std::map<juce::String, float> getDefaultEffectParameters (const juce::String& effectType, DefaultParameterTable table);

} // namespace tx5::tx4juce
