#pragma once

#include "analysis/classify/DrumCategory.h"

#include <juce_core/juce_core.h>

namespace tx5
{

/** The coarse role of a sequencer row. */
enum class PatternRole : int
{
    Kick = 0,
    Snare = 1,
    HiHat = 2,
    Perc = 3
};

PatternRole patternRoleFromCategory (DrumCategory category);
juce::String patternRoleName (PatternRole role);

/** First matching substring rule of the lower-cased name; Kick when none matches. */
PatternRole patternRoleFromName (const juce::String& name);

DrumCategory patternRoleToCategory (PatternRole role);

} // namespace tx5
