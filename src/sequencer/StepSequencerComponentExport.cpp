// The step sequencer's exports: the MIDI file the drag area offers and the copy its WAV render reads.

#include "sequencer/StepSequencerComponent.h"

#include "core/platform/UserFolders.h"
#include "sequencer/MidiFileGenerator.h"
#include "sequencer/SequencerMidiNotes.h"

namespace tx5
{

namespace
{
// Shared by all instances of the component, so they also share the one-second limit in
// canRenderPattern.
juce::uint32 lastCanRenderLogMs = 0;

} // namespace

// Writes the current pattern to a new file and hands its path to the drag area. lastMidiPath_
// remembers that file so the next call can delete it. With no active step, or when writing fails,
// both paths are cleared and the drag area holds no file.
void StepSequencerComponent::regenerateMidiFile()
{
    const auto deletePrevious = [this]
    {
        if (lastMidiPath_.isNotEmpty() && juce::File (lastMidiPath_).existsAsFile())
            juce::File (lastMidiPath_).deleteFile();
    };

    if (! grid_.hasAnyActiveStep())
    {
        juce::Logger::writeToLog ("[StepSequencer] Sequence is empty - clearing drag path");
        deletePrevious();
        lastMidiPath_.clear();
        midiDragArea_->setMidiFile ({});
        return;
    }

    const auto dir = getPrivateTempFolder().getChildFile ("Tobrix5").getChildFile ("midi");
    if (! dir.isDirectory())
        dir.createDirectory();
    const auto file = dir.getChildFile (MidiFileGenerator::makeFileName());
    deletePrevious();

    // One note per row, where -1 marks a row without its own note: four rows with only row 2
    // resolved to 40 give -1, -1, 40, -1. An empty vector means that no row has an override.
    std::vector<int> overrides;
    if (auto* notes = SequencerMidiNotes::find (registry_))
    {
        overrides.assign ((size_t) grid_.getNumRows(), -1);
        int resolved = 0;
        for (int j = 0; j < grid_.getNumRows(); ++j)
        {
            // The file list can be shorter than the row count.
            if (j >= (int) grid_.getRowFiles().size())
                continue;
            const auto rowFile = grid_.getRowFile (j);
            if (! rowFile.existsAsFile())
                continue;

            // A sample that already has a note keeps it; only an unknown one is registered at a
            // free note.
            int note = notes->getNoteForFile (rowFile);
            if (note < 0)
                note = notes->registerSampleAtNextFreeNote (rowFile);
            if (note >= 0)
            {
                overrides[(size_t) j] = note;
                ++resolved;
            }
        }
        juce::Logger::writeToLog ("[StepSequencer] midiMap override rows resolved: " + juce::String (resolved) + "/"
                                  + juce::String (grid_.getNumRows()));
        // A list of nothing but -1 is emptied, so it takes the same fallback path as a missing
        // note map.
        if (resolved == 0)
            overrides.clear();
    }
    if (overrides.empty())
        juce::Logger::writeToLog ("[StepSequencer] No midiMap overrides - using GM fallback");

    if (MidiFileGenerator::generate (grid_.getCells(), grid_.getRowNames(), overrides, tempoBpm_,
                                     grid_.getPatternBeats(), file))
    {
        lastMidiPath_ = file.getFullPathName();
        midiDragArea_->setMidiFile (lastMidiPath_);
    }
    else
    {
        juce::Logger::writeToLog ("[StepSequencer] Failed to generate MIDI file");
        lastMidiPath_.clear();
        midiDragArea_->setMidiFile ({});
    }
}

// assignSampleToRow calls this so that the sample has its note before a MIDI file is next
// generated.
void StepSequencerComponent::registerRowSampleForMidi (const juce::File& file)
{
    if (! file.existsAsFile())
        return;
    if (auto* notes = SequencerMidiNotes::find (registry_))
        notes->registerSampleAtNextFreeNote (file);
}

bool StepSequencerComponent::canRenderPattern() const
{
    // Tests the play files that a render would read, not the files stored in the grid.
    const bool result = tx5::canRenderPattern (grid_.getCells(), makeRenderInput().rowFiles);

    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction stays right when the counter wraps: from 4294967000 to 704 is 1000 ms.
    // The limit keeps frequent queries from flooding the log.
    if (now - lastCanRenderLogMs >= 1000)
    {
        lastCanRenderLogMs = now;
        juce::Logger::writeToLog ("[StepSequencer] canRenderPattern: rows=" + juce::String (grid_.getNumRows())
                                  + ", files=" + juce::String ((int) grid_.getRowFiles().size())
                                  + ", result=" + juce::String (result ? "true" : "false"));
    }
    return result;
}

PatternRenderInput StepSequencerComponent::makeRenderInput() const
{
    PatternRenderInput input;
    input.cells = grid_.getCells();
    // Each row contributes its play file, so an edited sample is rendered with its edit.
    for (int row = 0; row < (int) grid_.getRowFiles().size(); ++row)
        input.rowFiles.push_back (getRowPlayFile (row));
    input.tempoBpm = tempoBpm_;
    input.swingPercent = swingPercent_;
    input.beats = grid_.getPatternBeats();
    input.totalSteps = grid_.getTotalSteps();
    return input;
}

std::unique_ptr<juce::AudioBuffer<float>> StepSequencerComponent::renderPatternToAudio (
    double& sampleRate, const std::function<void (float)>& progress)
{
    // Reads renderInput_ and not the live grid, so renderInput_ has to be filled before this is
    // called.
    return renderPattern (renderInput_, sampleRate, progress);
}

} // namespace tx5
