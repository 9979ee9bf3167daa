/*
 * Runs the Beat This ONNX model over audio and derives a tempo from the beats it returns. The
 * model is loaded once, on the first isReady() or run(), and a failed load leaves its reason in
 * lastError_. run() mixes the channels to mono, passes them to the engine and hands the beat times
 * to tempoFromBeats(), which takes the median interval and refines it with a mean where the two
 * agree. Failures are logged and come back as a default result instead of an exception.
 */
#include "analysis/tempo/BeatThis.h"

#include "analysis/tempo/BeatThisEngine.h"
#include "core/ResourcesRoot.h"
#include "core/platform/UserFolders.h"

#include <algorithm>
#include <climits>

namespace tx5
{

namespace
{
const char* const modelName = "beat_this.onnx";
constexpr double inlierTolerance = 0.08;    // inlier beats: neighbouring intervals within 8 % of the median
constexpr double confidenceTolerance = 0.1; // confident intervals: within 10 % of the median
constexpr double meanAgreement = 0.03;      // the mean tempo replaces the median within 3 %
constexpr int minInliersForMean = 8;
constexpr double maxMeanIntervalSec = 2.5;
constexpr double minIntervalSec = 1e-6;

void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[BeatThis] " + line);
}

juce::String dash()
{
    return juce::String::fromUTF8 (" \xe2\x80\x94 ");
}
} // namespace

BeatThis::BeatThis (juce::File modelFile) : modelFile_ (std::move (modelFile)) {}

BeatThis::~BeatThis() = default;

juce::Array<juce::File> BeatThis::modelCandidates (const juce::File& programFolder, const juce::File& resourcesRoot,
                                                   const juce::File& workingDirectory, const juce::File& userFolder)
{
    // The order is the search priority: findModelFile() takes the first candidate that exists.
    return { programFolder.getChildFile ("models").getChildFile (modelName),
             programFolder.getChildFile (modelName),
             resourcesRoot.getChildFile ("models").getChildFile (modelName),
             workingDirectory.getChildFile ("third_party/beat_this/models").getChildFile (modelName),
             userFolder.getChildFile ("models").getChildFile (modelName) };
}

juce::File BeatThis::findModelFile()
{
    // In the plug-in the executable file is its library.
    const auto candidates = modelCandidates (
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(), findResourcesRoot(),
        juce::File::getCurrentWorkingDirectory(), getUserDataFolder());
    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate;
    // No candidate exists; returning the first one gives load() a path to name in its error.
    return candidates.getFirst();
}

void BeatThis::ensureLoaded()
{
    // A load() that returns counts as done even when it failed, so a missing model is not searched
    // for again by this object.
    std::call_once (loadOnce_, [this] { load(); });
}

void BeatThis::load()
{
    const auto file = modelFile_ == juce::File() ? findModelFile() : modelFile_;
    if (! file.existsAsFile())
    {
        lastError_ = "Model file not found: " + file.getFullPathName();
        log (lastError_);
        return;
    }

    try
    {
        log ("Loading ONNX model: " + file.getFullPathName());
        engine_ = std::make_unique<BeatThisEngine> (file.getFullPathName().toStdString());
        // Reached only when the engine's constructor has returned; a throw skips it.
        ready_ = true;
        log ("ONNX session initialised successfully");
    }
    catch (const std::exception& e)
    {
        lastError_ = "ONNX init failed: " + juce::String (e.what());
        log (lastError_);
    }
    catch (...)
    {
        lastError_ = "Unknown ONNX initialisation error";
        log (lastError_);
    }
}

bool BeatThis::isReady()
{
    ensureLoaded();
    return ready_ && engine_ != nullptr;
}

juce::String BeatThis::getLastError() const
{
    return lastError_;
}

BeatTracker::Result BeatThis::run (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto numSamples = audio.getNumSamples();
    const auto numChannels = audio.getNumChannels();
    // The negated comparison also rejects a NaN rate.
    if (numSamples <= 0 || numChannels <= 0 || ! (sampleRate > 0.0))
    {
        log ("Invalid input buffer/sampleRate");
        return {};
    }
    if (! isReady())
    {
        log ("Engine not initialised" + dash() + "returning invalid result");
        return {};
    }

    std::vector<float> mono ((size_t) numSamples, 0.0f);
    // Weighting by the channel count makes the mix a mean, so its level does not grow with more
    // channels: two channels at 0.8 give 0.8.
    const auto gain = 1.0f / (float) std::max (1, numChannels);
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* channel = audio.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
            mono[(size_t) i] += channel[i] * gain;
    }
    log ("Running inference on " + juce::String (numSamples) + " samples @ " + juce::String (sampleRate) + " Hz (mono)");

    BeatPostProcessor::Times times;
    try
    {
        // The cap keeps the conversion to int defined for huge rates; a fractional rate loses its
        // fraction.
        times = engine_->process (mono, (int) std::min (sampleRate, (double) INT_MAX), 1);
    }
    catch (const std::exception& e)
    {
        log ("Inference threw: " + juce::String (e.what()));
        return {};
    }
    catch (...)
    {
        log ("Inference threw unknown exception");
        return {};
    }

    return tempoFromBeats ({ times.beats.begin(), times.beats.end() }, { times.downbeats.begin(), times.downbeats.end() });
}

BeatTracker::Result BeatThis::tempoFromBeats (std::vector<double> beatTimesSec, std::vector<double> downbeatTimesSec)
{
    Result result;
    // Moved in before the checks, so a result that returns early still carries the beats.
    result.beatTimesSec = std::move (beatTimesSec);
    result.downbeatTimesSec = std::move (downbeatTimesSec);
    const auto& beats = result.beatTimesSec;
    const auto n = (int) beats.size();
    if (n < 3)
    {
        log ("Too few beats (" + juce::String (n) + ")" + dash() + "invalid");
        return result;
    }

    std::vector<double> intervals;
    // Interval i lies between beats i and i + 1, which the inlier test below relies on.
    for (int i = 0; i + 1 < n; ++i)
        intervals.push_back (beats[(size_t) i + 1] - beats[(size_t) i]);
    auto sorted = intervals;
    std::sort (sorted.begin(), sorted.end());
    const auto median = sorted[sorted.size() / 2]; // the upper middle for an even count
    // Written as a negation so that a NaN median is refused too, before it is used as a divisor.
    if (! (median > minIntervalSec))
    {
        log ("Degenerate median IOI");
        return result;
    }
    const auto medianBpm = 60.0 / median;

    // For a median of 0.5 s the accepted range is 0.46 to 0.54 s.
    const auto low = (1.0 - inlierTolerance) * median;
    const auto high = (1.0 + inlierTolerance) * median;
    const auto inRange = [low, high] (double interval) { return interval >= low && interval <= high; };
    std::vector<int> inliers;
    for (int i = 0; i < n; ++i)
    {
        // The first and last beats have one neighbouring interval and are judged by that alone. An
        // interval outside the range disqualifies the beats at both its ends.
        const auto before = i == 0 || inRange (intervals[(size_t) i - 1]);
        const auto after = i == n - 1 || inRange (intervals[(size_t) i]);
        if (before && after)
            inliers.push_back (i);
    }

    auto meanBpm = medianBpm;
    auto meanPicked = false;
    if ((int) inliers.size() >= minInliersForMean)
    {
        const auto span = beats[(size_t) inliers.back()] - beats[(size_t) inliers.front()];
        const auto steps = inliers.back() - inliers.front();
        if (span > 0.0 && steps > 0)
        {
            // The median of beat times rounded to frames is itself a whole number of frames: at 50
            // frames per second a 128 BPM track has intervals of 0.46 or 0.48 s, so the median
            // says 130.4 or 125 BPM. Dividing a long span by its steps averages the rounding out
            // and comes close to 128.
            const auto meanInterval = span / steps;
            if (meanInterval > minIntervalSec && meanInterval < maxMeanIntervalSec)
            {
                const auto candidate = 60.0 / meanInterval;
                // Intervals between the outer inliers count even if they are outliers, so a missed
                // beat stretches the span. With a median of 0.5 s, 20 steps of which two last 1.0
                // s span 11 s; the mean of 0.55 s gives 109.1 BPM, 9 % below 120, and the median
                // stays.
                if (std::abs (candidate - medianBpm) / medianBpm < meanAgreement)
                {
                    meanBpm = candidate;
                    meanPicked = true;
                }
            }
        }
    }

    int confident = 0;
    // The confidence is the share of intervals near the median: 9 of 10 within 10 % give 0.9. It
    // does not depend on whether the mean was picked.
    for (const auto interval : intervals)
        confident += std::abs (interval - median) / median <= confidenceTolerance ? 1 : 0;

    result.bpm = meanPicked ? meanBpm : medianBpm;
    result.confidence = (double) confident / (double) intervals.size();
    // Both limits are exclusive. Outside them the tempo and confidence stay filled in, so callers
    // have to check valid.
    result.valid = result.bpm > 30.0 && result.bpm < 300.0;

    log (juce::String (result.bpm, 4) + " BPM (median=" + juce::String (medianBpm, 4) + " mean=" + juce::String (meanBpm, 4)
         + (meanPicked ? " mean picked" : " median picked") + "), conf=" + juce::String (result.confidence, 2)
         + ", inliers=" + juce::String ((int) inliers.size()) + "/" + juce::String (n)
         + ", downbeats=" + juce::String ((int) result.downbeatTimesSec.size()));
    return result;
}

} // namespace tx5
