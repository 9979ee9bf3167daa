/*
 * Keeps the flag in a function-local static, ready at the first call.
 */
#include "core/DebugMode.h"

namespace tx5
{

std::atomic<bool>& debugModeFlag()
{
    static std::atomic<bool> flag { false };
    return flag;
}

} // namespace tx5
