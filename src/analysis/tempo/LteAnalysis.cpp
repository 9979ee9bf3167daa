/*
 * Runs the loop tempo estimator on an audio buffer and turns its findings into a plain result plus
 * log lines. Audio longer than 600 s is first reduced to a copy of its middle; a reader then
 * presents whichever buffer was chosen to the estimator, which fills a details struct. Acceptance
 * decides where the tempo comes from, while the score and the onset data are handed over in both
 * outcomes.
 */
#include "analysis/tempo/LteAnalysis.h"

#include "analysis/tempo/JuceAudioReaderWrapper.h"
#include "analysis/tempo/LoopTempoEstimator.h"

namespace tx5
{
namespace
{
    constexpr std::int64_t longestSeconds = 600;

    void log (const char* marker, const juce::String& line)
    {
        juce::Logger::writeToLog (juce::String::fromUTF8 (marker) + line);
    }

    void log (const juce::String& line)
    {
        log ("\xf0\x9f\x8e\xb5 ", line);
    }

    // Continuation lines of a block carry no marker.
    void logContinued (const juce::String& line)
    {
        juce::Logger::writeToLog ("   " + line);
    }
} // namespace

LteSegment lteAnalysisSegment (std::int64_t numSamples, double sampleRate)
{
    const auto duration = (double) numSamples * (1.0 / sampleRate);
    // The negated test also takes a NaN duration as short, which 0 samples at a rate of 0 would
    // give. Exactly 600 s stays whole; 700 s at 44100 Hz is 30870000 samples, so length is
    // 26460000 and start 2205000, leaving out 50 s at either end.
    if (! (duration > (double) longestSeconds))
        return { 0, numSamples };
    const auto length = (std::int64_t) (sampleRate * (double) longestSeconds);
    return { (numSamples - length) / 2, length };
}

LteAnalysisResult runLteAnalysis (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                  std::function<void (double)> progress)
{
    LteAnalysisResult result;
    log ("[LTE] === REAL LTE LIBRARY ACTIVE (WITH_LTE=1) ===");
    if (buffer.getNumSamples() == 0 || ! (sampleRate > 0.0))
    {
        log ("\xe2\x9d\x8c ", "[LTE] Invalid buffer or sample rate");
        return result;
    }

    const auto* analysed = &buffer;
    // Declared outside the branch below because analysed may point at it until the estimator has
    // finished.
    juce::AudioBuffer<float> segment;
    const auto cut = lteAnalysisSegment (buffer.getNumSamples(), sampleRate);
    if (cut.length != buffer.getNumSamples())
    {
        log ("[LTE] Audio very long (" + juce::String (buffer.getNumSamples() * (1.0 / sampleRate), 1)
             + "s > 10min limit), extracting " + juce::String (longestSeconds) + "s segment from middle");
        segment.setSize (buffer.getNumChannels(), (int) cut.length);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            segment.copyFrom (channel, 0, buffer, channel, (int) cut.start, (int) cut.length);
        log ("[LTE] Extracted segment: start=" + juce::String (cut.start) + " samples, length="
             + juce::String (cut.length) + " samples");
        analysed = &segment;
    }

    const auto numSamples = analysed->getNumSamples();
    log ("[LTE] === STARTING LOOP TEMPO ESTIMATION ===");
    log ("[LTE] Analysis duration: " + juce::String (numSamples * (1.0 / sampleRate), 2) + "s");
    log ("[LTE] Sample rate: " + juce::String (sampleRate) + " Hz");
    log ("[LTE] Samples: " + juce::String (numSamples));

    const JuceAudioReaderWrapper reader (*analysed, sampleRate);
    // Gives the estimator a callable function even when progress is empty, since calling an empty
    // std::function throws. It captures progress by reference, so it must not outlive this call.
    const std::function<void (double)> forward = [&progress] (double value)
    {
        if (progress)
            progress (value);
    };
    LTE::LteAnalysisDetails details {};
    const auto tempo = LTE::estimateLoopTempo (reader, LTE::ThresholdLevel::Looser, forward, &details, longestSeconds);

    result.score = (float) details.score;
    if (tempo.has_value())
    {
        result.isLoop = true;
        result.bpm = (float) *tempo;
        log ("\xe2\x9c\x85 ", "[LTE] Loop detected!");
        logContinued ("BPM: " + juce::String (result.bpm, 2));
        logContinued ("Score: " + juce::String (result.score, 3));
        logContinued ("Kurtosis: " + juce::String (details.kurtosis, 3));
        logContinued (juce::String ("Is Single Event: ") + (details.isSingleEvent ? "Yes" : "No"));
    }
    else
    {
        result.bpm = (float) details.bpm;
        log ("\xe2\x9a\xa0\xef\xb8\x8f ", "[LTE] Not classified as a loop");
        logContinued ("Estimated BPM: " + juce::String (result.bpm, 2));
        logContinued ("Score: " + juce::String (result.score, 3) + " (below threshold)");
    }

    // The vectors are moved out, so the log line below takes its counts from result, not details.
    // For cut audio the curve describes the extracted segment: positions in it count from the
    // segment's start, not the buffer's.
    result.odf = std::move (details.odf);
    result.odfFrameRate = details.odfFrameRate;
    result.odfPeaks = std::move (details.odfPeaks);
    log ("[LTE] ODF data captured: " + juce::String ((int) result.odf.size()) + " frames at "
         + juce::String (result.odfFrameRate, 1) + " fps, " + juce::String ((int) result.odfPeaks.size()) + " peaks");
    log ("[LTE] === LOOP TEMPO ESTIMATION COMPLETE ===");
    return result;
}

} // namespace tx5
