#pragma once

#include <vector>

namespace tx5
{

/** Symmetric Hann window (denominator length - 1); a window shorter than 2 points is all ones. */
std::vector<float> makeSymmetricHann (int length);

} // namespace tx5
