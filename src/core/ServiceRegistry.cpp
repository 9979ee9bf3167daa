#include "core/ServiceRegistry.h"

namespace tx5
{

void ServiceRegistry::registerService (const std::string& key, std::unique_ptr<IService> service)
{
    // Swap first so the earlier service is destroyed only after the new one took its place.
    auto earlier = std::move (services_[key]);
    services_[key] = std::move (service);
    earlier.reset();
}

IService* ServiceRegistry::get (const std::string& key) const
{
    const auto it = services_.find (key);
    return it != services_.end() ? it->second.get() : nullptr;
}

void ServiceRegistry::initialiseAll()
{
    for (auto& [key, service] : services_)
        if (service != nullptr)
            service->initialise();
}

void ServiceRegistry::shutdownAll()
{
    for (auto& [key, service] : services_)
        if (service != nullptr)
            service->shutdown();
}

} // namespace tx5
