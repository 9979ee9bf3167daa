#pragma once

#include <atomic>

namespace tx5
{

/** Process-wide switch for the 2 ms fade-in and fade-out of every played sample; on at start. Read on audio
    threads. */
extern std::atomic<bool> microFadeEnabled;

} // namespace tx5
