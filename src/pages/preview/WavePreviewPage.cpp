/*
 * Builds the preview page, wires its controls, lays it out and takes it down again. The
 * constructor prepares the formats and thumbnails, then lets the init methods create the grid,
 * step, slice and batch controls, whose callbacks lead into the page's other methods. Tempo edits
 * meet in currentBeatGrid_: the slider, the BPM box and drags on the grid overlay change it, and
 * existing loops are realigned after a drag. resized cuts the page into strips and leaves the rest
 * to layoutWaveform, which shares it between the waveform lanes and their overlays. The destructor
 * detaches the audio outlets before the sources they pull from are destroyed.
 */
#include "pages/preview/WavePreviewPage.h"

#include "core/AudioFormats.h"
#include "core/BackdropImage.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceRegistry.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}
} // namespace

WavePreviewPage::WavePreviewPage (const InstanceServices& services) : services_ (services)
{
    // The formats are registered before anything is loaded, since the thumbnails read files
    // through this manager. The processed thumbnail has a cache of its own and condenses 64
    // samples into one point.
    registerBasicFormats (formatManager_);
    processedThumbnail_ = std::make_unique<juce::AudioThumbnail> (64, formatManager_, processedThumbnailCache_);
    thumbnail_.addChangeListener (this);
    bassThumbnail_.addChangeListener (this);
    setWantsKeyboardFocus (true);
    loadBackdrop();
    setOpaque (true); // the backdrop, or the plain gradient without one, covers every pixel

    startTimerHz (timerHz);

    for (auto* c : std::initializer_list<juce::Component*> { &processButton_, &selectAllButton_, &instructionLabel_,
                                                              &pitchSlider_, &speedSlider_, &homeButton_ })
        addAndMakeVisible (c);
    instructionLabel_.setText ("Select the sample length by dragging to select the desired content on top of the waveform",
                               juce::dontSendNotification);
    instructionLabel_.setJustificationType (juce::Justification::centred);
    instructionLabel_.setColour (juce::Label::textColourId, juce::Colour (0xffC9D1D9));
    processButton_.setVisible (false);
    selectAllButton_.onClick = [this]
    {
        // The whole of what the file holds: where that is not known yet, the selection waits for it.
        selectionStart_ = 0.0;
        selectionEnd_ = audioLengthSec_;
        // The flag is set just when a file is chosen but its length is still 0; the selection is
        // then 0 to 0 for the moment. Without a file there is nothing to wait for.
        selectAllPending_ = audioLengthSec_ <= 0.0 && currentFile_ != juce::File();
        repaint();
        updateSelectionState();
    };
    audioEngine_.connect();

    pitchSlider_.setName ("Pitch");
    pitchSlider_.setRange (-12.0, 12.0, 0.1);
    pitchSlider_.setValue (0.0, juce::sendNotificationAsync);
    speedSlider_.setName ("Speed");
    speedSlider_.setRange (0.5, 2.0, 0.01);
    // Puts normal speed at the middle of the knob: half of the turn covers 0.5 to 1 and the other
    // half 1 to 2.
    speedSlider_.setSkewFactorFromMidPoint (1.0);
    speedSlider_.setValue (1.0, juce::sendNotificationAsync);
    // Turning the mouse wheel over the page must not change pitch or speed by accident.
    for (auto* knob : { &pitchSlider_, &speedSlider_ })
        knob->setScrollWheelEnabled (false);
    speedSlider_.onValueChange = [this]
    {
        // The flag changes before refreshKnobText, which copies it into the knob's text function.
        // The stretch source exists just while a chain does; without one the value simply stays in
        // the slider.
        speedShowsName_ = false;
        refreshKnobText (speedSlider_, speedShowsName_, "Speed", " x");
        lastKnobChangeMs_ = juce::Time::getMillisecondCounterHiRes();
        if (stSource_ != nullptr)
            stSource_->setTempo (speedSlider_.getValue());
    };
    pitchSlider_.onValueChange = [this]
    {
        pitchShowsName_ = false;
        refreshKnobText (pitchSlider_, pitchShowsName_, "Pitch", " st");
        lastKnobChangeMs_ = juce::Time::getMillisecondCounterHiRes();
        if (stSource_ != nullptr)
            stSource_->setPitchSemitones (pitchSlider_.getValue());
    };
    refreshKnobText (pitchSlider_, pitchShowsName_, "Pitch", " st");
    refreshKnobText (speedSlider_, speedShowsName_, "Speed", " x");

    homeButton_.onClick = [this]
    {
        // The page is emptied before onHome runs, so the listener finds it already reset.
        resetPreview();
        if (onHome)
            onHome();
    };
    processButton_.setEnabled (false);

    initBeatGridControls();
    initStep3Controls();
    initBatchControls();
    tooltipOverlay_ = std::make_unique<TooltipOverlay>();
    addChildComponent (*tooltipOverlay_);
    // The state binding comes last, when the controls built above exist.
    registerStateBinding();
}

WavePreviewPage::~WavePreviewPage()
{
    // Cleared first, so that work still pending that holds this flag can see that the page is
    // going.
    alive_->store (false);
    stopSpectralColours();
    stopTimer();
    thumbnail_.removeChangeListener (this);
    bassThumbnail_.removeChangeListener (this);
    transportSource_.stop();
    rangePlaying_ = false;

    if (pluginPreviewAttached_)
    {
        // The mixer was given a plain pointer to the processing source, so it has to let go of it
        // while the source still exists.
        if (auto* preview = findPreviewMixerService())
            preview->getMixer().removeInputSource (processingSource_.get());
        pluginPreviewAttached_ = false;
    }
    // The player lets go of its source before the engine disconnects.
    audioEngine_.player_.setSource (nullptr);
    audioEngine_.disconnect();
    // Members go in reverse order from here: no outlet pulls the chain any more.
    transportSource_.setSource (nullptr);
}

// The flag, name and suffix are captured by value, so a later change of the flag shows up only
// after another call. A speed of 1.25 reads "1.25 x" and a pitch of -3 reads "-3.00 st"; with
// showsName set both show their name.
void WavePreviewPage::refreshKnobText (juce::Slider& knob, bool showsName, const juce::String& name, const juce::String& suffix)
{
    // The suffix is part of the text here: the slider would append its own one to the name as well.
    knob.textFromValueFunction = [showsName, name, suffix] (double value)
    { return showsName ? name : juce::String (value, 2) + suffix; };
    knob.updateText();
}

void WavePreviewPage::loadBackdrop()
{
    // An image already loaded is kept, so further calls cost nothing. The tile is built from a
    // valid image only.
    if (backdropImage_.isValid())
        return;

    backdropImage_ = loadBackdropImage();
    if (backdropImage_.isValid())
        backdropTile_ = BackdropTile (backdropImage_);
}

void WavePreviewPage::initBeatGridControls()
{
    log ("[Preview] Initializing beat grid controls");
    // Created before the overlay, which keeps a plain pointer to it. The members are declared in
    // the same order, so the overlay is also destroyed first.
    zoomController_ = std::make_unique<ZoomController>();
    zoomController_->onZoomChanged = [this]
    {
        // The overlay is made after this callback is set, hence the check.
        if (beatGridOverlay_ != nullptr)
            beatGridOverlay_->setVisibleRange (zoomController_->getVisibleStart(), zoomController_->getVisibleEnd());
        repaint();
    };

    beatGridOverlay_ = std::make_unique<BeatGridOverlay>();
    addAndMakeVisible (*beatGridOverlay_);
    beatGridOverlay_->setGridVisible (true);
    beatGridOverlay_->setZoomController (zoomController_.get());
    // A tempo drag on the overlay writes slider and box without notifications; otherwise the
    // slider's own handler would update the grid a second time. Loops are realigned only if there
    // are some, so a drag does not create the first ones.
    beatGridOverlay_->onTempoChanged = [this] (double bpm)
    {
        tempo_.tempoSlider.setValue (bpm, juce::dontSendNotification);
        tempo_.bpmEditor.setText (juce::String (bpm, 3), juce::dontSendNotification);
        currentBeatGrid_.bpmResult.bpm = (float) bpm;
        currentBeatGrid_.rebuildBeats();
        if (! loopRanges_.empty())
            redetectLoops();
        repaint();
    };
    beatGridOverlay_->onGridPositionChanged = [this] (double downbeat)
    {
        // The beats are rebuilt from the new anchor before the overlay receives the grid, or it
        // would show beats of the old position.
        currentBeatGrid_.downbeatTime = downbeat;
        currentBeatGrid_.rebuildBeats();
        beatGridOverlay_->setBeatGrid (currentBeatGrid_);
        if (! loopRanges_.empty())
            redetectLoops();
        repaint();
    };

    for (auto* control : tempo_.all())
        addChildComponent (control);
    // Mouse events on the labels also reach the page's mouse handlers; false leaves out events
    // from components nested in them.
    for (auto& label : tempo_.tempoLabels)
        label->addMouseListener (this, false);

    tempo_.tempoSlider.onValueChange = [this]
    {
        tempo_.bpmEditor.setText (juce::String (tempo_.tempoSlider.getValue(), 3), juce::dontSendNotification);
        updateBeatGridFromSlider();
    };
    // Return and loss of focus both commit, so the same text can arrive twice; onBpmTextCommitted
    // has to bear being repeated.
    tempo_.bpmEditor.onReturnKey = [this] { onBpmTextCommitted(); };
    tempo_.bpmEditor.onFocusLost = [this] { onBpmTextCommitted(); };
    // 127.6 becomes 128. The notification lets the slider's handler bring the box and the grid
    // along; the half and double buttons work the same way.
    tempo_.roundBpmButton.onClick = [this]
    { tempo_.tempoSlider.setValue (std::round (tempo_.tempoSlider.getValue()), juce::sendNotificationAsync); };
    tempo_.halfTempoButton.onClick = [this]
    {
        const double halved = tempo_.tempoSlider.getValue() * 0.5;
        // A half below the minimum is ignored. The slider would clamp it to its range and show a
        // tempo that is not the half: 140 becomes 70, but a value too low stays as it is.
        if (halved >= TempoControls::minBpm)
            tempo_.tempoSlider.setValue (halved, juce::sendNotificationAsync);
    };
    tempo_.doubleTempoButton.onClick = [this]
    {
        const double doubled = tempo_.tempoSlider.getValue() * 2.0;
        if (doubled <= TempoControls::maxBpm)
            tempo_.tempoSlider.setValue (doubled, juce::sendNotificationAsync);
    };
    tempo_.manualOverrideButton.onClick = [this]
    {
        tempoManualOverride_ = tempo_.manualOverrideButton.getToggleState();
        // Switching on takes the tempo over before the workflow is updated, so the update sees the
        // new state. Switching off clears the flag and leaves the grid tempo alone.
        if (tempoManualOverride_)
            lockManualBpm();
        updateWorkflowState();
        repaint();
    };
    tempo_.tapButton.onClick = [this] { tapTempo(); };
    tempo_.detectLoopsButton.onClick = [this] { detectLoops(); };
    tempo_.lockGridToggle.onClick = [this] { onLockGridClicked(); };
}

void WavePreviewPage::initStep3Controls()
{
    const char* const pillTexts[] { "1 LENGTH", "2 TEMPO", "2.5 PROCESS", "3 SLICE" };
    // The numbers passed to onStepPillClicked are neither list positions nor Step values: 25
    // stands for step 2.5.
    const int pillNumbers[] { 1, 2, 25, 3 };
    for (int i = 0; i < 4; ++i)
    {
        auto pill = std::make_unique<juce::TextButton> (pillTexts[i]);
        const int number = pillNumbers[i];
        pill->onClick = [this, number] { onStepPillClicked (number); };
        addAndMakeVisible (*pill);
        stepPills_.push_back (std::move (pill));
    }
    // The fourth pill is hidden but stays in the list, because resized and getStepPill address
    // pills by position. For the same reason the pills have to exist before the page is given a
    // size.
    stepPills_[3]->setVisible (false);

    for (const char* text : { "STEP 1: Length of Sample", "STEP 2: Downbeat & Loops", "STEP 3: Sample Slice" })
    {
        auto label = std::make_unique<juce::Label> (juce::String(), text);
        addChildComponent (*label);
        stepLabels_.push_back (std::move (label));
    }

    for (auto* label : { &selectionLabel_, &hintLabel_, &playHintLabel_ })
    {
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    hintLabel_.setColour (juce::Label::textColourId, juce::Colour (0xffC9D1D9));
    playHintLabel_.setColour (juce::Label::textColourId, juce::Colour (0xffC9D1D9));
    // The play hint is a box that paint draws; presses on it go to the waveform below.
    playHintLabel_.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (continueButton_);
    addChildComponent (backButton_);
    continueButton_.onClick = [this] { onContinueClicked(); };
    backButton_.onClick = [this] { onBackClicked(); };

    for (auto* hidden : std::initializer_list<juce::Component*> { &nextStepButton_, &nextSliceButton_, &zoomSlider_, &zoomLabel_ })
        addChildComponent (hidden);
    // An interval of 0 lets the zoom move without steps.
    zoomSlider_.setRange (1.0, 512.0, 0.0);
    zoomSlider_.onValueChange = [this] { setHorizontalZoom ((float) zoomSlider_.getValue()); };

    initSliceControls();

    initStep25Controls();
    // The step is set and the controls of the later steps exist before updateWorkflowState runs
    // for the first time.
    currentStep_ = stepLength;
    updateWorkflowState();
}

// Null both without a registry and when no such service is registered, so callers have to check.
// The service is looked up afresh on each call.
PluginPreviewService* WavePreviewPage::findPreviewMixerService() const
{
    auto* registry = services_.registry;
    return registry != nullptr ? registry->getAs<PluginPreviewService> ("preview_audio") : nullptr;
}

// ---------------------------------------------------------------------------------------------- layout

void WavePreviewPage::resized()
{
    // Strips are cut from the remaining area, each limited to the height still there, so a low
    // window ends in empty strips and not in negative ones. At a height of 600 the top takes 45,
    // 40 and 155, the bottom 80, 22 and 25, and the play hint 32, which leaves 201 for the
    // waveform.
    auto area = getLocalBounds();
    const int x = area.getX(), w = area.getWidth();
    // Controls without a place in the layout go left of the page. The widest parked one is 200
    // wide, so it ends at -300 and cannot show.
    const auto parked = [] (juce::Component& c, int width, int height) { c.setBounds (-500, 0, width, height); };

    auto top = area.removeFromTop (juce::jmin (area.getHeight(), 45));
    homeButton_.setBounds (15, top.getY() + top.getHeight() / 2 - 14, 80, 28);
    refreshBatchUi();

    auto pills = area.removeFromTop (juce::jmin (area.getHeight(), 40));
    // Three pills of 110 with gaps of 8, centred: they start 173 and 55 left of the centre and 63
    // right of it, and the last ends at 173.
    const int c = x + w / 2, t = pills.getY();
    stepPills_[0]->setBounds (c - 173, t, 110, 32);
    stepPills_[1]->setBounds (c - 55, t, 110, 32);
    stepPills_[2]->setBounds (c + 63, t, 110, 32);
    parked (*stepPills_[3], 110, 32);

    auto panel = area.removeFromTop (juce::jmin (area.getHeight(), 155));
    const int pt = panel.getY(), ph = panel.getHeight();
    instructionPanelArea_ = { x + 15, pt + 5, juce::jmax (0, w - 30), juce::jmax (0, ph - 10) };
    const int inner = juce::jmax (0, w - 70), left = x + 35;
    if (batchMode_)
    {
        // In batch mode two buttons share the row with a gap of 10 around the middle: the first
        // ends 10 before it and the second starts on it.
        selectAllButton_.setBounds (left + inner / 2 - 170, pt + 55, 160, 32);
        selectAllOnAllButton_.setBounds (left + inner / 2, pt + 55, 170, 32);
    }
    else
    {
        selectAllButton_.setBounds (left + inner / 2 - 80, pt + 55, 160, 32);
    }
    tempo_.layout (x, left, pt + 45, pt + 73, pt + 95);
    slice_.layout (x, left, left + inner, pt);
    step25_.layout (x, left, inner, pt);
    zoomLabel_.setBounds (left + inner - 200, pt + 95, 50, 26);
    zoomSlider_.setBounds (left + inner - 145, pt + 95, 130, 26);

    auto bottom = area.removeFromBottom (juce::jmin (area.getHeight(), 80));
    const int b = bottom.getY(), bh = bottom.getHeight();
    pitchSlider_.setBounds (x + 15, b + 8, 60, 60);
    speedSlider_.setBounds (x + 85, b + 8, 60, 60);
    // The right margin's edge, held at the left margin for widths below 31 so that it cannot fall
    // to the left of it.
    const int e = w < 31 ? x + 15 : x + w - 15;
    // The middle line of the knob row: with the full 80 it lies 40 below the top of the strip.
    // Back is 32 high and Continue 36, hence the offsets of 16 and 18.
    const int m = b + 8 + juce::jmax (0, bh - 16) / 2;
    backButton_.setBounds (e - 260, m - 16, 100, 32);
    continueButton_.setBounds (e - 150, m - 18, 140, 36);
    parked (processButton_, 100, 30);
    parked (nextStepButton_, 100, 30);
    parked (nextSliceButton_, 100, 30);

    // Cut from the bottom up, so the hint lies lowest and the selection text directly above it.
    hintLabel_.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 22)).withX (x + 15).withWidth (juce::jmax (0, w - 30)));
    selectionLabel_.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 25)).withX (x + 15).withWidth (juce::jmax (0, w - 30)));
    auto playHint = area.removeFromTop (juce::jmin (area.getHeight(), 32));
    playHintLabel_.setBounds (x + 15, playHint.getY() + 4, w - 30, juce::jmax (0, playHint.getHeight() - 8));

    layoutWaveform (area);

    for (int i = 0; i < (int) stepLabels_.size(); ++i)
        stepLabels_[(size_t) i]->setBounds (-500, 24 * i, 200, 22);
    parked (instructionLabel_, 100, 20);
    if (tooltipOverlay_ != nullptr)
        tooltipOverlay_->setBounds (getLocalBounds());
}

// Takes what resized left over. waveformRect_ is the whole drawing area; waveformArea_ and
// bassLaneArea_ are its lanes and are replaced together, so the bass lane is empty whenever it is
// not shown.
void WavePreviewPage::layoutWaveform (juce::Rectangle<int> rest)
{
    waveformRect_ = { rest.getX() + 15, rest.getY() + 4, juce::jmax (0, rest.getWidth() - 30), juce::jmax (0, rest.getHeight() - 8) };
    if (eightOhEightMode_ == eightOhEightShown)
    {
        auto lanes = waveformRect_;
        // With an odd height the bass lane gets the extra pixel: 193 splits into 96 and 97.
        waveformArea_ = lanes.removeFromTop (lanes.getHeight() / 2);
        bassLaneArea_ = lanes;
    }
    else
    {
        waveformArea_ = waveformRect_;
        bassLaneArea_ = {};
    }
    if (zoomController_ != nullptr)
        zoomController_->setWaveformBounds (waveformArea_);
    if (beatGridOverlay_ != nullptr)
    {
        // The grid overlay spans both lanes, while the zoom controller and the threshold lines get
        // the waveform lane alone.
        beatGridOverlay_->setBounds (waveformRect_);
        beatGridOverlay_->toFront (false);
    }
    if (thresholdOverlay_ != nullptr)
    {
        thresholdOverlay_->setBounds (waveformArea_);
        // Raised after the grid overlay, so the threshold lines lie above it; false keeps the
        // keyboard focus where it is.
        thresholdOverlay_->toFront (false);
    }
}

} // namespace tx5
