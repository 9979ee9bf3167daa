#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

class ServiceRegistry;

/** What the sequencer asks of the MIDI mapping service: the note a sample file sits on, and a free note for it. */
class SequencerMidiNotes
{
public:
    virtual ~SequencerMidiNotes() = default;

    /** The note 0..127 holding the file, or -1. */
    virtual int getNoteForFile (const juce::File& file) = 0;

    /** The note holding the file, else the next free note it is put on; -1 when none is free. */
    virtual int registerSampleAtNextFreeNote (const juce::File& file) = 0;

    /** The "midi.mapping" service of the registry, else null. Message thread. */
    static SequencerMidiNotes* find (const ServiceRegistry* registry);

    /** Replaces the service (nullptr restores the lookup). The caller keeps ownership. */
    static void setInstanceForTesting (SequencerMidiNotes* replacement);
};

} // namespace tx5
