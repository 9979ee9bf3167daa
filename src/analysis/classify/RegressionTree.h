#pragma once

#include "analysis/classify/DrumFeatures.h"

#include <array>
#include <vector>

namespace tx5
{

/** A least-squares regression tree over DrumFeatures. Nodes are stored in pre-order, the root first. */
class RegressionTree
{
public:
    struct Node
    {
        bool isLeaf = false;
        float value = 0.0f;
        int featureIndex = 0;
        float threshold = 0.0f; // a sample goes left when its feature is <= threshold
        int leftChild = -1;
        int rightChild = -1;
    };

    struct Split
    {
        int featureIndex = 0;
        float threshold = 0.0f;
        float gain = 0.0f;
        std::vector<int> left, right;
    };

    /** Sample indices sorted by each feature's value (ascending, NaN last), shared by all trees of one
        training because the features never change between them. */
    using FeatureOrder = std::array<std::vector<int>, DrumFeatures::numFeatures>;
    static FeatureOrder sortByFeature (const std::vector<DrumFeatures>& X);

    explicit RegressionTree (int maxDepth) : maxDepth_ (maxDepth) {}

    /** Fits the tree to the targets; empty or mismatched inputs leave a tree without nodes. */
    void fit (const std::vector<DrumFeatures>& X, const std::vector<float>& y);
    void fit (const std::vector<DrumFeatures>& X, const std::vector<float>& y, const FeatureOrder& order);

    /** 0 for an empty tree and wherever a damaged node ends the walk. */
    float predict (const DrumFeatures& x) const;

    int getMaxDepth() const { return maxDepth_; }
    const std::vector<Node>& getNodes() const { return nodes_; }
    void setNodes (std::vector<Node> nodes) { nodes_ = std::move (nodes); }

    /** Population variance of the targets in single precision, summed in index order; 0 for none. */
    static float computeVariance (const std::vector<float>& y, const std::vector<int>& indices);

private:
    struct NodeSamples
    {
        std::vector<int> indices; // ascending, as the split search partitions them
        FeatureOrder sorted;      // the same indices in each feature's order
    };

    int buildNode (NodeSamples samples, int depth);
    Split findBestSplit (const NodeSamples& samples) const;
    float meanTarget (const std::vector<int>& indices) const;

    int maxDepth_;
    std::vector<Node> nodes_;
    const std::vector<DrumFeatures>* X_ = nullptr;
    const std::vector<float>* y_ = nullptr;
};

} // namespace tx5
