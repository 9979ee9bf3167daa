#pragma once

#include "analysis/classify/RegressionTree.h"
#include "analysis/classify/TrainingDataStore.h"

#include <array>
#include <memory>
#include <vector>

namespace tx5
{

/** One-versus-rest gradient boosting under a softmax over the seven drum classes 0 Kick to 6 Other:
    ten depth-4 regression trees per class. No lock of its own: prediction only reads, training rebuilds. */
class GradientBoostingModel
{
public:
    static constexpr int numClasses = 7;
    static constexpr int treesPerClass = 10;
    static constexpr float learningRate = 0.1f;
    static constexpr int maxDepth = 4;
    static constexpr int minSamples = 50;
    static constexpr float maxClassWeight = 10.0f;

    struct Prediction
    {
        int predictedClass = 0;
        float confidence = 0.0f;
        std::array<float, numClasses> probabilities {};
    };

    /** Replaces the model by one trained on the samples; false (model unchanged) with fewer than 50.
        Samples with a label outside 0 to 6 count in n but have no class weight, so they pull no tree. */
    bool train (const std::vector<TrainingSample>& samples);

    Prediction predict (const DrumFeatures& features) const;

    juce::var toJson() const;
    /** False (model unchanged) for a document that is not an object or not version 1. */
    bool fromJson (const juce::var& document);

    static std::array<float, numClasses> softmax (const std::array<float, numClasses>& scores);
    static juce::var treeToJson (const RegressionTree& tree);
    static RegressionTree treeFromJson (const juce::var& object);

    bool isTrained = false;
    int trainingSampleCount = 0;
    std::array<float, numClasses> initialPredictions {};

    const std::vector<RegressionTree>& getTrees (int classIndex) const { return trees_[(size_t) classIndex]; }

private:
    std::array<std::vector<RegressionTree>, numClasses> trees_;
};

} // namespace tx5
