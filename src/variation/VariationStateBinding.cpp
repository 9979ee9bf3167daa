/*
 * Copies the variation service's five public fields into a ValueTree and back. Saving writes four
 * properties plus a "perSample" child with one entry per override. Restoring reads the same names,
 * so a name changed on one side must change on the other. Both directions look the service up
 * afresh and give up quietly without it. Restoring ends with an event, published once all the
 * fields hold their new values.
 */
#include "variation/VariationStateBinding.h"

#include "core/EventBus.h"
#include "core/ServiceRegistry.h"
#include "core/StoredNumbers.h"
#include "variation/VariationService.h"

#include <algorithm>
#include <map>

namespace tx5
{

void saveVariationState (const ServiceRegistry* registry, juce::ValueTree& child)
{
    const auto* service = registry != nullptr ? registry->getAs<VariationService> ("variation") : nullptr;
    if (service == nullptr)
        return;

    // A tree that is saved into twice would otherwise hold two "perSample" lists, and restoring
    // reads just the first.
    child.removeAllChildren (nullptr);
    child.setProperty ("mutationRate", (double) service->mutationRate, nullptr);
    child.setProperty ("mutationStrength", (double) service->mutationStrength, nullptr);
    child.setProperty ("preserveADSR", service->preserveADSR, nullptr);
    child.setProperty ("defaultEngine", service->defaultEngine, nullptr);

    // Sorted by sample, so the same choices always save the same state.
    const std::map<int, juce::String> engines (service->perSampleEngines.begin(), service->perSampleEngines.end());
    // With no overrides there is no "perSample" child; restoring then loops over an invalid tree
    // zero times and ends with an empty map.
    if (! engines.empty())
    {
        juce::ValueTree perSample ("perSample");
        for (const auto& [sample, engine] : engines)
        {
            juce::ValueTree entry ("entry");
            entry.setProperty ("sample", sample, nullptr);
            entry.setProperty ("engine", engine, nullptr);
            perSample.appendChild (entry, nullptr);
        }
        child.appendChild (perSample, nullptr);
    }
    juce::Logger::writeToLog ("[variation-binding] saved settings + " + juce::String ((int) engines.size())
                              + " per-sample overrides");
}

void restoreVariationState (const ServiceRegistry* registry, EventBus& bus, const juce::ValueTree& child)
{
    auto* service = registry != nullptr ? registry->getAs<VariationService> ("variation") : nullptr;
    if (service == nullptr)
        return;

    if (! child.hasProperty ("mutationRate"))
    {
        juce::Logger::writeToLog ("[variation-binding] no saved settings in state "
                                  + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                                  + " keeping disk-loaded values");
        return;
    }

    service->mutationRate = (float) (double) child.getProperty ("mutationRate", 0.8);
    service->mutationStrength = (float) (double) child.getProperty ("mutationStrength", 0.3);
    service->preserveADSR = (bool) child.getProperty ("preserveADSR", true);
    service->defaultEngine = child.getProperty ("defaultEngine", "simple").toString();

    // Filled apart and moved in whole, so overrides the service held before are dropped, not
    // merged. If a sample occurs twice, the later entry wins.
    std::unordered_map<int, juce::String> engines;
    for (const auto& entry : child.getChildWithName ("perSample"))
    {
        // An entry without a sample number reads as -1 and is skipped.
        const auto sample = storedInt (entry.getProperty ("sample", -1), -1);
        if (sample >= 0)
            engines[sample] = entry.getProperty ("engine").toString();
    }
    service->perSampleEngines = std::move (engines);

    // The var below shares ownership of this reference-counted object, so nothing deletes it by
    // hand. Per-sample engines are not part of the payload.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("mutationRate", (double) service->mutationRate);
    payload->setProperty ("mutationStrength", (double) service->mutationStrength);
    payload->setProperty ("preserveADSR", service->preserveADSR);
    payload->setProperty ("defaultEngine", service->defaultEngine);
    bus.publish ("tx5.variation.settings.changed", juce::var (payload));

    juce::Logger::writeToLog ("[variation-binding] restored settings + " + juce::String ((int) service->perSampleEngines.size())
                              + " per-sample overrides");
}

} // namespace tx5
