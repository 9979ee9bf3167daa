/*
 * Cuts a drum recording into WAV files, one per hit. sliceFile decodes the input, mixes it to mono
 * and finds onsets where the log mel spectrum rises sharply; superviseOnsets then shifts them to
 * the nearby frame that stands out most from its recent past. exportSlices cuts the original
 * channels at those times, trims the silence at the start of each piece and writes it. Onsets
 * travel between the steps as seconds, so each step converts them to its own frames or samples.
 * With vizCallback_ set, the stages also report progress through sendViz, on the calling thread.
 */
#include "audio/DrumSliceService.h"

#include "analysis/tempo/MelFilterBank.h"
#include "audio/OnsetPeakPicker.h"
#include "audio/SpectralFrames.h"
#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/FileUtils.h"
#include "core/RandomSeed.h"
#include "core/platform/UserFolders.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tx5
{

namespace
{
constexpr int detectorBands = 128;
constexpr int supervisionBands = 40;
// Frames searched on either side of an onset; with a hop of 512 at 44100 Hz, three frames are
// about 35 ms.
constexpr int supervisionSearchFrames = 3;
// Relative to the loudest band value of the file. Anything quieter is raised to this level, so
// changes deep in the noise add no flux.
constexpr float dbFloor = -80.0f;
// Keeps the logarithm away from zero.
constexpr float powerFloor = 1e-10f;
constexpr int fluxChunkSize = 4096;
constexpr int minSliceSamples = 10;
// Step and length of the loudness windows, about 5.8 ms at 44100 Hz. A slice shorter than one
// window is not trimmed.
constexpr int trimWindowSamples = 256;
// Samples kept ahead of the first audible one, so the start of the attack survives the trim.
constexpr int trimSafetyMargin = 64;
constexpr float audibleThreshold = 0.001f;     // -60 dB
constexpr float blipRmsThreshold = 0.0031622776f; // -50 dB
// Five loud windows in a row, 1280 samples or about 29 ms at 44100 Hz, count as the main sound and
// not as a blip.
constexpr int blipMainRunWindows = 5;
// A pause shorter than three windows, 768 samples, does not separate a blip from what follows.
constexpr int blipMinGapWindows = 3;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// The returned var holds a counted reference to the new object, so nobody has to delete it.
juce::var makePayload (const char* type, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("type", type);
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}

// totalFrames must not be 0; both callers sit inside a loop over the frames, which ensures that.
// Progress starts at 0 and stops just short of 1: the last of 100 frames reports 0.99. Frame 100
// with a hop of 512 at 44100 Hz lies at about 1.16 seconds.
juce::var progressPayload (const char* type, int frame, int totalFrames, int hop, double sampleRate)
{
    return makePayload (type, { { "frame", frame },
                                { "total_frames", totalFrames },
                                { "progress", (float) frame / (float) totalFrames },
                                { "current_time_seconds", (double) frame * hop / sampleRate } });
}

// Characters are replaced by position, so both strings must keep the same length.
juce::String folderNameFor (const juce::String& name)
{
    // Characters no file name may hold on any system the folders travel to; also keeps the folder inside temp.
    return name.replaceCharacters ("<>:\\\"/|?*", "_________");
}

// Tries a name stamped to the second, then one made from a millisecond counter and a random
// number, so that a clash on the first name does not end the job. False means that both attempts
// failed.
bool createOutputFolder (const juce::String& prefix, DrumSliceResult& result)
{
    const auto temp = getPrivateTempFolder();
    const auto stamped = folderNameFor (prefix + juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S"));
    if (createFreshFolder (temp, stamped, result.outputDir))
        return true;

    log ("[DrumSlice] Failed to create output dir: " + result.outputDir.getFullPathName());
    const auto fallback = folderNameFor (prefix + juce::String (juce::Time::getMillisecondCounter()) + "_"
                                         + juce::String (threadRandomEngine().nextInt (100000)));
    if (! createFreshFolder (temp, fallback, result.outputDir))
    {
        log ("[DrumSlice] FATAL: Cannot create any output directory in temp.");
        return false;
    }
    log ("[DrumSlice] Using fallback output dir: " + result.outputDir.getFullPathName());
    return true;
}

/** The slice's samples: its own channels for one or two source channels, else the mix of all on both. */
juce::AudioBuffer<float> cutSlice (const juce::AudioBuffer<float>& source, int start, int length)
{
    const auto inChannels = source.getNumChannels();
    const auto outChannels = juce::jmin (inChannels, 2);
    juce::AudioBuffer<float> slice (outChannels, length);
    if (inChannels <= 2)
    {
        for (int c = 0; c < outChannels; ++c)
            slice.copyFrom (c, 0, source, c, start, length);
        return slice;
    }

    // addFrom adds to what is there, and a new buffer's content is undefined, so it has to be
    // cleared first.
    slice.clear();
    // Equal shares keep the mix within the range of the inputs: with six channels each counts for
    // one sixth.
    const auto gain = 1.0f / (float) inChannels;
    for (int c = 0; c < inChannels; ++c)
        slice.addFrom (0, 0, source, c, start, length, gain);
    slice.copyFrom (1, 0, slice, 0, 0, length);
    return slice;
}

// Writes 16-bit samples. Failures other than the two named below return false without a log line
// of their own.
bool writeSlice (const juce::File& file, const juce::AudioBuffer<float>& slice, double sampleRate)
{
    AudioWriteFailure failure {};
    if (writeWavFile (file, slice, sampleRate, 16, &failure))
        return true;
    if (failure == AudioWriteFailure::cannotOpenFile)
        log ("[DrumSlice] Failed to open output: " + file.getFullPathName());
    else if (failure == AudioWriteFailure::noWriter)
        log ("[DrumSlice] Failed to create WAV writer: " + file.getFileName());
    return false;
}
} // namespace

// Runs the callback directly, so a slow receiver holds up the detection. Callers often test for a
// callback themselves to avoid building a payload nobody takes.
void DrumSliceService::sendViz (const juce::var& payload)
{
    if (vizCallback_)
        vizCallback_ (payload);
}

juce::Array<double> DrumSliceService::detectOnsets (const juce::AudioBuffer<float>& mono, double sampleRate,
                                                    const DrumSliceOptions& options)
{
    // The program carries no OpenGL module, so no context is ever current on a worker thread.
    if (options.enableGpu)
        log ("[DrumSlice] No OpenGL context available - using CPU");
    if (options.enableIpp)
        log ("[DrumSlice] Intel IPP not available - using JUCE FFT");
    if (options.enableSimd)
        log ("[DrumSlice] AVX SIMD support detected");
    log (juce::String::formatted ("[DrumSlice] Performance: GPU=%s, IPP=%s, SIMD=%s", "NO", "NO",
                                  options.enableSimd ? "YES" : "NO"));

    // Both variants run the same detector with the same settings and find the same onsets. They
    // differ in log lines and in whether flux statistics are worked out.
    if (options.enableSimd || options.enableOptimized)
        return computeOnsetsOptimized (mono, sampleRate, options);
    return computeOnsets (mono, sampleRate, options);
}

juce::Array<double> DrumSliceService::computeOnsetsOptimized (const juce::AudioBuffer<float>& mono,
                                                              double sampleRate, const DrumSliceOptions& options)
{
    log ("[DrumSlice] Using CPU-optimized onset detection");
    return runDetector (mono, sampleRate, options, false, true);
}

juce::Array<double> DrumSliceService::computeOnsets (const juce::AudioBuffer<float>& mono, double sampleRate,
                                                     const DrumSliceOptions& options)
{
    return runDetector (mono, sampleRate, options, true, false);
}

// Turns the audio into a mel spectrogram in decibels, adds up the rises between neighbouring
// frames into one flux curve, scales its peak to 1 and picks the onsets from it. Times come from
// frame * hop / sampleRate, so the sample rate must be above zero. withFluxStats and logSteps
// change what is reported, not what is found.
juce::Array<double> DrumSliceService::runDetector (const juce::AudioBuffer<float>& mono, double sampleRate,
                                                   const DrumSliceOptions& options, bool withFluxStats,
                                                   bool logSteps)
{
    // A buffer without channels has no read pointer to ask for, so it is treated as having no
    // samples.
    const auto numSamples = mono.getNumChannels() > 0 ? mono.getNumSamples() : 0;
    SpectralFrames frames (numSamples > 0 ? mono.getReadPointer (0) : nullptr, numSamples, options);
    // Read back from the frames object, because the hop and frame size in options may be adjusted
    // before use.
    const auto hop = frames.getHop();
    const auto numFrames = frames.getNumFrames();
    const bool viz = (bool) vizCallback_;

    log (juce::String::formatted ("[DrumSlice] FFT win=%d hop=%d frames=%d", frames.getFrameLength(), hop, numFrames));
    if (viz)
        sendViz (makePayload ("fft_info", { { "win", frames.getFrameLength() }, { "hop", hop }, { "frames", numFrames } }));

    // The bands reach up to half the sample rate, 22050 Hz for a 44100 Hz file.
    const SparseFilterBank melBank (buildMelFilterBank (sampleRate, frames.getFrameLength(), detectorBands, 0.0f,
                                                        (float) (sampleRate * 0.5)));
    if (logSteps)
        log ("[DrumSlice] Using EXACT TX4 mel filter bank");

    // Frame-major: the flux walks the bands of two neighbouring frames.
    if (viz)
        sendViz (makePayload ("phase_start", { { "phase", "mel_spectrogram" }, { "total_frames", numFrames } }));
    // Each frame takes 128 floats: three minutes at 44100 Hz with a hop of 512 give about 15,500
    // frames, or 8 MB.
    std::vector<float> mel ((size_t) numFrames * detectorBands);
    std::vector<float> power ((size_t) frames.getNumBins());
    // Starting at the floor keeps the reference finite for a silent file.
    float largest = powerFloor;
    for (int f = 0; f < numFrames; ++f)
    {
        frames.computePower (f, power.data());
        auto* row = mel.data() + (size_t) f * detectorBands;
        melBank.apply (power.data(), row);
        largest = std::max (largest, *std::max_element (row, row + detectorBands));
        // Reports every hundredth frame and the last one, which keeps the receiver from being
        // flooded.
        if (viz && (f % 100 == 0 || f == numFrames - 1))
            sendViz (progressPayload ("mel_progress", f, numFrames, hop, sampleRate));
    }
    if (logSteps)
        log (juce::String::formatted ("[DrumSlice] CPU-optimized mel spectrogram computed: %d frames", numFrames));

    // The reference is the loudest value of the whole file, so this needs a second pass. With a
    // loudest value of 1, a band at 0.001 becomes -30 dB, and one at 1e-9 would be -90 dB and is
    // raised to -80.
    const auto referenceDb = 10.0f * std::log10 (largest);
    for (auto& value : mel)
        value = std::max (10.0f * std::log10 (std::max (value, powerFloor)) - referenceDb, dbFloor);

    if (viz)
        sendViz (makePayload ("phase_start", { { "phase", "spectral_flux" }, { "total_frames", numFrames } }));
    std::vector<float> flux ((size_t) numFrames, 0.0f);
    // Frame 0 has no predecessor and keeps a flux of 0. A hit at the very start therefore makes no
    // peak of its own; exportSlices puts a boundary at time 0 in any case.
    for (int f = 1; f < numFrames; ++f)
    {
        const auto* current = mel.data() + (size_t) f * detectorBands;
        const auto* previous = current - detectorBands;
        double sum = 0.0;
        // Falling bands count as 0, so the decay of one drum cannot cancel the attack of another:
        // a rise of 6 dB and a drop of 10 dB add up to 6, not -4.
        for (int b = 0; b < detectorBands; ++b)
            sum += std::max (0.0f, current[b] - previous[b]);
        // The mean over all bands: 64 of the 128 rising by 10 dB give 5.
        flux[(size_t) f] = (float) (sum * (1.0 / detectorBands));
        if (viz && (f % 1000 == 0 || f == numFrames - 1))
            sendViz (progressPayload ("flux_progress", f, numFrames, hop, sampleRate));
    }

    const auto fluxMax = flux.empty() ? 0.0f : std::max (0.0f, *std::max_element (flux.begin(), flux.end()));
    // A silent or unchanging file has no rise at all. Its curve stays at zero, since scaling would
    // divide by zero.
    if (fluxMax > 0.0f)
    {
        const auto scale = 1.0f / fluxMax;
        for (auto& value : flux)
            value *= scale;
    }

    if (viz)
    {
        // The curve goes out in pieces, each with its offset so that the receiver can join them:
        // 10,000 values are sent as 4096, 4096 and 1808.
        for (size_t offset = 0; offset < flux.size(); offset += fluxChunkSize)
        {
            juce::Array<juce::var> values;
            const auto end = std::min (flux.size(), offset + fluxChunkSize);
            values.ensureStorageAllocated ((int) (end - offset));
            for (auto i = offset; i < end; ++i)
                values.add (flux[i]);
            sendViz (makePayload ("flux_chunk", { { "offset", (int) offset }, { "values", values } }));
        }
    }

    const auto windows = smoothingWindowsFor (sampleRate, hop);
    // Measured after the scaling, so the maximum is 1 unless the curve is all zeros.
    if (withFluxStats)
    {
        auto minimum = std::numeric_limits<float>::max();
        auto maximum = 0.0f;
        auto sum = 0.0f;
        for (const auto value : flux)
        {
            minimum = std::min (minimum, value);
            maximum = std::max (maximum, value);
            sum += value;
        }
        const auto mean = flux.empty() ? 0.0f : sum / (float) flux.size();
        if (viz)
            sendViz (makePayload ("flux_stats", { { "min", minimum }, { "max", maximum }, { "mean", mean } }));
        log (juce::String::formatted ("[DrumSlice] Flux stats: min=%.6f max=%.6f mean=%.6f", minimum, maximum, mean));
    }

    if (viz)
        sendViz (makePayload ("phase_start", { { "phase", "peak_detection" }, { "total_frames", (int) flux.size() } }));
    // The picker calls this for the peaks it finds, with a running count. It only reports; the
    // onsets themselves come from the returned list.
    const auto picked = pickOnsetFrames (flux, windows, [&] (int frame, int count) {
        if (! viz)
            return;
        const auto seconds = (double) frame * hop / sampleRate;
        // Going through seconds and back can land just under a whole number, so the position is
        // rounded: frame 10 with a hop of 512 gives 5120.
        sendViz (makePayload ("peak_detected", { { "frame", frame },
                                                 { "onset_time", seconds },
                                                 { "sample_position", (int) std::lround (seconds * sampleRate) },
                                                 { "peak_count", count } }));
        // The pause runs inside the picker and so lengthens the detection itself.
        if (options.vizStepDelayMs > 0)
            juce::Thread::sleep (options.vizStepDelayMs);
    });

    juce::Array<double> onsets;
    // Onset times fall on whole frames, which lie about 11.6 ms apart with a hop of 512 at 44100
    // Hz.
    for (const auto frame : picked)
        onsets.add ((double) frame * hop / sampleRate);
    log (juce::String::formatted ("[DrumSlice] Peak-picked onsets: %d", onsets.size()));
    if (viz)
        sendViz (makePayload ("phase_complete", { { "phase", "peak_detection" }, { "total_peaks", onsets.size() } }));
    return onsets;
}

// Scores how far each frame stands out from the frames just before it, then moves each onset to
// the best score within three frames and drops those below minNovelty. The result has at most as
// many entries as onsets. Two onsets may end on the same frame, so the caller has to remove
// duplicates.
juce::Array<double> DrumSliceService::superviseOnsets (const juce::AudioBuffer<float>& mono, double sampleRate,
                                                       const juce::Array<double>& onsets,
                                                       const DrumSliceOptions& options)
{
    if (onsets.isEmpty())
        return {};

    const bool viz = (bool) vizCallback_;
    if (viz)
        sendViz (makePayload ("phase_start", { { "phase", "supervision" }, { "input_onsets", onsets.size() } }));

    const auto numSamples = mono.getNumChannels() > 0 ? mono.getNumSamples() : 0;
    SpectralFrames frames (numSamples > 0 ? mono.getReadPointer (0) : nullptr, numSamples, options);
    const auto hop = frames.getHop();
    const auto numFrames = frames.getNumFrames();

    const SparseFilterBank melBank (buildMelFilterBank (sampleRate, frames.getFrameLength(), supervisionBands, 0.0f,
                                                        (float) (sampleRate * 0.5)));
    // Holds linear magnitudes in 40 bands, not the decibels of runDetector. The z-score below sets
    // each band against its own past, which makes a common reference level unnecessary.
    std::vector<float> mel ((size_t) numFrames * supervisionBands);
    std::vector<float> magnitude ((size_t) frames.getNumBins());
    for (int f = 0; f < numFrames; ++f)
    {
        frames.computeMagnitude (f, magnitude.data());
        melBank.apply (magnitude.data(), mel.data() + (size_t) f * supervisionBands);
    }

    // Novelty: summed positive z-scores of each band against its previous W frames.
    const auto history = juce::jmax (1, options.supervisionWindow);
    // Frames without a full history keep 0. With the default minNovelty of 0 an onset there still
    // passes, as the test below drops only smaller values.
    std::vector<float> novelty ((size_t) numFrames, 0.0f);
    for (int f = history; f < numFrames; ++f)
    {
        double total = 0.0;
        for (int b = 0; b < supervisionBands; ++b)
        {
            const auto value = [&] (int frame) { return (double) mel[(size_t) frame * supervisionBands + (size_t) b]; };
            double mean = 0.0;
            for (int j = f - history; j < f; ++j)
                mean += value (j);
            mean /= history;
            double variance = 0.0;
            for (int j = f - history; j < f; ++j)
                variance += (value (j) - mean) * (value (j) - mean);
            const auto deviation = std::sqrt (variance / history);
            // Past values 1, 1, 1, 1 and 6 have a mean of 2 and a deviation of 2, so a new value
            // of 8 scores 3. The small constant avoids dividing by zero after a constant past,
            // where even a slight rise scores very high.
            const auto z = (value (f) - mean) / (deviation + 0.000001);
            // A band growing quieter does not lower the score of the others.
            if (z > 0.0)
                total += z;
        }
        novelty[(size_t) f] = (float) total;
    }

    juce::Array<double> supervised;
    for (int i = 0; i < onsets.size(); ++i)
    {
        const auto time = onsets[i];
        if (viz)
        {
            sendViz (makePayload ("supervision_progress", { { "onset_index", i },
                                                            { "total_onsets", onsets.size() },
                                                            { "progress", (float) i / (float) onsets.size() },
                                                            { "current_time_seconds", time } }));
            if (options.vizStepDelayMs > 0)
                juce::Thread::sleep (options.vizStepDelayMs);
        }
        // Without frames there is no novelty to look up, and the clamp below would have no valid
        // range.
        if (numFrames == 0)
            continue;

        // Turns the time into the nearest frame: 0.5 s at 44100 Hz with a hop of 512 is 43.07, so
        // frame 43. A time past the end takes the last frame.
        const auto centre = (int) juce::jlimit ((long long) 0, (long long) numFrames - 1,
                                                std::llround ((sampleRate / hop) * time));
        // The search begins with the onset's own frame, and only a strictly higher score replaces
        // it. Where the surroundings are flat, the onset stays in place.
        auto best = centre;
        for (int f = juce::jmax (0, centre - supervisionSearchFrames);
             f <= juce::jmin (centre + supervisionSearchFrames, numFrames - 1); ++f)
            if (novelty[(size_t) f] > novelty[(size_t) best])
                best = f;

        const auto bestNovelty = novelty[(size_t) best];
        if (bestNovelty < options.minNovelty)
            continue;

        const auto adjusted = (double) best * hop / sampleRate;
        supervised.add (adjusted);
        if (viz)
            sendViz (makePayload ("onset_supervised", { { "original_time", time },
                                                        { "adjusted_time", adjusted },
                                                        { "onset_time", adjusted },
                                                        { "sample_position", (int) std::lround (adjusted * sampleRate) },
                                                        { "novelty_value", bestNovelty },
                                                        { "processed_count", supervised.size() },
                                                        { "total_input", onsets.size() } }));
    }

    if (viz)
        sendViz (makePayload ("phase_complete", { { "phase", "supervision" },
                                                  { "input_onsets", onsets.size() },
                                                  { "output_onsets", supervised.size() } }));
    return supervised;
}

// Runs the whole job on the calling thread. On failure the error text is set and the file list is
// empty. When no slice could be written, the output folder exists all the same and outputDir names
// it.
DrumSliceResult DrumSliceService::sliceFile (const juce::File& input, const DrumSliceOptions& options,
                                             const juce::String& prefix)
{
    DrumSliceResult result;
    if (! input.existsAsFile())
    {
        result.error = "Input not found";
        log ("[DrumSlice] Input not found: " + input.getFullPathName());
        return result;
    }

    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
    {
        result.error = "Unsupported format";
        log ("[DrumSlice] Unsupported format: " + input.getFileName());
        return result;
    }

    // Copied now, because the reader is released before the analysis starts.
    const auto rate = reader->sampleRate;
    log ("[DrumSlice] File " + input.getFileName()
         + juce::String::formatted (" | sr=%.1f ch=%u samples=%lld dur=%.3fs", rate, reader->numChannels,
                                    (long long) reader->lengthInSamples,
                                    rate > 0 ? (double) reader->lengthInSamples / rate : 0.0));

    juce::AudioBuffer<float> source;
    readWholeFile (*reader, source, DecodeBudget::song(), input);
    reader.reset();

    juce::AudioBuffer<float> mono (1, source.getNumSamples());
    // The stereo branch below adds to the buffer, so it has to start from zero.
    mono.clear();
    if (source.getNumChannels() == 1)
        mono.copyFrom (0, 0, source, 0, 0, source.getNumSamples());
    else if (source.getNumChannels() >= 2)
    {
        // Half of each keeps the mix within range: 0.8 and 0.6 give 0.7. Detection takes the first
        // two channels, while the slices are cut from the source itself.
        mono.addFrom (0, 0, source, 0, 0, source.getNumSamples(), 0.5f);
        mono.addFrom (0, 0, source, 1, 0, source.getNumSamples(), 0.5f);
    }

    const auto onsets = detectOnsets (mono, rate, options);
    log (juce::String::formatted ("[DrumSlice] Detected onsets: %d", onsets.size()));
    auto supervised = superviseOnsets (mono, rate, onsets, options);
    log (juce::String::formatted ("[DrumSlice] Supervised onsets: %d", supervised.size()));

    // Supervision may move neighbours onto or past each other; sorted, unique boundaries never overlap.
    supervised.sort();
    // Walks backwards so that a removal does not shift entries still to be visited. Exact
    // comparison works because equal frames went through the same formula and give identical
    // values.
    for (int i = supervised.size() - 1; i > 0; --i)
        if (supervised[i] == supervised[i - 1])
            supervised.remove (i);

    if (vizCallback_)
    {
        // Sends ascending positions from 0 to the length of the file, leaving out any that would
        // repeat the one before. Onsets at 0, 5120 and 20480 in 44100 samples give 0, 5120, 20480
        // and 44100. These are the cuts before trimming, so there may be fewer files than gaps
        // between them.
        juce::Array<juce::var> positions { 0 };
        int last = 0;
        for (const auto time : supervised)
        {
            const auto position = (int) std::lround (time * rate);
            if (position > last)
            {
                positions.add (position);
                last = position;
            }
        }
        positions.add (source.getNumSamples());
        log (juce::String::formatted ("[DrumSlice] Publishing %d slice positions to UI", positions.size()));
        sendViz (makePayload ("slices", { { "positions", positions } }));
        log ("[DrumSlice] Slice positions published successfully");
    }

    // Created this late so that the early returns above leave no empty folder behind.
    if (! createOutputFolder (prefix, result))
    {
        result.error = "Cannot create output directory";
        return result;
    }

    result.files = exportSlices (source, rate, supervised, result.outputDir);
    log (juce::String::formatted ("[DrumSlice] Exported slices: %d", result.files.size()));
    if (result.files.isEmpty())
        result.error = "No slices produced";
    return result;
}

// Each pair of neighbouring boundaries becomes one slice, so onsetTimes must be in ascending
// order. Slices that are too short or cannot be written are left out, and the returned paths name
// just the files that were written.
juce::StringArray DrumSliceService::exportSlices (const juce::AudioBuffer<float>& source, double sampleRate,
                                                  const juce::Array<double>& onsetTimes, const juce::File& folder)
{
    juce::StringArray written;
    const auto numSamples = source.getNumSamples();
    if (numSamples == 0 || source.getNumChannels() == 0)
        return written;

    // Stands in for an unknown rate, which would otherwise be a division by zero below.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto endTime = numSamples / rate;
    auto boundaries = onsetTimes;
    if (boundaries.isEmpty())
    {
        log ("[DrumSlice] No onsets: exporting full region as one slice");
        boundaries = { 0.0, endTime };
    }
    else
    {
        // Adds the outer edges where they are missing, so audio before the first onset and after
        // the last is kept. Onsets at 0.5 and 1.2 s in a file of 2 s give 0, 0.5, 1.2 and 2, which
        // makes three slices.
        if (boundaries.getFirst() > 0.0)
            boundaries.insert (0, 0.0);
        if (boundaries.getLast() < endTime)
            boundaries.add (endTime);
    }

    const auto totalSlices = boundaries.size() - 1;
    int fileNumber = 0;
    for (int i = 0; i < totalSlices; ++i)
    {
        if (vizCallback_)
            sendViz (makePayload ("slicing_progress", { { "slice_index", i },
                                                        { "total_slices", totalSlices },
                                                        { "progress", (float) i / (float) totalSlices } }));

        // Boundaries beyond the buffer are clamped, so a caller's stray time never reads outside it.
        const auto start = juce::jlimit (0, numSamples, (int) std::lround (rate * boundaries[i]));
        const auto end = juce::jlimit (0, numSamples, (int) std::lround (rate * boundaries[i + 1]));
        const auto length = end - start;
        // Also catches a pair that was clamped to the end of the buffer and has no length left.
        if (length < minSliceSamples)
        {
            log (juce::String::formatted ("[DrumSlice] Skip tiny slice %d: %d samples", i, length));
            continue;
        }

        auto slice = cutSlice (source, start, length);
        // Shortens the slice in place; the number passed here serves the log.
        trimLeadingSilence (slice, fileNumber);
        if (slice.getNumSamples() < minSliceSamples)
        {
            log (juce::String::formatted ("[DrumSlice] Skip slice %d after trim: only %d samples remain", i,
                                          slice.getNumSamples()));
            continue;
        }

        // Numbered by files written, not by boundaries: when the second slice is skipped, the
        // third becomes sample_001.wav.
        const auto file = folder.getChildFile (juce::String::formatted ("sample_%03d.wav", fileNumber));
        if (! writeSlice (file, slice, rate))
            continue;

        written.add (file.getFullPathName());
        log ("[DrumSlice] Wrote slice " + file.getFileName()
             + juce::String::formatted (" (%d samples, trimmed %d)", slice.getNumSamples(),
                                        length - slice.getNumSamples()));
        // Reached after a successful write, so a name that failed is tried again for the next
        // slice and the numbers have no gaps.
        ++fileNumber;
    }
    return written;
}

// Removes quiet samples, and a short blip if one is found, from the start of the slice, and
// returns how many went. The cut is the same for all channels, so they stay aligned.
int DrumSliceService::trimLeadingSilence (juce::AudioBuffer<float>& slice, int sliceNumber)
{
    const auto n = slice.getNumSamples();
    log ("[DrumSlice] === trimLeadingSilence START === slice " + juce::String (sliceNumber));
    log ("[DrumSlice]   Original length: " + juce::String (n) + " samples");
    const auto finish = [] (int removed) {
        log ("[DrumSlice] === trimLeadingSilence END ===");
        return removed;
    };

    if (n < trimWindowSamples)
    {
        log ("[DrumSlice]   Skipping: slice too short (" + juce::String (n) + " < 256)");
        return finish (0);
    }

    // The search below starts here and not at 0. Anything earlier, even if audible, is cut apart
    // from the safety margin.
    const auto mainStart = detectBlipPattern (slice, blipRmsThreshold);
    log ("[DrumSlice]   RMS analysis: main content starts around sample " + juce::String (mainStart));

    // The length n stands for nothing found. It also ends the outer loop, because the break leaves
    // just the loop over the channels.
    auto first = n;
    for (int i = mainStart; i < n && first == n; ++i)
        for (int c = 0; c < slice.getNumChannels(); ++c)
            if (std::abs (slice.getSample (c, i)) >= audibleThreshold)
            {
                first = i;
                break;
            }
    log ("[DrumSlice]   First non-silent sample at: " + juce::String (first));

    if (first == 0)
    {
        log ("[DrumSlice]   No leading silence detected");
        return finish (0);
    }
    // Every sample lies below the threshold. The 64 samples that stay are more than
    // minSliceSamples, so exportSlices still writes a file for a silent slice.
    if (first == n)
    {
        log ("[DrumSlice]   WARNING: Entire buffer is silent, preserving " + juce::String (trimSafetyMargin)
             + " samples");
        slice.setSize (slice.getNumChannels(), trimSafetyMargin, true);
        return finish (n - trimSafetyMargin);
    }

    // With the first audible sample at 1000, 936 samples go and 64 stay ahead of it. At 40 nothing
    // is cut.
    const auto cut = juce::jmax (0, first - trimSafetyMargin);
    if (cut == 0)
    {
        log ("[DrumSlice]   No trimming needed (within safety margin)");
        return finish (0);
    }

    log ("[DrumSlice]   Trimming " + juce::String (cut) + " samples (preserving " + juce::String (trimSafetyMargin)
         + " safety margin)");
    log ("[DrumSlice]   New length: " + juce::String (n - cut) + " samples");
    // Copied into a new buffer, because the old and new ranges could overlap inside a single one.
    juce::AudioBuffer<float> trimmed (slice.getNumChannels(), n - cut);
    for (int c = 0; c < slice.getNumChannels(); ++c)
        trimmed.copyFrom (c, 0, slice, c, cut, n - cut);
    slice = std::move (trimmed);
    return finish (cut);
}

// Splits the slice into windows of 256 samples, marks those that reach the threshold and returns
// the sample where the main sound begins. With windows 0 and 1 loud, 2 to 5 quiet and 6 loud, the
// run is 2 and the gap 4, so the answer is 6 * 256 = 1536. A slice with no loud window gives 0.
int DrumSliceService::detectBlipPattern (const juce::AudioBuffer<float>& buffer, float rmsThreshold)
{
    const auto n = buffer.getNumSamples();
    if (n <= trimWindowSamples)
        return 0;

    // Rounded up so the tail gets a window too: 1000 samples make four, the last holding 232.
    const auto numWindows = (n + trimWindowSamples - 1) / trimWindowSamples;
    std::vector<bool> loud ((size_t) numWindows);
    for (int w = 0; w < numWindows; ++w)
        loud[(size_t) w] = computeWindowRms (buffer, w * trimWindowSamples, trimWindowSamples) >= rmsThreshold;

    const auto firstLoud = (int) (std::find (loud.begin(), loud.end(), true) - loud.begin());
    if (firstLoud == numWindows)
        return 0;

    // Counting stops at five, which is already enough to call it the main sound.
    int runLength = 0;
    while (runLength < blipMainRunWindows && firstLoud + runLength < numWindows && loud[(size_t) (firstLoud + runLength)])
        ++runLength;
    if (runLength == blipMainRunWindows)
        return firstLoud * trimWindowSamples;

    const auto gapStart = firstLoud + runLength;
    auto nextLoud = gapStart;
    while (nextLoud < numWindows && ! loud[(size_t) nextLoud])
        ++nextLoud;
    const auto gap = nextLoud - gapStart;
    // Both conditions matter: without a later loud window the short sound is all there is and must
    // be kept, and a shorter gap belongs to the same hit. The sound after the gap counts as the
    // main one whatever its length.
    if (nextLoud < numWindows && gap >= blipMinGapWindows)
    {
        log ("[DrumSlice]   Detected blip pattern: blip=" + juce::String (runLength) + " windows, gap="
             + juce::String (gap) + " windows, main starts at window " + juce::String (nextLoud));
        return nextLoud * trimWindowSamples;
    }
    return firstLoud * trimWindowSamples;
}

// Decodes a file and returns the detected onset times in seconds, without the supervision step
// sliceFile adds. A missing or unreadable file gives an empty list, the same as a file with no
// onsets; the log tells them apart.
juce::Array<double> DrumSliceService::detectOnsetsForFile (const juce::File& file, const DrumSliceOptions& options)
{
    const auto note = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 [DrumSliceService]");
    const auto cross = juce::String::fromUTF8 ("\xe2\x9d\x8c [DrumSliceService]");
    const auto tick = juce::String::fromUTF8 ("\xe2\x9c\x85 [DrumSliceService]");
    log (note + " === detectOnsetsForFile START ===");
    log (note + "   input: " + file.getFullPathName());

    if (! file.existsAsFile())
    {
        log (cross + "   input WAV does not exist");
        return {};
    }

    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        log (cross + "   could not create reader");
        return {};
    }

    const auto rate = reader->sampleRate;
    log (note + "   sr=" + juce::String (rate) + " samples=" + juce::String (reader->lengthInSamples));
    juce::AudioBuffer<float> source;
    readWholeFile (*reader, source, DecodeBudget::song(), file);
    reader.reset();

    juce::AudioBuffer<float> mono (1, source.getNumSamples());
    mono.clear();
    // Averages all channels, four of them at 0.25 each. The zero avoids a division when there are
    // none.
    const auto gain = source.getNumChannels() > 0 ? 1.0f / (float) source.getNumChannels() : 0.0f;
    for (int c = 0; c < source.getNumChannels(); ++c)
        mono.addFrom (0, 0, source, c, 0, source.getNumSamples(), gain);

    // A detector of its own, so the caller's visualisation callback is not involved.
    DrumSliceService detector;
    const auto onsets = detector.detectOnsets (mono, rate, options);
    log (tick + "   onsets found: " + juce::String (onsets.size()));
    log (note + " === detectOnsetsForFile END ===");
    return onsets;
}

// Root mean square over all channels together: one channel at a constant 0.5 beside a silent one
// gives about 0.354. The range is clipped to the buffer and divided by the samples really read, so
// a short last window is not measured as quieter than it is. An empty range gives 0.
float computeWindowRms (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    const auto first = juce::jmax (0, start);
    const auto end = juce::jmin (start + length, buffer.getNumSamples());
    if (buffer.getNumChannels() == 0 || end <= first)
        return 0.0f;

    double sumOfSquares = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        for (int i = first; i < end; ++i)
            sumOfSquares += (double) samples[i] * samples[i];
    }
    return (float) std::sqrt (sumOfSquares / ((double) buffer.getNumChannels() * (end - first)));
}

} // namespace tx5
