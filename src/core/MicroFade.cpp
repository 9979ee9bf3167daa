#include "core/MicroFade.h"

namespace tx5
{

std::atomic<bool> microFadeEnabled { true };

} // namespace tx5
