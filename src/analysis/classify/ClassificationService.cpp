/*
 * Names the drum type of a hit from its fingerprint, by a vote among labelled neighbours or by its
 * strongest frequency band. classify tries the vote first when enough hits are labelled and falls
 * back to the band rule when the vote's confidence is under the threshold. The labelled hits live
 * in a database the service only refers to: it is loaded in the constructor, saved in the
 * destructor and must outlive the service. Hits added through addLabeledHit go into that same
 * database.
 */
#include "analysis/classify/ClassificationService.h"

#include <map>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[ClassificationService] " + text);
}

HitCategory categoryFromTags (HitTags tags)
{
    // Discard beats every other bit, so a hit tagged kick and discard is Unknown.
    if ((tags & hitTag::discard) != 0)
        return HitCategory::Unknown;

    // Matches a single tag on its own. Kick with snare falls through to the ordered tests below
    // and gives Kick; ride with clap passes them all and gives Unknown.
    switch (tags)
    {
        case hitTag::kick: return HitCategory::Kick;
        case hitTag::snare: return HitCategory::Snare;
        case hitTag::hiHat: return HitCategory::HiHat;
        case hitTag::crash: return HitCategory::Crash;
        case hitTag::percussion: return HitCategory::Perc;
        case hitTag::ride: return HitCategory::Ride;
        case hitTag::clap: return HitCategory::Clap;
        case hitTag::tom: return HitCategory::Tom;
        default: break;
    }
    // Several bits: ride, clap and tom decide only alone.
    if ((tags & hitTag::kick) != 0)
        return HitCategory::Kick;
    if ((tags & hitTag::snare) != 0)
        return HitCategory::Snare;
    if ((tags & hitTag::hiHat) != 0)
        return HitCategory::HiHat;
    if ((tags & hitTag::crash) != 0)
        return HitCategory::Crash;
    if ((tags & hitTag::percussion) != 0)
        return HitCategory::Perc;
    return HitCategory::Unknown;
}
} // namespace

HitClassifier::Prediction HitClassifier::predict (const LabeledHitDB& db, const HitFingerprint& fingerprint, int k)
{
    Prediction prediction;
    const auto neighbours = db.findNearest (fingerprint, k);
    // Leaving here also keeps the divisions by the neighbour count and the total weight below from
    // dividing by zero.
    if (neighbours.empty())
    {
        juce::Logger::writeToLog ("[HitClassifier] No labeled data available for prediction");
        return prediction;
    }

    float distanceSum = 0.0f;
    std::map<HitTags, float> weights; // ordered by tag value, so ties go to the smaller one
    for (const auto& [distance, hit] : neighbours)
    {
        distanceSum += distance;
        // Closer hits weigh more: distance 0 gives 100, distance 0.09 gives 10. The 0.01 keeps an
        // exact match finite. Votes are gathered per whole tag set, so kick with snare competes
        // against kick alone.
        weights[hit.userTags] += 1.0f / (0.01f + distance);
    }
    prediction.neighbourCount = (int) neighbours.size();
    prediction.averageDistance = distanceSum / (float) neighbours.size();

    float bestWeight = -1.0f;
    float totalWeight = 0.0f;
    for (const auto& [tags, weight] : weights)
    {
        totalWeight += weight;
        if (weight > bestWeight)
        {
            bestWeight = weight;
            prediction.tags = tags;
        }
    }
    // Closeness times agreement: an average distance of 0.1 and a winner with 300 of 400 weight
    // give (1 - 0.2) * 0.75 = 0.6. From an average distance of 0.5 upwards the result is 0,
    // however well the neighbours agree.
    prediction.confidence = (1.0f - juce::jmin (2.0f * prediction.averageDistance, 1.0f)) * (bestWeight / totalWeight);

    juce::Logger::writeToLog ("[HitClassifier] Prediction: " + ClassificationService::tagsToString (prediction.tags)
                              + " (conf=" + juce::String (prediction.confidence * 100.0f, 1) + "%"
                              + ", avgDist=" + juce::String (prediction.averageDistance, 3) + ")");
    return prediction;
}

ClassificationService::ClassificationService (LabeledHitDB& db) : db_ (db)
{
    log ("=== INITIALIZING ===");
    db_.load();
    log ("Ready - " + juce::String (db_.countTaggedHits()) + " labeled hits in database");
}

ClassificationService::~ClassificationService()
{
    log ("=== SHUTTING DOWN ===");
    // addLabeledHit makes no save call of its own; the service asks for one here.
    db_.save();
}

ClassificationService::Result ClassificationService::classify (const HitFingerprint& fingerprint)
{
    std::lock_guard lock (mutex_);

    juce::StringArray bands;
    for (const auto energy : fingerprint.bandEnergies)
        bands.add (juce::String (energy, 2));
    log ("classify() - bands: " + bands.joinIntoString ("/"));

    // With fewer than five tagged hits the vote is skipped and the band rule decides alone.
    if (db_.countTaggedHits() >= 5)
    {
        const auto knn = classifyKnn (fingerprint);
        if (knn.confidence >= confidenceThreshold_)
        {
            log ("KNN confident: " + tagsToString (knn.tags) + " (" + juce::String (knn.confidence * 100.0f, 1) + "%)");
            return knn;
        }
        // The category, tags and confidence equal those of the plain heuristic below; only the
        // method number and the neighbour figures show that a vote was tried first.
        if (useHybrid_)
        {
            auto hybrid = classifyHeuristic (fingerprint);
            hybrid.method = 2;
            hybrid.neighbourCount = knn.neighbourCount;
            hybrid.averageDistance = knn.averageDistance;
            log ("Hybrid fallback: " + categoryName (hybrid.category) + " (KNN was "
                 + juce::String (knn.confidence * 100.0f, 1) + "% confident)");
            return hybrid;
        }
    }

    const auto heuristic = classifyHeuristic (fingerprint);
    log ("Heuristic: " + categoryName (heuristic.category) + " (" + juce::String (heuristic.confidence * 100.0f, 1)
         + "%)");
    return heuristic;
}

ClassificationService::Result ClassificationService::classifyKnn (const HitFingerprint& fingerprint) const
{
    Result result;
    // Method numbers in a result: 0 for the neighbour vote, 1 for the band rule, 2 for the band
    // rule after a weak vote.
    result.method = 0;
    const auto prediction = HitClassifier::predict (db_, fingerprint, k_);
    result.tags = prediction.tags;
    result.confidence = prediction.confidence;
    result.neighbourCount = prediction.neighbourCount;
    result.averageDistance = prediction.averageDistance;
    result.category = categoryFromTags (prediction.tags);
    // The vote does not use these figures; they are filled so that results of either kind carry
    // them.
    fillBandStatistics (fingerprint, result);
    return result;
}

ClassificationService::Result ClassificationService::classifyHeuristic (const HitFingerprint& fingerprint)
{
    Result result;
    result.method = 1;
    fillBandStatistics (fingerprint, result);
    // Bands 0 and 1 end in the default case. A silent fingerprint does too, since its strongest
    // band stays 0: it comes out as Kick with confidence 0.
    switch (result.dominantBand)
    {
        case 5:
            result.category = HitCategory::Crash;
            result.tags = hitTag::crash;
            break;
        case 4:
            result.category = HitCategory::HiHat;
            result.tags = hitTag::hiHat;
            break;
        case 2:
        case 3:
            result.category = HitCategory::Snare;
            result.tags = hitTag::snare;
            break;
        default:
            result.category = HitCategory::Kick;
            result.tags = hitTag::kick;
            break;
    }
    result.confidence = result.dominantBandShare;
    return result;
}

void ClassificationService::fillBandStatistics (const HitFingerprint& fingerprint, Result& result)
{
    const auto& bands = fingerprint.bandEnergies;
    int strongest = 0;
    float sum = 0.0f;
    for (int i = 0; i < (int) bands.size(); ++i)
    {
        sum += bands[(size_t) i];
        // The strict comparison leaves a tie with the lower band.
        if (bands[(size_t) i] > bands[(size_t) strongest])
            strongest = i;
    }
    result.dominantBand = strongest;
    // Energies of 1, 6, 1, 1, 1 and 0 give band 1 a share of 6 / 10 = 0.6. A sum of 0.001 or less
    // counts as silence, which avoids dividing by nearly nothing.
    result.dominantBandShare = sum > 0.001f ? bands[(size_t) strongest] / sum : 0.0f;
}

bool ClassificationService::hasEnoughLabeledHits (int minCount) const
{
    // The caller sets this limit; it is separate from the five that classify asks for.
    return db_.countTaggedHits() >= minCount;
}

void ClassificationService::addLabeledHit (const HitFingerprint& fingerprint, HitTags tags,
                                           const juce::String& sourceFile, float timeSeconds)
{
    LabeledHit hit;
    // A fresh id per call, so labelling the same sound twice makes two hits with different ids.
    hit.id = juce::Uuid().toString();
    hit.fingerprint = fingerprint;
    hit.userTags = tags;
    hit.timeSeconds = timeSeconds;
    // The caller passes no strength, so 0 is stored.
    hit.strength = 0.0f;
    hit.sourceFile = sourceFile;
    hit.labeledAt = juce::Time::currentTimeMillis();
    db_.addHit (hit);
    log ("Added labeled hit: " + tagsToString (tags) + " from " + sourceFile);
}

juce::String ClassificationService::tagsToString (HitTags tags)
{
    return drumTagsToString (tags);
}

juce::String ClassificationService::categoryName (HitCategory category)
{
    static constexpr const char* names[] = { "???",  "KICK", "SNARE", "HIHAT", "OPEN HAT", "CLAP", "TOM",
                                             "RIM",  "PERC", "CRASH", "RIDE", "GHOST",    "FILL" };
    const auto index = static_cast<int> (category);
    return (index >= 0 && index < (int) std::size (names)) ? names[index] : "???";
}

} // namespace tx5
