/*
 * Splits the visible samples into batches and mixes colours within each. Samples are sorted into
 * four colour groups, each batch draws a quota from every group, fills gaps from whatever is left,
 * and is then shuffled with its own seed. The same input and seed base therefore give the same
 * order.
 */
#include "pages/browser/BrowserBatches.h"

#include <array>
#include <set>

namespace tx5
{

int colourGroupOf (const juce::Colour* colour)
{
    if (colour == nullptr || colour->getAlpha() != 0xff)
        return 0;

    const auto r = colour->getFloatRed();
    const auto g = colour->getFloatGreen();
    const auto b = colour->getFloatBlue();
    if (r > 0.8f && g > 0.8f && b < 0.2f)
        return 2;
    if (r < 0.2f && g > 0.8f && b > 0.8f)
        return 1;
    // The blue range keeps greens apart from cyans: with red 0 and green 1, blue 0.5 gives 3, 0.9
    // gives 1 and 0.75 gives 0.
    if (r < 0.2f && g > 0.8f && b > 0.3f && b < 0.7f)
        return 3;
    return 0;
}

int batchCountFor (int count, int batchSize)
{
    if (batchSize <= 0)
        return 1;
    // Rounds up: 10 samples in batches of 4 give 13 / 4 = 3; none give 0, raised to 1.
    return juce::jmax (1, (count + batchSize - 1) / batchSize);
}

int clampBatchIndex (int batchIndex, int numBatches)
{
    if (batchIndex < 0)
        return 0;
    // With numBatches 0 the inner minimum is -1, and the outer maximum brings it back to 0.
    return juce::jmax (0, juce::jmin (batchIndex, numBatches - 1));
}

std::vector<int> balanceBatchesByColour (const std::vector<int>& indices, int batchSize,
                                         const std::function<int (int)>& groupOf, std::int64_t seedBase)
{
    const auto n = static_cast<int> (indices.size());
    if (n == 0 || batchSize <= 0)
        return indices;

    std::array<std::vector<int>, 4> groups;
    for (const auto index : indices)
        groups[static_cast<size_t> (juce::jlimit (0, 3, groupOf (index)))].push_back (index);

    // Read positions and placed indices last across batches, so a sample is placed once even if
    // its index is repeated.
    std::array<size_t, 4> readPosition {};
    std::set<int> placed;
    std::vector<int> result;
    result.reserve (indices.size());

    // Takes the group's next samples not yet placed, at most limit of them.
    auto takeFrom = [&] (size_t group, int limit, std::vector<int>& batch)
    {
        int taken = 0;
        auto& members = groups[group];
        while (taken < limit && readPosition[group] < members.size())
        {
            const auto index = members[readPosition[group]++];
            if (placed.count (index) != 0)
                continue;
            placed.insert (index);
            batch.push_back (index);
            ++taken;
        }
    };

    const auto numBatches = (n + batchSize - 1) / batchSize;
    for (int p = 0; p < numBatches; ++p)
    {
        // The last batch may be short: 10 samples in batches of 4 give 4, 4 and 2 places.
        const auto places = juce::jmin (batchSize, n - p * batchSize);
        const auto quota = places / 4;
        // The lowest groups get the remainder: 10 places give quotas 3, 3, 2, 2.
        auto extra = places % 4;

        std::vector<int> batch;
        for (size_t group = 0; group < 4; ++group)
        {
            auto groupQuota = quota;
            if (extra > 0)
            {
                ++groupQuota;
                --extra;
            }
            takeFrom (group, groupQuota, batch);
        }

        // Groups that ran dry leave places open; the others fill them, lowest group first.
        for (size_t group = 0; group < 4 && static_cast<int> (batch.size()) < places; ++group)
            takeFrom (group, places - static_cast<int> (batch.size()), batch);

        juce::Random random (seedBase + p);
        for (int i = static_cast<int> (batch.size()) - 1; i >= 1; --i)
            std::swap (batch[static_cast<size_t> (i)], batch[static_cast<size_t> (random.nextInt (i + 1))]);

        result.insert (result.end(), batch.begin(), batch.end());
    }
    return result;
}

} // namespace tx5
