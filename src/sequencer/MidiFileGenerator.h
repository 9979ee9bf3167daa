#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tx5
{

/** Writes a sequencer grid as a Standard MIDI File: format 1, one track, 480 ticks per quarter note,
    every hit on channel 10 at velocity 100. Stateless; any thread. */
class MidiFileGenerator
{
public:
    static constexpr int ticksPerQuarterNote = 480;
    static constexpr int midiChannel = 10;

    /** rows: one byte per step, non-zero = hit. A row takes overrides[i] when it is 0..127, else the note of
        its name ("Kick" when it has none). Returns true when the file was written. */
    static bool generate (const std::vector<std::vector<std::uint8_t>>& rows, const juce::StringArray& names,
                          const std::vector<int>& noteOverrides, double bpm, int beats, const juce::File& file);

    /** "tx5_pattern_HHMMSS_NNN.mid". */
    static juce::String makeFileName();

    /** General MIDI note of a drum name: exact key, else the first key (in byte order) the name contains,
        else 36. */
    static int noteForDrumName (const juce::String& name);

    /** The bytes generate writes, for the same arguments. */
    static juce::MemoryBlock makeFileData (const std::vector<std::vector<std::uint8_t>>& rows,
                                           const juce::StringArray& names, const std::vector<int>& noteOverrides,
                                           double bpm, int beats);
};

} // namespace tx5
