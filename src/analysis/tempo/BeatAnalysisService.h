#pragma once

#include "analysis/tempo/AutoLoopDetection.h"
#include "analysis/tempo/BPMResult.h"
#include "analysis/tempo/BeatTracker.h"
#include "core/IService.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>

namespace tx5
{

class EventBus;

/** Tells the tempo of audio: from the tempo cache when it can, else by the hybrid detection, synchronously
    or on its one pool thread with the answer on the message thread. Registered as "beatAnalysis"; pages
    that analyse on threads of their own make private instances. */
class BeatAnalysisService final : public IService
{
public:
    using Callback = std::function<void (BPMResult)>;
    using TrackerFactory = std::function<std::unique_ptr<BeatTracker>()>;

    /** The factory makes the neural tracker at initialise(); without one it is a BeatThis that finds its
        model. */
    explicit BeatAnalysisService (EventBus* bus, TrackerFactory makeTracker = {});
    ~BeatAnalysisService() override;

    /** Loads the tracker on the calling thread. */
    void initialise() override;

    /** Drops queued analyses (their callbacks never run) and waits up to 5 s for the running one. Message
        thread. */
    void shutdown() override;

    /** Analyses channel 0 on the calling thread. Any thread. */
    BPMResult detectBPM (const juce::AudioBuffer<float>& buffer, double sampleRate);

    /** Answers on the message thread, from the cache or after the queued analyses before it; invalid input
        is answered at once on the calling thread. The cache key (a hash of the whole channel, ~25 ms for three
        minutes) and the lookup run on the calling thread; only a miss copies channel 0 for the pool. An
        analysis that throws answers with the empty result. Any thread. */
    void detectBPMAsync (const juce::AudioBuffer<float>& buffer, double sampleRate, Callback callback);

    /** Asks for tempos from a thread that may outlive the service (a page's decode worker) without holding
        the service itself: once the service has shut down a request is dropped, and the shutdown waits for
        a request under way (its cache key and lookup). Any thread. */
    class RequestHandle
    {
    public:
        /** detectBPMAsync on the service; false, and the callback never runs, once it has shut down. */
        bool detectBPMAsync (const juce::AudioBuffer<float>& buffer, double sampleRate, Callback callback);

    private:
        friend class BeatAnalysisService;
        std::shared_mutex mutex_;
        BeatAnalysisService* service_ = nullptr;
    };

    /** The handle of this service, shared by every caller. Any thread. */
    std::shared_ptr<RequestHandle> getRequestHandle() const { return requests_; }

    /** Whether a detector gave the result a tempo; the default result, with which the service answers audio
        it could not analyse (empty, too short, out of memory, an analysis that threw), has none. Any thread. */
    static bool foundTempo (const BPMResult& result);

    /** Settles the DWT tempo against the LTE tempo into `correctedBPM`. Any thread. */
    static void applyOctaveCorrection (BPMResult& result);

    // Auto-loop detection from a result's onset function; these use no service state. Any thread.

    /** One-bar loops on the bar grid of the result's onset function, anchored to its wavelet tempo; reads
        channel 0 of the analysed audio for the first transient. */
    static AutoLoopResult detectLoopsFromODF (const BPMResult& result, const juce::AudioBuffer<float>& audio,
                                              double sampleRate, int beatsPerBar);

    /** Distribution of the bars' corrNext values (all but the last bar) and the anchor threshold. */
    static CorrelationStats computeCorrelationStats (const std::vector<BarInfo>& bars);

    /** 2 when two-bar segments repeat clearly better than single bars, else 1. */
    static int detectPatternResolution (const std::vector<float>& odf, int barLagFrames, int numBars);

    /** Mean normalised correlation of consecutive two-bar segments; 0 for at most three bars. */
    static float computeTwoBarCorrelation (const std::vector<float>& odf, int barLagFrames, int numBars);

    /** Anchor regions by ever looser attempts until they cover a fifth of the song, else the whole song;
        rewrites isAnchor and type of the bars. */
    static std::vector<AnchorRegion> detectAdaptiveAnchors (std::vector<BarInfo>& bars, const CorrelationStats& stats,
                                                            double barSec);

    /** Runs of at least minBars bars whose corrNext reaches the threshold; marks their bars. */
    static std::vector<AnchorRegion> findAnchorRegions (std::vector<BarInfo>& bars, float threshold, int minBars,
                                                        double barSec);

private:
    BPMResult runHybridDetection (const float* samples, int numSamples, double sampleRate);

    /** The cached result of the key, unless it was made without the tracker this instance now has. */
    std::optional<BPMResult> loadCached (const juce::String& key) const;

    /** Requests through the handle are refused from here on; waits for one under way. */
    void closeRequestHandle();

    EventBus* bus_;
    TrackerFactory makeTracker_;
    std::unique_ptr<BeatTracker> tracker_;
    juce::ThreadPool pool_ { 1 };       // asynchronous analyses, one at a time, in submission order
    std::shared_ptr<RequestHandle> requests_ = std::make_shared<RequestHandle>();

    JUCE_DECLARE_NON_COPYABLE (BeatAnalysisService)
};

} // namespace tx5
