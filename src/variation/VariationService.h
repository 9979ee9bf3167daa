#pragma once

#include "core/IService.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unordered_map>

namespace tx5
{

class EventBus;
class GeneratorService;

/** The bus-facing front of variation generation: turns "tx5.variation.requested" into jobs for the
    generator, with its own settings and the effect switches of the shared settings file (read afresh for every
    request, never written), and keeps the engine chosen per sample.

    Every member runs on the message thread, where the three topics are published; the plug-in's state binding
    reads and writes the five public fields there too. */
class VariationService final : public IService
{
public:
    /** Neither is owned; a null generator receives nothing. */
    VariationService (EventBus* bus, GeneratorService* generator);

    /** Loads the four settings from the settings file and subscribes to the three topics. */
    void initialise() override;
    void shutdown() override;

    void onRequested (const juce::var& payload);
    void onSettingsChanged (const juce::var& payload);
    void onEngineChanged (const juce::var& payload);
    void publishEngineSet (int sampleIndex, const juce::String& engine);

    float mutationRate = 0.8f;
    float mutationStrength = 0.3f;
    bool preserveADSR = true;
    juce::String defaultEngine { "simple" };
    std::unordered_map<int, juce::String> perSampleEngines;

private:
    EventBus* bus_;
    GeneratorService* generator_;
    std::uint64_t requestedSubscriptionId_ = 0;
    std::uint64_t settingsSubscriptionId_ = 0;
    std::uint64_t engineSubscriptionId_ = 0;

    JUCE_DECLARE_NON_COPYABLE (VariationService)
};

} // namespace tx5
