#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tx5
{

/** A neural beat and downbeat tracker as the hybrid tempo detection consults it. Each beat analysis service
    holds its own instance. */
class BeatTracker
{
public:
    struct Result
    {
        bool valid = false;
        double bpm = 0.0;
        double confidence = 0.0;
        std::vector<double> beatTimesSec;
        std::vector<double> downbeatTimesSec;
    };

    virtual ~BeatTracker() = default;

    /** Loads the model once, on the calling thread; false when it cannot be used. */
    virtual bool isReady() = 0;

    /** Tracks mono audio; may throw. Called from analysis threads: the service's pool thread and callers of
        its synchronous analysis may call at the same time. */
    virtual Result run (const juce::AudioBuffer<float>& audio, double sampleRate) = 0;
};

} // namespace tx5
