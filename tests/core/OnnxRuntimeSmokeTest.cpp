/*
 * Runs a small matrix model through the ONNX Runtime C API, from environment to output tensor, and
 * compares three results with values worked out by hand. The status of each fallible call goes
 * through check, which turns an error into a test failure. The objects are released in the reverse
 * order of their creation.
 */
#include <onnxruntime_c_api.h>

#include <gtest/gtest.h>

#include <array>

namespace
{
const OrtApi& ortApi()
{
    return *OrtGetApiBase()->GetApi (ORT_API_VERSION);
}

void check (OrtStatus* status)
{
    if (status == nullptr)
        return;
    // The text belongs to the status, so it is copied before the status is released.
    const std::string message = ortApi().GetErrorMessage (status);
    ortApi().ReleaseStatus (status);
    FAIL() << message;
}
} // namespace

TEST (OnnxRuntime, RunsAGeneratedModel)
{
    const auto& api = ortApi();
    OrtEnv* env = nullptr;
    OrtSessionOptions* options = nullptr;
    OrtSession* session = nullptr;
    OrtMemoryInfo* memory = nullptr;
    OrtValue* input = nullptr;
    OrtValue* output = nullptr;

    check (api.CreateEnv (ORT_LOGGING_LEVEL_WARNING, "tx5-smoke", &env));
    check (api.CreateSessionOptions (&options));
    check (api.CreateSession (env, TX5_TEST_MODELS_DIR "/smoke_matmul.onnx", options, &session));
    check (api.CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memory));

    // The tensor wraps this array without copying it, so the array must outlive input.
    std::array<float, 4> x { 1.0f, 2.0f, 3.0f, 4.0f };
    const std::array<int64_t, 2> shape { 1, 4 };
    check (api.CreateTensorWithDataAsOrtValue (memory, x.data(), sizeof (x), shape.data(), shape.size(),
                                               ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input));

    const char* inputNames[] { "x" };
    const char* outputNames[] { "y" };
    // Since output is null on entry, the runtime allocates the result and the caller has to
    // release it.
    check (api.Run (session, nullptr, inputNames, &input, 1, outputNames, 1, &output));

    float* y = nullptr;
    check (api.GetTensorMutableData (output, (void**) &y));
    // W = arange(12).reshape(4, 3) - 6, b = (0.5, -100, 1): x @ W = (0, 10, 20).
    EXPECT_FLOAT_EQ (y[0], 0.5f);
    // The sum here is 10 - 100 = -90, which the model is expected to clip to 0.
    EXPECT_FLOAT_EQ (y[1], 0.0f);
    EXPECT_FLOAT_EQ (y[2], 21.0f);

    api.ReleaseValue (output);
    api.ReleaseValue (input);
    api.ReleaseMemoryInfo (memory);
    api.ReleaseSession (session);
    api.ReleaseSessionOptions (options);
    api.ReleaseEnv (env);
}
