/*
 * Manages the page's sequencer lanes: it adds, wires, renumbers and removes them, and plays one
 * lane or a mix of all. To play, it first silences the transport, the segment loop and the voices,
 * then takes a LaneSource from the model, builds a schedule or a mix from the lane states and
 * gives it to the LanePlayer. syncLaneRun afterwards copies the player's run flag into the page.
 * playingLane_ tells what runs: a lane index, -2 for all lanes, or -1 after a stop. Editing a lane
 * that is being heard starts its playback again.
 */
#include "pages/smode/SModePage.h"

#include "core/midi/MidiMappingService.h"
#include "pages/smode/LaneRender.h"
#include "separation/SModeService.h"

namespace tx5
{

namespace
{

const juce::Colour playAllColour { 0xff2d6d3a }, playAllStopColour { 0xff6d2d2d };

void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[SModePage] " + line);
}

} // namespace

// Creates the player on first use. stopAllSequencerPlayback and isPlaying test the pointer
// directly instead, so that asking or stopping does not create one.
LanePlayer& SModePage::lanePlayer()
{
    if (lanePlayer_ == nullptr)
    {
        LanePlayer::Callbacks c;
        c.laneCount = [this] { return lanes_.size(); };
        c.bpm = [this] { return bpm_; };
        c.highlight = [this] (int lane, int slot, float progress)
        {
            // A lane may have been removed since the player was started; an index out of range
            // yields null here and the update is dropped.
            if (auto* l = lanes_[lane])
                l->setSlotHighlight (slot, progress);
        };
        c.playhead = [this] (int lane, float position)
        {
            // A negative lane number moves the playhead of every lane.
            if (lane < 0)
                for (auto* l : lanes_)
                    l->setPlayheadPosition (position);
            else if (auto* l = lanes_[lane])
                l->setPlayheadPosition (position);
        };
        lanePlayer_ = std::make_unique<LanePlayer> (std::move (c), registry_);
    }
    return *lanePlayer_;
}

// Must run after the player has been started. It also overwrites playingLane_, so both callers set
// their own value after this call and not before it.
void SModePage::syncLaneRun()
{
    allLanesPlaying_ = lanePlayer().runFlag();
    playingLane_ = lanePlayer().getPlayingLane();
}

void SModePage::dimStems (int hovered)
{
    // A hovered value of -1 restores full opacity. With three stems and 1 hovered, the alphas
    // become 0.3, 1.0 and 0.3.
    for (int k = 0; k < stemWaveforms_.size(); ++k)
        stemWaveforms_[k]->setAlpha (hovered == -1 || hovered == k ? 1.0f : 0.3f);
}

// Does nothing without a model or once maxLanes is reached. It pushes no undo step; the button
// handler and smartFill do that before they call it.
void SModePage::addLane()
{
    auto* m = model();
    if (m == nullptr || lanes_.size() >= maxLanes)
        return;
    auto* lane = new SequencerLaneComponent (m, lanes_.size(), registry_);
    lane->setStems ((int) m->stems.size(), &SModePage::stemColour);
    lane->setBpm (bpm_);
    wireLane (*lane);
    addAndMakeVisible (lane);
    lanes_.add (lane);
    log ("Added sequencer lane " + juce::String (lane->getLaneIndex()));
    resized();
    repaint();
}

void SModePage::wireLane (SequencerLaneComponent& lane)
{
    juce::Component::SafePointer<SModePage> page (this);
    juce::Component::SafePointer<SequencerLaneComponent> safeLane (&lane);
    // The lane goes after its button's click has returned.
    lane.onRemove = [page, safeLane] (int)
    {
        juce::MessageManager::callAsync ([page, safeLane]
                                         {
                                             if (page != nullptr && safeLane != nullptr)
                                                 page->removeLane (safeLane.getComponent());
                                         });
    };
    lane.onChanged = [this, &lane] { onLaneChanged (&lane); };
    lane.onStemHover = [this] (int stem) { dimStems (stem); };
    lane.onPlay = [this] (int index) { playSequencerLane (index); };
    lane.onStop = [this] (int) { stopAllSequencerPlayback(); };

    // The render reads only what was copied here, on the message thread, before it started.
    auto copy = std::make_shared<std::pair<LaneSource, SequencerLaneState>>();
    // Both drag callbacks hold the same shared pair: this one fills it before the render, and the
    // next one reads it.
    lane.getDragArea().onRenderStarting = [this, &lane, copy]
    {
        if (auto* m = model())
            copy->first = LaneSource::fromModel (*m, bpm_);
        copy->second = lane.getState();
    };
    // Captures neither the page nor the lane, so the render does not reach into a component that
    // the message thread may be changing.
    lane.getDragArea().onRenderPattern = [copy] (double& sampleRate, const std::function<void (float)>& progress)
    {
        sampleRate = copy->first.sampleRate;
        return LaneRender::renderLane (copy->first, copy->second,
                                       [&progress] (double p) { if (progress) progress ((float) p); });
    };
}

juce::var SModePage::laneRecord (int index) const
{
    auto* lane = lanes_[index];
    return lane != nullptr ? lane->toVar() : juce::var();
}

void SModePage::applyLaneRecord (int index, const juce::var& record)
{
    if (auto* lane = lanes_[index])
        lane->fromVar (record);
}

void SModePage::removeLane (SequencerLaneComponent* lane)
{
    const int index = lanes_.indexOf (lane);
    if (index < 0)
        return;
    // Pushed while the lane is still in the list, so that the undo step comes before the removal.
    // removeLaneAt itself pushes none.
    if (auto* m = model())
        m->pushUndo ("Remove lane");
    removeLaneAt (index);
}

void SModePage::removeLaneAt (int index)
{
    if (index < 0 || index >= lanes_.size())
        return;
    lanes_.remove (index);
    // Indices must match positions, since play requests and player callbacks find lanes by them.
    // After lane 1 of 0, 1, 2 is removed, the old lane 2 becomes lane 1.
    for (int i = 0; i < lanes_.size(); ++i)
        lanes_[i]->setLaneIndex (i);
    log ("Removed sequencer lane " + juce::String (index));
    resized();
    repaint();
}

// Playback works from a schedule or mix built beforehand, so an edit is heard only after a
// rebuild. A change in any lane restarts the full mix, while a single playing lane restarts only
// for its own changes.
void SModePage::onLaneChanged (SequencerLaneComponent* lane)
{
    // Blocks re-entry: if restarting makes a lane report another change, that call returns at once
    // instead of restarting again without end. The scoped setter below puts the flag back on every
    // way out.
    static bool restarting = false;
    if (restarting || allLanesPlaying_ == nullptr || ! allLanesPlaying_->load())
        return;
    const juce::ScopedValueSetter<bool> guard (restarting, true);
    if (playingLane_ == -2)
    {
        playAllLanes();
        playAllButton_.setButtonText ("Stop");
        playAllButton_.setColour (juce::TextButton::buttonColourId, playAllStopColour);
    }
    else if (playingLane_ >= 0 && lanes_[playingLane_] == lane)
    {
        playSequencerLane (playingLane_);
    }
}

void SModePage::playSequencerLane (int index)
{
    auto* m = model();
    if (index < 0 || index >= lanes_.size() || m == nullptr)
        return;
    auto* lane = lanes_[index];
    const auto source = LaneSource::fromModel (*m, bpm_);
    auto* midi = midiService();
    if (midi != nullptr)
    {
        if (transportRunning_)
            stopTransport();
        stopSegmentLoop();
        midi->stopAllVoices();
        lane->setSlotHighlight (-1, 0.0f);
    }
    auto schedule = midi != nullptr ? LaneRender::buildSchedule (source, lane->getState()) : std::vector<SlotPlay> {};
    // Read before the schedule is moved into the player, after which its size could no longer be
    // relied on.
    const auto length = schedule.size();
    lanePlayer().playLane (index, std::move (schedule), source.sampleRate, lane->getState().numCells(),
                           lane->getState().cellsPerBeat);
    syncLaneRun();
    playingLane_ = index;
    if (length > 0)
        log ("Playing seq lane " + juce::String (index) + " (" + juce::String ((int) length) + " slots)");
}

void SModePage::playAllLanes()
{
    auto* m = model();
    auto* midi = midiService();
    if (lanes_.isEmpty() || m == nullptr || midi == nullptr)
        return;
    if (transportRunning_)
        stopTransport();
    stopSegmentLoop();
    midi->stopAllVoices();
    const auto source = LaneSource::fromModel (*m, bpm_);
    std::vector<SequencerLaneState> states;
    for (auto* lane : lanes_)
        states.push_back (lane->getState());
    int cells = 0;
    // The mix is rendered in full before playback starts, and cells is filled in by the same call
    // for the log line below.
    std::shared_ptr<const juce::AudioBuffer<float>> mix = LaneRender::renderMix (source, states, cells);
    lanePlayer().playMix (mix, source.sampleRate);
    syncLaneRun();
    playingLane_ = -2;
    if (mix != nullptr)
        log ("Playing all " + juce::String (lanes_.size()) + " lanes simultaneously (" + juce::String (cells) + " cells)");
}

void SModePage::stopAllSequencerPlayback()
{
    if (lanePlayer_ != nullptr)
        lanePlayer_->stop();
    // The run flag is let go here, not just cleared, so readers have to check for null before they
    // load it.
    allLanesPlaying_ = nullptr;
    playingLane_ = -1;
    stopSegmentLoop();
    if (transportRunning_)
        stopTransport();
    if (registry_ == nullptr)
        return;
    if (auto* midi = midiService())
        midi->stopAllVoices();
    playAllButton_.setButtonText ("Play All");
    playAllButton_.setColour (juce::TextButton::buttonColourId, playAllColour);
    for (auto* lane : lanes_)
    {
        // A slot of -1 and a playhead of -1 clear the marks that the player's callbacks left on
        // the lane.
        lane->setSlotHighlight (-1, 0.0f);
        lane->setPlayheadPosition (-1.0f);
    }
    log ("Stopped all sequencer playback");
}

// Covers every kind of sound the page tracks: lanes, the segment loop, a looping note started from
// the keyboard, and the transport.
bool SModePage::isPlaying() const noexcept
{
    return (lanePlayer_ != nullptr && lanePlayer_->isRunning()) || segmentLoopActive_ || clickLoopPlaying_
           || transportRunning_;
}

void SModePage::stopPlayback()
{
    // The note keys held here: their key-ups reach another page, or none, from now on.
    heldKeyNotes_.clear();
    // Held keys are released even when isPlaying is false, because a plain note that does not loop
    // is not counted there.
    if (auto* midi = midiService())
        midi->releaseComputerKeys();
    if (isPlaying())
        stopAllSequencerPlayback();
}

void SModePage::visibilityChanged()
{
    // A hidden page's steps and loop ticks would go on re-triggering its buffers on whatever page is shown.
    if (! isVisible())
        stopPlayback();
}

// With no lanes yet, makes one per stem up to maxLanes, each with just its own stem enabled, then
// shuffles it: three stems give lanes 0, 1 and 2 playing stems 0, 1 and 2. Existing lanes are only
// shuffled and keep their number.
void SModePage::smartFill()
{
    auto* m = model();
    if (m == nullptr)
        return;
    m->pushUndo ("Smart fill");
    const int stems = (int) m->stems.size();
    if (stems == 0)
        return;
    if (lanes_.isEmpty())
    {
        for (int i = 0; i < std::min (stems, maxLanes); ++i)
        {
            addLane();
            // The last lane is the one just added: the list began empty and the loop stops at
            // maxLanes, so addLane does not refuse here.
            auto* lane = lanes_.getLast();
            for (int j = 0; j < stems; ++j)
                lane->setStemEnabled (j, j == i);
            lane->shuffle();
        }
    }
    else
    {
        for (auto* lane : lanes_)
            lane->shuffle();
    }
    resized();
    repaint();
}

} // namespace tx5
