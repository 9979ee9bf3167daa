/*
 * Gives the sequencer its note lookups through an adapter over the registry's MidiMappingService.
 * find prefers the testing replacement and returns null when there is no service, so callers must
 * test the result.
 */
#include "sequencer/SequencerMidiNotes.h"

#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"

namespace tx5
{

namespace
{
SequencerMidiNotes* replacementNotes = nullptr;

class MappingServiceNotes final : public SequencerMidiNotes
{
public:
    int getNoteForFile (const juce::File& file) override { return service->getNoteForFile (file); }
    int registerSampleAtNextFreeNote (const juce::File& file) override { return service->registerSampleAtNextFreeNote (file); }

    MidiMappingService* service = nullptr;
};
} // namespace

SequencerMidiNotes* SequencerMidiNotes::find (const ServiceRegistry* registry)
{
    if (replacementNotes != nullptr)
        return replacementNotes;

    auto* service = registry != nullptr ? registry->getAs<MidiMappingService> ("midi.mapping") : nullptr;
    if (service == nullptr)
        return nullptr;

    // One adapter serves all callers. Each successful lookup resets its service, so pointers
    // returned earlier follow the latest registry.
    static MappingServiceNotes notes;
    notes.service = service;
    return &notes;
}

void SequencerMidiNotes::setInstanceForTesting (SequencerMidiNotes* replacement)
{
    replacementNotes = replacement;
}

} // namespace tx5
