#pragma once

#include "core/AppState.h"
#include "core/EventBus.h"
#include "core/InstanceServices.h"
#include "core/PluginUiState.h"
#include "core/ServiceRegistry.h"
#include "pages/browser/EditedSamples.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tx5
{

class MidiMappingService;
class PluginPreviewService;

/** The VST3 instrument's processor. Each instance owns its own bus, registry and services, state document,
    page record and the browser's edits; it mixes the MIDI mapping service's voices and the pages' previews
    into the host's output, follows the host's MIDI and tempo and keeps its state in the host's project.

    Threads: processBlock on the audio thread; everything else on the host's message thread. */
class TX5AudioProcessor final : public juce::AudioProcessor, private juce::Timer
{
public:
    TX5AudioProcessor();
    ~TX5AudioProcessor() override;

    const juce::String getName() const override { return "Tobrix 5"; }

    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    EventBus& getBus() noexcept { return bus_; }
    ServiceRegistry* getRegistry() const noexcept { return registry_.get(); }
    PluginUiState& getUiState() noexcept { return uiState_; }
    /** The browser's edits, kept while the instance lives: a closed window drops none. */
    EditedSamples& getEditedSamples() noexcept { return editedSamples_; }
    AppState& getAppState() noexcept { return *appState_; }
    MidiMappingService* getMidiMapping() const noexcept { return midiMapping_; }
    PluginPreviewService* getPreviewService() const noexcept { return previewService_; }
    /** This instance's registry, bus, app state and page record: what its editor's pages use. */
    InstanceServices getServices() noexcept { return { registry_.get(), &bus_, appState_.get(), &uiState_ }; }

    /** Message thread: points the service locator and the app state at this instance. */
    void claimProcessWidePointers();

    /** The grown scratch buffer of the preview mix (for tests). */
    const juce::AudioBuffer<float>& getPreviewBuffer() const noexcept { return previewBuffer_; }

private:
    void startServices();
    void shutdownServices();
    void registerDefaultBindings();
    void releaseProcessWidePointers();
    /** True once every instance has left the live list (this one leaves it as its services shut down). */
    static bool isLastLiveInstance();

    void renderServices (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);
    void mixPreviews (juce::AudioBuffer<float>& buffer, int numSamples);
    void followHostTempo();
    void timerCallback() override;
    void onSModeWorkflowReady();

    void saveUi (juce::ValueTree& child) const;
    void restoreUi (const juce::ValueTree& child);
    void saveSMode (juce::ValueTree& child) const;
    void restoreSMode (const juce::ValueTree& child);
    void saveMidi (juce::ValueTree& child);
    void restoreMidi (const juce::ValueTree& child);
    /** Message thread or the host's saving thread, never the audio thread: logs what the audio block's last step
        silenced since the last call. */
    void reportSilencedBlocks();

    EventBus bus_;
    std::unique_ptr<ServiceRegistry> registry_;
    std::shared_ptr<juce::FileLogger> logger_;
    MidiMappingService* midiMapping_ = nullptr;
    PluginPreviewService* previewService_ = nullptr;
    bool servicesStarted_ = false;

    double lastPublishedBpm_ = 0.0;                    // audio thread only
    std::atomic<bool> tempoRepublishRequested_ { false };
    std::atomic<double> tempoToPublish_ { 0.0 };       // 0: nothing waiting; read by the timer
    std::atomic<bool> tempoFallbackUsed_ { false };
    std::atomic<bool> tempoRerequestSeen_ { false };
    std::atomic<int> silencedBlocks_ { 0 };            // non-finite blocks the audio thread silenced
    std::mutex silencedReportMutex_;                   // held by reportSilencedBlocks only
    int unreportedSilencedBlocks_ = 0;
    juce::uint32 lastSilencedLineMs_ = 0;

    PluginUiState uiState_;
    EditedSamples editedSamples_;
    std::unique_ptr<AppState> appState_;
    std::vector<std::unique_ptr<AppState::ScopedBinding>> defaultBindings_;
    // What a restore took and nothing has applied yet, written again by the next save: the S-Mode session
    // until a session loads, and the "midi" entries whose sample could not be put on its note.
    juce::ValueTree restoredSMode_;
    std::map<int, juce::ValueTree> unplacedMidiSlots_;
    juce::AudioBuffer<float> previewBuffer_;

    // Posted calls hold this weakly, so one that arrives after the processor is gone does nothing.
    std::shared_ptr<TX5AudioProcessor*> self_ = std::make_shared<TX5AudioProcessor*> (this);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TX5AudioProcessor)
};

} // namespace tx5
