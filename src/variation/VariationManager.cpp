/*
 * Carries one request over the event bus and brings its answer back to the message thread. A
 * session id ties the parts together: requestVariations makes it, subscribes handlers that react
 * to that id alone, and only then publishes the request. The first ready or error event of the
 * session ends its subscriptions, whose ids the handlers share through one Subscriptions object.
 * The bus is kept as a plain pointer and has to outlive the session.
 */
#include "variation/VariationManager.h"

#include "core/EventBus.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

bool isSession (const juce::var& payload, const juce::String& sessionId)
{
    // The topics carry the events of all sessions, so each handler filters with this. A payload
    // without a session id reads as empty text, which never equals an id from makeSessionId.
    return payload.isObject() && payload.getProperty ("sessionId", {}).toString() == sessionId;
}

// Bus ids of one session, 0 meaning not subscribed. The handlers for ready and error own it
// jointly, so it lives on after requestVariations returns.
struct Subscriptions
{
    std::atomic<std::uint64_t> ready { 0 };
    std::atomic<std::uint64_t> progress { 0 };
    std::atomic<std::uint64_t> error { 0 };

    void endAll (EventBus& bus)
    {
        // The exchange hands each id to a single caller, so if ready and error arrive on two
        // threads at once, each subscription is still ended only once.
        if (const auto id = ready.exchange (0); id != 0)
            bus.unsubscribe ("tx5.variation.ready", id);
        if (const auto id = progress.exchange (0); id != 0)
            bus.unsubscribe ("tx5.variation.progress", id);
        if (const auto id = error.exchange (0); id != 0)
            bus.unsubscribe ("tx5.variation.error", id);
    }
};
} // namespace

juce::String VariationManager::makeSessionId (int sampleIndex, juce::uint32 tickMs)
{
    // Ticks from 2147483648 up turn negative: sample 3 at tick 3000000000 gives
    // "sample3_-1294967296".
    return "sample" + juce::String (sampleIndex) + "_" + juce::String (static_cast<juce::int32> (tickMs));
}

juce::var VariationManager::makeRequestPayload (const VariationRequest& request, const juce::String& sessionId)
{
    // The object is reference counted; the var returned at the end takes it over, so nobody
    // deletes it by hand.
    auto* object = new juce::DynamicObject();
    object->setProperty ("sampleIndex", request.sampleIndex);
    object->setProperty ("samplePath", request.samplePath);
    object->setProperty ("engine", variationEngineIdToString (request.engine));
    object->setProperty ("count", request.count);
    object->setProperty ("sessionId", sessionId);
    if (! request.params.isEmpty())
    {
        auto* params = new juce::DynamicObject();
        for (const auto& value : request.params)
            params->setProperty (value.name, value.value);
        object->setProperty ("params", juce::var (params));
    }
    return juce::var (object);
}

void VariationManager::requestVariations (EventBus* bus, const VariationRequest& request,
                                          std::function<void (const VariationResult&)> onReady,
                                          std::function<void (int, int)> onProgress,
                                          std::function<void (const juce::String&)> onError)
{
    if (bus == nullptr)
        return;

    // The id must exist before the subscriptions, since each handler captures it.
    const auto sessionId = makeSessionId (request.sampleIndex, juce::Time::getMillisecondCounter());
    log ("[VariationManager] Subscribing for tx5.variation.ready (session=" + sessionId + ")");

    auto subscriptions = std::make_shared<Subscriptions>();

    subscriptions->ready = bus->subscribe ("tx5.variation.ready",
        [onReady, request, bus, sessionId, subscriptions] (const juce::var& payload)
        {
            if (! isSession (payload, sessionId))
                return;
            log ("[VariationManager] tx5.variation.ready received for session: " + sessionId);

            VariationResult result;
            result.engine = request.engine;
            result.sampleIndex = request.sampleIndex;
            // A payload without a file array still counts as ready and gives a result with no
            // files.
            if (const auto* files = payload.getProperty ("files", {}).getArray())
                for (const auto& file : *files)
                    result.files.emplace_back (file.toString());

            subscriptions->endAll (*bus);
            log ("[VariationManager] Unsubscribed and scheduling UI callback (files="
                 + juce::String (static_cast<int> (result.files.size())) + ")");
            // Posted rather than called, because this handler runs on whatever thread the event is
            // delivered on; result is copied into the message.
            juce::MessageManager::callAsync ([onReady, result] { if (onReady) onReady (result); });
        });

    if (onProgress)
    {
        // Subscribed only when a callback was given, which is why it is called without a test.
        // Progress does not end the session, so this handler needs no access to the subscriptions.
        subscriptions->progress = bus->subscribe ("tx5.variation.progress",
            [onProgress, sessionId] (const juce::var& payload)
            {
                if (! isSession (payload, sessionId))
                    return;
                const int current = payload.getProperty ("current", 0);
                const int total = payload.getProperty ("total", 0);
                juce::MessageManager::callAsync ([onProgress, current, total] { onProgress (current, total); });
            });
    }

    // An error of the session ends the request as well; the caller shows it when it asked to.
    subscriptions->error = bus->subscribe ("tx5.variation.error",
        [onError, bus, sessionId, subscriptions] (const juce::var& payload)
        {
            if (! isSession (payload, sessionId))
                return;
            // Runs even without an error callback, so that a failed session leaves no handlers on
            // the bus.
            subscriptions->endAll (*bus);
            const auto text = payload.getProperty ("error", {}).toString();
            log ("[VariationManager] tx5.variation.error for session " + sessionId + ": " + text);
            if (onError)
                juce::MessageManager::callAsync ([onError, text] { onError (text); });
        });

    // Comes after all the subscriptions, so an answer sent before publish returns still finds its
    // handlers.
    bus->publish ("tx5.variation.requested", makeRequestPayload (request, sessionId));
    log ("[VariationManager] Published tx5.variation.requested: idx=" + juce::String (request.sampleIndex)
         + ", engine=" + variationEngineIdToString (request.engine) + ", count=" + juce::String (request.count)
         + ", session=" + sessionId + ", path=" + request.samplePath);
}

} // namespace tx5
