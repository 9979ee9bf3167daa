#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <map>
#include <utility>
#include <vector>

namespace tx5::tx4juce
{

/** The non-destructive edit record of the sample the wave editor has open: fades, trim, the effect list with
    bypass flags and parameters, and a trail of at most ten fade and trim snapshots. Writes and reads it as a
    JSON edit-session file and autosaves it 500 ms after the last change. Message thread only. */
class WaveEditorState : public juce::Timer
{
public:
    struct EffectState
    {
        juce::String id;
        juce::String type;
        juce::String name;
        bool bypassed = false;
        std::map<juce::String, float> params;
    };

    /** The initial record with its current "Original" trail entry; the autosave is scheduled. */
    WaveEditorState();

    /** Stored as given (no clamping, no ordering); schedule the autosave. */
    void setFadePositions (double fadeIn, double fadeOut);
    void setTrimPositions (double trimStart, double trimEnd);

    /** First the in or start value; 0 and 1 where missing. */
    std::pair<double, double> getFadePositions() const;
    std::pair<double, double> getTrimPositions() const;

    /** A known id keeps its place, bypass flag and parameters and takes the new type and name; an unknown one
        is appended, not bypassed. */
    void addEffect (const juce::String& id, const juce::String& type, const juce::String& name);
    /** Schedules the autosave also when no effect has the id. */
    void removeEffect (const juce::String& id);
    /** An unknown id changes and schedules nothing. */
    void setEffectBypassed (const juce::String& id, bool bypassed);
    void setEffectParameter (const juce::String& id, const juce::String& parameterId, float value);

    std::vector<EffectState> getEffects() const;
    /** The first "effect" node with the id (compared exactly), or an invalid tree. */
    juce::ValueTree findEffect (const juce::String& id) const;

    /** Appends a trail entry, makes it current and drops the oldest beyond ten. */
    void saveBreadcrumbState (const juce::String& description, double fadeIn, double fadeOut, double trimStart,
                              double trimEnd);
    /** Makes the entry current and applies its positions; an unknown id does nothing. */
    void restoreBreadcrumbState (const juce::String& stateId);

    /** Replaces the file whole; only a successful write makes it the session file. */
    bool saveToFile (const juce::File& file);

    /** False, with nothing changed, for a missing file or text that is no JSON object (such a file is kept as
        ".bak" so no later save replaces it). Otherwise applies the members it knows and makes the file the
        session file. */
    bool loadFromFile (const juce::File& file);

    /** The autosave target while no session file is set: "Tobrix4/WaveEditor/Session/session.json" in the
        user's documents folder. */
    static juce::File getDefaultSessionFile();

    /** Gives up the session file: autosaves go to getDefaultSessionFile again until the next successful load
        or save, so edits made after moving to another sample never reach the previous sample's file. */
    void useAutosaveFile();

    /** Empty while autosaves go to getDefaultSessionFile. */
    juce::File getSessionFile() const { return sessionFile_; }

    /** The record itself (type "session"), for reading. */
    const juce::ValueTree& getTree() const { return state_; }

    /** (Re)starts the 500 ms countdown to the autosave. */
    void scheduleAutosave();

    /** The autosave: writes the record to the session file, or to getDefaultSessionFile without one; a failed
        write is dropped. */
    void timerCallback() override;

private:
    juce::ValueTree trail();
    juce::String makeEffectId() const;

    juce::ValueTree state_;
    juce::File sessionFile_;
};

} // namespace tx5::tx4juce
