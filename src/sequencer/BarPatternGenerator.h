#pragma once

#include "analysis/classify/DrumCategory.h"
#include "sequencer/PatternAnalyzer.h"
#include "sequencer/RhythmicType.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tx5
{

/** Makes one bar of a drum row as a variation, a fill or a break, from the pattern source's patterns of the
    genre, using the row it replaces as context; invents the bar when the source has nothing. Message thread:
    its one process-wide engine is not locked. */
class BarPatternGenerator
{
public:
    enum class Mode : int
    {
        Variation = 0,
        Fill = 1,
        Break = 2
    };

    using Steps = std::vector<std::uint8_t>;

    /** gridSize / numBars steps (gridSize when numBars is 0 or less); an unknown mode gives all 0. barIndex is
        only logged. */
    static Steps generateBar (const juce::String& genre, DrumCategory category, const Steps& currentPattern,
                              int barIndex, int gridSize, Mode mode, int numBars);

    static Steps generateVariationBar (const juce::String& genre, DrumCategory category,
                                       const PatternAnalyzer::Result& context, int stepsPerBar, int gridSize);
    static Steps generateFillBar (const juce::String& genre, DrumCategory category,
                                  const PatternAnalyzer::Result& context, int stepsPerBar, int gridSize);
    static Steps generateBreakBar (const juce::String& genre, DrumCategory category,
                                   const PatternAnalyzer::Result& context, int stepsPerBar, int gridSize);

    /** Steps barIndex * barLength up to the next bar or the end; barLength zeros past the end. */
    static Steps extractBar (const Steps& pattern, int barIndex, int barLength);

    static RhythmicType defaultTypeForCategory (DrumCategory category);
    static juce::String modeName (Mode mode);

    /** The target type a fill or a break of the mode asks the source for; the context's type for a variation. */
    static RhythmicType targetTypeFor (Mode mode, RhythmicType contextType, DrumCategory category);

    BarPatternGenerator() = delete;
};

} // namespace tx5
