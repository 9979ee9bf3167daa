#pragma once

namespace tx5
{

class ServiceRegistry;
class EventBus;
class AppState;

/** The process-wide current registry, bus and (plug-in only) app state, each null until set: for code that
    has no instance of its own (start-up, the program). Pages keep the services of the instance that built
    them instead. Written on the message thread at start-up and shutdown; read from any thread in between. */
class ServiceLocator
{
public:
    ServiceLocator() = delete;

    static void initialise (ServiceRegistry* registry, EventBus* bus);

    /** Clears the registry and the bus; the app state stays. */
    static void shutdown();

    static ServiceRegistry* getRegistry();
    static EventBus* getBus();
    static AppState* getAppState();

    /** Plug-in only. */
    static void setAppState (AppState* appState);
};

} // namespace tx5
