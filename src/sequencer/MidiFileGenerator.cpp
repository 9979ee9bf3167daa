/*
 * Turns a grid of step rows into the bytes of a MIDI file and stores them on disk. Each row is
 * given one note, its hits become note-on and note-off pairs on a tick grid, and all rows share
 * one track that opens with the tempo. The bytes are built in memory first, and an empty block is
 * the sign of failure that the disk step tests. The first row sets the step count for the whole
 * grid.
 */
#include "sequencer/MidiFileGenerator.h"

#include "core/FileUtils.h"
#include "core/RandomSeed.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <string>

namespace tx5
{

namespace
{
// Keys must be lower case, since names are lowered before the lookup. Their sorted order also
// decides which partial match wins, so a new key can change the note of names that matched before.
const std::map<std::string, int>& drumNoteMap()
{
    static const std::map<std::string, int> map {
        { "clap", 39 },   { "crash", 49 },  { "hat", 42 },    { "hi-hat", 42 },
        { "hihat", 42 },  { "kick", 36 },   { "perc", 39 },   { "snare", 38 },
        { "perc 1", 39 }, { "perc 2", 54 }, { "perc 3", 56 }, { "perc 4", 75 },
        { "perc 5", 76 }, { "ride", 51 },   { "rim", 37 },    { "tom", 45 },
    };
    return map;
}

// Needs a first row with at least one step, which makeFileData checks: the step count is used as a
// divisor below.
juce::MidiMessageSequence buildSequence (const std::vector<std::vector<std::uint8_t>>& rows,
                                         const juce::StringArray& names, const std::vector<int>& noteOverrides,
                                         double bpm, int beats)
{
    const auto steps = (int) rows.front().size();
    const auto bpmClamped = juce::jlimit (20.0, 400.0, bpm);
    // At 120 BPM this is 500000. The clamp also keeps a tempo of 0 out of the division.
    const auto microsecondsPerQuarter = (int) (60000000.0 / bpmClamped);
    // Whole ticks per step: 16 steps over 4 beats are 4 steps per beat, so 480 / 4 = 120.
    const auto ticksPerStep = (int) (MidiFileGenerator::ticksPerQuarterNote
                                     / ((double) steps / (double) juce::jmax (beats, 1)));

    juce::MidiMessageSequence sequence;
    auto tempo = juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarter);
    tempo.setTimeStamp (0.0);
    sequence.addEvent (tempo);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        int note = -1;
        // An override outside 0 to 127, such as -1, means none is set, as does a list shorter than
        // the rows.
        if (i < noteOverrides.size() && noteOverrides[i] >= 0 && noteOverrides[i] <= 127)
            note = noteOverrides[i];
        else
            note = MidiFileGenerator::noteForDrumName ((int) i < names.size() ? names[(int) i] : juce::String ("Kick"));

        const auto& row = rows[i];
        // Rows longer than the first are cut to its length, and shorter ones are silent for the
        // rest.
        for (int s = 0; s < steps && s < (int) row.size(); ++s)
        {
            if (row[(size_t) s] == 0)
                continue;

            const auto onTick = s * ticksPerStep;
            // The 10-tick gap keeps repeated notes apart; a very short step must not end before it starts.
            const auto offTick = juce::jmax (onTick, onTick + ticksPerStep - 10);
            auto on = juce::MidiMessage::noteOn (MidiFileGenerator::midiChannel, note, (juce::uint8) 100);
            on.setTimeStamp (onTick);
            auto off = juce::MidiMessage::noteOff (MidiFileGenerator::midiChannel, note, (juce::uint8) 0);
            off.setTimeStamp (offTick);
            sequence.addEvent (on);
            sequence.addEvent (off);
        }
    }

    // Placed after the last step and not the last hit, so closing rests stay part of the length:
    // 16 steps of 120 ticks end at 1920.
    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp (steps * ticksPerStep);
    sequence.addEvent (end);

    sequence.sort();
    // Pairing looks forward from each note-on for its note-off, so the events must be in time
    // order by now.
    sequence.updateMatchedPairs();
    return sequence;
}
} // namespace

juce::MemoryBlock MidiFileGenerator::makeFileData (const std::vector<std::vector<std::uint8_t>>& rows,
                                                   const juce::StringArray& names,
                                                   const std::vector<int>& noteOverrides, double bpm, int beats)
{
    juce::MemoryBlock data;
    if (rows.empty() || rows.front().empty())
        return data;

    juce::MidiFile midiFile;
    midiFile.setTicksPerQuarterNote (ticksPerQuarterNote);
    midiFile.addTrack (buildSequence (rows, names, noteOverrides, bpm, beats));

    juce::MemoryOutputStream out (data, false);
    // A partial write is discarded, so callers need only test for an empty block.
    if (! midiFile.writeTo (out, 1))
        data.reset();
    return data;
}

bool MidiFileGenerator::generate (const std::vector<std::vector<std::uint8_t>>& rows, const juce::StringArray& names,
                                  const std::vector<int>& noteOverrides, double bpm, int beats,
                                  const juce::File& file)
{
    // Tested here as well as in makeFileData, whose empty result would not tell an empty grid from
    // a failed write.
    if (rows.empty() || rows.front().empty())
    {
        juce::Logger::writeToLog ("[MidiFileGenerator] Empty grid - skipping");
        return false;
    }

    const auto data = makeFileData (rows, names, noteOverrides, bpm, beats);
    if (data.isEmpty())
    {
        juce::Logger::writeToLog ("[MidiFileGenerator] Failed to write MIDI file");
        return false;
    }

    // The new bytes are complete by now, so a failed conversion leaves the old file in place.
    if (file.exists())
        file.deleteFile();
    if (! file.getParentDirectory().createDirectory())
    {
        juce::Logger::writeToLog ("[MidiFileGenerator] Failed to open output file");
        return false;
    }
    // Through a temporary sibling with every write and the sync checked: a drag never offers half a file.
    if (! writeFileAtomically (file, data))
    {
        juce::Logger::writeToLog ("[MidiFileGenerator] Failed to write MIDI file");
        return false;
    }
    return true;
}

// The time has no date, so a name can recur on another day; the three digits make a clash within
// the same second less likely.
juce::String MidiFileGenerator::makeFileName()
{
    return "tx5_pattern_" + juce::Time::getCurrentTime().formatted ("%H%M%S") + "_"
           + juce::String (threadRandomEngine().nextInt (999)).paddedLeft ('0', 3) + ".mid";
}

int MidiFileGenerator::noteForDrumName (const juce::String& name)
{
    const auto key = name.toLowerCase().trim().toStdString();
    const auto& map = drumNoteMap();

    if (auto exact = map.find (key); exact != map.end())
        return exact->second;

    // "Snare Rim" gives 37, because "rim" sorts before "snare" and is tried first. An empty name
    // contains no key and falls through to 36.
    for (const auto& [drumName, note] : map)
        if (key.find (drumName) != std::string::npos)
            return note;

    return 36;
}

} // namespace tx5
