/*
 * Reads a loop and runs the pattern extraction on it, off the message thread, turning each way it
 * can end into an outcome. The work runs inside runAtThreadBoundary, and the abandoned flag is
 * checked after the read and again after the extraction.
 */
#include "pages/browser/BrowserLoopExtraction.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/ThreadBoundary.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tx5
{

namespace
{
/** The loop's audio and rate; false when it has no reader, is longer than the bound or its read fails. */
bool readLoop (const juce::File& loop, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    if (BrowserLoopExtraction::readForTests)
        return BrowserLoopExtraction::readForTests (loop, audio, sampleRate);

    // A manager and reader local to this call share no state with other threads.
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (loop));
    if (reader == nullptr)
        return false;
    sampleRate = reader->sampleRate;
    return readWholeFile (*reader, audio, DecodeBudget::loop(), loop);
}
} // namespace

LoopExtraction BrowserLoopExtraction::run (const juce::File& loop, const MultiBandExtractor::Config& config,
                                           const std::atomic<bool>& abandoned)
{
    // The outcome starts as unreadable, so the early return after a failed read needs to set
    // nothing.
    LoopExtraction result;
    runAtThreadBoundary ("[SampleBrowserPage]", "pattern learning of " + loop.getFileName(), [&]
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>>();
        double sampleRate = 0.0;
        if (! readLoop (loop, *audio, sampleRate))
            return;
        if (abandoned.load())
        {
            result.outcome = LoopExtraction::Outcome::abandoned;
            return;
        }
        if (beforeExtractionForTests)
            beforeExtractionForTests();
        // A fresh extractor: one must not serve two threads. It stops early once abandoned.
        result.extraction = MultiBandExtractor().extract (*audio, sampleRate, config, &abandoned);
        // The extractor may have stopped early because of the flag, so its result must not be
        // reported as extracted.
        if (abandoned.load())
        {
            result.outcome = LoopExtraction::Outcome::abandoned;
            return;
        }
        // Ownership passes to the result as a pointer to const audio; from here on the samples are
        // read only.
        result.audio = std::move (audio);
        result.sampleRate = sampleRate;
        result.outcome = LoopExtraction::Outcome::extracted;
    }, [&] (const juce::String&)
    {
        // Drops whatever was filled in before the failure and returns to the default, unreadable.
        result = {};
    });
    return result;
}

} // namespace tx5
