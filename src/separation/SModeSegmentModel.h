#pragma once

#include "core/midi/SModePlaybackSource.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tx5
{

struct SModeSegmentParams
{
    int pitchSemitones = 0;
    bool loop = false; // the voice loops back to the segment start instead of stopping
};

struct SModeSegment
{
    juce::int64 startSample = 0;
    juce::int64 endSample = 0; // exclusive; greater than startSample when set through the model
    int midiNote = -1;         // -1: none
    SModeSegmentParams params;
    bool selected = false;
};

struct SModeStem
{
    juce::String name;

    /** Shared with the playback copies: replaced through SModeSegmentModel::setStemAudio, never changed in
        place. Null while the stem has no audio. */
    std::shared_ptr<const juce::AudioBuffer<float>> audio;

    std::vector<SModeSegment> segments; // a segment's index is its position
    /** Moved by the model whenever the stem's cuts or audio change (never by notes or parameters), to a value
        no stem of the model had before: a result worked out on earlier cuts compares it. */
    std::uint64_t cutsRevision = 0;
    bool linked = false;
    bool solo = false;
    bool muted = false;
    float gain = 1.0f;

    // The waveform view's colour per slice, kept here so a rebuilt page reuses it.
    std::vector<juce::Colour> spectralColours;
    juce::int64 spectralSliceSamples = 0;
    bool spectralCached = false;

    int getNumSamples() const noexcept { return audio != nullptr ? audio->getNumSamples() : 0; }

    /** The segment's range clamped to the audio, every channel, in a buffer of its own (silence for audio marked
        silent); null when the clamped range is empty. */
    std::shared_ptr<juce::AudioBuffer<float>> copySegment (const SModeSegment& segment) const;
};

/** What an undo entry keeps of a stem: no name, audio or colour cache. */
struct SModeStemState
{
    std::vector<SModeSegment> segments;
    bool linked = false;
    bool solo = false;
    bool muted = false;
    float gain = 1.0f;
    std::uint64_t cutsRevision = 0; // the stem's when the entry was taken
};

/** One undo or redo entry. */
struct SModeSnapshot
{
    std::vector<SModeStemState> stems;
    double bpm = 0.0;
    double sampleRate = 44100.0;
    juce::var pageState; // void when no capture callback is set
    juce::String label;  // the action the entry precedes
};

/** The S-Mode document: the stems of one separated song with their audio and segments, the segments' notes
    and parameters, the per-stem flags and gain, sample rate and tempo, and an undo history of 50 entries.

    Message thread only, and no lock: the MIDI mapping service plays a copy it takes on the message thread
    whenever the revision moved. Every operation below moves the revision when it changes what playback reads;
    whoever writes `stems` or `sampleRate` directly calls markChanged(). */
class SModeSegmentModel final : public SModePlaybackSource
{
public:
    static constexpr int maxUndoEntries = 50;

    SModeSegmentModel() = default;

    /** Called after clear, clearHistory, pushUndo, undo and redo. */
    std::function<void()> onChange;

    std::vector<SModeStem> stems;
    double sampleRate = 44100.0;
    double bpm = 0.0; // 0 while not detected

    /** New stems take the defaults; surplus ones go. */
    void setStemCount (int count);

    /** Removes every stem, empties both stacks and sets the tempo to 0; the rate stays. */
    void clear();

    SModeStem* getStem (int stem);
    const SModeStem* getStem (int stem) const;
    SModeSegment* getSegment (int stem, int segment);
    const SModeSegment* getSegment (int stem, int segment) const;

    /** The new segment's index, or -1 for an invalid stem or start >= end. */
    int addSegment (int stem, juce::int64 start, juce::int64 end);
    void removeSegment (int stem, int segment);
    void clearSegments (int stem);

    /** Sets both bounds only when start < end; returns the segment (changed or not), null when it does not exist. */
    SModeSegment* setSegmentRange (int stem, int segment, juce::int64 start, juce::int64 end);

    void assignMidiNote (int stem, int segment, int note);
    SModeSegment* clearMidiNote (int stem, int segment);

    /** The segment's block, or the defaults when it does not exist. */
    SModeSegmentParams getSegmentParams (int stem, int segment) const;
    SModeSegment* setSegmentParams (int stem, int segment, const SModeSegmentParams& params);

    /** Every (stem, segment) whose note is the given one, in stem order, then segment order. */
    std::vector<std::pair<int, int>> findSegmentsByNote (int note) const;

    bool isStemLinked (int stem) const;
    void setStemLinked (int stem, bool linked);
    void setStemSolo (int stem, bool solo);
    void setStemMuted (int stem, bool muted);
    void setStemGain (int stem, float gain);
    void setStemAudio (int stem, std::shared_ptr<const juce::AudioBuffer<float>> audio);

    /** Mute wins over solo; while any stem is soloed only soloed stems are audible. */
    bool isStemAudible (int stem) const override;

    /** Records the state before an edit under the label; ignored while a snapshot is being applied. */
    void pushUndo (const juce::String& label);
    bool undo();
    bool redo();
    void clearHistory();
    /** While suspended, pushes are ignored (a caller re-applying a restored state). */
    void setPushesSuspended (bool suspended) noexcept { pushesSuspended_ = suspended; }

    int getUndoCount() const noexcept { return (int) undoStack_.size(); }
    int getRedoCount() const noexcept { return (int) redoStack_.size(); }
    const SModeSnapshot* getNewestUndo() const { return undoStack_.empty() ? nullptr : &undoStack_.back(); }
    const SModeSnapshot* getNewestRedo() const { return redoStack_.empty() ? nullptr : &redoStack_.back(); }

    void setPageStateCallbacks (std::function<juce::var()> capture, std::function<void (const juce::var&)> restore);

    /** The stem's cutsRevision; 0 for a stem that does not exist. */
    std::uint64_t getCutsRevision (int stem) const;

    /** After a direct write to `stems` or `sampleRate`. */
    void markChanged() noexcept { ++revision_; }

    // Playback
    double getSampleRate() const override { return sampleRate; }
    int getNumStems() const override { return (int) stems.size(); }
    std::shared_ptr<const juce::AudioBuffer<float>> getStemAudio (int stem) const override;
    float getStemGain (int stem) const override;
    int getNumSegments (int stem) const override;
    Segment getPlaybackSegment (int stem, int segment) const override;
    std::uint64_t getRevision() const override { return revision_; }

private:
    SModeSnapshot makeSnapshot (const juce::String& label) const;
    void applySnapshot (const SModeSnapshot& snapshot);
    bool step (std::vector<SModeSnapshot>& from, std::vector<SModeSnapshot>& to, const char* name);
    void logStacks (const juce::String& action, const juce::String& label) const;
    void touchCuts (SModeStem& stem) noexcept { stem.cutsRevision = ++cutsStamp_; }

    std::vector<SModeSnapshot> undoStack_; // oldest first
    std::vector<SModeSnapshot> redoStack_; // oldest first
    bool restoring_ = false;
    bool pushesSuspended_ = false;
    std::function<juce::var()> capturePageState_;
    std::function<void (const juce::var&)> restorePageState_;
    std::uint64_t revision_ = 1;
    std::uint64_t cutsStamp_ = 0;

    JUCE_DECLARE_NON_COPYABLE (SModeSegmentModel)
};

/** The cut revisions of some stems, taken when a worker starts on their segments: its result names segments by
    index, so it holds only for those cuts. Message thread. */
class SegmentCutsGuard
{
public:
    void take (const SModeSegmentModel& model, int stem);
    /** The stem was taken and its cuts are the same as then. */
    bool unchanged (const SModeSegmentModel& model, int stem) const;
    /** How many of the taken stems' cuts changed since. */
    int countChanged (const SModeSegmentModel& model) const;

private:
    std::vector<std::pair<int, std::uint64_t>> taken_;
};

} // namespace tx5
