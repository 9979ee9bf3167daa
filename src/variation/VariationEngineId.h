#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tx5
{

/** The variation engines by number, as the browser stores them. */
enum class VariationEngineId : int
{
    simple = 0,
    creative = 1,
    dynamic = 2,
    impact = 3,
    directMorph = 4,
    spectralClone = 5,
    powerSynth = 6,
    ddspNoise = 7
};

/** The id string that events and settings use ("simple", "direct_morph", ...); any other value gives "simple". */
juce::String variationEngineIdToString (VariationEngineId id);

/** The number of engines, ids 0 to this less one. */
int variationEngineCount() noexcept;

/** The engine's ARGB colour as hexadecimal text for juce::Colour::fromString; empty for an unknown id. */
juce::String variationEngineColourText (VariationEngineId id);

/** Exact, case-sensitive match of the eight id strings; anything else gives simple. */
VariationEngineId variationEngineFromString (const juce::String& name);

/** Exact, case-sensitive match of the eight id strings; nothing for any other text. */
std::optional<VariationEngineId> findVariationEngineId (const juce::String& name);

} // namespace tx5
