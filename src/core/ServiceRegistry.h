#pragma once

#include "core/IService.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace tx5
{

/** Owns every long-lived service under a string key. Filled and emptied on the message thread; between
    those moments it only is read, from any thread. */
class ServiceRegistry
{
public:
    /** Replaces and destroys any service under the same key, without shutting it down. */
    void registerService (const std::string& key, std::unique_ptr<IService> service);

    /** Null when the key is absent. */
    IService* get (const std::string& key) const;

    template <typename ServiceType>
    ServiceType* getAs (const std::string& key) const
    {
        return dynamic_cast<ServiceType*> (get (key));
    }

    void initialiseAll();
    void shutdownAll();

private:
    std::unordered_map<std::string, std::unique_ptr<IService>> services_;
};

} // namespace tx5
