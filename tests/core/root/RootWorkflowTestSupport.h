#pragma once

#include "analysis/tempo/BeatAnalysisService.h"
#include "audio/ProcessingCoordinatorService.h"
#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "core/PluginUiState.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "core/midi/MidiMappingService.h"
#include "core/platform/UserFolders.h"
#include "core/root/RootComponent.h"
#include "separation/DefaultSlicingBackend.h"
#include "separation/FullSongSeparationService.h"
#include "separation/StemSelectionDialog.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

namespace tx5::test
{

/** A separation that waits until released, then writes a drum stem beside the song ("fail" in the name
    fails with "no drums in <name>"). */
struct ScriptedSeparation
{
    std::atomic<bool> released { true };
    std::atomic<int> calls { 0 };
};

class ScriptedRunner final : public SeparationJobRunner
{
public:
    ScriptedRunner (ScriptedSeparation& script, std::function<bool()> isCancelled)
        : script_ (script), isCancelled_ (std::move (isCancelled))
    {
    }

    SeparationResult separateDrums (const juce::File& song, const SeparationRequest& request, const juce::String&) override
    {
        ++script_.calls;
        request.onProgress (40, "Separating " + song.getFileName());
        while (! script_.released && ! isCancelled_())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (song.getFileName().contains ("oom"))
            throw std::bad_alloc();

        SeparationResult result;
        if (song.getFileName().contains ("fail"))
        {
            result.error = "no drums in " + song.getFileName();
            return result;
        }
        result.drumStem = song.getSiblingFile (song.getFileNameWithoutExtension() + "_Drums.wav");
        writeAudioFile (result.drumStem, makeClickTrack (120.0, 44100.0, 2.0, 2), 44100.0);
        return result;
    }

private:
    ScriptedSeparation& script_;
    std::function<bool()> isCancelled_;
};

/** Records the warning boxes the root component opens; made the default look-and-feel while it lives. */
class AlertRecorder final : public juce::LookAndFeel_V4
{
public:
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override
    {
        titles.add (title);
        messages.add (message);
        buttons.add (button1);
        return LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                  associatedComponent);
    }

    juce::StringArray titles, messages, buttons;
};

inline juce::Button* findButtonIn (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == text)
                return button;
        if (auto* inner = findButtonIn (*child, text))
            return inner;
    }
    return nullptr;
}

template <typename ComponentType>
ComponentType* findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* top = desktop.getComponent (i);
        if (auto* match = dynamic_cast<ComponentType*> (top))
            return match;
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (top))
            if (auto* content = dynamic_cast<ComponentType*> (window->getContentComponent()))
                return content;
    }
    return nullptr;
}

/** The open alert window with that title, or null. */
inline juce::AlertWindow* findAlert (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (alert->getName() == title)
                return alert;
    return nullptr;
}

/** Closes every open warning box through its OK button. */
inline void dismissAlerts()
{
    while (auto* alert = findOnDesktop<juce::AlertWindow>())
    {
        if (auto* ok = findButtonIn (*alert, "OK"))
            ok->triggerClick();
        else
            delete alert;
        pumpMessages (20);
    }
}

/** Kick bursts on every beat and noise hats between them, stereo, 44.1 kHz. */
inline juce::AudioBuffer<float> makeDrumLoop (double bpm, double seconds)
{
    const auto beat = 60.0 / bpm;
    std::vector<double> kicks, hats;
    for (double t = 0.0; t < seconds - 0.1; t += beat)
    {
        kicks.push_back (t);
        hats.push_back (t + beat * 0.5);
    }
    auto loop = makeNoiseBursts (hats, 0.03, 44100.0, seconds, 2, 0.3f);
    for (const auto t : kicks)
        loop.addFrom (0, 0, makeSine (60.0, 44100.0, seconds, 1, 0.8f, t, 0.12), 0, 0, loop.getNumSamples());
    loop.copyFrom (1, 0, loop, 0, 0, loop.getNumSamples());
    return loop;
}

/** Puts the contract separation model where the program looks for "htdemucs.onnx". */
inline bool installContractSeparationModel()
{
    const auto models = getUserDataFolder().getChildFile ("models");
    return models.createDirectory()
           && juce::File (TX5_TEST_MODELS_DIR).getChildFile ("separation_identity_drums.onnx").copyFileTo (models.getChildFile ("htdemucs.onnx"));
}

/** TX5_SCREENSHOT_DIR when set (it keeps the pictures after the sandbox is gone), else a temp folder of that name. */
inline juce::File screenshotFolder (const juce::String& name)
{
    const auto kept = juce::SystemStats::getEnvironmentVariable ("TX5_SCREENSHOT_DIR", {});
    auto folder = juce::File::isAbsolutePath (kept) ? juce::File (kept) : makeTempFolder (name);
    folder.createDirectory();
    return folder;
}

/** Lets detached jobs end before the root component goes: the browser's teardown job logs late, and the
    root component's logger dies with it. */
struct RootDeleter
{
    void operator() (RootComponent* root) const
    {
        waitForDetachedJobs (5000);
        delete root;
    }
};
using RootPtr = std::unique_ptr<RootComponent, RootDeleter>;

/** The services of the main road on a registry and bus of their own, set in the locator. */
class RootWorkflowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setWebServiceBaseUrl ("http://127.0.0.1:9");
        auto separation = std::make_unique<FullSongSeparationService> (&bus_);
        if (scriptedSeparation())
            separation->setRunnerFactory ([this] (EventBus*, std::function<bool()> isCancelled) -> std::unique_ptr<SeparationJobRunner>
                                          { return std::make_unique<ScriptedRunner> (script_, std::move (isCancelled)); });
        separation_ = separation.get();
        registry_.registerService ("fullSong.separation", std::move (separation));
        auto coordinator = std::make_unique<ProcessingCoordinatorService> (bus_, std::make_unique<DefaultSlicingBackend>());
        coordinator_ = coordinator.get();
        registry_.registerService ("processing.coordinator", std::move (coordinator));
        auto midi = std::make_unique<MidiMappingService> (&bus_);
        midi_ = midi.get();
        registry_.registerService ("midi.mapping", std::move (midi));
        registry_.registerService ("beatAnalysis", std::make_unique<BeatAnalysisService> (&bus_));
        registry_.initialiseAll();
        ServiceLocator::initialise (&registry_, &bus_);
    }

    void TearDown() override
    {
        dismissAlerts();
        ServiceLocator::shutdown();
        registry_.shutdownAll();
    }

    /** False: the program's own separation runner with whatever model the user folder holds. */
    virtual bool scriptedSeparation() const { return true; }

    RootPtr makeRoot()
    {
        RootPtr root (new RootComponent (locatorServicesWith (pluginUiState_)));
        root->setSize (1100, 750);
        root->attachEventBus();
        return root;
    }

    static InitialPage& homeOf (RootComponent& root) { return *dynamic_cast<InitialPage*> (root.getPage (RootComponent::initialPage)); }
    static ProcessingPage& processingOf (RootComponent& root)
    {
        return *dynamic_cast<ProcessingPage*> (root.getPage (RootComponent::processingPage));
    }
    static SampleBrowserPage& browserOf (RootComponent& root)
    {
        return *dynamic_cast<SampleBrowserPage*> (root.getPage (RootComponent::browserPage));
    }

    static WavePreviewPage& previewOf (RootComponent& root)
    {
        return *dynamic_cast<WavePreviewPage*> (root.getPage (RootComponent::previewPage));
    }

    /** Clicks a button and waits until its click has been handled. */
    static bool click (juce::Button& button, const std::function<bool()>& until, int timeoutMs = 3000)
    {
        button.triggerClick();
        return pumpUntil (until, timeoutMs);
    }

    /** The user's way through the preview page: select all, wait for the tempo (then `atTempo`), then PROCESS. */
    static void stepThroughPreview (RootComponent& root, const std::function<void()>& atTempo = {})
    {
        auto& preview = previewOf (root);
        ASSERT_TRUE (pumpUntil ([&] { return preview.isFileLoaded() && preview.spectralColorsReady_; }, 10000));
        ASSERT_TRUE (click (preview.getSelectAllButton(), [&] { return preview.selectionEnd_ > preview.selectionStart_; }));
        ASSERT_TRUE (click (preview.getContinueButton(), [&] { return preview.currentStep_ == WavePreviewPage::stepTempo; }));
        ASSERT_TRUE (pumpUntil ([&] { return preview.tempoReady_ && preview.getContinueButton().isEnabled(); }, 20000));
        if (atTempo)
            atTempo();
        ASSERT_TRUE (click (preview.getContinueButton(), [&] { return preview.currentStep_ == WavePreviewPage::stepProcess; }));
        ASSERT_TRUE (click (preview.getContinueButton(), [&] { return root.getCurrentPage() == RootComponent::processingPage; }));
    }

    juce::File writeSong (const juce::String& name)
    {
        const auto file = folder_.getChildFile (name);
        writeAudioFile (file, makeDrumLoop (120.0, 2.0), 44100.0);
        return file;
    }

    /** Waits until a separation finished while no root component listened: its complete event reached
        nobody and the result stays pending. */
    bool waitForUnseenCompletion()
    {
        std::atomic<bool> seen { false };
        const auto id = bus_.subscribe ("fullSong.separation.complete", [&] (const juce::var&) { seen = true; });
        const auto delivered = pumpUntil ([&] { return seen.load(); }, 5000);
        bus_.unsubscribe ("fullSong.separation.complete", id);
        return delivered && separation_->hasPendingSingleResult();
    }

    static juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [key, value] : properties)
            o->setProperty (key, value);
        return juce::var (o);
    }

    EventBus bus_;
    ServiceRegistry registry_;
    ScriptedSeparation script_;
    FullSongSeparationService* separation_ = nullptr;
    ProcessingCoordinatorService* coordinator_ = nullptr;
    MidiMappingService* midi_ = nullptr;
    PluginUiState* pluginUiState_ = nullptr; // the next root's page record, as in the plug-in; null: the program
    juce::File folder_ = makeTempFolder ("road");
};

} // namespace tx5::test
