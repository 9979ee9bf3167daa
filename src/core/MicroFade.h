#pragma once

#include <atomic>

namespace tx5
{

/** Process-wide switch of the 2 ms fades at both ends of one-shot playback; on at start. Written on the
    message thread, read by any thread. */
inline std::atomic<bool> microFadeEnabled { true };

} // namespace tx5
