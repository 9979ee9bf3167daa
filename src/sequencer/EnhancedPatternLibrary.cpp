#include "sequencer/EnhancedPatternLibrary.h"

#include "core/ClockSeed.h"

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

struct Chances
{
    float removal;
    float addition;
};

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

EnhancedPatternLibrary::EnhancedPatternLibrary (const UserPatternDatabase& userPatterns) : userPatterns_ (userPatterns)
{
}

std::vector<std::uint8_t> EnhancedPatternLibrary::generateCategoryPattern (const juce::String& genre,
                                                                           DrumCategory category, int length,
                                                                           float variationAmount,
                                                                           bool useUserPatterns) const
{
    log ("generateCategoryPattern: genre=" + genre + ", category=" + getDrumCategoryName (category));
    const auto rowLength = std::max (length, 0);
    std::vector<std::uint8_t> result ((size_t) rowLength, 0);
    auto random = clockSeededRandom();

    std::vector<std::vector<std::uint8_t>> candidates;
    if (useUserPatterns)
    {
        for (const auto& p : userPatterns_.getPatternsForGenreAndCategory (genre, category))
            candidates.push_back (p.steps);
        for (const auto& p : userPatterns_.getPatternsForCategory (category))
        {
            if (p.genre.isNotEmpty() && p.genre == genre)
                continue;
            if (random.nextFloat() < 0.5f)
                candidates.push_back (p.steps);
        }
    }

    if (candidates.empty())
    {
        log ("No user patterns - returning empty");
        return result;
    }

    auto chosen = candidates[(size_t) random.nextInt ((int) candidates.size())];
    if ((int) chosen.size() != rowLength)
        chosen = resamplePattern (chosen, (int) chosen.size(), rowLength);

    if (variationAmount > 0.0f)
        chosen = applyVariation (chosen, category, variationAmount);
    return chosen;
}

std::vector<std::uint8_t> EnhancedPatternLibrary::applyVariation (const std::vector<std::uint8_t>& steps,
                                                                  DrumCategory category, float amount)
{
    if (! (amount > 0.0f))
        return steps;

    const auto chances = chancesFor (category, std::min (amount, 1.0f));
    auto random = clockSeededRandom();
    auto varied = steps;
    for (auto& step : varied)
    {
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

std::vector<std::uint8_t> EnhancedPatternLibrary::resamplePattern (const std::vector<std::uint8_t>& steps,
                                                                   int sourceLength, int targetLength)
{
    if (sourceLength == targetLength)
        return steps;

    std::vector<std::uint8_t> result ((size_t) std::max (targetLength, 0), 0);
    for (int i = 0; i < (int) result.size(); ++i)
    {
        const auto from = (std::int64_t) i * sourceLength / targetLength;
        if (from >= 0 && from < (std::int64_t) steps.size())
            result[(size_t) i] = steps[(size_t) from];
    }
    return result;
}

} // namespace tx5
