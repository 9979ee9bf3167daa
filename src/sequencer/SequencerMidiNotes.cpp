#include "sequencer/SequencerMidiNotes.h"

namespace tx5
{

namespace
{
SequencerMidiNotes* replacementNotes = nullptr;
} // namespace

SequencerMidiNotes* SequencerMidiNotes::find()
{
    // The MIDI mapping service is not part of this build yet: without it every row takes its note from its name.
    return replacementNotes;
}

void SequencerMidiNotes::setInstanceForTesting (SequencerMidiNotes* replacement)
{
    replacementNotes = replacement;
}

} // namespace tx5
