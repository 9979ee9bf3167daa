#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tx5
{

/** One tempo analysis: the final tempo, what each detector said, the beat phase and the neural tracker's
    beats. A plain value; a default record is 120 BPM at confidence 0. */
struct BPMResult
{
    /** The tempi a user can type. A stored tempo outside them is no tempo of ours: it would size a beat grid
        or a mix without bound. */
    static constexpr double minTypedBpm = 30.0;
    static constexpr double maxTypedBpm = 300.0;

    float bpm = 120.0f;
    float confidence = 0.0f;
    float fftBPM = 0.0f; // carried through the cache file only; no detector fills it
    float fftConfidence = 0.0f;
    float dwtBPM = 0.0f;
    float dwtConfidence = 0.0f;
    juce::String detectorSource;
    float lteBPM = 0.0f;
    float lteScore = 0.0f;
    bool lteDetectedAsLoop = false;
    bool lteTooLong = false;
    std::vector<float> odf;
    double odfFrameRate = 0.0;
    std::vector<int> odfPeaks;
    float correctedBPM = 0.0f;
    bool octaveCorrected = false;
    float ioiBPM = 0.0f;
    float ioiConfidence = 0.0f;
    int ioiOnsetCount = 0;
    std::vector<double> ioiOnsetTimesSec;
    double phaseSec = 0.0;
    float phaseConfidence = 0.0f;
    double btBPM = 0.0;
    double btConfidence = 0.0;
    bool btUsedForFusion = false;
    std::vector<double> btBeatTimesSec;
    std::vector<double> btDownbeatTimesSec;
    double firstDownbeatSec = -1.0;

    /** Whether the neural tracker was loaded when this result was computed; a result made without it is
        not reused once the tracker is available. */
    bool btTrackerLoaded = false;
};

} // namespace tx5
