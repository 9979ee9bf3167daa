#pragma once

#include <atomic>

namespace tx5
{

/** The process-wide debug-mode flag (off at start) that shows debug-only menus and pages. Any thread. */
std::atomic<bool>& debugModeFlag();

} // namespace tx5
