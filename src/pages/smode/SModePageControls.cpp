/*
 * Turns clicks, ruler drags and computer keys on the S-Mode page into changes to the model, the
 * transport and the MIDI service. setUpPageControls connects the widgets, and their handlers call
 * the page's own methods, which push an undo step before they edit the model. The keyboard path
 * has two halves: keyPressed records a sounding note in heldKeyNotes_, and keyStateChanged drops
 * it once its key is up. Playback choices rest on transportRunning_ and on allLanesPlaying_, a run
 * flag that is null while no lane run is tracked, so it is tested before it is loaded.
 */
#include "pages/smode/SModePage.h"

#include "audio/SequencerAudioSource.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "separation/SModeService.h"

namespace tx5
{

// Holds both voice settings in one number: 0 is POLY 1SH, 1 is POLY GATE, 2 is MONO 1SH and 3 is
// MONO GATE. cycleVoiceMode steps it and splits it into the two flags.
std::atomic<int> sModeVoiceModeIndex { 0 };

namespace
{
const juce::Colour linkOnColour { 0xff2d6d3a };
const juce::Colour linkOffColour { 0xff2d2d3a };
const juce::Colour playAllStopColour { 0xff6d2d2d };

// The 24 note keys of the computer keyboard.
constexpr char noteKeys[] = "ZSXDCVGBHNJMQ2W3ER5T6Y7U";
} // namespace

// Looked up again on each call rather than kept, and null without a registry, so callers test the
// result before use.
MidiMappingService* SModePage::midiService() const
{
    return registry_ != nullptr ? registry_->getAs<MidiMappingService> ("midi.mapping") : nullptr;
}

void SModePage::setUpPageControls()
{
    // addChildComponent leaves the overlay hidden until showMidiLearnOverlay is called; its answer
    // comes back through onAssigned.
    addChildComponent (midiLearnOverlay_);
    midiLearnOverlay_.onAssigned = [this] (int stem, int segment, int note) { applyMidiLearn (stem, segment, note); };
    playButton_.onClick = [this]
    {
        if (smodeService_ == nullptr)
            return;
        if (transportRunning_)
            stopTransport();
        else
            startTransport (playheadSeconds_);
    };
    playAllButton_.onClick = [this]
    {
        // The flag is also set after playSequencerLane has started a single lane, so this button
        // stops that lane instead of starting all of them.
        if (allLanesPlaying_ != nullptr && allLanesPlaying_->load())
        {
            stopAllSequencerPlayback();
            playAllButton_.setButtonText ("Play All");
            playAllButton_.setColour (juce::TextButton::buttonColourId, linkOnColour);
        }
        else
        {
            playAllLanes();
            playAllButton_.setButtonText ("Stop");
            playAllButton_.setColour (juce::TextButton::buttonColourId, playAllStopColour);
        }
    };
    addLaneButton_.onClick = [this]
    {
        // The undo step has to come from here, because addLane pushes none itself.
        if (auto* m = model())
            m->pushUndo ("Add lane");
        addLane();
    };
    smartFillButton_.onClick = [this] { smartFill(); };
    voiceModeButton_.onClick = [this] { cycleVoiceMode(); };
    linkAllButton_.onClick = [this] { toggleLinkAll(); };
    snapToggle_.onClick = [this]
    {
        // Snap and freeform exclude each other, though both may be off. Turning one on clears the
        // other without a notification, so the other's onClick does not run in turn, and
        // updateSnapMode then reads the settled pair.
        if (snapToggle_.getToggleState())
            freeformToggle_.setToggleState (false, juce::dontSendNotification);
        updateSnapMode();
    };
    freeformToggle_.onClick = [this]
    {
        if (freeformToggle_.getToggleState())
            snapToggle_.setToggleState (false, juce::dontSendNotification);
        updateSnapMode();
    };
    // applyMicroFade reads this flag when a segment is copied for a drag, so a change affects the
    // next drag and not one already being written.
    fadeToggle_.onClick = [this] { microFadeEnabled = fadeToggle_.getToggleState(); };
    tipsToggle_.onClick = [this]
    {
        for (auto* view : stemWaveforms_)
        {
            view->hintsEnabled = tipsToggle_.getToggleState();
            view->repaint();
        }
    };
}

void SModePage::showMidiLearnOverlay (int stem, int segment, const juce::String& stemName)
{
    midiLearnOverlay_.setBounds (getLocalBounds());
    midiLearnOverlay_.show (stem, segment, stemName);
}

// Receives the overlay's result. With link all on, the note goes to the same segment index on
// every stem that has such a segment, and the stem argument is ignored; otherwise just the one
// segment changes. A single undo step covers the whole assignment.
void SModePage::applyMidiLearn (int stem, int segment, int note)
{
    auto* m = model();
    if (m == nullptr)
        return;
    m->pushUndo ("MIDI learn");
    if (linkAll_)
    {
        for (int i = 0; i < m->getNumStems(); ++i)
            if (m->getNumSegments (i) > segment)
                m->assignMidiNote (i, segment, note);
        juce::Logger::writeToLog (juce::String::fromUTF8 ("\xe2\x9c\x85 [SModePage] MIDI Learn (LINK ALL): note=") + juce::String (note)
                                  + " assigned to seg " + juce::String (segment) + " on ALL stems");
    }
    else
    {
        m->assignMidiNote (stem, segment, note);
        juce::Logger::writeToLog (juce::String::fromUTF8 ("\xe2\x9c\x85 [SModePage] MIDI Learn assigned: stem=") + juce::String (stem)
                                  + " seg=" + juce::String (segment) + " note=" + juce::String (note));
    }
    for (auto* view : stemWaveforms_)
        view->repaint();
}

void SModePage::cycleVoiceMode()
{
    // Wraps from 3 back to 0. From 1, for example, the index becomes 2, which gives mono true and
    // gate false, and the button reads "MONO 1SH".
    const int index = (sModeVoiceModeIndex.load() + 1) % 4;
    sModeVoiceModeIndex = index;
    const bool mono = index >= 2;
    const bool gate = index == 1 || index == 3;
    voiceModeButton_.setButtonText (juce::String (mono ? "MONO" : "POLY") + " " + (gate ? "GATE" : "1SH"));
    if (auto* midi = midiService())
    {
        midi->monoMode = mono;
        midi->sampleGate = gate;
    }
}

void SModePage::toggleLinkAll()
{
    auto* m = model();
    if (m != nullptr)
        m->pushUndo ("Link all stems");
    // The button has already flipped its own state by the time its click handler runs, so the page
    // copies that state rather than inverting linkAll_.
    linkAll_ = linkAllButton_.getToggleState();
    linkAllButton_.setColour (juce::TextButton::buttonColourId, linkAll_ ? linkOnColour : linkOffColour);
    if (m != nullptr)
        for (int i = 0; i < m->getNumStems(); ++i)
            m->setStemLinked (i, linkAll_);
    for (auto* view : stemWaveforms_)
        view->refreshLinkButton();
}

// While link all is on, a click on one stem does not unlink that stem: it ends link all and leaves
// this stem as the sole linked one. With link all off, the click flips this stem and leaves the
// others as they are.
void SModePage::toggleStemLink (int stem)
{
    auto* m = model();
    if (m == nullptr)
        return;
    m->pushUndo ("Link stem");
    if (linkAll_)
    {
        linkAll_ = false;
        linkAllButton_.setToggleState (false, juce::dontSendNotification);
        linkAllButton_.setColour (juce::TextButton::buttonColourId, linkOffColour);
        for (int i = 0; i < m->getNumStems(); ++i)
            m->setStemLinked (i, false);
        m->setStemLinked (stem, true);
    }
    else
    {
        m->setStemLinked (stem, ! m->isStemLinked (stem));
    }
    for (auto* view : stemWaveforms_)
        view->refreshLinkButton();
}

// Focus shows one stem alone, and asking for the focused stem again ends it. focusedStem_ is -1
// when no stem has focus. Leaving focus brings back the views except those listed in
// removedStems_, which must stay hidden.
void SModePage::toggleStemFocus (int stem)
{
    if (stem == focusedStem_)
    {
        focusedStem_ = -1;
        for (auto* view : stemWaveforms_)
            view->setVisible (removedStems_.count (view->getStemIndex()) == 0);
    }
    else
    {
        focusedStem_ = stem;
        for (auto* view : stemWaveforms_)
            view->setVisible (view->getStemIndex() == stem);
    }
    // Visibility has changed, so the layout is worked out again for the views now shown.
    resized();
    repaint();
}

void SModePage::updateSnapMode()
{
    for (auto* view : stemWaveforms_)
    {
        view->snapEnabled = snapToggle_.getToggleState();
        view->freeDraw = freeformToggle_.getToggleState();
    }
}

void SModePage::mouseDown (const juce::MouseEvent& e)
{
    const auto position = e.getEventRelativeTo (this).getPosition();
    if (! rulerBounds_.contains (position))
        return;
    setPlayheadFromX (position.x);
    // A running transport is started again from the new position; a stopped one just has its
    // playhead moved.
    if (transportRunning_)
        startTransport (playheadSeconds_);
}

void SModePage::mouseDrag (const juce::MouseEvent& e)
{
    const auto relative = e.getEventRelativeTo (this);
    // A drag that began on the ruler goes on when the pointer leaves it, so the playhead can still
    // be moved with the mouse above or below the strip.
    if (! rulerBounds_.contains (relative.getPosition()) && ! rulerBounds_.contains (relative.getMouseDownPosition()))
        return;
    setPlayheadFromX (relative.getPosition().x);
    if (transportRunning_)
        if (auto* midi = midiService())
            midi->startTransport (playheadSeconds_);
}

bool SModePage::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // The shortcuts below compare modifiers for equality, so a mouse button held during the key
    // press would otherwise make them fail.
    const auto mods = key.getModifiers().withoutMouseButtons();
    const int code = key.getKeyCode();
    const auto isLetter = [code] (char letter) { return code == letter || code == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) letter); };

    if (code == juce::KeyPress::spaceKey)
    {
        if (mods == juce::ModifierKeys (juce::ModifierKeys::shiftModifier))
        {
            if (allLanesPlaying_ != nullptr && allLanesPlaying_->load())
            {
                stopAllSequencerPlayback();
            }
            else
            {
                playAllLanes();
                playAllButton_.setButtonText ("Stop");
                playAllButton_.setColour (juce::TextButton::buttonColourId, playAllStopColour);
            }
            return true;
        }
        if (smodeService_ != nullptr)
        {
            // The segment loop ends first, whether the space bar is about to stop the transport or
            // start it.
            stopSegmentLoop();
            if (transportRunning_)
                stopTransport();
            else
                startTransport (playheadSeconds_);
        }
        return true;
    }

    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto ctrlShift = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    if (mods == ctrlShift && isLetter ('Z'))
    {
        redoButton_.triggerClick();
        return true;
    }
    if (mods == ctrl && isLetter ('Z'))
    {
        undoButton_.triggerClick();
        return true;
    }
    if (mods == ctrl && isLetter ('Y'))
    {
        redoButton_.triggerClick();
        return true;
    }
    // Other Ctrl combinations are left to other handlers. Without this, Ctrl+C would go on to the
    // note lookup below as a plain C.
    if (mods.isCtrlDown())
        return false;

    auto* midi = midiService();
    const int note = MidiMappingService::noteForKeyCode (key);
    if (midi == nullptr || note < 0 || ! midi->computerKeyboardEnabled.load())
        return false;
    const bool fresh = heldKeyNotes_.insert (note).second; // else the key's auto-repeat, which plays nothing
    midi->handleComputerKeyDown (key);
    clickLoopPlaying_ = clickLoopPlaying_ || (fresh && noteLoops (note));
    return true;
}

// This callback does not say which key changed, so each held note is checked against the keys that
// are down now. It returns true if at least one note was released.
bool SModePage::keyStateChanged (bool, juce::Component*)
{
    auto* midi = midiService();
    if (heldKeyNotes_.empty() || midi == nullptr || ! midi->computerKeyboardEnabled.load())
        return false;

    bool released = false;
    for (auto it = heldKeyNotes_.begin(); it != heldKeyNotes_.end();)
    {
        bool down = false;
        // A note counts as held while any key that maps to it is down, so the scan covers the
        // whole key list and not just the key that started the note.
        for (const auto* k = noteKeys; *k != 0 && ! down; ++k)
            down = MidiMappingService::noteForKeyCode (juce::KeyPress (*k)) == *it && midi->isKeyDown (*k);
        if (down)
        {
            ++it;
            continue;
        }
        // erase returns the next element, which is why the iterator is advanced only in the branch
        // that keeps the note.
        it = heldKeyNotes_.erase (it);
        released = true;
    }
    midi->pollComputerKeyUps();
    return released;
}

} // namespace tx5
