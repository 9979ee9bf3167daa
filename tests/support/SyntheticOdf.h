#pragma once

#include "analysis/tempo/BPMResult.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace tx5::test
{

/** Hits of one bar: (frame within the bar, weight). */
using BarHits = std::vector<std::pair<int, float>>;

/** Kick on 1, snare-ish 2 and 4, a weaker 3: four beats of 50 frames (120 BPM at 100 fps). */
inline BarHits grooveBar (int framesPerBeat = 50)
{
    return { { 0, 1.0f }, { framesPerBeat, 0.6f }, { 2 * framesPerBeat, 0.3f }, { 3 * framesPerBeat, 0.6f } };
}

/** An onset function of `numFrames` frames: bar b of `barFrames` frames starting at firstFrame + b x barFrames
    holds the hits of hitsOfBar (b), each a pulse of three frames (half, whole, half). */
inline std::vector<float> makePulseOdf (int numFrames, int barFrames, const std::function<BarHits (int)>& hitsOfBar,
                                        int firstFrame = 0)
{
    std::vector<float> odf ((size_t) numFrames, 0.0f);
    const auto add = [&] (int frame, float value)
    {
        if (frame >= 0 && frame < numFrames)
            odf[(size_t) frame] += value;
    };
    for (int bar = 0; firstFrame + bar * barFrames < numFrames; ++bar)
        for (const auto& [offset, weight] : hitsOfBar (bar))
        {
            const int centre = firstFrame + bar * barFrames + offset;
            add (centre - 1, 0.5f * weight);
            add (centre, weight);
            add (centre + 1, 0.5f * weight);
        }
    return odf;
}

/** The same groove in every bar. */
inline std::vector<float> makeGrooveOdf (int numFrames, int firstFrame = 0, int framesPerBeat = 50)
{
    return makePulseOdf (numFrames, 4 * framesPerBeat, [framesPerBeat] (int) { return grooveBar (framesPerBeat); },
                         firstFrame);
}

/** A tempo result that carries an onset function, as the hybrid detection's LTE stage leaves it. */
inline BPMResult resultWithOdf (std::vector<float> odf, double frameRate, float dwtBpm)
{
    BPMResult result;
    result.odf = std::move (odf);
    result.odfFrameRate = frameRate;
    result.dwtBPM = dwtBpm;
    return result;
}

/** Audio to go with an onset function: a 50 ms decaying 60 Hz thump of the pulse's weight at every frame
    where the function peaks above its neighbours. */
inline juce::AudioBuffer<float> makeThumps (const std::vector<float>& odf, double frameRate, double sampleRate,
                                            double lengthSeconds)
{
    juce::AudioBuffer<float> audio (1, (int) std::lround (lengthSeconds * sampleRate));
    audio.clear();
    const auto length = (int) (0.05 * sampleRate);
    for (size_t f = 1; f + 1 < odf.size(); ++f)
    {
        if (! (odf[f] > odf[f - 1] && odf[f] > odf[f + 1]))
            continue;
        const auto start = (int) std::lround ((double) f / frameRate * sampleRate);
        for (int i = 0; i < length && start + i < audio.getNumSamples(); ++i)
        {
            const auto t = i / sampleRate;
            audio.addSample (0, start + i, 0.9f * odf[f] * (float) (std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t)
                                                                     * std::exp (-t * 40.0)));
        }
    }
    return audio;
}

} // namespace tx5::test
