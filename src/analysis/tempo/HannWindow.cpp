/*
 * Computes a raised-cosine window that falls to zero at both ends.
 */
#include "analysis/tempo/HannWindow.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace tx5
{

std::vector<float> makeSymmetricHann (int length)
{
    std::vector<float> window ((size_t) std::max (0, length), 1.0f);
    // A length of 1 would divide by zero below.
    if (length < 2)
        return window;
    for (int i = 0; i < length; ++i)
        window[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (length - 1))));
    return window;
}

} // namespace tx5
