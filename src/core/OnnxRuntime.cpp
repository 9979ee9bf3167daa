/*
 * Finds the ONNX Runtime function table and turns failed calls into exceptions. Lookup yields null
 * on failure and a separate step throws, so api() can keep the looked-up pointer and still throw
 * at every call.
 */
#include "core/OnnxRuntime.h"

#include <atomic>

namespace tx5::onnx
{

namespace
{
std::atomic<const OrtApiBase* (*) ()> apiBaseOverride { nullptr };

const OrtApi* lookUp (const OrtApiBase* base)
{
    return base != nullptr && base->GetApi != nullptr ? base->GetApi (ORT_API_VERSION) : nullptr;
}

const OrtApi& require (const OrtApi* table)
{
    // A runtime older than the headers answers GetApi with null rather than a shorter table.
    if (table == nullptr)
        throw Error ("ONNX Runtime has no API version " + std::to_string (ORT_API_VERSION), ORT_FAIL);
    return *table;
}
} // namespace

const OrtApi& api()
{
    if (const auto getBase = apiBaseOverride.load())
        return require (lookUp (getBase()));
    // Looked up once and kept, even when null; an override bypasses it, so clearing the override
    // brings this table back.
    static const OrtApi* const table = lookUp (OrtGetApiBase());
    return require (table);
}

void check (OrtStatus* status)
{
    if (status == nullptr)
        return;
    const auto& ort = api();
    // Copied before the release, because the text belongs to the status.
    const std::string message = ort.GetErrorMessage (status);
    const auto code = (int) ort.GetErrorCode (status);
    ort.ReleaseStatus (status);
    throw Error (message, code);
}

void setApiBaseForTesting (const OrtApiBase* (*getApiBase)())
{
    apiBaseOverride.store (getApiBase);
}

} // namespace tx5::onnx
