#include "sequencer/StepSequencerComponent.h"

#include "audio/SequencerAudioSource.h"
#include "core/AudioFormats.h"
#include "core/platform/UserFolders.h"
#include "sequencer/LegacyStepTiming.h"
#include "sequencer/MidiFileGenerator.h"
#include "sequencer/SequencerMidiNotes.h"

#include <cmath>

namespace tx5
{

namespace
{
// Thins out repaints of every sequencer that follows an audio engine.
int enginePollCounter = 0;

juce::uint32 lastCanRenderLogMs = 0;

const juce::Colour panelBackground { 0xff1a1a2e };
} // namespace

StepSequencerComponent::StepSequencerComponent()
    : nowMs_ ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      callAfterDelay_ ([] (int ms, std::function<void()> call) { juce::Timer::callAfterDelay (ms, std::move (call)); })
{
    registerBasicFormats (formatManager_);

    midiDragArea_ = std::make_unique<MidiDragArea>();
    waveDragArea_ = std::make_unique<WaveDragArea>();
    waveDragArea_->onCanRender = [this] { return canRenderPattern(); };
    waveDragArea_->onRenderStarting = [this] { renderInput_ = makeRenderInput(); };
    waveDragArea_->onRenderPattern = [this] (double& sampleRate, const std::function<void (float)>& progress)
    { return renderPatternToAudio (sampleRate, progress); };

    wireWidgets();
    initialise (Config());
}

StepSequencerComponent::~StepSequencerComponent()
{
    stopTimer();
    scrollBar_.removeListener (this);
    // The WAV area waits for a running render, which reads renderInput_: it goes first.
    waveDragArea_.reset();
}

void StepSequencerComponent::wireWidgets()
{
    for (auto* label : { &tempoLabel_, &barsLabel_, &gridLabel_, &swingLabel_, &bufferLabel_, &genreLabel_,
                         &variationLabel_ })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xffe0e0e0));
        label->setFont (juce::Font (11.0f));
        sidePanel_.addAndMakeVisible (*label);
    }

    tempoBox_.setInputRestrictions (6, "0123456789.");
    tempoBox_.setText ("120", juce::dontSendNotification);
    tempoBox_.onTextChange = [this] { tempoTextChanged(); };
    sidePanel_.addAndMakeVisible (tempoBox_);

    barsBox_.addItem ("1", 1);
    barsBox_.addItem ("2", 2);
    barsBox_.addItem ("4", 4);
    barsBox_.setSelectedId (1, juce::dontSendNotification);
    barsBox_.onChange = [this]
    {
        if (barsBox_.getSelectedId() > 0)
            setBars (barsBox_.getSelectedId());
    };

    for (int steps : { 4, 8, 12, 16 })
        gridBox_.addItem (juce::String (steps), steps);
    gridBox_.setSelectedId (16, juce::dontSendNotification);
    gridBox_.onChange = [this]
    {
        if (gridBox_.getSelectedId() > 0)
            setSteps (gridBox_.getSelectedId() * grid_.getNumBars());
    };

    for (auto* box : { &barsBox_, &gridBox_ })
    {
        box->setColour (juce::ComboBox::textColourId, juce::Colours::white);
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2a2a4a));
        box->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff00ffff).withAlpha (0.3f));
        sidePanel_.addAndMakeVisible (*box);
    }

    for (int size : { 128, 256, 512, 1024, 2048 })
        bufferBox_.addItem (juce::String (size) + " samples", size);
    bufferBox_.setSelectedId (512, juce::dontSendNotification);
    bufferBox_.onChange = [this]
    {
        if (bufferBox_.getSelectedId() > 0 && onBufferSizeChanged)
            onBufferSizeChanged (bufferBox_.getSelectedId());
    };
    sidePanel_.addChildComponent (bufferBox_);
    bufferLabel_.setVisible (false);
    genreLabel_.setVisible (false);

    swingSlider_.setSliderStyle (juce::Slider::LinearHorizontal);
    swingSlider_.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    swingSlider_.setRange (0.0, 75.0, 1.0);
    swingSlider_.setValue (0.0, juce::dontSendNotification);
    swingSlider_.setDoubleClickReturnValue (true, 0.0);
    swingSlider_.onValueChange = [this] { swingChanged(); };
    sidePanel_.addAndMakeVisible (swingSlider_);

    variationSlider_.setSliderStyle (juce::Slider::LinearHorizontal);
    variationSlider_.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    variationSlider_.setRange (0.0, 1.0, 0.01);
    variationSlider_.setValue (variationAmount_, juce::dontSendNotification);
    variationSlider_.setDoubleClickReturnValue (true, 0.0);
    variationSlider_.onValueChange = [this] { variationAmount_ = variationSlider_.getValue(); };
    sidePanel_.addAndMakeVisible (variationSlider_);

    for (auto* button : { &patternsButton_, &generateButton_, &clearButton_, &learnButton_ })
        sidePanel_.addAndMakeVisible (*button);

    playButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff006666));
    playButton_.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff00aaaa));
    playButton_.setTooltip ("Start playback (Space)");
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
    addChildComponent (populateButton_);

    scrollBar_.setAutoHide (false);
    scrollBar_.setAlpha (0.0f);
    scrollBar_.addListener (this);
    addChildComponent (scrollBar_);

    sidePanel_.addAndMakeVisible (*midiDragArea_);
    sidePanel_.addAndMakeVisible (*waveDragArea_);
    addAndMakeVisible (sidePanel_);
}

void StepSequencerComponent::initialise (const Config& config)
{
    config_ = config;
    grid_.initialise (config.numRows, config.numSteps, config.rowNames);
    grid_.setBeatsPerBar (config.beatsPerBar);
    config_.numRows = grid_.getConfiguredRowCount();
    config_.rowNames = grid_.getRowNames();

    rowThumbnails_.clear();
    rowColours_.clear();
    rowSampleIndex_.clear();
    for (int i = 0; i < config.numRows; ++i)
    {
        rowThumbnails_.push_back (std::make_unique<juce::AudioThumbnail> (512, formatManager_, thumbnailCache_));
        rowColours_.push_back (juce::Colour (0xff00ffff));
        rowSampleIndex_.push_back (-1);
    }
    rowHighlight_.assign ((size_t) grid_.getNumRows(), 0.0f);
    rhythmicDbLoaded_ = false;

    rebuildVolumeKnobs();

    setWantsKeyboardFocus (true);
    if (getHeight() > 0)
        preferredHeight_ = getHeight();
    startTimerHz (30);
    setInterceptsMouseClicks (true, true);
    resized();
    repaint();
}

void StepSequencerComponent::rebuildVolumeKnobs()
{
    volumeKnobs_.clear();
    for (int row = 0; row < grid_.getConfiguredRowCount(); ++row)
    {
        auto knob = std::make_unique<VolumeKnobButton>();
        knob->onValueChange = [this, row] (float dB) { onRowVolumeKnobChanged (row, dB); };
        addAndMakeVisible (*knob);
        volumeKnobs_.push_back (std::move (knob));
    }
}

void StepSequencerComponent::onRowVolumeKnobChanged (int row, float dB)
{
    if (onVolumeChanged)
        onVolumeChanged (dB);
    if (onRowVolumeChanged)
        onRowVolumeChanged (row, VolumeKnobButton::gainForDb (dB));
}

VolumeKnobButton* StepSequencerComponent::getVolumeKnob (int row) const
{
    return row >= 0 && row < (int) volumeKnobs_.size() ? volumeKnobs_[(size_t) row].get() : nullptr;
}

float StepSequencerComponent::getRowGain (int row) const
{
    if (auto* knob = getVolumeKnob (row))
        return VolumeKnobButton::gainForDb (knob->getValueDb());
    return 1.0f;
}

void StepSequencerComponent::setBars (int bars)
{
    if (! grid_.setBars (bars))
        return;

    config_.numSteps = grid_.getTotalSteps();
    const int b = grid_.getNumBars();
    if (barsBox_.indexOfItemId (b) >= 0)
        barsBox_.setSelectedId (b, juce::dontSendNotification);
    regenerateMidiFile();
    resized();
    repaint();
}

void StepSequencerComponent::setSteps (int totalSteps)
{
    if (! grid_.setSteps (totalSteps))
        return;

    config_.numSteps = grid_.getTotalSteps();
    regenerateMidiFile();
    repaint();
    const int perBar = grid_.getTotalSteps() / juce::jmax (grid_.getNumBars(), 1);
    if (gridBox_.indexOfItemId (perBar) >= 0)
        gridBox_.setSelectedId (perBar, juce::dontSendNotification);
}

void StepSequencerComponent::setTempo (double bpm)
{
    // NaN fails the comparison and falls to the floor.
    tempoBpm_ = bpm >= 30.0 ? juce::jmin (bpm, 300.0) : 30.0;
    tempoBox_.setText (juce::String (tempoBpm_, 3), juce::dontSendNotification);
    if (onSyncToAudioEngine)
        onSyncToAudioEngine();
}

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
    rowHighlight_.resize ((size_t) grid_.getNumRows(), 0.0f);
    regenerateMidiFile();
    resized();
    repaint();
}

void StepSequencerComponent::resetRows (int count, const juce::StringArray& names)
{
    grid_.resetRows (count, names);
    config_.numRows = grid_.getConfiguredRowCount();
    config_.rowNames = grid_.getRowNames();
    rowHighlight_.resize ((size_t) grid_.getNumRows(), 0.0f);
    repaint();
}

void StepSequencerComponent::insertRowAt (int index)
{
    const int i = grid_.insertRowAt (index);
    rowThumbnails_.insert (rowThumbnails_.begin() + juce::jmin (i, (int) rowThumbnails_.size()),
                           std::make_unique<juce::AudioThumbnail> (512, formatManager_, thumbnailCache_));
    rowColours_.insert (rowColours_.begin() + juce::jmin (i, (int) rowColours_.size()), juce::Colour (0xff00ffff));
    rowSampleIndex_.insert (rowSampleIndex_.begin() + juce::jmin (i, (int) rowSampleIndex_.size()), -1);
    rowHighlight_.insert (rowHighlight_.begin() + juce::jmin (i, (int) rowHighlight_.size()), 0.0f);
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
    return 46 + juce::jmax (0, (getHeight() - blocks * rows * rowHeight_ - 46) / 2);
}

juce::Rectangle<int> StepSequencerComponent::cellBounds (int row, int step) const
{
    const int rows = juce::jmax (grid_.getNumRows(), 1);
    const int scrollBar = scrollBar_.isVisible() ? scrollBarWidth_ : 0;
    const int gridWidth = juce::jmax (0, getWidth() - scrollBar - sidePanelWidth_ - labelWidth_);
    const int columns = juce::jmax (grid_.getStepsPerBar() * juce::jmin (grid_.getNumBars(), 2), 1);
    const int cellWidth = gridWidth / columns;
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
    return r % rows;
}

//==============================================================================
void StepSequencerComponent::setClock (std::function<double()> nowMs,
                                       std::function<void (int, std::function<void()>)> callAfterDelay)
{
    nowMs_ = std::move (nowMs);
    callAfterDelay_ = std::move (callAfterDelay);
}

bool StepSequencerComponent::usesAudioEngine() const
{
    return onAudioEngineStart && onAudioEngineStop && onSyncToAudioEngine;
}

bool StepSequencerComponent::pollsAudioEngine() const
{
    return getAudioEngineStep && getAudioEngineStepPhase && isAudioEnginePlaying;
}

int StepSequencerComponent::legacyStepMs() const
{
    return LegacyStepTiming::stepMs (grid_.getTotalSteps(), grid_.getNumBars(), grid_.getBeatsPerBar(), tempoBpm_);
}

int StepSequencerComponent::legacyWaitAfter (int step) const
{
    return LegacyStepTiming::waitAfterStep (step, legacyStepMs(), LegacyStepTiming::swingShare (swingPercent_));
}

bool StepSequencerComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey)
    {
        togglePlayback();
        return true;
    }
    return false;
}

void StepSequencerComponent::togglePlayback()
{
    if (isPlaying_)
    {
        if (usesAudioEngine())
        {
            juce::Logger::writeToLog ("[StepSequencer] Stopping AUDIO ENGINE playback");
            onAudioEngineStop();
        }
        isPlaying_ = false;
        startTimerHz (30);
        stepPhase_ = 0.0;
        updateTransportButtons();
        repaint();
        return;
    }

    if (onPreloadSamples)
    {
        juce::Array<juce::File> files;
        for (const auto& file : grid_.getRowFiles())
            if (file.existsAsFile())
                files.addIfNotAlreadyThere (file);
        if (! files.isEmpty())
            onPreloadSamples (files);
    }

    if (usesAudioEngine())
    {
        juce::Logger::writeToLog ("[StepSequencer] Starting AUDIO ENGINE playback");
        onSyncToAudioEngine();
        onAudioEngineStart();
        isPlaying_ = true;
        currentStep_ = 0;
        startTimerHz (30);
    }
    else
    {
        juce::Logger::writeToLog ("[StepSequencer] Starting LEGACY Timer playback");
        isPlaying_ = true;
        currentStep_ = 0;
        currentStepDurationMs_ = legacyWaitAfter (0);
        lastStepTimeMs_ = nowMs_();
        triggerRowsAtStep (0);
        startTimerHz (60);
    }
    stepPhase_ = 0.0;
    updateTransportButtons();
}

void StepSequencerComponent::updateTransportButtons()
{
    playButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (isPlaying_ ? 0xff00aaaa : 0xff006666));
    stopButton_.setEnabled (isPlaying_);
}

void StepSequencerComponent::triggerRowsAtStep (int step)
{
    if (! onTriggerSample)
        return;

    const bool anySolo = grid_.anyRowSoloed();
    const int totalSteps = grid_.getTotalSteps();

    for (int k = 0; k < grid_.getNumRows(); ++k)
    {
        if (! grid_.isStepActive (k, step) || k >= (int) grid_.getRowFiles().size())
            continue;
        if (anySolo && ! grid_.isRowSoloed (k))
            continue;
        const auto file = grid_.getRowFile (k);
        if (! file.existsAsFile())
            continue;

        const float gain = getRowGain (k);
        const auto& d = grid_.getStepData (k, step);

        if (! d.hasRoll())
        {
            onTriggerSample (k, file, gain, 0.5f);
            continue;
        }

        int spanMs = currentStepDurationMs_;
        if (d.sourceStepCount != 0 && d.sourceStepCount != totalSteps)
            spanMs = totalSteps * spanMs / d.sourceStepCount;

        for (const auto& hit : generateRollHits (d.rollStyle, d.rollCount, d.velocity, d.velocityShape, d.rollIntensity))
        {
            const int delay = (int) (hit.first * (float) spanMs);
            if (delay <= 0)
            {
                onTriggerSample (k, file, gain, 0.5f);
                continue;
            }
            callAfterDelay_ (delay, [trigger = onTriggerSample, k, file, gain]
            {
                trigger (k, file, gain, 0.5f);
            });
        }
    }
}

void StepSequencerComponent::timerCallback()
{
    const double now = nowMs_();
    bool repaintDue = false;

    if (pollsAudioEngine())
    {
        if (isAudioEnginePlaying())
        {
            const int step = getAudioEngineStep();
            const float phase = getAudioEngineStepPhase();
            if (step != currentStep_)
            {
                currentStep_ = step;
                repaintDue = true;
            }
            stepPhase_ = phase;
            if (! isPlaying_)
            {
                isPlaying_ = true;
                repaintDue = true;
            }
            if ((++enginePollCounter % 2) == 0)
                repaintDue = true;
        }
        else if (isPlaying_)
        {
            isPlaying_ = false;
            stepPhase_ = 0.0;
            repaintDue = true;
        }
    }
    else if (isPlaying_)
    {
        const int totalSteps = grid_.getTotalSteps();
        if (totalSteps > 0)
        {
            if (currentStepDurationMs_ < 1)
            {
                currentStepDurationMs_ = legacyWaitAfter (currentStep_);
                lastStepTimeMs_ = now;
            }

            double elapsed = now - lastStepTimeMs_;
            bool advanced = false;
            while (elapsed >= currentStepDurationMs_)
            {
                const int endedWait = currentStepDurationMs_;
                currentStep_ = (currentStep_ + 1) % totalSteps;
                triggerRowsAtStep (currentStep_);
                lastStepTimeMs_ += endedWait;
                currentStepDurationMs_ = legacyWaitAfter (currentStep_);
                elapsed = now - lastStepTimeMs_;
                advanced = true;
            }
            stepPhase_ = currentStepDurationMs_ >= 1 ? juce::jlimit (0.0, 1.0, elapsed / currentStepDurationMs_) : 0.0;
            repaintDue = repaintDue || advanced;
        }
        startTimerHz (120);
    }
    else
    {
        startTimerHz (15);
        if ((++stoppedTickCount_ % 2) == 0)
            repaintDue = true;
    }

    for (auto& level : rowHighlight_)
    {
        if (level > 0.0f)
        {
            level = juce::jmax (0.0f, level - 0.06f);
            repaintDue = true;
        }
    }

    if (repaintDue)
        repaint();
}

void StepSequencerComponent::tempoTextChanged()
{
    const double value = tempoBox_.getText().getDoubleValue();
    tempoBpm_ = value > 0.0 ? juce::jlimit (20.0, 400.0, value) : 120.0;
    restartStepTimer();
}

void StepSequencerComponent::swingChanged()
{
    swingPercent_ = swingSlider_.getValue();
    restartStepTimer();
}

void StepSequencerComponent::restartStepTimer()
{
    if (! isPlaying_)
        return;
    startTimer (LegacyStepTiming::restartIntervalMs (currentStep_, grid_.getTotalSteps(), grid_.getNumBars(),
                                                     grid_.getBeatsPerBar(), tempoBpm_, swingPercent_));
}

//==============================================================================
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

    std::vector<int> overrides;
    if (auto* notes = SequencerMidiNotes::find())
    {
        overrides.assign ((size_t) grid_.getNumRows(), -1);
        int resolved = 0;
        for (int j = 0; j < grid_.getNumRows(); ++j)
        {
            if (j >= (int) grid_.getRowFiles().size())
                continue;
            const auto rowFile = grid_.getRowFile (j);
            if (! rowFile.existsAsFile())
                continue;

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

void StepSequencerComponent::registerRowSampleForMidi (const juce::File& file)
{
    if (! file.existsAsFile())
        return;
    if (auto* notes = SequencerMidiNotes::find())
        notes->registerSampleAtNextFreeNote (file);
}

bool StepSequencerComponent::canRenderPattern() const
{
    const bool result = tx5::canRenderPattern (grid_.getCells(), grid_.getRowFiles());

    const auto now = juce::Time::getMillisecondCounter();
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
    input.rowFiles = grid_.getRowFiles();
    input.tempoBpm = tempoBpm_;
    input.swingPercent = swingPercent_;
    input.beats = grid_.getPatternBeats();
    input.totalSteps = grid_.getTotalSteps();
    return input;
}

std::unique_ptr<juce::AudioBuffer<float>> StepSequencerComponent::renderPatternToAudio (
    double& sampleRate, const std::function<void (float)>& progress)
{
    return renderPattern (renderInput_, sampleRate, progress);
}

//==============================================================================
void StepSequencerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (grid_.getNumRows() == 0)
        return;

    for (int r = 0; r < grid_.getNumRows(); ++r)
    {
        const auto header = rowHeaderBounds (r);
        g.setColour (juce::Colour (0xfff5f5f5).withAlpha (0.5f));
        g.setFont (juce::Font (10.0f));
        g.drawText (grid_.getRowName (r), header.withTrimmedLeft (40).reduced (4, 0), juce::Justification::centredLeft,
                    true);

        for (int s = 0; s < grid_.getTotalSteps(); ++s)
        {
            const auto cell = cellBounds (r, s).toFloat();
            auto colour = grid_.isStepActive (r, s) ? config_.cellOnColour : config_.cellOffColour;
            if (isPlaying_ && s == currentStep_ && grid_.isStepActive (r, s))
                colour = colour.brighter ((float) (0.6 - 0.3 * stepPhase_));
            g.setColour (colour);
            g.fillRoundedRectangle (cell.reduced (1.0f), 3.0f);
        }
    }
}

void StepSequencerComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int top = gridTop();

    playButton_.setVisible (h >= 100);
    stopButton_.setVisible (h >= 100);
    playButton_.setBounds (36, top - 24, 28, 22);
    stopButton_.setBounds (68, top - 24, 28, 22);

    sidePanel_.setBounds (w - sidePanelWidth_, 0, sidePanelWidth_, h);
    const int inner = juce::jmax (10, sidePanelWidth_ - 16);
    midiDragArea_->setBounds (8, 8, inner, 40);
    waveDragArea_->setBounds (8, 56, inner, 40);

    int y = 104;
    const auto row = [&y, inner] (juce::Component& label, juce::Component& control)
    {
        label.setBounds (4, y + 3, 40, 16);
        control.setBounds (48, y, inner - 44, 22);
        y += 25;
    };
    row (tempoLabel_, tempoBox_);
    row (barsLabel_, barsBox_);
    row (gridLabel_, gridBox_);
    row (swingLabel_, swingSlider_);
    for (auto* button : { &patternsButton_, &generateButton_, &clearButton_, &learnButton_ })
    {
        button->setBounds (4, y, inner, 22);
        y += 26;
    }
    variationLabel_.setBounds (4, y, inner, 14);
    variationSlider_.setBounds (4, y + 16, inner, 20);

    for (size_t j = 0; j < volumeKnobs_.size(); ++j)
        volumeKnobs_[j]->setBounds (labelWidth_ - 40, top + (int) j * rowHeight_ - scrollOffset_ + 2, 18,
                                    rowHeight_ - 4);
}

//==============================================================================
bool StepSequencerComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    return false;
}

void StepSequencerComponent::filesDropped (const juce::StringArray&, int, int) {}

bool StepSequencerComponent::isInterestedInDragSource (const SourceDetails&)
{
    return false;
}

void StepSequencerComponent::itemDropped (const SourceDetails&) {}

void StepSequencerComponent::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    scrollOffset_ = juce::jmax (0, (int) newRangeStart);
    repaint();
}

} // namespace tx5
