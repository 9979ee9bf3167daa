/*
 * Checks a store of labelled drum samples kept in one JSON file: how tags become labels, how
 * samples are updated and counted, and how files of differing quality are read. The constructor
 * loads and the destructor saves, so tests write the file and start capturing the log before
 * open(), and use a scope where a save has to be finished before reopening. Damage is handled at
 * two levels: a bad element is skipped while the rest loads, but a file that cannot be used as a
 * whole gives an empty store and is kept under a backup name.
 */
#include "analysis/classify/TrainingDataStore.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace tx5
{

namespace
{
// Only one feature is set, which is enough to tell which call a stored sample came from.
DrumFeatures featuresWith (float dominantFrequency)
{
    DrumFeatures f;
    f.dominantFrequency = dominantFrequency;
    return f;
}

class TrainingDataStoreTest : public ::testing::Test
{
protected:
    juce::File folder_ = test::makeTempFolder ("training");
    juce::File file_ = folder_.getChildFile ("ml_training_data.json");

    std::unique_ptr<TrainingDataStore> open() { return std::make_unique<TrainingDataStore> (file_); }
};
} // namespace

TEST (TrainingLabels, FromTags)
{
    // Tags are bits, and a sample gets a single label, so some bits take precedence. The order is
    // not numeric: 3 holds bits 1 and 2 and gives 0, while 136 holds 128 and 8 and gives 3, the
    // label of the larger bit.
    EXPECT_EQ (TrainingDataStore::labelFromTags (3), 0);   // K wins over S
    EXPECT_EQ (TrainingDataStore::labelFromTags (2), 1);
    EXPECT_EQ (TrainingDataStore::labelFromTags (4 | 8), 2);
    EXPECT_EQ (TrainingDataStore::labelFromTags (128 | 8), 3); // T before C
    EXPECT_EQ (TrainingDataStore::labelFromTags (8), 4);
    EXPECT_EQ (TrainingDataStore::labelFromTags (16), 5);
    // Label 6 is the catch-all, for no tags as well as for bits without a class of their own.
    for (const HitTags other : { 32, 64, 256, 512, 0 })
        EXPECT_EQ (TrainingDataStore::labelFromTags (other), 6) << other;
}

TEST_F (TrainingDataStoreTest, SamePathUpdatesInPlaceAndCountsTwice)
{
    auto store = open();
    store->addSample (featuresWith (100.0f), 0, "/a.wav");
    store->addSample (featuresWith (200.0f), 1, "/b.wav");
    store->addSampleWithTags (featuresWith (300.0f), 4, "/a.wav");
    store->addSample (featuresWith (400.0f), 3, "/a.wav");
    store->addSample (featuresWith (500.0f), 2, "");
    store->addSample (featuresWith (600.0f), 2, "");

    // Six calls leave four samples: the three for "/a.wav" share slot 0, "/b.wav" is slot 1, and
    // the two without a path follow.
    const auto samples = store->getAllSamples();
    ASSERT_EQ (samples.size(), 4u); // empty paths always append
    EXPECT_EQ (samples[0].filePath, "/a.wav");
    EXPECT_FLOAT_EQ (samples[0].features.dominantFrequency, 400.0f);
    EXPECT_EQ (samples[0].label, 3);
    // The last plain addSample also wipes the tag value 4 that the call before it had stored.
    EXPECT_EQ (samples[0].tags, 0);
    EXPECT_GT (samples[0].timestamp, 0);
    // Counts calls, not samples, so the two updates of "/a.wav" are included.
    EXPECT_EQ (store->getNewSamplesSinceTraining(), 6);
    // The bound is inclusive: four samples are enough for a minimum of four.
    EXPECT_TRUE (store->hasEnoughSamples (4));
    EXPECT_FALSE (store->hasEnoughSamples (5));

    // Consuming subtracts and does not reset, so samples that arrive during a training run still
    // count for the next: 6 - 4 leaves 2. Taking 10 from those 2 stops at 0.
    store->consumeNewSamples (4);
    EXPECT_EQ (store->getNewSamplesSinceTraining(), 2);
    store->consumeNewSamples (10);
    EXPECT_EQ (store->getNewSamplesSinceTraining(), 0);
}

TEST_F (TrainingDataStoreTest, CustomCategoryUpdateAndBack)
{
    auto store = open();
    store->addSample (featuresWith (100.0f), 2, "/hat.wav");
    store->addCustomCategorySample (featuresWith (110.0f), "cafe", "/hat.wav");
    auto sample = store->getAllSamples()[0];
    // A custom category has no class label, so the label is -1 and the custom bit in the tags
    // marks the sample.
    EXPECT_EQ (sample.label, -1);
    EXPECT_EQ (sample.tags, hitTag::custom);
    EXPECT_EQ (sample.customCategoryId, "cafe");
    EXPECT_EQ (store->getCustomCategoryCounts().at ("cafe"), 1);

    // Back to a class: the id stays but no longer counts, since the custom bit is gone.
    store->addSample (featuresWith (120.0f), 1, "/hat.wav");
    sample = store->getAllSamples()[0];
    EXPECT_EQ (sample.label, 1);
    EXPECT_EQ (sample.tags, 0);
    EXPECT_EQ (sample.customCategoryId, "cafe");
    EXPECT_TRUE (store->getCustomCategoryCounts().empty());
}

TEST_F (TrainingDataStoreTest, ClassCountsUseTheWholeTagValue)
{
    auto store = open();
    store->addSample ({}, 2, "/1");
    store->addSample ({}, 6, "/2");
    store->addSampleWithTags ({}, 5, "/3");
    // Plain addSample stores no tags, so the key is worked out from the label: 2 counts under tag
    // 4, and 6 under 0. Tags 5 stay a single key and are not split into 1 and 4.
    const std::map<HitTags, int> expected { { 0, 1 }, { 4, 1 }, { 5, 1 } };
    EXPECT_EQ (store->getClassCounts(), expected);
}

TEST_F (TrainingDataStoreTest, RoundTripThroughTheFile)
{
    {
        auto store = open();
        DrumFeatures f;
        // Every feature gets its own value, so two swapped names would show. Quarters are exact in
        // binary, so the text form loses nothing.
        for (int i = 0; i < DrumFeatures::numFeatures; ++i)
            f.set (i, 0.25f * (float) (i + 1));
        store->addSampleWithTags (f, 3, "/loops/ks.wav");
        store->addCustomCategorySample (featuresWith (42.0f), "0123abcd", "/c.wav");
        store->addSample (featuresWith (7.0f), 4, "/d.wav");
    } // the destructor saves

    const auto text = file_.loadFileAsString();
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto document = juce::JSON::parse (text);
    EXPECT_EQ ((int) document["version"], 2);
    const auto& first = document["samples"][0];
    // 3.25 / 0.25 is 13, so this is the feature at index 12; likewise 1.0 below belongs to index
    // 3. The pair ties the JSON names to the feature order.
    EXPECT_DOUBLE_EQ ((double) first["features"]["mfcc4"], 3.25);
    EXPECT_DOUBLE_EQ ((double) first["features"]["transientCentroid"], 1.0);
    // The id is written only for a sample that has one, and a missing id reads back as an empty
    // string.
    EXPECT_FALSE (first.hasProperty ("customCategoryId"));
    EXPECT_TRUE (document["samples"][1].hasProperty ("customCategoryId"));

    auto reopened = open();
    const auto samples = reopened->getAllSamples();
    ASSERT_EQ (samples.size(), 3u);
    EXPECT_EQ (samples[0].tags, 3);
    EXPECT_EQ (samples[0].label, 0);
    EXPECT_FLOAT_EQ (samples[0].features.spectralFlux, 1.75f);
    EXPECT_EQ (samples[1].customCategoryId, "0123abcd");
    EXPECT_EQ (samples[1].label, -1);
    EXPECT_EQ (samples[2].label, 4);
    EXPECT_EQ (samples[2].customCategoryId, "");
    // Samples read from the file are not new, so a restart alone does not count towards the next
    // training.
    EXPECT_EQ (reopened->getNewSamplesSinceTraining(), 0);
}

TEST_F (TrainingDataStoreTest, VersionOneReadsLikeTwoAndFeatureDefaults)
{
    // Four elements, three of them usable: a full one with empty features, one with a label only,
    // one with features only, and a bare number that is dropped.
    ASSERT_TRUE (file_.replaceWithText (R"({"version": 1, "samples": [
        {"features": {}, "label": 3, "tags": 65664, "filePath": "/a", "timestamp": 1700000000000},
        {"label": 1},
        {"features": {"rmsEnergy": 0.5}},
        7]})"));
    test::LogCapture logs;
    auto store = open();
    EXPECT_TRUE (logs.contains ("[TrainingDataStore] Loading version 1 data"));
    EXPECT_TRUE (logs.contains ("[TrainingDataStore] Loaded 3 samples"));
    const auto samples = store->getAllSamples();
    ASSERT_EQ (samples.size(), 3u);
    // A features object that is present but empty gives zeros, unlike a missing one, which leaves
    // the defaults checked further down.
    for (int i = 0; i < DrumFeatures::numFeatures; ++i)
        EXPECT_FLOAT_EQ (samples[0].features.get (i), 0.0f) << DrumFeatures::getName (i);
    // 65664 is 65536 + 128, so cutting it to 16 bits leaves 128.
    EXPECT_EQ (samples[0].tags, 128); // the low 16 bits
    // The value does not fit in 32 bits, so it has to pass through as a 64-bit integer.
    EXPECT_EQ (samples[0].timestamp, 1700000000000);
    EXPECT_FLOAT_EQ (samples[1].features.dominantFrequency, 1000.0f);
    EXPECT_FLOAT_EQ (samples[1].features.spectralRolloff, 4000.0f);
    EXPECT_EQ (samples[1].filePath, "");
    EXPECT_FLOAT_EQ (samples[2].features.rmsEnergy, 0.5f);
    // Once a features object exists, a name missing from it reads as 0 and not as the default
    // 1000.
    EXPECT_FLOAT_EQ (samples[2].features.dominantFrequency, 0.0f);
}

// One array element as raw JSON, whether it survives loading, and the log line expected for it
// without the store's prefix. An empty log line means that the log is not checked.
struct StoredElement
{
    const char* json;
    bool kept;
    const char* logLine;
};

class TrainingDataStoreElements : public TrainingDataStoreTest,
                                  public ::testing::WithParamInterface<StoredElement>
{
};

// Read as objects, arrays would become default samples labelled Kick, or samples with made-up features.
TEST_P (TrainingDataStoreElements, ArraysAreSkippedWithALogLineOtherFeaturesKeepTheSample)
{
    const auto& element = GetParam();
    // The element goes in front of a good one, so the test also shows that loading carries on
    // after a skip.
    ASSERT_TRUE (file_.replaceWithText (juce::String (R"({"version": 2, "samples": [)") + element.json
                                        + R"(, {"label": 4, "filePath": "/after.wav"}]})"));
    test::LogCapture logs;
    auto store = open();
    const auto samples = store->getAllSamples();
    ASSERT_EQ (samples.size(), element.kept ? 2u : 1u) << element.json;
    EXPECT_EQ (samples.back().filePath, "/after.wav") << "the next element is read";
    if (element.kept)
    {
        EXPECT_EQ (samples[0].label, 2);
        EXPECT_FLOAT_EQ (samples[0].features.dominantFrequency, 1000.0f) << "the default features stay";
    }
    if (*element.logLine != 0)
    {
        // Exactly one line is expected, so a sample reported twice fails as well.
        EXPECT_EQ (logs.count (juce::String ("[TrainingDataStore] ") + element.logLine), 1) << element.json;
    }
}

// The shape decides: an array is dropped, even an empty one, both as the sample and as its
// features. A number as features only costs the features, and missing features are normal.
INSTANTIATE_TEST_SUITE_P (
    Elements, TrainingDataStoreElements,
    ::testing::Values (StoredElement { R"([{"label": 2}])", false, "Skipping a training sample that is not an object" },
                       StoredElement { "[]", false, "Skipping a training sample that is not an object" },
                       StoredElement { R"({"features": [0.5, 0.25], "label": 2})", false,
                                       "Skipping a training sample whose features are an array" },
                       StoredElement { R"({"features": [], "label": 2})", false,
                                       "Skipping a training sample whose features are an array" },
                       StoredElement { R"({"features": 7, "label": 2})", true,
                                       "Training sample features are not an object: default features kept" },
                       StoredElement { R"({"label": 2})", true, "" }));

class TrainingDataStoreUnreadable : public TrainingDataStoreTest,
                                    public ::testing::WithParamInterface<const char*>
{
};

TEST_P (TrainingDataStoreUnreadable, StartsEmptyAndKeepsTheFileAside)
{
    const juce::String content (GetParam());
    ASSERT_TRUE (file_.replaceWithText (content));
    {
        // Declared before the store, so it is already listening when the constructor logs and is
        // destroyed after it.
        test::LogCapture logs;
        auto store = open();
        EXPECT_EQ (store->getSampleCount(), 0);
        EXPECT_TRUE (logs.contains ("[TrainingDataStore] ERROR: Failed to parse training data"));
        // Saving after a failed load is the risky moment: the new data must go to a fresh file
        // while the unreadable text stays whole in the backup.
        store->addSample ({}, 1, "/new.wav");
        store->save();
    }
    EXPECT_EQ (folder_.getChildFile ("ml_training_data.json.bak").loadFileAsString(), content);
    // The inner scope has closed the first store, so this reads a finished file holding just the
    // new sample.
    EXPECT_EQ (open()->getSampleCount(), 1);
}

// The four cases are a version above 2, broken JSON, an array as root, and an object without a
// version. All end in the same error, even where the JSON itself is valid.
INSTANTIATE_TEST_SUITE_P (Files, TrainingDataStoreUnreadable,
                          ::testing::Values (R"({"version": 3, "samples": [{"label": 1}]})", "{ not json", "[1, 2]",
                                             R"({"samples": []})"));

TEST_F (TrainingDataStoreTest, MissingFileGivesAnEmptyStore)
{
    // A missing file is a normal first start: it is logged as such and gives an empty store.
    test::LogCapture logs;
    auto store = open();
    EXPECT_EQ (store->getSampleCount(), 0);
    EXPECT_TRUE (logs.contains ("[TrainingDataStore] No existing training data file"));
}

} // namespace tx5
