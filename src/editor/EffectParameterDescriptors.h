#pragma once

#include "editor/ParameterDescriptor.h"

#include <vector>

namespace tx5::tx4juce
{

/** The fifteen note divisions of the tempo-synced effects, stored as their index 0 to 14. */
const juce::StringArray& getNoteDivisionNames();

/** The parameters the panel shows for one effect type, in panel order. The type id is matched exactly;
    an unknown type gives an empty list. */
std::vector<ParameterDescriptor> getEffectParameterDescriptors (const juce::String& effectType);

} // namespace tx5::tx4juce
