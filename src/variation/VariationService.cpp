/*
 * Stands between the event bus and the generator: it turns request events into VariationJobs and
 * fills in what the event leaves out. initialise loads the defaults from the settings and
 * subscribes to three topics, and shutdown ends that. Settings and engine events change the
 * defaults and the choices per sample held in memory, which onRequested then copies into each job.
 * A job already queued therefore keeps the values it was made with.
 */
#include "variation/VariationService.h"

#include "core/EventBus.h"
#include "core/platform/UserFolders.h"
#include "variation/GeneratorService.h"
#include "variation/VariationEngineId.h"

namespace tx5
{

namespace
{
constexpr auto requestedTopic = "tx5.variation.requested";
constexpr auto settingsTopic = "tx5.variation.settings.changed";
constexpr auto engineTopic = "tx5.variation.engine.changed";

void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[VariationService] " + line);
}
} // namespace

VariationService::VariationService (EventBus* bus, GeneratorService* generator)
    : bus_ (bus), generator_ (generator)
{
}

void VariationService::initialise()
{
    {
        // The block drops this handle as soon as the four values are read.
        const auto settings = openSettings (".settings");
        mutationRate = (float) settings->getDoubleValue ("variationMutationRate", 1.0);
        mutationStrength = (float) settings->getDoubleValue ("variationMutationStrength", 1.0);
        preserveADSR = settings->getBoolValue ("variationPreserveADSR", true);
        defaultEngine = settings->getValue ("variationDefaultEngine", "simple");
    }
    log ("Loaded settings from disk:");
    juce::Logger::writeToLog ("   - Mutation Rate: " + juce::String (mutationRate));
    juce::Logger::writeToLog ("   - Mutation Strength: " + juce::String (mutationStrength));
    juce::Logger::writeToLog (juce::String ("   - Preserve ADSR: ") + (preserveADSR ? "true" : "false"));
    juce::Logger::writeToLog ("   - Default Engine: " + defaultEngine);

    // A second call reloads the settings but does not subscribe again, which would make each
    // request run twice. After shutdown the id is 0 and subscribing works anew.
    if (bus_ == nullptr || requestedSubscriptionId_ != 0)
        return;
    // The handlers capture this, so shutdown has to end them before the service goes away.
    requestedSubscriptionId_ = bus_->subscribe (requestedTopic, [this] (const juce::var& payload) { onRequested (payload); });
    settingsSubscriptionId_ = bus_->subscribe (settingsTopic, [this] (const juce::var& payload) { onSettingsChanged (payload); });
    engineSubscriptionId_ = bus_->subscribe (engineTopic, [this] (const juce::var& payload) { onEngineChanged (payload); });
}

void VariationService::shutdown()
{
    // Pairs each topic with a pointer to its id, so the loop can clear the member itself. Cleared
    // ids make a repeated shutdown harmless to the bus.
    const std::pair<const char*, std::uint64_t*> subscriptions[] { { requestedTopic, &requestedSubscriptionId_ },
                                                                    { settingsTopic, &settingsSubscriptionId_ },
                                                                    { engineTopic, &engineSubscriptionId_ } };
    for (const auto& [topic, id] : subscriptions)
    {
        if (*id != 0 && bus_ != nullptr)
            bus_->unsubscribe (topic, *id);
        *id = 0;
    }
    log ("Unsubscribed and shutdown complete");
}

void VariationService::onRequested (const juce::var& payload)
{
    // Null for a payload that is text, a number or empty, not just for a missing one.
    const auto* object = payload.getDynamicObject();
    if (object == nullptr)
    {
        log ("Payload is not object");
        return;
    }

    VariationJob job;
    job.sampleIndex = (int) object->getProperty ("sampleIndex");
    job.samplePath = object->getProperty ("samplePath").toString();
    job.engine = object->getProperty ("engine").toString();
    // Only an absent count becomes 10; one that is present goes on as it is, 0 included. An absent
    // sampleIndex reads as 0.
    job.count = object->hasProperty ("count") ? (int) object->getProperty ("count") : 10;
    // The fallback has the same form as the ids from VariationManager, with the tick signed.
    job.sessionId = object->hasProperty ("sessionId")
                        ? object->getProperty ("sessionId").toString()
                        : "sample" + juce::String (job.sampleIndex) + "_" + juce::String ((int) juce::Time::getMillisecondCounter());

    // An engine named in the request wins, then the choice stored for the sample, then the
    // default. With "impact" stored for sample 3, a request without an engine runs impact for 3
    // and the default for 4. The text is not checked here.
    if (job.engine.isEmpty())
    {
        const auto choice = perSampleEngines.find (job.sampleIndex);
        job.engine = choice != perSampleEngines.end() ? choice->second : defaultEngine;
    }

    // Announced before the job is queued, so that listeners hear of the session before any event
    // its generation causes.
    if (bus_ != nullptr)
    {
        auto* started = new juce::DynamicObject();
        started->setProperty ("sampleIndex", job.sampleIndex);
        started->setProperty ("sessionId", job.sessionId);
        started->setProperty ("engine", job.engine);
        bus_->publish ("tx5.variation.generation.started", juce::var (started));
    }

    // Read from the settings for each request, so a changed effect switch counts from the next job
    // on without an event. The mutation values below come from memory instead, and replace the 0.8
    // and 0.3 that a new VariationJob starts with.
    job.toggles = EffectToggles::fromSettings (*openSettings (".settings"));
    job.mutationRate = mutationRate;
    job.mutationStrength = mutationStrength;
    job.preserveADSR = preserveADSR;
    // Null when the request has no params, which leaves the job's set empty.
    if (auto* params = object->getProperty ("params").getDynamicObject())
        job.params = params->getProperties();

    if (generator_ != nullptr)
        generator_->enqueue (job);
    log ("onRequested: DISPATCHED to GeneratorService");
}

void VariationService::onSettingsChanged (const juce::var& payload)
{
    const auto* object = payload.getDynamicObject();
    if (object == nullptr)
    {
        log ("Settings payload is not object");
        return;
    }

    // Each value is taken only if present, so an event may carry just one of the four. Nothing is
    // limited to a range or written to disk here; the next initialise reads the stored settings
    // again.
    if (object->hasProperty ("mutationRate"))
        mutationRate = (float) (double) object->getProperty ("mutationRate");
    if (object->hasProperty ("mutationStrength"))
        mutationStrength = (float) (double) object->getProperty ("mutationStrength");
    if (object->hasProperty ("preserveADSR"))
        preserveADSR = (bool) object->getProperty ("preserveADSR");
    if (object->hasProperty ("defaultEngine"))
        defaultEngine = object->getProperty ("defaultEngine").toString();
    log ("Settings updated");
}

void VariationService::onEngineChanged (const juce::var& payload)
{
    const auto* object = payload.getDynamicObject();
    if (object == nullptr)
    {
        log ("Engine change payload is not object");
        return;
    }

    const auto sampleIndex = (int) object->getProperty ("sampleIndex");
    const auto engine = object->getProperty ("engine").toString();
    // Replaces an earlier choice for the sample. It serves later requests that name no engine;
    // nothing is generated now, which is what the false "regenerating" below tells the interface.
    perSampleEngines[sampleIndex] = engine;
    publishEngineSet (sampleIndex, engine);

    if (bus_ != nullptr)
    {
        auto* ui = new juce::DynamicObject();
        ui->setProperty ("sampleIndex", sampleIndex);
        ui->setProperty ("engine", engine);
        ui->setProperty ("regenerating", false);
        bus_->publish ("tx5.variation.engine.changed.ui", juce::var (ui));
    }
    log ("Engine preference stored and UI notified");
}

void VariationService::publishEngineSet (int sampleIndex, const juce::String& engine)
{
    if (bus_ == nullptr)
        return;
    juce::Array<juce::var> available;
    // A fixed list of three of the eight engines, whichever one is chosen.
    for (const auto id : { VariationEngineId::simple, VariationEngineId::creative, VariationEngineId::impact })
        available.add (variationEngineIdToString (id));

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("sampleIndex", sampleIndex);
    payload->setProperty ("engine", engine);
    payload->setProperty ("availableEngines", available);
    bus_->publish ("tx5.variation.engine.set", juce::var (payload));
}

} // namespace tx5
