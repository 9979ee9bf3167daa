#pragma once

#include "variation/VariationEngineId.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tx5
{

class EventBus;

/** Turns one variation request into an exchange of events with the variation service on the bus. */
class VariationManager
{
public:
    VariationManager() = delete;

    struct VariationRequest
    {
        int sampleIndex = 0;
        juce::String samplePath;
        VariationEngineId engine = VariationEngineId::simple;
        int count = 10;
        juce::NamedValueSet params;
    };

    struct VariationResult
    {
        std::vector<juce::File> files;
        VariationEngineId engine = VariationEngineId::simple;
        bool success = true;
        juce::String message;
        int sampleIndex = 0;
    };

    /** Subscribes for the session's ready (and progress, when given), then publishes the request. Callbacks
        run later on the message thread; `onError` gets the error text of the session. Without a bus nothing
        happens. */
    static void requestVariations (EventBus* bus, const VariationRequest& request,
                                   std::function<void (const VariationResult&)> onReady,
                                   std::function<void (int current, int total)> onProgress,
                                   std::function<void (const juce::String& error)> onError = {});

    /** "sample<index>_<tick>", the 32-bit millisecond tick printed signed. */
    static juce::String makeSessionId (int sampleIndex, juce::uint32 tickMs);

    /** The "tx5.variation.requested" payload; "params" only when the set is not empty. */
    static juce::var makeRequestPayload (const VariationRequest& request, const juce::String& sessionId);
};

} // namespace tx5
