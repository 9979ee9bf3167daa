#include "sequencer/StepSequencerComponent.h"

#include "audio/SequencerAudioSource.h"
#include "core/AudioFormats.h"
#include "core/FileUtils.h"
#include "core/platform/UserFolders.h"
#include "sequencer/LegacyStepTiming.h"
#include "sequencer/MidiFileGenerator.h"
#include "sequencer/PatternDatabaseLoader.h"
#include "sequencer/PatternSource.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/SequencerPatternActions.h"
#include "sequencer/SequencerPatternRules.h"
#include "sequencer/SequencerMidiNotes.h"
#include "sequencer/SequencerRowMenus.h"
#include "sequencer/SequencerStateTree.h"
#include "sequencer/SequencerTransport.h"
#include "sequencer/StepGridGestures.h"
#include "sequencer/StepGridPainter.h"
#include "sequencer/UserPatternDatabase.h"

#include <cmath>

namespace tx5
{

namespace
{
juce::uint32 lastCanRenderLogMs = 0;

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
    sidePanel_ = std::make_unique<SequencerSidePanel> (*midiDragArea_, *waveDragArea_);

    wireWidgets();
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
        if (sidePanel_->getBarsBox().getSelectedId() > 0)
            setBars (sidePanel_->getBarsBox().getSelectedId());
    };
    panel.getGridBox().onChange = [this]
    {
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
    scrollBar_.addMouseListener (this, false);
    addChildComponent (scrollBar_);

    addAndMakeVisible (*sidePanel_);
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

    buildSidePanel();
    juce::Logger::writeToLog ("[StepSequencer] User pattern database: "
                              + juce::String (UserPatternDatabase::getInstance().getPatternCount()) + " patterns");
    refreshPanelSummaries();
    rhythmicDbLoaded_ = false;
    rebuildVolumeKnobs();
    rebuildBarButtons();

    setWantsKeyboardFocus (true);
    if (getHeight() > 0)
        preferredHeight_ = getHeight();
    startTimerHz (30);
    setInterceptsMouseClicks (true, true);
    resized();
    repaint();
}

std::unique_ptr<VolumeKnobButton> StepSequencerComponent::makeVolumeKnob()
{
    auto knob = std::make_unique<VolumeKnobButton>();
    auto* raw = knob.get();
    // The row is looked up at call time: knobs move with their rows.
    knob->onValueChange = [this, raw] (float dB) { onRowVolumeKnobChanged (raw, dB); };
    addAndMakeVisible (*knob);
    return knob;
}

void StepSequencerComponent::rebuildVolumeKnobs()
{
    volumeKnobs_.clear();
    channelButtons_.clear();
    for (int row = 0; row < grid_.getConfiguredRowCount(); ++row)
    {
        volumeKnobs_.push_back (makeVolumeKnob());
        channelButtons_.push_back (makeChannelButton (row, grid_.getRowCategory (row)));
    }
}

std::unique_ptr<ChannelGenerateButton> StepSequencerComponent::makeChannelButton (int row, DrumCategory category)
{
    auto button = std::make_unique<ChannelGenerateButton> (row, (int) category, [this] (int r) { onChannelGenerate (r); });
    addAndMakeVisible (*button);
    return button;
}

void StepSequencerComponent::rebuildChannelButtons()
{
    const int rows = grid_.getNumRows();
    if (rows > 0)
            grid_.setRowCategory (rows - 1, grid_.getRowCategory (rows - 1)); // pads the category list with Other

    channelButtons_.clear();
    for (int row = 0; row < rows; ++row)
        channelButtons_.push_back (makeChannelButton (row, grid_.getRowCategory (row)));

    volumeKnobs_.resize ((size_t) juce::jmin ((int) volumeKnobs_.size(), rows));
    while ((int) volumeKnobs_.size() < rows)
        volumeKnobs_.push_back (makeVolumeKnob());

    if (onRowVolumeChanged)
        for (int row = 0; row < rows; ++row)
            onRowVolumeChanged (row, getRowGain (row));

    resized();
}

void StepSequencerComponent::onRowVolumeKnobChanged (const VolumeKnobButton* knob, float dB)
{
    int row = -1;
    for (size_t i = 0; i < volumeKnobs_.size(); ++i)
        if (volumeKnobs_[i].get() == knob)
            row = (int) i;
    if (row < 0)
        return;

    if (onVolumeChanged)
        onVolumeChanged (dB);
    if (onRowVolumeChanged)
        onRowVolumeChanged (row, VolumeKnobButton::gainForDb (dB));
}

ChannelGenerateButton* StepSequencerComponent::getChannelButton (int row) const
{
    return row >= 0 && row < (int) channelButtons_.size() ? channelButtons_[(size_t) row].get() : nullptr;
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
    rebuildBarButtons();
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
    const int perBar = grid_.getTotalSteps() / juce::jmax (grid_.getNumBars(), 1);
    if (sidePanel_->getGridBox().indexOfItemId (perBar) >= 0)
        sidePanel_->getGridBox().setSelectedId (perBar, juce::dontSendNotification);
}

void StepSequencerComponent::setTempo (double bpm)
{
    // NaN fails the comparison and falls to the floor.
    tempoBpm_ = bpm >= 30.0 ? juce::jmin (bpm, 300.0) : 30.0;
    sidePanel_->getTempoBox().setText (juce::String (tempoBpm_, 3), juce::dontSendNotification);
    refreshPanelSummaries();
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
    // A "G" button but no volume knob: the row plays at gain 1 until the row widgets are rebuilt.
    channelButtons_.push_back (makeChannelButton (grid_.getNumRows() - 1, spec.category));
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

void StepSequencerComponent::sizeRowListsForRestore()
{
    grid_.fitRowListsToRows();
    const auto rows = (size_t) grid_.getNumRows();
    rowThumbnails_.clear();
    for (size_t i = 0; i < rows; ++i)
        rowThumbnails_.push_back (std::make_unique<juce::AudioThumbnail> (512, formatManager_, thumbnailCache_));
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
    const int i = grid_.insertRowAt (index);
    const auto insertAt = [i] (auto& list, auto value)
    { list.insert (list.begin() + juce::jmin (i, (int) list.size()), std::move (value)); };

    insertAt (rowThumbnails_, std::make_unique<juce::AudioThumbnail> (512, formatManager_, thumbnailCache_));
    insertAt (rowColours_, juce::Colour (0xff00ffff));
    insertAt (rowSampleIndex_, -1);
    insertAt (rowHighlight_, 0.0f);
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
    const bool result = tx5::canRenderPattern (grid_.getCells(), makeRenderInput().rowFiles);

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
    for (int row = 0; row < (int) grid_.getRowFiles().size(); ++row)
        input.rowFiles.push_back (getRowPlayFile (row));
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
juce::File StepSequencerComponent::getRowPlayFile (int row) const
{
    if (row >= 0 && row < (int) rowPlayFiles_.size() && rowPlayFiles_[(size_t) row] != juce::File())
        return rowPlayFiles_[(size_t) row];
    return grid_.getRowFile (row);
}

juce::Colour StepSequencerComponent::getRowColour (int row) const
{
    if (row >= 0 && row < (int) rowColours_.size())
        return rowColours_[(size_t) row];
    return juce::Colour (0xff00ffff);
}

int StepSequencerComponent::getRowSampleIndex (int row) const
{
    return row >= 0 && row < (int) rowSampleIndex_.size() ? rowSampleIndex_[(size_t) row] : -1;
}

const juce::AudioThumbnail* StepSequencerComponent::getRowThumbnail (int row) const
{
    return row >= 0 && row < (int) rowThumbnails_.size() ? rowThumbnails_[(size_t) row].get() : nullptr;
}

float StepSequencerComponent::getRowHighlight (int row) const
{
    return row >= 0 && row < (int) rowHighlight_.size() ? rowHighlight_[(size_t) row] : 0.0f;
}

bool StepSequencerComponent::isAcceptedSampleFile (const juce::String& path)
{
    const juce::File file (path);
    return ! file.isDirectory() && hasExtensionIgnoringCase (file, { "wav", "aif", "aiff" });
}

void StepSequencerComponent::assignSampleToRow (int row, const juce::File& file)
{
    if (row < 0)
        return;

    grid_.setRowFile (row, file);
    if (row < (int) rowPlayFiles_.size())
        rowPlayFiles_[(size_t) row] = juce::File();
    registerRowSampleForMidi (file);
    if (row < grid_.getRowNames().size())
    {
        grid_.setRowName (row, file.getFileNameWithoutExtension());
        config_.rowNames = grid_.getRowNames();
    }
    if (onRowSampleChanged)
        onRowSampleChanged (row, file);
    updateRowThumbnail (row, file);
}

void StepSequencerComponent::updateRowThumbnail (int row, const juce::File& file)
{
    if (row < 0)
        return;

    while ((int) rowThumbnails_.size() <= row)
        rowThumbnails_.push_back (std::make_unique<juce::AudioThumbnail> (512, formatManager_, thumbnailCache_));
    while ((int) rowColours_.size() <= row)
        rowColours_.push_back (juce::Colour (0xff00ffff));
    while ((int) rowSampleIndex_.size() <= row)
        rowSampleIndex_.push_back (-1);

    auto& thumbnail = *rowThumbnails_[(size_t) row];
    if (file.existsAsFile())
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
        if (reader != nullptr)
        {
            reader.reset();
            thumbnail.setSource (new juce::FileInputSource (file));
        }
        else
        {
            juce::Logger::writeToLog ("[StepSequencer] Failed to create reader for: " + file.getFileName());
            thumbnail.clear();
        }

        if (getColourForFile)
            rowColours_[(size_t) row] = getColourForFile (file);
        else if (row < grid_.getNumRows())
            rowColours_[(size_t) row] = getDrumCategoryColour (grid_.getRowCategory (row));
        else
            rowColours_[(size_t) row] = juce::Colour (0xff00ffff);

        rowSampleIndex_[(size_t) row] = getSampleIndexForFile ? getSampleIndexForFile (file) : -1;
        waveDragArea_->invalidate();
    }
    else
    {
        thumbnail.clear();
        rowColours_[(size_t) row] = juce::Colour (0xff00ffff);
        rowSampleIndex_[(size_t) row] = -1;
    }
    repaint();
}

void StepSequencerComponent::updateThumbnailForFile (const juce::String& oldPath, const juce::File& editedFile)
{
    bool matched = false;
    for (int row = 0; row < (int) grid_.getRowFiles().size(); ++row)
    {
        // Paths are compared exactly: two Linux files may differ only in case.
        if (grid_.getRowFile (row).getFullPathName() != oldPath)
            continue;

        if (row < (int) rowThumbnails_.size())
            rowThumbnails_[(size_t) row]->setSource (new juce::FileInputSource (editedFile));
        if ((int) rowPlayFiles_.size() <= row)
            rowPlayFiles_.resize ((size_t) row + 1);
        rowPlayFiles_[(size_t) row] = editedFile;
        waveDragArea_->invalidate();
        matched = true;
    }
    if (matched && onSyncToAudioEngine)
        onSyncToAudioEngine();
    repaint();
}

//==============================================================================
void StepSequencerComponent::rowsChanged()
{
    config_.rowNames = grid_.getRowNames();
    rebuildChannelButtons();
    regenerateMidiFile();
    if (onSyncToAudioEngine)
        onSyncToAudioEngine();
    waveDragArea_->invalidate();
    repaint();
}

void StepSequencerComponent::toggleRowLock (int row)
{
    grid_.setRowLocked (row, ! grid_.isRowLocked (row));
    repaint();
}

void StepSequencerComponent::toggleRowSolo (int row)
{
    grid_.setRowSoloed (row, ! grid_.isRowSoloed (row));
    if (onSyncToAudioEngine)
        onSyncToAudioEngine();
    repaint();
}

void StepSequencerComponent::removeRow (int row)
{
    if (! grid_.removeRow (row))
        return;

    const auto eraseAt = [row] (auto& list)
    {
        if (row < (int) list.size())
            list.erase (list.begin() + row);
    };
    eraseAt (rowThumbnails_);
    eraseAt (rowColours_);
    eraseAt (rowSampleIndex_);
    eraseAt (rowHighlight_);
    eraseAt (rowPlayFiles_);
    eraseAt (volumeKnobs_);
    rowsChanged();
}

void StepSequencerComponent::moveRow (int row, int delta)
{
    const int other = row + delta;
    if (! grid_.swapRows (row, other))
        return;

    const auto swapAt = [row, other] (auto& list)
    {
        if (row < (int) list.size() && other < (int) list.size())
            std::swap (list[(size_t) row], list[(size_t) other]);
    };
    swapAt (rowThumbnails_);
    swapAt (rowColours_);
    swapAt (rowSampleIndex_);
    swapAt (rowHighlight_);
    swapAt (rowPlayFiles_);
    swapAt (volumeKnobs_);
    rowsChanged();
}

//==============================================================================
RatchetEditorPopup* StepSequencerComponent::showRatchetEditor (int row, int step, juce::Point<int> screenPosition)
{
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

    auto data = grid_.getStepData (row, step);
    if (! grid_.isStepActive (row, step))
    {
        setStep (row, step, true, true);
        data.active = true;
    }
    const auto file = getRowPlayFile (row);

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
    return gridTop() + grid_.getNumRows() * rowHeight_ * blocks;
}

int StepSequencerComponent::maxWheelScroll() const
{
    // The whole content, header included, so the last rows can always be scrolled into view.
    return juce::jmax (0, contentHeight() - getHeight());
}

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

void StepSequencerComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int top = gridTop();
    const int rows = grid_.getNumRows();
    const int blocks = (grid_.getNumBars() + 1) / 2;

    populateButton_.setVisible (h >= rows * blocks * rowHeight_ + 38);
    populateButton_.setBounds (4, h - 26, labelWidth_ - 8, 22);

    playButton_.setVisible (h >= 100);
    stopButton_.setVisible (h >= 100);
    playButton_.setBounds (36, top - 24, 28, 22);
    stopButton_.setBounds (68, top - 24, 28, 22);

    sidePanel_->setBounds (w - sidePanelWidth_, 0, sidePanelWidth_, h);

    const int content = contentHeight();
    if (content > h)
    {
        scrollBar_.setVisible (true);
        scrollOffset_ = juce::jlimit (0, content - h, scrollOffset_);
        scrollBar_.setRangeLimits (0.0, (double) content, juce::sendNotificationAsync);
        scrollBar_.setCurrentRange ((double) scrollOffset_, (double) h, juce::sendNotificationAsync);
        scrollBar_.setBounds (juce::jmax (0, w - sidePanelWidth_ - scrollBarGap_ - scrollBarWidth_), 0, scrollBarWidth_, h);
    }
    else
    {
        scrollBar_.setVisible (false);
        scrollBar_.setBounds ({});
        scrollOffset_ = 0;
    }

    for (size_t j = 0; j < channelButtons_.size(); ++j)
    {
        const int yj = top + (int) j * rowHeight_ - scrollOffset_;
        if (j < volumeKnobs_.size())
        {
            volumeKnobs_[j]->setBounds (labelWidth_ - 40, yj + 2, 18, rowHeight_ - 4);
            volumeKnobs_[j]->setVisible (true);
        }
        channelButtons_[j]->setBounds (labelWidth_ - 20, yj + 2, 18, rowHeight_ - 4);
        channelButtons_[j]->setVisible (true);
    }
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

    juce::Component::SafePointer<StepSequencerComponent> self (this);
    juce::Timer::callAfterDelay (scrollBarFadeDelayMs_, [self]
    {
        auto* sequencer = self.getComponent();
        if (sequencer == nullptr || ! sequencer->scrollBar_.isVisible() || sequencer->scrollBar_.isMouseOver())
            return;
        juce::Desktop::getInstance().getAnimator().animateComponent (&sequencer->scrollBar_,
                                                                     sequencer->scrollBar_.getBounds(), 0.0f, 180,
                                                                     false, 1.0, 1.0);
    });
}

void StepSequencerComponent::mouseMove (const juce::MouseEvent& event)
{
    fadeScrollBar (event.eventComponent == &scrollBar_);
    if (event.eventComponent == this)
        selectBarButton (hoveredBarAt (event.getPosition()));
}

void StepSequencerComponent::mouseEnter (const juce::MouseEvent& event)
{
    if (event.eventComponent == &scrollBar_)
        fadeScrollBar (true);
}

void StepSequencerComponent::mouseExit (const juce::MouseEvent&)
{
    fadeScrollBar (false);
    selectBarButton (-1);
}

void StepSequencerComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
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
    if (offset == scrollOffset_)
        return;
    scrollOffset_ = offset;
    resized(); // the row widgets follow their rows
    repaint();
}

//==============================================================================
void StepSequencerComponent::updateDropZone (juce::Point<int> point, bool fileDrag)
{
    const int h = rowHeight_;
    const int v = scrollOffset_ + point.y - gridTop();
    const int r = v / h; // toward zero, like rowAtY
    const int p = v - h * r;

    dropTargetRow_ = rowAtY (point);
    if (dropTargetRow_ < 0)
        dropHighlightMode_ = 0;
    else if (fileDrag)
        dropHighlightMode_ = p < 0.3 * h ? 2 : (p > 0.7 * h ? 3 : 1);
    else
        dropHighlightMode_ = p < h / 3 ? 2 : (p > h - h / 3 ? 3 : 1);
    repaint();
}

bool StepSequencerComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isAcceptedSampleFile (path))
            return true;
    return false;
}

void StepSequencerComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    if (isInterestedInFileDrag (files))
        updateDropZone ({ x, y }, true);
}

void StepSequencerComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    if (isInterestedInFileDrag (files))
        updateDropZone ({ x, y }, true);
}

void StepSequencerComponent::fileDragExit (const juce::StringArray&)
{
    dropTargetRow_ = -1;
    dropHighlightMode_ = 0;
    repaint();
}

void StepSequencerComponent::filesDropped (const juce::StringArray& paths, int x, int y)
{
    juce::Array<juce::File> files;
    for (const auto& path : paths)
        if (isAcceptedSampleFile (path))
            files.add (juce::File (path));

    if (! files.isEmpty())
    {
        int target = rowAtY ({ x, y });
        int zone = dropHighlightMode_;
        if (target < 0)
        {
            target = juce::jmax (0, grid_.getNumRows() - 1);
            zone = 3;
        }

        if (zone == 1)
        {
            if (grid_.getNumRows() == 0)
                insertRowAt (0);
            const int r = juce::jlimit (0, grid_.getNumRows() - 1, target);
            assignSampleToRow (r, files[0]);
            for (int k = 1; k < files.size(); ++k)
            {
                insertRowAt (r + k);
                assignSampleToRow (r + k, files[k]);
            }
        }
        else
        {
            const int first = zone == 3 ? target + 1 : target;
            for (int j = 0; j < files.size(); ++j)
            {
                insertRowAt (first + j);
                assignSampleToRow (first + j, files[j]);
            }
        }
        rebuildChannelButtons();
    }

    dropHighlightMode_ = 0;
    dropTargetRow_ = -1;
    repaint();
}

juce::String StepSequencerComponent::tileFileOf (const SourceDetails& details)
{
    const auto& description = details.description;
    if (auto* object = description.getDynamicObject())
        if (object->hasProperty ("file") && object->getProperty ("file").isString())
            return object->getProperty ("file").toString();
    return {};
}

bool StepSequencerComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto file = tileFileOf (details);
    return file.isNotEmpty() && isAcceptedSampleFile (file);
}

void StepSequencerComponent::itemDragEnter (const SourceDetails& details)
{
    dropTargetRow_ = rowAtY (details.localPosition);
    dropHighlightMode_ = 1;
    repaint();
}

void StepSequencerComponent::itemDragMove (const SourceDetails& details)
{
    updateDropZone (details.localPosition, false);
}

void StepSequencerComponent::itemDragExit (const SourceDetails&)
{
    dropTargetRow_ = -1;
    dropHighlightMode_ = 0;
    repaint();
}

void StepSequencerComponent::itemDropped (const SourceDetails& details)
{
    const auto file = tileFileOf (details);
    if (file.isEmpty())
    {
        repaint();
        return;
    }
    filesDropped (juce::StringArray (file), details.localPosition.x, details.localPosition.y);
}

//==============================================================================
void StepSequencerComponent::buildSidePanel()
{
    sidePanel_->buildAccordion();
    refreshPanelSummaries();
}

void StepSequencerComponent::refreshPanelSummaries()
{
    sidePanel_->setSummaries (SequencerPatternRules::tempoSummary (tempoBpm_),
                              SequencerPatternRules::genreSummary (currentGenre_), "[GEN]");
}

void StepSequencerComponent::rebuildBarButtons()
{
    barButtons_.clear();
    const int beats = grid_.getTotalSteps() / 4;
    for (int i = 0; i < beats; ++i)
    {
        barButtons_.push_back (std::make_unique<BarGeneratorButton> (
            i, [this] (int beat, BarPatternGenerator::Mode mode) { onBeatGenerate (beat, mode); }));
        addAndMakeVisible (*barButtons_.back());
    }
    resized();
}

void StepSequencerComponent::selectBarButton (int index)
{
    for (auto& button : barButtons_)
        button->setHighlighted (button->getBeatIndex() == index);
}

BarGeneratorButton* StepSequencerComponent::getBarButton (int index) const
{
    return index >= 0 && index < (int) barButtons_.size() ? barButtons_[(size_t) index].get() : nullptr;
}

int StepSequencerComponent::hoveredBarAt (juce::Point<int> point) const
{
    SequencerPatternRules::BarGeometry geometry;
    geometry.labelWidth = labelWidth_;
    geometry.width = getWidth();
    const int scrollBar = scrollBar_.isVisible() ? scrollBarWidth_ : 0;
    geometry.gridWidth = juce::jmax (0, getWidth() - scrollBar - sidePanelWidth_ - labelWidth_);
    geometry.gridTop = gridTop();
    geometry.scrollOffset = scrollOffset_;
    geometry.rows = grid_.getNumRows();
    geometry.rowHeight = rowHeight_;
    geometry.bars = grid_.getNumBars();
    return SequencerPatternRules::barAt (geometry, point);
}

void StepSequencerComponent::layoutBarButtons()
{
    const int scrollBar = scrollBar_.isVisible() ? scrollBarWidth_ : 0;
    const int width = getWidth() - scrollBarGap_ - scrollBar - sidePanelWidth_ - labelWidth_;
    const int perLine = grid_.getStepsPerBar() * juce::jmin (grid_.getNumBars(), 2);
    const int beatWidth = (width / juce::jmax (perLine, 1)) * 4;
    const int beatsPerLine = juce::jmax (1, perLine / 4);
    const int lines = (grid_.getNumBars() + 1) / 2;
    const int top = gridTop();
    const int blockHeight = grid_.getNumRows() * rowHeight_;

    for (auto& button : barButtons_)
    {
        const int i = button->getBeatIndex();
        const int line = i / beatsPerLine;
        const int x = labelWidth_ + (i % beatsPerLine) * beatWidth + 2;
        // With two lines of bars the first line's buttons sit above the grid; otherwise below each block.
        const int y = line == 0 && lines > 1 ? top - scrollOffset_ - 16
                                             : top + (line + 1) * blockHeight - scrollOffset_ + 2;
        button->setBounds (x, y, beatWidth - 4, 14);
    }
}

void StepSequencerComponent::applyPatternSet (const PatternSet& set)
{
    SequencerPatternActions (*this).applyPatternSet (set);
}

void StepSequencerComponent::highlightRows (const std::vector<int>& rows)
{
    SequencerPatternActions (*this).highlightRows (rows);
}

void StepSequencerComponent::generateAllChannels()
{
    SequencerPatternActions (*this).generateAllChannels();
}

void StepSequencerComponent::onChannelGenerate (int row)
{
    SequencerPatternActions (*this).onChannelGenerate (row);
}

void StepSequencerComponent::generateForCategory (DrumCategory category)
{
    SequencerPatternActions (*this).generateForCategory (category);
}

void StepSequencerComponent::onBeatGenerate (int beatIndex, BarPatternGenerator::Mode mode)
{
    SequencerPatternActions (*this).onBeatGenerate (beatIndex, mode);
}

void StepSequencerComponent::populateTracks()
{
    SequencerPatternActions (*this).populateTracks();
}

void StepSequencerComponent::clearUnlockedRows()
{
    SequencerPatternActions (*this).clearUnlockedRows();
}

void StepSequencerComponent::learnPattern()
{
    SequencerPatternActions (*this).learnPattern();
}

void StepSequencerComponent::openPatternLibrary()
{
    SequencerPatternActions (*this).openPatternLibrary();
}

void StepSequencerComponent::loadPatternDatabaseAsync (std::function<void()> continuation)
{
    SequencerPatternActions (*this).loadPatternDatabaseAsync (std::move (continuation));
}

void StepSequencerComponent::initializeRhythmicPatternDatabase()
{
    SequencerPatternActions (*this).initializeRhythmicPatternDatabase();
}

void StepSequencerComponent::setGenreDatabaseForTesting (RhythmicPatternDatabase* database)
{
    genreDatabaseOverride_ = database;
    ownPatternSource_ = database != nullptr
                            ? std::make_unique<PatternSource> (UserPatternDatabase::getInstance(), *database)
                            : nullptr;
}

RhythmicPatternDatabase& StepSequencerComponent::genreDatabase()
{
    return genreDatabaseOverride_ != nullptr ? *genreDatabaseOverride_ : RhythmicPatternDatabase::getInstance();
}

PatternSource& StepSequencerComponent::patternSource()
{
    return ownPatternSource_ != nullptr ? *ownPatternSource_ : PatternSource::getInstance();
}

} // namespace tx5
