#pragma once

#include "analysis/classify/LabeledHitDB.h"

#include <mutex>

namespace tx5
{

enum class HitCategory : std::int32_t
{
    Unknown = 0,
    Kick = 1,
    Snare = 2,
    HiHat = 3,
    OpenHat = 4,
    Clap = 5,
    Tom = 6,
    Rim = 7,
    Perc = 8,
    Crash = 9,
    Ride = 10,
    Ghost = 11,
    Fill = 12
};

/** Weighted k-nearest-neighbour vote over the tagged hits. Stateless. */
struct HitClassifier
{
    struct Prediction
    {
        HitTags tags = 0;
        float confidence = 0.0f;
        float averageDistance = 999.0f;
        int neighbourCount = 0;
    };

    static Prediction predict (const LabeledHitDB& db, const HitFingerprint& fingerprint, int k);
};

/** Classifies a hit's fingerprint by the tagged hits once five exist, else (or when the vote is not
    confident) by its strongest band. Any thread. */
class ClassificationService
{
public:
    struct Result
    {
        HitCategory category = HitCategory::Unknown;
        float confidence = 0.0f;
        HitTags tags = 0;
        int method = 0; // 0 nearest-neighbour vote, 1 band heuristic, 2 hybrid fallback
        int neighbourCount = 0;
        float averageDistance = 999.0f;
        int dominantBand = -1;
        float dominantBandShare = 0.0f;
    };

    /** Reloads the store's file. */
    explicit ClassificationService (LabeledHitDB& db = LabeledHitDB::getInstance());
    ~ClassificationService();

    Result classify (const HitFingerprint& fingerprint);
    bool hasEnoughLabeledHits (int minCount) const;
    void addLabeledHit (const HitFingerprint& fingerprint, HitTags tags, const juce::String& sourceFile,
                        float timeSeconds);

    /** The drum codes ("K&S"), "DISCARD" or "?"; the custom bit is not shown. */
    static juce::String tagsToString (HitTags tags);
    static juce::String categoryName (HitCategory category);

private:
    Result classifyKnn (const HitFingerprint& fingerprint) const;
    static Result classifyHeuristic (const HitFingerprint& fingerprint);
    static void fillBandStatistics (const HitFingerprint& fingerprint, Result& result);

    static constexpr float confidenceThreshold_ = 0.5f;
    static constexpr int k_ = 5;
    static constexpr bool useHybrid_ = true;

    LabeledHitDB& db_;
    std::mutex mutex_;

    JUCE_DECLARE_NON_COPYABLE (ClassificationService)
};

} // namespace tx5
