/*
 * Loads the input as a database of labelled hits and, if that succeeds, counts the tagged hits and
 * looks up the five nearest to a default fingerprint.
 */
#include "analysis/classify/LabeledHitDB.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment();
    const auto file = folder.getChildFile ("data/labeled_hits.json");
    tx5::fuzz::writeInput (file, data, size);

    tx5::LabeledHitDB store (file, folder.getChildFile ("user/labeled_hits.json"));
    if (store.load())
    {
        store.countTaggedHits();
        store.findNearest (tx5::HitFingerprint {}, 5);
    }
    return 0;
}
