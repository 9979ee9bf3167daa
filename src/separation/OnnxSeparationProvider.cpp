/*
 * Separates a song into four stems with an ONNX model and writes them as WAV files. The
 * constructor builds the runtime session and reports failure through ready_ and lastError_ instead
 * of throwing; separate refuses to run without a ready session. runSeparation then loads the song
 * as stereo, normalises it, feeds it to the model in overlapping chunks and blends the outputs,
 * writing each stretch as soon as no later chunk can change it. The stems are committed only at
 * the end, drums first, and stemPaths_ is filled after that.
 */
#include "separation/OnnxSeparationProvider.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/OnnxRuntime.h"
#include "separation/SeparationChunks.h"
#include "separation/StemFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace tx5
{

using namespace separation;
using onnx::check;
using onnx::ValuePtr;

namespace
{
// Keeps the scale finite for a silent or constant song, whose deviation is 0: the division would
// otherwise give infinity.
constexpr double deviationFloor = 1e-8;
// Guards the division in the blend where the weights add up to 0.
constexpr double weightSumFloor = 1e-12;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// ONNX Runtime allocates the name, so it is copied into a juce::String first and then freed with
// the same allocator that made it.
juce::String nameAt (OrtSession* session, size_t index, bool input)
{
    OrtAllocator* allocator = nullptr;
    check (onnx::api().GetAllocatorWithDefaultOptions (&allocator));
    char* name = nullptr;
    check (input ? onnx::api().SessionGetInputName (session, index, allocator, &name)
                 : onnx::api().SessionGetOutputName (session, index, allocator, &name));
    const auto result = juce::String::fromUTF8 (name);
    check (onnx::api().AllocatorFree (allocator, name));
    return result;
}

// Only used for the log. tensorInfo points into typeInfo and must not be released on its own; it
// is null for a value that is not a tensor, which yields "[]". A dimension the model leaves open
// appears as -1.
juce::String shapeAt (OrtSession* session, size_t index, bool input)
{
    OrtTypeInfo* typeInfo = nullptr;
    check (input ? onnx::api().SessionGetInputTypeInfo (session, index, &typeInfo)
                 : onnx::api().SessionGetOutputTypeInfo (session, index, &typeInfo));
    const onnx::TypeInfoPtr owner (typeInfo);
    const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
    check (onnx::api().CastTypeInfoToTensorInfo (typeInfo, &tensorInfo));
    if (tensorInfo == nullptr)
        return "[]";
    size_t rank = 0;
    check (onnx::api().GetDimensionsCount (tensorInfo, &rank));
    std::vector<int64_t> dims (rank);
    check (onnx::api().GetDimensions (tensorInfo, dims.data(), rank));
    juce::StringArray parts;
    for (const auto dim : dims)
        parts.add (juce::String (dim));
    return "[" + parts.joinIntoString (",") + "]";
}

/** Number of floats in a float tensor; 0 for other element types. */
size_t floatCount (const OrtValue* value)
{
    OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
    check (onnx::api().GetTensorTypeAndShape (value, &rawInfo));
    const onnx::TensorInfoPtr info (rawInfo);
    size_t count = 0;
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    check (onnx::api().GetTensorShapeElementCount (info.get(), &count));
    check (onnx::api().GetTensorElementType (info.get(), &type));
    // Returning 0 makes the caller's size check fail, so the data of another element type is not
    // read as floats.
    return type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ? count : 0;
}

double rms (double sumOfSquares, double count)
{
    return count > 0 ? std::sqrt (sumOfSquares / count) : 0.0;
}
} // namespace

// The order is a contract: the index picks the name in the output file, the slot in stemPaths_ and
// the pair of tracks in the model's output, and FullSongService reads slots 0 and 1 as drums and
// bass.
const std::array<const char*, 4>& OnnxSeparationProvider::getStemNames()
{
    static const std::array<const char*, 4> names { "Drums", "Bass", "Other", "Vocals" };
    return names;
}

OnnxSeparationProvider::OnnxSeparationProvider (const juce::File& modelFile)
{
    log ("[ONNX] === OnnxSeparationProvider ctor START ===");
    log ("[ONNX]   model: " + modelFile.getFullPathName());
    providerName_ = "CPU";

    if (! modelFile.existsAsFile())
    {
        lastError_ = "ONNX model not found: " + modelFile.getFullPathName();
        log ("[ONNX] FAILED: " + lastError_);
        return;
    }

    try
    {
        OrtEnv* env = nullptr;
        check (onnx::api().CreateEnv (ORT_LOGGING_LEVEL_WARNING, "tx5-onnx", &env));
        env_.reset (env);
        OrtSessionOptions* rawOptions = nullptr;
        check (onnx::api().CreateSessionOptions (&rawOptions));
        const onnx::SessionOptionsPtr ownedOptions (rawOptions);
        auto* options = ownedOptions.get();
        // At least one thread, should the system report no cores. These threads share the work
        // inside an operator; with sequential execution the operators run one after another, so
        // one inter-op thread is enough.
        const auto threads = juce::jmax (1, juce::SystemStats::getNumPhysicalCpus());
        check (onnx::api().SetIntraOpNumThreads (options, threads));
        check (onnx::api().SetInterOpNumThreads (options, 1));
        check (onnx::api().SetSessionGraphOptimizationLevel (options, ORT_ENABLE_ALL));
        check (onnx::api().SetSessionExecutionMode (options, ORT_SEQUENTIAL));
        log ("[ONNX]   intra=" + juce::String (threads) + " inter=1 mode=SEQUENTIAL gopt=ALL");

        // On Linux ONNX Runtime takes the model path as UTF-8.
        OrtSession* session = nullptr;
        check (onnx::api().CreateSession (env_.get(), modelFile.getFullPathName().toRawUTF8(), options, &session));
        session_.reset (session);
        OrtMemoryInfo* memoryInfo = nullptr;
        check (onnx::api().CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memoryInfo));
        memoryInfo_.reset (memoryInfo);

        size_t inputs = 0;
        size_t outputs = 0;
        check (onnx::api().SessionGetInputCount (session, &inputs));
        check (onnx::api().SessionGetOutputCount (session, &outputs));
        log ("[ONNX]   inputs=" + juce::String ((int) inputs) + " outputs=" + juce::String ((int) outputs));
        for (size_t i = 0; i < inputs; ++i)
            log ("[ONNX]   input[" + juce::String ((int) i) + "] name=" + nameAt (session, i, true)
                 + " shape=" + shapeAt (session, i, true));
        for (size_t i = 0; i < outputs; ++i)
            log ("[ONNX]   output[" + juce::String ((int) i) + "] name=" + nameAt (session, i, false)
                 + " shape=" + shapeAt (session, i, false));

        // Set last, so a failure in an earlier step, even in a name or shape query for the log,
        // leaves the provider not ready although session_ may already be set.
        ready_ = true;
        log ("[ONNX] === ctor SUCCESS (provider=" + providerName_ + " segment=" + juce::String (segmentSamples)
             + " stride=" + juce::String (strideSamples) + ") ===");
    }
    catch (const std::exception& e)
    {
        lastError_ = "ONNX session init failed: " + juce::String (e.what());
        log ("[ONNX] FAILED: " + lastError_);
    }
}

OnnxSeparationProvider::~OnnxSeparationProvider() = default;

bool OnnxSeparationProvider::loadAudio (const juce::File& song, std::vector<float>& left, std::vector<float>& right,
                                        juce::String& error)
{
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (song));
    if (reader == nullptr)
    {
        error = "Failed to read input audio (unsupported format?): " + song.getFullPathName();
        return false;
    }

    // As long as the song really is: a compressed header may claim far more than its audio.
    juce::AudioBuffer<float> whole;
    const auto channels = (int) reader->numChannels;
    // A failed read empties the buffer, so it ends in the same error as a file without samples.
    if (channels >= 1 && ! readWholeFile (*reader, whole, DecodeBudget::song(), song))
        whole.setSize (channels, 0);
    const auto n = whole.getNumSamples();
    if (n < 1 || channels < 1)
    {
        error = "Input audio is empty";
        return false;
    }
    log ("[ONNX] [load] " + song.getFileName() + " sr=" + juce::String (reader->sampleRate) + " ch="
         + juce::String (channels) + " len=" + juce::String (n));

    left.assign (whole.getReadPointer (0), whole.getReadPointer (0) + n);
    // For mono this picks channel 0 again, so both sides are equal; with more than two channels
    // the rest are ignored.
    const auto* second = whole.getReadPointer (juce::jmin (1, channels - 1));
    right.assign (second, second + n);
    // Frees the decoded audio before resampling, so that a long song is not held in memory more
    // often than needed.
    whole.setSize (0, 0);

    const auto rate = reader->sampleRate;
    // Rates within half a hertz of the model's count as equal and skip the resampler; 48000 does
    // not.
    if (std::abs (rate - modelSampleRate) > 0.5)
    {
        left = resampleLinear (left, rate, modelSampleRate);
        right = resampleLinear (right, rate, modelSampleRate);
        log ("[ONNX] [load] resampled " + juce::String (rate) + " -> 44100 (" + juce::String (n) + " -> "
             + juce::String ((int) left.size()) + " samples)");
    }
    return true;
}

bool OnnxSeparationProvider::separate (const juce::File& input, const juce::File& outputFolder, bool drumsOnly,
                                       const ProgressCallback& onProgress, const CancelQuery& isCancelled)
{
    log ("[ONNX] === separate START ===");
    log ("[ONNX]   input: " + input.getFullPathName());
    log ("[ONNX]   output: " + outputFolder.getFullPathName());
    log ("[ONNX]   drumsOnly=" + juce::String (drumsOnly ? 1 : 0));
    // Cleared first, so a run that fails early does not leave the paths or the time of the
    // previous song.
    stemPaths_ = {};
    lastInferenceSeconds_ = 0.0;

    if (! ready_ || session_ == nullptr)
    {
        // Keeps the constructor's message, which tells more than this general one.
        if (lastError_.isEmpty())
            lastError_ = "ONNX provider not initialised";
        return false;
    }
    if (! input.existsAsFile())
    {
        lastError_ = "Input audio not found: " + input.getFullPathName();
        return false;
    }

    try
    {
        return runSeparation (input, outputFolder, drumsOnly, onProgress, isCancelled);
    }
    catch (const std::exception& e)
    {
        // Memory exhaustion on a very long song, or a runtime error outside a chunk's run.
        lastError_ = "ONNX separation failed: " + juce::String (e.what());
        log ("[ONNX] FAILED: " + lastError_);
        // The drum path may already have been set when the exception came.
        stemPaths_ = {};
        return false;
    }
}

bool OnnxSeparationProvider::runSeparation (const juce::File& input, const juce::File& outputFolder, bool drumsOnly,
                                            const ProgressCallback& onProgress, const CancelQuery& isCancelled)
{
    const auto progress = [&onProgress] (float fraction, const juce::String& text) {
        if (onProgress)
            onProgress (fraction, text);
    };

    outputFolder.createDirectory();
    progress (0.02f, "Loading audio");

    std::vector<float> left;
    std::vector<float> right;
    if (! loadAudio (input, left, right, lastError_))
        return false;
    const auto n = (int) left.size();
    // The deviation below divides by n - 1, so a single sample would divide by zero.
    if (n < 2)
    {
        lastError_ = "Audio too short";
        return false;
    }
    log ("[ONNX]   loaded " + juce::String (n) + " samples (" + juce::String (n / 44100.0, 2) + " s)");

    // Mean and deviation come from the average of both channels and are applied to left and right
    // alike, which keeps the stereo balance. With averages of 0.1 and 0.3 the mean is 0.2, the
    // squares add up to 0.02 and the deviation is sqrt (0.02 / 1), about 0.141.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += ((double) left[(size_t) i] + (double) right[(size_t) i]) * 0.5;
    const auto mean = sum / n;
    double squares = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto d = ((double) left[(size_t) i] + (double) right[(size_t) i]) * 0.5 - mean;
        squares += d * d;
    }
    const auto deviation = std::max (std::sqrt (squares / (n - 1)), deviationFloor);
    log ("[ONNX]   [norm] refMean=" + juce::String (mean, 8) + " refStd=" + juce::String (deviation, 8));

    // Normalised in place; the padding around it is implicit (zeros outside [padding, padding + n)).
    const auto meanF = (float) mean;
    const auto inverseDeviationF = (float) (1.0 / deviation);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = (left[(size_t) i] - meanF) * inverseDeviationF;
        right[(size_t) i] = (right[(size_t) i] - meanF) * inverseDeviationF;
    }

    // The shift shortens the silence in front of the song. The clamp keeps a fixed shift below
    // paddingSamples, so at least one sample of padding stays. If the padding were 100 and the
    // shift 30, the song would begin at position 70 and shiftedLength would be n + 70.
    const auto shift = fixedShift_.has_value() ? juce::jlimit (0, paddingSamples - 1, *fixedShift_) : drawRandomShift();
    const auto shiftedLength = n + paddingSamples - shift;
    log ("[ONNX]   shift offset = " + juce::String (shift) + " shifted_length = " + juce::String (shiftedLength));

    const auto weight = makeBlendWeight();

    size_t numInputs = 0;
    size_t numOutputs = 0;
    check (onnx::api().SessionGetInputCount (session_.get(), &numInputs));
    check (onnx::api().SessionGetOutputCount (session_.get(), &numOutputs));
    if (numInputs != 1 || numOutputs != 1)
    {
        lastError_ = "Unexpected model contract: numIn=" + juce::String ((int) numInputs) + " numOut="
                     + juce::String ((int) numOutputs) + " (expected 1/1 for plovek/htdemucs.onnx)";
        log ("[ONNX] FAILED: " + lastError_);
        return false;
    }
    // Kept as std::string for the whole run, because the name arrays passed to Run hold pointers
    // into them.
    const auto inputName = nameAt (session_.get(), 0, true).toStdString();
    const auto outputName = nameAt (session_.get(), 0, false).toStdString();
    log ("[ONNX]   input[0]=" + juce::String (inputName));
    log ("[ONNX]   output[0]=" + juce::String (outputName));

    const auto chunks = planChunks (shiftedLength);
    const auto count = (int) chunks.size();
    log ("[ONNX]   nChunks=" + juce::String (count) + " segment=" + juce::String (segmentSamples) + " stride="
         + juce::String (strideSamples));
    const auto startMs = juce::Time::getMillisecondCounterHiRes();

    // Stems are written to hidden partial files while the chunks run; a failure or cancellation deletes them.
    const auto songName = input.getFileNameWithoutExtension();
    // The model computes all sources either way; drumsOnly only limits which are written, starting
    // with Drums at index 0.
    const auto numStems = drumsOnly ? 1 : numSources;
    std::vector<std::unique_ptr<StemFileWriter>> writers;
    for (int s = 0; s < numStems; ++s)
        writers.push_back (std::make_unique<StemFileWriter> (
            outputFolder.getChildFile (songName + "_" + getStemNames()[(size_t) s] + ".wav")));

    // No sample lies in more than two chunks: a segment-long window of accumulators, relative to the
    // current chunk's start, holds everything not yet final.
    constexpr int numTracks = numSources * numChannels;
    // Tracks are numbered stem * numChannels + channel, the order in the model's output: with two
    // channels, track 3 is the right side of Bass.
    std::vector<std::vector<double>> accumulators (numTracks, std::vector<double> ((size_t) segmentSamples, 0.0));
    std::vector<double> weightSum ((size_t) segmentSamples, 0.0);
    std::vector<float> inputBuffer ((size_t) numChannels * segmentSamples);
    std::vector<std::vector<float>> finished (numTracks);
    std::array<double, numSources> stemSquares {};
    std::array<double, numSources> stemPeaks {};
    // Position of the song's first sample in the shifted signal; the output is cropped to the
    // range from trim up to trim + n.
    const auto trim = paddingSamples - shift;
    const std::array<int64_t, 3> inputShape { 1, numChannels, segmentSamples };
    const char* inputNames[] { inputName.c_str() };
    const char* outputNames[] { outputName.c_str() };
    double inferenceMs = 0.0;

    for (int k = 0; k < count; ++k)
    {
        // Asked only between chunks, so a cancellation takes effect after the inference in
        // progress has ended.
        if (isCancelled && isCancelled())
        {
            lastError_ = "Cancelled by user";
            log ("[ONNX] === separate CANCELLED at chunk " + juce::String (k) + " ===");
            return false;
        }
        if (k == 0)
            for (auto& writer : writers)
                if (! writer->open (lastError_))
                    return false;

        const auto [start, valid] = chunks[(size_t) k];
        // The last chunk can be shorter than a segment; without the clearing its tail would still
        // hold samples of the chunk before.
        std::fill (inputBuffer.begin(), inputBuffer.end(), 0.0f);
        const float* sources[] { left.data(), right.data() };
        for (int c = 0; c < numChannels; ++c)
        {
            auto* destination = inputBuffer.data() + (size_t) c * segmentSamples;
            for (int j = 0; j < valid; ++j)
            {
                // The same as position minus trim. With padding 100 and shift 30, position 70
                // reads song index 0, and smaller positions give a negative index and thus
                // silence.
                const auto index = shift + start + j - paddingSamples;
                destination[j] = index >= 0 && index < n ? sources[c][index] : 0.0f;
            }
        }

        try
        {
            OrtValue* rawInput = nullptr;
            // The tensor wraps inputBuffer without copying it, so the buffer must neither move nor
            // shrink until Run has returned.
            check (onnx::api().CreateTensorWithDataAsOrtValue (memoryInfo_.get(), inputBuffer.data(), inputBuffer.size() * sizeof (float),
                                                         inputShape.data(), inputShape.size(),
                                                         ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &rawInput));
            const ValuePtr inputTensor (rawInput);
            OrtValue* rawOutput = nullptr;
            const auto runStartMs = juce::Time::getMillisecondCounterHiRes();
            // rawOutput starts as null, which tells Run to allocate the output; outputTensor then
            // owns it and releases it at the end of the try block.
            check (onnx::api().Run (session_.get(), nullptr, inputNames, &rawInput, 1, outputNames, 1, &rawOutput));
            inferenceMs += juce::Time::getMillisecondCounterHiRes() - runStartMs;
            const ValuePtr outputTensor (rawOutput);

            int isTensor = 0;
            if (rawOutput != nullptr)
                check (onnx::api().IsTensor (rawOutput, &isTensor));
            if (rawOutput == nullptr || isTensor == 0)
            {
                lastError_ = "ONNX Run returned no tensor at chunk " + juce::String (k);
                return false;
            }
            const auto available = floatCount (rawOutput);
            // Must come before the data is touched: the loops below read up to valid samples of
            // each track and rely on this size.
            if ((long long) available < outputFloatsPerChunk)
            {
                lastError_ = "ONNX output too small at chunk " + juce::String (k) + ": " + juce::String ((juce::int64) available)
                             + " floats, expected " + juce::String (outputFloatsPerChunk);
                log ("[ONNX] FAILED: " + lastError_);
                return false;
            }
            float* output = nullptr;
            check (onnx::api().GetTensorMutableData (rawOutput, (void**) &output));

            if (k == 0)
            {
                juce::String line ("[OnnxSep] chunk 0 sources RMS per stem:");
                for (int s = 0; s < numSources; ++s)
                {
                    double chunkSquares = 0.0;
                    for (int c = 0; c < numChannels; ++c)
                        for (int j = 0; j < valid; ++j)
                        {
                            const auto v = (double) output[(size_t) (s * numChannels + c) * segmentSamples + (size_t) j];
                            chunkSquares += v * v;
                        }
                    line << " " << juce::String (rms (chunkSquares, 2.0 * valid), 3) << (s < numSources - 1 ? "," : "");
                }
                log (line);
            }

            // Each output is added with its blend weight, and the weights are summed alongside, so
            // that the division later gives a weighted average where two chunks overlap. This has
            // to happen inside the try block, as output belongs to outputTensor.
            for (int track = 0; track < numTracks; ++track)
            {
                const auto* values = output + (size_t) track * segmentSamples;
                auto& accumulator = accumulators[(size_t) track];
                for (int j = 0; j < valid; ++j)
                    accumulator[(size_t) j] += (double) (weight[(size_t) j] * values[j]);
            }
            for (int j = 0; j < valid; ++j)
                weightSum[(size_t) j] += weight[(size_t) j];
        }
        catch (const std::exception& e)
        {
            lastError_ = "ONNX Run failed at chunk " + juce::String (k) + ": " + juce::String (e.what());
            log ("[ONNX] FAILED: " + lastError_);
            return false;
        }

        // Samples before the next chunk's start are final: scale, undo the normalisation, crop, write.
        const auto finalLength = k + 1 < count ? chunks[(size_t) k + 1].start - start : valid;
        // Turns the crop into indices within this stretch. With trim 70, n 1000 and chunks
        // starting at 0 and 75, finalLength is 75 and the first chunk keeps indices 70 to 74, five
        // samples; the second starts past trim, so it keeps its stretch from 0. A stretch wholly
        // in the padding gives length 0.
        const auto firstKept = juce::jlimit (0, finalLength, trim - start);
        const auto lastKept = juce::jlimit (0, finalLength, trim + n - start);
        const auto keptLength = lastKept - firstKept;
        for (int track = 0; track < numTracks; ++track)
        {
            auto& out = finished[(size_t) track];
            out.resize ((size_t) keptLength);
            const auto& accumulator = accumulators[(size_t) track];
            auto& squaresOfStem = stemSquares[(size_t) track / numChannels];
            auto& peakOfStem = stemPeaks[(size_t) track / numChannels];
            for (int j = firstKept; j < lastKept; ++j)
            {
                // Weighted average first, then the normalisation undone: 0.6 accumulated over a
                // weight of 1.5 is 0.4, and with deviation 0.1 and mean 0.02 the sample is 0.06.
                const auto value = (1.0 / std::max (weightSum[(size_t) j], weightSumFloor)) * accumulator[(size_t) j] * deviation + mean;
                const auto sample = (float) value;
                out[(size_t) (j - firstKept)] = sample;
                squaresOfStem += (double) sample * sample;
                peakOfStem = std::max (peakOfStem, (double) std::abs (sample));
            }
        }
        for (int s = 0; s < numStems; ++s)
            if (keptLength > 0
                && ! writers[(size_t) s]->write (finished[(size_t) s * numChannels].data(),
                                                  finished[(size_t) s * numChannels + 1].data(), keptLength, lastError_))
                return false;

        // Slides the window so that index 0 is the start of the next chunk: with a segment of 100
        // and a stretch of 75, the last 25 sums move to the front and the other 75 are zeroed.
        // weightSum must move by the same amount, or the averages would use the weights of other
        // samples.
        for (auto& accumulator : accumulators)
        {
            std::copy (accumulator.begin() + finalLength, accumulator.end(), accumulator.begin());
            std::fill (accumulator.end() - finalLength, accumulator.end(), 0.0);
        }
        std::copy (weightSum.begin() + finalLength, weightSum.end(), weightSum.begin());
        std::fill (weightSum.end() - finalLength, weightSum.end(), 0.0);

        const auto done = k + 1;
        // Chunks cover 0.05 to 0.90: after 5 of 10 it is 0.475, which FullSongService reports as
        // 43 percent.
        progress (((float) done / (float) count) * 0.85f + 0.05f,
                  "Separating chunk " + juce::String (done) + " / " + juce::String (count));
    }

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    // Only the time inside Run; seconds also includes filling, blending and writing. RTF is
    // seconds over song length, so 30 s for a song of 120 s is 0.25.
    lastInferenceSeconds_ = inferenceMs / 1000.0;
    log ("[ONNX]   inference done in " + juce::String (seconds, 2) + " s (RTF=" + juce::String (seconds / (n / 44100.0), 3)
         + ")");
    progress (0.92f, "Finalising stems");

    log ("[ONNX]   crop: trim_start=" + juce::String (trim) + " length=" + juce::String (n));
    for (int s = 0; s < numSources; ++s)
        log ("[OnnxSep] stem " + juce::String (s) + " RMS=" + juce::String (rms (stemSquares[(size_t) s], 2.0 * n), 4)
             + " peak=" + juce::String (stemPeaks[(size_t) s], 4));

    progress (0.96f, "Writing stems");
    // Commits drums first and records their path at once, so the drum path stays set even if a
    // later stem fails to commit.
    if (! writers[0]->commit (lastError_))
        return false;
    stemPaths_[0] = writers[0]->getTarget().getFullPathName();
    for (int s = 1; s < numStems; ++s)
        if (! writers[(size_t) s]->commit (lastError_))
            return false;
    // Bass, Other and Vocals are reported only once all three are in place.
    for (int s = 1; s < numStems; ++s)
        stemPaths_[(size_t) s] = writers[(size_t) s]->getTarget().getFullPathName();

    progress (1.0f, "Done");
    log ("[ONNX] === separate SUCCESS ===");
    return true;
}

} // namespace tx5
