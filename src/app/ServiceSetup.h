#pragma once

#include "core/EventBus.h"
#include "core/IService.h"
#include "core/ServiceRegistry.h"

#include <memory>

namespace tx5
{

/** One factory per service key, shared by the program and the plug-in. Message thread. */
namespace serviceFactory
{
std::unique_ptr<IService> makeAudioDeviceService();
std::unique_ptr<IService> makeProcessingCoordinatorService (EventBus* bus);
std::unique_ptr<IService> makeGeneratorService (EventBus* bus);
std::unique_ptr<IService> makeVariationService (EventBus* bus, IService* generator);
void registerMentor (ServiceRegistry& registry, EventBus* bus);
std::unique_ptr<IService> makeUpdateCheckService (EventBus* bus);
std::unique_ptr<IService> makeMidiMappingService (EventBus* bus);
std::unique_ptr<IService> makeSModeService (EventBus* bus);
std::unique_ptr<IService> makeFullSongSeparationService (EventBus* bus);
std::unique_ptr<IService> makeBeatAnalysisService (EventBus* bus);
} // namespace serviceFactory

/** Registers the program's ten services in start-up order, each announced in the log. Message thread. */
void registerAppServices (ServiceRegistry& registry, EventBus& bus);

/** Connects the MIDI mapping service to the audio device service and enables every MIDI input.
    Message thread, after the services are initialised. */
void wireMidiInputs (ServiceRegistry& registry);

/** Loads the process-wide custom-category store before any page asks for it. Message thread. */
void prewarmCustomCategories();

} // namespace tx5
