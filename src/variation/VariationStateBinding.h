#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tx5
{

class EventBus;
class ServiceRegistry;

/** The plug-in's "variation" state: the variation service's rate, strength, ADSR flag, default engine and
    per-sample engines. Without a registry or that service in it neither does anything. Message thread. */
void saveVariationState (const ServiceRegistry* registry, juce::ValueTree& child);

/** Takes the saved values into the service and announces them as "tx5.variation.settings.changed"; a child
    without "mutationRate" keeps the values the service loaded from the settings file. */
void restoreVariationState (const ServiceRegistry* registry, EventBus& bus, const juce::ValueTree& child);

} // namespace tx5
