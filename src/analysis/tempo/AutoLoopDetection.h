#pragma once

#include <utility>
#include <vector>

namespace tx5
{

enum class BarType
{
    Unclassified = 0,
    Anchor = 1,
    Transition = 2,
    Fill = 3,
    Intro = 4,
    Outro = 5
};

/** One whole bar of the onset function and how well it repeats its neighbours. */
struct BarInfo
{
    int index = 0;
    double startSec = 0.0;
    double endSec = 0.0;
    float corrNext = 0.0f; // 0 for the last bar
    float corrPrev = 0.0f; // 0 for the first bar
    float avgCorr = 0.0f;
    bool isAnchor = false;
    BarType type = BarType::Unclassified;
};

/** A run of consecutive bars that repeat each other; endBar is inclusive. */
struct AnchorRegion
{
    int startBar = 0;
    int endBar = 0;
    int numBars = 0;
    float avgCorr = 0.0f;
    float minCorr = 0.0f;
    double startSec = 0.0;
    double endSec = 0.0;
};

/** The distribution of the bars' neighbour correlations and the anchor threshold it suggests. */
struct CorrelationStats
{
    float mean = 0.0f;
    float stdDev = 0.0f;
    float median = 0.0f;
    float p25 = 0.0f, p50 = 0.0f, p60 = 0.0f, p75 = 0.0f;
    float min = 0.0f, max = 0.0f;
    int patternBars = 1; // 1 or 2, set by the caller from the pattern resolution
    float adaptiveThreshold = 0.65f;
};

/** The bar grid and one-bar loops found in a tempo result's onset function; all zero and empty when the
    function was missing or too short. */
struct AutoLoopResult
{
    std::vector<std::pair<double, double>> loops; // (start, end) seconds, one per bar, not clipped to the audio
    float bpm = 0.0f;
    float barCorrelation = 0.0f; // autocorrelation at the chosen bar lag, before the octave check
    int barLagFrames = 0;
    std::vector<BarInfo> bars;
    std::vector<AnchorRegion> anchors;
    float gridConfidence = 0.0f;
    double gridOffsetSec = 0.0;
    bool hasGridOffset = false;
    int totalBars = 0;
    int anchoredBars = 0;
    float avgAnchorCorrelation = 0.0f;
    float refinedBpm = 0.0f;
    float tempoConfidence = 0.0f;
    bool tempoRefined = false;
};

/** The steps of the auto-loop detection that are decisions on a few numbers. Pure; any thread. */
namespace AutoLoopDetection
{
    struct LagRange
    {
        int minLag = 0;
        int maxLag = 0;
    };

    /** Bars of 0.8 to 1.2 times the wavelet tempo's bar, or of 2 to 4 s without it; maxLag at most half
        the onset function. */
    LagRange barLagRange (int numFrames, double frameRate, float dwtBpm, int beatsPerBar);

    /** Normalised autocorrelation of the onset function for every lag of the range, indexed by lag - minLag. */
    std::vector<float> autocorrelate (const std::vector<float>& odf, LagRange range);

    /** Dot product and energies of two segments of equal length, summed in single precision. */
    struct SegmentProducts
    {
        float dot = 0.0f;
        float energyA = 0.0f;
        float energyB = 0.0f;

        /** Both energies above 1e-4. */
        bool bothAudible() const noexcept;
        float normalised() const noexcept;
    };

    SegmentProducts segmentProducts (const float* a, const float* b, int length) noexcept;

    /** The factor the octave check applies to the bar tempo: 0.5 (half bars found), 2 (two-bar phrases
        found) or 1. */
    float octaveFactor (float odfBpm, float dwtBpm);

    /** 2 when two-bar segments correlate more than 0.15 better than single bars and above 0.5, else 1. */
    int patternBarsFor (float oneBarCorr, float twoBarCorr);

    /** Intro, outro, transition or fill for every bar not yet classified, from the anchors within eight
        bars on either side. */
    void classifyBars (std::vector<BarInfo>& bars);
}

} // namespace tx5
