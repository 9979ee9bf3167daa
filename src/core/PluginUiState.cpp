/*
 * Holds one process-wide atomic pointer to a PluginUiState, initially null.
 */
#include "core/PluginUiState.h"

namespace tx5
{

std::atomic<PluginUiState*> PluginUiState::current { nullptr };

} // namespace tx5
