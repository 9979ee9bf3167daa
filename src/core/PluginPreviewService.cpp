/*
 * Empties the preview mixer at shutdown, so it refers to no source.
 */
#include "core/PluginPreviewService.h"

namespace tx5
{

void PluginPreviewService::shutdown()
{
    mixer_.removeAllInputs();
}

} // namespace tx5
