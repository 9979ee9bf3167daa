#pragma once

#include "core/OnnxRuntime.h"

namespace tx5::test
{

/** While it lives, the ONNX Runtime looks absent (no API base) or older than the headers (GetApi answers
    null). Make it only while no runtime object lives. */
class ScopedOnnxApiOverride
{
public:
    enum class Runtime
    {
        missing,
        older
    };

    explicit ScopedOnnxApiOverride (Runtime runtime)
    {
        onnx::setApiBaseForTesting (runtime == Runtime::missing ? &noBase : &olderBase);
    }

    ~ScopedOnnxApiOverride() { onnx::setApiBaseForTesting (nullptr); }

    ScopedOnnxApiOverride (const ScopedOnnxApiOverride&) = delete;
    ScopedOnnxApiOverride& operator= (const ScopedOnnxApiOverride&) = delete;

private:
    static const OrtApiBase* noBase() { return nullptr; }

    static const OrtApiBase* olderBase()
    {
        static const OrtApiBase base { [] (uint32_t) noexcept -> const OrtApi* { return nullptr; },
                                       [] () noexcept { return "1.0.0"; } };
        return &base;
    }
};

} // namespace tx5::test
