#pragma once

#include "patterns/MultiBandExtractor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tx5
{

/** What reading and extracting a loop for pattern learning gave. */
struct LoopExtraction
{
    enum class Outcome
    {
        extracted,  // the extraction ran: its own success flag says whether it made anything
        unreadable, // no reader, longer than the bound, or the read or the extraction failed
        abandoned   // its page went before the extraction ended
    };

    Outcome outcome = Outcome::unreadable;
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double sampleRate = 0.0;
    MultiBandExtractor::Result extraction;
};

/** The read and the extraction of a loop that pattern learning runs off the message thread. */
struct BrowserLoopExtraction
{
    /** A loop is never this long: a longer file is refused before it is decoded. */
    static constexpr double maxLoopSeconds = 600.0;

    /** Reads the loop with a format manager of its own, then extracts it; once abandoned is set the extraction
        is skipped or stopped at its next step. Every failure, an allocation's among them, gives unreadable.
        Any thread but the audio thread. */
    static LoopExtraction run (const juce::File& loop, const MultiBandExtractor::Config& config,
                               const std::atomic<bool>& abandoned);

    /** Tests only, set while no extraction runs: replaces the read (false when it fails; it may throw), and is
        called before the extraction (it may throw or wait). */
    static inline std::function<bool (const juce::File&, juce::AudioBuffer<float>&, double&)> readForTests;
    static inline std::function<void()> beforeExtractionForTests;
};

} // namespace tx5
