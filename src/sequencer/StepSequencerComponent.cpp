/*
 * Ties the step grid model to its widgets, drawing, mouse handling, playback and engine callbacks.
 * An edit goes to grid_ first; if the grid accepts it, the component updates what depends on it,
 * such as the MIDI file, the layout, the WAV drag area and the audio engine. Painting, gestures,
 * transport and saved state are handled by short-lived helpers that work on this object's members.
 * Lists such as thumbnails, colours and flash levels run parallel to the grid's rows, so code that
 * adds or restores rows has to keep them in step.
 */
#include "sequencer/StepSequencerComponent.h"

#include "core/AudioFormats.h"
#include "sequencer/LegacyStepTiming.h"
#include "sequencer/PatternDatabaseLoader.h"
#include "sequencer/PatternSource.h"
#include "sequencer/SequencerStateTree.h"
#include "sequencer/SequencerTransport.h"
#include "sequencer/StepGridGestures.h"
#include "sequencer/StepGridPainter.h"
#include "sequencer/UserPatternDatabase.h"

namespace tx5
{

// The clock and the delayed call start with real implementations, which setClock can replace
// later.
StepSequencerComponent::StepSequencerComponent (ServiceRegistry* registry)
    : registry_ (registry),
      nowMs_ ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      callAfterDelay_ ([this] (int ms, std::function<void()> call) { delayedCalls_.callAfter (ms, std::move (call)); })
{
    registerBasicFormats (formatManager_);

    // Both drag areas must exist before the side panel, which is built from references to them.
    midiDragArea_ = std::make_unique<MidiDragArea>();
    waveDragArea_ = std::make_unique<WaveDragArea>();
    waveDragArea_->onCanRender = [this] { return canRenderPattern(); };
    // The input is captured as the render starts, and the running render reads renderInput_.
    waveDragArea_->onRenderStarting = [this] { renderInput_ = makeRenderInput(); };
    waveDragArea_->onRenderPattern = [this] (double& sampleRate, const std::function<void (float)>& progress)
    { return renderPatternToAudio (sampleRate, progress); };
    sidePanel_ = std::make_unique<SequencerSidePanel> (*midiDragArea_, *waveDragArea_);

    wireWidgets();
    // Runs after the widgets are wired and sets up a grid from the default Config, so the
    // component is usable before its owner supplies another.
    initialise (Config());
}

StepSequencerComponent::~StepSequencerComponent()
{
    // A running load writes this component's flag: wait for it, then let the loader delete itself alone.
    if (databaseLoader_ != nullptr)
        databaseLoader_->detach();
    stopTimer();
    scrollBar_.removeListener (this);
    scrollBar_.removeMouseListener (this);
    // The animator belongs to the desktop and outlives this component, so a running fade is
    // cancelled here. Passing false leaves the bar where it is instead of moving it to its final
    // place.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (&scrollBar_, false);
    // The WAV area waits for a running render, which reads renderInput_: it goes first, after the panel
    // that shows it.
    sidePanel_.reset();
    waveDragArea_.reset();
}

void StepSequencerComponent::wireWidgets()
{
    auto& panel = *sidePanel_;
    panel.getTempoBox().onTextChange = [this] { tempoTextChanged(); };
    panel.getBarsBox().onChange = [this]
    {
        // A combo box reports id 0 when nothing is selected, which must not be taken as a bar
        // count.
        if (sidePanel_->getBarsBox().getSelectedId() > 0)
            setBars (sidePanel_->getBarsBox().getSelectedId());
    };
    panel.getGridBox().onChange = [this]
    {
        // The item id is the number of steps per bar, while setSteps wants the total: id 16 with 2
        // bars asks for 32.
        if (sidePanel_->getGridBox().getSelectedId() > 0)
            setSteps (sidePanel_->getGridBox().getSelectedId() * grid_.getNumBars());
    };
    panel.getBufferBox().onChange = [this]
    {
        const int size = sidePanel_->getBufferBox().getSelectedId();
        if (size > 0 && onBufferSizeChanged)
            onBufferSizeChanged (size);
    };
    panel.getSwingSlider().onValueChange = [this] { swingChanged(); };
    panel.getVariationSlider().onValueChange = [this]
    {
        variationAmount_ = (float) sidePanel_->getVariationSlider().getValue();
        refreshPanelSummaries();
    };
    panel.getPatternsButton().onClick = [this] { openPatternLibrary(); };
    panel.getGenerateButton().onClick = [this] { generateAllChannels(); };
    panel.getClearButton().onClick = [this] { clearUnlockedRows(); };
    panel.getLearnButton().onClick = [this] { learnPattern(); };
    populateButton_.onClick = [this] { populateTracks(); };

    playButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff006666));
    playButton_.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff00aaaa));
    playButton_.setTooltip ("Start playback (Space)");
    // togglePlayback flips the state, so each button tests isPlaying_ first: Play can only start
    // and Stop can only stop.
    playButton_.onClick = [this]
    {
        if (! isPlaying_)
            togglePlayback();
    };
    stopButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff444444));
    stopButton_.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff666666));
    stopButton_.setTooltip ("Stop playback (Space)");
    stopButton_.setEnabled (false);
    stopButton_.onClick = [this]
    {
        if (isPlaying_)
            togglePlayback();
    };
    addAndMakeVisible (playButton_);
    addAndMakeVisible (stopButton_);

    populateButton_.setTooltip ("Auto-fill tracks with samples from library (respects locks)");
    // Added without being shown, because resized() decides whether there is room for it.
    addChildComponent (populateButton_);

    // The bar's own auto-hide is off and it starts transparent: resized() controls its visibility,
    // and fadeScrollBar its opacity.
    scrollBar_.setAutoHide (false);
    scrollBar_.setAlpha (0.0f);
    scrollBar_.addListener (this);
    // Routes the bar's mouse events to this component's handlers, which is why they check
    // eventComponent.
    scrollBar_.addMouseListener (this, false);
    addChildComponent (scrollBar_);

    addAndMakeVisible (*sidePanel_);
}

// Rebuilds everything for a new configuration. The grid comes first, since the row lists, knobs
// and bar buttons are made to fit it.
void StepSequencerComponent::initialise (const Config& config)
{
    config_ = config;
    grid_.initialise (config.numRows, config.numSteps, config.rowNames);
    grid_.setBeatsPerBar (config.beatsPerBar);
    // The grid raises the row count to at least 1 and replaces names whose count does not match,
    // so the corrected values are copied back.
    config_.numRows = grid_.getConfiguredRowCount();
    config_.rowNames = grid_.getRowNames();

    rowThumbnails_.clear();
    rowColours_.clear();
    rowSampleIndex_.clear();
    for (int i = 0; i < config.numRows; ++i)
    {
        rowThumbnails_.push_back (makeRowThumbnail());
        rowColours_.push_back (juce::Colour (0xff00ffff));
        rowSampleIndex_.push_back (-1);
    }
    rowHighlight_.assign ((size_t) grid_.getNumRows(), 0.0f);

    buildSidePanel();
    juce::Logger::writeToLog ("[StepSequencer] User pattern database: "
                              + juce::String (UserPatternDatabase::getInstance().getPatternCount()) + " patterns");
    refreshPanelSummaries();
    rhythmicDbLoaded_ = false;
    rebuildVolumeKnobs();
    rebuildBarButtons();

    setWantsKeyboardFocus (true);
    // Before the first layout the height is 0, which must not replace the preferred height.
    if (getHeight() > 0)
        preferredHeight_ = getHeight();
    // This one timer drives timerCallback; restartStepTimer changes its interval during playback.
    startTimerHz (30);
    setInterceptsMouseClicks (true, true);
    // Called by hand because the bounds have not changed, yet the rows and bars may have.
    resized();
    repaint();
}

void StepSequencerComponent::setBars (int bars)
{
    // An unchanged count ends here. The grid limits the value to 1 to 4, so the code below reads
    // the result back instead of using the argument.
    if (! grid_.setBars (bars))
        return;

    config_.numSteps = grid_.getTotalSteps();
    const int b = grid_.getNumBars();
    rebuildBarButtons();
    // Only an id the box really has is selected, and without notification, so its onChange does
    // not call setBars again.
    if (sidePanel_->getBarsBox().indexOfItemId (b) >= 0)
        sidePanel_->getBarsBox().setSelectedId (b, juce::dontSendNotification);
    regenerateMidiFile();
    resized();
    repaint();
}

void StepSequencerComponent::setSteps (int totalSteps)
{
    if (! grid_.setSteps (totalSteps))
        return;

    config_.numSteps = grid_.getTotalSteps();
    rebuildBarButtons(); // a beat button per beat of the new length
    regenerateMidiFile();
    repaint();
    // Turns the total back into the box's steps per bar: 32 steps over 2 bars select id 16.
    const int perBar = grid_.getTotalSteps() / juce::jmax (grid_.getNumBars(), 1);
    if (sidePanel_->getGridBox().indexOfItemId (perBar) >= 0)
        sidePanel_->getGridBox().setSelectedId (perBar, juce::dontSendNotification);
}

void StepSequencerComponent::setTempo (double bpm)
{
    // NaN fails the comparison and falls to the floor.
    tempoBpm_ = bpm >= 30.0 ? juce::jmin (bpm, 300.0) : 30.0;
    // Written without notification; otherwise tempoTextChanged would run and parse the rounded
    // text back into the tempo.
    sidePanel_->getTempoBox().setText (juce::String (tempoBpm_, 3), juce::dontSendNotification);
    refreshPanelSummaries();
    if (onSyncToAudioEngine)
        onSyncToAudioEngine();
}

// The common path for switching a cell. Outside the grid nothing happens; otherwise the MIDI file,
// the engine and the WAV drag area all learn of the change. Paint strokes pass false for
// repaintCell because they repaint the cell themselves.
void StepSequencerComponent::setStep (int row, int step, bool active, bool repaintCell)
{
    if (! grid_.setStep (row, step, active))
        return;

    if (repaintCell)
        repaint (cellBounds (row, step));
    regenerateMidiFile();
    if (onSyncToAudioEngine)
        onSyncToAudioEngine();
    waveDragArea_->invalidate();
}

void StepSequencerComponent::addTrackRow (const TrackRowSpec& spec)
{
    grid_.addTrackRow (spec);
    config_.numRows = grid_.getConfiguredRowCount();
    config_.rowNames = grid_.getRowNames();
    // The flash list grows with the grid, and the new level starts at 0 so the added row does not
    // light up.
    rowHighlight_.resize ((size_t) grid_.getNumRows(), 0.0f);
    // A "G" button but no volume knob: the row plays at gain 1 until the row widgets are rebuilt.
    channelButtons_.push_back (makeChannelButton (grid_.getNumRows() - 1, spec.category));
    regenerateMidiFile();
    resized();
    repaint();
}

// Updates the grid, the copied configuration and the flash levels only; it neither lays out the
// widgets nor regenerates the MIDI file.
void StepSequencerComponent::resetRows (int count, const juce::StringArray& names)
{
    grid_.resetRows (count, names);
    config_.numRows = grid_.getConfiguredRowCount();
    config_.rowNames = grid_.getRowNames();
    rowHighlight_.resize ((size_t) grid_.getNumRows(), 0.0f);
    repaint();
}

// Sizes the row lists to the rows the grid already holds, so the grid's cells must be in place
// before this runs. Earlier thumbnails, colours, sample indices and play files are dropped, not
// carried over.
void StepSequencerComponent::sizeRowListsForRestore()
{
    grid_.fitRowListsToRows();
    const auto rows = (size_t) grid_.getNumRows();
    rowThumbnails_.clear();
    for (size_t i = 0; i < rows; ++i)
        rowThumbnails_.push_back (makeRowThumbnail());
    rowColours_.assign (rows, juce::Colour (0xff00ffff));
    rowSampleIndex_.assign (rows, -1);
    rowHighlight_.assign (rows, 0.0f);
    rowPlayFiles_.clear();
    rebuildChannelButtons();
}

void StepSequencerComponent::writeToTree (juce::ValueTree& tree) const
{
    SequencerStateTree::write (*this, tree);
}

void StepSequencerComponent::readFromTree (const juce::ValueTree& tree)
{
    SequencerStateTree::read (*this, tree);
}

void StepSequencerComponent::insertRowAt (int index)
{
    // The grid returns the index it really used, and every list below must insert at that one to
    // stay aligned.
    const int i = grid_.insertRowAt (index);
    // A list shorter than the index gets the value at its end: with 3 entries and i = 5 it goes in
    // at position 3.
    const auto insertAt = [i] (auto& list, auto value)
    { list.insert (list.begin() + juce::jmin (i, (int) list.size()), std::move (value)); };

    insertAt (rowThumbnails_, makeRowThumbnail());
    insertAt (rowColours_, juce::Colour (0xff00ffff));
    insertAt (rowSampleIndex_, -1);
    insertAt (rowHighlight_, 0.0f);
    // A play file list that ends before the new row has nothing to shift, so it is left alone.
    if (i <= (int) rowPlayFiles_.size())
        insertAt (rowPlayFiles_, juce::File());
    // The rows below keep their volumes: the new row gets a knob at 0 dB in its place.
    if (i <= (int) volumeKnobs_.size())
        insertAt (volumeKnobs_, makeVolumeKnob());
    config_.rowNames = grid_.getRowNames();
}

void StepSequencerComponent::setPatternRole (int row, int role)
{
    grid_.setPatternRole (row, role);
}

//==============================================================================
int StepSequencerComponent::gridTop() const
{
    const int rows = juce::jmax (grid_.getNumRows(), 1);
    const int blocks = (grid_.getNumBars() + 1) / 2;
    // The 46 pixels hold the controls above the grid, and spare height is split evenly. At height
    // 400 with one block of 4 rows of 40, (400 - 160 - 46) / 2 = 97, so the grid starts at 143.
    // Content that does not fit starts at 46.
    return 46 + juce::jmax (0, (getHeight() - blocks * rows * rowHeight_ - 46) / 2);
}

// The one source of cell geometry for painting and hit tests. A step wraps into a lower block
// after two bars: with 4 rows and 32 columns, step 35 of row 1 lands in column 3 on drawn row 5.
juce::Rectangle<int> StepSequencerComponent::cellBounds (int row, int step) const
{
    const int rows = juce::jmax (grid_.getNumRows(), 1);
    const int scrollBar = scrollBar_.isVisible() ? scrollBarWidth_ : 0;
    const int gridWidth = juce::jmax (0, getWidth() - scrollBar - sidePanelWidth_ - labelWidth_);
    const int columns = juce::jmax (grid_.getStepsPerBar() * juce::jmin (grid_.getNumBars(), 2), 1);
    const int cellWidth = gridWidth / columns;
    // Cells are square and centred in their slot: a 30 pixel row and 20 pixel column give min(26,
    // 18) = 18.
    const int size = juce::jmin (rowHeight_ - 4, cellWidth - 2);
    const int x = labelWidth_ + cellWidth * (step % columns) + (cellWidth - size) / 2;
    const int y = gridTop() - scrollOffset_ + rowHeight_ * (row + rows * (step / columns)) + (rowHeight_ - size) / 2;
    return { x, y, size, size };
}

juce::Rectangle<int> StepSequencerComponent::rowHeaderBounds (int row) const
{
    return { 0, gridTop() - scrollOffset_ + rowHeight_ * row, labelWidth_, rowHeight_ };
}

int StepSequencerComponent::rowAtY (juce::Point<int> point) const
{
    const int rows = juce::jmax (grid_.getNumRows(), 1);
    const int blocks = (grid_.getNumBars() + 1) / 2;
    const int r = (scrollOffset_ + point.y - gridTop()) / rowHeight_; // truncates toward zero
    if (r < 0 || r >= blocks * rows)
        return -1;
    // Folds lower blocks back onto the same rows: with 4 rows, drawn row 6 is row 2. An empty grid
    // counts as one row here, so callers compare the answer with the real row count.
    return r % rows;
}

//==============================================================================
void StepSequencerComponent::setClock (std::function<double()> nowMs,
                                       std::function<void (int, std::function<void()>)> callAfterDelay)
{
    // Neither function is checked; an empty one would throw when called.
    nowMs_ = std::move (nowMs);
    callAfterDelay_ = std::move (callAfterDelay);
}

// True only when start, stop and sync are all set; a partly connected engine does not count.
bool StepSequencerComponent::usesAudioEngine() const
{
    return onAudioEngineStart && onAudioEngineStop && onSyncToAudioEngine;
}

// Reading the position likewise needs all three queries, separately from the callbacks that
// control the engine.
bool StepSequencerComponent::pollsAudioEngine() const
{
    return getAudioEngineStep && getAudioEngineStepPhase && isAudioEnginePlaying;
}

int StepSequencerComponent::legacyStepMs() const
{
    return LegacyStepTiming::stepMs (grid_.getTotalSteps(), grid_.getNumBars(), grid_.getBeatsPerBar(), tempoBpm_);
}

// The wait depends on the step as well as the tempo, since swing is worked into it.
int StepSequencerComponent::legacyWaitAfter (int step) const
{
    return LegacyStepTiming::waitAfterStep (step, legacyStepMs(), LegacyStepTiming::swingShare (swingPercent_));
}

bool StepSequencerComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey)
    {
        togglePlayback();
        // Returning true consumes the key; other keys return false and pass on to the parent.
        return true;
    }
    return false;
}

void StepSequencerComponent::togglePlayback()
{
    SequencerTransport (*this).toggle();
}

void StepSequencerComponent::updateTransportButtons()
{
    playButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (isPlaying_ ? 0xff00aaaa : 0xff006666));
    stopButton_.setEnabled (isPlaying_);
}

void StepSequencerComponent::triggerRowsAtStep (int step)
{
    SequencerTransport (*this).triggerRowsAtStep (step);
}

void StepSequencerComponent::timerCallback()
{
    SequencerTransport (*this).tick();
}

void StepSequencerComponent::tempoTextChanged()
{
    const double value = sidePanel_->getTempoBox().getText().getDoubleValue();
    // Text that is not a number reads as 0 and gives 120. Other input is limited to 20 to 400, a
    // wider range than setTempo's: "10" becomes 20 and "500" becomes 400.
    tempoBpm_ = value > 0.0 ? juce::jlimit (20.0, 400.0, value) : 120.0;
    refreshPanelSummaries();
    restartStepTimer();
}

void StepSequencerComponent::swingChanged()
{
    swingPercent_ = sidePanel_->getSwingSlider().getValue();
    restartStepTimer();
}

void StepSequencerComponent::restartStepTimer()
{
    // While stopped, the timer keeps its present rate and the new tempo or swing is simply stored.
    if (! isPlaying_)
        return;
    startTimer (LegacyStepTiming::restartIntervalMs (currentStep_, grid_.getTotalSteps(), grid_.getNumBars(),
                                                     grid_.getBeatsPerBar(), tempoBpm_, swingPercent_));
}

//==============================================================================
RatchetEditorPopup* StepSequencerComponent::showRatchetEditor (int row, int step, juce::Point<int> screenPosition)
{
    // Both indices are checked before the cell vectors are indexed directly, which would be
    // undefined outside their range.
    if (row < 0 || row >= grid_.getNumRows())
    {
        juce::Logger::writeToLog ("[StepSequencer] ERROR: row out of bounds");
        return nullptr;
    }
    if (step < 0 || step >= (int) grid_.getCells()[(size_t) row].size())
    {
        juce::Logger::writeToLog ("[StepSequencer] ERROR: step out of bounds");
        return nullptr;
    }

    // This is a copy taken before the cell is switched on, so its active flag has to be set by
    // hand below. Changing it does not touch the grid.
    auto data = grid_.getStepData (row, step);
    if (! grid_.isStepActive (row, step))
    {
        setStep (row, step, true, true);
        data.active = true;
    }
    // Looked up once and captured by value, so previews keep this file for as long as the popup is
    // open.
    const auto file = getRowPlayFile (row);

    // The popup's callbacks can run after this component is gone. The safe pointer then gives null
    // and they do nothing.
    juce::Component::SafePointer<StepSequencerComponent> self (this);
    return RatchetEditorPopup::showPopup (
        data, screenPosition,
        [self, row, step] (const StepData& result)
        {
            if (auto* sequencer = self.getComponent())
                sequencer->applyRollToCell (row, step, result);
        },
        nullptr,
        [self, file] (const StepData& preview)
        {
            auto* sequencer = self.getComponent();
            if (sequencer != nullptr && sequencer->onPreviewRoll && file.existsAsFile())
                sequencer->onPreviewRoll (file, preview);
        });
}

// Stores the editor's result and runs the same follow-up work as setStep. If the grid no longer
// has the cell, nothing changes.
void StepSequencerComponent::applyRollToCell (int row, int step, const StepData& data)
{
    if (! grid_.applyRoll (row, step, data))
        return;

    regenerateMidiFile();
    waveDragArea_->invalidate();
    if (onSyncToAudioEngine)
        onSyncToAudioEngine();
    repaint (cellBounds (row, step));
}

//==============================================================================
int StepSequencerComponent::contentHeight() const
{
    const int blocks = (grid_.getNumBars() + 1) / 2;
    // Counted from the top of the component, so the space above the grid is included.
    return gridTop() + grid_.getNumRows() * rowHeight_ * blocks;
}

int StepSequencerComponent::maxWheelScroll() const
{
    // The whole content, header included, so the last rows can always be scrolled into view.
    return juce::jmax (0, contentHeight() - getHeight());
}

// Tries every cell against cellBounds, so a click matches exactly what is drawn. The gaps between
// cells belong to none and give -1 for both values.
std::pair<int, int> StepSequencerComponent::cellAt (juce::Point<int> point) const
{
    for (int r = 0; r < grid_.getNumRows(); ++r)
        for (int s = 0; s < (int) grid_.getCells()[(size_t) r].size(); ++s)
            if (cellBounds (r, s).contains (point))
                return { r, s };
    return { -1, -1 };
}

void StepSequencerComponent::paint (juce::Graphics& g)
{
    StepGridPainter (*this).paint (g);
}

// Places all child widgets and settles the scroll state. It is also called after scrolling and
// after changes to rows or bars, because the knobs and buttons must move with their rows.
void StepSequencerComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int top = gridTop();
    const int rows = grid_.getNumRows();
    const int blocks = (grid_.getNumBars() + 1) / 2;

    // Shown only when all rows fit with 38 pixels to spare: one block of 4 rows of 30 needs a
    // height of 158.
    populateButton_.setVisible (h >= rows * blocks * rowHeight_ + 38);
    populateButton_.setBounds (4, h - 26, labelWidth_ - 8, 22);

    playButton_.setVisible (h >= 100);
    stopButton_.setVisible (h >= 100);
    // Placed relative to the grid's top, so the two buttons follow it when the grid is centred.
    playButton_.setBounds (36, top - 24, 28, 22);
    stopButton_.setBounds (68, top - 24, 28, 22);

    sidePanel_->setBounds (w - sidePanelWidth_, 0, sidePanelWidth_, h);

    const int content = contentHeight();
    if (content > h)
    {
        scrollBar_.setVisible (true);
        // The content or the height may have changed since the last layout: 500 pixels of content
        // in a height of 300 allow offsets from 0 to 200.
        scrollOffset_ = juce::jlimit (0, content - h, scrollOffset_);
        // The limits go first, because the bar confines its current range to them. The
        // notifications are asynchronous and reach scrollBarMoved later, which ignores an
        // unchanged offset.
        scrollBar_.setRangeLimits (0.0, (double) content, juce::sendNotificationAsync);
        scrollBar_.setCurrentRange ((double) scrollOffset_, (double) h, juce::sendNotificationAsync);
        scrollBar_.setBounds (juce::jmax (0, w - sidePanelWidth_ - scrollBarGap_ - scrollBarWidth_), 0, scrollBarWidth_, h);
    }
    else
    {
        // A hidden bar also gives its width back to the cells, since cellBounds checks its
        // visibility.
        scrollBar_.setVisible (false);
        scrollBar_.setBounds ({});
        scrollOffset_ = 0;
    }

    for (size_t j = 0; j < channelButtons_.size(); ++j)
    {
        const int yj = top + (int) j * rowHeight_ - scrollOffset_;
        // There can be fewer knobs than buttons, as addTrackRow adds only a button.
        if (j < volumeKnobs_.size())
        {
            volumeKnobs_[j]->setBounds (labelWidth_ - 40, yj + 2, 18, rowHeight_ - 4);
            volumeKnobs_[j]->setVisible (true);
        }
        channelButtons_[j]->setBounds (labelWidth_ - 20, yj + 2, 18, rowHeight_ - 4);
        channelButtons_[j]->setVisible (true);
    }
    // Knobs beyond the last button are still positioned, but their visibility is left as it is.
    for (size_t j = channelButtons_.size(); j < volumeKnobs_.size(); ++j)
        volumeKnobs_[j]->setBounds (labelWidth_ - 40, top + (int) j * rowHeight_ - scrollOffset_ + 2, 18, rowHeight_ - 4);
    layoutBarButtons();
}

//==============================================================================
void StepSequencerComponent::mouseDown (const juce::MouseEvent& event)
{
    StepGridGestures (*this).press (event);
}

void StepSequencerComponent::mouseDrag (const juce::MouseEvent& event)
{
    StepGridGestures (*this).drag (event);
}

void StepSequencerComponent::mouseUp (const juce::MouseEvent& event)
{
    StepGridGestures (*this).release (event);
}

// Fades the bar in at once when the pointer is over it and out after a delay otherwise. Only the
// opacity is animated; the target bounds are its present ones.
void StepSequencerComponent::fadeScrollBar (bool pointerOverBar)
{
    if (! scrollBar_.isVisible())
        return;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (pointerOverBar)
    {
        animator.animateComponent (&scrollBar_, scrollBar_.getBounds(), 1.0f, 140, false, 1.0, 1.0);
        return;
    }

    delayedCalls_.callAfter (scrollBarFadeDelayMs_, [this]
    {
        // Checked again after the delay, since the bar may have been hidden or the pointer may
        // have come back.
        if (! scrollBar_.isVisible() || scrollBar_.isMouseOver())
            return;
        juce::Desktop::getInstance().getAnimator().animateComponent (&scrollBar_, scrollBar_.getBounds(), 0.0f, 180,
                                                                     false, 1.0, 1.0);
    });
}

void StepSequencerComponent::mouseMove (const juce::MouseEvent& event)
{
    fadeScrollBar (event.eventComponent == &scrollBar_);
    // Event positions are relative to the component that raised them, so only this component's own
    // moves can be used to find a bar button.
    if (event.eventComponent == this)
        selectBarButton (hoveredBarAt (event.getPosition()));
}

void StepSequencerComponent::mouseEnter (const juce::MouseEvent& event)
{
    if (event.eventComponent == &scrollBar_)
        fadeScrollBar (true);
}

// Reached on leaving either this component or its scroll bar; both start the fade and clear the
// bar selection.
void StepSequencerComponent::mouseExit (const juce::MouseEvent&)
{
    fadeScrollBar (false);
    selectBarButton (-1);
}

void StepSequencerComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Positive deltaY scrolls towards the top: 0.25 moves the offset by -10, from 50 to 40. The
    // limits hold it between 0 and the end of the content.
    scrollOffset_ = juce::jlimit (0, maxWheelScroll(), scrollOffset_ + juce::roundToInt (-40.0f * wheel.deltaY));
    if (scrollBar_.isVisible())
        scrollBar_.setCurrentRangeStart ((double) scrollOffset_, juce::sendNotificationAsync);
    resized();
    repaint();
}

void StepSequencerComponent::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar != &scrollBar_)
        return;
    const int offset = juce::jlimit (0, maxWheelScroll(), juce::jmax (0, (int) newRangeStart));
    // Stops the echo: positions set by resized() or the wheel come back here with the offset
    // already stored.
    if (offset == scrollOffset_)
        return;
    scrollOffset_ = offset;
    resized(); // the row widgets follow their rows
    repaint();
}

} // namespace tx5
