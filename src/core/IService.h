#pragma once

namespace tx5
{

/** A long-lived service owned by the ServiceRegistry. Both operations run on the message thread. */
class IService
{
public:
    virtual ~IService() = default;

    /** Subscribes, starts threads and timers, opens devices. */
    virtual void initialise() = 0;

    /** The reverse of initialise(); leaves the object safe to destroy. */
    virtual void shutdown() = 0;
};

} // namespace tx5
