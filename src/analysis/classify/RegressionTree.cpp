#include "analysis/classify/RegressionTree.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tx5
{

namespace
{
bool lessWithNanLast (float a, float b)
{
    if (std::isnan (a))
        return false;
    return std::isnan (b) || a < b;
}

struct Candidate
{
    int featureIndex;
    float threshold;
    double approximateGain;
};
} // namespace

RegressionTree::FeatureOrder RegressionTree::sortByFeature (const std::vector<DrumFeatures>& X)
{
    FeatureOrder order;
    for (int f = 0; f < DrumFeatures::numFeatures; ++f)
    {
        auto& indices = order[(size_t) f];
        indices.resize (X.size());
        std::iota (indices.begin(), indices.end(), 0);
        std::stable_sort (indices.begin(), indices.end(),
                          [&] (int a, int b) { return lessWithNanLast (X[(size_t) a].get (f), X[(size_t) b].get (f)); });
    }
    return order;
}

void RegressionTree::fit (const std::vector<DrumFeatures>& X, const std::vector<float>& y)
{
    nodes_.clear();
    if (X.empty() || X.size() != y.size())
        return;
    fit (X, y, sortByFeature (X));
}

void RegressionTree::fit (const std::vector<DrumFeatures>& X, const std::vector<float>& y, const FeatureOrder& order)
{
    nodes_.clear();
    if (X.empty() || X.size() != y.size())
        return;
    X_ = &X;
    y_ = &y;

    NodeSamples root;
    root.indices.resize (X.size());
    std::iota (root.indices.begin(), root.indices.end(), 0);
    root.sorted = order;
    buildNode (std::move (root), 0);

    X_ = nullptr;
    y_ = nullptr;
}

float RegressionTree::computeVariance (const std::vector<float>& y, const std::vector<int>& indices)
{
    if (indices.empty())
        return 0.0f;
    const auto n = (float) indices.size();
    float sum = 0.0f;
    for (const auto i : indices)
        sum += y[(size_t) i];
    const auto mean = sum / n;
    float squares = 0.0f;
    for (const auto i : indices)
    {
        const auto d = y[(size_t) i] - mean;
        squares += d * d;
    }
    return squares / n;
}

float RegressionTree::meanTarget (const std::vector<int>& indices) const
{
    if (indices.empty())
        return 0.0f;
    float sum = 0.0f;
    for (const auto i : indices)
        sum += (*y_)[(size_t) i];
    return sum / (float) indices.size();
}

int RegressionTree::buildNode (NodeSamples samples, int depth)
{
    const auto index = (int) nodes_.size();
    nodes_.emplace_back();

    const auto makeLeaf = [&]
    {
        nodes_[(size_t) index].isLeaf = true;
        nodes_[(size_t) index].value = meanTarget (samples.indices);
        return index;
    };

    if (samples.indices.size() < 2 || depth >= maxDepth_)
        return makeLeaf();

    auto split = findBestSplit (samples);
    if (! (split.gain > 0.0f) || split.left.empty() || split.right.empty())
        return makeLeaf();

    nodes_[(size_t) index].featureIndex = split.featureIndex;
    nodes_[(size_t) index].threshold = split.threshold;

    // Each child keeps its samples in every feature's order, so no node sorts again.
    NodeSamples left, right;
    left.indices = std::move (split.left);
    right.indices = std::move (split.right);
    const auto& X = *X_;
    for (int f = 0; f < DrumFeatures::numFeatures; ++f)
    {
        auto& leftOrder = left.sorted[(size_t) f];
        auto& rightOrder = right.sorted[(size_t) f];
        leftOrder.reserve (left.indices.size());
        rightOrder.reserve (right.indices.size());
        for (const auto i : samples.sorted[(size_t) f])
            (X[(size_t) i].get (split.featureIndex) <= split.threshold ? leftOrder : rightOrder).push_back (i);
    }
    samples = {};

    const auto leftIndex = buildNode (std::move (left), depth + 1);
    nodes_[(size_t) index].leftChild = leftIndex;
    const auto rightIndex = buildNode (std::move (right), depth + 1);
    nodes_[(size_t) index].rightChild = rightIndex;
    return index;
}

// The result is that of the exhaustive search (every midpoint of neighbouring distinct values of every feature,
// each scored in single precision; a candidate replaces the best only when strictly better, so ties go to the
// lowest feature, then the lowest threshold). Scoring every candidate exactly costs n per candidate; instead
// all are scored from running sums in double precision along each feature's order, and only those within
// rounding distance of the best are scored again with the exact single-precision formula.
RegressionTree::Split RegressionTree::findBestSplit (const NodeSamples& samples) const
{
    const auto& X = *X_;
    const auto& y = *y_;
    const auto& indices = samples.indices;
    const auto n = indices.size();
    const auto parentVariance = computeVariance (y, indices);

    double totalSum = 0.0, totalSquares = 0.0;
    for (const auto i : indices)
    {
        totalSum += y[(size_t) i];
        totalSquares += (double) y[(size_t) i] * y[(size_t) i];
    }

    std::vector<Candidate> candidates;
    double bestApproximate = -std::numeric_limits<double>::infinity();
    for (int f = 0; f < DrumFeatures::numFeatures; ++f)
    {
        const auto& order = samples.sorted[(size_t) f];
        // Running sums over the first `count` samples of this feature's order.
        size_t count = 0;
        double sum = 0.0, squares = 0.0;
        const auto value = [&] (size_t position) { return X[(size_t) order[position]].get (f); };
        const auto advanceThrough = [&] (float limit)
        {
            while (count < n && value (count) <= limit)
            {
                const auto target = (double) y[(size_t) order[count]];
                sum += target;
                squares += target * target;
                ++count;
            }
        };

        size_t groupStart = 0;
        while (groupStart < n && ! std::isnan (value (groupStart)))
        {
            const auto low = value (groupStart);
            auto next = groupStart;
            while (next < n && value (next) == low)
                ++next;
            if (next >= n || std::isnan (value (next)))
                break;
            const auto high = value (next);
            const auto threshold = (low + high) * 0.5f;

            advanceThrough (threshold);
            if (count > 0 && count < n)
            {
                const auto nL = (double) count;
                const auto nR = (double) (n - count);
                const auto varL = squares / nL - (sum / nL) * (sum / nL);
                const auto rightSum = totalSum - sum;
                const auto varR = (totalSquares - squares) / nR - (rightSum / nR) * (rightSum / nR);
                const auto gain = (double) parentVariance - (nL / (double) n * varL + nR / (double) n * varR);
                candidates.push_back ({ f, threshold, gain });
                bestApproximate = std::max (bestApproximate, gain);
            }
            groupStart = next;
        }
    }

    Split best;
    if (candidates.empty())
        return best;

    // The exact score of one candidate: the variances of both sides summed in index order, in single precision.
    const auto exactGain = [&] (const Candidate& candidate)
    {
        float sumL = 0.0f, sumR = 0.0f;
        int countL = 0;
        for (const auto i : indices)
        {
            if (X[(size_t) i].get (candidate.featureIndex) <= candidate.threshold)
            {
                sumL += y[(size_t) i];
                ++countL;
            }
            else
            {
                sumR += y[(size_t) i];
            }
        }
        const auto countR = (int) n - countL;
        const auto meanL = sumL / (float) countL;
        const auto meanR = sumR / (float) countR;
        float squaresL = 0.0f, squaresR = 0.0f;
        for (const auto i : indices)
        {
            if (X[(size_t) i].get (candidate.featureIndex) <= candidate.threshold)
            {
                const auto d = y[(size_t) i] - meanL;
                squaresL += d * d;
            }
            else
            {
                const auto d = y[(size_t) i] - meanR;
                squaresR += d * d;
            }
        }
        const auto total = (float) n;
        return parentVariance
               - ((float) countL / total * (squaresL / (float) countL) + (float) countR / total * (squaresR / (float) countR));
    };

    // Equal gains differ here only by the rounding of the running sums, far below this margin. Where the
    // targets are equal up to single-precision rounding every candidate lies inside it and the exhaustive
    // choice is rounding noise: then only the best few by the running sums are scored again.
    const auto margin = 1e-7 * ((double) parentVariance + totalSquares / (double) n) + 1e-30;
    std::vector<size_t> nearBest;
    for (size_t c = 0; c < candidates.size(); ++c)
        if (candidates[c].approximateGain >= bestApproximate - margin)
            nearBest.push_back (c);
    static constexpr size_t maxRescored = 64;
    if (nearBest.size() > maxRescored)
    {
        std::nth_element (nearBest.begin(), nearBest.begin() + (long) maxRescored, nearBest.end(),
                          [&] (size_t a, size_t b) { return candidates[a].approximateGain > candidates[b].approximateGain; });
        nearBest.resize (maxRescored);
        std::sort (nearBest.begin(), nearBest.end());
    }

    const Candidate* winner = nullptr;
    for (const auto c : nearBest)
    {
        const auto gain = exactGain (candidates[c]);
        if (gain > best.gain)
        {
            best.gain = gain;
            winner = &candidates[c];
        }
    }
    if (winner == nullptr)
        return best;

    best.featureIndex = winner->featureIndex;
    best.threshold = winner->threshold;
    for (const auto i : indices)
        (X[(size_t) i].get (best.featureIndex) <= best.threshold ? best.left : best.right).push_back (i);
    return best;
}

float RegressionTree::predict (const DrumFeatures& x) const
{
    if (nodes_.empty())
        return 0.0f;
    // A damaged document could link nodes in a circle: no walk is longer than the node list.
    int index = 0;
    for (size_t steps = 0; steps <= nodes_.size(); ++steps)
    {
        if (index < 0 || index >= (int) nodes_.size())
            return 0.0f;
        const auto& node = nodes_[(size_t) index];
        if (node.isLeaf)
            return node.value;
        if (node.featureIndex < 0 || node.featureIndex >= DrumFeatures::numFeatures)
            return 0.0f;
        index = x.get (node.featureIndex) <= node.threshold ? node.leftChild : node.rightChild;
    }
    return 0.0f;
}

} // namespace tx5
