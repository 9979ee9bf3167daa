#pragma once

#include <vector>

namespace tx5::separation
{

constexpr int modelSampleRate = 44100;
constexpr int segmentSamples = 343980;   // 7.8 s, one network input
constexpr int strideSamples = 257985;    // three quarters of a segment
constexpr int paddingSamples = 22050;    // silence on each side; exclusive bound of the random shift
constexpr int halfSegmentSamples = 171990;
constexpr int numSources = 4;            // Drums, Bass, Other, Vocals
constexpr int numChannels = 2;
constexpr long long outputFloatsPerChunk = (long long) numSources * numChannels * segmentSamples;

/** One network input: samples [start, start + valid) of the shifted signal. */
struct Chunk
{
    int start = 0;
    int valid = 0;
};

/** The chunks covering a shifted signal of the given length (starts every stride while below it). */
std::vector<Chunk> planChunks (int shiftedLength);

/** Triangular blending weight of one segment: (i + 1) / 171990 rising to 1, mirrored. */
std::vector<float> makeBlendWeight();

/** Linear-interpolation resampling of n samples to round(targetRate / sourceRate * n). */
std::vector<float> resampleLinear (const std::vector<float>& input, double sourceRate, double targetRate);

/** A uniform shift in [0, paddingSamples) from one process-wide MT19937, seeded once from the random
    device; draws are serialised. Any thread. */
int drawRandomShift();

} // namespace tx5::separation
