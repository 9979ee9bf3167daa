/*
 * Gives the sequencer tests step rows built from hit positions, a reader for the notes of an
 * exported MIDI file, and two test doubles for application services. Both doubles install
 * themselves as the global instance on construction and set that instance to nullptr on
 * destruction, so a test keeps one in scope while the sequencer runs. The requests they received
 * are then read from their public fields.
 */
#pragma once

#include "core/platform/ExternalFileDrag.h"
#include "sequencer/SequencerMidiNotes.h"
#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace tx5::test
{

/** A row of length steps, on at the given positions. */
inline std::vector<std::uint8_t> stepsWithHitsAt (int length, std::initializer_list<int> positions)
{
    // Positions index the row unchecked, so they must lie in 0 to length - 1; a repeated position
    // changes nothing.
    std::vector<std::uint8_t> steps ((size_t) length, 0);
    for (const auto p : positions)
        steps[(size_t) p] = 1;
    return steps;
}

/** The note numbers of the note-ons of a MIDI file's first track, in time order. */
inline std::vector<int> noteOnNumbers (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. A failed
    // read marks the test as failed and the function still returns.
    EXPECT_TRUE (midi.readFrom (in));
    std::vector<int> notes;
    if (midi.getNumTracks() > 0)
        for (auto* event : *midi.getTrack (0))
            if (event->message.isNoteOn())
                notes.push_back (event->message.getNoteNumber());
    return notes;
}

/** Records external drags instead of starting them. */
class DragRecorder final : public ExternalFileDrag
{
public:
    // The destructor sets nullptr, not the previous instance, so two recorders must not overlap.
    DragRecorder() { ExternalFileDrag::setInstanceForTesting (this); }
    ~DragRecorder() override { ExternalFileDrag::setInstanceForTesting (nullptr); }

    bool dragFiles (const juce::StringArray& files, bool canMoveFiles, juce::Component*, std::function<void()>) override
    {
        // One entry per drag, with its paths joined: two files a and b give "a|b".
        drags.add (files.joinIntoString ("|"));
        // Stays true once a single drag has allowed moving.
        movesAllowed = movesAllowed || canMoveFiles;
        return true;
    }

    juce::StringArray drags;
    bool movesAllowed = false;
};

/** A MIDI mapping service with fixed notes; files it does not know are put on 68, 69, ... */
class FakeMidiNotes final : public SequencerMidiNotes
{
public:
    FakeMidiNotes() { SequencerMidiNotes::setInstanceForTesting (this); }
    ~FakeMidiNotes() override { SequencerMidiNotes::setInstanceForTesting (nullptr); }

    int getNoteForFile (const juce::File& file) override
    {
        auto it = notes.find (file.getFullPathName());
        return it == notes.end() ? -1 : it->second;
    }

    int registerSampleAtNextFreeNote (const juce::File& file) override
    {
        // Noted before the other checks, so refused and repeated requests are listed too.
        registered.add (file.getFullPathName());
        if (full)
            return -1;
        auto it = notes.find (file.getFullPathName());
        if (it != notes.end())
            return it->second;
        // The note is remembered, so asking again for the same file gives the same number and
        // leaves nextFree alone.
        const int note = nextFree++;
        notes[file.getFullPathName()] = note;
        return note;
    }

    std::map<juce::String, int> notes;
    juce::StringArray registered;
    int nextFree = 68;
    bool full = false;
};

} // namespace tx5::test
