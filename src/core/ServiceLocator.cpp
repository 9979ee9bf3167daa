/*
 * Keeps process-wide pointers to the registry, the bus and the app state, and hands them out as
 * they stand, null until set. Each pointer is atomic by itself but they are not changed as a
 * group, so a reader running during initialise can get the new registry with the previous bus.
 */
#include "core/ServiceLocator.h"

#include "core/InstanceServices.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace tx5
{

namespace
{
std::atomic<ServiceRegistry*> currentRegistry { nullptr };
std::atomic<EventBus*> currentBus { nullptr };
std::atomic<AppState*> currentAppState { nullptr };

const char* validity (const void* pointer)
{
    return pointer != nullptr ? "valid" : "null";
}
} // namespace

void ServiceLocator::initialise (ServiceRegistry* registry, EventBus* bus)
{
    currentRegistry = registry;
    currentBus = bus;
    juce::Logger::writeToLog (juce::String ("[ServiceLocator] Initialised with registry=") + validity (registry)
                              + " bus=" + validity (bus));
}

void ServiceLocator::shutdown()
{
    // The app state pointer keeps its value here; only setAppState changes it.
    currentRegistry = nullptr;
    currentBus = nullptr;
    juce::Logger::writeToLog ("[ServiceLocator] Shutdown");
}

ServiceRegistry* ServiceLocator::getRegistry()
{
    return currentRegistry;
}

EventBus* ServiceLocator::getBus()
{
    return currentBus;
}

AppState* ServiceLocator::getAppState()
{
    return currentAppState;
}

void ServiceLocator::setAppState (AppState* appState)
{
    currentAppState = appState;
}

InstanceServices InstanceServices::fromLocator()
{
    // Copies the pointers at this moment; later changes in the locator do not reach the result.
    return { ServiceLocator::getRegistry(), ServiceLocator::getBus(), ServiceLocator::getAppState(), nullptr };
}

} // namespace tx5
