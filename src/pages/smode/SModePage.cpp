/*
 * Runs the S-Mode page: its controls, their layout, the time ruler with the playhead, and one
 * waveform row per stem. The constructor builds what needs no stems; onStemsReady then binds the
 * page to the service's model, creates the rows and restores or adds lanes. Rows report their
 * edits through callbacks set in wireStemView, and takesPart decides which other rows follow a
 * change. A row's position in stemWaveforms_ is its stem index in the model, so rows are hidden
 * and not erased. The model and the bus hold callbacks into the page, which the destructor has to
 * take back.
 */
#include "pages/smode/SModePage.h"

#include "audio/SequencerAudioSource.h"
#include "core/EventBus.h"
#include "core/ServiceRegistry.h"
#include "core/WindowButtons.h"
#include "core/midi/MidiMappingService.h"
#include "separation/SModeService.h"
#include "sequencer/MidiDragArea.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

namespace tx5
{

namespace
{
// Pixels at the ruler's left that carry no time. paint and setPlayheadFromX both subtract it, and
// must go on doing so alike, or the marker would not land where the user clicked.
constexpr int rulerDeadZone = 32;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String twoDecimals (double value)
{
    return juce::String (value, 2);
}

// Cuts the control's width and then the gap off one end of the bar. Calls in a row therefore lay
// controls out inwards from that end, and the caller's bar shrinks with each.
void place (juce::Component& c, juce::Rectangle<int>& bar, bool fromRight, int width, int gapAfter)
{
    c.setBounds (fromRight ? bar.removeFromRight (width) : bar.removeFromLeft (width));
    fromRight ? bar.removeFromRight (gapAfter) : bar.removeFromLeft (gapAfter);
}
} // namespace

juce::Colour SModePage::stemColour (int index)
{
    static const std::array<juce::Colour, 4> colours { juce::Colour (0xffb388ff), juce::Colour (0xffff7043),
                                                       juce::Colour (0xff42a5f5), juce::Colour (0xff66bb6a) };
    // Colours repeat after four stems: index 5 gets the second one. The index must not be
    // negative, as its remainder would turn into a huge array position.
    return colours[(size_t) (index % 4)];
}

SModePage::SModePage (const InstanceServices& services)
    : bus_ (services.bus), registry_ (services.registry), appState_ (services.appState)
{
    // The setting lives outside the page, so a new page takes the toggle's state from it, without
    // a notification that would look like a click.
    fadeToggle_.setToggleState (microFadeEnabled.load(), juce::dontSendNotification);
    log (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 [SModePage] === constructor ==="));
    setUpControls();
    // Follows setUpControls, which fills the division box.
    setGridDivision (4);
    updateUndoRedoButtons();
    registerStateBinding();
    addKeyListener (this);
    setWantsKeyboardFocus (true);
}

SModePage::~SModePage()
{
    stateBinding_.reset();
    stopPlayback(); // the voices outlive the page (a plug-in editor closing)
    stopTimer();
    unsubscribeAll();
    // The model belongs to the service and can outlive the page. Both sets of callbacks capture
    // this page, so they are emptied before a later change or undo could call into a deleted
    // object.
    if (auto* m = model())
    {
        m->onChange = nullptr;
        m->setPageStateCallbacks ({}, {});
    }
    removeKeyListener (this);
}

// An id of 0 means not subscribed. The ids are reset at the end, which makes a second call do
// nothing.
void SModePage::unsubscribeAll()
{
    if (bus_ != nullptr)
    {
        if (segmentTriggeredSubscription_ != 0)
            bus_->unsubscribe ("smode.segment.triggered", segmentTriggeredSubscription_);
        if (segmentStoppedSubscription_ != 0)
            bus_->unsubscribe ("smode.segment.stopped", segmentStoppedSubscription_);
        if (transportStoppedSubscription_ != 0)
            bus_->unsubscribe ("smode.transport.stopped", transportStoppedSubscription_);
    }
    segmentTriggeredSubscription_ = segmentStoppedSubscription_ = transportStoppedSubscription_ = 0;
    // The tempo subscription has its own bus pointer and must be ended on that bus, not on bus_.
    if (hostTempoSubscription_ != 0 && hostTempoBus_ != nullptr)
        hostTempoBus_->unsubscribe ("host.tempo", hostTempoSubscription_);
    hostTempoSubscription_ = 0;
}

SModeSegmentModel* SModePage::model() const
{
    // Null until onStemsReady has given the page a service, so callers test the result.
    return smodeService_ != nullptr ? &smodeService_->model : nullptr;
}

void SModePage::setUpControls()
{
    titleLabel_.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel_.setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (titleLabel_);
    for (auto* label : { &sourceLabel_, &bpmLabel_ })
    {
        label->setFont (juce::Font (12.0f));
        label->setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
        addAndMakeVisible (*label);
    }

    // Gives a button its colour and tooltip and adds it to the page. Click handlers are set
    // separately, and so are any further colours.
    const auto button = [this] (juce::TextButton& b, juce::uint32 colour, const juce::String& tip)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
        b.setTooltip (tip);
        addAndMakeVisible (b);
    };
    button (homeButton_, 0xff2d2d3a, "Go back to the main page");
    homeButton_.onClick = [this]
    {
        if (onBack)
            onBack();
    };
    playButton_.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x25B6));
    button (playButton_, 0xff2d6d3a, "Play / Stop transport (Spacebar)");

    loopToggle_.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff00ffff));
    loopToggle_.setTooltip ("Loop: transport wraps at end, segments repeat when triggered");
    loopToggle_.onClick = [this] { onLoopToggled(); };
    addAndMakeVisible (loopToggle_);
    dawSyncToggle_.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xffffa500));
    dawSyncToggle_.setTooltip ("Sync tempo to DAW host BPM (VST3 only)");
    dawSyncToggle_.onClick = [this] { toggleDawTempoSync(); };
    addAndMakeVisible (dawSyncToggle_);

    button (autoModeButton_, 0xff2d2d3a,
            "Left-click: auto-segment  |  Right-click to switch mode: Beat / Bar / 2-Bar / Transient");
    button (quickAssignButton_, 0xff1a3d4a, "Auto-assign MIDI notes (C1+) to all segments");
    quickAssignButton_.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff00e5cc));
    button (undoButton_, 0xff2d2d3a, "Undo last action (Ctrl+Z)");
    button (redoButton_, 0xff2d2d3a, "Redo last undone action (Ctrl+Y)");
    undoButton_.onClick = [this] { performUndo(); };
    redoButton_.onClick = [this] { performRedo(); };
    button (clearAllButton_, 0xffaa1f1f, "Remove all segments from all stems");
    clearAllButton_.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffdd3333));

    statusLabel_.setFont (juce::Font (11.0f));
    statusLabel_.setColour (juce::Label::textColourId, juce::Colour (0xff00d4b8));
    statusLabel_.setJustificationType (juce::Justification::centredLeft);
    // Added without being made visible; the label stays hidden until something shows it.
    addChildComponent (statusLabel_);

    tipsToggle_.setToggleState (true, juce::dontSendNotification);
    tipsToggle_.setColour (juce::ToggleButton::textColourId, juce::Colour (0xff808080));
    tipsToggle_.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff00ffff));
    tipsToggle_.setTooltip ("Show/hide hover tooltips on waveforms");
    snapToggle_.setToggleState (true, juce::dontSendNotification);
    snapToggle_.setTooltip ("Snap segment edges to grid lines");
    freeformToggle_.setTooltip ("Draw segments freely without snapping");
    fadeToggle_.setTooltip ("Anti-click micro-fade on sample start/end (playback and export)");
    for (auto* toggle : { &tipsToggle_, &snapToggle_, &freeformToggle_, &fadeToggle_ })
        addAndMakeVisible (*toggle);

    button (voiceModeButton_, 0xff2d2d3a, "Toggle monophonic (one voice) / polyphonic (multiple voices)");
    button (linkAllButton_, 0xff2d6d3a, "Link all stems: zoom, scroll, and segment together");
    linkAllButton_.setClickingTogglesState (true);
    // Starts on without a notification. onStemsReady copies linkAll_, not this button's state,
    // into the model, so the two have to agree.
    linkAllButton_.setToggleState (true, juce::dontSendNotification);

    bpmCaptionLabel_.setFont (juce::Font (13.0f, juce::Font::bold));
    bpmCaptionLabel_.setColour (juce::Label::textColourId, juce::Colour (0xff00ffff));
    addAndMakeVisible (bpmCaptionLabel_);

    bpmEditor_.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff21262d));
    bpmEditor_.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    bpmEditor_.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff00ffff));
    bpmEditor_.setJustification (juce::Justification::centred);
    bpmEditor_.setMultiLine (false);
    // The filter allows digits and dots in any order, so "1.2.3" can still be typed; the text
    // isn't sure to be a number when it is applied.
    bpmEditor_.setInputRestrictions (7, "0123456789.");
    bpmEditor_.setTooltip ("Type BPM value and press Enter");
    // Enter and loss of focus both apply the entry, so one edit can be applied twice: on Enter and
    // again when the focus leaves.
    bpmEditor_.onReturnKey = [this] { applyTempoEntry(); };
    bpmEditor_.onFocusLost = [this] { applyTempoEntry(); };
    addAndMakeVisible (bpmEditor_);

    button (roundBpmButton_, 0xff30363d, "Round BPM to nearest whole number");
    button (halfBpmButton_, 0xff21262d, "Halve the tempo (wider grid)");
    button (doubleBpmButton_, 0xff21262d, "Double the tempo (tighter grid)");
    button (gridLockButton_, 0xff21262d, "Lock grid: BPM changes transpose pitch instead of re-segmenting");
    button (tapButton_, 0xff21262d, "Tap repeatedly to set tempo by rhythm");
    roundBpmButton_.onClick = [this]
    {
        const double rounded = std::round (bpm_);
        // The second argument tells whether the step is allowed. Each button tests the limit it
        // moves towards: halving the lower one, doubling the upper one, and rounding, which can go
        // down, the lower one.
        stepTempo (rounded, rounded >= minBpm);
    };
    halfBpmButton_.onClick = [this] { stepTempo (bpm_ * 0.5, bpm_ * 0.5 >= minBpm); };
    doubleBpmButton_.onClick = [this] { stepTempo (bpm_ * 2.0, bpm_ * 2.0 <= maxBpm); };
    gridLockButton_.onClick = [this] { toggleGridLock(); };
    tapButton_.onClick = [this] { tapTempo(); };

    // The item id is the division itself, so the change handler can pass the selected id straight
    // on. Ids must not be 0, which JUCE keeps for no selection.
    for (int division : { 1, 2, 4, 8, 16 })
        gridDivisionBox_.addItem ("1/" + juce::String (division), division);
    gridDivisionBox_.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff21262d));
    gridDivisionBox_.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff30363d));
    gridDivisionBox_.setTooltip (juce::String::fromUTF8 ("Grid subdivision \xe2\x80\x94 controls grid line density and snap"));
    gridDivisionBox_.onChange = [this]
    {
        // With nothing selected the id is 0, which is skipped and not taken as a division.
        if (const int id = gridDivisionBox_.getSelectedId(); id > 0)
            setGridDivision (id);
    };
    addAndMakeVisible (gridDivisionBox_);

    button (addLaneButton_, 0xff3d3d6a, "Add a new sequencer lane");
    button (smartFillButton_, 0xff2d5a3d, "Analyze segment audio and auto-fill 3 lanes (Drums / Bass / Melodic)");
    button (playAllButton_, 0xff2d6d3a, "Play/Stop all sequencer lanes simultaneously");
    addLaneButton_.onClick = [this] { addLane(); };

    dragArea_.setHasContent (true);
    setUpLaneMix();
    addAndMakeVisible (dragArea_);
    setUpSegmentationControls();
    setUpPageControls();
}

juce::Component* SModePage::findControl (const juce::String& text) const
{
    // Looks at direct children only and returns the first button whose text matches exactly.
    // Labels, boxes and buttons nested in rows or lanes are not found.
    for (auto* child : getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
            return child;
    return nullptr;
}

// Layout and painting -------------------------------------------------------------------------------------

SModePage::LaneBlock SModePage::laneBlockFor (int heightLeft, int laneCount)
{
    // Without lanes only the height of the toolbar is reserved.
    if (laneCount <= 0)
        return { 0, 24 };
    // Lanes aim at half of the height, less 28 for what surrounds them. With 600 left and 2 lanes
    // that is (300 - 28) / 2 = 136 each and a block of 2 * 139 + 25 = 303.
    const int m = (heightLeft / 2 - 28) / laneCount;
    if (m >= 50)
    {
        // One lane at that height would get 272 and is held at 140, which leaves the stems the
        // rest.
        const int lane = std::min (m, 140);
        return { lane, laneCount * (lane + 3) + 25 };
    }
    // Below 50 a lane no longer shrinks; the block grows past half instead. Ten lanes in 600 take
    // 10 * 53 + 25 = 555, and resized() then limits the stem area to what remains, down to 0.
    return { 50, laneCount * 53 + 25 };
}

// Cuts rectangles off one remaining area: the top bar, an optional second row, the bottom bar,
// then the ruler, stems, toolbar and lanes. Each step sees only what earlier ones left, so the
// order decides which parts lose space in a small window.
void SModePage::resized()
{
    midiLearnOverlay_.setBounds (getLocalBounds());
    // Both labels are hidden at each layout, though onStemsReady still sets their text.
    sourceLabel_.setVisible (false);
    bpmLabel_.setVisible (false);

    auto area = getLocalBounds().reduced (8);
    area.setSize (std::max (0, area.getWidth()), std::max (0, area.getHeight()));

    auto top = area.removeFromTop (30);
    // HOME sits left of the root's update button, which lies over this bar's right end.
    const auto notification = WindowButtonPlaces::notification (getLocalBounds());
    // Ends the bar 4 pixels before the notification button. The max keeps the right edge from
    // passing the left one in a very narrow window.
    if (notification.intersects (top))
        top.setRight (juce::jmax (top.getX(), notification.getX() - 4));
    place (homeButton_, top, true, 70, 4);
    place (titleLabel_, top, false, 72, 4);
    place (playButton_, top, false, 30, 4);
    place (loopToggle_, top, false, 50, 6);
    place (undoButton_, top, false, 46, 2);
    place (redoButton_, top, false, 46, 8);
    place (dawSyncToggle_, top, false, 55, 0);

    // The tempo controls that would run into the left-hand controls or under the root's window buttons move
    // to a second row, right-aligned (narrow windows).
    const auto windowButtons = WindowButtonPlaces::group (getLocalBounds()).expanded (4, 0);
    // Component, width and following gap, listed from right to left because place() takes them
    // from the right end.
    const std::initializer_list<std::tuple<juce::Component*, int, int>> tempoControls {
        { &tapButton_, 36, 3 },     { &gridLockButton_, 46, 3 }, { &doubleBpmButton_, 34, 2 },
        { &halfBpmButton_, 38, 2 }, { &roundBpmButton_, 22, 2 }, { &bpmEditor_, 52, 2 },
        { &bpmCaptionLabel_, 42, 10 }, { &gridDivisionBox_, 70, 10 }
    };
    juce::Rectangle<int> secondRow;
    bool wrapped = false;
    for (const auto& [control, width, gap] : tempoControls)
    {
        // Tests the exact spot the control would get. Once one control fails, all later ones
        // follow it to the second row even if they would fit above, which keeps their order. That
        // row takes 34 pixels from the area, so everything below moves down.
        if (! wrapped && (top.getWidth() < width || top.withLeft (top.getRight() - width).intersects (windowButtons)))
        {
            wrapped = true;
            area.removeFromTop (4);
            secondRow = area.removeFromTop (30);
        }
        place (*control, wrapped ? secondRow : top, true, width, gap);
    }

    statusLabel_.setBounds (getLocalBounds().getX() + 8, getLocalBounds().getBottom() - 26, 280, 20);

    area.removeFromTop (4);
    auto bottom = area.removeFromBottom (28);
    // The width follows the text at this height but is at least 100. It is taken first, so the
    // fill button gets its place from what is left.
    dragArea_.setBounds (bottom.removeFromRight (juce::jmax (100, detail::dragAreaWidthFor ("Drag all waves", bottom.getHeight()))));
    bottom.removeFromRight (4);
    smartFillButton_.setBounds (bottom.removeFromLeft (80));

    // Until there are rows the ruler, toolbar and lanes get no bounds here; paint shows a waiting
    // text instead.
    if (! stemWaveforms_.isEmpty())
    {
        area.removeFromBottom (4);
        rulerBounds_ = area.removeFromTop (14);
        area.removeFromTop (2);
        const int heightLeft = area.getHeight();
        const auto block = laneBlockFor (heightLeft, lanes_.size());
        // Stems get what the lane block and 8 pixels of spacing leave: with 600 and a block of 303
        // that is 289. The toolbar and lanes below then use 4 + 24 + 278, which fits.
        auto stemArea = area.removeFromTop (std::max (0, heightLeft - block.blockHeight - 8));
        area.removeFromTop (4);
        auto toolbar = area.removeFromTop (24);
        place (clearAllButton_, toolbar, true, 58, 4);
        place (addLaneButton_, toolbar, false, 55, 3);
        place (playAllButton_, toolbar, false, 55, 5);
        place (autoModeButton_, toolbar, false, 95, 4);
        place (quickAssignButton_, toolbar, false, 80, 3);
        place (voiceModeButton_, toolbar, false, 75, 3);
        place (linkAllButton_, toolbar, false, 65, 6);
        place (snapToggle_, toolbar, false, 62, 2);
        place (freeformToggle_, toolbar, false, 52, 4);
        place (fadeToggle_, toolbar, false, 52, 4);
        place (tipsToggle_, toolbar, false, 52, 0);

        for (auto* lane : lanes_)
        {
            // This gap of 3 is counted per lane in laneBlockFor; change both together or the last
            // lanes run out of space.
            area.removeFromTop (3);
            lane->setBounds (area.removeFromTop (block.laneHeight));
        }

        std::vector<StemWaveformComponent*> shown;
        for (int i = 0; i < stemWaveforms_.size(); ++i)
        {
            // A focused stem shows alone, even a removed one.
            const bool hidden = focusedStem_ >= 0 ? focusedStem_ != i : removedStems_.count (i) > 0;
            // Hidden rows keep their place in the list, so its indices still match the model's
            // stems.
            stemWaveforms_[i]->setVisible (! hidden);
            if (! hidden)
                shown.push_back (stemWaveforms_[i]);
        }
        // At least 1, as all stems may be removed and the next line divides by it.
        const int count = std::max (1, (int) shown.size());
        // There is one gap of 4 fewer than there are rows: 4 rows in 289 get (289 - 12) / 4 = 69
        // each.
        const int rowHeight = (stemArea.getHeight() - 4 * count + 4) / count;
        for (auto* view : shown)
        {
            view->setBounds (stemArea.removeFromTop (rowHeight));
            stemArea.removeFromTop (4);
        }
    }
}

void SModePage::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::ColourGradient gradient (juce::Colour (0xff3a3a3a), 0.0f, bounds.getY(), juce::Colour (0xff0a0a0a), 0.0f,
                                   bounds.getBottom(), false);
    gradient.addColour (0.5, juce::Colour (0xff1c1c1c));
    g.setGradientFill (gradient);
    g.fillRect (bounds);

    if (stemWaveforms_.isEmpty())
    {
        g.setColour (juce::Colour (0xff808080));
        g.setFont (juce::Font (16.0f));
        g.drawText ("Waiting for stems...", getLocalBounds(), juce::Justification::centred, false);
        return;
    }
    if (rulerBounds_.isEmpty())
        return;
    g.setColour (juce::Colour (0xff1a1a2e));
    g.fillRect (rulerBounds_);
    // The first row's view range stands for the whole ruler, even when that row is hidden or shows
    // another range than the others.
    const auto* first = stemWaveforms_[0];
    const double start = first->getViewStart(), end = first->getViewEnd();
    // An empty range would divide by zero below, and a playhead outside the view has no place on
    // the ruler.
    if (end - start > 0.0 && playheadSeconds_ >= start && playheadSeconds_ <= end)
    {
        // With a ruler 832 wide and a view of 0 to 10 seconds, a playhead at 5 lies 32 + 800 * 0.5
        // = 432 pixels from the ruler's left.
        const int x = rulerBounds_.getX() + rulerDeadZone
                      + (int) ((rulerBounds_.getWidth() - rulerDeadZone) * (playheadSeconds_ - start) / (end - start));
        juce::Path marker;
        marker.addTriangle ((float) x - 5.0f, (float) rulerBounds_.getY(), (float) x + 5.0f, (float) rulerBounds_.getY(),
                            (float) x, (float) rulerBounds_.getBottom());
        g.setColour (transportRunning_ ? juce::Colour (0xff00ff00) : juce::Colours::white);
        g.fillPath (marker);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawVerticalLine (x, (float) rulerBounds_.getBottom(), (float) stemWaveforms_.getLast()->getBottom());
    }
}


// Stems ready ---------------------------------------------------------------------------------------------

void SModePage::onStemsReady (SModeService* service)
{
    // May run again for a new set of stems: rows and subscriptions are replaced, while lanes
    // already present stay unless a pending state is restored.
    if (service == nullptr)
        return;
    smodeService_ = service;
    auto& m = service->model;
    const int stemCount = m.getNumStems();

    // Lets the model's undo history save and restore the page's state along with its own. The
    // history is cleared after this, so no undo step leads back to the stems before.
    m.setPageStateCallbacks ([this] { return captureState(); }, [this] (const juce::var& state) { restoreState (state); });
    m.onChange = [this] { updateUndoRedoButtons(); };
    m.clearHistory();
    updateUndoRedoButtons();

    if (auto* registry = registry_)
        if (auto* midi = registry->getAs<MidiMappingService> ("midi.mapping"))
        {
            midi->setSModeModel (&m);
            log ("[SModePage] Wired SModeSegmentModel to MidiMappingService");
        }

    subscribeSegmentEvents();

    sourceLabel_.setText (service->sourceFile.getFileName(), juce::dontSendNotification);
    bpmLabel_.setText (m.bpm > 0.0 ? "BPM: " + twoDecimals (m.bpm) : juce::String ("BPM: detecting..."),
                       juce::dontSendNotification);

    stemWaveforms_.clear();
    for (int i = 0; i < stemCount; ++i)
    {
        auto* view = stemWaveforms_.add (new StemWaveformComponent (&m, i, stemColour (i), registry_));
        view->gridDivision = gridDivision_;
        wireStemView (*view);
        addAndMakeVisible (view);
    }
    // A second loop, so that every row exists before the first range is set; the range handler
    // walks the whole list and indexes it by stem.
    for (int i = 0; i < stemCount; ++i)
    {
        // Shows the whole stem: 441000 samples at 44100 give a view of 0 to 10 seconds. A stem
        // without samples or a model without a rate keeps its default view.
        if (const int samples = m.stems[(size_t) i].getNumSamples(); samples > 0 && m.sampleRate > 0.0)
            stemWaveforms_[i]->setViewRange (0.0, samples / m.sampleRate);
        stemWaveforms_[i]->startSpectralAnalysis();
    }
    for (int i = 0; i < stemCount; ++i)
    {
        // The per-stem flags start equal to the page's link-all state; a row's link button can
        // change its own flag later.
        m.setStemLinked (i, linkAll_);
        stemWaveforms_[i]->refreshLinkButton();
    }

    resized();
    repaint();
    // A second layout and repaint once the present message is done. The page may be closed by
    // then, so the pointer is tested first.
    juce::Component::SafePointer<SModePage> self (this);
    juce::MessageManager::callAsync ([self]
                                     {
                                         if (self == nullptr)
                                             return;
                                         self->resized();
                                         for (auto* view : self->stemWaveforms_)
                                             view->repaint();
                                         self->repaint();
                                     });

    if (bus_ != nullptr)
    {
        // Ends the earlier subscription first, or a repeated call would leave two handlers and
        // only the last could be removed.
        if (transportStoppedSubscription_ != 0)
            bus_->unsubscribe ("smode.transport.stopped", transportStoppedSubscription_);
        transportStoppedSubscription_ = bus_->subscribe ("smode.transport.stopped", [this] (const juce::var&) { stopTransport(); });
    }

    if (pendingLanes_.isValid())
    {
        // Emptied before it is used, so the same state is not restored again at the next set of
        // stems.
        const auto pending = std::exchange (pendingLanes_, {});
        restoreLanesFromState (pending);
    }
    // Comes after the restore, so a new lane is added only when neither the stored state nor an
    // earlier call left one.
    if (lanes_.isEmpty())
        addLane();
    detectBpm();
}

void SModePage::subscribeSegmentEvents()
{
    if (bus_ == nullptr)
        return;
    if (segmentTriggeredSubscription_ != 0)
        bus_->unsubscribe ("smode.segment.triggered", segmentTriggeredSubscription_);
    if (segmentStoppedSubscription_ != 0)
        bus_->unsubscribe ("smode.segment.stopped", segmentStoppedSubscription_);

    // Published from the MIDI service's message-thread timer, so the handlers touch the rows directly.
    segmentTriggeredSubscription_ = bus_->subscribe ("smode.segment.triggered", [this] (const juce::var& payload)
    {
        if (! payload.isObject())
            return;
        // A missing index reads as -1, which fails the range test below. The event may also name a
        // stem this page has no row for.
        const int stem = payload.getProperty ("stemIndex", -1);
        if (juce::isPositiveAndBelow (stem, stemWaveforms_.size()))
            stemWaveforms_[stem]->highlightSegment (payload.getProperty ("segmentIndex", -1),
                                                    payload.getProperty ("duration", 0.0), false);
    });
    segmentStoppedSubscription_ = bus_->subscribe ("smode.segment.stopped", [this] (const juce::var& payload)
    {
        if (! payload.isObject())
            return;
        const int stem = payload.getProperty ("stemIndex", -1);
        if (juce::isPositiveAndBelow (stem, stemWaveforms_.size()))
            stemWaveforms_[stem]->clearSegmentHighlight (payload.getProperty ("segmentIndex", -1));
    });
}

// Link-all overrides the flags of single stems. Without it a stem follows others, and others
// follow it, only when both are linked themselves.
bool SModePage::takesPart (int stem) const
{
    const auto* m = model();
    return m != nullptr && (linkAll_ || m->isStemLinked (stem));
}

void SModePage::wireStemView (StemWaveformComponent& view)
{
    // The handlers capture this index and the page but not the view, and look rows up again when
    // they run.
    const int source = view.getStemIndex();
    view.onLinkClicked = [this] (int stem) { toggleStemLink (stem); };
    // Copies zoom, scroll and grid offset to the other linked rows. The offset is set before the
    // range, so a redraw for the new range already uses the right grid.
    view.onViewRangeChanged = [this, source] (double start, double end)
    {
        if (! takesPart (source))
            return;
        const double offset = stemWaveforms_[source]->gridOffset;
        for (auto* other : stemWaveforms_)
            if (other->getStemIndex() != source && takesPart (other->getStemIndex()))
            {
                other->gridOffset = offset;
                other->setViewRange (start, end);
            }
    };
    view.onSegmentsChanged = [this, source]
    {
        auto* m = model();
        if (m == nullptr || m->getStem (source) == nullptr || ! takesPart (source))
            return;
        // A copy, because the model's segment lists are changed in the loop below.
        const auto segments = m->getStem (source)->segments;
        for (auto* other : stemWaveforms_)
        {
            const int target = other->getStemIndex();
            if (target == source || ! takesPart (target))
                continue;
            // Linked rows become exact copies of the source: segments they had on their own are
            // lost, not merged.
            m->clearSegments (target);
            for (const auto& seg : segments)
            {
                const int copy = m->addSegment (target, seg.startSample, seg.endSample);
                // The new index is used and not the source's, as the model decides where a segment
                // goes. A negative index means none was added, and a negative note means none was
                // assigned.
                if (copy >= 0 && seg.midiNote >= 0)
                    m->assignMidiNote (target, copy, seg.midiNote);
            }
            other->repaint();
        }
    };
    view.onSegmentDeleted = [this, source] (int segment) { deleteSegmentOnLinkedStems (source, segment); };
    view.onSegmentSelected = [] (int stem, int segment)
    {
        log ("[SModePage] Segment selected: stem=" + juce::String (stem) + " seg=" + juce::String (segment));
    };
    view.onSegmentClicked = [this] (int stem, int segment) { clickPlaySegment (stem, segment); };
    view.onSegmentAltClicked = [this] (int stem, int segment)
    {
        // Alt-clicking the looping segment again only stops it. On another segment the old loop is
        // stopped before the new one is recorded, so a single loop runs at a time.
        if (segmentLoopActive_ && loopStem_ == stem && loopSegment_ == segment)
        {
            stopSegmentLoop();
            return;
        }
        stopSegmentLoop();
        segmentLoopActive_ = true;
        loopStem_ = stem;
        loopSegment_ = segment;
        startSegmentLoop (stem, segment);
        log ("[SModePage] Loop START stem=" + juce::String (stem) + " seg=" + juce::String (segment));
    };
    view.onSegmentDragOut = [this] (int stem, int segment) { dragOutSegment (stem, segment); };
    view.onMultiDragOut = [this] (int stem, int segment) { dragOutSelectedSegments (stem, segment); };
    view.onQuickAssignByGrid = [this] (int stem, double beats) { gridQuickAssign (stem, beats); };
    view.onGridOffsetChanged = [this] (int stem, double offset)
    {
        // An unlinked stem moves its grid alone; otherwise the offset goes to the other linked
        // rows, whose view ranges stay as they are.
        if (! takesPart (stem))
            return;
        for (auto* other : stemWaveforms_)
            if (other->getStemIndex() != stem && takesPart (other->getStemIndex()))
            {
                other->gridOffset = offset;
                other->repaint();
            }
    };
    view.onMidiLearnRequested = [this] (int stem, int segment)
    {
        // The name is only for the prompt, so a stem that is gone falls back to a general word and
        // not to an error.
        const auto* record = model() != nullptr ? model()->getStem (stem) : nullptr;
        showMidiLearnOverlay (stem, segment, record != nullptr ? record->name : juce::String ("Stem"));
    };
    view.onFocusClicked = [this] (int stem) { toggleStemFocus (stem); };
    view.onRemoveRequested = [this] (int stem) { removeStemChannel (stem); };
}

void SModePage::removeStemChannel (int stem)
{
    if (juce::isPositiveAndBelow (stem, stemWaveforms_.size()))
    {
        if (auto* m = model())
        {
            // Taken before the mute and before the stem joins removedStems_, so the saved step
            // holds the state in which the stem was still there.
            m->pushUndo ("Remove stem");
            m->setStemMuted (stem, true);
        }
        stemWaveforms_[stem]->setVisible (false);
        // resized() reads this set; hiding the row alone would not last, as the next layout sets
        // visibility anew.
        removedStems_.insert (stem);
        log ("[SModePage] Removed stem channel " + juce::String (stem) + " (hidden + muted)");
    }
    resized();
    repaint();
}

// The inverse of the mapping in paint: x at 432 pixels from the left of a ruler 832 wide gives 400
// / 800 = 0.5, which is 5 seconds in a view of 0 to 10. It does nothing without rows or when the
// ruler has no width beyond its dead zone.
void SModePage::setPlayheadFromX (int x)
{
    if (stemWaveforms_.isEmpty() || rulerBounds_.getWidth() <= 0 || rulerBounds_.getHeight() <= 0
        || rulerBounds_.getWidth() - rulerDeadZone <= 0)
        return;
    // A click in the dead zone counts as the start of the view, and a drag past the right edge as
    // its end.
    const double fraction = juce::jlimit (0.0, 1.0, (double) (x - rulerBounds_.getX() - rulerDeadZone)
                                                        / (double) (rulerBounds_.getWidth() - rulerDeadZone));
    const auto* first = stemWaveforms_[0];
    playheadSeconds_ = first->getViewStart() + fraction * (first->getViewEnd() - first->getViewStart());
    for (auto* view : stemWaveforms_)
    {
        // Each row keeps its own copy of the playhead and draws from that, so all are updated,
        // hidden ones too.
        view->playheadSeconds = playheadSeconds_;
        view->repaint();
    }
    repaint();
}

} // namespace tx5
