/*
 * Holds the stems with their cuts, mix settings and audio, and keeps an undo and a redo history of
 * them. Edits to the sample ranges or the audio call touchCuts, so that SegmentCutsGuard can tell
 * from the cuts revision whether a result worked out earlier still fits; edits to notes,
 * parameters and mix settings do not. The edits do not record themselves in the history: a caller
 * uses pushUndo before changing anything. undo and redo both run through step, which exchanges the
 * current state for a stored snapshot.
 */
#include "separation/SModeSegmentModel.h"

#include "separation/SModeLogText.h"

#include <algorithm>
#include <limits>

namespace tx5
{

using smodeLog::write;

namespace
{
const juce::String modelTag = "[SModeSegmentModel] ";

/** Clears the flag on every way out, so an exception from a callback never leaves the model restoring. */
struct ScopedFlag
{
    explicit ScopedFlag (bool& flag) : flag_ (flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    bool& flag_;
};

// Compares sample ranges only; notes and parameters are not cuts. Lists of different length are
// unequal, and so are the same ranges in another order.
bool sameCuts (const std::vector<SModeSegment>& a, const std::vector<SModeSegment>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const SModeSegment& x, const SModeSegment& y)
                       { return x.startSample == y.startSample && x.endSample == y.endSample; });
}
} // namespace

std::shared_ptr<juce::AudioBuffer<float>> SModeStem::copySegment (const SModeSegment& segment) const
{
    const auto size = (juce::int64) getNumSamples();
    // Cuts may reach past the audio. With 1000 samples, [900, 1200) yields samples 900 to 999,
    // while [1200, 1500) shrinks to [1000, 1000) and returns null.
    const auto start = juce::jlimit<juce::int64> (0, size, segment.startSample);
    const auto end = juce::jlimit<juce::int64> (start, size, segment.endSample);
    if (end - start < 1 || end - start > std::numeric_limits<int>::max())
        return {};
    auto copy = std::make_shared<juce::AudioBuffer<float>> (audio->getNumChannels(), (int) (end - start));
    // A new AudioBuffer holds uninitialised samples, so it is cleared first. A source flagged as
    // cleared is silent and then needs no copying.
    copy->clear();
    if (! audio->hasBeenCleared())
        for (int ch = 0; ch < copy->getNumChannels(); ++ch)
            copy->copyFrom (ch, 0, *audio, ch, (int) start, (int) (end - start));
    return copy;
}

void SModeSegmentModel::setStemCount (int count)
{
    count = std::max (0, count);
    write (smodeLog::music() + modelTag + "setStemCount: " + juce::String (count));
    const auto kept = std::min (stems.size(), (size_t) count);
    stems.resize ((size_t) count);
    // Only added stems are touched. The kept ones have the same cuts as before, so results worked
    // out on them stay valid; when the count shrinks, the loop does not run.
    for (auto i = kept; i < stems.size(); ++i)
        touchCuts (stems[i]);
    markChanged();
}

void SModeSegmentModel::clear()
{
    write (smodeLog::music() + modelTag + "=== clear ===");
    stems.clear();
    // Emptied here rather than through clearHistory, so that listeners get one onChange, after
    // stems, history and bpm are all reset. sampleRate stays as it was.
    undoStack_.clear();
    redoStack_.clear();
    bpm = 0.0;
    markChanged();
    if (onChange)
        onChange();
}

SModeStem* SModeSegmentModel::getStem (int stem)
{
    return stem >= 0 && stem < (int) stems.size() ? &stems[(size_t) stem] : nullptr;
}

const SModeStem* SModeSegmentModel::getStem (int stem) const
{
    return stem >= 0 && stem < (int) stems.size() ? &stems[(size_t) stem] : nullptr;
}

// The pointer leads into the stem's vector: adding or removing segments, or restoring a snapshot,
// can leave it dangling.
SModeSegment* SModeSegmentModel::getSegment (int stem, int segment)
{
    auto* owner = getStem (stem);
    if (owner == nullptr || segment < 0 || segment >= (int) owner->segments.size())
        return nullptr;
    return &owner->segments[(size_t) segment];
}

const SModeSegment* SModeSegmentModel::getSegment (int stem, int segment) const
{
    const auto* owner = getStem (stem);
    if (owner == nullptr || segment < 0 || segment >= (int) owner->segments.size())
        return nullptr;
    return &owner->segments[(size_t) segment];
}

int SModeSegmentModel::addSegment (int stem, juce::int64 start, juce::int64 end)
{
    auto* owner = getStem (stem);
    if (owner == nullptr || start >= end)
    {
        write (smodeLog::failed() + modelTag + "addSegment failed: invalid params");
        return -1;
    }

    SModeSegment segment;
    segment.startSample = start;
    segment.endSample = end;
    // Appended without sorting and without a check against the audio's length or other cuts;
    // copySegment clamps the range when it is used.
    owner->segments.push_back (segment);
    touchCuts (*owner);
    markChanged();

    const auto index = (int) owner->segments.size() - 1;
    write (smodeLog::music() + modelTag + "addSegment stem=" + juce::String (stem) + " idx=" + juce::String (index)
           + " range=[" + juce::String (start) + "," + juce::String (end) + "]");
    return index;
}

void SModeSegmentModel::removeSegment (int stem, int segment)
{
    auto* owner = getStem (stem);
    if (owner == nullptr || segment < 0 || segment >= (int) owner->segments.size())
        return;

    write (smodeLog::music() + modelTag + "removeSegment stem=" + juce::String (stem) + " seg=" + juce::String (segment));
    // Later segments move down one index: after removing 1 from 0 to 3, the former 2 is 1. Indexes
    // held elsewhere must follow.
    owner->segments.erase (owner->segments.begin() + segment);
    touchCuts (*owner);
    markChanged();
}

void SModeSegmentModel::clearSegments (int stem)
{
    auto* owner = getStem (stem);
    if (owner == nullptr)
        return;

    write (smodeLog::music() + modelTag + "clearSegments stem=" + juce::String (stem));
    owner->segments.clear();
    touchCuts (*owner);
    markChanged();
}

// Returns the segment even when start >= end and its range was left alone; null means only that
// there is no such segment.
SModeSegment* SModeSegmentModel::setSegmentRange (int stem, int segment, juce::int64 start, juce::int64 end)
{
    auto* target = getSegment (stem, segment);
    if (target != nullptr && start < end)
    {
        target->startSample = start;
        target->endSample = end;
        touchCuts (stems[(size_t) stem]);
        markChanged();
    }
    return target;
}

void SModeSegmentModel::assignMidiNote (int stem, int segment, int note)
{
    auto* target = getSegment (stem, segment);
    if (target == nullptr)
        return;

    // A note is no cut, so touchCuts is not called and results worked out on the cuts stay valid.
    // Several segments can share a note; findSegmentsByNote returns them all.
    target->midiNote = note;
    markChanged();
    write (smodeLog::music() + modelTag + "assignMidiNote stem=" + juce::String (stem) + " seg=" + juce::String (segment)
           + " note=" + juce::String (note));
}

SModeSegment* SModeSegmentModel::clearMidiNote (int stem, int segment)
{
    auto* target = getSegment (stem, segment);
    if (target != nullptr)
    {
        target->midiNote = -1;
        markChanged();
    }
    return target;
}

SModeSegmentParams SModeSegmentModel::getSegmentParams (int stem, int segment) const
{
    const auto* target = getSegment (stem, segment);
    return target != nullptr ? target->params : SModeSegmentParams {};
}

SModeSegment* SModeSegmentModel::setSegmentParams (int stem, int segment, const SModeSegmentParams& params)
{
    auto* target = getSegment (stem, segment);
    if (target != nullptr)
    {
        target->params = params;
        markChanged();
    }
    return target;
}

std::vector<std::pair<int, int>> SModeSegmentModel::findSegmentsByNote (int note) const
{
    std::vector<std::pair<int, int>> found;
    for (int stem = 0; stem < (int) stems.size(); ++stem)
    {
        const auto& segments = stems[(size_t) stem].segments;
        for (int segment = 0; segment < (int) segments.size(); ++segment)
            if (segments[(size_t) segment].midiNote == note)
                found.emplace_back (stem, segment);
    }
    return found;
}

bool SModeSegmentModel::isStemLinked (int stem) const
{
    const auto* owner = getStem (stem);
    return owner != nullptr && owner->linked;
}

void SModeSegmentModel::setStemLinked (int stem, bool linked)
{
    if (auto* owner = getStem (stem))
        owner->linked = linked;
}

void SModeSegmentModel::setStemSolo (int stem, bool solo)
{
    if (auto* owner = getStem (stem))
    {
        owner->solo = solo;
        markChanged();
    }
}

void SModeSegmentModel::setStemMuted (int stem, bool muted)
{
    if (auto* owner = getStem (stem))
    {
        owner->muted = muted;
        markChanged();
    }
}

void SModeSegmentModel::setStemGain (int stem, float gain)
{
    if (auto* owner = getStem (stem))
    {
        owner->gain = gain;
        markChanged();
    }
}

void SModeSegmentModel::setStemAudio (int stem, std::shared_ptr<const juce::AudioBuffer<float>> audio)
{
    if (auto* owner = getStem (stem))
    {
        owner->audio = std::move (audio);
        // The same ranges now cover other samples, so results from the old audio must count as
        // outdated although no cut moved.
        touchCuts (*owner);
        markChanged();
    }
}

std::uint64_t SModeSegmentModel::getCutsRevision (int stem) const
{
    const auto* owner = getStem (stem);
    return owner != nullptr ? owner->cutsRevision : 0;
}

// Mute wins over solo, and a muted stem's solo still silences the others. With stem 1 of three on
// solo, only stem 1 is heard; if it is muted as well, none is.
bool SModeSegmentModel::isStemAudible (int stem) const
{
    const auto* owner = getStem (stem);
    if (owner == nullptr || owner->muted)
        return false;

    const auto anySolo = std::any_of (stems.begin(), stems.end(), [] (const SModeStem& s) { return s.solo; });
    return ! anySolo || owner->solo;
}

// Undo ------------------------------------------------------------------------------------------------------

SModeSnapshot SModeSegmentModel::makeSnapshot (const juce::String& label) const
{
    // Copies cuts and mix settings but not the audio, so undo does not bring back audio replaced
    // by setStemAudio. Without a capture callback pageState stays void, and applySnapshot then
    // leaves the page alone.
    SModeSnapshot snapshot;
    snapshot.stems.reserve (stems.size());
    for (const auto& stem : stems)
        snapshot.stems.push_back ({ stem.segments, stem.linked, stem.solo, stem.muted, stem.gain, stem.cutsRevision });
    snapshot.bpm = bpm;
    snapshot.sampleRate = sampleRate;
    if (capturePageState_)
        snapshot.pageState = capturePageState_();
    snapshot.label = label;
    return snapshot;
}

void SModeSegmentModel::applySnapshot (const SModeSnapshot& snapshot)
{
    // The stem count stays: stems past the snapshot keep their state, entries past the model are ignored.
    const auto shared = std::min (snapshot.stems.size(), stems.size());
    for (size_t i = 0; i < shared; ++i)
    {
        const auto& state = snapshot.stems[i];
        auto& stem = stems[i];
        // Cuts that look the same may still have changed in between (cleared, then cut anew): a result worked
        // out on those must not land on the restored ones.
        if (! sameCuts (stem.segments, state.segments) || stem.cutsRevision != state.cutsRevision)
            touchCuts (stem);
        // The stored revision is only compared above, not put back into the stem.
        stem.segments = state.segments;
        stem.linked = state.linked;
        stem.solo = state.solo;
        stem.muted = state.muted;
        stem.gain = state.gain;
    }
    bpm = snapshot.bpm;
    sampleRate = snapshot.sampleRate;
    markChanged();

    // Comes last, so the callback finds stems, bpm and sample rate already restored. step holds
    // restoring_ meanwhile, which makes pushUndo ignore edits the page reports while it updates.
    if (restorePageState_ && ! snapshot.pageState.isVoid())
        restorePageState_ (snapshot.pageState);
}

void SModeSegmentModel::logStacks (const juce::String& action, const juce::String& label) const
{
    write ("[SMode-Undo] " + action + ": \"" + label + "\"  (undo=" + juce::String (getUndoCount())
           + " redo=" + juce::String (getRedoCount()) + ")");
}

void SModeSegmentModel::pushUndo (const juce::String& label)
{
    // A push during a restore would add a false entry and erase the redo stack that undo has just
    // filled.
    if (restoring_ || pushesSuspended_)
        return;

    // The snapshot shows the model as it is now, so this has to be called before the edit. Past
    // the limit the oldest entry is dropped.
    undoStack_.push_back (makeSnapshot (label));
    if ((int) undoStack_.size() > maxUndoEntries)
        undoStack_.erase (undoStack_.begin());
    redoStack_.clear();

    logStacks ("push", label);
    if (onChange)
        onChange();
}

// Shared by undo and redo, which differ only in the direction between the stacks. If pushUndo
// stored S0 and an edit then made S1, undo takes S0 off its stack, puts S1 on the redo stack under
// the same label and applies S0; redo does the reverse. The current state must be captured before
// applySnapshot overwrites it.
bool SModeSegmentModel::step (std::vector<SModeSnapshot>& from, std::vector<SModeSnapshot>& to, const char* name)
{
    if (from.empty())
    {
        write ("[SMode-Undo] " + juce::String (name) + " requested but stack empty");
        return false;
    }

    // Taken off its stack before it is applied, so a callback that edits the history cannot pull it away.
    auto entry = std::move (from.back());
    from.pop_back();
    to.push_back (makeSnapshot (entry.label));
    {
        // The scope ends before onChange is called, so a listener that pushes an undo entry there
        // is not ignored.
        const ScopedFlag restoring (restoring_);
        applySnapshot (entry);
    }

    logStacks (juce::String (name) + " applied", entry.label);
    if (onChange)
        onChange();
    return true;
}

bool SModeSegmentModel::undo()
{
    return step (undoStack_, redoStack_, "undo");
}

bool SModeSegmentModel::redo()
{
    // No limit check: undo and redo together never hold more than the undo limit.
    return step (redoStack_, undoStack_, "redo");
}

void SModeSegmentModel::clearHistory()
{
    undoStack_.clear();
    redoStack_.clear();
    write ("[SMode-Undo] history cleared");
    if (onChange)
        onChange();
}

void SModeSegmentModel::setPageStateCallbacks (std::function<juce::var()> capture,
                                               std::function<void (const juce::var&)> restore)
{
    capturePageState_ = std::move (capture);
    restorePageState_ = std::move (restore);
}

// Playback --------------------------------------------------------------------------------------------------

std::shared_ptr<const juce::AudioBuffer<float>> SModeSegmentModel::getStemAudio (int stem) const
{
    const auto* owner = getStem (stem);
    return owner != nullptr ? owner->audio : nullptr;
}

float SModeSegmentModel::getStemGain (int stem) const
{
    const auto* owner = getStem (stem);
    return owner != nullptr ? owner->gain : 0.0f;
}

int SModeSegmentModel::getNumSegments (int stem) const
{
    const auto* owner = getStem (stem);
    return owner != nullptr ? (int) owner->segments.size() : 0;
}

SModePlaybackSource::Segment SModeSegmentModel::getPlaybackSegment (int stem, int segment) const
{
    const auto* target = getSegment (stem, segment);
    if (target == nullptr)
        return {};
    return { target->startSample, target->endSample, target->midiNote, target->params.loop };
}

// Results of earlier cuts -----------------------------------------------------------------------------------

void SegmentCutsGuard::take (const SModeSegmentModel& model, int stem)
{
    // Entries are appended, not replaced. If a stem is taken twice, unchanged goes by the first
    // revision and countChanged counts both entries, so take each stem once per guard.
    taken_.emplace_back (stem, model.getCutsRevision (stem));
}

bool SegmentCutsGuard::unchanged (const SModeSegmentModel& model, int stem) const
{
    for (const auto& [taken, revision] : taken_)
        if (taken == stem)
            return model.getCutsRevision (stem) == revision;
    // A stem that was never taken counts as changed, so a caller does not apply a result it has no
    // revision for.
    return false;
}

int SegmentCutsGuard::countChanged (const SModeSegmentModel& model) const
{
    return (int) std::count_if (taken_.begin(), taken_.end(),
                                [&] (const auto& entry) { return model.getCutsRevision (entry.first) != entry.second; });
}

} // namespace tx5
