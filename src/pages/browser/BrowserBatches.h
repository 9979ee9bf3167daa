#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tx5
{

/** The colour group of the balanced batches: 0 others (and no colour), 1 cyans, 2 yellows, 3 greens. */
int colourGroupOf (const juce::Colour* colour);

/** Reorders the visible samples batch by batch so each batch takes about a quarter from every colour group,
    then shuffles each batch with juce::Random seeded by seedBase + batch number. groupOf maps a sample index
    to its group. */
std::vector<int> balanceBatchesByColour (const std::vector<int>& indices, int batchSize,
                                         const std::function<int (int)>& groupOf, std::int64_t seedBase);

/** ceil(count / batchSize), at least 1. */
int batchCountFor (int count, int batchSize);

/** The batch index kept within 0..numBatches-1. */
int clampBatchIndex (int batchIndex, int numBatches);

} // namespace tx5
