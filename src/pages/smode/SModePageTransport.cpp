/*
 * Runs playback from the page: the transport with its button and playhead, the loop of a single
 * segment, and playing a segment on a click. The MIDI service holds the playing state and the
 * position; a timer copies the position to the views and ends the page's side once the service has
 * stopped. The running flag, the button and the timer change together in startTransport and
 * stopTransport. Loop and click playback silence the service's voices before they start their own,
 * and a click also stops a running transport.
 */
#include "pages/smode/SModePage.h"

#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "separation/SModeService.h"

namespace tx5
{

namespace
{

// Roughly 33 playhead updates a second.
constexpr int transportTimerMs = 30;
const juce::Colour runningColour { 0xff6d2d2d };
const juce::Colour stoppedColour { 0xff2d6d3a };

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

} // namespace

void SModePage::startTransport (double seconds)
{
    auto* midi = midiService();
    // Without the service nothing changes, so the button never shows a running transport that does
    // not exist.
    if (midi == nullptr)
        return;
    midi->startTransport (seconds);
    transportRunning_ = true;
    // The black square, the stop sign; stopTransport puts back the triangle for play.
    playButton_.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x25A0));
    playButton_.setColour (juce::TextButton::buttonColourId, runningColour);
    startTimer (transportTimerMs);
    log ("[SModePage] Transport START at " + juce::String (seconds, 2) + "s");
}

// The page's side is reset even when there is no service to stop, so the button and the timer
// cannot stay in the running state.
void SModePage::stopTransport()
{
    if (auto* midi = midiService())
        midi->stopTransport();
    transportRunning_ = false;
    playButton_.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x25B6));
    playButton_.setColour (juce::TextButton::buttonColourId, stoppedColour);
    stopTimer();
    for (auto* view : stemWaveforms_)
    {
        // The playhead keeps its last position; stopping does not rewind it.
        view->playheadSeconds = playheadSeconds_;
        view->repaint();
    }
    repaint();
    log ("[SModePage] Transport STOP");
}

void SModePage::timerCallback()
{
    if (! transportRunning_)
        return;
    auto* midi = midiService();
    // The service can stop without the page having asked for it. This poll notices and brings the
    // button, flag and timer in line.
    if (midi == nullptr || ! midi->transportPlaying.load())
    {
        stopTransport();
        return;
    }
    playheadSeconds_ = midi->getTransportPositionSeconds();
    for (auto* view : stemWaveforms_)
    {
        view->playheadSeconds = playheadSeconds_;
        view->repaint();
    }
    repaint();
}

// Plays one segment over and over. The caller must have set segmentLoopActive_ first, or the call
// does nothing.
void SModePage::startSegmentLoop (int stem, int segment)
{
    if (! segmentLoopActive_ || smodeService_ == nullptr)
        return;
    auto* m = model();
    const auto* s = m != nullptr ? m->getStem (stem) : nullptr;
    const auto* seg = m != nullptr ? m->getSegment (stem, segment) : nullptr;
    auto* midi = midiService();
    auto copy = s != nullptr && seg != nullptr ? s->copySegment (*seg) : nullptr;
    if (midi == nullptr || copy == nullptr)
    {
        // A missing stem, segment, copy or service ends the loop mode as a whole, so the page is
        // not left marked as looping in silence.
        stopSegmentLoop();
        return;
    }
    midi->stopAllVoices();
    // Worked out before the copy is moved into the service, since the pointer is empty afterwards.
    // 66150 samples at 44100 Hz give 1.5 seconds.
    const double seconds = m->sampleRate > 0.0 ? copy->getNumSamples() / m->sampleRate : 0.0;
    midi->playBufferDirect (std::move (copy), m->sampleRate, 1.0f, true);
    if (auto* view = stemWaveforms_[stem])
        view->highlightSegment (segment, seconds, false);
}

void SModePage::stopSegmentLoop()
{
    segmentLoopActive_ = false;
    // Minus one stands for no stem and no segment.
    loopStem_ = loopSegment_ = -1;
    clickLoopPlaying_ = false;
    // Silences every voice of the service, not just the loop's.
    if (auto* midi = midiService())
        midi->stopAllVoices();
    log ("[SModePage] Loop STOP");
}

// Brings the toggle's new state to the transport and to every segment's own loop flag, which
// noteLoops reads later. Flags set singly on segments are overwritten.
void SModePage::onLoopToggled()
{
    const bool on = loopToggle_.getToggleState();
    if (auto* m = model())
    {
        // The snapshot holds the state from before the click.
        loopToggle_.setToggleState (! on, juce::dontSendNotification);
        m->pushUndo ("Loop toggle");
        loopToggle_.setToggleState (on, juce::dontSendNotification);
    }
    log (juce::String ("[SModePage] Loop toggled: ") + (on ? "ON" : "OFF"));
    if (auto* midi = midiService())
        midi->transportLooping.store (on);
    if (auto* m = model())
    {
        for (int s = 0; s < (int) m->stems.size(); ++s)
            for (int k = 0; k < (int) m->stems[(size_t) s].segments.size(); ++k)
            {
                auto params = m->getSegmentParams (s, k);
                params.loop = on;
                m->setSegmentParams (s, k, params);
            }
    }
}

bool SModePage::noteLoops (int note) const
{
    // The note's segments loop by their own flag, a note without segments plays its slot, looping with the
    // loop gate on: such a voice never ends by itself, and a key-up the page no longer hears never stops it.
    auto* m = model();
    auto* midi = midiService();
    const auto segments = m != nullptr ? m->findSegmentsByNote (note) : std::vector<std::pair<int, int>> {};
    if (segments.empty())
        return midi != nullptr && midi->loopGate.load() && midi->getSlot (note).occupied;
    // One looping segment is enough, because its voice alone keeps the note sounding.
    for (const auto& [s, k] : segments)
        if (m->getSegmentParams (s, k).loop)
            return true;
    return false;
}

// Plays the clicked segment in one of two ways: through its MIDI note if it has one, otherwise as
// a direct copy of its audio. clickLoopPlaying_ records whether something was started that will
// not end by itself.
void SModePage::clickPlaySegment (int stem, int segment)
{
    auto* m = model();
    auto* midi = midiService();
    if (smodeService_ == nullptr || m == nullptr || midi == nullptr)
        return;
    midi->stopAllVoices();
    // Reset before anything new starts, so it describes only the voices of this click.
    clickLoopPlaying_ = false;
    if (transportRunning_)
    {
        log ("[SModePage] Click-play: interrupting transport");
        stopTransport();
    }
    const auto* clicked = m->getSegment (stem, segment);
    const bool gate = midi->sampleGate.load();
    if (clicked != nullptr && clicked->midiNote >= 0)
    {
        if (gate)
            midi->handleNoteOff (1, clicked->midiNote);
        midi->handleNoteOn (1, clicked->midiNote, 1.0f);
        clickLoopPlaying_ = noteLoops (clicked->midiNote);
    }
    else
    {
        std::vector<int> stems;
        // With linkAll_ on, the same segment index plays on all stems together; otherwise only on
        // the clicked one.
        if (linkAll_)
            for (int s = 0; s < (int) m->stems.size(); ++s)
                stems.push_back (s);
        else
            stems.push_back (stem);
        const bool loop = loopToggle_.getToggleState();
        for (const int s : stems)
        {
            const auto* st = m->getStem (s);
            const auto* seg = m->getSegment (s, segment);
            // A muted stem, or one without a segment at this index, is left out and the others
            // still play.
            if (st == nullptr || seg == nullptr || st->muted)
                continue;
            if (auto copy = st->copySegment (*seg))
            {
                const double seconds = m->sampleRate > 0.0 ? copy->getNumSamples() / m->sampleRate : 0.0;
                midi->playBufferDirect (std::move (copy), m->sampleRate, 1.0f, loop);
                // One looping copy is enough to set the flag, and a later stem does not clear it.
                clickLoopPlaying_ = clickLoopPlaying_ || loop;
                if (auto* view = stemWaveforms_[s])
                    view->highlightSegment (segment, seconds, loop);
            }
        }
    }
    log ("[SModePage] Click-play: stem=" + juce::String (stem) + " seg=" + juce::String (segment)
         + " gate=" + (gate ? "YES" : "NO"));
}

} // namespace tx5
