#include "app/ServiceSetup.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/tempo/BeatAnalysisService.h"
#include "app/PlaceholderService.h"
#include "audio/ProcessingCoordinatorService.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

// Each key still holding a PlaceholderService is one line to swap for the real service.
namespace serviceFactory
{
std::unique_ptr<IService> makeAudioDeviceService() { return std::make_unique<PlaceholderService> ("audio"); }

std::unique_ptr<IService> makeProcessingCoordinatorService (EventBus* bus)
{
    return std::make_unique<ProcessingCoordinatorService> (*bus);
}

std::unique_ptr<IService> makeGeneratorService (EventBus*) { return std::make_unique<PlaceholderService> ("variation.generator"); }

std::unique_ptr<IService> makeVariationService (EventBus*, IService*) { return std::make_unique<PlaceholderService> ("variation"); }

void registerMentor (ServiceRegistry& registry, EventBus*)
{
    registry.registerService ("mentor", std::make_unique<PlaceholderService> ("mentor"));
}

std::unique_ptr<IService> makeUpdateCheckService (EventBus*) { return std::make_unique<PlaceholderService> ("update_checker"); }

std::unique_ptr<IService> makeMidiMappingService (EventBus*) { return std::make_unique<PlaceholderService> ("midi.mapping"); }

std::unique_ptr<IService> makeSModeService (EventBus*) { return std::make_unique<PlaceholderService> ("smode"); }

std::unique_ptr<IService> makeFullSongSeparationService (EventBus*)
{
    return std::make_unique<PlaceholderService> ("fullSong.separation");
}

std::unique_ptr<IService> makeBeatAnalysisService (EventBus* bus) { return std::make_unique<BeatAnalysisService> (bus); }
} // namespace serviceFactory

void registerAppServices (ServiceRegistry& registry, EventBus& bus)
{
    using namespace serviceFactory;

    log ("[App] Registering AudioDeviceService");
    registry.registerService ("audio", makeAudioDeviceService());
    log ("[App] AudioDeviceService registered successfully");

    log ("[App] Registering ProcessingCoordinatorService");
    registry.registerService ("processing.coordinator", makeProcessingCoordinatorService (&bus));
    log ("[App] ProcessingCoordinatorService registered successfully");

    log ("[App] Registering variation services");
    auto generator = makeGeneratorService (&bus);
    auto* generatorSink = generator.get();
    registry.registerService ("variation.generator", std::move (generator));
    registry.registerService ("variation", makeVariationService (&bus, generatorSink));

    log ("[App] Registering MentorService");
    registerMentor (registry, &bus);

    log ("[App] Registering UpdateCheckService");
    registry.registerService ("update_checker", makeUpdateCheckService (&bus));

    log ("[App] Registering MidiMappingService");
    registry.registerService ("midi.mapping", makeMidiMappingService (&bus));

    log ("[App] Registering SModeService");
    registry.registerService ("smode", makeSModeService (&bus));

    log ("[App] Registering FullSongSeparationService");
    registry.registerService ("fullSong.separation", makeFullSongSeparationService (&bus));

    log ("[App] Registering BeatAnalysisService");
    registry.registerService ("beatAnalysis", makeBeatAnalysisService (&bus));
}

void wireMidiInputs (ServiceRegistry& registry)
{
    // The audio device and MIDI mapping services connect here: look both up with their own types, connect
    // the MIDI mapping service to the device manager and enable every MIDI input.
    const IService* audioService = nullptr;
    const IService* midiService = nullptr;
    juce::ignoreUnused (registry);

    log (juce::String ("[App] WARNING: Could not wire MIDI ") + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
         + " audioSvc=" + (audioService != nullptr ? "OK" : "null")
         + " midiSvc=" + (midiService != nullptr ? "OK" : "null"));
}

void prewarmCustomCategories()
{
    CustomCategoryManager::getInstance();
}

} // namespace tx5
