#include "pages/browser/SampleBrowserPage.h"

#include "analysis/classify/DrumMLClassifier.h"
#include "core/AudioDeviceService.h"
#include "core/AudioFormats.h"
#include "pages/browser/BrowserOneShot.h"
#include "pages/browser/EqDividerProcessor.h"
#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "core/platform/UserFolders.h"
#include "pages/browser/BrowserBatches.h"
#include "pages/browser/BrowserFileOrder.h"
#include "pages/browser/BrowserSongs.h"
#include "pages/browser/SampleBrowserTile.h"


namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

const char* yesNo (bool value)
{
    return value ? "YES" : "NO";
}

constexpr int analysisDelayMs = 200;
constexpr int songMenuShowAll = 999;
constexpr int minSequencerHeight = 80;
constexpr int maxSequencerHeight = 500;
constexpr int maxLayoutSequencerHeight = 120;
constexpr std::int64_t previewCacheBytes = 536870912;
constexpr int previewCacheMaxMs = 60000;

const juce::Colour darkButton { 0xff2a2a2a };
const juce::Colour gold { 0xffffd700 };
const juce::Colour oneShotText { 0xffaaddff };
const juce::Colour gateText { 0xffffaa44 };

void styleButton (juce::TextButton& button, juce::Colour background, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::textColourOffId, text);
}
} // namespace

// Construction ------------------------------------------------------------------------------------------------

SampleBrowserPage::SampleBrowserPage() : graph_ (std::make_shared<PreviewGraph>())
{
    setWantsKeyboardFocus (true);
    registerBasicFormats (formatManager_);

    previewCache_ = std::make_unique<SamplePreviewCache> (formatManager_,
                                                          SamplePreviewCache::Config { previewCacheBytes, previewCacheMaxMs });
    log ("[SampleBrowserPage] Sample preview cache initialized");
    if (auto* midi = midiMapping())
    {
        midi->setSamplePreviewCache (previewCache_.get());
        log ("[SampleBrowserPage] Wired SamplePreviewCache to MidiMappingService");
    }

    DrumMLClassifier::getInstance();
    mlClassify_ = [] (const juce::File& file) { return DrumMLClassifier::getInstance().classify (file); };

    for (auto* label : { &batchLabel_, &selectedLabel_ })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xfff5f5f5).withAlpha (0.75f));
        addAndMakeVisible (*label);
    }
    batchLabel_.setJustificationType (juce::Justification::centred);
    selectedLabel_.setJustificationType (juce::Justification::centredRight);

    prevBatchButton_.onClick = [this] { prevBatch(); };
    nextBatchButton_.onClick = [this] { nextBatch(); };
    showSelectedButton_.onClick = [this] { toggleShowSelected(); };
    styleButton (libraryModeButton_, darkButton, gold);
    styleButton (voiceModeButton_, darkButton, juce::Colour (0xff00ff88));
    voiceModeButton_.onClick = [this] { toggleVoiceMode(); };
    voiceModeButton_.setTooltip ("POLY: multiple samples play at once (drum pad style)\nMONO: new note stops the previous one");
    styleButton (sampleTriggerButton_, darkButton, oneShotText);
    sampleTriggerButton_.setTooltip ("Sample trigger mode\n1SH: tap key, sample plays to the end\nGAT: hold key to play, release to stop");
    sampleTriggerButton_.onClick = [this] { toggleTriggerMode (true); };
    styleButton (loopTriggerButton_, darkButton, oneShotText);
    loopTriggerButton_.setTooltip ("Loop trigger mode\n1SH: loop plays once through\nGAT: loop repeats while key is held, stops on release");
    loopTriggerButton_.onClick = [this] { toggleTriggerMode (false); };
    previewLoopToggle_.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff00ffff));
    previewLoopToggle_.onClick = [this]
    {
        const auto on = previewLoopToggle_.getToggleState();
        graph_->bufferSource.setLooping (on);
        log (juce::String ("[SampleBrowser] Preview loop: ") + (on ? "ON" : "OFF"));
    };
    previewLoopToggle_.setTooltip ("Preview Loop: when ON, clicking a sound tile loops the sample continuously");
    dawSyncToggle_.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xffffa500));
    dawSyncToggle_.setTooltip ("Sync sequencer tempo to DAW host BPM (VST3 only)");
    dawSyncToggle_.onClick = [this] { onDawSyncToggled(); };
    for (juce::Component* control : std::initializer_list<juce::Component*> { &prevBatchButton_, &nextBatchButton_, &showSelectedButton_,
                                                                              &libraryModeButton_, &voiceModeButton_, &sampleTriggerButton_,
                                                                              &loopTriggerButton_, &previewLoopToggle_, &dawSyncToggle_ })
        addAndMakeVisible (control);

    folderPanelToggle_.setButtonText (juce::CharPointer_UTF8 ("\xc2\xab"));
    styleButton (folderPanelToggle_, darkButton, gold);
    folderPanelToggle_.onClick = [this] { toggleFolderPanel(); };
    styleButton (addFolderButton_, darkButton, gold);
    addFolderButton_.onClick = [this] { addLibraryFolder(); };
    libraryModeButton_.onClick = [this] { toggleLibraryMode(); };
    addChildComponent (folderPanelToggle_);
    addChildComponent (addFolderButton_);

    homeButton_.onClick = [this]
    {
        if (onHome)
            onHome();
    };
    addAndMakeVisible (homeButton_);
    addAndMakeVisible (tileViewport_);
    tileViewport_.setViewedComponent (&tileGridContent_, false);
    tileViewport_.setScrollBarsShown (false, false);

    stepSequencer_ = std::make_unique<StepSequencerComponent>();
    if (auto* appState = ServiceLocator::getAppState())
    {
        AppState::Binding binding;
        binding.id = "stepSequencer";
        binding.version = 1;
        binding.save = [this] (juce::ValueTree& tree)
        {
            if (stepSequencer_ != nullptr)
                stepSequencer_->writeToTree (tree);
        };
        binding.restore = [this] (const juce::ValueTree& tree)
        {
            if (stepSequencer_ != nullptr)
                stepSequencer_->readFromTree (tree);
        };
        stepSequencerBinding_ = std::make_unique<AppState::ScopedBinding> (*appState, std::move (binding));
        log ("[SampleBrowserPage] stepSequencer AppState binding registered");
        registerSampleBrowserBinding (*appState);
    }
    else
    {
        log ("[SampleBrowserPage] WARNING: AppState not available; stepSequencer/sampleBrowser state will not persist");
    }
    wireSequencer();
    addAndMakeVisible (*stepSequencer_);
    sequencerHeight_ = juce::jlimit (minSequencerHeight, maxSequencerHeight, stepSequencer_->getPreferredHeight());

    sequencerEngine_ = std::make_unique<SequencerAudioSource>();
    log ("[SampleBrowserPage] Created SequencerAudioSource");
    audioEngine_.player_.setSource (&graph_->masterMixer);
    ensureAudioReady();
    log ("[SampleBrowserPage] Audio chain: previewMixer_ + sequencerEngine_ -> masterMixer_ -> player_");

    startTimerHz (timerHz);

    eqDivider_ = std::make_unique<EqDividerComponent>();
    eqDivider_->onFiltersChanged = [this] (float minHz, float maxHz, const std::set<int>& indices)
    { onEqFiltersChanged (minHz, maxHz, indices); };
    eqDivider_->onMLCategoryFilterChanged = [this] (int category, const std::set<int>& indices)
    { onMLCategoryFilterChanged (category, indices); };
    eqDivider_->onExclusionsChanged = [this] (const std::set<int>& excluded) { setColourExclusions (excluded); };
    addAndMakeVisible (*eqDivider_);

    setupFolderTreeView();
    loadFolderCache();
    loadAnalysisCacheAsync();

    selectAllButton_.onClick = [this]
    {
        log ("[SampleBrowserPage] selectAll clicked: " + juce::String (filteredIndices_.size()) + " total samples across "
             + juce::String (numBatches_) + " pages");
        selectAllInList();
    };
    clearAllButton_.onClick = [this] { clearSelection(); };
    selectBySongButton_.onClick = [this] { showSongMenu(); };
    exportSelectedButton_.onClick = [this]
    {
        if (selectedIndices_.empty())
            libraryDialogs_.showInformation ("No Selection", "Please select samples to export first.");
        else
            exportSelectedSamples();
    };
    exportToLibraryButton_.onClick = [this]
    {
        if (selectedIndices_.empty())
            libraryDialogs_.showInformation ("No Selection", "Please select samples to export to library first.");
        else
            showExportToLibraryDialog();
    };
    for (auto* button : { &selectAllButton_, &clearAllButton_, &exportSelectedButton_, &exportToLibraryButton_ })
        addAndMakeVisible (*button);
    addChildComponent (selectBySongButton_);
    subscribeVariationEvents();
    subscribeMidiPadEvents();
    subscribePatternLearningEvents();
    subscribeClassificationEvents();
}

SampleBrowserPage::~SampleBrowserPage()
{
    log ("[DESTRUCTOR] === SampleBrowserPage DESTRUCTOR START ===");
    if (auto* midi = midiMapping())
    {
        midi->setSamplePreviewCache (nullptr);
        log ("[DESTRUCTOR] Unlinked SamplePreviewCache from MidiMappingService");
    }
    stopSegmentation();
    deleteTrimBackups();
    stopTimer();
    if (auto* bus = ServiceLocator::getBus())
    {
        if (engineChangedUiSubscription_ != 0)
            bus->unsubscribe ("tx5.variation.engine.changed.ui", std::exchange (engineChangedUiSubscription_, 0));
        if (variationSettingsSubscription_ != 0)
            bus->unsubscribe ("tx5.variation.settings.changed", std::exchange (variationSettingsSubscription_, 0));
    }
    unsubscribeMidiPadEvents();
    unsubscribePatternLearningEvents();
    unsubscribeClassificationEvents();
    if (eqProcessor_ != nullptr)
    {
        log ("[DESTRUCTOR] Stopping EQ processor thread");
        stopAnalysis();
    }
    safeAudioTeardown();
    if (folderTree_ != nullptr)
    {
        folderTree_->clearDropHoverWithoutRepaint();
        folderTree_->setRootItem (nullptr);
    }
    log ("[DESTRUCTOR] === SampleBrowserPage DESTRUCTOR COMPLETE ===");
    previewCache_.reset();
    tiles_.clear();
    tileViewport_.setViewedComponent (nullptr, false);
}

void SampleBrowserPage::wireSequencer()
{
    auto& sequencer = *stepSequencer_;
    sequencer.onHeightChanged = [this] (int height)
    {
        sequencerHeight_ = juce::jlimit (minSequencerHeight, maxSequencerHeight, height);
        resized();
    };
    sequencer.onCollapsedChanged = [this] (bool enlarged)
    {
        sequencerExpanded_ = enlarged;
        if (enlarged)
            closeVariationExpansion();
        resized();
    };
    sequencer.onTriggerSample = [this] (int, const juce::File& file, float gain, float pan) { triggerOneShot (file, gain, pan); };
    sequencer.onRowSampleChanged = [this] (int, const juce::File& file)
    {
        if (previewCache_ != nullptr && file.existsAsFile())
        {
            previewCache_->queuePreload ({ file }, true);
            log ("[StepSequencer] Preloading sample: " + file.getFileName());
        }
        if (stepSequencer_ != nullptr && stepSequencer_->onSyncToAudioEngine)
            stepSequencer_->onSyncToAudioEngine();
    };
    sequencer.onPreloadSamples = [this] (const juce::Array<juce::File>& files)
    {
        if (files.isEmpty() || previewCache_ == nullptr)
            return;
        log ("[StepSequencer] Bulk preloading " + juce::String (files.size()) + " samples for playback");
        previewCache_->queuePreload (files, true);
    };
    sequencer.onBufferSizeChanged = [] (int samples)
    {
        if (auto* registry = ServiceLocator::getRegistry())
            if (auto* audio = registry->getAs<AudioDeviceService> ("audio"))
                audio->setBufferSize (samples);
    };
    sequencer.getBufferSize = []
    {
        if (auto* registry = ServiceLocator::getRegistry())
            if (auto* audio = registry->getAs<AudioDeviceService> ("audio"))
                return audio->getCurrentBufferSize();
        return 512;
    };
    sequencer.getAvailableBufferSizes = []
    {
        if (auto* registry = ServiceLocator::getRegistry())
            if (auto* audio = registry->getAs<AudioDeviceService> ("audio"))
                return audio->getAvailableBufferSizes();
        return juce::Array<int> { 128, 256, 512, 1024, 2048 };
    };
    sequencer.getColourForFile = [this] (const juce::File& file)
    {
        std::lock_guard guard (analysisLock_);
        const auto it = eqWaveColorsByPath_.find (file.getFullPathName());
        return it != eqWaveColorsByPath_.end() ? it->second : juce::Colour (0xff00ffff);
    };
    sequencer.getSampleIndexForFile = [this] (const juce::File& file) { return allFiles_.indexOf (file); };
    sequencer.onRowVolumeChanged = [this] (int row, float gain)
    {
        if (sequencerEngine_ == nullptr)
            return;
        log ("[SampleBrowserPage] Setting row " + juce::String (row) + " volume to " + juce::String (gain, 3));
        sequencerEngine_->setRowVolume (row, gain);
    };
    sequencer.onAudioEngineStart = [this]
    {
        log ("[SampleBrowserPage] Audio engine START");
        if (sequencerEngine_ != nullptr)
            sequencerEngine_->start();
    };
    sequencer.onAudioEngineStop = [this]
    {
        log ("[SampleBrowserPage] Audio engine STOP");
        if (sequencerEngine_ != nullptr)
            sequencerEngine_->stop();
    };
    sequencer.getAudioEngineStep = [this] { return sequencerEngine_ != nullptr ? sequencerEngine_->getCurrentStep() : 0; };
    sequencer.getAudioEngineStepPhase = [this]
    { return sequencerEngine_ != nullptr ? juce::jlimit (0.0f, 1.0f, sequencerEngine_->getCurrentStepPhase()) : 0.0f; };
    sequencer.isAudioEnginePlaying = [this] { return sequencerEngine_ != nullptr && sequencerEngine_->isPlaying(); };
    wireSequencerRows();
}

MidiMappingService* SampleBrowserPage::midiMapping() const
{
    auto* registry = ServiceLocator::getRegistry();
    return registry != nullptr ? registry->getAs<MidiMappingService> ("midi.mapping") : nullptr;
}

juce::PropertiesFile& SampleBrowserPage::sharedSettings()
{
    static std::unique_ptr<juce::PropertiesFile> settings = openSettings (".settings");
    rereadSettings (*settings); // other writers change the file meanwhile
    return *settings;
}

SampleBrowserPage* SampleBrowserPage::findParentPage (juce::Component* component)
{
    for (auto* parent = component != nullptr ? component->getParentComponent() : nullptr; parent != nullptr;
         parent = parent->getParentComponent())
        if (auto* page = dynamic_cast<SampleBrowserPage*> (parent))
            return page;
    return nullptr;
}

void SampleBrowserPage::toggleTriggerMode (bool sampleTrigger)
{
    auto* midi = midiMapping();
    if (midi == nullptr)
        return;
    auto& flag = sampleTrigger ? midi->sampleGate : midi->loopGate;
    const auto gate = ! flag.load();
    flag.store (gate);
    auto& button = sampleTrigger ? sampleTriggerButton_ : loopTriggerButton_;
    button.setButtonText (juce::String (sampleTrigger ? "S:" : "L:") + (gate ? "GAT" : "1SH"));
    button.setColour (juce::TextButton::textColourOffId, gate ? gateText : oneShotText);
}

void SampleBrowserPage::toggleFolderPanel()
{
    folderPanelCollapsed_ = ! folderPanelCollapsed_;
    folderPanelToggle_.setButtonText (folderPanelCollapsed_ ? juce::CharPointer_UTF8 ("\xc2\xbb") : juce::CharPointer_UTF8 ("\xc2\xab"));
    resized();
    repaint();
}

// Folder loading ----------------------------------------------------------------------------------------------

void SampleBrowserPage::loadFolder (const juce::File& folder, bool instant)
{
    log (juce::String ("[SampleBrowserPage] === loadFolder() START === instant=") + yesNo (instant));
    log ("[SampleBrowserPage] Loading: " + folder.getFullPathName());

    if (libraryMode_)
    {
        libraryMode_ = false;
        libraryModeButton_.setButtonText ("DRUM LIBRARY");
        libraryModeButton_.setVisible (true);
        if (folderTree_ != nullptr)
            folderTree_->setVisible (false);
        folderPanelToggle_.setVisible (false);
    }

    if (preserveSongMetadata_)
    {
        log ("[SampleBrowserPage] Preserving batch metadata (" + juce::String (static_cast<int> (songIndexByName_.size()))
             + " songs, " + juce::String (static_cast<int> (songByFile_.size())) + " file mappings)");
    }
    else
    {
        songByFile_.clear();
        songIndexByName_.clear();
        nextSongIndex_ = 0;
        selectBySongButton_.setVisible (false);
        log ("[SampleBrowserPage] Song tracking reset for new folder (regular load)");
    }
    isolatedSong_.clear();
    selectBySongButton_.setButtonText ("Select by Song");

    if (! folder.isDirectory())
    {
        log ("[SampleBrowserPage] ERROR: Not a directory - " + folder.getFullPathName());
        return;
    }

    const auto loadId = ++loadId_;
    log ("[SampleBrowserPage] Load ID: " + juce::String (loadId));

    // The list is about to change: nothing may keep reading or pointing into the old one.
    stopAnalysis();
    clearIndexKeyedState();
    currentFolder_ = folder;
    progressiveBuildActive_ = false;
    tileGridContent_.removeAllChildren();
    tiles_.clear();
    allFiles_.clear();
    selectedIndices_.clear();
    {
        std::lock_guard guard (analysisLock_);
        silentIndices_.clear();
    }
    filteredIndices_.clear();
    loadPending_ = true;
    repaint();

    runDetached ([safeThis = juce::WeakReference<SampleBrowserPage> (this), folder, loadId, instant]
                 {
                     log ("[SampleBrowserPage] Background thread scanning: " + folder.getFullPathName());
                     const auto started = juce::Time::getMillisecondCounterHiRes();
                     auto files = listFolderInDisplayOrder (folder);
                     log ("[SampleBrowserPage] sort: deterministic shuffle (seed from dir path)");
                     log ("[SampleBrowserPage] Found " + juce::String (files.size()) + " files in "
                          + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) + "ms (sorted)");
                     juce::MessageManager::callAsync ([safeThis, folder, files = std::move (files), loadId, instant]
                                                      {
                                                          if (safeThis == nullptr)
                                                          {
                                                              log (juce::CharPointer_UTF8 ("[SampleBrowserPage] ABANDONED \xe2\x80\x94 component destroyed before callback"));
                                                              return;
                                                          }
                                                          safeThis->applyScan (folder, files, loadId, instant);
                                                      });
                 });
}

void SampleBrowserPage::clearIndexKeyedState()
{
    filterMatches_.clear();
    hasFrequencyFilter_ = false;
    excludedIndices_.clear();
    isolatedSong_.clear();
    editedFilesByIndex_.clear();
    // No result or replacement of the old list may land on a file of the new one.
    closeVariationExpansion();
    expandedIndex_ = -1;
    engineColorManager_.clearSampleEngines();
}

void SampleBrowserPage::applyScan (const juce::File&, const juce::Array<juce::File>& files, int loadId, bool instant)
{
    const auto current = loadId_.load();
    if (loadId != current)
    {
        log ("[SampleBrowserPage] STALE CALLBACK IGNORED (loadId " + juce::String (loadId) + " != " + juce::String (current) + ")");
        return;
    }

    log ("[SampleBrowserPage] Applying " + juce::String (files.size()) + " files to UI");
    allFiles_ = files;
    loadPending_ = false;
    applyFilters();
    batchIndex_ = clampBatchIndex (batchIndex_, numBatches_);
    updateBatchLabel();
    updateSelectionLabel();

    if (instant)
    {
        log ("[SampleBrowserPage] Instant rebuild (restore mode)");
        rebuildGrid();
        startEqDividerProcessing();
    }
    else
    {
        rebuildGridProgressive();
        delayedCalls_.callAfter (analysisDelayMs, [this]
        {
            logMLStatus();
            startEqDividerProcessing();
        });
    }
    log ("[SampleBrowserPage] === loadFolder() UI update scheduled ===");
}

void SampleBrowserPage::loadBatchResults (const juce::File& combinedDir,
                                          const std::map<juce::String, std::vector<juce::File>>& songFiles)
{
    log ("[SampleBrowserPage] === loadBatchResults() START ===");
    log ("[SampleBrowserPage] Combined dir: " + combinedDir.getFullPathName());
    log ("[SampleBrowserPage] Songs: " + juce::String (static_cast<int> (songFiles.size())));

    songByFile_.clear();
    songIndexByName_.clear();
    nextSongIndex_ = 0;
    isolatedSong_.clear();
    selectBySongButton_.setButtonText ("Select by Song");

    int mapped = 0;
    for (const auto& [name, files] : songFiles)
    {
        const auto index = registerSong (name);
        log ("[SampleBrowserPage] Song '" + name + "' (index " + juce::String (index) + "): " + juce::String (static_cast<int> (files.size()))
             + " files");
        for (const auto& file : files)
        {
            songByFile_[file.getFullPathName()] = name;
            ++mapped;
        }
    }
    log ("[SampleBrowserPage] Total files mapped: " + juce::String (mapped));

    preserveSongMetadata_ = true;
    selectBySongButton_.setVisible (true);
    resized();
    loadFolder (combinedDir, false);
}

int SampleBrowserPage::registerSong (const juce::String& name)
{
    if (name.isEmpty())
        return -1;
    const auto it = songIndexByName_.find (name);
    if (it != songIndexByName_.end())
        return it->second;

    const auto index = nextSongIndex_++;
    songIndexByName_[name] = index;
    log ("[BATCH] New song registered: '" + name + "' -> index " + juce::String (index));
    if (songIndexByName_.size() > 1 && ! selectBySongButton_.isVisible())
    {
        selectBySongButton_.setVisible (true);
        resized();
    }
    return index;
}

juce::String SampleBrowserPage::songOfFile (const juce::File& file) const
{
    const auto it = songByFile_.find (file.getFullPathName());
    return it != songByFile_.end() ? it->second : songNameForFilter (file);
}

void SampleBrowserPage::applyFilters()
{
    const auto silent = getSilentIndices();
    filteredIndices_.clearQuick();
    for (int i = 0; i < allFiles_.size(); ++i)
    {
        auto visible = silent.count (i) == 0;
        if (showSelectedOnly_)
            visible = visible && selectedIndices_.count (i) != 0;
        if (hasFrequencyFilter_)
            visible = visible && filterMatches_.count (i) != 0;
        if (! excludedIndices_.empty() && excludedIndices_.count (i) != 0)
            continue;
        if (isolatedSong_.isNotEmpty())
        {
            const auto song = songOfFile (allFiles_.getReference (i));
            visible = visible && song.isNotEmpty() && song == isolatedSong_;
        }
        if (visible)
            filteredIndices_.add (i);
    }

    balanceBatchesByColour();
    numBatches_ = batchCountFor (filteredIndices_.size(), batchSize_);
    batchIndex_ = clampBatchIndex (batchIndex_, numBatches_);
}

void SampleBrowserPage::balanceBatchesByColour()
{
    if (filteredIndices_.isEmpty())
        return;

    const std::vector<int> visible (filteredIndices_.begin(), filteredIndices_.end());
    const auto balanced = tx5::balanceBatchesByColour (visible, batchSize_,
                                                  [this] (int index)
                                                  {
                                                      const auto path = juce::isPositiveAndBelow (index, allFiles_.size())
                                                                            ? allFiles_.getReference (index).getFullPathName()
                                                                            : juce::String();
                                                      std::lock_guard guard (analysisLock_);
                                                      const auto it = eqWaveColorsByPath_.find (path);
                                                      return colourGroupOf (it != eqWaveColorsByPath_.end() ? &it->second : nullptr);
                                                  },
                                                  juce::Time::currentTimeMillis());
    filteredIndices_.clearQuick();
    for (const auto index : balanced)
        filteredIndices_.add (index);

    log ("[Browser] [CREATIVE] Visual parity with randomized positions complete - " + juce::String (filteredIndices_.size())
         + " samples redistributed across " + juce::String (batchCountFor (filteredIndices_.size(), batchSize_)) + " pages");
}

// Grid --------------------------------------------------------------------------------------------------------

juce::Colour SampleBrowserPage::engineColourFor (int sampleIndex)
{
    return engineColorManager_.getEngineColour (engineColorManager_.getEngineForSample (sampleIndex));
}

void SampleBrowserPage::makeTilesForPositions (int start, int end)
{
    for (int position = start; position < end; ++position)
    {
        const auto index = filteredIndices_[position];
        if (! juce::isPositiveAndBelow (index, allFiles_.size()))
            continue;
        const auto file = allFiles_.getReference (index);
        const juce::WeakReference<SampleBrowserPage> weakThis (this);

        auto* tile = new Tile (
            index, file, formatManager_, thumbnailCache_,
            [weakThis, index] (bool selected)
            {
                if (weakThis != nullptr)
                    weakThis->setTileSelected (index, selected);
            },
            [weakThis, file]
            {
                if (weakThis != nullptr)
                    weakThis->playFileFromCache (file);
            },
            [weakThis, index]
            {
                if (weakThis != nullptr)
                    weakThis->toggleVariationExpansion (index);
            },
            engineColourFor (index));
        tile->onShiftClick_ = [weakThis] (int tileIndex, bool shiftDown)
        {
            if (weakThis != nullptr)
                weakThis->handleTileShiftClick (tileIndex, shiftDown);
        };
        tile->onClassifyOverride_ = [weakThis] (int tileIndex, DrumCategory category, bool reset)
        {
            if (weakThis != nullptr)
                weakThis->applyManualClassification (tileIndex, category, reset);
        };

        applyStoredState (*tile);
        tiles_.add (tile);
        tileGridContent_.addAndMakeVisible (tile);
    }
}

void SampleBrowserPage::applyStoredState (Tile& tile)
{
    const auto path = tile.file_.getFullPathName();
    const auto index = tile.index_;

    {
        std::lock_guard guard (analysisLock_);
        if (const auto it = eqWaveColorsByPath_.find (path); it != eqWaveColorsByPath_.end())
            tile.waveformColour_ = it->second;
        if (const auto it = mlResultsByPath_.find (path); it != mlResultsByPath_.end())
        {
            tile.mlCategory_ = it->second.category;
            tile.mlConfidence_ = it->second.confidence;
            tile.wasMLConfident_ = it->second.confident;
        }
        if (manuallyClassifiedPaths_.count (path) != 0)
        {
            tile.isManual_ = true;
            const auto it = manualCategoryOverridesByPath_.find (path);
            tile.category_ = static_cast<int> (it != manualCategoryOverridesByPath_.end() ? it->second : DrumCategory::Custom);
        }
    }
    if (const auto it = editedFilesByIndex_.find (index); it != editedFilesByIndex_.end() && it->second.existsAsFile())
        tile.setDisplayFile (it->second);

    tile.setSelectedWithoutNotification (selectedIndices_.count (index) != 0);

    const auto playsThis = isPreviewPlaying_ && playingIndex_ == index;
    const auto markerHere = markerActive_ && markerIndex_ == index;
    tile.setPlaybackState (playsThis, playsThis ? playProgress_ : (markerHere ? markerPosition_ : 0.0f), markerHere,
                           markerHere ? markerAlpha_ : 0.0f);

    if (preserveSongMetadata_)
    {
        if (const auto it = songByFile_.find (path); it != songByFile_.end())
        {
            tile.songIndex_ = registerSong (it->second);
            tile.songName_ = it->second;
        }
    }
    else if (const auto song = songNameForTile (tile.file_); song.isNotEmpty())
    {
        tile.songIndex_ = registerSong (song);
        tile.songName_ = song;
    }
}

void SampleBrowserPage::rebuildGrid()
{
    // A progressive build still running would add tiles to this grid and announce it again: it ends here, and
    // this build takes over its announcement.
    const auto replacesProgressiveBuild = progressiveBuildActive_;
    progressiveBuildActive_ = false;

    tileGridContent_.removeAllChildren();
    tiles_.clear();

    const auto start = juce::jmin (batchStart(), filteredIndices_.size());
    const auto end = batchEnd();
    log ("[SampleBrowserPage] rebuildGrid: tiles " + juce::String (start) + "-" + juce::String (end));
    makeTilesForPositions (start, end);
    for (auto* tile : tiles_)
        applyVariationState (*tile);

    log ("[TRACE] [TRACE] Grid Step 5: Calling resized()");
    resized();
    log ("[TRACE] [TRACE] rebuildGrid() COMPLETED");
    preloadVisibleSamples();
    publishPageChanged();

    if (replacesProgressiveBuild && onGridReady)
    {
        log ("[SampleBrowserPage] Calling onGridReady callback");
        auto callback = onGridReady;
        callback();
    }
}

void SampleBrowserPage::rebuildGridProgressive()
{
    log ("[SampleBrowserPage] rebuildGridProgressive START");
    progressiveBuildActive_ = false;
    tileGridContent_.removeAllChildren();
    tiles_.clear();

    progressNext_ = juce::jmin (batchStart(), filteredIndices_.size());
    progressEnd_ = batchEnd();
    log ("[SampleBrowserPage] Progressive build: tiles " + juce::String (progressNext_) + "-" + juce::String (progressEnd_));

    if (progressNext_ < progressEnd_)
    {
        progressiveBuildActive_ = true;
        continueProgressiveBuild();
    }
    else
    {
        log ("[SampleBrowserPage] No tiles to build");
        resized();
        finishGridBuild();
    }
}

void SampleBrowserPage::continueProgressiveBuild()
{
    if (! progressiveBuildActive_)
        return;

    const auto stepEnd = juce::jmin (progressEnd_, progressNext_ + tilesPerProgressiveStep);
    makeTilesForPositions (progressNext_, stepEnd);
    progressNext_ = stepEnd;
    resized();

    if (progressNext_ < progressEnd_)
    {
        juce::MessageManager::callAsync ([safeThis = juce::WeakReference<SampleBrowserPage> (this)]
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->continueProgressiveBuild();
                                         });
        return;
    }

    progressiveBuildActive_ = false;
    log ("[SampleBrowserPage] Progressive build COMPLETE - " + juce::String (tiles_.size()) + " tiles created");
    finishGridBuild();
}

void SampleBrowserPage::finishGridBuild()
{
    preloadVisibleSamples();
    publishPageChanged();
    if (onGridReady)
    {
        log ("[SampleBrowserPage] Calling onGridReady callback");
        auto callback = onGridReady;
        callback();
    }
}

void SampleBrowserPage::publishPageChanged()
{
    auto* bus = ServiceLocator::getBus();
    if (bus == nullptr)
        return;
    juce::Array<juce::var> paths;
    for (auto* tile : tiles_)
        paths.add (tile->file_.getFullPathName());
    bus->publish ("browser.page.changed", juce::var (paths));
}

juce::Array<juce::File> SampleBrowserPage::getVisibleSampleFiles() const
{
    juce::Array<juce::File> files;
    for (int position = batchStart(); position < batchEnd(); ++position)
    {
        const auto index = filteredIndices_[position];
        if (index >= 0 && index < allFiles_.size())
            files.add (allFiles_.getReference (index));
    }
    return files;
}

void SampleBrowserPage::preloadVisibleSamples()
{
    if (previewCache_ == nullptr)
        return;
    const auto files = getVisibleSampleFiles();
    if (files.isEmpty())
        return;
    log ("[SampleBrowserPage] Preloading " + juce::String (files.size()) + " visible samples");
    previewCache_->queuePreload (files, true);
}

void SampleBrowserPage::prevBatch()
{
    if (! loadPending_ && batchIndex_ > 0)
    {
        log ("[SampleBrowserPage] prevBatch: " + juce::String (batchIndex_) + " -> " + juce::String (batchIndex_ - 1)
             + " (preserving " + juce::String (static_cast<int> (selectedIndices_.size())) + " selections)");
        --batchIndex_;
        rebuildGrid();
        updateSelectionLabel();
    }
    updateBatchLabel();
}

void SampleBrowserPage::nextBatch()
{
    if (! loadPending_ && batchIndex_ + 1 < numBatches_)
    {
        log ("[SampleBrowserPage] nextBatch: " + juce::String (batchIndex_) + " -> " + juce::String (batchIndex_ + 1)
             + " (preserving " + juce::String (static_cast<int> (selectedIndices_.size())) + " selections)");
        ++batchIndex_;
        rebuildGrid();
        updateSelectionLabel();
    }
    updateBatchLabel();
}

void SampleBrowserPage::updateBatchLabel()
{
    batchLabel_.setText ("Batch " + juce::String (batchIndex_ + 1) + " of " + juce::String (numBatches_), juce::dontSendNotification);
    prevBatchButton_.setEnabled (batchIndex_ > 0);
    nextBatchButton_.setEnabled (batchIndex_ + 1 < numBatches_);
}

void SampleBrowserPage::updateSelectionLabel()
{
    selectedLabel_.setText (juce::String (static_cast<int> (selectedIndices_.size())) + " selected", juce::dontSendNotification);
}

SampleBrowserPage::Tile* SampleBrowserPage::firstTileWithIndex (int sampleIndex) const
{
    for (auto* tile : tiles_)
        if (tile->index_ == sampleIndex)
            return tile;
    return nullptr;
}

// Selection ---------------------------------------------------------------------------------------------------

void SampleBrowserPage::setTileSelected (int index, bool selected)
{
    if (selected)
        selectedIndices_.insert (index);
    else
        selectedIndices_.erase (index);
    updateSelectionLabel();

    if (showSelectedOnly_)
    {
        // The tile whose box was clicked is still handling that click: rebuild after it returns.
        juce::MessageManager::callAsync ([safeThis = juce::WeakReference<SampleBrowserPage> (this)]
                                         {
                                             if (safeThis == nullptr)
                                                 return;
                                             safeThis->applyFilters();
                                             safeThis->rebuildGrid();
                                             safeThis->updateBatchLabel();
                                         });
    }
}

void SampleBrowserPage::handleTileShiftClick (int index, bool shiftDown)
{
    if (shiftDown && lastClickedIndex_ >= 0)
    {
        log ("[SampleBrowserPage] Shift+click range select: " + juce::String (lastClickedIndex_) + " to " + juce::String (index));
        selectRange (lastClickedIndex_, index);
        return;
    }
    lastClickedIndex_ = index;
}

void SampleBrowserPage::selectRange (int anchorIndex, int clickedIndex)
{
    int anchorPosition = -1;
    int clickedPosition = -1;
    for (int p = 0; p < tiles_.size(); ++p)
    {
        if (tiles_[p]->index_ == anchorIndex && anchorPosition < 0)
            anchorPosition = p;
        if (tiles_[p]->index_ == clickedIndex && clickedPosition < 0)
            clickedPosition = p;
    }

    if (anchorPosition < 0 || clickedPosition < 0)
    {
        log ("[SampleBrowserPage] selectRange: one or both indices not on current page");
        selectedIndices_.insert (clickedIndex);
        if (auto* tile = firstTileWithIndex (clickedIndex))
            tile->setSelectedWithoutNotification (true);
        updateSelectionLabel();
        return;
    }

    const auto first = juce::jmin (anchorPosition, clickedPosition);
    const auto last = juce::jmax (anchorPosition, clickedPosition);
    for (int p = first; p <= last; ++p)
    {
        selectedIndices_.insert (tiles_[p]->index_);
        tiles_[p]->setSelectedWithoutNotification (true);
    }
    updateSelectionLabel();
    log ("[SampleBrowserPage] Selected " + juce::String (last - first + 1) + " tiles from position " + juce::String (first) + " to "
         + juce::String (last) + " on current page");
}

void SampleBrowserPage::selectAllOnPage()
{
    int count = 0;
    for (int position = batchStart(); position < batchEnd(); ++position)
    {
        selectedIndices_.insert (filteredIndices_[position]);
        ++count;
    }
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (true);
    updateSelectionLabel();
    log ("[SampleBrowserPage] Selected all " + juce::String (count) + " tiles on page " + juce::String (batchIndex_ + 1));
}

void SampleBrowserPage::selectAllInList()
{
    for (const auto index : filteredIndices_)
        selectedIndices_.insert (index);
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (true);
    updateSelectionLabel();
    log ("[SampleBrowserPage] Selected all " + juce::String (filteredIndices_.size()) + " samples in list");
}

void SampleBrowserPage::deselectAllOnPage()
{
    for (int position = batchStart(); position < batchEnd(); ++position)
        selectedIndices_.erase (filteredIndices_[position]);
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (false);
    updateSelectionLabel();
    log ("[SampleBrowserPage] Deselected " + juce::String (tiles_.size()) + " tiles on page " + juce::String (batchIndex_ + 1));
}

void SampleBrowserPage::deselectAll()
{
    const auto count = static_cast<int> (selectedIndices_.size());
    selectedIndices_.clear();
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (false);
    updateSelectionLabel();
    log ("[SampleBrowserPage] Deselected all " + juce::String (count) + " samples");
}

void SampleBrowserPage::clearSelection()
{
    selectedIndices_.clear();
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (false);
    updateSelectionLabel();
    if (showSelectedOnly_)
    {
        applyFilters();
        rebuildGrid();
        updateBatchLabel();
    }
}

void SampleBrowserPage::toggleShowSelected()
{
    showSelectedOnly_ = ! showSelectedOnly_;
    batchIndex_ = 0;
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
    showSelectedButton_.setButtonText (showSelectedOnly_ ? "Show All" : "Show Selected");
}

void SampleBrowserPage::setColourExclusions (const std::set<int>& excluded)
{
    log ("[Browser] [EXCLUDE] Color exclusions changed: " + juce::String (static_cast<int> (excluded.size())) + " samples excluded");
    excludedIndices_ = excluded;
    batchIndex_ = 0;
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
    updateSelectionLabel();
    log ("[Browser] [EXCLUDE] Color exclusion update complete");
}

// Songs -------------------------------------------------------------------------------------------------------

juce::StringArray SampleBrowserPage::getSongNames() const
{
    std::vector<std::pair<int, juce::String>> byIndex;
    for (const auto& [name, index] : songIndexByName_)
        byIndex.emplace_back (index, name);
    std::sort (byIndex.begin(), byIndex.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    juce::StringArray names;
    for (const auto& entry : byIndex)
        names.add (entry.second);
    return names;
}

int SampleBrowserPage::countFilesOfSong (const juce::String& name) const
{
    int count = 0;
    for (const auto& file : allFiles_)
    {
        const auto it = songByFile_.find (file.getFullPathName());
        const auto song = it != songByFile_.end() ? it->second : songNameForTile (file);
        count += song == name ? 1 : 0;
    }
    return count;
}

void SampleBrowserPage::showSongMenu()
{
    const auto names = getSongNames();
    if (names.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "No Songs",
                                                "No song information available. This feature works with batch-processed samples.");
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader (isolatedSong_.isNotEmpty() ? "Currently showing: " + isolatedSong_ : juce::String ("Isolate samples by song:"));
    menu.addSeparator();
    if (isolatedSong_.isNotEmpty())
    {
        menu.addItem (songMenuShowAll, "Show All Songs");
        menu.addSeparator();
    }
    for (int k = 0; k < names.size(); ++k)
    {
        const auto& name = names[k];
        const auto songIndex = songIndexByName_.at (name);
        juce::PopupMenu::Item item (juce::String (songIndex + 1) + ". " + name + " (" + juce::String (countFilesOfSong (name)) + " samples)");
        item.itemID = k + 1;
        item.colour = songPaletteColour (songIndex);
        item.isTicked = name == isolatedSong_;
        menu.addItem (item);
    }

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&selectBySongButton_),
                        [safeThis = juce::WeakReference<SampleBrowserPage> (this)] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handleSongMenuResult (result);
                        });
}

void SampleBrowserPage::handleSongMenuResult (int result)
{
    const auto names = getSongNames();
    if (result == songMenuShowAll)
    {
        isolatedSong_.clear();
        selectBySongButton_.setButtonText ("Select by Song");
        batchIndex_ = 0;
        applyFilters();
        rebuildGrid();
        updateBatchLabel();
        updateSelectionLabel();
        log ("[BATCH] === CLEARING SONG FILTER ===");
        log ("[BATCH] Showing all songs");
        log ("[BATCH] Now showing all " + juce::String (filteredIndices_.size()) + " samples");
    }
    else if (result >= 1 && result <= names.size())
    {
        isolateSong (names[result - 1]);
    }
}

void SampleBrowserPage::isolateSong (const juce::String& name)
{
    log ("[BATCH] === ISOLATING SONG: " + name + " ===");
    log ("[BATCH] Hiding all other songs, showing only: " + name);
    isolatedSong_ = name;
    selectBySongButton_.setButtonText ("Showing: " + name);
    batchIndex_ = 0;
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
    updateSelectionLabel();
    log ("[BATCH] Isolated " + juce::String (filteredIndices_.size()) + " samples from song: " + name);
}

// Classifier status and analysis ------------------------------------------------------------------------------

void SampleBrowserPage::setDetectedBPM (double bpm)
{
    log ("[SampleBrowserPage] Detected BPM: " + juce::String (bpm, 2));
    if (stepSequencer_ != nullptr)
        stepSequencer_->setTempo (bpm);
}

void SampleBrowserPage::logMLStatus()
{
    auto& classifier = DrumMLClassifier::getInstance();
    const juce::String tag ("[SampleBrowserPage] [ML] ");
    log (tag + "====== ML CLASSIFIER STATUS ======");
    log (tag + "Status: " + classifier.getStatusText());
    log (tag + "Training samples: " + juce::String (classifier.getTrainingSampleCount()));
    log (tag + "ML ready: " + yesNo (classifier.isModelTrained()));
    log (tag + "Confidence threshold: " + juce::String (classifier.confidenceThreshold.load(), 2));
    log (tag + "Samples needed for training: " + juce::String (classifier.getSamplesNeeded()));
    log (tag + "--- Training Data Distribution ---");

    const auto counts = classifier.getClassCounts();
    const std::pair<const char*, HitTags> classes[] = { { "Kick", 1 }, { "Snare", 2 }, { "HiHat", 4 }, { "Tom", 128 },
                                                        { "Cymbal", 8 }, { "Perc", 16 }, { "Other", 0 } };
    int classesWithData = 0;
    for (const auto& [name, mask] : classes)
    {
        int sum = 0;
        for (const auto& [tags, count] : counts)
            if ((tags & mask) != 0)
                sum += count;
        log (tag + "  " + name + ": " + juce::String (sum) + " samples");
        classesWithData += sum > 0 ? 1 : 0;
    }
    log (tag + "Categories with data: " + juce::String (classesWithData) + "/7");
    mlEnabled_ = classesWithData >= 3;
    log (tag + "Diverse training: " + (mlEnabled_ ? "YES (using ML)" : "NO (fallback to heuristics)"));
    log (tag + "===================================");
}

void SampleBrowserPage::setMLClassifier (std::function<DrumMLClassifier::Result (const juce::File&)> classify, bool enabled)
{
    mlClassify_ = std::move (classify);
    mlEnabled_.store (enabled);
}

std::set<int> SampleBrowserPage::getSilentIndices() const
{
    std::lock_guard guard (analysisLock_);
    return silentIndices_;
}

AnalysisCacheMap SampleBrowserPage::copyAnalysisCache() const
{
    std::lock_guard guard (analysisLock_);
    return analysisCache_;
}

void SampleBrowserPage::onEqFiltersChanged (float minHz, float maxHz, const std::set<int>& indices)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    filterMinHz_ = minHz;
    filterMaxHz_ = maxHz;
    filterMatches_ = indices;
    const auto colourFilter = filterbar::selectionFilters (static_cast<int> (indices.size()), allFiles_.size());
    const auto frequencyFilter = filterbar::rangeFilters (minHz, maxHz);
    hasFrequencyFilter_ = colourFilter || frequencyFilter;
    const auto text = [] (bool b) { return juce::String (b ? "true" : "false"); };
    log ("[Browser] [FILTER] isColorFilter=" + text (colourFilter) + ", isFrequencyFilter=" + text (frequencyFilter)
         + ", hasFrequencyFilter_=" + text (hasFrequencyFilter_));
    showFilterResult();
    log ("[Browser] [OK] EQ filter update complete in " + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) + "ms");
}

void SampleBrowserPage::onMLCategoryFilterChanged (int, const std::set<int>& indices)
{
    filterMatches_ = indices;
    hasFrequencyFilter_ = filterbar::selectionFilters (static_cast<int> (indices.size()), allFiles_.size());
    showFilterResult();
    log ("[Browser] [ML-FILTER] ML category filter update complete");
}

void SampleBrowserPage::showFilterResult()
{
    batchIndex_ = 0;
    selectedIndices_.clear();
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
    updateSelectionLabel();
}

bool SampleBrowserPage::isAnalysisRunning() const
{
    return eqProcessor_ != nullptr && eqProcessor_->isThreadRunning();
}

void SampleBrowserPage::stopAnalysis()
{
    ++analysisRun_;
    if (eqProcessor_ == nullptr)
        return;
    eqProcessor_->requestStop();
    // Every read of the run checks the flag, so it ends well inside the wait; it is never killed.
    if (! eqProcessor_->waitForThreadToExit (1000))
    {
        log ("[EqDivider] Analysis still finishing a file after 1000 ms - waiting for it");
        eqProcessor_->waitForThreadToExit (-1);
    }
    eqProcessor_.reset();
}

void SampleBrowserPage::startEqDividerProcessing()
{
    stopAnalysis();
    if (eqDivider_ != nullptr)
        eqDivider_->clearSamples();
    analysedCount_.store (0);
    eqProcessor_ = std::make_unique<EqDividerProcessor> (*this);
    eqProcessor_->startThread();
}

void SampleBrowserPage::handleSampleResult (const SampleResult& result)
{
    if (eqDivider_ != nullptr)
    {
        eqDivider_->addSample (result.index, result.frequency, result.name, result.colour, result.subType);
        eqDivider_->setSampleLoop (result.index, result.isLoop);
        if (result.mlCategory != 7)
            eqDivider_->setSampleMLCategory (result.index, result.mlCategory);
    }
    if (result.manual)
        return;
    if (auto* tile = firstTileWithIndex (result.index); tile != nullptr && tile->isVisible())
    {
        tile->waveformColour_ = result.colour;
        tile->mlCategory_ = result.mlCategory;
        tile->mlConfidence_ = result.mlConfidence;
        tile->wasMLConfident_ = result.wasMLConfident;
        tile->repaint();
    }
}

void SampleBrowserPage::handleManualResult (int index, float frequency, const juce::String& name, const juce::String& path,
                                            bool hasColour, juce::Colour colour)
{
    if (eqDivider_ == nullptr)
        return;
    if (! hasColour)
    {
        auto* tile = firstTileWithIndex (index);
        colour = tile != nullptr && tile->isVisible() ? tile->waveformColour_ : juce::Colour (0xff808080);
        std::lock_guard guard (analysisLock_);
        if (const auto it = manualCategoryOverridesByPath_.find (path); it != manualCategoryOverridesByPath_.end())
            colour = getDrumCategoryColour (it->second);
        eqWaveColorsByPath_[path] = colour;
    }
    eqDivider_->addSample (index, frequency, name, colour, static_cast<int> (DrumType::Unknown));
}

void SampleBrowserPage::handleAnalysisComplete()
{
    if (eqDivider_ != nullptr)
        eqDivider_->endProgressiveLoading();
    if (! getSilentIndices().empty())
    {
        applyFilters();
        rebuildGrid();
        updateBatchLabel();
    }

    std::lock_guard guard (analysisLock_);
    for (auto* tile : tiles_)
    {
        const auto path = tile->file_.getFullPathName();
        if (const auto it = eqWaveColorsByPath_.find (path); it != eqWaveColorsByPath_.end())
            tile->waveformColour_ = it->second;
        if (const auto it = mlResultsByPath_.find (path); it != mlResultsByPath_.end())
        {
            tile->mlCategory_ = it->second.category;
            tile->mlConfidence_ = it->second.confidence;
            tile->wasMLConfident_ = it->second.confident;
        }
        if (manuallyClassifiedPaths_.count (path) != 0)
        {
            tile->isManual_ = true;
            const auto it = manualCategoryOverridesByPath_.find (path);
            tile->category_ = static_cast<int> (it != manualCategoryOverridesByPath_.end() ? it->second : DrumCategory::Custom);
        }
        tile->repaint();
    }
}

void SampleBrowserPage::handleSilenceResult (int)
{
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
}

void SampleBrowserPage::loadAnalysisCacheAsync()
{
    const auto file = getAnalysisCacheFile();
    if (! file.existsAsFile())
    {
        log ("[Browser] [CACHE-DISK] No cache file found at: " + file.getFullPathName());
        return;
    }
    log ("[Browser] [CACHE-DISK] Async loading cache from: " + file.getFullPathName());
    runDetached ([weakThis = juce::WeakReference<SampleBrowserPage> (this), file]
                 {
                     auto loaded = parseAnalysisCache (file.loadFileAsString());
                     if (loaded == nullptr)
                         return;
                     juce::MessageManager::callAsync ([weakThis, loaded]
                                                      {
                                                          if (weakThis != nullptr)
                                                              weakThis->mergeLoadedAnalysisCache (*loaded);
                                                      });
                 });
}

void SampleBrowserPage::mergeLoadedAnalysisCache (const LoadedAnalysisCache& loaded)
{
    size_t total = 0;
    {
        std::lock_guard guard (analysisLock_);
        for (const auto& [path, entry] : loaded)
            analysisCache_.emplace (path, entry); // an entry an analysis run wrote first stays
        total = analysisCache_.size();
    }
    log ("[Browser] [CACHE-DISK] Async merge applied: " + juce::String (static_cast<int> (loaded.size())) + " loaded, "
         + juce::String (static_cast<int> (total)) + " total");
    repaint();
}

// Play state --------------------------------------------------------------------------------------------------

void SampleBrowserPage::startPlaybackMarker (int sampleIndex, float progress)
{
    if (sampleIndex < 0)
        return;
    markerActive_ = true;
    markerIndex_ = sampleIndex;
    markerPosition_ = juce::jlimit (0.0f, 1.0f, progress);
    markerAlpha_ = 1.0f;
    refreshTilePlayStates();
}

void SampleBrowserPage::refreshTilePlayStates()
{
    for (auto* tile : tiles_)
    {
        const auto i = tile->index_;
        if (const auto pad = padPlayStates_.find (i); pad != padPlayStates_.end())
        {
            tile->setPlaybackState (true, pad->second.progress, false, 1.0f);
            continue;
        }
        const auto playing = isPreviewPlaying_ && i == playingIndex_;
        const auto marker = markerActive_ && i == markerIndex_;
        tile->setPlaybackState (playing, playing ? playProgress_ : (marker ? markerPosition_ : 0.0f), marker,
                                marker ? markerAlpha_ : 0.0f);
    }
}

void SampleBrowserPage::timerCallback()
{
    if (graph_->transitionInProgress.load())
        return;

    pruneFinishedOneShots();

    if (! padPlayStates_.empty())
    {
        const auto now = nowMs_();
        for (auto it = padPlayStates_.begin(); it != padPlayStates_.end();)
        {
            const auto index = it->first;
            auto& state = it->second;
            const auto elapsed = (now - state.startMs) * 0.001;
            if (elapsed < state.durationSec)
            {
                state.progress = juce::jlimit (0.0f, 1.0f, static_cast<float> (elapsed / state.durationSec));
                if (auto* tile = firstTileWithIndex (index); tile != nullptr && (tile->playing_ || tile->markerShown_))
                    tile->setPlaybackState (tile->playing_, state.progress, tile->markerShown_, tile->markerStrength_);
                ++it;
                continue;
            }

            if (index >= 0)
            {
                markerActive_ = true;
                markerIndex_ = index;
                markerPosition_ = juce::jlimit (0.0f, 1.0f, state.progress);
                markerAlpha_ = 1.0f;
                refreshTilePlayStates();
            }
            if (auto* tile = firstTileWithIndex (index))
                tile->setPlaybackState (false, 0.0f, false, 1.0f);
            it = padPlayStates_.erase (it);
        }
    }

    if (isPreviewPlaying_)
    {
        auto& graph = *graph_;
        const auto stopped = ramPlayback_ ? ! graph.bufferSource.isPlaying() : ! graph.transport.isPlaying();
        if (stopped)
        {
            startPlaybackMarker (playingIndex_, playProgress_);
            isPreviewPlaying_ = false;
            playingIndex_ = -1;
            playProgress_ = 0.0f;
            playDurationSec_ = 0.0;
            currentFile_ = juce::File();
        }
        else if (playDurationSec_ > 0.0)
        {
            if (ramPlayback_)
            {
                const auto length = graph.bufferSource.getLengthInSamples();
                playProgress_ = length > 0 ? juce::jlimit (0.0f, 1.0f, static_cast<float> (graph.bufferSource.getPosition()) / length) : 0.0f;
            }
            else
            {
                playProgress_ = juce::jlimit (0.0f, 1.0f, static_cast<float> (graph.transport.getCurrentPosition() / playDurationSec_));
            }
            refreshTilePlayStates();
        }
    }

    if (markerActive_)
    {
        markerAlpha_ = juce::jmax (markerAlpha_ - 0.08f, 0.0f);
        refreshTilePlayStates();
        if (markerAlpha_ <= 0.01f)
        {
            markerActive_ = false;
            markerAlpha_ = 0.0f;
            markerIndex_ = -1;
            markerPosition_ = 1.0f;
            refreshTilePlayStates();
        }
    }
}

// Layout, painting, input -------------------------------------------------------------------------------------

void SampleBrowserPage::resized()
{
    const auto b = getLocalBounds();
    auto a = b.reduced (12);
    if (midiLearnOverlay_ != nullptr)
        midiLearnOverlay_->setBounds (b);

    auto top = a.removeFromTop (28);
    top.removeFromLeft (8);
    libraryModeButton_.setBounds (top.removeFromLeft (120));
    top.removeFromLeft (6);
    voiceModeButton_.setBounds (top.removeFromLeft (56));
    top.removeFromLeft (4);
    sampleTriggerButton_.setBounds (top.removeFromLeft (56));
    top.removeFromLeft (4);
    loopTriggerButton_.setBounds (top.removeFromLeft (56));
    top.removeFromLeft (4);
    previewLoopToggle_.setBounds (top.removeFromLeft (55));
    top.removeFromLeft (4);
    dawSyncToggle_.setBounds (top.removeFromLeft (50));
    top.removeFromLeft (8);
    auto block = top.removeFromRight (202);
    nextBatchButton_.setBounds (block.removeFromRight (28));
    block.removeFromRight (6);
    prevBatchButton_.setBounds (block.removeFromRight (28));
    selectedLabel_.setBounds (block.removeFromRight (140));
    batchLabel_.setBounds (top.removeFromLeft (100));

    styleButton (libraryModeButton_, libraryMode_ ? gold : darkButton, libraryMode_ ? juce::Colour (0xff1a1a1a) : gold);

    a.removeFromTop (8);
    const auto bottomBar = a.removeFromBottom (34);
    auto c = a;

    const auto songShown = selectBySongButton_.isVisible();
    const auto groupX = b.reduced (12).getCentreX() - (songShown ? 415 : 346);
    const auto buttonY = bottomBar.getY() + 4;
    selectAllButton_.setBounds (groupX, buttonY, 120, 26);
    clearAllButton_.setBounds (groupX + 128, buttonY, 120, 26);
    exportSelectedButton_.setBounds (groupX + 256, buttonY, 140, 26);
    exportToLibraryButton_.setBounds (groupX + 404, buttonY, 140, 26);
    if (songShown)
        selectBySongButton_.setBounds (groupX + 552, buttonY, 130, 26);
    showSelectedButton_.setBounds (groupX + (songShown ? 690 : 552), buttonY, 140, 26);

    if (sequencerExpanded_)
    {
        if (eqDivider_ != nullptr)
            eqDivider_->setVisible (false);
        tileViewport_.setVisible (false);
        if (stepSequencer_ != nullptr)
        {
            stepSequencer_->setBounds (c);
            stepSequencer_->setVisible (true);
        }
    }
    else
    {
        tileViewport_.setVisible (true);
        const auto h = c.getHeight();
        const auto innerWidth = juce::jmax (0, a.getWidth() - 8);
        if (h >= 450)
        {
            if (eqDivider_ != nullptr)
            {
                eqDivider_->setBounds (a.getX() + 4, c.getBottom() - 116, innerWidth, 112);
                eqDivider_->setVisible (true);
            }
            c.removeFromBottom (120);
            if (stepSequencer_ != nullptr)
            {
                sequencerHeight_ = juce::jmin (sequencerHeight_, maxLayoutSequencerHeight);
                const auto k = juce::jmin (c.getHeight(), sequencerHeight_);
                stepSequencer_->setBounds (a.getX() + 4, c.getBottom() - k + 4, innerWidth, juce::jmax (0, k - 8));
                stepSequencer_->setVisible (true);
                c.removeFromBottom (k);
            }
        }
        else if (h >= 300)
        {
            if (stepSequencer_ != nullptr)
                stepSequencer_->setVisible (false);
            const auto band = c.removeFromBottom (juce::jmin (120, h));
            if (eqDivider_ != nullptr)
            {
                eqDivider_->setBounds (band.getX() + 4, band.getY() + 4, juce::jmax (0, band.getWidth() - 8),
                                       juce::jmax (0, band.getHeight() - 8));
                eqDivider_->setVisible (true);
            }
        }
        else
        {
            if (stepSequencer_ != nullptr)
                stepSequencer_->setVisible (false);
            if (eqDivider_ != nullptr)
                eqDivider_->setVisible (false);
        }
    }

    homeButton_.setBounds (b.getX() + (juce::jmin (120, b.getWidth()) - 100) / 2, b.getBottom() - 40 + 6, 100, 28);

    layoutLibraryPanel (c);

    tileViewport_.setBounds (c);
    const auto cw = juce::jmax (50, (c.getWidth() - 18) / 5);
    const auto th = juce::jmax (50, (c.getHeight() - 15) / 4);
    tileGridContent_.setSize (5 * cw + 18, c.getHeight());
    for (int i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setBounds (3 + (cw + 3) * (i % 5), 3 + (th + 3) * (i / 5), cw, th);

    reapplyStoredClassifications();
    layoutVariationGrid (c, cw, th);
}

void SampleBrowserPage::reapplyStoredClassifications()
{
    static int notClassifiedLogsLeft = 5;
    std::lock_guard guard (analysisLock_);
    for (auto* tile : tiles_)
    {
        const auto path = tile->file_.getFullPathName();
        const auto name = tile->file_.getFileName();
        const auto colour = eqWaveColorsByPath_.find (path);
        if (colour != eqWaveColorsByPath_.end())
        {
            tile->waveformColour_ = colour->second;
            tile->repaint();
        }
        if (name.contains ("LOOP_"))
            log ("[COLOR-DEBUG] LOOP tile " + name
                 + (colour != eqWaveColorsByPath_.end() ? " -> " + colour->second.toDisplayString (true) : juce::String (" -> NO COLOR IN MAP!")));

        if (manuallyClassifiedPaths_.count (path) != 0)
        {
            tile->isManual_ = true;
            const auto it = manualCategoryOverridesByPath_.find (path);
            if (it != manualCategoryOverridesByPath_.end())
            {
                tile->category_ = static_cast<int> (it->second);
                log ("[PERSIST-DEBUG] Restored storedCategory: " + name + " -> " + getDrumCategoryName (it->second));
            }
            else
            {
                tile->category_ = static_cast<int> (DrumCategory::Custom);
                log ("[PERSIST-DEBUG] Restored as Custom: " + name);
            }
            tile->repaint();
        }
        else if (notClassifiedLogsLeft > 0)
        {
            --notClassifiedLogsLeft;
            log ("[PERSIST-DEBUG] NOT in classifiedPaths: " + path);
        }
    }
}

void SampleBrowserPage::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::ColourGradient gradient (juce::Colour (0xff3a3a3a), 0.0f, bounds.getY(), juce::Colour (0xff0a0a0a), 0.0f, bounds.getBottom(),
                                   false);
    gradient.addColour (0.5, juce::Colour (0xff1c1c1c));
    g.setGradientFill (gradient);
    g.fillRect (bounds);
    paintFolderPanel (g);
}

void SampleBrowserPage::mouseDown (const juce::MouseEvent& e)
{
    const auto right = e.mods.isRightButtonDown();
    log (juce::String ("[SampleBrowserPage] mouseDown: libraryMode=") + yesNo (libraryMode_) + " isPopup=" + yesNo (right)
         + " isRightButton=" + yesNo (right));
    if (! libraryMode_ || ! right || folderTree_ == nullptr || ! folderTree_->isVisible())
        return;
    const auto point = e.getEventRelativeTo (this).getPosition();
    if (! folderTree_->getBounds().contains (point))
        return;
    if (folderTree_->getItemAt (point.y - folderTree_->getY()) != nullptr)
    {
        log ("[SampleBrowserPage] Right-click on tree item - letting FolderTreeItem handle it");
        return;
    }
    log ("[SampleBrowserPage] Right-click on tree view EMPTY background");
    showEmptyTreeMenu();
}

bool SampleBrowserPage::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::upKey && expandedIndex_ >= 0 && variationGrid_ != nullptr
        && variationGrid_->isVisible())
    {
        log (juce::CharPointer_UTF8 ("[SampleBrowserPage] keyPressed: Up arrow \xe2\x80\x94 closing variation grid"));
        closeVariationExpansion();
        return true;
    }
    if (key.getModifiers().isCtrlDown())
        return false;
    if (auto* midi = midiMapping())
        return midi->handleComputerKeyDown (key);
    return false;
}

bool SampleBrowserPage::keyStateChanged (bool)
{
    if (auto* midi = midiMapping())
        midi->pollComputerKeyUps();
    return false;
}

} // namespace tx5
