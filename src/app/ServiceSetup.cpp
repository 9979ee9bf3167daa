/*
 * Builds the services the program runs on and puts them in the registry under fixed string keys.
 * registerAppServices creates them through the factories, in an order where the generator exists
 * before the variation service that takes a pointer to it. wireMidiInputs comes afterwards, looks
 * up the audio and MIDI services by key and joins them. Those keys are the link between the two
 * functions, so a key changed in one has to change in the other.
 */
#include "app/ServiceSetup.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/tempo/BeatAnalysisService.h"
#include "app/PlaceholderService.h"
#include "audio/ProcessingCoordinatorService.h"
#include "core/AudioDeviceService.h"
#include "core/UpdateCheckService.h"
#include "core/midi/MidiMappingService.h"
#include "pages/shell/MentorService.h"
#include "separation/DefaultSlicingBackend.h"
#include "separation/FullSongSeparationService.h"
#include "separation/SModeService.h"
#include "variation/GeneratorService.h"
#include "variation/VariationService.h"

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
std::unique_ptr<IService> makeAudioDeviceService() { return std::make_unique<AudioDeviceService>(); }

std::unique_ptr<IService> makeProcessingCoordinatorService (EventBus* bus)
{
    // The coordinator takes the bus by reference, so bus must not be null here. Ownership of the
    // slicing backend passes to the coordinator.
    return std::make_unique<ProcessingCoordinatorService> (*bus, std::make_unique<DefaultSlicingBackend>());
}

std::unique_ptr<IService> makeGeneratorService (EventBus* bus) { return std::make_unique<GeneratorService> (bus); }

std::unique_ptr<IService> makeVariationService (EventBus* bus, IService* generator)
{
    // A null generator, or a service of another type, reaches the variation service as null. The
    // pointer carries no ownership.
    return std::make_unique<VariationService> (bus, dynamic_cast<GeneratorService*> (generator));
}

// Unlike the other factories this one registers the service itself, so nothing is returned and no
// key is named here.
void registerMentor (ServiceRegistry& registry, EventBus* bus) { registerMentorService (registry, bus); }

std::unique_ptr<IService> makeUpdateCheckService (EventBus* bus) { return std::make_unique<UpdateCheckService> (bus); }

std::unique_ptr<IService> makeMidiMappingService (EventBus* bus) { return std::make_unique<MidiMappingService> (bus); }

std::unique_ptr<IService> makeSModeService (EventBus* bus) { return std::make_unique<SModeService> (bus); }

std::unique_ptr<IService> makeFullSongSeparationService (EventBus* bus)
{
    return std::make_unique<FullSongSeparationService> (bus);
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
    // Taken before the move below, which gives the ownership away and leaves generator unfit for
    // use. The object itself does not move, so the pointer stays good for the variation service.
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
    auto* audioService = registry.getAs<AudioDeviceService> ("audio");
    auto* midiService = registry.getAs<MidiMappingService> ("midi.mapping");

    // Either service may be absent under its key. The log line then tells which one, and no MIDI
    // input is enabled.
    if (audioService == nullptr || midiService == nullptr)
    {
        // The escaped bytes are UTF-8, while juce::String expects plain ASCII from a bare char
        // pointer, hence the wrapper.
        log (juce::String ("[App] WARNING: Could not wire MIDI ") + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
             + " audioSvc=" + (audioService != nullptr ? "OK" : "null")
             + " midiSvc=" + (midiService != nullptr ? "OK" : "null"));
        return;
    }

    // The mapping service gets the device manager before the loop below enables inputs on it.
    midiService->connectToDeviceManager (&audioService->deviceManager);
    log ("[App] MidiMappingService connected to AudioDeviceManager");

    // This is a list of the moment: an input plugged in later is not enabled by this function.
    const auto devices = juce::MidiInput::getAvailableDevices();
    for (const auto& device : devices)
    {
        // Goes by identifier, since two devices may share a name.
        audioService->deviceManager.setMidiInputDeviceEnabled (device.identifier, true);
        log ("[App] MIDI device enabled: " + device.name);
    }

    if (devices.isEmpty())
        log ("[App] No MIDI input devices found at startup.");
}

void prewarmCustomCategories()
{
    // Called for its side effect of creating the instance; the result is dropped.
    CustomCategoryManager::getInstance();
}

} // namespace tx5
