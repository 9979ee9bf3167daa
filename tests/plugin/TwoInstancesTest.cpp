// Two instances of the plug-in in one host: each editor's pages use their own instance only, whichever
// instance was made, opened or shown last.

#include "plugin/TX5AudioProcessor.h"

#include "core/DetachedJobs.h"
#include "core/PluginUiState.h"
#include "core/ServiceLocator.h"
#include "core/Tx5LookAndFeel.h"
#include "core/WebServiceAddress.h"
#include "core/midi/MidiMappingService.h"
#include "core/root/RootComponent.h"
#include "editor/MainComponent.h"
#include "editor/WaveEditorView.h"
#include "editor/sections/WaveformSection.h"
#include "pages/browser/SampleBrowserPage.h"
#include "pages/preview/WavePreviewPage.h"
#include "pages/shell/SettingsDialog.h"
#include "pages/smode/SModePage.h"
#include "patterns/PatternPreviewDialog.h"
#include "patterns/SpectralSeparateDialog.h"
#include "plugin/TX5AudioProcessorEditor.h"
#include "separation/SModeService.h"
#include "support/AudioFixtures.h"
#include "support/DesktopWindows.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

std::unique_ptr<TX5AudioProcessor> makeInstance()
{
    auto processor = std::make_unique<TX5AudioProcessor>();
    processor->setPlayConfigDetails (2, 2, rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    return processor;
}

/** The loudest sample of the instance's next blocks, rendered as the host's audio thread would. */
float loudestOf (TX5AudioProcessor& processor, int blocks = 40)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float loudest = 0.0f;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        loudest = juce::jmax (loudest, buffer.getMagnitude (0, blockSize));
    }
    return loudest;
}

/** Whether the instance's next blocks, rendered as the host's audio thread would, reach a tenth of full scale. It
    stops at the first block that does: a sounding instance costs a block or two, and only a silent one (which
    loudestOf shows) costs a whole window, whose blocks are most of this file's time under ThreadSanitizer. */
bool soundsWithin (TX5AudioProcessor& processor, int blocks = 40)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        if (buffer.getMagnitude (0, blockSize) > 0.1f)
            return true;
    }
    return false;
}

/** An editor in a window, as a host opens it. */
struct OpenEditor
{
    explicit OpenEditor (TX5AudioProcessor& processor) : editor (processor.createEditor())
    {
        editor->addToDesktop (0);
        editor->setVisible (true);
        root = static_cast<TX5AudioProcessorEditor&> (*editor).getRootComponent();
    }

    template <typename Page>
    Page& page (int index) const
    {
        auto* page = dynamic_cast<Page*> (root->getPage (index));
        EXPECT_NE (page, nullptr) << index;
        return *page;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    RootComponent* root = nullptr;
};

class TwoInstances : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setWebServiceBaseUrl ("http://127.0.0.1:9");
        folder_ = test::makeTempFolder ("twoInstances");
    }

    void TearDown() override
    {
        EXPECT_TRUE (waitForDetachedJobs (20000));
        test::pumpMessages (20);
    }

    juce::File writeTone (const juce::String& name, double hz)
    {
        const auto file = folder_.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeSine (hz, rate, 3.0, 2, 0.5f), rate));
        return file;
    }

    juce::File folder_;
};

class TwoInstancesInEitherOrder : public TwoInstances, public ::testing::WithParamInterface<bool>
{
};

// The other instance coming, showing and going while A previews must not move A's sources to its mixer: an
// attach there and a detach from A's mixer left A's mixer pulling a freed chain on the audio thread.
TEST_P (TwoInstancesInEitherOrder, AsPreviewsAndWaveEditorStayOnItsOwnMixer)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const bool otherFirst = GetParam();
    const auto first = writeTone ("first.wav", 220.0), second = writeTone ("second.wav", 330.0);

    std::unique_ptr<TX5AudioProcessor> b = otherFirst ? makeInstance() : nullptr;
    auto a = makeInstance();
    OpenEditor aEditor (*a);
    ASSERT_NE (aEditor.root, nullptr);
    auto& preview = aEditor.page<WavePreviewPage> (RootComponent::previewPage);
    aEditor.root->switchTo (RootComponent::previewPage);
    preview.loadFile (first);
    preview.playRange (0.0, 0.0);
    EXPECT_TRUE (soundsWithin (*a)) << "A previews through its own mixer";

    if (b == nullptr)
        b = makeInstance();
    {
        OpenEditor bEditor (*b);
        ASSERT_NE (bEditor.root, nullptr);
        // Not its animated home page: under ThreadSanitizer its frames hold the message thread and stretch every
        // wait below.
        bEditor.root->switchTo (RootComponent::browserPage);
        bEditor.editor->toFront (true);
        static_cast<TX5AudioProcessorEditor&> (*bEditor.editor).broughtToFront();
        ASSERT_EQ (ServiceLocator::getRegistry(), b->getRegistry()) << "the process-wide pointers name B";

        // A acts while B's editor is in front.
        preview.loadFile (second);
        preview.playRange (0.0, 0.0);
        EXPECT_TRUE (soundsWithin (*a));
        EXPECT_EQ (loudestOf (*b), 0.0f) << "B's mixer holds none of A's sources";

        auto* payload = new juce::DynamicObject();
        payload->setProperty ("file", first.getFullPathName());
        payload->setProperty ("index", 0);
        a->getBus().publish ("wave_editor.open", juce::var (payload));
        auto& waveEditor = aEditor.page<WaveEditorView> (RootComponent::juceEditorPage);
        ASSERT_TRUE (test::pumpUntil ([&] { return aEditor.root->getCurrentPage() == RootComponent::juceEditorPage && ! waveEditor.isLoading(); }));
        EXPECT_TRUE (waveEditor.isPluginMode());
        EXPECT_TRUE (soundsWithin (*a)) << "the wave editor plays through A's mixer";
        EXPECT_EQ (loudestOf (*b), 0.0f);
        waveEditor.getHomeButton().triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return aEditor.root->getCurrentPage() != RootComponent::juceEditorPage; }));
    }
    EXPECT_EQ (loudestOf (*b), 0.0f);
    b.reset();

    // A's page still plays through A's mixer, and the chains it built and dropped meanwhile are gone from it.
    aEditor.root->switchTo (RootComponent::previewPage);
    preview.loadFile (first);
    preview.playRange (0.0, 0.0);
    EXPECT_TRUE (soundsWithin (*a));
    aEditor.editor.reset();
    EXPECT_EQ (loudestOf (*a), 0.0f) << "A's editor took its sources with it";
}

INSTANTIATE_TEST_SUITE_P (OtherInstance, TwoInstancesInEitherOrder, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? std::string ("MadeFirst") : std::string ("MadeLater"); });

// The page and folder of A's editor go into A's project only, and a restore into A reaches A's pages only.
TEST_F (TwoInstances, AsPageRecordIsWrittenAndReadByAsEditorOnly)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto samples = test::makeTempFolder ("twoInstancesSamples");
    ASSERT_TRUE (test::writeAudioFile (samples.getChildFile ("kick.wav"), test::makeSine (60.0, rate, 0.2, 1), rate));

    auto a = makeInstance();
    auto b = makeInstance();
    juce::MemoryBlock aState;
    {
        OpenEditor aEditor (*a);
        auto bEditor = std::make_unique<OpenEditor> (*b); // opened last
        ASSERT_NE (aEditor.root, nullptr);
        const auto bRecord = b->getUiState();

        auto& browser = aEditor.page<SampleBrowserPage> (RootComponent::browserPage);
        aEditor.root->switchTo (RootComponent::browserPage);
        browser.loadFolder (samples, true);
        ASSERT_TRUE (test::pumpUntil ([&] { return browser.getAllFiles().size() == 1 && ! browser.isProgressiveBuildActive(); }));
        ASSERT_TRUE (test::pumpUntil ([&] { return waitForDetachedJobs (0); }));
        aEditor.editor.reset();

        EXPECT_TRUE (a->getUiState().saved);
        EXPECT_EQ (a->getUiState().currentPage, (int) RootComponent::browserPage);
        EXPECT_EQ (a->getUiState().loadedFolder, samples.getFullPathName());
        EXPECT_EQ (b->getUiState().currentPage, bRecord.currentPage) << "B's record is B's own";
        EXPECT_EQ (b->getUiState().loadedFolder, bRecord.loadedFolder);
        EXPECT_EQ (b->getUiState().saved, bRecord.saved);
        a->getStateInformation (aState);

        bEditor.reset();
        EXPECT_EQ (b->getUiState().currentPage, (int) RootComponent::initialPage);
        EXPECT_NE (b->getUiState().loadedFolder, samples.getFullPathName());
    }

    // A's project restored while A's editor shows another folder and page, and B's editor was opened after it.
    const auto elsewhere = test::makeTempFolder ("twoInstancesElsewhere");
    ASSERT_TRUE (test::writeAudioFile (elsewhere.getChildFile ("snare.wav"), test::makeSine (200.0, rate, 0.2, 1), rate));
    OpenEditor aEditor (*a);
    ASSERT_TRUE (test::pumpUntil ([&] { return aEditor.root->isUiStateReady(); }));
    auto& browser = aEditor.page<SampleBrowserPage> (RootComponent::browserPage);
    browser.loadFolder (elsewhere, true);
    ASSERT_TRUE (test::pumpUntil ([&] { return browser.getCurrentFolder() == elsewhere && ! browser.isProgressiveBuildActive(); }));
    aEditor.root->switchTo (RootComponent::communityPage);
    OpenEditor bEditor (*b);
    ASSERT_TRUE (test::pumpUntil ([&] { return waitForDetachedJobs (0); }));
    a->setStateInformation (aState.getData(), (int) aState.getSize());
    EXPECT_TRUE (test::pumpUntil ([&] { return aEditor.root->getCurrentPage() == RootComponent::browserPage
                                               && browser.getCurrentFolder() == samples; }, 5000));
    EXPECT_FALSE (a->getUiState().restored) << "A's root took the restore";
    EXPECT_EQ (bEditor.root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_FALSE (b->getUiState().restored);
    EXPECT_NE (bEditor.page<SampleBrowserPage> (RootComponent::browserPage).getCurrentFolder(), samples);
    ASSERT_TRUE (test::pumpUntil ([&] { return waitForDetachedJobs (0); }));
}

// Closing B waits for B's jobs only: a job A's page started goes on, and B's close does not wait for it.
TEST_F (TwoInstances, ClosingTheOtherInstanceDoesNotWaitForAJobAsPageStarted)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto a = makeInstance();
    auto b = makeInstance();
    OpenEditor aEditor (*a);
    auto bEditor = std::make_unique<OpenEditor> (*b); // B's editor in front when A's page starts the job
    ASSERT_NE (aEditor.root, nullptr);

    // A classifier that waits until the test lets it go holds the analysis of A's browser; stopped, the analysis
    // is left to end on its own, kept by a job of A's page.
    struct Hold
    {
        juce::WaitableEvent release;
        std::atomic<int> calls { 0 };
    };
    const auto hold = std::make_shared<Hold>();
    auto& browser = aEditor.page<SampleBrowserPage> (RootComponent::browserPage);
    browser.setMLClassifier ([hold] (const juce::File&)
                             {
                                 if (hold->calls++ == 0)
                                     hold->release.wait (20000);
                                 return DrumMLClassifier::Result {};
                             },
                             true);
    const auto held = test::makeTempFolder ("twoInstancesHeld");
    ASSERT_TRUE (test::writeAudioFile (held.getChildFile ("held.wav"), test::makeSine (200.0, rate, 0.2, 1), rate));
    browser.loadFolder (held, true);
    ASSERT_TRUE (test::pumpUntil ([&] { return hold->calls.load() > 0; }));
    browser.loadFolder (folder_, true); // stops the held run: after its wait, it is left to that job
    EXPECT_FALSE (waitForDetachedJobsOf (a->getRegistry(), 0)) << "the page's job belongs to A";
    EXPECT_TRUE (waitForDetachedJobsOf (b->getRegistry(), 0));

    const auto closing = juce::Time::getMillisecondCounterHiRes();
    bEditor.reset();
    b.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, detachedJobsShutdownTimeoutMs / 3.0);
    EXPECT_FALSE (waitForDetachedJobsOf (a->getRegistry(), 0)) << "still running after B's close";

    hold->release.signal(); // the run then ends
    EXPECT_TRUE (waitForDetachedJobsOf (a->getRegistry(), 5000));
}

/** An S-Mode session of four stems cut into segments, in the instance's own service. */
void startSModeSession (TX5AudioProcessor& processor, const juce::File& folder)
{
    juce::Array<juce::File> stems;
    for (const char* name : { "Vocals", "Bass", "Drums", "Other" })
    {
        stems.add (folder.getChildFile (juce::String ("song_") + name + ".wav"));
        ASSERT_TRUE (test::writeAudioFile (stems.getLast(), test::makeSine (110.0 * stems.size(), rate, 2.0, 2), rate));
    }
    auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");
    ASSERT_NE (smode, nullptr);
    smode->sourceFile = folder.getChildFile ("song.wav");
    smode->loadStemAudio (stems);
    smode->model.bpm = 120.0;
    for (int s = 0; s < 4; ++s)
        smode->model.addSegment (s, 0, 20000);
}

/** The voices sounding once the instance's next block has taken the page's starts and stops. */
int activeVoices (TX5AudioProcessor& processor)
{
    loudestOf (processor, 1);
    int active = 0;
    for (int v = 0; v < VoiceEngine::numVoices; ++v)
        active += processor.getMidiMapping()->getVoiceEngine().getVoice (v).active ? 1 : 0;
    return active;
}

TEST_F (TwoInstances, ClosingAsEditorStopsAsSModeVoicesAndLeavesBsSounding)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto a = makeInstance();
    auto b = makeInstance();
    startSModeSession (*a, test::makeTempFolder ("smodeA"));
    startSModeSession (*b, test::makeTempFolder ("smodeB"));

    auto aEditor = std::make_unique<OpenEditor> (*a);
    OpenEditor bEditor (*b); // opened last
    for (auto* editor : { aEditor.get(), &bEditor })
    {
        ASSERT_NE (editor->root, nullptr);
        ASSERT_EQ (editor->root->getCurrentPage(), (int) RootComponent::smodePage);
        auto* stem = editor->page<SModePage> (RootComponent::smodePage).getStemView (0);
        ASSERT_NE (stem, nullptr);
        stem->onSegmentAltClicked (0, 0); // loops the stem's first segment
        ASSERT_TRUE (editor->page<SModePage> (RootComponent::smodePage).isPlaying());
    }
    ASSERT_GT (activeVoices (*a), 0);
    ASSERT_GT (activeVoices (*b), 0);

    aEditor.reset();
    EXPECT_EQ (activeVoices (*a), 0);
    EXPECT_GT (activeVoices (*b), 0) << "B's loop plays on";
    EXPECT_TRUE (bEditor.page<SModePage> (RootComponent::smodePage).isPlaying());
    EXPECT_GT (loudestOf (*b, 4), 0.0f);
}

bool aSettingsWindowIsOpen()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (dynamic_cast<SettingsDialog*> (window->getContentComponent()) != nullptr)
                return true;
    return false;
}

// A settings window left open as the host closes the editor would go on using the instance's services.
TEST_F (TwoInstances, ClosingAnEditorClosesTheSettingsWindowItOpened)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto a = makeInstance();
    auto aEditor = std::make_unique<OpenEditor> (*a);
    ASSERT_NE (aEditor->root, nullptr);
    aEditor->root->getSettingsButton().openSettings (*aEditor->editor);
    ASSERT_TRUE (aSettingsWindowIsOpen());
    aEditor.reset();
    EXPECT_FALSE (aSettingsWindowIsOpen());
    a.reset();
    test::pumpMessages (50);
}

// The host removes A while B keeps its JUCE alive: the "Learn Pattern from Audio" window A's browser opened
// stays, and must reach nothing of A's any more (its Spectral button read A's freed registry).
TEST_F (TwoInstances, ALearnPatternWindowLeftOpenUsesNothingOfItsGoneInstance)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto loop = folder_.getChildFile ("FunkBreak_01.wav");
    ASSERT_TRUE (test::writeAudioFile (loop, test::makeClickTrack (120.0, 22050.0, 2.0, 1, 0.0, 64), 22050.0));
    const juce::String learnTitle ("Learn Pattern from Audio"), spectralTitle ("Spectral Separate");
    const auto spectralWindow = [&] { return test::findDesktopWindow<juce::DialogWindow> (spectralTitle); };

    auto a = makeInstance();
    auto b = makeInstance();
    auto aEditor = std::make_unique<OpenEditor> (*a);
    OpenEditor bEditor (*b);
    ASSERT_NE (aEditor->root, nullptr);
    aEditor->page<SampleBrowserPage> (RootComponent::browserPage).learnPatternFromAudio (loop);
    juce::DialogWindow* window = nullptr;
    ASSERT_TRUE (test::pumpUntil ([&] { return (window = test::findDesktopWindow<juce::DialogWindow> (learnTitle)) != nullptr; },
                                  20000));
    auto* dialog = dynamic_cast<PatternPreviewDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getRegistry(), a->getRegistry());

    // A separation opened while A's editor lives goes with it.
    dialog->getSpectralButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return spectralWindow() != nullptr; }));
    aEditor.reset();
    EXPECT_EQ (spectralWindow(), nullptr);
    ASSERT_EQ (test::findDesktopWindow<juce::DialogWindow> (learnTitle), window) << "the learn window stays";
    EXPECT_EQ (dialog->getRegistry(), nullptr);

    a.reset();
    dialog->getSpectralButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return spectralWindow() != nullptr; }));
    auto* separation = dynamic_cast<SpectralSeparateDialog*> (spectralWindow()->getContentComponent());
    ASSERT_NE (separation, nullptr);
    EXPECT_EQ (separation->getRegistry(), nullptr) << "opened with the gone instance's registry";

    // Closing the learn window takes the separation it opened with it.
    dialog->getCancelButton().triggerClick();
    EXPECT_TRUE (test::windowGoes (learnTitle));
    EXPECT_TRUE (test::windowGoes (spectralTitle));
}

// Each editor made its look the process-wide default; the last one to close put JUCE's stock look back under
// the other editor's open pages.
TEST_F (TwoInstances, ClosingOneEditorLeavesTheOthersLook)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto a = makeInstance();
    auto b = makeInstance();
    OpenEditor aEditor (*a);
    auto bEditor = std::make_unique<OpenEditor> (*b);
    ASSERT_NE (aEditor.root, nullptr);
    const auto looksOwn = [&]
    {
        for (int page = 0; page < RootComponent::smodePage + 1; ++page)
            if (dynamic_cast<Tx5LookAndFeel*> (&aEditor.root->getPage (page)->getLookAndFeel()) == nullptr)
                return false;
        return dynamic_cast<Tx5LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
    };
    ASSERT_TRUE (looksOwn());
    bEditor.reset();
    EXPECT_TRUE (looksOwn());
    b.reset();
    EXPECT_TRUE (looksOwn());
}

// The wave editor's looping preview in the host's mixer ends as the page is left, and a decode that lands after
// it was left starts nothing there: looping, it would sound where the user cannot stop it.
TEST_F (TwoInstances, LeavingTheWaveEditorEndsItsLoopInThePreviewMixer)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto tone = folder_.getChildFile ("short.wav");
    ASSERT_TRUE (test::writeAudioFile (tone, test::makeSine (220.0, rate, 0.1, 2, 0.5f), rate));
    const auto longer = writeTone ("long.wav", 330.0);
    for (const bool whileLoading : { false, true })
    {
        SCOPED_TRACE (whileLoading ? "another page before a file's decode ends" : "HOME");
        auto a = makeInstance();
        OpenEditor aEditor (*a);
        ASSERT_NE (aEditor.root, nullptr);
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("file", tone.getFullPathName());
        payload->setProperty ("index", 0);
        a->getBus().publish ("wave_editor.open", juce::var (payload));
        auto& waveEditor = aEditor.page<WaveEditorView> (RootComponent::juceEditorPage);
        ASSERT_TRUE (test::pumpUntil ([&] { return aEditor.root->getCurrentPage() == RootComponent::juceEditorPage && ! waveEditor.isLoading(); }));
        waveEditor.getEditor()->getWaveformSection().getLoopButton().triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return waveEditor.getBufferSource().looping.load(); }));
        EXPECT_GT (loudestOf (*a, 40), 0.1f);
        EXPECT_GT (loudestOf (*a, 2), 0.1f) << "looping, past the tone's tenth of a second";

        if (whileLoading)
        {
            // Shown before the message loop can take the decoded file.
            waveEditor.openFileWithIndex (longer, 1);
            ASSERT_TRUE (waveEditor.isLoading());
            aEditor.root->switchTo (RootComponent::mentorPage);
            ASSERT_TRUE (test::pumpUntil ([&] { return ! waveEditor.isLoading(); }));
            EXPECT_EQ (waveEditor.getBufferSource().getBuffer().getNumSamples(), (int) (3.0 * rate)) << "the file is in";
        }
        else
        {
            waveEditor.getHomeButton().triggerClick();
            ASSERT_TRUE (test::pumpUntil ([&] { return aEditor.root->getCurrentPage() != RootComponent::juceEditorPage; }));
        }
        EXPECT_FALSE (waveEditor.getBufferSource().playing.load());
        loudestOf (*a, 1); // the few samples the resampler had read ahead
        EXPECT_EQ (loudestOf (*a), 0.0f);
    }
}

// A note key held on the browser with the loop trigger on loops its pad until the key comes up, which only the
// browser hears: going HOME or closing the window lets go of it, and the key plays again afterwards.
TEST_F (TwoInstances, ABrowserKeyHeldWithTheLoopTriggerEndsWithThePageAndPlaysAgainOnReturn)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto samples = test::makeTempFolder ("heldKey");
    ASSERT_TRUE (test::writeAudioFile (samples.getChildFile ("hit.wav"), test::makeSine (220.0, rate, 0.1, 2, 0.5f), rate));
    auto a = makeInstance();
    auto* midi = a->getMidiMapping();
    ASSERT_NE (midi, nullptr);
    const auto keyPoll = midi->isKeyDown;
    midi->isKeyDown = [] (int keyCode) { return keyCode == 'Z'; }; // Z stays down throughout

    auto editor = std::make_unique<OpenEditor> (*a);
    const auto browserWithPads = [&]() -> SampleBrowserPage&
    {
        auto& browser = editor->page<SampleBrowserPage> (RootComponent::browserPage);
        editor->root->switchTo (RootComponent::browserPage);
        if (browser.getAllFiles().isEmpty())
            browser.loadFolder (samples, true);
        EXPECT_TRUE (test::pumpUntil ([&]
                                      { return browser.getAllFiles().size() == 1 && ! browser.isProgressiveBuildActive()
                                               && midi->getSlot (48).buffer != nullptr; }));
        return browser;
    };
    // The key loops its pad: it sounds past the sample's tenth of a second.
    const auto pressZ = [&] (SampleBrowserPage& browser)
    {
        EXPECT_TRUE (browser.keyPressed (juce::KeyPress ('z')));
        EXPECT_GT (loudestOf (*a, 40), 0.1f);
        EXPECT_GT (loudestOf (*a, 2), 0.1f);
    };
    const auto silent = [&]
    {
        loudestOf (*a, 1); // the block that takes the release
        return loudestOf (*a) == 0.0f;
    };

    auto* browser = &browserWithPads();
    browser->getLoopTriggerButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return midi->loopGate.load(); }));
    pressZ (*browser);
    browser->getHomeButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return editor->root->getCurrentPage() == RootComponent::initialPage; }));
    EXPECT_TRUE (silent()) << "HOME";

    browser = &browserWithPads();
    pressZ (*browser);
    editor.reset();
    EXPECT_TRUE (silent()) << "the window closed";

    editor = std::make_unique<OpenEditor> (*a);
    pressZ (browserWithPads());
    editor.reset();
    midi->isKeyDown = keyPoll;
}

} // namespace
} // namespace tx5
