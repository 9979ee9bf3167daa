/*
 * Turns a tag set into short text for display. Discard hides all other bits, and tagMaskToString
 * only adds the custom case in front of drumTagsToString.
 */
#include "analysis/classify/HitTags.h"

namespace tx5
{

juce::String drumTagsToString (HitTags tags)
{
    if ((tags & hitTag::discard) != 0)
        return "DISCARD";

    // The position is the bit number: tags 5 has bits 0 and 2 set and gives "K&H".
    static constexpr const char* codes[] = { "K", "S", "H", "C", "P", "R", "CL", "T" };
    juce::StringArray parts;
    for (int bit = 0; bit < 8; ++bit)
        if ((tags & (1 << bit)) != 0)
            parts.add (codes[bit]);
    return parts.isEmpty() ? juce::String ("?") : parts.joinIntoString ("&");
}

juce::String tagMaskToString (HitTags tags)
{
    if ((tags & hitTag::discard) == 0 && (tags & hitTag::custom) != 0)
        return "CUSTOM";
    return drumTagsToString (tags);
}

} // namespace tx5
