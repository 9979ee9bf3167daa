#pragma once

#include "analysis/classify/DrumCategory.h"
#include "sequencer/UserPatternDatabase.h"

#include <cstdint>
#include <vector>

namespace tx5
{

/** Builds one row pattern of a drum category from the user's patterns alone, fitted to the row and varied.
    Keeps no state but its store; every call that draws seeds a new juce::Random from the millisecond clock,
    so calls within one millisecond make the same choices. Message thread. */
class EnhancedPatternLibrary
{
public:
    /** A library over the process-wide user store. */
    EnhancedPatternLibrary();
    explicit EnhancedPatternLibrary (const UserPatternDatabase& userPatterns);

    /** length steps: a user pattern of the category (those of the genre, others by a coin toss; all of them
        for an empty genre), repeated or cut to length as a genre database pattern is, its hits as 1, and varied
        by amount; all 0 when there is none or useUserPatterns is false. */
    std::vector<std::uint8_t> generateCategoryPattern (const juce::String& genre, DrumCategory category, int length,
                                                       float variationAmount, bool useUserPatterns) const;

    /** Each step drawn once: a hit goes with the category's removal chance, a rest gains one with its addition
        chance; amount is clamped to 1, and nothing changes when it is not above 0. */
    static std::vector<std::uint8_t> applyVariation (const std::vector<std::uint8_t>& steps, DrumCategory category,
                                                     float amount);

private:
    const UserPatternDatabase& userPatterns_;
};

} // namespace tx5
