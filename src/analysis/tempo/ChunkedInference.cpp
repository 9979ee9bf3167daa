/*
 * Cuts a spectrogram into overlapping chunks, runs the network on one after another and joins the
 * outputs into one value per frame. Splitting and joining both take their positions from
 * chunkStarts() and must agree on them, since output k of a chunk belongs to frame start + k. The
 * border frames at a chunk's ends give the network context and are dropped in the join, which is
 * why neighbouring chunks overlap by at least two borders.
 */
#include "analysis/tempo/ChunkedInference.h"

#include "core/OnnxRuntime.h"

#include <algorithm>
#include <array>

namespace tx5
{

namespace
{
constexpr int64_t melBands = LogMelSpectrogram::melBands;

/** The values of a float output tensor. */
std::vector<float> floatsOf (const OrtValue* value, const char* name)
{
    const auto& ort = onnx::api();
    OrtTensorTypeAndShapeInfo* rawInfo = nullptr;
    onnx::check (ort.GetTensorTypeAndShape (value, &rawInfo));
    const onnx::TensorInfoPtr info (rawInfo);
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    onnx::check (ort.GetTensorElementType (info.get(), &type));
    if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        throw onnx::Error (std::string ("output \"") + name + "\" is not a float tensor", ORT_INVALID_GRAPH);
    size_t count = 0;
    onnx::check (ort.GetTensorShapeElementCount (info.get(), &count));
    const float* data = nullptr;
    // The accessor wants a mutable value, though the data is only read. It belongs to the tensor,
    // so it is copied before the tensor's owner releases it.
    onnx::check (ort.GetTensorMutableData (const_cast<OrtValue*> (value), (void**) &data));
    return { data, data + count };
}
} // namespace

ChunkedInference::ChunkedInference (OrtSession& session, const OrtMemoryInfo& memory, int chunkSize, int border)
    : session_ (session), memory_ (memory), chunkSize_ (chunkSize), border_ (border)
{
}

std::vector<int> ChunkedInference::chunkStarts (int numFrames) const
{
    std::vector<int> starts;
    // What a chunk keeps without its borders: 1500 - 12 = 1488 frames. The chunk size must exceed
    // two borders, or the loop below would not advance.
    const auto step = chunkSize_ - 2 * border_;
    // 3000 frames give the starts -6, 1482 and 2970; the last is then moved back to 1506, so that
    // its 1500 frames end at 3006. Up to 1488 frames, the single chunk stays at -6.
    for (auto s = -border_;; s += step)
    {
        starts.push_back (s);
        if (s + step >= numFrames - border_)
            break;
    }
    // The last chunk ends a border after the piece.
    if (numFrames > step)
        starts.back() = numFrames - (chunkSize_ - border_);
    return starts;
}

std::vector<ChunkedInference::Frames> ChunkedInference::splitIntoChunks (const Frames& frames) const
{
    const auto numFrames = (int) frames.size();
    const LogMelSpectrogram::Frame zeros ((size_t) melBands, 0.0f);
    std::vector<Frames> chunks;
    for (const auto s : chunkStarts (numFrames))
    {
        const auto first = std::max (s, 0);
        const auto end = std::min (s + chunkSize_, numFrames);
        // A start of -6 becomes 6 zero frames, which the join drops as the border, so that frame 0
        // is kept. Without any frames the chunk still holds 12 zero frames.
        Frames chunk ((size_t) std::max (0, -s), zeros);
        chunk.insert (chunk.end(), frames.begin() + first, frames.begin() + std::max (first, end));
        chunk.insert (chunk.end(), (size_t) std::max (0, std::min (border_, s + chunkSize_ - numFrames)), zeros);
        chunks.push_back (std::move (chunk));
    }
    return chunks;
}

ChunkedInference::Logits ChunkedInference::inferChunk (const Frames& chunk) const
{
    const auto& ort = onnx::api();
    std::vector<float> input;
    input.reserve (chunk.size() * (size_t) melBands);
    for (const auto& frame : chunk)
        input.insert (input.end(), frame.begin(), frame.end());

    const std::array<int64_t, 3> shape { 1, (int64_t) chunk.size(), melBands };
    OrtValue* rawInput = nullptr;
    // The tensor uses input's memory without copying it, so input must stay alive and unresized
    // until the run is over.
    onnx::check (ort.CreateTensorWithDataAsOrtValue (&memory_, input.data(), input.size() * sizeof (float), shape.data(),
                                                     shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &rawInput));
    const onnx::ValuePtr inputTensor (rawInput);

    const char* inputNames[] { "input_spectrogram" };
    const char* outputNames[] { "beat", "downbeat" };
    std::array<OrtValue*, 2> rawOutputs {};
    // The outputs arrive in the order of outputNames. Their null entries make the runtime allocate
    // them, so both get an owner before the checks below can throw.
    onnx::check (ort.Run (&session_, nullptr, inputNames, &rawInput, 1, outputNames, 2, rawOutputs.data()));
    const onnx::ValuePtr beatTensor (rawOutputs[0]);
    const onnx::ValuePtr downbeatTensor (rawOutputs[1]);

    Logits logits { floatsOf (beatTensor.get(), "beat"), floatsOf (downbeatTensor.get(), "downbeat") };
    // Both outputs are read with the beat output's count.
    if (logits.downbeat.size() < logits.beat.size())
        throw onnx::Error ("output \"downbeat\" holds " + std::to_string (logits.downbeat.size()) + " values, \"beat\" "
                               + std::to_string (logits.beat.size()),
                           ORT_INVALID_GRAPH);
    logits.downbeat.resize (logits.beat.size());
    return logits;
}

ChunkedInference::Logits ChunkedInference::joinChunks (const std::vector<Logits>& chunks, const std::vector<int>& starts,
                                                       int numFrames) const
{
    Logits joined { std::vector<float> ((size_t) numFrames, unwritten), std::vector<float> ((size_t) numFrames, unwritten) };
    // Last to first, so that where chunks overlap the earlier chunk's values remain.
    for (auto c = (int) std::min (chunks.size(), starts.size()) - 1; c >= 0; --c)
    {
        const auto& chunk = chunks[(size_t) c];
        const auto s = starts[(size_t) c];
        const auto length = (int) chunk.beat.size();
        // Under two borders nothing would be left, so such an output is kept whole. 1500 values
        // keep k = 6 to 1493: with starts 1482 and 1506, frames 1512 to 2975 are written twice.
        const auto first = length < 2 * border_ ? 0 : border_;
        const auto last = length < 2 * border_ ? length : length - border_;
        for (int k = first; k < last; ++k)
        {
            const auto frame = s + k;
            // A chunk kept whole may begin in the padding: with start -6, k = 0 is frame -6.
            if (frame < 0 || frame >= numFrames)
                continue;
            joined.beat[(size_t) frame] = chunk.beat[(size_t) k];
            joined.downbeat[(size_t) frame] = chunk.downbeat[(size_t) k];
        }
    }
    return joined;
}

ChunkedInference::Logits ChunkedInference::run (const Frames& frames) const
{
    const auto numFrames = (int) frames.size();
    std::vector<Logits> outputs;
    for (const auto& chunk : splitIntoChunks (frames))
        outputs.push_back (inferChunk (chunk));
    return joinChunks (outputs, chunkStarts (numFrames), numFrames);
}

} // namespace tx5
