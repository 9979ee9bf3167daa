/*
 * Prepares a signal for a segment-based network: splits it into overlapping chunks, builds the
 * weight for blending them, converts sample rates and draws a random shift. The functions don't
 * call each other; the chunk plan, weight and shift agree through the header's constants. Only the
 * shift draw keeps state between calls.
 */
#include "separation/SeparationChunks.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

namespace tx5::separation
{

std::vector<Chunk> planChunks (int shiftedLength)
{
    std::vector<Chunk> chunks;
    // The counter is 64-bit so that adding a stride near the int limit can't overflow. A length of
    // 400000 gives {0, 343980} and {257985, 142015}; zero or less gives no chunks.
    for (long long start = 0; start < shiftedLength; start += strideSamples)
        chunks.push_back ({ (int) start, (int) std::min<long long> (shiftedLength - start, segmentSamples) });
    return chunks;
}

std::vector<float> makeBlendWeight()
{
    std::vector<float> weight ((size_t) segmentSamples);
    const auto step = 1.0f / (float) halfSegmentSamples;
    for (int i = 0; i < halfSegmentSamples; ++i)
        weight[(size_t) i] = (float) (i + 1) * step;
    // The peak of 1 stands twice, at 171989 and 171990, and the ends are 1 / 171990 rather than 0.
    for (int k = 0; k < halfSegmentSamples; ++k)
        weight[(size_t) (halfSegmentSamples + k)] = weight[(size_t) (halfSegmentSamples - 1 - k)];
    return weight;
}

std::vector<float> resampleLinear (const std::vector<float>& input, double sourceRate, double targetRate)
{
    const auto n = (int) input.size();
    if (n == 0)
        return {};
    const auto m = (int) std::llround (targetRate / sourceRate * n);
    std::vector<float> output ((size_t) std::max (0, m));
    // Maps the last output sample onto the last input sample: 3 samples stretched to 5 give a step
    // of 0.5. The inner max avoids a division by zero for a single output sample.
    const auto step = (double) (n - 1) / (double) std::max (m - 1, 1);
    for (int i = 0; i < m; ++i)
    {
        const auto position = i * step;
        const auto k = (int) position;
        const auto fraction = (float) (position - k);
        const auto next = std::min (k + 1, n - 1);
        output[(size_t) i] = (input[(size_t) next] - input[(size_t) k]) * fraction + input[(size_t) k];
    }
    return output;
}

int drawRandomShift()
{
    static std::mutex mutex;
    static std::mt19937 generator = [] {
        std::random_device device;
        return std::mt19937 (device());
    }();
    std::uniform_int_distribution<int> distribution (0, paddingSamples - 1);
    const std::lock_guard<std::mutex> lock (mutex);
    return distribution (generator);
}

} // namespace tx5::separation
