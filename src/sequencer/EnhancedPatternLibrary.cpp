/*
 * Turns one stored user pattern of a drum category into a row of the wanted length. Stored
 * patterns are gathered into a candidate list, one is drawn from it, tiled to the row length and
 * then varied at random, in that order, so the variation acts on the steps the caller receives.
 * The store is only read, and an empty candidate list ends the work early with a silent row.
 */
#include "sequencer/EnhancedPatternLibrary.h"

#include "core/ClockSeed.h"
#include "sequencer/SequencerPatternRules.h"

#include <algorithm>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[EnhancedPatternLibrary] " + text);
}

juce::Random clockSeededRandom()
{
    return juce::Random ((juce::int64) clockSeed());
}

// Odds for a single step: the first applies when the step is a hit, the second when it is a rest.
struct Chances
{
    float removal;
    float addition;
};

// Expects an amount already limited to 1. A hi-hat at 0.5 gets 0.075 for removal and 0.175 for
// addition.
Chances chancesFor (DrumCategory category, float amount)
{
    switch (category)
    {
        case DrumCategory::Kick: return { amount * 0.05f, amount * 0.15f };
        case DrumCategory::Snare: return { amount * 0.05f, amount * 0.2f };
        case DrumCategory::HiHat: return { amount * 0.15f, amount * 0.35f };
        default: return { amount * 0.1f, amount * 0.25f };
    }
}
} // namespace

EnhancedPatternLibrary::EnhancedPatternLibrary() : EnhancedPatternLibrary (UserPatternDatabase::getInstance())
{
}

// Holds a reference, not a copy, so the store must outlive this object.
EnhancedPatternLibrary::EnhancedPatternLibrary (const UserPatternDatabase& userPatterns) : userPatterns_ (userPatterns)
{
}

std::vector<std::uint8_t> EnhancedPatternLibrary::generateCategoryPattern (const juce::String& genre,
                                                                           DrumCategory category, int length,
                                                                           float variationAmount,
                                                                           bool useUserPatterns) const
{
    log ("generateCategoryPattern: genre=" + genre + ", category=" + getDrumCategoryName (category));
    // A negative length counts as 0; cast to size_t unchanged, it would become a huge size.
    const auto rowLength = std::max (length, 0);
    std::vector<std::uint8_t> result ((size_t) rowLength, 0);
    auto random = clockSeededRandom();

    std::vector<std::vector<std::uint8_t>> candidates;
    if (useUserPatterns)
    {
        // No genre yet (no set applied): every pattern of the category is the genre's own.
        for (const auto& p : genre.isEmpty() ? userPatterns_.getPatternsForCategory (category)
                                             : userPatterns_.getPatternsForGenreAndCategory (genre, category))
            candidates.push_back (p.steps);
        // Patterns of other genres join at even odds. If the genre has none of its own and every
        // toss fails, the list stays empty although the category has patterns.
        if (genre.isNotEmpty())
        {
            for (const auto& p : userPatterns_.getPatternsForCategory (category))
            {
                if (p.genre == genre)
                    continue;
                if (random.nextFloat() < 0.5f)
                    candidates.push_back (p.steps);
            }
        }
    }

    // Has to come before the draw below, because nextInt needs a range above 0.
    if (candidates.empty())
    {
        log ("No user patterns - returning empty");
        return result;
    }

    // Fitted as the genre database's patterns are: repeated over a longer row, cut to a shorter one.
    RhythmicPattern chosen;
    chosen.steps = candidates[(size_t) random.nextInt ((int) candidates.size())];
    auto fitted = SequencerPatternRules::tile (chosen, rowLength).cells;

    if (variationAmount > 0.0f)
        fitted = applyVariation (fitted, category, variationAmount);
    return fitted;
}

std::vector<std::uint8_t> EnhancedPatternLibrary::applyVariation (const std::vector<std::uint8_t>& steps,
                                                                  DrumCategory category, float amount)
{
    // The negated comparison also catches NaN, which returns the steps unchanged.
    if (! (amount > 0.0f))
        return steps;

    const auto chances = chancesFor (category, std::min (amount, 1.0f));
    auto random = clockSeededRandom();
    auto varied = steps;
    for (auto& step : varied)
    {
        // One draw decides each step, so a removed hit cannot come back in the same pass. For a
        // kick at amount 1, a 16-step row with 4 hits loses 0.2 hits on average (4 x 0.05) and
        // gains 1.8 (12 x 0.15).
        const auto r = random.nextFloat();
        if (step != 0)
        {
            if (r < chances.removal)
                step = 0;
        }
        else if (r < chances.addition)
        {
            step = 1;
        }
    }
    return varied;
}

} // namespace tx5
