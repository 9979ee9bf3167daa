/*
 * Builds the sample browser page, connects its parts and lays them out. The constructor creates
 * the preview cache, step sequencer, audio graph and frequency divider in an order their wiring
 * relies on, and the destructor withdraws what it lent to longer-lived services before destroying
 * it. The sequencer reaches audio, files and settings only through callbacks set in
 * wireSequencer(). Tiles show one batch in a fixed grid of five columns and four rows, and
 * resized() decides which panels fit around it. Key presses are passed to the MIDI mapping service
 * so the computer keyboard can play samples.
 */
#include "pages/browser/SampleBrowserPage.h"

#include "analysis/classify/DrumMLClassifier.h"
#include "core/AudioDeviceService.h"
#include "core/AudioFormats.h"
#include "core/EventBus.h"
#include "core/Fonts.h"
#include "core/ServiceRegistry.h"
#include "core/WindowButtons.h"
#include "core/midi/MidiMappingService.h"
#include "core/platform/UserFolders.h"
#include "pages/browser/BrowserOneShot.h"
#include "pages/browser/EqDividerProcessor.h"
#include "pages/browser/SampleBrowserTile.h"
#include "patterns/PatternLibraryDialog.h"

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

// Heights the sequencer asks for are held between 80 and 500; the normal layout in resized()
// lowers them further to maxLayoutSequencerHeight, while the expanded view ignores all three.
constexpr int minSequencerHeight = 80;
constexpr int maxSequencerHeight = 500;
constexpr int maxLayoutSequencerHeight = 120;
// 512 MiB, as 512 x 1024 x 1024.
constexpr std::int64_t previewCacheBytes = 536870912;
constexpr int previewCacheMaxMs = DecodedSampleSource::maxSampleLengthMs;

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

SampleBrowserPage::SampleBrowserPage (const InstanceServices& services, EditedSamples* instanceEdits)
    : services_ (services), editedSamples_ (instanceEdits != nullptr ? *instanceEdits : ownEdits_),
      graph_ (std::make_shared<PreviewGraph>())
{
    // Without keyboard focus the page would not get the keyPressed() and keyStateChanged() calls
    // that play samples from the computer keyboard.
    setWantsKeyboardFocus (true);
    registerBasicFormats (formatManager_);

    previewCache_ = std::make_unique<SamplePreviewCache> (formatManager_,
                                                          SamplePreviewCache::Config { previewCacheBytes, previewCacheMaxMs });
    log ("[SampleBrowserPage] Sample preview cache initialized");
    previewCache_->addListener (this);
    if (auto* midi = midiMapping())
    {
        // The service gets a bare pointer to a cache this page owns, so the destructor has to
        // withdraw it before the cache goes.
        midi->setSamplePreviewCache (previewCache_.get(), &editedSamples_);
        log ("[SampleBrowserPage] Wired SamplePreviewCache to MidiMappingService");
    }

    // Called for its effect alone: the instance is obtained here, before mlClassify_ can be run.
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
        // Acts on the shared source straight away, so the toggle needs no restart of the preview
        // graph.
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
    // Added without being made visible; these two stay hidden until other code shows them.
    addChildComponent (folderPanelToggle_);
    addChildComponent (addFolderButton_);

    homeButton_.onClick = [this]
    {
        if (onHome)
            onHome();
    };
    addAndMakeVisible (homeButton_);
    addAndMakeVisible (tileViewport_);
    // The false keeps ownership with the page, since the content is a member and must not be
    // deleted by the viewport.
    tileViewport_.setViewedComponent (&tileGridContent_, false);
    tileViewport_.setScrollBarsShown (false, false);

    // Has to exist before wireSequencer(), which dereferences it unchecked, and before the state
    // binding, whose callbacks read and write it.
    stepSequencer_ = std::make_unique<StepSequencerComponent> (services_.registry);
    if (auto* appState = services_.appState)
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
        // The binding's callbacks capture this page, so it is held by a member and not left to
        // outlive it.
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
    // Takes the sequencer's own wish as the starting height; later changes arrive through
    // onHeightChanged with the same limits.
    sequencerHeight_ = juce::jlimit (minSequencerHeight, maxSequencerHeight, stepSequencer_->getPreferredHeight());

    sequencerEngine_ = std::make_unique<SequencerAudioSource>();
    log ("[SampleBrowserPage] Created SequencerAudioSource");
    // The player is handed a pointer into graph_, which is why the destructor runs
    // safeAudioTeardown() in its body, while graph_ and the other members still exist.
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
        // An empty selection stops at a message, so from this button exportSelectedSamples() runs
        // with at least one selected index.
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
    // Hidden at first; layoutBottomGroup() reserves room for it only while it is visible, so
    // showing or hiding it calls for a new layout.
    addChildComponent (selectBySongButton_);
    subscribeVariationEvents();
    subscribeMidiPadEvents();
    subscribePatternLearningEvents();
    subscribeClassificationEvents();
}

SampleBrowserPage::~SampleBrowserPage()
{
    log ("[DESTRUCTOR] === SampleBrowserPage DESTRUCTOR START ===");
    // Done first, while the cache is still alive, so the service drops its pointer before
    // previewCache_ is reset below.
    if (auto* midi = midiMapping())
    {
        midi->releaseComputerKeys(); // a plug-in window closing: nothing hears their key-ups
        midi->setSamplePreviewCache (nullptr);
        log ("[DESTRUCTOR] Unlinked SamplePreviewCache from MidiMappingService");
    }
    stopSegmentation();
    // A trim not yet in place stops and changes nothing; the backups stay with the edits.
    trimsAbandoned_->store (true);
    // Stopped early so that no timer tick runs on a page that is half taken down.
    stopTimer();
    if (auto* bus = services_.bus)
    {
        // Zero stands for not subscribed. The exchange clears the stored id as it is passed on, so
        // the same id can't be unsubscribed twice.
        if (engineChangedUiSubscription_ != 0)
            bus->unsubscribe ("tx5.variation.engine.changed.ui", std::exchange (engineChangedUiSubscription_, 0));
        if (variationSettingsSubscription_ != 0)
            bus->unsubscribe ("tx5.variation.settings.changed", std::exchange (variationSettingsSubscription_, 0));
    }
    unsubscribeMidiPadEvents();
    endPatternLearning();
    unsubscribeClassificationEvents();
    // The analysis is stopped before the audio, the tree and the tiles are taken apart.
    if (eqProcessor_ != nullptr)
    {
        log ("[DESTRUCTOR] Stopping EQ processor thread");
        stopAnalysis();
    }
    safeAudioTeardown();
    if (folderTree_ != nullptr)
    {
        // The tree refers to its root item without owning it, so the item is detached before the
        // members are destroyed.
        folderTree_->clearDropHoverWithoutRepaint();
        folderTree_->setRootItem (nullptr);
    }
    log ("[DESTRUCTOR] === SampleBrowserPage DESTRUCTOR COMPLETE ===");
    // The page leaves the cache's listener list before the cache is destroyed. After that the
    // tiles go, and the viewport lets go of tileGridContent_ so it keeps no pointer to a member
    // that is about to end.
    previewCache_->removeListener (this);
    previewCache_.reset();
    tiles_.clear();
    tileViewport_.setViewedComponent (nullptr, false);
}

// Connects the sequencer to the page by filling its callbacks. Most capture this page, which is
// sound because the page owns the sequencer; those that need only a service capture the registry
// pointer and look the service up on each call, so a service that is absent just gives the
// fallback.
void SampleBrowserPage::wireSequencer()
{
    auto& sequencer = *stepSequencer_;
    sequencer.onHeightChanged = [this] (int height)
    {
        // A request for 600 is stored as 500, and the layout that follows may reduce it again.
        sequencerHeight_ = juce::jlimit (minSequencerHeight, maxSequencerHeight, height);
        resized();
    };
    sequencer.onCollapsedChanged = [this] (bool enlarged)
    {
        // Despite the callback's name, true means the sequencer has been enlarged to fill the
        // page. An open variation grid is closed then, as the tiles it belongs to are about to be
        // hidden.
        sequencerExpanded_ = enlarged;
        if (enlarged)
            closeVariationExpansion();
        resized();
    };
    sequencer.onTriggerSample = [this] (int, const juce::File& file, float gain, float pan) { triggerOneShot (file, gain, pan); };
    sequencer.onRowSampleChanged = [this] (int, const juce::File& file)
    {
        // Preloads the sound that soundOf() gives for the file, so an edited sample is cached in
        // its edited form. A file that does not exist is not queued, but the engine is still
        // synchronised below, so that a cleared row reaches it too.
        if (const auto sound = editedSamples_.soundOf (file); previewCache_ != nullptr && sound.existsAsFile())
        {
            previewCache_->queuePreload ({ sound }, true);
            log ("[StepSequencer] Preloading sample: " + sound.getFileName());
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
    sequencer.onBufferSizeChanged = [registry = services_.registry] (int samples)
    {
        if (registry != nullptr)
            if (auto* audio = registry->getAs<AudioDeviceService> ("audio"))
                audio->setBufferSize (samples);
    };
    // Reports 512 when there is no registry or audio service, a value that is also in the fallback
    // list of sizes below.
    sequencer.getBufferSize = [registry = services_.registry]
    {
        if (registry != nullptr)
            if (auto* audio = registry->getAs<AudioDeviceService> ("audio"))
                return audio->getCurrentBufferSize();
        return 512;
    };
    sequencer.getAvailableBufferSizes = [registry = services_.registry]
    {
        if (registry != nullptr)
            if (auto* audio = registry->getAs<AudioDeviceService> ("audio"))
                return audio->getAvailableBufferSizes();
        return juce::Array<int> { 128, 256, 512, 1024, 2048 };
    };
    sequencer.getColourForFile = [this] (const juce::File& file)
    {
        // Other code shares the colour map under this lock, so the colour is copied out while it
        // is held. Files with no entry yet get cyan.
        std::lock_guard guard (analysisLock_);
        const auto it = eqWaveColorsByPath_.find (file.getFullPathName());
        return it != eqWaveColorsByPath_.end() ? it->second : juce::Colour (0xff00ffff);
    };
    // Gives -1 for a file that is not in the current list.
    sequencer.getSampleIndexForFile = [this] (const juce::File& file) { return allFiles_.indexOf (file); };
    sequencer.onRowVolumeChanged = [this] (int row, float gain)
    {
        // The constructor wires these callbacks before it creates sequencerEngine_, so every one
        // that uses the engine checks it and falls back to doing nothing, step 0, phase 0 or not
        // playing.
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
    // The phase is held to 0 to 1, so a reading of 1.02 at a step's edge is passed on as 1.
    sequencer.getAudioEngineStepPhase = [this]
    { return sequencerEngine_ != nullptr ? juce::jlimit (0.0f, 1.0f, sequencerEngine_->getCurrentStepPhase()) : 0.0f; };
    sequencer.isAudioEnginePlaying = [this] { return sequencerEngine_ != nullptr && sequencerEngine_->isPlaying(); };
    sequencer.showPatternLibrary = [registry = services_.registry] (juce::Component* parent, const juce::String& genre,
                                                                   PatternLibraryDialog::SampleSource source, float variation)
    { return PatternLibraryDialog::showDialog (registry, parent, genre, std::move (source), variation); };
    wireSequencerRows();
}

// Null without a registry or when the service is not registered, so every caller has to check. It
// is looked up afresh each time and not kept.
MidiMappingService* SampleBrowserPage::midiMapping() const
{
    auto* registry = services_.registry;
    return registry != nullptr ? registry->getAs<MidiMappingService> ("midi.mapping") : nullptr;
}

juce::PropertiesFile& SampleBrowserPage::sharedSettings()
{
    // One settings object serves all pages in the process and is created by the first call. The
    // reread happens per call, so call this again before reading and do not keep the reference.
    static std::unique_ptr<juce::PropertiesFile> settings = openSettings (".settings");
    rereadSettings (*settings); // other writers change the file meanwhile
    return *settings;
}

SampleBrowserPage* SampleBrowserPage::findParentPage (juce::Component* component)
{
    // The search begins at the component's parent, so a page passed in does not find itself. Null,
    // or a component outside any page, gives null.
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
    // The flag lives in the service and the button only mirrors it; without the service neither
    // changes. With sampleGate false, one click stores true and shows "S:GAT" in orange, the next
    // returns to "S:1SH" in light blue.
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
    // The arrow points the way the panel will move: right to open it when collapsed, left to close
    // it when open.
    folderPanelToggle_.setButtonText (folderPanelCollapsed_ ? juce::CharPointer_UTF8 ("\xc2\xbb") : juce::CharPointer_UTF8 ("\xc2\xab"));
    resized();
    repaint();
}

// Layout, painting, input -------------------------------------------------------------------------------------

juce::Rectangle<int> SampleBrowserPage::homeButtonBounds (juce::Rectangle<int> page)
{
    // Centred in a strip up to 120 wide at the lower left. A 1000 x 700 page at the origin gives x
    // = (120 - 100) / 2 = 10 and y = 700 - 34 = 666, leaving 6 pixels below the button.
    return { page.getX() + (juce::jmin (120, page.getWidth()) - 100) / 2, page.getBottom() - 40 + 6, 100, 28 };
}

void SampleBrowserPage::layoutBottomGroup (juce::Rectangle<int> page, int buttonY)
{
    // The five buttons shown without the song button want 660 pixels plus 4 gaps of 8, 692 in all.
    // On a 1200 wide page they keep that size and start at 600 - 346 = 254.
    const auto songShown = selectBySongButton_.isVisible();
    std::vector<std::pair<juce::TextButton*, int>> group { { &selectAllButton_, 120 }, { &clearAllButton_, 120 },
                                                           { &exportSelectedButton_, 140 }, { &exportToLibraryButton_, 140 } };
    if (songShown)
        group.push_back ({ &selectBySongButton_, 130 });
    group.push_back ({ &showSelectedButton_, 140 });

    constexpr int gap = 8;
    const auto gaps = gap * ((int) group.size() - 1);
    int buttonsWidth = 0;
    for (const auto& entry : group)
        buttonsWidth += entry.second;

    // Centred on the page, but never under HOME or past the right margin: on a narrow page the buttons
    // narrow alike so every one stays clickable.
    const auto left = homeButtonBounds (page).getRight() + gap;
    const auto right = page.reduced (12).getRight();
    // Only the buttons shrink, not the gaps. On a 780 wide page the space runs from 118 to 768, so
    // the scale is (650 - 32) / 660, about 0.936, and widths of 120 and 140 become 112 and 131.
    const auto scale = juce::jlimit (0.0f, 1.0f, (float) (right - left - gaps) / (float) buttonsWidth);
    int width = gaps;
    for (auto& entry : group)
    {
        // Rounding down keeps the sum within the available space; rounding to nearest could push
        // the last button past the margin.
        entry.second = scale < 1.0f ? (int) std::floor ((float) entry.second * scale) : entry.second;
        width += entry.second;
    }
    // Starts from the centred place, pulls it left if the group would cross the right limit, then
    // pushes it clear of HOME. The left limit is applied last, so it wins: the 780 wide page
    // centres at 44 and ends up at 118.
    auto x = juce::jmax (left, juce::jmin (page.reduced (12).getCentreX() - (gaps + buttonsWidth) / 2, right - width));
    for (const auto& [button, buttonWidth] : group)
    {
        button->setBounds (x, buttonY, buttonWidth, 26);
        x += buttonWidth + gap;
    }
}

void SampleBrowserPage::resized()
{
    // Works by cutting strips off the page: the top bar, the bottom bar, then the panels that fit.
    // What is left in c goes to the tiles, so the order of the cuts fixes where everything lies.
    const auto b = getLocalBounds();
    auto a = b.reduced (12);
    // The overlay takes the whole page with its margins, so a click anywhere reaches it.
    if (midiLearnOverlay_ != nullptr)
        midiLearnOverlay_->setBounds (b);

    auto top = a.removeFromTop (28);
    top.removeFromLeft (8);
    // Wider than 120 when its text needs it: "< BACK TO SAMPLES" was squeezed.
    const auto modeText = fonts::buttonText().getStringWidthFloat (libraryModeButton_.getButtonText());
    // Text measured at 130.2 pixels gives 131 + 8 = 139, while shorter texts keep 120.
    libraryModeButton_.setBounds (top.removeFromLeft (juce::jmax (120, (int) std::ceil (modeText) + 8)));
    top.removeFromLeft (6);
    voiceModeButton_.setBounds (top.removeFromLeft (56));
    top.removeFromLeft (4);
    sampleTriggerButton_.setBounds (top.removeFromLeft (56));
    top.removeFromLeft (4);
    loopTriggerButton_.setBounds (top.removeFromLeft (56));
    top.removeFromLeft (4);
    // The root's buttons lie over this bar: its controls keep clear of them so they can be seen and clicked
    // (the notification button sat on ">", the window buttons on "Batch 1 of N", "LOOP" and "DAW").
    const auto pageBounds = getLocalBounds();
    const auto windowButtons = WindowButtonPlaces::group (pageBounds);
    // In narrow windows a toggle under them drops to the strip of the bar below them.
    const auto placeToggle = [&windowButtons] (juce::Component& toggle, juce::Rectangle<int> place)
    {
        if (windowButtons.intersects (place))
            place.setTop (juce::jmin (place.getBottom(), windowButtons.getBottom()));
        toggle.setBounds (place);
    };
    placeToggle (previewLoopToggle_, top.removeFromLeft (55));
    top.removeFromLeft (4);
    placeToggle (dawSyncToggle_, top.removeFromLeft (50));
    top.removeFromLeft (8);
    const auto notification = WindowButtonPlaces::notification (pageBounds);
    // Cutting the bar's right end moves the whole block of batch buttons left. The lower bound
    // keeps the width from going negative in a very narrow window.
    if (notification.intersects (top))
        top.setRight (juce::jmax (top.getX(), notification.getX() - 6));
    // 202 is the sum of what follows: two buttons of 28, a gap of 6 and a label of 140, filled
    // from the right.
    auto block = top.removeFromRight (202);
    nextBatchButton_.setBounds (block.removeFromRight (28));
    block.removeFromRight (6);
    prevBatchButton_.setBounds (block.removeFromRight (28));
    selectedLabel_.setBounds (block.removeFromRight (140));
    // Tests just the 100 pixels the batch label would take, and if they are covered starts it 4
    // pixels to the right of the window buttons. In a narrow bar the label may end up with less
    // than 100 pixels, or none.
    if (windowButtons.intersects (top.withWidth (juce::jmin (100, top.getWidth()))))
        top.setLeft (juce::jmin (top.getRight(), juce::jmax (top.getX(), windowButtons.getRight() + 4)));
    batchLabel_.setBorderSize ({ 1, 2, 1, 2 }); // "Batch 1 of 12" whole in the narrowest editor
    batchLabel_.setBounds (top.removeFromLeft (100));

    styleButton (libraryModeButton_, libraryMode_ ? gold : darkButton, libraryMode_ ? juce::Colour (0xff1a1a1a) : gold);

    a.removeFromTop (8);
    const auto bottomBar = a.removeFromBottom (34);
    auto c = a;

    layoutBottomGroup (b, bottomBar.getY() + 4);

    // Enlarged, the sequencer takes the whole area between the bars, whatever its height, and the
    // tiles and divider are hidden.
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
        // The height between the bars picks the panels: from 450 both divider and sequencer, from
        // 300 the divider alone, below that neither, so the tiles keep most of the space. A 700
        // high page leaves 606; the divider's 120 and a full sequencer's 120 then leave 366 for
        // the tiles.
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
                // The lowered value is stored, so a height of 300 reported earlier is 120 from
                // this layout on.
                sequencerHeight_ = juce::jmin (sequencerHeight_, maxLayoutSequencerHeight);
                const auto k = juce::jmin (c.getHeight(), sequencerHeight_);
                // Leaves 4 pixels above and below: a band of 120 holds a sequencer 112 high.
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

    homeButton_.setBounds (homeButtonBounds (b));

    layoutLibraryPanel (c);

    tileViewport_.setBounds (c);
    // Five columns have six gaps of 3 pixels, hence 18, and four rows have five, hence 15. An area
    // of 768 x 375 gives cells of 150 x 90. Below 50 pixels a cell no longer shrinks, and the
    // outer tiles run past the visible area.
    const auto cw = juce::jmax (50, (c.getWidth() - 18) / 5);
    const auto th = juce::jmax (50, (c.getHeight() - 15) / 4);
    tileGridContent_.setSize (5 * cw + 18, c.getHeight());
    for (int i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setBounds (3 + (cw + 3) * (i % 5), 3 + (th + 3) * (i / 5), cw, th);

    reapplyStoredClassifications();
    layoutVariationGrid (c, cw, th);
}

void SampleBrowserPage::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::ColourGradient gradient (juce::Colour (0xff3a3a3a), 0.0f, bounds.getY(), juce::Colour (0xff0a0a0a), 0.0f, bounds.getBottom(),
                                   false);
    gradient.addColour (0.5, juce::Colour (0xff1c1c1c));
    g.setGradientFill (gradient);
    // Fills the whole page first; the folder panel is painted afterwards, or this fill would cover
    // it.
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
    // Converted to page coordinates, because the event may be relative to a child while the tree's
    // bounds are relative to the page.
    const auto point = e.getEventRelativeTo (this).getPosition();
    if (! folderTree_->getBounds().contains (point))
        return;
    // The item lookup wants a height within the tree, so the tree's top is subtracted. It ignores
    // the x position: a click beside a name still counts as that row, and only the space below the
    // rows opens the empty menu.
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
    // Tested before anything else, so Up closes an open variation grid instead of reaching the
    // MIDI service. Without an open grid it goes on like any other key.
    if (key.getKeyCode() == juce::KeyPress::upKey && expandedIndex_ >= 0 && variationGrid_ != nullptr
        && variationGrid_->isVisible())
    {
        log (juce::CharPointer_UTF8 ("[SampleBrowserPage] keyPressed: Up arrow \xe2\x80\x94 closing variation grid"));
        closeVariationExpansion();
        return true;
    }
    // Returning false leaves Ctrl shortcuts to the parent components and keeps them from playing a
    // sample.
    if (key.getModifiers().isCtrlDown())
        return false;
    if (auto* midi = midiMapping())
        return midi->handleComputerKeyDown (key);
    return false;
}

bool SampleBrowserPage::keyStateChanged (bool)
{
    // This call does not say which key changed, so the service is asked to check for releases
    // itself. False lets other components see the change as well.
    if (auto* midi = midiMapping())
        midi->pollComputerKeyUps();
    return false;
}

void SampleBrowserPage::visibilityChanged()
{
    if (isVisible())
        return;
    // A hidden page no longer gets key changes, so keys still held are released here; otherwise
    // nothing would report their key-ups.
    if (auto* midi = midiMapping())
        midi->releaseComputerKeys();
}

} // namespace tx5
