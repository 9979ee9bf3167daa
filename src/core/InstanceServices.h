#pragma once

namespace tx5
{

class ServiceRegistry;
class EventBus;
class AppState;
struct PluginUiState;

/** The services of one instance: the plug-in processor that owns them, or the program's one set. A page
    keeps the set it was built with for as long as it lives, so another instance coming, showing or going
    never changes what it talks to. Any member may be null (a test, a page of the program). */
struct InstanceServices
{
    ServiceRegistry* registry = nullptr;
    EventBus* bus = nullptr;
    AppState* appState = nullptr;
    PluginUiState* uiState = nullptr; // null in the program

    /** What the service locator names now, for code that has no instance of its own (start-up, the
        program, tests). Message thread. */
    static InstanceServices fromLocator();
};

} // namespace tx5
