/*
 * Produces one bar of steps for a drum row. generateBar works out the bar length, derives a
 * context from the current row and passes both to the generator for the mode. Each generator first
 * asks the pattern source for a rhythmic type: a variation then takes a random bar of the answer,
 * a fill the busiest and a break the emptiest. If the source returns no steps, the bar is made
 * from random hits. The random choices made here share one engine, and generateBar finally forces
 * the result to the exact bar length.
 */
#include "sequencer/BarPatternGenerator.h"

#include "core/RandomSeed.h"
#include "sequencer/PatternSource.h"

#include <algorithm>
#include <numeric>

namespace tx5
{

namespace
{
constexpr float userPatternProbability = 0.7f;

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[BarPatternGenerator] " + text);
}

RandomDeviceEngine& engine()
{
    // Created on first use and kept, so successive bars continue one random sequence instead of
    // reseeding.
    static RandomDeviceEngine instance;
    return instance;
}

using Steps = BarPatternGenerator::Steps;

int hitCount (const Steps& steps)
{
    // Any non-zero value counts as one hit, whatever its size.
    return (int) std::count_if (steps.begin(), steps.end(), [] (std::uint8_t s) { return s != 0; });
}

/** max (1, pattern size / bar length): a pattern shorter than a bar is one bar. */
int barCount (const Steps& pattern, int barLength)
{
    // Integer division leaves out an incomplete last bar: 40 steps in bars of 16 count as 2, so
    // the final 8 are never chosen.
    return barLength > 0 ? std::max (1, (int) pattern.size() / barLength) : 1;
}

/** The bar with the most (or, when fewest is set, the fewest) hits, the earliest among equals. */
Steps extremeBar (const Steps& pattern, int barLength, bool fewest)
{
    const auto bars = barCount (pattern, barLength);
    int best = 0;
    int bestHits = hitCount (BarPatternGenerator::extractBar (pattern, 0, barLength));
    for (int k = 1; k < bars; ++k)
    {
        const auto hits = hitCount (BarPatternGenerator::extractBar (pattern, k, barLength));
        // Strict comparisons keep the earlier bar on a tie: hit counts of 4, 2 and 2 give bar 1
        // for the fewest and bar 0 for the most.
        if (fewest ? hits < bestHits : hits > bestHits)
        {
            best = k;
            bestHits = hits;
        }
    }
    return BarPatternGenerator::extractBar (pattern, best, barLength);
}

/** stepsPerBar steps with hits at the first n indices of a uniform shuffle. */
Steps randomHits (int stepsPerBar, int n)
{
    Steps bar ((size_t) std::max (stepsPerBar, 0), 0);
    // Shuffling indices gives distinct positions, so the bar has exactly n hits, or is full when n
    // exceeds its length. Independent draws could land on the same step twice.
    std::vector<int> order (bar.size());
    std::iota (order.begin(), order.end(), 0);
    std::shuffle (order.begin(), order.end(), engine().get());
    for (int i = 0; i < std::min (n, (int) order.size()); ++i)
        bar[(size_t) order[(size_t) i]] = 1;
    return bar;
}

RhythmicPattern askSource (const juce::String& genre, DrumCategory category, RhythmicType type, int gridSize)
{
    // The request carries the size of the whole grid, not of one bar, so callers must be ready to
    // cut a bar out of the answer.
    return PatternSource::getInstance().getRandomPattern (genre, category, type, gridSize, userPatternProbability);
}
} // namespace

RhythmicType BarPatternGenerator::defaultTypeForCategory (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Snare: return RhythmicType::Backbeat;
        case DrumCategory::HiHat: return RhythmicType::Straight8th;
        case DrumCategory::Perc: return RhythmicType::Syncopated;
        default: return RhythmicType::Foundation;
    }
}

juce::String BarPatternGenerator::modeName (Mode mode)
{
    switch (mode)
    {
        case Mode::Variation: return "Variation";
        case Mode::Fill: return "Fill";
        case Mode::Break: return "Break";
        default: return "Unknown";
    }
}

RhythmicType BarPatternGenerator::targetTypeFor (Mode mode, RhythmicType contextType, DrumCategory category)
{
    // A fill mostly moves to a busier type and a break to a calmer one. A Dense context, for
    // example, becomes Rolling for a snare fill, stays Dense for other fills and becomes
    // Syncopated for a break. The defaults catch every type not listed: Dense for a fill, Sparse
    // for a break.
    const auto snare = category == DrumCategory::Snare;
    if (mode == Mode::Fill)
    {
        switch (contextType)
        {
            case RhythmicType::Foundation:
            case RhythmicType::Backbeat:
            case RhythmicType::Accent: return RhythmicType::Syncopated;
            case RhythmicType::Sparse: return snare ? RhythmicType::Backbeat : RhythmicType::Foundation;
            case RhythmicType::Dense:
            case RhythmicType::Straight16th: return snare ? RhythmicType::Rolling : RhythmicType::Dense;
            case RhythmicType::Rolling: return RhythmicType::Rolling;
            default: return RhythmicType::Dense;
        }
    }
    if (mode == Mode::Break)
    {
        switch (contextType)
        {
            case RhythmicType::Syncopated:
            case RhythmicType::Straight8th: return snare ? RhythmicType::Backbeat : RhythmicType::Foundation;
            case RhythmicType::Dense:
            case RhythmicType::Rolling:
            case RhythmicType::Straight16th: return RhythmicType::Syncopated;
            default: return RhythmicType::Sparse;
        }
    }
    return contextType;
}

Steps BarPatternGenerator::extractBar (const Steps& pattern, int barIndex, int barLength)
{
    if (barLength <= 0 || barIndex < 0)
        return Steps ((size_t) std::max (barLength, 0), 0);

    // The 64-bit product cannot overflow for a large index and length.
    const auto start = (std::int64_t) barIndex * barLength;
    if (start >= (std::int64_t) pattern.size())
        return Steps ((size_t) barLength, 0);

    // An incomplete last bar comes back short, not padded: bar 1 of 20 steps with a length of 16
    // has 4 steps, while bar 2 lies past the end and gives 16 zeros. Callers needing a fixed
    // length must resize.
    const auto end = std::min ((std::int64_t) pattern.size(), start + barLength);
    return Steps (pattern.begin() + start, pattern.begin() + end);
}

Steps BarPatternGenerator::generateBar (const juce::String& genre, DrumCategory category, const Steps& currentPattern,
                                        int barIndex, int gridSize, Mode mode, int numBars)
{
    const auto barsDivisor = numBars > 0 ? numBars : 1;
    // 64 steps in 4 bars give 16 each; a remainder is dropped, so 30 in 4 give 7. A negative grid
    // size becomes 0 and yields an empty bar.
    const auto stepsPerBar = std::max (gridSize / barsDivisor, 0);
    log ("generateBar: genre=" + genre + ", category=" + getDrumCategoryName (category) + ", bar="
         + juce::String (barIndex) + ", mode=" + modeName (mode) + ", stepsPerBar=" + juce::String (stepsPerBar));

    PatternAnalyzer::Result context;
    if (currentPattern.empty())
    {
        context.density = 0.25f;
        context.hits = 2;
        context.startsOnDownbeat = true;
        context.rhythmicType = defaultTypeForCategory (category);
    }
    else
    {
        context = PatternAnalyzer::analyze (currentPattern, gridSize, category);
    }
    log ("  Context type: " + rhythmicTypeToString (context.rhythmicType));

    Steps bar;
    switch (mode)
    {
        case Mode::Variation: bar = generateVariationBar (genre, category, context, stepsPerBar, gridSize); break;
        case Mode::Fill: bar = generateFillBar (genre, category, context, stepsPerBar, gridSize); break;
        case Mode::Break: bar = generateBreakBar (genre, category, context, stepsPerBar, gridSize); break;
        default: break;
    }

    // Pads a short bar taken from the source with silence, and turns the empty bar of an unknown
    // mode into zeros.
    bar.resize ((size_t) stepsPerBar, 0);
    return bar;
}

Steps BarPatternGenerator::generateVariationBar (const juce::String& genre, DrumCategory category,
                                                 const PatternAnalyzer::Result& context, int stepsPerBar, int gridSize)
{
    const auto p = askSource (genre, category, context.rhythmicType, gridSize);
    if (! p.steps.empty())
    {
        // Both limits are inclusive, hence the - 1; barCount is at least 1, so the range is valid
        // even for a pattern shorter than a bar.
        std::uniform_int_distribution<int> pick (0, barCount (p.steps, stepsPerBar) - 1);
        return extractBar (p.steps, pick (engine().get()), stepsPerBar);
    }

    log ("  No pattern found, generating based on density");
    // Follows the row's density but keeps at least one hit: 16 steps at 0.25 give 4, at 0.03 they
    // give 1. The inner max keeps the upper limit from falling below the lower one when the bar
    // has no steps.
    const auto n = juce::jlimit (1, std::max (stepsPerBar, 1), (int) ((float) stepsPerBar * context.density));
    return randomHits (stepsPerBar, n);
}

Steps BarPatternGenerator::generateFillBar (const juce::String& genre, DrumCategory category,
                                            const PatternAnalyzer::Result& context, int stepsPerBar, int gridSize)
{
    const auto p = askSource (genre, category, targetTypeFor (Mode::Fill, context.rhythmicType, category), gridSize);
    if (! p.steps.empty())
        return extremeBar (p.steps, stepsPerBar, false);

    log ("  No pattern found, generating busy fill");
    // About 60 percent of the bar, at least 2 hits but never more than it has steps: 16 steps give
    // 9, 2 give 2 and 1 gives 1.
    const auto n = std::min (std::max (std::min (stepsPerBar, (int) ((float) stepsPerBar * 0.6f)), 2), stepsPerBar);
    auto bar = randomHits (stepsPerBar, n);
    if (category == DrumCategory::Snare || category == DrumCategory::Perc)
    {
        const auto size = bar.size();
        // Snare and percussion fills end in a run of hits: the last two steps from 3 steps up, the
        // last three from 4 up. These come on top of the random hits, so a bar of 16 can reach 12.
        if (size >= 3)
            bar[size - 1] = bar[size - 2] = 1;
        if (size >= 4)
            bar[size - 3] = 1;
    }
    return bar;
}

Steps BarPatternGenerator::generateBreakBar (const juce::String& genre, DrumCategory category,
                                             const PatternAnalyzer::Result& context, int stepsPerBar, int gridSize)
{
    const auto p = askSource (genre, category, targetTypeFor (Mode::Break, context.rhythmicType, category), gridSize);
    if (! p.steps.empty())
        return extremeBar (p.steps, stepsPerBar, true);

    log ("  No pattern found, generating sparse break");
    Steps bar ((size_t) std::max (stepsPerBar, 0), 0);
    // A draw of 0.3 or less leaves the bar silent, otherwise it gets a single hit. The empty check
    // also protects the unsigned size() - 1 below, which would wrap around at 0.
    if (engine().nextUnitFloat() > 0.3f && ! bar.empty())
    {
        std::uniform_int_distribution<size_t> pick (0, bar.size() - 1);
        bar[pick (engine().get())] = 1;
    }
    return bar;
}

} // namespace tx5
