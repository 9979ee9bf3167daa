/*
 * Checks regression trees and the gradient boosting classifier made of them. Trees are fitted on
 * seeded random data and compared node by node with ReferenceTree, a slow builder that tries each
 * threshold on each feature. Smaller tests pin down ties, leaves and damaged links. The classifier
 * is driven through train, predict, toJson and fromJson, with class weights, skipped classes and
 * refusals read from the captured log.
 */
#include "analysis/classify/GradientBoostingModel.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <algorithm>

namespace tx5
{

namespace
{
// The split search written out exhaustively, as a reference for the fast one.
struct ReferenceTree
{
    // Both inputs are held by reference, so the vectors must outlive the reference tree.
    const std::vector<DrumFeatures>& X;
    const std::vector<float>& y;
    // Must equal the depth given to the RegressionTree under test, or the two node lists cannot
    // match.
    int maxDepth = 4;
    std::vector<RegressionTree::Node> nodes;

    float mean (const std::vector<int>& indices) const
    {
        if (indices.empty())
            return 0.0f;
        // Adds in index order and in float. Another order or a wider type could round differently
        // and break the exact comparison of leaf values.
        float sum = 0.0f;
        for (const auto i : indices)
            sum += y[(size_t) i];
        return sum / (float) indices.size();
    }

    // Appends the node for these samples, then its whole left and right subtrees, and returns the
    // node's position. Parents therefore come before their children, and the root is node 0.
    int build (const std::vector<int>& indices, int depth)
    {
        const auto index = (int) nodes.size();
        nodes.emplace_back();
        // One sample cannot be split. With maxDepth 4 the root has depth 0 and nodes at depth 4
        // are leaves, so a tree has at most 16 leaves.
        if (indices.size() < 2 || depth >= maxDepth)
        {
            nodes[(size_t) index].isLeaf = true;
            nodes[(size_t) index].value = mean (indices);
            return index;
        }

        const auto parent = RegressionTree::computeVariance (y, indices);
        // Starting at 0 and replacing only on a strictly larger gain settles ties: the first
        // candidate wins, which means the lower feature and, within a feature, the lower
        // threshold.
        float bestGain = 0.0f;
        int bestFeature = 0;
        float bestThreshold = 0.0f;
        std::vector<int> bestLeft, bestRight;
        for (int f = 0; f < DrumFeatures::numFeatures; ++f)
        {
            std::vector<float> values;
            for (const auto i : indices)
                values.push_back (X[(size_t) i].get (f));
            std::sort (values.begin(), values.end());
            // Only distinct values give thresholds, so a feature with 5 different values offers 4
            // of them. A constant feature offers none.
            values.erase (std::unique (values.begin(), values.end()), values.end());
            for (size_t j = 0; j + 1 < values.size(); ++j)
            {
                const auto t = (values[j] + values[j + 1]) * 0.5f;
                std::vector<int> left, right;
                for (const auto i : indices)
                    (X[(size_t) i].get (f) <= t ? left : right).push_back (i);
                // The midpoint of two nearly equal floats can round up to the larger one. If that
                // is the highest value, all samples go left and the split is no split.
                if (left.empty() || right.empty())
                    continue;
                const auto n = (float) indices.size();
                // The gain is the drop in variance, with each side weighted by its share of the
                // samples. Two sides with constant targets bring the full parent variance.
                const auto gain = parent
                                  - ((float) left.size() / n * RegressionTree::computeVariance (y, left)
                                     + (float) right.size() / n * RegressionTree::computeVariance (y, right));
                if (gain > bestGain)
                {
                    bestGain = gain;
                    bestFeature = f;
                    bestThreshold = t;
                    bestLeft = left;
                    bestRight = right;
                }
            }
        }
        if (bestGain > 0.0f && ! bestLeft.empty() && ! bestRight.empty())
        {
            nodes[(size_t) index].featureIndex = bestFeature;
            nodes[(size_t) index].threshold = bestThreshold;
            // The child's position is kept in a local and nodes is indexed again afterwards,
            // because the recursion grows the vector and a reference held across the call could
            // dangle. Building left before right also fixes the numbering.
            const auto l = build (bestLeft, depth + 1);
            nodes[(size_t) index].leftChild = l;
            const auto r = build (bestRight, depth + 1);
            nodes[(size_t) index].rightChild = r;
        }
        else
        {
            nodes[(size_t) index].isLeaf = true;
            nodes[(size_t) index].value = mean (indices);
        }
        return index;
    }
};

// Compares exactly, with no tolerance, and covers fields that a node does not use: an inner node
// must keep the default value and a leaf the default links. The size check returns early, so the
// loop cannot read past the shorter list.
void expectSameNodes (const std::vector<RegressionTree::Node>& a, const std::vector<RegressionTree::Node>& b)
{
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (a[i].isLeaf, b[i].isLeaf) << i;
        EXPECT_EQ (a[i].featureIndex, b[i].featureIndex) << i;
        EXPECT_EQ (a[i].threshold, b[i].threshold) << i;
        EXPECT_EQ (a[i].leftChild, b[i].leftChild) << i;
        EXPECT_EQ (a[i].rightChild, b[i].rightChild) << i;
        EXPECT_EQ (a[i].value, b[i].value) << i;
    }
}

// Coarse features (many repeated values) and a few exact copies of one feature, so equal gains are common.
std::vector<DrumFeatures> randomFeatures (int n, juce::Random& random)
{
    std::vector<DrumFeatures> X ((size_t) n);
    for (auto& x : X)
    {
        // The first six features take 5 distinct values (0 to 0.4), the others 40 (0 to 3.9).
        for (int f = 0; f < DrumFeatures::numFeatures; ++f)
            x.set (f, (float) random.nextInt (f < 6 ? 5 : 40) * 0.1f);
        x.mfcc2 = x.spectralFlatness; // feature 10 repeats feature 1
        x.spectralFlux = x.transientCentroid; // feature 6 repeats feature 3
    }
    return X;
}

// The other features keep their defaults and are equal in all such samples, so a tree can split on
// dominantFrequency only.
TrainingSample sampleWith (float firstFeature, int label)
{
    TrainingSample s;
    s.features.dominantFrequency = firstFeature;
    s.label = label;
    return s;
}

// Class 0 starts at 100 and class 1 at 5000, each rising by 1, so with these small counts one
// threshold separates them.
std::vector<TrainingSample> twoClassSamples (int n0, int n1)
{
    std::vector<TrainingSample> samples;
    for (int i = 0; i < n0; ++i)
        samples.push_back (sampleWith (100.0f + (float) i, 0));
    for (int i = 0; i < n1; ++i)
        samples.push_back (sampleWith (5000.0f + (float) i, 1));
    return samples;
}
} // namespace

// The parameter is the random seed, so a failing case can be repeated by its number.
class RegressionTreeAgainstExhaustive : public ::testing::TestWithParam<int>
{
};

TEST_P (RegressionTreeAgainstExhaustive, SameTree)
{
    juce::Random random (GetParam());
    const auto n = 40 + random.nextInt (300);
    const auto X = randomFeatures (n, random);
    std::vector<float> y ((size_t) n);
    // About half the targets are whole numbers from 0 to 2, which makes equal gains likely; the
    // rest spread over -2 to 2.
    for (auto& target : y)
        target = random.nextBool() ? (float) random.nextInt (3) : random.nextFloat() * 4.0f - 2.0f;

    RegressionTree tree (4);
    tree.fit (X, y);
    ReferenceTree reference { X, y, 4, {} };
    std::vector<int> all ((size_t) n);
    for (int i = 0; i < n; ++i)
        all[(size_t) i] = i;
    reference.build (all, 0);
    expectSameNodes (tree.getNodes(), reference.nodes);
}

// The end of the range is excluded, so the seeds are 1 to 12.
INSTANTIATE_TEST_SUITE_P (Seeds, RegressionTreeAgainstExhaustive, ::testing::Range (1, 13));

TEST (RegressionTreeAgainstExhaustiveLarge, ContinuousFeaturesAndTargets)
{
    for (const auto seed : { 101, 202 })
    {
        juce::Random random (seed);
        const int n = 900;
        std::vector<DrumFeatures> X ((size_t) n);
        std::vector<float> y ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // Continuous values hardly ever repeat, so the root has close to 899 thresholds to try
            // per feature, unlike the coarse data above.
            for (int f = 0; f < DrumFeatures::numFeatures; ++f)
                X[(size_t) i].set (f, random.nextFloat() * 1000.0f);
            // Residual-like targets: large weights on a few samples.
            y[(size_t) i] = (X[(size_t) i].dominantFrequency > 500.0f ? 0.8f : -0.1f) * (random.nextInt (10) == 0 ? 10.0f : 0.55f);
        }
        RegressionTree tree (4);
        tree.fit (X, y);
        ReferenceTree reference { X, y, 4, {} };
        std::vector<int> all ((size_t) n);
        for (int i = 0; i < n; ++i)
            all[(size_t) i] = i;
        reference.build (all, 0);
        expectSameNodes (tree.getNodes(), reference.nodes);
    }
}

TEST (RegressionTreeSplits, EqualGainsTakeTheLowerFeature)
{
    // Features 3 and 7 carry the same split; 3 must be chosen.
    std::vector<DrumFeatures> X (4);
    std::vector<float> y { 0.0f, 0.0f, 1.0f, 1.0f };
    for (int i = 0; i < 4; ++i)
    {
        for (int f = 0; f < DrumFeatures::numFeatures; ++f)
            X[(size_t) i].set (f, 0.0f);
        X[(size_t) i].transientCentroid = i < 2 ? 1.0f : 2.0f;
        X[(size_t) i].zeroCrossingRate = i < 2 ? 1.0f : 2.0f;
    }
    RegressionTree tree (4);
    tree.fit (X, y);
    // A root and two leaves: after the first split the targets on each side are equal, so no
    // further split has a gain.
    ASSERT_EQ (tree.getNodes().size(), 3u);
    EXPECT_EQ (tree.getNodes()[0].featureIndex, 3);
    EXPECT_FLOAT_EQ (tree.getNodes()[0].threshold, 1.5f);
    EXPECT_FLOAT_EQ (tree.predict (X[0]), 0.0f);
    EXPECT_FLOAT_EQ (tree.predict (X[3]), 1.0f);
}

TEST (RegressionTreeSplits, IdenticalSamplesAndSingleSamplesAreLeaves)
{
    std::vector<DrumFeatures> same (5);
    std::vector<float> y { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    RegressionTree tree (4);
    tree.fit (same, y);
    // Identical samples leave no threshold to try, so the root becomes a leaf with the mean, 15 /
    // 5 = 3.
    ASSERT_EQ (tree.getNodes().size(), 1u);
    EXPECT_TRUE (tree.getNodes()[0].isLeaf);
    EXPECT_FLOAT_EQ (tree.getNodes()[0].value, 3.0f);

    tree.fit ({ DrumFeatures() }, { 7.0f });
    ASSERT_EQ (tree.getNodes().size(), 1u);
    EXPECT_FLOAT_EQ (tree.predict ({}), 7.0f);

    // Fitting no samples also drops the earlier tree, and a tree without nodes predicts 0.
    tree.fit ({}, {});
    EXPECT_TRUE (tree.getNodes().empty());
    EXPECT_FLOAT_EQ (tree.predict ({}), 0.0f);
    // Five samples with one target do not match in length, so nothing is fitted.
    tree.fit (same, { 1.0f });
    EXPECT_TRUE (tree.getNodes().empty());
}

TEST (RegressionTreeSplits, DamagedLinksEndTheWalkWithZero)
{
    RegressionTree tree (4);
    RegressionTree::Node root;
    root.featureIndex = 0;
    root.threshold = 10.0f;
    root.leftChild = -1;
    root.rightChild = 5;
    tree.setNodes ({ root });
    DrumFeatures low, high;
    low.dominantFrequency = 1.0f;
    high.dominantFrequency = 100.0f;
    // With a threshold of 10, the value 1 goes left to -1 and the value 100 goes right to 5. Both
    // lie outside the single-node list.
    EXPECT_FLOAT_EQ (tree.predict (low), 0.0f);
    EXPECT_FLOAT_EQ (tree.predict (high), 0.0f);

    // A circle of links and a feature index outside 0 to 12 end the same way.
    root.leftChild = 0;
    // The root is now its own left child, so a walk without a limit would never end.
    tree.setNodes ({ root });
    EXPECT_FLOAT_EQ (tree.predict (low), 0.0f);
    root.featureIndex = 13;
    RegressionTree::Node leaf;
    leaf.isLeaf = true;
    leaf.value = 2.0f;
    // Both links lead to the leaf with value 2, so a result of 0 proves that the walk stopped at
    // the bad feature index and took neither side.
    root.leftChild = 1;
    root.rightChild = 1;
    tree.setNodes ({ root, leaf });
    EXPECT_FLOAT_EQ (tree.predict (low), 0.0f);
}

TEST (GradientBoosting, FortyNineSamplesAreRefusedAndTheOldModelStays)
{
    GradientBoostingModel model;
    ASSERT_TRUE (model.train (twoClassSamples (30, 30)));
    test::LogCapture logs;
    EXPECT_FALSE (model.train (twoClassSamples (49, 0)));
    EXPECT_TRUE (logs.contains ("[GradientBoostingModel] Not enough samples (need 50)"));
    EXPECT_TRUE (model.isTrained);
    // Still the 60 samples of the first training: the refusal must come before any state is
    // changed.
    EXPECT_EQ (model.trainingSampleCount, 60);
    EXPECT_EQ (model.predict (sampleWith (5010.0f, 1).features).predictedClass, 1);
}

TEST (GradientBoosting, FiftyOfOneClassTrainOnlyThatClass)
{
    GradientBoostingModel model;
    test::LogCapture logs;
    ASSERT_TRUE (model.train (twoClassSamples (50, 0)));
    // The weight is samples / (samples of the class x classes present), here 50 / (50 x 1). Empty
    // classes do not count as present.
    EXPECT_TRUE (logs.contains ("[GradientBoostingModel]   class 0: 50 samples, weight=1.0000"));
    EXPECT_TRUE (logs.contains ("[GradientBoostingModel] Skipping class 3 (no samples)"));
    EXPECT_EQ (model.getTrees (0).size(), 10u);
    for (int k = 1; k < 7; ++k)
    {
        EXPECT_TRUE (model.getTrees (k).empty());
        // A starting score of -10 keeps a class without samples from winning, even for a feature
        // value far outside the training data.
        EXPECT_FLOAT_EQ (model.initialPredictions[(size_t) k], -10.0f);
    }
    EXPECT_EQ (model.predict (sampleWith (9999.0f, 0).features).predictedClass, 0);
}

TEST (GradientBoosting, ClassWeightsOfAnUnevenSplit)
{
    GradientBoostingModel model;
    test::LogCapture logs;
    ASSERT_TRUE (model.train (twoClassSamples (90, 10)));
    // 100 / (90 x 2) = 0.5556 for the large class and 100 / (10 x 2) = 5 for the small one.
    EXPECT_TRUE (logs.contains ("class 0: 90 samples, weight=0.5556"));
    EXPECT_TRUE (logs.contains ("class 1: 10 samples, weight=5.0000"));

    logs.clear();
    ASSERT_TRUE (model.train (twoClassSamples (99, 1)));
    // The formula would give 100 / (1 x 2) = 50, but the weight is capped at 10.
    EXPECT_TRUE (logs.contains ("class 1: 1 samples, weight=10.0000"));
}

TEST (GradientBoosting, CustomCategorySamplesCountButPullNoTree)
{
    auto samples = twoClassSamples (30, 30);
    // Label -1 belongs to none of the seven classes. These samples have the same feature values as
    // class 0.
    for (int i = 0; i < 20; ++i)
        samples.push_back (sampleWith (100.0f + (float) i, -1));
    GradientBoostingModel model;
    test::LogCapture logs;
    ASSERT_TRUE (model.train (samples));
    EXPECT_EQ (model.trainingSampleCount, 80);
    // Weights use all 80 samples: 80 / (30 x 2).
    EXPECT_TRUE (logs.contains ("class 0: 30 samples, weight=1.3333"));
    // A prediction is never -1, so the 20 custom samples count as misses: 60 / 80 = 75%.
    EXPECT_TRUE (logs.contains ("Training accuracy: 75.0%"));
}

TEST (GradientBoosting, UntrainedPredictsNothing)
{
    GradientBoostingModel model;
    const auto prediction = model.predict ({});
    EXPECT_EQ (prediction.predictedClass, 0);
    EXPECT_FLOAT_EQ (prediction.confidence, 0.0f);
    for (const auto p : prediction.probabilities)
        EXPECT_FLOAT_EQ (p, 0.0f);
}

TEST (GradientBoosting, SoftmaxSumsToOne)
{
    // exp (1000) overflows a float, so a direct quotient would give NaN. The scores have to be
    // shifted before the exponential.
    const auto p = GradientBoostingModel::softmax ({ 1.0f, 2.0f, 3.0f, -10.0f, 0.0f, 0.0f, 1000.0f });
    float sum = 0.0f;
    for (const auto v : p)
        sum += v;
    EXPECT_NEAR (sum, 1.0f, 1e-6f);
    EXPECT_NEAR (p[6], 1.0f, 1e-6f);
    // Empty braces give seven zero scores, which share the probability equally.
    const auto even = GradientBoostingModel::softmax ({});
    EXPECT_NEAR (even[3], 1.0f / 7.0f, 1e-6f);
}

TEST (GradientBoosting, JsonRoundTripPredictsTheSame)
{
    juce::Random random (5);
    std::vector<TrainingSample> samples;
    for (int i = 0; i < 120; ++i)
    {
        TrainingSample s;
        s.features = randomFeatures (1, random)[0];
        s.label = random.nextInt (4);
        // Set after the random features, since those would overwrite it. The labels get separate
        // bands: 0 to 1, 2 to 3, 4 to 5 and 6 to 7.
        s.features.dominantFrequency = (float) s.label * 2.0f + random.nextFloat();
        samples.push_back (s);
    }
    GradientBoostingModel model;
    ASSERT_TRUE (model.train (samples));

    // Written with 15 decimal places, so that thresholds and leaf values survive the way through
    // text and no sample changes sides.
    const auto text = juce::JSON::toString (model.toJson(), true, 15);
    GradientBoostingModel loaded;
    test::LogCapture logs;
    ASSERT_TRUE (loaded.fromJson (juce::JSON::parse (text)));
    EXPECT_TRUE (logs.contains ("[GradientBoostingModel] Loaded model with 120 training samples"));
    EXPECT_TRUE (loaded.isTrained);
    for (const auto& s : samples)
    {
        const auto a = model.predict (s.features);
        const auto b = loaded.predict (s.features);
        EXPECT_EQ (a.predictedClass, b.predictedClass);
        EXPECT_FLOAT_EQ (a.confidence, b.confidence);
    }
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ (loaded.getTrees (k).size(), model.getTrees (k).size());
}

TEST (GradientBoosting, DocumentsOfOtherVersionsAreRefused)
{
    GradientBoostingModel model;
    // A recognisable value in each slot shows later which entries a document has replaced.
    model.initialPredictions = { 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f };
    test::LogCapture logs;
    EXPECT_FALSE (model.fromJson (juce::JSON::parse (R"({"version": 2, "isTrained": true})")));
    EXPECT_TRUE (logs.contains ("[GradientBoostingModel] Unknown model version: 2"));
    // A missing version is refused just like a wrong one, and so is a document that is a bare
    // number.
    EXPECT_FALSE (model.fromJson (juce::JSON::parse (R"({"isTrained": true})")));
    EXPECT_FALSE (model.fromJson (juce::var (3)));
    EXPECT_FALSE (model.isTrained);

    // The right version is enough for loading, and damaged parts are passed over one by one: the
    // number 5 is no tree, and the string in place of class 1 leaves that class empty.
    ASSERT_TRUE (model.fromJson (juce::JSON::parse (
        R"({"version": 1, "isTrained": true, "trainingSampleCount": 3, "initialPredictions": [0.5, -2, 0.8],
            "trees": [[{"nodes": [{"isLeaf": true, "value": 4}]}, 5, {"other": 1}], "not a class", []]})")));
    EXPECT_FLOAT_EQ (model.initialPredictions[0], 0.5f);
    EXPECT_FLOAT_EQ (model.initialPredictions[2], 0.8f);
    // The document lists only three starting scores, so the fourth keeps its earlier 0.1.
    EXPECT_FLOAT_EQ (model.initialPredictions[3], 0.1f);
    // The leaf tree and the object without nodes are both kept as trees; only the 5 is dropped.
    ASSERT_EQ (model.getTrees (0).size(), 2u);
    EXPECT_TRUE (model.getTrees (0)[1].getNodes().empty());
    EXPECT_TRUE (model.getTrees (1).empty());
    // Class 0 scores 0.5 + 0.1 x 4 (its node-less tree adds 0), above class 2's 0.8.
    EXPECT_EQ (model.predict ({}).predictedClass, 0);
}

TEST (GradientBoosting, ArraysAreNoTreesAndNoNodes)
{
    GradientBoostingModel model;
    test::LogCapture logs;
    EXPECT_FALSE (model.fromJson (juce::JSON::parse (R"([{"version": 1}])"))) << "a document that is an array";

    ASSERT_TRUE (model.fromJson (juce::JSON::parse (
        R"({"version": 1, "isTrained": true, "trees": [[[{"nodes": []}], {"nodes": [[true, 9], {"isLeaf": true, "value": 2}]}]]})")));
    // The first entry is an array that wraps a tree, and it is skipped as a whole; the second
    // entry is kept.
    ASSERT_EQ (model.getTrees (0).size(), 1u);
    const auto& nodes = model.getTrees (0)[0].getNodes();
    // The array in place of a node is left out, not replaced by an empty node, so the leaf after
    // it moves up to index 0 and becomes the root.
    ASSERT_EQ (nodes.size(), 1u);
    EXPECT_TRUE (nodes[0].isLeaf);
    EXPECT_FLOAT_EQ (nodes[0].value, 2.0f);
    EXPECT_TRUE (logs.contains ("[GradientBoostingModel] Skipping a tree of class 0 that is not an object"));
    EXPECT_TRUE (logs.contains ("[GradientBoostingModel] Skipping a tree node that is not an object"));
}

} // namespace tx5
