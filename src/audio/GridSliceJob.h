#pragma once

#include "audio/ProcessingJob.h"

namespace tx5
{

/** Mode 4: the preview's loops and the segments between the user's slice points, written as 24-bit WAV files
    into "<input name>_slices" beside the input, then 808 slices. Job thread. */
void runGridSliceJob (const ProcessingJob& job, ProcessingJobContext& context);

/** The BPM as file names carry it: at most six significant digits, no trailing zeros (93.3333, 120). */
juce::String gridSliceBpmText (float bpm);

} // namespace tx5
