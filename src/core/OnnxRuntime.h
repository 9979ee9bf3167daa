#pragma once

#include <onnxruntime_c_api.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tx5::onnx
{

/** A failed ONNX Runtime call: its message and error code. */
class Error : public std::runtime_error
{
public:
    Error (const std::string& message, int code) : std::runtime_error (message), code_ (code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

/** The runtime's API table of the headers' version. Throws Error when the runtime has no API table or only
    an older one. Any thread. */
const OrtApi& api();

/** Throws Error with the status's message and code when a call failed; releases the status. */
void check (OrtStatus* status);

/** Replaces the runtime's entry point (tests); nullptr restores it. */
void setApiBaseForTesting (const OrtApiBase* (*getApiBase)());

struct Release
{
    void operator() (OrtEnv* p) const noexcept { api().ReleaseEnv (p); }
    void operator() (OrtSession* p) const noexcept { api().ReleaseSession (p); }
    void operator() (OrtSessionOptions* p) const noexcept { api().ReleaseSessionOptions (p); }
    void operator() (OrtMemoryInfo* p) const noexcept { api().ReleaseMemoryInfo (p); }
    void operator() (OrtValue* p) const noexcept { api().ReleaseValue (p); }
    void operator() (OrtTensorTypeAndShapeInfo* p) const noexcept { api().ReleaseTensorTypeAndShapeInfo (p); }
    void operator() (OrtTypeInfo* p) const noexcept { api().ReleaseTypeInfo (p); }
};

using EnvPtr = std::unique_ptr<OrtEnv, Release>;
using SessionPtr = std::unique_ptr<OrtSession, Release>;
using SessionOptionsPtr = std::unique_ptr<OrtSessionOptions, Release>;
using MemoryInfoPtr = std::unique_ptr<OrtMemoryInfo, Release>;
using ValuePtr = std::unique_ptr<OrtValue, Release>;
using TensorInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, Release>;
using TypeInfoPtr = std::unique_ptr<OrtTypeInfo, Release>;

} // namespace tx5::onnx
