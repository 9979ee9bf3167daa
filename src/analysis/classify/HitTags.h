#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tx5
{

/** The tag set of a labelled hit: several bits may be set; 0 is untagged. */
using HitTags = std::uint16_t;

namespace hitTag
{
constexpr HitTags kick = 1;
constexpr HitTags snare = 2;
constexpr HitTags hiHat = 4;
constexpr HitTags crash = 8;
constexpr HitTags percussion = 16;
constexpr HitTags ride = 32;
constexpr HitTags clap = 64;
constexpr HitTags tom = 128;
constexpr HitTags discard = 256;
constexpr HitTags custom = 512;
} // namespace hitTag

/** "DISCARD", else "CUSTOM", else the drum codes joined by "&" ("K&S"), else "?". For log lines. */
juce::String tagMaskToString (HitTags tags);

/** The drum codes joined by "&" ("K&S"), or "DISCARD"; "?" when no drum bit is set (the custom bit is
    not shown). */
juce::String drumTagsToString (HitTags tags);

} // namespace tx5
