/*
 * Maps between sequencer row roles, drum categories and names. Going to a role loses detail: a
 * category other than kick, snare or hi-hat becomes Perc, so Other comes back from the round trip
 * as Perc.
 */
#include "sequencer/PatternRole.h"

namespace tx5
{

PatternRole patternRoleFromCategory (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick:  return PatternRole::Kick;
        case DrumCategory::Snare: return PatternRole::Snare;
        case DrumCategory::HiHat: return PatternRole::HiHat;
        default:                  return PatternRole::Perc;
    }
}

juce::String patternRoleName (PatternRole role)
{
    switch (role)
    {
        case PatternRole::Kick:  return "Kick";
        case PatternRole::Snare: return "Snare";
        case PatternRole::HiHat: return "HiHat";
        case PatternRole::Perc:  return "Perc";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "Unknown";
}

PatternRole patternRoleFromName (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    const auto containsAny = [&lower] (std::initializer_list<const char*> keys)
    {
        for (auto* key : keys)
            if (lower.contains (key))
                return true;
        return false;
    };

    // The order of the rules decides names that match several: "Bass Hat" gives Kick and "Snare
    // Rim" gives Snare.
    if (containsAny ({ "kick", "bass", "bd" }))
        return PatternRole::Kick;
    if (containsAny ({ "snare", "sd" }))
        return PatternRole::Snare;
    if (containsAny ({ "hat", "hh", "hi-hat", "hihat" }))
        return PatternRole::HiHat;
    if (containsAny ({ "perc", "tom", "rim", "shaker", "clap" }))
        return PatternRole::Perc;
    // An empty name ends here too, as does the "Unknown" of patternRoleName().
    return PatternRole::Kick;
}

DrumCategory patternRoleToCategory (PatternRole role)
{
    switch (role)
    {
        case PatternRole::Kick:  return DrumCategory::Kick;
        case PatternRole::Snare: return DrumCategory::Snare;
        case PatternRole::HiHat: return DrumCategory::HiHat;
        case PatternRole::Perc:  return DrumCategory::Perc;
    }
    return DrumCategory::Other;
}

} // namespace tx5
