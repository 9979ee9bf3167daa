#pragma once

#include "audio/ProcessingJob.h"

namespace tx5
{

/** Mode 3: drum hits, then loops from the preview's grid or from a tempo estimate, then 808 slices; one
    "processing.result" with the tempo. Job thread. */
void runTempoFirstJob (const ProcessingJob& job, ProcessingJobContext& context);

} // namespace tx5
