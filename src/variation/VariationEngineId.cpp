/*
 * Maps engine ids to their text and colour through two tables indexed by the enum's number, and
 * searches the first table to get from text back to an id.
 */
#include "variation/VariationEngineId.h"

#include <array>

namespace tx5
{

namespace
{
// Both tables stand in enum order, creative at 1 and dynamic at 2; moving an entry without the
// enum would pair ids with the wrong text or colour.
constexpr std::array<const char*, 8> idStrings { "simple",       "creative",       "dynamic",     "impact",
                                                 "direct_morph", "spectral_clone", "power_synth", "ddsp_noise" };
constexpr std::array<const char*, 8> colourTexts { "ff00FF88", "ffff69b4", "ffffd700", "ff00FFFF",
                                                  "ff9370db", "ff32cd32", "ffff4500", "ff8a2be2" };
} // namespace

int variationEngineCount() noexcept
{
    return (int) idStrings.size();
}

juce::String variationEngineColourText (VariationEngineId id)
{
    const auto index = (int) id;
    if (index < 0 || index >= (int) colourTexts.size())
        return {};
    return colourTexts[(size_t) index];
}

juce::String variationEngineIdToString (VariationEngineId id)
{
    const auto index = (int) id;
    // Starting at 1 lets 0, negative numbers and numbers from 8 up share one return of entry 0.
    if (index < 1 || index >= (int) idStrings.size())
        return idStrings[0];
    return idStrings[(size_t) index];
}

std::optional<VariationEngineId> findVariationEngineId (const juce::String& name)
{
    for (size_t i = 0; i < idStrings.size(); ++i)
        if (name == idStrings[i])
            return (VariationEngineId) i;
    return std::nullopt;
}

VariationEngineId variationEngineFromString (const juce::String& name)
{
    return findVariationEngineId (name).value_or (VariationEngineId::simple);
}

} // namespace tx5
