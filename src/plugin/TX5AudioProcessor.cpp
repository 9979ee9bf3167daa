/*
 * Runs one plug-in instance: it builds the services, renders their sound, and saves and restores
 * the session. The constructor makes the app state, the services, the state bindings and the
 * timer, in that order. On the audio thread, processBlock plays MIDI notes through the mapping
 * service and adds previews; what it has to report is left in flags and counters that
 * timerCallback picks up on the message thread. State passes through a pair of save and restore
 * functions per binding. A mutex-guarded list of live instances decides whose registry, bus and
 * app state the process-wide pointers name.
 */
#include "plugin/TX5AudioProcessor.h"

#include "app/ServiceSetup.h"
#include "core/AudioDeviceService.h"
#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"
#include "core/LogFile.h"
#include "core/PluginPreviewService.h"
#include "core/ResourcesRoot.h"
#include "core/ServiceLocator.h"
#include "core/StoredNumbers.h"
#include "core/midi/MidiMappingService.h"
#include "core/platform/UserFolders.h"
#include "plugin/InstallDiscovery.h"
#include "plugin/PluginLogSession.h"
#include "plugin/TX5AudioProcessorEditor.h"
#include "separation/SModeService.h"
#include "variation/VariationStateBinding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace tx5
{

namespace
{
constexpr auto tag = "[TX5AudioProcessor] ";
constexpr int tempoPollMs = 20;
constexpr double fallbackTempo = 120.0;
constexpr double tempoTolerance = 0.01;

// A "midi" child holds one entry per note; a longer one (cut or crafted) is read from its end only.
constexpr int maxMidiEntries = 4 * MidiMappingService::numNotes;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String emDash()
{
    // The bytes go through CharPointer_UTF8 because juce::String's plain char constructor expects
    // ASCII.
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
}

// A single NaN or infinity in the first numSamples of a channel is enough for false, and
// processBlock then silences the whole block.
bool isFinite (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (samples[i]))
                return false;
    }
    return true;
}

/** One sample file's sound decoded for the "midi" restore, or why it was not. */
struct DecodedSlotSound
{
    std::shared_ptr<juce::AudioBuffer<float>> audio;
    double fileRate = 0.0;
    juce::String failure; // "unreadable" or "too long"
};

// A null audio pointer marks a failure, and failure then holds the word that restoreMidi logs. On
// success fileRate is the rate the reader reports.
DecodedSlotSound decodeSlotSound (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return { nullptr, 0.0, "unreadable" };

    auto budget = DecodeBudget::oneShot();
    // The limit is kept in milliseconds and the budget takes seconds. It is tested before the
    // samples are read, so an overlong file is turned away without being decoded.
    budget.maxSeconds = DecodedSampleSource::maxSampleLengthMs / 1000.0;
    if (budget.refuses (*reader))
        return { nullptr, 0.0, "too long" };

    auto audio = std::make_shared<juce::AudioBuffer<float>>();
    if (! readWholeFile (*reader, *audio, budget, file))
        return { nullptr, 0.0, "unreadable" };
    return { std::move (audio), reader->sampleRate, {} };
}

// Every live instance in creation order; the process-wide pointers fall back on the newest survivor.
std::mutex liveMutex;
// These pointers own nothing: the constructor adds an instance and releaseProcessWidePointers
// removes it, both under liveMutex.
std::vector<TX5AudioProcessor*> liveProcessors;
} // namespace

TX5AudioProcessor::TX5AudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    log (juce::String (tag) + "=== CONSTRUCTOR START ===");
    // Made before startServices, which publishes it through ServiceLocator, and before
    // registerDefaultBindings, which attaches the bindings to it.
    appState_ = std::make_unique<AppState> ([this]
    {
        updateHostDisplay (juce::AudioProcessor::ChangeDetails::getDefaultFlags());
    });

    {
        const std::lock_guard<std::mutex> lock (liveMutex);
        liveProcessors.push_back (this);
    }

    startServices();
    registerDefaultBindings();
    startTimer (tempoPollMs);
    log (juce::String (tag) + "=== CONSTRUCTOR END ===");
}

TX5AudioProcessor::~TX5AudioProcessor()
{
    log (juce::String (tag) + "=== DESTRUCTOR START ===");
    // Stopped first, so no tick publishes a tempo while the services are being taken down.
    stopTimer();
    // Messages still queued by setStateInformation hold a weak pointer to this; from here on their
    // lock fails and they publish nothing.
    self_.reset();
    // The address is taken now because shutdownServices destroys the registry. Afterwards it only
    // tells whose jobs to wait for and must not be dereferenced.
    const auto* jobOwner = registry_.get();

    // Both paths take this instance out of liveProcessors, which isLastLiveInstance below relies
    // on: asked any earlier, it would still find this instance in the list and answer false.
    if (servicesStarted_)
        shutdownServices();
    else
        releaseProcessWidePointers();

    // An instance waits for its own jobs only, so closing it never waits for another instance's work. The
    // last one waits for all: the host may unload the module, and JUCE goes, once it is gone.
    const auto waited = isLastLiveInstance() ? waitForDetachedJobs (detachedJobsShutdownTimeoutMs)
                                             : waitForDetachedJobsOf (jobOwner, detachedJobsShutdownTimeoutMs);
    if (! waited)
        log (juce::String (tag) + "Detached jobs still running after " + juce::String (detachedJobsShutdownTimeoutMs) + " ms");

    log (juce::String (tag) + "=== DESTRUCTOR END ===");
    previewBuffer_.setSize (0, 0);
    // The bindings were made on the app state, so they go before it. The logger is released last,
    // since letting go of it may end the process's log.
    defaultBindings_.clear();
    appState_.reset();
    logger_.reset();
}

// Start-up ------------------------------------------------------------------------------------------------

void TX5AudioProcessor::startServices()
{
    const auto standalone = wrapperType == wrapperType_Standalone;
    const auto places = InstallDiscoveryPlaces::forThisPlugin();

    // Only a plug-in searches for the install folder; standalone sets no override here.
    if (! standalone)
    {
        const auto installFolder = discoverInstallFolder (places);
        if (installFolder != juce::File())
        {
            setResourcesRootOverride (installFolder);
            log ("[DataPaths] App directory override set: " + installFolder.getFullPathName());
        }
        else
        {
            log (juce::String (tag) + "WARNING: VST3 mode but no TX5 install found!");
            log (juce::String (tag) + "  Registry: " + (places.recordedPath.isNotEmpty() ? places.recordedPath : "(not set)"));
            log (juce::String (tag) + "  VST3 DLL: " + places.libraryFile.getFullPathName());
            log (juce::String (tag) + "  Program Files: " + places.systemInstallFolder.getFullPathName());
            log (juce::String (tag) + "  AppData: " + places.userDataFolder.getFullPathName());
        }
    }

    auto logFolder = getLogFolderFor (places.libraryFile);
    logFolder.createDirectory();
    const auto logFile = logFolder.getChildFile ("tx5_console.log");
    // Kept as a member until the end of the destructor, because the shared log lasts only as long
    // as some instance holds it.
    logger_ = PluginLogSession::join (logFile);
    log (juce::String (tag) + "Logging at: " + logFile.getFullPathName());

    registry_ = std::make_unique<ServiceRegistry>();
    using namespace serviceFactory;

    // In a host the audio device is the host's business, so only standalone gets a device service.
    if (standalone)
        registry_->registerService ("audio", makeAudioDeviceService());

    registry_->registerService ("processing.coordinator", makeProcessingCoordinatorService (&bus_));
    auto generator = makeGeneratorService (&bus_);
    // The raw pointer is taken before the move hands ownership to the registry, because the
    // variation service needs the generator as well.
    auto* generatorService = generator.get();
    registry_->registerService ("variation.generator", std::move (generator));
    registry_->registerService ("variation", makeVariationService (&bus_, generatorService));
    registerMentor (*registry_, &bus_);
    registry_->registerService ("update_checker", makeUpdateCheckService (&bus_));

    auto midiMapping = std::make_unique<MidiMappingService> (&bus_);
    // The registry owns the service and this member only points to it. shutdownServices nulls the
    // member before it destroys the registry, and the audio and state functions test it for null.
    midiMapping_ = midiMapping.get();
    registry_->registerService ("midi.mapping", std::move (midiMapping));

    registry_->registerService ("smode", makeSModeService (&bus_));
    registry_->registerService ("fullSong.separation", makeFullSongSeparationService (&bus_));
    log (juce::String (tag) + "Registering BeatAnalysisService in ServiceRegistry");
    registry_->registerService ("beatAnalysis", makeBeatAnalysisService (&bus_));

    if (! standalone)
    {
        // In standalone previewService_ stays null, and prepareToPlay, releaseResources and
        // mixPreviews then leave previews out.
        auto preview = std::make_unique<PluginPreviewService>();
        previewService_ = preview.get();
        registry_->registerService ("preview_audio", std::move (preview));
    }

    // Runs once everything above is registered. The process-wide pointers are claimed after it, so
    // they do not move to this registry before its services are initialised.
    registry_->initialiseAll();
    claimProcessWidePointers();
    // Slots play the instance's edits also while no page is there (before the first window, after the last).
    midiMapping_->setSamplePreviewCache (nullptr, &editedSamples_);

    // Only raises a flag: the tempo has to be read inside processBlock, the one place where a play
    // head's position is valid, so the next block answers the request.
    bus_.subscribe ("host.tempo.request", [this] (const juce::var&) { tempoRepublishRequested_ = true; });
    bus_.subscribe ("smode.workflow.ready", [this] (const juce::var&)
    {
        // A session loaded: the service's is the one to save, unless a restore still waits for its turn.
        if (! uiState_.pendingSMode)
            restoredSMode_ = {};
        onSModeWorkflowReady();
    });

    if (standalone && midiMapping_ != nullptr)
    {
        // With no host to deliver MIDI, the mapping service is connected to the devices directly.
        // The loop enables the inputs present at start-up; one plugged in later is not enabled
        // here.
        if (auto* audio = registry_->getAs<AudioDeviceService> ("audio"))
        {
            midiMapping_->connectToDeviceManager (&audio->deviceManager);
            log (juce::String (tag) + "Standalone: MidiMappingService connected to DeviceManager");
            for (const auto& device : juce::MidiInput::getAvailableDevices())
            {
                audio->deviceManager.setMidiInputDeviceEnabled (device.identifier, true);
                log (juce::String (tag) + "Standalone: auto-enabled MIDI device: " + device.name + " (" + device.identifier + ")");
            }
        }
    }

    prewarmCustomCategories();
    // Tells the destructor to run the full shutdownServices. While it is false, the destructor
    // only releases the process-wide pointers.
    servicesStarted_ = true;
    log (juce::String (tag) + "All services initialised");
}

// Called from startServices, so the instance created last takes the pointers over from the one
// before it.
void TX5AudioProcessor::claimProcessWidePointers()
{
    ServiceLocator::initialise (registry_.get(), &bus_);
    ServiceLocator::setAppState (appState_.get());
}

// With A, B and C created in that order, closing C hands the pointers to B, the last one left in
// the list. Closing A instead leaves them on C, because they name neither A's registry nor its
// bus.
void TX5AudioProcessor::releaseProcessWidePointers()
{
    TX5AudioProcessor* survivor = nullptr;
    {
        const std::lock_guard<std::mutex> lock (liveMutex);
        liveProcessors.erase (std::remove (liveProcessors.begin(), liveProcessors.end(), this), liveProcessors.end());
        if (! liveProcessors.empty())
            survivor = liveProcessors.back();
    }

    // Only pointers into this instance change; another instance's stay as they are.
    if (ServiceLocator::getRegistry() == registry_.get() || ServiceLocator::getBus() == &bus_)
    {
        if (survivor != nullptr)
            ServiceLocator::initialise (survivor->registry_.get(), &survivor->bus_);
        else
            ServiceLocator::shutdown();
    }

    // Tested apart from the registry and the bus, so each pointer moves only if it is this
    // instance's own. It becomes null when no instance is left.
    if (ServiceLocator::getAppState() == appState_.get())
        ServiceLocator::setAppState (survivor != nullptr ? survivor->appState_.get() : nullptr);
}

bool TX5AudioProcessor::isLastLiveInstance()
{
    const std::lock_guard<std::mutex> lock (liveMutex);
    return liveProcessors.empty();
}

void TX5AudioProcessor::shutdownServices()
{
    log (juce::String (tag) + "shutdownServices START");
    // The pointers move away before the services stop, so a lookup through ServiceLocator does not
    // land in a registry that is being shut down.
    releaseProcessWidePointers();

    if (registry_ != nullptr)
    {
        registry_->shutdownAll();
        midiMapping_ = nullptr;
        previewService_ = nullptr;
        registry_.reset();
    }

    servicesStarted_ = false;
    log (juce::String (tag) + "shutdownServices END");
}

void TX5AudioProcessor::onSModeWorkflowReady()
{
    // The cast gives null when the service is missing or is no playback provider, and the event is
    // then ignored.
    auto* provider = registry_ != nullptr ? dynamic_cast<SModePlaybackProvider*> (registry_->get ("smode")) : nullptr;
    if (provider == nullptr || midiMapping_ == nullptr)
        return;

    midiMapping_->setSModeModel (provider->getPlaybackSource());
    log (juce::String (tag) + "Wired SModeModel to MidiMappingService (processor-level)");
}

// Audio ---------------------------------------------------------------------------------------------------

void TX5AudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    log (juce::String (tag) + "prepareToPlay sr=" + juce::String (sampleRate) + " block=" + juce::String (maximumBlockSize));
    if (midiMapping_ != nullptr)
        midiMapping_->prepareToPlay (maximumBlockSize, sampleRate);

    if (previewService_ != nullptr)
    {
        previewService_->setHostSampleRate (sampleRate);
        previewService_->getMixer().prepareToPlay (maximumBlockSize, sampleRate);
        // Sized for the announced maximum, so mixPreviews has to allocate only if a longer block
        // or more channels arrive.
        if (previewBuffer_.getNumChannels() != 2 || previewBuffer_.getNumSamples() != maximumBlockSize)
            previewBuffer_.setSize (2, maximumBlockSize);
    }
}

void TX5AudioProcessor::releaseResources()
{
    log (juce::String (tag) + "releaseResources");
    if (midiMapping_ != nullptr)
        midiMapping_->releaseResources();
    if (previewService_ != nullptr)
        previewService_->getMixer().releaseResources();
}

void TX5AudioProcessor::renderServices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // Zero or negative lengths are skipped: they come from two events at one position, or from an
    // event placed before the last one. midiMapping_ must not be null here, which processBlock
    // checks before it calls.
    if (numSamples > 0)
        midiMapping_->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, startSample, numSamples));
}

void TX5AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    // Drops the host's input, so the early return below leaves silence and not the input passed
    // through.
    buffer.clear();

    if (midiMapping_ == nullptr)
        return;

    const auto numSamples = buffer.getNumSamples();

    // Each note starts or stops at its own sample: the block is rendered in pieces between the events.
    int rendered = 0;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        // A note-on with velocity 0 counts as a note-off: isNoteOn leaves it out by default and
        // isNoteOff (true) accepts it. Other messages are skipped and do not split the block.
        const auto isOn = message.isNoteOn();
        if (! isOn && ! message.isNoteOff (true))
            continue;

        // In a block of 512 with a note-on at 100 and a note-off at 300, samples 0 to 99 are
        // rendered, the note starts, 100 to 299 follow, the note stops, and 300 to 511 are
        // rendered after the loop. Positions outside the block are clamped to its ends.
        const auto position = juce::jlimit (0, numSamples, metadata.samplePosition);
        renderServices (buffer, rendered, position - rendered);
        rendered = std::max (rendered, position);

        if (isOn)
            midiMapping_->handleNoteOn (message.getChannel(), message.getNoteNumber(), message.getFloatVelocity());
        else
            midiMapping_->handleNoteOff (message.getChannel(), message.getNoteNumber());
    }
    renderServices (buffer, rendered, numSamples - rendered);

    followHostTempo();
    mixPreviews (buffer, numSamples);

    // Last step: whatever a session or a page did, only finite numbers reach the host.
    if (! isFinite (buffer, numSamples))
    {
        // The whole block is cleared, previews included. The audio thread only counts it, and
        // reportSilencedBlocks writes the log line later.
        buffer.clear();
        silencedBlocks_.fetch_add (1);
    }
}

void TX5AudioProcessor::mixPreviews (juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (previewService_ == nullptr || numSamples <= 0)
        return;

    const auto numChannels = buffer.getNumChannels();
    // Grows each dimension to the larger of what is there and what is needed, and never shrinks
    // it: 2 channels of 512 samples become 2 of 1024 for a block of 1024, and stay so for the next
    // block of 512.
    if (previewBuffer_.getNumChannels() < numChannels || previewBuffer_.getNumSamples() < numSamples)
        previewBuffer_.setSize (std::max (numChannels, previewBuffer_.getNumChannels()),
                                std::max (numSamples, previewBuffer_.getNumSamples()), true, true, true);

    // Only the part this block uses is cleared, as the buffer may be longer than the block.
    for (int channel = 0; channel < previewBuffer_.getNumChannels(); ++channel)
        previewBuffer_.clear (channel, 0, numSamples);

    previewService_->getMixer().getNextAudioBlock (juce::AudioSourceChannelInfo (&previewBuffer_, 0, numSamples));

    // A buffer flagged as cleared holds nothing but zeros, so adding it can be skipped.
    if (! previewBuffer_.hasBeenCleared())
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.addFrom (channel, 0, previewBuffer_, channel, 0, numSamples);
}

void TX5AudioProcessor::followHostTempo()
{
    // exchange reads and resets the flag in one step, so a request raised just afterwards stays
    // set for the next block.
    const auto rerequested = tempoRepublishRequested_.exchange (false);
    if (rerequested)
    {
        lastPublishedBpm_ = 0.0;
        tempoRerequestSeen_ = true;
    }

    // Stays 0.0 without a play head, without a position, or when the position carries no tempo.
    double tempo = 0.0;
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                tempo = *bpm;

    if (tempo > 0.0)
    {
        // After 120.0 was published, a host tempo of 120.005 is within 0.01 and ignored, while
        // 120.5 goes out. A request is answered even if the tempo has not changed.
        if (! rerequested && std::abs (tempo - lastPublishedBpm_) <= tempoTolerance)
            return;
    }
    else
    {
        // The fallback goes out only on request, so a host that stops giving a tempo leaves the
        // last published one in force.
        if (! rerequested)
            return;
        tempo = fallbackTempo;
        tempoFallbackUsed_ = true;
    }

    // Published by the timer on the message thread: the audio thread neither logs nor posts.
    lastPublishedBpm_ = tempo;
    // There is room for one value: a tempo stored before the timer has taken the previous one
    // replaces it, so the bus gets the latest.
    tempoToPublish_.store (tempo);
}

void TX5AudioProcessor::reportSilencedBlocks()
{
    // At most a line a second while a source keeps giving non-finite numbers. In a host the timer runs on the
    // plug-in's message thread and a state save on the host's: the count and the time are theirs in turn.
    const std::lock_guard<std::mutex> lock (silencedReportMutex_);
    // Blocks held back by the one-second limit stay in this sum. If 3 blocks are logged and 40
    // more follow within the same second, the next line, once the second is over, says 40.
    unreportedSilencedBlocks_ += silencedBlocks_.exchange (0);
    const auto now = juce::Time::getMillisecondCounter();
    // A time of 0 means that no line has been written yet, so the first report does not wait.
    if (unreportedSilencedBlocks_ == 0 || (lastSilencedLineMs_ != 0 && now - lastSilencedLineMs_ < 1000))
        return;

    log (juce::String (tag) + "Output was not finite: " + juce::String (unreportedSilencedBlocks_) + " block(s) silenced");
    unreportedSilencedBlocks_ = 0;
    lastSilencedLineMs_ = now;
}

void TX5AudioProcessor::timerCallback()
{
    reportSilencedBlocks();
    if (tempoRerequestSeen_.exchange (false))
        log (juce::String (tag) + "Tempo re-request received, forcing re-publish");
    if (tempoFallbackUsed_.exchange (false))
        log (juce::String (tag) + "No host BPM available " + emDash() + " falling back to 120 BPM");

    // 0.0 marks that nothing is waiting, so a stored tempo is taken and published once and the
    // ticks after it do nothing.
    const auto tempo = tempoToPublish_.exchange (0.0);
    if (tempo > 0.0)
    {
        log (juce::String (tag) + "Publishing host.tempo: " + juce::String (tempo, 3));
        bus_.publish ("host.tempo", tempo);
    }
}

bool TX5AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // The output has to be stereo, while the input may be stereo or switched off; other layouts,
    // such as mono, are refused.
    const auto input = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (input.isDisabled() || input == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor* TX5AudioProcessor::createEditor()
{
    return new TX5AudioProcessorEditor (*this);
}

// State ---------------------------------------------------------------------------------------------------

void TX5AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    reportSilencedBlocks();
    log (juce::String (tag) + "=== getStateInformation START ===");
    appState_->serialize (destData);
    log (juce::String (tag) + "=== getStateInformation END === (" + juce::String ((int) destData.getSize()) + " bytes)");
}

void TX5AudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    log (juce::String (tag) + "=== setStateInformation START === (" + juce::String (sizeInBytes) + " bytes)");
    appState_->deserialize (data, sizeInBytes);

    // Posted and not called directly, so subscribers run on the message thread whichever thread
    // the host restores from. The instance may be destroyed before the message arrives, which is
    // why it carries a weak pointer and not this.
    std::weak_ptr<TX5AudioProcessor*> weakSelf = self_;
    juce::MessageManager::callAsync ([weakSelf]
    {
        if (const auto self = weakSelf.lock())
            (*self)->bus_.publish ("state.restored", {});
    });
    log (juce::String (tag) + "=== setStateInformation END ===");
}

void TX5AudioProcessor::registerDefaultBindings()
{
    log (juce::String (tag) + "registerDefaultBindings START");

    // The scoped binding is stored in defaultBindings_, so it lives until the destructor clears
    // that list. The functions capture this, which therefore has to outlive them.
    auto add = [this] (const char* id, std::function<void (juce::ValueTree&)> save,
                       std::function<void (const juce::ValueTree&)> restore)
    {
        defaultBindings_.push_back (std::make_unique<AppState::ScopedBinding> (
            *appState_, AppState::Binding { id, 1, std::move (save), std::move (restore) }));
    };

    add ("ui", [this] (juce::ValueTree& child) { saveUi (child); }, [this] (const juce::ValueTree& child) { restoreUi (child); });
    add ("smode", [this] (juce::ValueTree& child) { saveSMode (child); },
         [this] (const juce::ValueTree& child) { restoreSMode (child); });
    add ("midi", [this] (juce::ValueTree& child) { saveMidi (child); }, [this] (const juce::ValueTree& child) { restoreMidi (child); });

    // registry_ is read at each save or restore and not when the binding is made, so the functions
    // get the registry of that moment.
    add ("variation", [this] (juce::ValueTree& child) { saveVariationState (registry_.get(), child); },
         [this] (const juce::ValueTree& child) { restoreVariationState (registry_.get(), bus_, child); });

    log (juce::String (tag) + "registerDefaultBindings END (" + juce::String ((int) defaultBindings_.size()) + " bindings)");
}

void TX5AudioProcessor::saveUi (juce::ValueTree& child) const
{
    // Restored values the root component has not applied yet are the ones to keep.
    const auto& ui = uiState_;
    child.setProperty ("currentPage", ui.restored ? ui.restoredPage : ui.currentPage, nullptr);
    child.setProperty ("loadedFolder", ui.restored ? ui.restoredFolder : ui.loadedFolder, nullptr);
    // Has no separate restored value: restoreUi writes straight into the field that is saved here.
    child.setProperty ("loadedFiles", ui.loadedFiles, nullptr);
    child.setProperty ("libraryMode", ui.restored ? ui.restoredLibraryMode : ui.libraryMode, nullptr);
    child.setProperty ("libraryFolder", ui.restored ? ui.restoredLibraryFolder : ui.libraryFolder, nullptr);
}

void TX5AudioProcessor::restoreUi (const juce::ValueTree& child)
{
    uiState_.restored = true;
    // Missing properties fall back to page 0, empty texts and library mode off.
    uiState_.restoredPage = storedInt (child.getProperty ("currentPage", 0));
    uiState_.restoredFolder = child.getProperty ("loadedFolder").toString();
    uiState_.restoredLibraryMode = (bool) child.getProperty ("libraryMode", false);
    uiState_.restoredLibraryFolder = child.getProperty ("libraryFolder").toString();
    uiState_.loadedFiles = child.getProperty ("loadedFiles").toString();
    log ("[ui-binding] restored page=" + juce::String (uiState_.restoredPage) + " folder=" + uiState_.restoredFolder
         + " libraryMode=" + (uiState_.restoredLibraryMode ? "YES" : "NO"));
}

void TX5AudioProcessor::saveSMode (juce::ValueTree& child) const
{
    // A restored session that has not loaded (no window yet, or its files are missing) is saved as it came.
    if (restoredSMode_.isValid())
    {
        // Copies the complete tree, so properties and children that this code does not read
        // survive the round trip too.
        child.copyPropertiesAndChildrenFrom (restoredSMode_, nullptr);
        log ("[smode-binding] saved the restored session, not loaded yet");
        return;
    }

    const auto* smode = registry_ != nullptr ? registry_->getAs<SModeService> ("smode") : nullptr;
    if (smode == nullptr || ! smode->hasAudio)
    {
        // No session: the child is emptied, "version" included.
        child.removeAllChildren (nullptr);
        // Takes the last property each time, so the index stays valid while the list shrinks.
        // Without a "sourceFile" the child tells restoreSMode that there is no session.
        while (child.getNumProperties() > 0)
            child.removeProperty (child.getPropertyName (child.getNumProperties() - 1), nullptr);
        return;
    }

    child.setProperty ("sourceFile", smode->sourceFile.getFullPathName(), nullptr);
    child.setProperty ("stemCount", smode->model.getNumStems(), nullptr);
    child.setProperty ("bpm", smode->model.bpm, nullptr);
    child.setProperty ("sampleRate", smode->model.sampleRate, nullptr);
    // Emptied before the stems are appended, so saving into a child that already holds stems does
    // not double them.
    child.removeAllChildren (nullptr);

    // The files the stems were loaded from, so a session restored without a separation keeps its stems.
    const auto& files = smode->getLoadedStemFiles();
    // Without files no "stems" child is written, and restoreSMode then ends up with an empty list.
    if (! files.isEmpty())
    {
        juce::ValueTree stems ("stems");
        for (const auto& file : files)
            stems.appendChild (juce::ValueTree ("stem", { { "file", file.getFullPathName() } }), nullptr);
        child.appendChild (stems, nullptr);
    }
    log ("[smode-binding] saved, stems=" + juce::String (files.size()));
}

void TX5AudioProcessor::restoreSMode (const juce::ValueTree& child)
{
    // This is the child that saveSMode leaves when there is no session; what is already pending
    // stays untouched.
    if (! child.hasProperty ("sourceFile"))
        return;

    // A copy, so later changes to child do not reach it. saveSMode hands it back as it is until
    // the smode.workflow.ready handler drops it.
    restoredSMode_ = child.createCopy();
    uiState_.pendingSMode = true;
    uiState_.pendingSModeSource = child.getProperty ("sourceFile").toString();
    uiState_.pendingStemFiles.clear();
    // If "stems" is missing, the lookup gives an invalid tree and the loop runs zero times.
    for (const auto& stem : child.getChildWithName ("stems"))
    {
        const auto file = stem.getProperty ("file").toString();
        if (file.isNotEmpty())
            uiState_.pendingStemFiles.add (file);
    }

    log ("[smode-binding] restored source=" + uiState_.pendingSModeSource + " stems="
         + juce::String (uiState_.pendingStemFiles.size()));
}

void TX5AudioProcessor::saveMidi (juce::ValueTree& child)
{
    child.removeAllChildren (nullptr);
    if (midiMapping_ == nullptr)
        return;

    // In note order: the occupied slots, and on the notes still free the restored entries not placed.
    const auto slots = midiMapping_->getOccupiedSlotsMeta();
    // An occupied slot wins over the restored entry kept for the same note, which is dropped here
    // for good.
    for (const auto& slot : slots)
        unplacedMidiSlots_.erase (slot.note);

    auto unplaced = unplacedMidiSlots_.begin();
    // Merges two lists in note order with an iterator that only moves forward. Slots 36 and 40
    // with unplaced entries 38 and 50 come out as 36, 38, 40 and, from the last call, 50. Copies
    // are appended because a tree can have only one parent and the originals are needed for the
    // next save.
    auto appendUnplacedBefore = [&] (int note)
    {
        for (; unplaced != unplacedMidiSlots_.end() && unplaced->first < note; ++unplaced)
            child.appendChild (unplaced->second.createCopy(), nullptr);
    };

    for (const auto& slot : slots)
    {
        appendUnplacedBefore (slot.note);
        juce::ValueTree entry ("slot");
        entry.setProperty ("note", slot.note, nullptr);
        entry.setProperty ("file", slot.file.getFullPathName(), nullptr);
        entry.setProperty ("sampleRate", slot.sampleRate, nullptr);
        entry.setProperty ("locked", slot.locked, nullptr);
        child.appendChild (entry, nullptr);
    }
    // numNotes is above each valid note, so this appends what is left after the last slot.
    appendUnplacedBefore (MidiMappingService::numNotes);

    log ("[midi-binding] saved " + juce::String ((int) slots.size()) + " slots"
         + (unplacedMidiSlots_.empty() ? juce::String() : ", " + juce::String ((int) unplacedMidiSlots_.size()) + " not placed"));
}

void TX5AudioProcessor::restoreMidi (const juce::ValueTree& child)
{
    if (midiMapping_ == nullptr)
        return;

    // The last entry of each note is the one that counts.
    const auto count = child.getNumChildren();
    // Clamped at 0, so a child within the limit is read from its first entry.
    const auto first = std::max (0, count - maxMidiEntries);
    if (first > 0)
        log ("[midi-binding] " + juce::String (count) + " entries, only the last " + juce::String (maxMidiEntries) + " read");

    // Collected first and placed in a second loop, so a note listed several times is decoded and
    // set only once.
    std::array<juce::ValueTree, MidiMappingService::numNotes> lastOfNote;
    for (int i = first; i < count; ++i)
    {
        const auto entry = child.getChild (i);
        const auto note = storedInt (entry.getProperty ("note", -1), -1);
        const auto path = entry.getProperty ("file").toString();
        // A missing note reads as -1 and is refused, which also keeps the array index in range.
        // juce::File expects an absolute path, so other paths are refused as well. A refused entry
        // does not displace an earlier usable one for the same note.
        if (note < 0 || note >= MidiMappingService::numNotes || path.isEmpty() || ! juce::File::isAbsolutePath (path))
            continue;
        lastOfNote[(size_t) note] = entry;
    }

    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::map<juce::String, DecodedSlotSound> decoded; // by sound file: each decoded once
    int restored = 0;
    int failed = 0;

    for (int note = 0; note < MidiMappingService::numNotes; ++note)
    {
        const auto& entry = lastOfNote[(size_t) note];
        if (! entry.isValid())
            continue;

        // Removed before the outcome is known: a placed note no longer needs its old entry, and on
        // failure keep() stores the new one.
        unplacedMidiSlots_.erase (note);
        const juce::File file (entry.getProperty ("file").toString());
        const auto savedRate = (double) entry.getProperty ("sampleRate", 0.0);
        const auto locked = (bool) entry.getProperty ("locked", false);

        // Kept, so the next save still names it: the session reopened where the file is plays it.
        auto keep = [&] { unplacedMidiSlots_[note] = entry.createCopy(); ++failed; };

        if (! file.existsAsFile())
        {
            log ("[midi-binding] file missing note=" + juce::String (note) + " path=" + file.getFullPathName());
            keep();
            continue;
        }

        // The slot keeps the sample's path and plays its sound: the instance's edit while it has one.
        const auto sound = editedSamples_.soundOf (file);
        // Failures are stored as well, so a file that cannot be decoded is tried once however many
        // notes name it. Notes with the same sound are given the same buffer.
        auto found = decoded.find (sound.getFullPathName());
        if (found == decoded.end())
            found = decoded.emplace (sound.getFullPathName(), decodeSlotSound (formats, sound)).first;

        const auto& result = found->second;
        if (result.audio == nullptr)
        {
            log ("[midi-binding] " + result.failure + " note=" + juce::String (note) + " " + sound.getFullPathName());
            keep();
            continue;
        }

        // A stored rate the readers would refuse (a cut or crafted session) gives way to the file's own.
        const auto rate = isPlayableSampleRate (savedRate) ? savedRate : result.fileRate;
        // A missing rate reads as 0.0 and is replaced without a line. If a stored rate is refused
        // and the file has 48000, the slot plays at 48000.
        if (savedRate != 0.0 && rate != savedRate)
            log ("[midi-binding] stored sampleRate=" + juce::String (savedRate) + " outside the readers' range, note="
                 + juce::String (note) + " plays at the file's " + juce::String (result.fileRate));
        midiMapping_->restoreSlot (note, file, result.audio, rate, locked);
        ++restored;
    }

    // decoded counts the sound files that were tried, failed ones included. Missing files count as
    // failed but not as decoded, and notes sharing a sound count once there.
    log ("[midi-binding] restored=" + juce::String (restored) + " failed=" + juce::String (failed)
         + " decoded=" + juce::String ((int) decoded.size()));
}

} // namespace tx5
