/*
 * Runs one processing job from drum slicing to a published result. The slicer comes first, and its
 * output folder and file list are carried through the later steps, which write loops there and
 * append their paths. A job whose grid already has detected loops uses that grid's tempo and loop
 * times; otherwise tempo, loops and onsets are worked out from the audio. A slicer error, or
 * unreadable input on the grid route, ends the job as failed, while a missing tempo on the other
 * route still leads to a result with bpm 0.
 */
#include "audio/TempoFirstJob.h"

#include "audio/EightOhEightSliceExport.h"
#include "core/AudioFiles.h"

namespace tx5
{

namespace
{
constexpr int loopBits = 24;
// At 44100 Hz this is 2205 samples.
constexpr double shortestOnsetSliceSeconds = 0.05;

void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

// Pads with zeros on the left, so 7 at width 3 becomes 007; a longer number is not cut.
juce::String number (int n, int width)
{
    return juce::String (n).paddedLeft ('0', width);
}

juce::String oneDecimal (double value)
{
    return juce::String (value, 1);
}

/** Cuts the preview's loops; false when the input cannot be read (already reported). */
bool cutGridLoops (const ProcessingJob& job, ProcessingJobContext& context, float bpm, const juce::File& folder,
                   juce::StringArray& files)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    if (! readWholeFile (context.formats(), job.input, audio, rate, DecodeBudget::song()))
    {
        log (juce::String::fromUTF8 ("\xe2\x9d\x8c [LoopSlicer] Failed to load audio file for slicing"));
        context.fail ("audio_load_failed", "Could not load audio file for loop slicing");
        return false;
    }

    // Kept as 64-bit so that std::min below gets two arguments of the same type.
    const auto total = (juce::int64) audio.getNumSamples();
    // The caller must make sure job.grid has a value. Loop times are shifted by this offset to
    // become positions in the input file: a loop at 12 s with an offset of 10 s starts at 2 s,
    // sample 88200 at 44100 Hz.
    const auto offset = job.grid->selectionOffset;
    int written = 0;
    int k = 0;
    for (const auto& loop : job.grid->detectedLoops)
    {
        // Counts skipped loops too, so a file's number matches the loop's place in the grid and
        // gaps can appear.
        ++k;
        const auto start = loop.startSec - offset;
        const auto end = loop.endSec - offset;
        const auto startSample = (juce::int64) (start * rate);
        const auto endSample = std::min (total, (juce::int64) (end * rate));
        // An end past the file has been cut back to its length, but a start outside the file drops
        // the loop instead of being moved.
        if (endSample - startSample <= 0 || startSample < 0 || startSample >= total)
        {
            log (juce::String::fromUTF8 ("\xe2\x9a\xa0\xef\xb8\x8f [LoopSlicer] Skipping loop ") + juce::String (k)
                 + " - invalid bounds (start=" + juce::String (start, 3) + "s, end=" + juce::String (end, 3) + "s)");
            continue;
        }

        const auto file = folder.getChildFile ("LOOP_" + number (k, 3) + "_" + juce::String (loop.numBars) + "bar_"
                                               + oneDecimal (bpm) + "bpm.wav");
        if (writeWavSection (file, audio, startSample, endSample - startSample, rate, loopBits))
        {
            files.add (file.getFullPathName());
            ++written;
        }
    }
    log (juce::String::fromUTF8 ("\xe2\x9c\x85 [LoopSlicer] Slicing complete! ") + juce::String (written)
         + " loops from WavePreviewPage (source of truth)");
    // True means the audio was readable, even if no loop was written.
    return true;
}

/** Estimates the tempo and cuts 4-bar loops and onset slices; returns the tempo, 0 when none was found. */
float cutEstimatedLoops (const ProcessingJob& job, ProcessingJobContext& context, const juce::File& folder,
                         juce::StringArray& files)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    // Channel 0 is read below, so a file without channels is turned away here as well. This route
    // returns 0 without failing the job, and the slices already made are kept.
    if (! readWholeFile (context.formats(), job.input, audio, rate, DecodeBudget::song()) || audio.getNumChannels() == 0)
    {
        log (juce::String::fromUTF8 ("\xe2\x9d\x8c [MiniBPM] Failed to load audio file for tempo detection"));
        return 0.0f;
    }

    const auto total = audio.getNumSamples();
    std::vector<float> mono ((size_t) total);
    // Mono is taken as it is; otherwise the first two channels are averaged, so 0.4 and 0.2 give
    // 0.3, and further channels are ignored. The files cut later still come from the full audio.
    for (int i = 0; i < total; ++i)
        mono[(size_t) i] = audio.getNumChannels() == 1 ? audio.getSample (0, i)
                                                       : (audio.getSample (0, i) + audio.getSample (1, i)) * 0.5f;

    juce::Array<double> candidates;
    const auto estimate = context.backend().estimateTempo (mono, rate, candidates);
    log (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 [MiniBPM] Top candidates:"));
    for (int i = 0; i < std::min (5, candidates.size()); ++i)
        log (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 [MiniBPM]   #") + juce::String (i + 1) + ": "
             + oneDecimal (candidates[i]) + " BPM");
    // Without a tempo neither loops nor onset slices are cut, since loop detection needs one.
    if (estimate <= 0.0)
    {
        log (juce::String::fromUTF8 ("\xe2\x9d\x8c [MiniBPM] Could not detect tempo (clip too short?)"));
        return 0.0f;
    }

    const auto bpm = (float) estimate;
    context.publishTempo (bpm, "Tempo: " + juce::String (bpm, 3) + " BPM");
    context.publishProgress (75, "Detecting loops...");
    const auto sections = context.backend().detectLoops (mono, rate, bpm);
    log (juce::String::fromUTF8 ("\xf0\x9f\x94\x84 [LoopSlicer] Found ") + juce::String ((int) sections.loopStarts.size())
         + " loop boundaries, " + juce::String ((int) sections.onsets.size()) + " sample onsets");
    context.publishProgress (80, "Slicing loops and samples...");

    // Each section runs to the next start, the last one to the end of the file: starts 0 and 88200
    // in 100000 samples give lengths 88200 and 11800. This relies on the starts being ascending.
    const auto cutSections = [&] (const std::vector<juce::int64>& starts, juce::int64 minimumLength,
                                  const std::function<juce::String (int)>& nameFor)
    {
        int written = 0;
        for (size_t i = 0; i < starts.size(); ++i)
        {
            const auto start = std::max<juce::int64> (0, starts[i]);
            const auto end = std::min<juce::int64> (total, i + 1 < starts.size() ? starts[i + 1] : total);
            // A section that is too short is dropped, not joined to its neighbour. The first test
            // still rejects empty sections when the minimum rounds down to 0.
            if (end - start <= 0 || end - start < minimumLength)
                continue;
            // Numbered by place in the start list, so dropped sections leave gaps in the names.
            const auto file = folder.getChildFile (nameFor ((int) i + 1));
            if (writeWavSection (file, audio, start, end - start, rate, loopBits))
            {
                files.add (file.getFullPathName());
                ++written;
            }
        }
        return written;
    };

    // A minimum of 1 sample keeps every loop that is not empty.
    const auto loops = cutSections (sections.loopStarts, 1,
                                    [bpm] (int n) { return "LOOP_" + number (n, 3) + "_4bar_" + oneDecimal (bpm) + "bpm.wav"; });
    const auto slices = cutSections (sections.onsets, (juce::int64) (rate * shortestOnsetSliceSeconds),
                                     [] (int n) { return "slice_" + number (n, 4) + ".wav"; });
    log (juce::String::fromUTF8 ("\xe2\x9c\x85 [LoopSlicer] LOOPS: ") + juce::String (loops)
         + " x 4-bar loops (WHITE in browser)");
    log (juce::String::fromUTF8 ("\xe2\x9c\x85 [LoopSlicer] SAMPLES: ") + juce::String (slices)
         + " drum hits (colored by type)");
    return bpm;
}
} // namespace

void runTempoFirstJob (const ProcessingJob& job, ProcessingJobContext& context)
{
    log (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 [ProcessingCoordinator] === TEMPO-FIRST PIPELINE (Slice-Based BPM) ==="));
    // A grid without detected loops counts as no grid, and the tempo is then estimated. This test
    // is also what allows job.grid to be dereferenced further down.
    const auto gridPath = job.grid.has_value() && ! job.grid->detectedLoops.empty();

    context.publishProgress (10, "Analyzing drum stem...");
    const auto slices = context.backend().sliceDrums (job.input, "tobrix_", context.makeVizForwarder());
    // Checked before the error, so a job being stopped publishes neither a failure nor a result.
    if (context.isStopping())
        return;
    if (slices.error.isNotEmpty())
    {
        context.fail ("slice_failed", slices.error);
        return;
    }

    // A copy, because slices is const and the following steps extend the list.
    auto files = slices.files;
    const auto folder = slices.outputDir;
    float bpm = 0.0f;
    if (gridPath)
    {
        bpm = job.grid->bpmResult.bpm;
        context.publishTempo (bpm, "Tempo: " + oneDecimal (bpm) + " BPM (from preview)");
        context.publishProgress (80, "Slicing loops from preview...");
        // The failure has already been reported by the helper, so nothing more is published.
        if (! cutGridLoops (job, context, bpm, folder, files))
            return;
    }
    else
    {
        bpm = cutEstimatedLoops (job, context, folder, files);
    }

    context.publishProgress (90, "Finalizing...");
    // Done before the payload is built, so outputs and totalSlices match the list as it stands
    // after this step.
    eightOhEightSlices::exportTo (job.input, folder, files);

    context.publishResult (makePayload ({ { "outputs", files },
                                          { "outputDir", folder.getFullPathName() },
                                          { "bpm", (double) bpm },
                                          { "totalSlices", files.size() } }));
    log (juce::String::fromUTF8 ("\xe2\x9c\x85 [ProcessingCoordinator] Tempo-First pipeline complete: ")
         + juce::String (files.size()) + " samples, " + oneDecimal (bpm) + " BPM");
}

} // namespace tx5
