/*
 * Cuts a decoded song into WAV files in one folder: first the detected loops, then the stretches
 * between neighbouring slice points, and last the 808 slices of the same input. runGridSliceJob
 * drives all of it; the section writer and the 808 export append to one shared list of paths,
 * which ends up both in the published result and in the manifest. The next run reads that manifest
 * to learn which files it may delete, so clearing has to come before the first write. From then
 * on, each way out of the job writes the manifest.
 */
#include "audio/GridSliceJob.h"

#include "audio/EightOhEightSliceExport.h"
#include "core/AudioFiles.h"
#include "core/UserFile.h"

#include <algorithm>
#include <cstdio>

namespace tx5
{

namespace
{
constexpr int sliceBits = 24;
// Gaps below 10 ms give no file; this also drops repeated slice points, whose gap is zero.
constexpr double shortestSegmentSeconds = 0.01;
// Both ends of a segment must lie this close to a loop's ends for the two to count as the same
// audio.
constexpr double loopMatchToleranceSeconds = 0.05;
constexpr double slicePointOverrunSeconds = 0.1;

// Lists the files an earlier grid-slice job wrote, so a re-run deletes those and nothing a user put there.
const char* const manifestName = ".tx5_grid_slices.json";

void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

// The emoji literals are raw UTF-8 bytes, which juce::String's plain char constructor does not
// decode, so they go through fromUTF8; rest must stay ASCII.
juce::String tag (const char* emoji, const char* rest)
{
    return juce::String::fromUTF8 (emoji) + rest;
}

// Only a bare file name inside the folder: a planted manifest cannot reach any other file.
bool isPlainWavName (const juce::String& name)
{
    return ! name.containsAnyOf ("/\\") && name.endsWithIgnoreCase (".wav") && name.length() > 4;
}

// Returns how many files were really removed: a listed file that is already gone, or that cannot
// be deleted, is not counted. Without a "files" array nothing is deleted.
int deleteEarlierOutputs (const juce::File& folder)
{
    int deleted = 0;
    const auto manifest = UserFile::readJson (folder.getChildFile (manifestName), UserFile::smallFileBytes).value;
    if (const auto* names = manifest["files"].getArray())
        for (const auto& entry : *names)
            if (const auto name = entry.toString(); isPlainWavName (name))
                if (const auto file = folder.getChildFile (name); file.existsAsFile() && file.deleteFile())
                    ++deleted;
    return deleted;
}

// Stores bare file names rather than paths, because deleteEarlierOutputs ignores an entry that
// contains a separator.
void writeManifest (const juce::File& folder, const juce::StringArray& files)
{
    juce::Array<juce::var> names;
    for (const auto& path : files)
        names.add (juce::File (path).getFileName());
    // Reference counted: the juce::var built around it below holds it and frees it when that
    // temporary goes.
    auto* object = new juce::DynamicObject();
    object->setProperty ("files", names);
    // Without the list a re-run would leave this run's files behind: it is worth a line in the log.
    if (const auto manifest = folder.getChildFile (manifestName);
        ! UserFile::write (manifest, juce::JSON::toString (juce::var (object), true)))
        log ("[ProcessingCoordinator] ERROR: Could not write " + manifest.getFullPathName());
}

/** Cuts [startSample, endSample) when it lies inside the input; the name decides the file. */
struct SectionWriter
{
    const juce::AudioBuffer<float>& audio;
    double rate;
    juce::File folder;
    // The job's own list, also filled by the 808 export later, so it must outlive the writer.
    juce::StringArray& files;

    // Takes a length, not an end. A failed write leaves the list as it was, so the file is missing
    // from the manifest and the result, and the caller does not count it.
    bool write (const juce::String& name, juce::int64 startSample, juce::int64 length)
    {
        const auto file = folder.getChildFile (name);
        if (! writeWavSection (file, audio, startSample, length, rate, sliceBits))
            return false;
        files.add (file.getFullPathName());
        return true;
    }
};
} // namespace

// %g changes to exponent form from a million up, so 1000000 gives "1e+06"; 32 characters hold the
// longest such text.
juce::String gridSliceBpmText (float bpm)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) bpm);
    return text;
}

void runGridSliceJob (const ProcessingJob& job, ProcessingJobContext& context)
{
    const auto hasLoops = job.grid.has_value() && ! job.grid->detectedLoops.empty();
    const auto& points = job.slicePoints;
    log (tag ("\xf0\x9f\x8e\xb5", " [ProcessingCoordinator] === GRIDSLICE PIPELINE ==="));
    log ("  input: " + job.input.getFileName() + ", loops: "
         + juce::String (hasLoops ? (int) job.grid->detectedLoops.size() : 0) + ", slice points: "
         + juce::String ((int) points.size()));

    // Tested before decoding and before the folder is cleared, so an empty job leaves an earlier
    // export as it is.
    if (! hasLoops && points.empty())
    {
        context.fail ("no_slice_data", "No loops or slice points provided for GridSlice mode");
        return;
    }

    context.publishProgress (10, "Loading audio file...");
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    // A rate of zero has to stop here, since the duration below divides by it.
    if (! readWholeFile (context.formats(), job.input, audio, rate, DecodeBudget::song()) || rate <= 0.0)
    {
        context.fail ("audio_load_failed", "Could not load audio file for slicing");
        return;
    }

    const auto total = (juce::int64) audio.getNumSamples();
    const auto duration = (double) total / rate;
    // Only a warning: the cutting below shortens or skips whatever lies past the end. The empty
    // test comes first because max_element of an empty list may not be dereferenced.
    if (! points.empty() && *std::max_element (points.begin(), points.end()) > duration + slicePointOverrunSeconds)
        log (tag ("\xe2\x9a\xa0\xef\xb8\x8f", " [GridSlice] WARNING: Slice points extend beyond file duration"));

    // Without a positive tempo the names simply lack that part: "slice_001.wav" instead of
    // "slice_001_120bpm.wav".
    const auto bpm = job.grid.has_value() ? job.grid->bpmResult.bpm : 0.0f;
    const auto bpmPart = bpm > 0.0f ? "_" + gridSliceBpmText (bpm) + "bpm" : juce::String();

    const auto folder = job.input.getParentDirectory().getChildFile (job.input.getFileNameWithoutExtension() + "_slices");
    if (folder.isDirectory())
    {
        log (tag ("\xf0\x9f\x97\x91\xef\xb8\x8f", " [GridSlice] Clearing previous export files from: ") + folder.getFullPathName());
        log (tag ("\xf0\x9f\x97\x91\xef\xb8\x8f", " [GridSlice] Deleted ") + juce::String (deleteEarlierOutputs (folder))
             + " old files");
    }
    else
    {
        folder.createDirectory();
    }

    juce::StringArray files;
    SectionWriter writer { audio, rate, folder, files };
    // For a stopped job: records the files written so far, so the next run can clear them, and
    // publishes no result.
    const auto abandon = [&]
    {
        writeManifest (folder, files);
    };

    int loopsWritten = 0;
    // Loop times count from the start of the whole song, the input's samples from the selection:
    // with an offset of 10 s, a loop at 12.5 s starts 2.5 s into the input. Slice points are used
    // without this shift.
    const auto offset = hasLoops ? job.grid->selectionOffset : 0.0;
    if (hasLoops)
    {
        context.publishProgress (30, "Slicing detected loops...");
        const auto& loops = job.grid->detectedLoops;
        const auto count = (int) loops.size();
        for (int k = 1; k <= count; ++k)
        {
            if (context.isStopping())
                return abandon();

            const auto& loop = loops[(size_t) k - 1];
            const auto start = loop.startSec - offset;
            const auto end = loop.endSec - offset;
            const auto startSample = (juce::int64) (start * rate);
            // A loop that runs past the end is shortened to it, while one that starts before
            // sample 0 or past the end is skipped. At 44100 Hz, 2 s to 4 s gives samples 88200 to
            // 176400, the end not included.
            const auto endSample = std::min (total, (juce::int64) (end * rate));
            const auto length = endSample - startSample;
            if (length < 1 || startSample < 0 || startSample >= total)
            {
                log (tag ("\xe2\x9a\xa0\xef\xb8\x8f", " [GridSlice] Skipping loop ") + juce::String (k)
                     + " - invalid bounds (absolute=" + juce::String (loop.startSec, 3) + "s, relative="
                     + juce::String (start, 3) + "s, startSample=" + juce::String (startSample) + ")");
                continue;
            }

            // k also counts skipped loops, so numbers may have gaps but never repeat. The seventh
            // loop, with 4 bars at 120 BPM, becomes "LOOP_007_4bar_120bpm.wav".
            const auto name = "LOOP_" + juce::String (k).paddedLeft ('0', 3) + "_" + juce::String (loop.numBars) + "bar"
                              + bpmPart + ".wav";
            if (writer.write (name, startSample, length))
                ++loopsWritten;
            // Loops fill the range from 30 to 60 percent: after the second of four it stands at
            // 45.
            context.publishProgress (30 + (30 * k) / count, "Sliced " + juce::String (loopsWritten) + " loops...");
        }
    }

    int segmentsWritten = 0;
    if (! points.empty())
    {
        context.publishProgress (60, "Slicing at grid points...");
        // Works on a sorted copy, as the job is read-only and each segment needs its right-hand
        // neighbour. Audio before the first point gets no segment.
        auto sorted = points;
        std::sort (sorted.begin(), sorted.end());
        const auto count = (int) sorted.size();
        for (int i = 0; i < count; ++i)
        {
            if (context.isStopping())
                return abandon();

            const auto a = sorted[(size_t) i];
            // The last point runs to the end of the audio; if it lies beyond that, the gap is
            // negative and dropped. With points 1.0, 1.005 and 2.0 the first gap is dropped and
            // the next file is numbered 002.
            const auto b = i + 1 < count ? sorted[(size_t) i + 1] : duration;
            if (b - a < shortestSegmentSeconds)
                continue;

            // Keeps a loop from being written a second time as a slice. With an offset of 10 s, a
            // loop from 12 s to 14 s matches points at 2.03 s and 3.98 s.
            const auto isLoop = hasLoops
                                && std::any_of (job.grid->detectedLoops.begin(), job.grid->detectedLoops.end(),
                                                [&] (const DetectedLoop& loop)
                                                {
                                                    return std::abs (a - (loop.startSec - offset)) < loopMatchToleranceSeconds
                                                           && std::abs (b - (loop.endSec - offset)) < loopMatchToleranceSeconds;
                                                });
            if (isLoop)
                continue;

            const auto startSample = (juce::int64) (a * rate);
            const auto endSample = std::min (total, (juce::int64) (b * rate));
            const auto length = endSample - startSample;
            if (length <= 0 || startSample < 0 || startSample >= total)
            {
                log (tag ("\xe2\x9a\xa0\xef\xb8\x8f", " [GridSlice] Skipping slice ") + juce::String (i + 1)
                     + " - invalid bounds");
                continue;
            }

            if (writer.write ("slice_" + juce::String (i + 1).paddedLeft ('0', 3) + bpmPart + ".wav", startSample, length))
                ++segmentsWritten;
            if (i % 10 == 0 || i == count - 1)
                context.publishProgress (60 + (30 * (i + 1)) / count,
                                         "Sliced " + juce::String (segmentsWritten) + " samples...");
        }
    }

    context.publishProgress (95, "Finalizing...");
    log (tag ("\xe2\x9c\x85", " [GridSlice] TOTAL: ") + juce::String (loopsWritten) + " loops + "
         + juce::String (segmentsWritten) + " slices = " + juce::String (files.size()) + " files");

    // Releases the whole decoded song before the 808 export, which gets the file and not this
    // buffer. The writer still refers to the buffer, so no section can be cut after this.
    audio.setSize (0, 0);
    eightOhEightSlices::exportTo (job.input, folder, files);
    // Comes after the 808 export so that its files are listed, and cleared by the next run, too.
    // They also count in "outputs", but not in the two totals.
    writeManifest (folder, files);

    context.publishResult (makePayload ({ { "outputs", files },
                                          { "outputDir", folder.getFullPathName() },
                                          { "bpm", (double) bpm },
                                          { "totalLoops", loopsWritten },
                                          { "totalSlices", segmentsWritten },
                                          { "mode", "GridSlice" } }));
    log (tag ("\xe2\x9c\x85", " [ProcessingCoordinator] GridSlice pipeline complete: ") + juce::String (files.size())
         + " samples");
}

} // namespace tx5
