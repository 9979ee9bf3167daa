#pragma once

#include "core/InstanceServices.h"

namespace tx5::test
{

/** The service locator's services, with the page record a plug-in processor hands its editor's root. */
inline InstanceServices locatorServicesWith (PluginUiState* uiState)
{
    auto services = InstanceServices::fromLocator();
    services.uiState = uiState;
    return services;
}

/** The service locator's services with a bus of the test's own. */
inline InstanceServices locatorServicesWith (EventBus& bus)
{
    auto services = InstanceServices::fromLocator();
    services.bus = &bus;
    return services;
}

} // namespace tx5::test
