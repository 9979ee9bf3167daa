/*
 * Trains a boosted tree classifier, predicts with it and converts it to and from JSON. A class
 * score is its entry in initialPredictions plus learningRate times the output of each of its
 * trees, and softmax turns the seven scores into probabilities. train builds up the scores in the
 * same way predict later does, so the start values belong to the trees and are stored with them.
 * Until isTrained is set, by train or fromJson, predict returns an empty result.
 */
#include "analysis/classify/GradientBoostingModel.h"

#include "core/StoredNumbers.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[GradientBoostingModel] " + text);
}

bool isClassLabel (int label)
{
    return label >= 0 && label < GradientBoostingModel::numClasses;
}
} // namespace

std::array<float, GradientBoostingModel::numClasses>
    GradientBoostingModel::softmax (const std::array<float, numClasses>& scores)
{
    // Subtracting the highest score makes every exponent 0 or less, so std::exp cannot overflow
    // for finite scores, and the top class contributes exactly 1, so the sum cannot be 0. Scores
    // of 1000 and 999 become 1 and about 0.368; the probabilities are the same as without the
    // shift.
    auto highest = scores[0];
    for (const auto s : scores)
        highest = std::max (highest, s);

    std::array<float, numClasses> result {};
    float sum = 0.0f;
    for (size_t i = 0; i < scores.size(); ++i)
    {
        result[i] = std::exp (scores[i] - highest);
        sum += result[i];
    }
    const auto scale = 1.0f / sum;
    for (auto& p : result)
        p *= scale;
    return result;
}

bool GradientBoostingModel::train (const std::vector<TrainingSample>& samples)
{
    const auto n = (int) samples.size();
    log ("=== TRAINING START ===");
    log ("  samples: " + juce::String (n));
    // Checked before anything is cleared, which is what leaves the earlier model usable after a
    // refusal.
    if (n < minSamples)
    {
        log ("Not enough samples (need " + juce::String (minSamples) + ")");
        return false;
    }

    for (auto& list : trees_)
        list.clear();
    isTrained = false;
    trainingSampleCount = n;

    std::vector<DrumFeatures> X;
    std::vector<int> labels;
    X.reserve ((size_t) n);
    labels.reserve ((size_t) n);
    for (const auto& sample : samples)
    {
        X.push_back (sample.features);
        labels.push_back (sample.label);
    }

    std::array<int, numClasses> counts {};
    for (const auto label : labels)
        if (isClassLabel (label))
            ++counts[(size_t) label];
    // Classes that occur at least once. It is at least 1 wherever the weight below divides by it,
    // because that branch requires c >= 1.
    const auto present = (int) std::count_if (counts.begin(), counts.end(), [] (int c) { return c >= 1; });

    log ("Class distribution and weights (max=" + juce::String (maxClassWeight, 1) + "):");
    std::array<float, numClasses> weights {};
    for (int k = 0; k < numClasses; ++k)
    {
        const auto c = counts[(size_t) k];
        // Rare classes weigh more, so that each class pulls about equally. With 100 samples, 80 of
        // one class and 20 of another, the weights are 100 / 160 = 0.625 and 100 / 40 = 2.5, a
        // total of 50 for each. A class with a single sample would get 50 and is held at
        // maxClassWeight.
        weights[(size_t) k] = c >= 1 ? std::min ((float) n / (float) (c * present), maxClassWeight) : 0.0f;
        log ("  class " + juce::String (k) + ": " + juce::String (c) + " samples, weight="
             + juce::String (weights[(size_t) k], 4));
        // A class without samples gets no trees, so its score stays at -10. Against a score of 0
        // that is a factor of about 0.00005, which keeps it from being predicted in practice.
        initialPredictions[(size_t) k] = c >= 1 ? 0.0f : -10.0f;
    }

    // The running scores of each sample, extended after every tree so that the next tree fits what
    // is still wrong.
    std::vector<std::array<float, numClasses>> scores ((size_t) n, initialPredictions);
    // The features stay the same during training and only the targets change, so one sort serves
    // every tree.
    const auto order = RegressionTree::sortByFeature (X);
    std::vector<float> targets ((size_t) n);
    // Classes are trained one after the other, not in rounds: class k sees the finished scores of
    // the classes before it and the start scores of those after it. Changing the loop order would
    // change the resulting model.
    for (int k = 0; k < numClasses; ++k)
    {
        if (counts[(size_t) k] == 0)
        {
            log ("Skipping class " + juce::String (k) + " (no samples)");
            continue;
        }
        log ("Training class " + juce::String (k) + "...");
        for (int t = 0; t < treesPerClass; ++t)
        {
            for (size_t i = 0; i < (size_t) n; ++i)
            {
                const auto p = softmax (scores[i]);
                const auto label = labels[i];
                // A custom-category sample (label -1) has no class weight: its target is 0.
                const auto weight = isClassLabel (label) ? weights[(size_t) label] : 0.0f;
                // The weighted gap between the wanted and the current probability. For the very
                // first tree with all seven classes present, p is 1/7, so a sample of class k has
                // a target of 0.857 times its weight and one of another class -0.143 times its
                // own.
                targets[i] = ((label == k ? 1.0f : 0.0f) - p[(size_t) k]) * weight;
            }
            RegressionTree tree (maxDepth);
            tree.fit (X, targets, order);
            // Must apply the same rate and sum as predict, or the later trees would correct scores
            // that predict never produces.
            for (size_t i = 0; i < (size_t) n; ++i)
                scores[i][(size_t) k] += learningRate * tree.predict (X[i]);
            trees_[(size_t) k].push_back (std::move (tree));
        }
    }

    // Has to come before the accuracy count, because predict gives class 0 for everything while
    // this is false.
    isTrained = true;
    // Measured on the samples the trees were fitted to, so it says little about new hits. A sample
    // labelled -1 always counts as wrong, as predict returns 0 to 6: with 10 of those among 100
    // samples, 90% is the ceiling.
    int correct = 0;
    for (size_t i = 0; i < (size_t) n; ++i)
        correct += predict (X[i]).predictedClass == labels[i] ? 1 : 0;
    log ("=== TRAINING COMPLETE ===");
    log ("  Training accuracy: " + juce::String ((float) correct / (float) n * 100.0f, 1) + "%");
    return true;
}

GradientBoostingModel::Prediction GradientBoostingModel::predict (const DrumFeatures& features) const
{
    Prediction prediction;
    if (! isTrained)
        return prediction;

    auto scores = initialPredictions;
    for (int k = 0; k < numClasses; ++k)
        for (const auto& tree : trees_[(size_t) k])
            scores[(size_t) k] += learningRate * tree.predict (features);

    prediction.probabilities = softmax (scores);
    // The strict comparison lets the lowest class index win a tie.
    for (int k = 1; k < numClasses; ++k)
        if (prediction.probabilities[(size_t) k] > prediction.probabilities[(size_t) prediction.predictedClass])
            prediction.predictedClass = k;
    prediction.confidence = prediction.probabilities[(size_t) prediction.predictedClass];
    return prediction;
}

juce::var GradientBoostingModel::treeToJson (const RegressionTree& tree)
{
    juce::Array<juce::var> nodes;
    for (const auto& node : tree.getNodes())
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("isLeaf", node.isLeaf);
        // juce::var holds doubles, not floats; widening here and narrowing in treeFromJson gives
        // the same float back.
        object->setProperty ("value", (double) node.value);
        object->setProperty ("featureIndex", node.featureIndex);
        object->setProperty ("threshold", (double) node.threshold);
        object->setProperty ("leftChild", node.leftChild);
        object->setProperty ("rightChild", node.rightChild);
        // The var takes shared ownership of the raw object, so nothing here deletes it.
        nodes.add (juce::var (object));
    }
    auto* object = new juce::DynamicObject();
    object->setProperty ("nodes", nodes);
    return juce::var (object);
}

RegressionTree GradientBoostingModel::treeFromJson (const juce::var& object)
{
    RegressionTree tree (maxDepth);
    std::vector<RegressionTree::Node> nodes;
    if (const auto* list = object.getProperty ("nodes", {}).getArray())
    {
        for (const auto& element : *list)
        {
            if (element.getDynamicObject() == nullptr) // var::isObject() holds for arrays as well
            {
                log ("Skipping a tree node that is not an object");
                continue;
            }
            RegressionTree::Node node;
            node.isLeaf = (bool) element.getProperty ("isLeaf", false);
            node.value = (float) (double) element.getProperty ("value", 0.0);
            node.featureIndex = storedInt (element.getProperty ("featureIndex", 0));
            node.threshold = (float) (double) element.getProperty ("threshold", 0.0);
            node.leftChild = storedInt (element.getProperty ("leftChild", 0));
            node.rightChild = storedInt (element.getProperty ("rightChild", 0));
            nodes.push_back (node);
        }
    }
    // A missing or non-array "nodes" property ends up here as an empty list.
    tree.setNodes (std::move (nodes));
    return tree;
}

juce::var GradientBoostingModel::toJson() const
{
    juce::Array<juce::var> initial;
    for (const auto p : initialPredictions)
        initial.add ((double) p);

    juce::Array<juce::var> classes;
    for (const auto& list : trees_)
    {
        juce::Array<juce::var> trees;
        for (const auto& tree : list)
            trees.add (treeToJson (tree));
        // A class without trees still adds an empty array, because the position in this list is
        // the class index when it is read back.
        classes.add (trees);
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", 1);
    root->setProperty ("isTrained", isTrained);
    root->setProperty ("trainingSampleCount", trainingSampleCount);
    root->setProperty ("initialPredictions", initial);
    root->setProperty ("trees", classes);
    return juce::var (root);
}

bool GradientBoostingModel::fromJson (const juce::var& document)
{
    // Both checks come before the first assignment, so a refused document changes nothing.
    if (document.getDynamicObject() == nullptr)
        return false;
    const auto version = storedInt (document.getProperty ("version", 0));
    if (version != 1)
    {
        log ("Unknown model version: " + juce::String (version));
        return false;
    }

    isTrained = (bool) document.getProperty ("isTrained", false);
    trainingSampleCount = storedInt (document.getProperty ("trainingSampleCount", 0));
    // The smaller of the two sizes bounds the loop, so a longer list in the document cannot write
    // past the seven entries.
    if (const auto* initial = document.getProperty ("initialPredictions", {}).getArray())
        for (int k = 0; k < std::min (numClasses, initial->size()); ++k)
            initialPredictions[(size_t) k] = (float) (double) initial->getReference (k);

    // Cleared first, so a class that the document lacks ends up without trees instead of keeping
    // those of the previous model.
    for (auto& list : trees_)
        list.clear();
    if (const auto* classes = document.getProperty ("trees", {}).getArray())
    {
        for (int k = 0; k < std::min (numClasses, classes->size()); ++k)
            if (const auto* trees = classes->getReference (k).getArray())
                for (const auto& tree : *trees)
                {
                    if (tree.getDynamicObject() != nullptr)
                        trees_[(size_t) k].push_back (treeFromJson (tree));
                    else
                        log ("Skipping a tree of class " + juce::String (k) + " that is not an object");
                }
    }
    log ("Loaded model with " + juce::String (trainingSampleCount) + " training samples");
    return true;
}

} // namespace tx5
