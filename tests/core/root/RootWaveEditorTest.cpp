/*
 * Opens samples in the root component's two wave editor pages, leaves them in different ways, and
 * checks which edited file the browser page then holds, what was written to disk and whether
 * playback stopped. Requests come in over the event bus or through the pages' callbacks, and an
 * edit finds its way back to its sample by path. Loading and rendering finish later than the calls
 * that start them, so the tests wait for the page switch, the end of loading and the end of a
 * pending render before they look at results. Derived fixtures add moved samples and an audio
 * outlet, which has to be registered before the root is built.
 */
#include "core/root/RootComponent.h"

#include "core/AudioDeviceService.h"
#include "core/EventBus.h"
#include "core/FakeAudioDevice.h"
#include "core/InstanceServices.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "editor/EditSessionFiles.h"
#include "editor/MainComponent.h"
#include "editor/WaveEditorState.h"
#include "editor/sections/EffectsSection.h"
#include "editor/sections/WaveformSection.h"
#include "editor/viewer/WaveformViewer.h"
#include "pages/browser/SampleBrowserTile.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// Holds a root component over its own registry and bus, with two short stereo tones in a fresh
// folder for the browser page to list.
class RootWaveEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Edit sessions live on disk and outlast a test. One left behind could bring old effects
        // or fades into a sample opened here.
        tx4juce::getEditSessionFolder().deleteRecursively();
        tx4juce::WaveEditorState::getDefaultSessionFile().deleteFile();
        ServiceLocator::initialise (&registry_, &bus_);
        setWebServiceBaseUrl ("http://127.0.0.1:9");
        // Called from SetUp() and not from a constructor, so a derived fixture's override runs. It
        // comes before the root so that the pages find the outlet in the registry.
        registerOutlet();
        root_ = std::make_unique<RootComponent> (InstanceServices::fromLocator());
        root_->setSize (1100, 750);
        root_->attachEventBus();
        log_ = std::make_unique<test::LogCapture>(); // after the root component, which installs its own logger
        folder_ = test::makeTempFolder ("root_editor");
        // Tones of 200 and 300 Hz, 0.05 s long. At 44100 Hz that is 0.05 * 44100 = 2205 samples,
        // the length the tests expect back from an edit that does not trim.
        for (int i = 0; i < 2; ++i)
            test::writeAudioFile (folder_.getChildFile ("hit_" + juce::String (i) + ".wav"),
                                  test::makeSine (200.0 + 100.0 * i, 44100.0, 0.05, 2), 44100.0);
    }

    void TearDown() override
    {
        // Takes things down against the order of SetUp(): the log capture, then the root, and the
        // services last, since the pages may use them until they are destroyed.
        log_.reset();
        root_.reset();
        ServiceLocator::shutdown();
        registry_.shutdownAll();
    }

    /** The audio outlet the pages find in the registry; none by default. */
    virtual void registerOutlet() {}

    SampleBrowserPage& browser() { return *dynamic_cast<SampleBrowserPage*> (root_->getPage (RootComponent::browserPage)); }
    // The cast is dereferenced unchecked, so pass only editorPage or juceEditorPage.
    WaveEditorView& editor (int page) { return *dynamic_cast<WaveEditorView*> (root_->getPage (page)); }

    void loadBrowser()
    {
        browser().loadFolder (folder_, true);
        // The file list can be full while tiles are still being built, so both are waited for
        // before a test uses an index.
        ASSERT_TRUE (test::pumpUntil ([this] { return browser().getAllFiles().size() == 2 && ! browser().isProgressiveBuildActive(); }));
    }

    void publishOpen (const juce::var& payload)
    {
        bus_.publish ("wave_editor.open", payload);
    }

    // Without an index the property is left out altogether, which is a different payload from one
    // that carries -1.
    static juce::var openPayload (const juce::File& file, std::optional<int> index)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("file", file.getFullPathName());
        if (index)
            object->setProperty ("index", *index);
        // The var takes a reference to the object and frees it with the last copy, so there is no
        // delete here.
        return juce::var (object);
    }

    ServiceRegistry registry_;
    EventBus bus_;
    std::unique_ptr<RootComponent> root_;
    std::unique_ptr<test::LogCapture> log_;
    juce::File folder_;
};

TEST_F (RootWaveEditor, TheOpenEventOpensPageSixWithTheFileAndIndex)
{
    const auto file = folder_.getChildFile ("hit_1.wav");
    struct OpenCase
    {
        juce::var payload;
        int index;
    };
    const OpenCase cases[] = {
        { openPayload (file, 1), 1 },
        { openPayload (file, std::nullopt), -1 }, // no "index": -1, never a tile
    };
    for (const auto& c : cases)
    {
        // Leaves the editor page between cases. Otherwise the wait below would be satisfied at
        // once by the page the previous case had opened.
        root_->switchTo (RootComponent::initialPage);
        publishOpen (c.payload);
        ASSERT_TRUE (test::pumpUntil ([this] { return root_->getCurrentPage() == RootComponent::juceEditorPage
                                                      && ! editor (RootComponent::juceEditorPage).isLoading(); }));
        auto* main = editor (RootComponent::juceEditorPage).getEditor();
        EXPECT_EQ (main->getSamplePath(), file.getFullPathName());
        EXPECT_EQ (main->getSampleIndex(), c.index);
        EXPECT_EQ (editor (RootComponent::juceEditorPage).getBufferSource().getBuffer().getNumSamples(), 2205);
    }

    // Not an object: ignored.
    root_->switchTo (RootComponent::initialPage);
    publishOpen ("just text");
    // There is no event to wait for when nothing should happen, so messages run for a fixed while
    // to give an unwanted switch time to show.
    test::pumpMessages (50);
    EXPECT_EQ (root_->getCurrentPage(), RootComponent::initialPage);
}

TEST_F (RootWaveEditor, TheBrowserFallbackOpensPageFour)
{
    const auto file = folder_.getChildFile ("hit_0.wav");
    root_->switchTo (RootComponent::browserPage);
    ASSERT_TRUE (browser().onOpenInEditor);
    // The log line and the page switch are checked straight after this call without running
    // messages, so both have to happen inside the callback. The loading alone may finish later.
    browser().onOpenInEditor (file);
    EXPECT_TRUE (log_->contains ("[MainWindow] Opening file in Wave Editor: hit_0.wav"));
    EXPECT_EQ (root_->getCurrentPage(), RootComponent::editorPage);
    ASSERT_TRUE (test::pumpUntil ([this] { return ! editor (RootComponent::editorPage).isLoading(); }));
    EXPECT_EQ (editor (RootComponent::editorPage).getBufferSource().getBuffer().getNumSamples(), 2205);
    // The callback passes a file and no index, so the editor holds -1 and the path is the one link
    // back to the sample.
    EXPECT_EQ (editor (RootComponent::editorPage).getEditor()->getSampleIndex(), -1);
    EXPECT_EQ (editor (RootComponent::editorPage).getEditor()->getSamplePath(), file.getFullPathName())
        << "the edit must find its way back to the sample";
}

TEST_F (RootWaveEditor, EditsReachTheBrowserOnlyWithSamplesAndASamplePath)
{
    loadBrowser();
    const auto sample = browser().getAllFiles()[1];
    juce::AudioBuffer<float> edited (2, 500);
    // Silence is enough: these cases depend on whether there are samples, not on what they sound
    // like.
    edited.clear();
    juce::AudioBuffer<float> empty (2, 0);

    // One call of an editor page's onEditsApplied, with what the browser and the current page
    // should show afterwards.
    struct HandBackCase
    {
        int page;
        const juce::AudioBuffer<float>* audio;
        bool withPath;
        int index;
        bool updates;
        int expectedPage; // -1: the page before
    };
    // The path decides, not the index. The second case has index -1 and still updates sample 1
    // through its path, while the third has index 1 but no path and updates nothing. Page six ends
    // on the browser page in each of its cases; page four goes back to the page before it.
    const HandBackCase cases[] = {
        { RootComponent::juceEditorPage, &edited, true, 1, true, RootComponent::browserPage },
        { RootComponent::juceEditorPage, &edited, true, -1, true, RootComponent::browserPage }, // not listed when opened
        { RootComponent::juceEditorPage, &edited, false, 1, false, RootComponent::browserPage },
        { RootComponent::juceEditorPage, &empty, true, 1, false, RootComponent::browserPage },
        { RootComponent::editorPage, &edited, false, -1, false, -1 },
        { RootComponent::editorPage, &edited, true, -1, true, -1 },
    };
    for (const auto& c : cases)
    {
        // Makes the community page the one before the editor, so "back to the page before" can be
        // told apart from "to the browser".
        root_->switchTo (RootComponent::communityPage);
        root_->switchTo (c.page);
        const auto before = browser().getEditedFile (1);
        ASSERT_TRUE (editor (c.page).onEditsApplied);
        editor (c.page).onEditsApplied (*c.audio, c.withPath ? sample.getFullPathName() : juce::String(), c.index);
        const auto after = browser().getEditedFile (1);
        // Sample 1 keeps its edit from one case to the next, so an update means a different file
        // from before and not merely that one exists.
        EXPECT_EQ (after != before && after.existsAsFile(), c.updates) << c.page << " " << c.index;
        EXPECT_EQ (browser().getEditedFile (0), juce::File()) << c.page << " " << c.index;
        EXPECT_EQ (root_->getCurrentPage(), c.expectedPage >= 0 ? c.expectedPage : (int) RootComponent::communityPage);
        juce::Thread::sleep (2); // edited names differ by their millisecond stamp
    }

    // Back, unlike handing over an edit on page six, returns to the page before from both editors.
    for (const int page : { (int) RootComponent::editorPage, (int) RootComponent::juceEditorPage })
    {
        root_->switchTo (RootComponent::communityPage);
        root_->switchTo (page);
        ASSERT_TRUE (editor (page).onBack);
        editor (page).onBack();
        EXPECT_EQ (root_->getCurrentPage(), RootComponent::communityPage);
    }
}

TEST_F (RootWaveEditor, HomeOnPageSixRendersTheEditIntoTheBrowserTile)
{
    loadBrowser();
    const int index = 0;
    const auto file = browser().getAllFiles()[index];
    publishOpen (openPayload (file, index));
    ASSERT_TRUE (test::pumpUntil ([this] { return root_->getCurrentPage() == RootComponent::juceEditorPage
                                                  && ! editor (RootComponent::juceEditorPage).isLoading(); }));
    // A fade changes levels and not the length, so the render checked below still has 2205
    // samples.
    editor (RootComponent::juceEditorPage).getEditor()->getWaveformSection().getWaveformViewer().setFadeIn (0.1f);
    editor (RootComponent::juceEditorPage).getHomeButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([this] { return root_->getCurrentPage() == RootComponent::browserPage; }));
    const auto edited = browser().getEditedFile (index);
    ASSERT_TRUE (edited.existsAsFile());
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (edited, audio, rate));
    EXPECT_EQ (audio.getNumSamples(), 2205);
    EXPECT_TRUE (tx4juce::getEditSessionFile (file.getFullPathName()).existsAsFile()); // page 6 keeps a session
}

// Each HOME used to write the sample's whole render again, changed or not.
TEST_F (RootWaveEditor, AVisitWithoutAChangeWritesNothingAndTheSampleKeepsItsSound)
{
    loadBrowser();
    const int index = 0;
    const auto sample = browser().getAllFiles()[index];
    auto& page = editor (RootComponent::juceEditorPage);
    const auto editsFolder = getPrivateTempFolder().getChildFile ("TX5_EditedSamples");
    // Counts the renders on disk for this sample by their name prefix. A needless render is caught
    // this way even if the browser never takes it up.
    const auto editFiles = [&editsFolder, &sample]
    { return editsFolder.findChildFiles (juce::File::findFiles, false, sample.getFileNameWithoutExtension() + "_edited_*").size(); };
    const auto session = tx4juce::getEditSessionFile (sample.getFullPathName());

    struct Visit
    {
        const char* what;
        float fadeIn; // negative: no change
        bool writes;
    };
    // The order matters, as each visit starts from the edit and session the one before it left.
    // The fourth sets 0.2 on a sample already faded by 0.2 and so writes nothing; the second and
    // fifth write, which makes two new files in all.
    const Visit visits[] = {
        { "no change to an unedited sample", -1.0f, false },
        { "a fade-in", 0.2f, true },
        { "no change to the edited sample", -1.0f, false },
        { "the same fade-in set again", 0.2f, false },
        { "a longer fade-in", 0.4f, true },
    };
    for (const auto& visit : visits)
    {
        SCOPED_TRACE (visit.what);
        root_->switchTo (RootComponent::browserPage);
        publishOpen (openPayload (sample, index));
        ASSERT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() == RootComponent::juceEditorPage && ! page.isLoading(); }));
        auto& main = *page.getEditor();
        if (visit.fadeIn >= 0.0f)
            main.getWaveformSection().getWaveformViewer().setFadeIn (visit.fadeIn);
        const auto before = browser().getEditedFile (index);
        const auto filesBefore = editFiles();
        const auto hadSession = session.existsAsFile();
        // Without the pause a second render could get the same name as the first, and the
        // comparison with the earlier file would miss it.
        juce::Thread::sleep (2); // edited names differ by their millisecond stamp

        page.getHomeButton().triggerClick();
        // The page switch and the end of the render are separate events. Waiting for both keeps a
        // late write from slipping past the checks below.
        ASSERT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() == RootComponent::browserPage && ! main.isRenderPending(); }));
        const auto after = browser().getEditedFile (index);
        EXPECT_EQ (after != before, visit.writes);
        EXPECT_EQ (editFiles(), filesBefore + (visit.writes ? 1 : 0));
        // A session appears with the first real change and then stays. Looking at an unedited
        // sample must not create one.
        EXPECT_EQ (session.existsAsFile(), hadSession || visit.writes);
        if (visit.writes)
        {
            juce::AudioBuffer<float> audio;
            double rate = 0.0;
            ASSERT_TRUE (test::readAudioFile (after, audio, rate));
            EXPECT_EQ (audio.getNumSamples(), 2205);
        }
    }
}

TEST_F (RootWaveEditor, HomeOrEscapeAfterAFailedOpenWriteNoTileAndHomeStillLeaves)
{
    loadBrowser();
    auto& page = editor (RootComponent::juceEditorPage);
    // Sample 1's file went since the browser listed it, or it holds a header and no samples: either way the
    // editor still holds sample 0.
    const auto empty = folder_.getChildFile ("empty.wav");
    // Zero samples, so the file exists and has a valid header but gives the editor nothing to
    // show.
    ASSERT_TRUE (test::writeAudioFile (empty, juce::AudioBuffer<float> (2, 0), 44100.0));
    // The two loops share one body: two failing files, each left by HOME and by Escape, make four
    // runs.
    for (const auto& failing : { folder_.getChildFile ("gone.wav"), empty })
    for (const bool escape : { false, true })
    {
        SCOPED_TRACE (failing.getFileName() + (escape ? " Escape" : " HOME"));
        root_->switchTo (RootComponent::browserPage);
        // A good open comes first, so the editor holds real audio that could be handed back under
        // the wrong sample.
        publishOpen (openPayload (browser().getAllFiles()[0], 0));
        ASSERT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() == RootComponent::juceEditorPage && ! page.isLoading(); }));

        root_->switchTo (RootComponent::browserPage);
        // Carries index 1 while the editor still holds sample 0, so a mix-up would show as an edit
        // on tile 1.
        publishOpen (openPayload (failing, 1));
        ASSERT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() == RootComponent::juceEditorPage && ! page.isLoading(); }));
        if (escape)
            EXPECT_TRUE (page.getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            page.getHomeButton().triggerClick();
        // The click is only posted, so a render could not be pending yet. Messages run first, or
        // the wait below would end before anything had started.
        test::pumpMessages (50);
        ASSERT_TRUE (test::pumpUntil ([&] { return ! page.getEditor()->isRenderPending(); }));
        EXPECT_EQ (browser().getEditedFile (1), juce::File()) << "sample 0's audio written as sample 1's edit";
        // After a failed open HOME still goes to the browser, while Escape is taken by the editor
        // and stays on its page.
        EXPECT_EQ (root_->getCurrentPage(), escape ? (int) RootComponent::juceEditorPage : (int) RootComponent::browserPage);
    }
}

// A sequencer row holds a sample of another folder: "Edit in Wave Editor" opens page 4, and the edit comes
// back to that sample by its path, on its row at once and on its tile once its folder is listed.
TEST_F (RootWaveEditor, ARowsEditOfASampleNotListedReachesItsRowAndLaterItsTile)
{
    loadBrowser();
    // A folder the browser has not listed, so the sample has a path but no index and no tile.
    const auto elsewhere = test::makeTempFolder ("root_editor_elsewhere");
    const auto sample = elsewhere.getChildFile ("snare.wav");
    ASSERT_TRUE (test::writeAudioFile (sample, test::makeSine (400.0, 44100.0, 0.05, 2), 44100.0));
    auto& sequencer = *browser().getStepSequencer();
    sequencer.assignSampleToRow (0, sample);
    // Page four returns to the page it was opened from, so this decides where HOME leads below.
    root_->switchTo (RootComponent::browserPage);

    ASSERT_TRUE (sequencer.onEditSample);
    sequencer.onEditSample (sample); // the row menu's "Edit in Wave Editor"
    auto& page = editor (RootComponent::editorPage);
    ASSERT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() == RootComponent::editorPage && ! page.isLoading(); }));
    page.getEditor()->getWaveformSection().getWaveformViewer().setTrimEnd (0.5f);
    page.getHomeButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() == RootComponent::browserPage
                                                  && browser().getEditedSamples().find (sample).existsAsFile(); }));

    const auto edited = browser().getEditedSamples().find (sample);
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (edited, audio, rate));
    // Half of 2205 is 1102.5; the integer division gives 1102, and the tolerance of 1 allows for
    // either rounding.
    EXPECT_NEAR (audio.getNumSamples(), 2205 / 2, 1) << "the trimmed render";
    // The row keeps the original as its file and plays the edit, so the sample's identity survives
    // the editing.
    EXPECT_EQ (sequencer.getRowFile (0), sample);
    EXPECT_EQ (sequencer.getRowPlayFile (0), edited);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (browser().getEditedFile (i), juce::File()) << "no listed sample takes it";

    browser().loadFolder (elsewhere, true);
    // The old folder's two tiles may still be there when the new list arrives, so the tile count
    // is part of the wait.
    ASSERT_TRUE (test::pumpUntil ([this] { return browser().getAllFiles().size() == 1 && browser().getNumTiles() == 1
                                                  && ! browser().isProgressiveBuildActive(); }));
    // Nothing was handed to this tile directly: it picks up the stored edit by the sample's path
    // when its folder is listed.
    EXPECT_EQ (browser().getTile (0)->getDisplayFile(), edited);
}

// The two routes by which a sample can change folders; an edit has to follow it on both.
enum class MoveWay
{
    moveCommand,
    dropOnFolder
};

// Adds a round trip through page six and audio comparison to the fixture, run once for each way of
// moving.
class RootWaveEditorMoves : public RootWaveEditor, public ::testing::WithParamInterface<MoveWay>
{
protected:
    /** Opens the listed sample on page 6, adds the effect when given, and returns what HOME hands back. */
    juce::File editListed (int index, const char* effectType)
    {
        // Kept for the last wait. With an effect the browser must end up with another file;
        // without one no new file is expected, so that condition is skipped, as it would otherwise
        // time out.
        const auto before = browser().getEditedFile (index);
        auto& page = editor (RootComponent::juceEditorPage);
        publishOpen (openPayload (browser().getAllFiles()[index], index));
        EXPECT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() == RootComponent::juceEditorPage && ! page.isLoading(); }));
        auto& main = *page.getEditor();
        if (effectType != nullptr)
            main.getEffectsSection()->addEffect (effectType, effectType, "");
        // The added effect starts a render of its own, which is left to finish before HOME is
        // clicked.
        EXPECT_TRUE (test::pumpUntil ([&] { return ! main.isRenderPending(); }));
        page.getHomeButton().triggerClick();
        EXPECT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() == RootComponent::browserPage
                                                   && ! main.isRenderPending()
                                                   && (effectType == nullptr || browser().getEditedFile (index) != before); }));
        return browser().getEditedFile (index);
    }

    // Returns a value, which rules out the ASSERT macros. A failed read is reported and the buffer
    // is returned as it stands.
    static juce::AudioBuffer<float> decoded (const juce::File& file)
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        EXPECT_TRUE (test::readAudioFile (file, audio, rate)) << file.getFullPathName();
        return audio;
    }

    // Compares sample by sample. Buffers of different shape give 1.0, which counts as a clear
    // difference against the threshold of 0.1 used below.
    static float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
            return 1.0f;
        float largest = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return largest;
    }
};

// A sample edited in the wave editor and then moved: "Edit Sample" on it in its new folder opens with its
// effects, and HOME hands back the same edit, not an unedited render over it.
TEST_P (RootWaveEditorMoves, AMovedSampleOpensAgainWithItsEffects)
{
    loadBrowser();
    const int index = 0;
    const auto sample = browser().getAllFiles()[index];
    const auto firstEdit = editListed (index, "reverse");
    ASSERT_TRUE (firstEdit.existsAsFile());
    // Both tones hold whole cycles (200 * 0.05 = 10 and 300 * 0.05 = 15). Reversing a sine that
    // starts at zero therefore turns it nearly upside down, and the largest difference comes close
    // to twice its peak.
    ASSERT_GT (largestDifference (decoded (firstEdit), decoded (sample)), 0.1f) << "the reverse changed the hit";

    const auto destination = test::makeTempFolder ("root_editor_moved");
    if (GetParam() == MoveWay::moveCommand)
    {
        LibraryDialogs dialogs;
        // Replaces the message the move may show, so no dialog waits for an answer during the
        // test.
        dialogs.showInformation = [] (const juce::String&, const juce::String&) {};
        browser().setLibraryDialogs (std::move (dialogs));
        browser().moveSamplesToFolder ({ index }, destination);
    }
    else
    {
        browser().handleFilesDroppedOnFolder ({ sample.getFullPathName() }, destination, true);
    }
    const auto moved = destination.getChildFile (sample.getFileName());
    ASSERT_TRUE (moved.existsAsFile());
    browser().loadFolder (destination, true);
    ASSERT_TRUE (test::pumpUntil ([this] { return browser().getAllFiles().size() == 1 && ! browser().isProgressiveBuildActive(); }));
    // The edit has to have followed the file already, before the editor is opened again.
    ASSERT_EQ (browser().getEditedFile (0), firstEdit);

    // A needless second render would get a name of its own after this pause, so the final
    // comparison would catch it.
    juce::Thread::sleep (2); // edited names differ by their millisecond stamp
    const auto secondEdit = editListed (0, nullptr);
    const auto& rows = editor (RootComponent::juceEditorPage).getEditor()->getEffectsSection()->getEffectItems();
    // Fatal on purpose, since the next line reads the first row.
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].type, "reverse");
    EXPECT_EQ (secondEdit, firstEdit) << "the visit changed nothing: the edit stays, no render over it";
}

INSTANTIATE_TEST_SUITE_P (Ways, RootWaveEditorMoves, ::testing::Values (MoveWay::moveCommand, MoveWay::dropOnFolder),
                          [] (const auto& info) { return info.param == MoveWay::moveCommand ? "MoveCommand" : "DropOnFolder"; });

enum class Outlet { device, previewMixer };
// The ways out of the editor page that have to stop a running loop.
enum class Leave { home, escape, back, anotherPage };

/** The page plays a short tone with Loop on through the program's device or the plug-in's preview mixer. */
class RootWaveEditorLeaving : public RootWaveEditor, public ::testing::WithParamInterface<std::tuple<Outlet, Leave>>
{
protected:
    // SetUp() calls this before it builds the root. Exactly one of preview_ and device_ is meant
    // to be set, and loudest() reads whichever it finds.
    void registerOutlet() override
    {
        if (std::get<0> (GetParam()) == Outlet::previewMixer)
        {
            auto service = std::make_unique<PluginPreviewService>();
            service->setHostSampleRate (44100.0);
            service->getMixer().prepareToPlay (blockSize, 44100.0);
            // Taken before the service is moved into the registry, which owns it from then on.
            preview_ = service.get();
            registry_.registerService ("preview_audio", std::move (service));
            return;
        }
        auto service = std::make_unique<AudioDeviceService>();
        // The fake type is added before initialise(), so it is there when the service chooses a
        // device.
        service->deviceManager.addAudioDeviceType (std::make_unique<test::FakeAudioDeviceType> (juce::StringArray { "Speakers" }));
        service->initialise();
        // Null if no device was opened or it is of another type; the test checks this before it
        // relies on the device.
        device_ = dynamic_cast<test::FakeAudioDevice*> (service->deviceManager.getCurrentAudioDevice());
        registry_.registerService ("audio", std::move (service));
    }

    /** The loudest sample of the outlet's next blocks. */
    float loudest (int blocks)
    {
        // Blocks are pulled by hand, so the outlet moves on by the number of blocks asked for and
        // not by the clock. With no outlet the buffers stay silent and the result is 0.
        float level = 0.0f;
        for (int i = 0; i < blocks; ++i)
        {
            juce::AudioBuffer<float> out (2, blockSize);
            out.clear();
            if (preview_ != nullptr)
                preview_->getMixer().getNextAudioBlock (juce::AudioSourceChannelInfo (out));
            else if (device_ != nullptr)
                out = device_->renderBlock();
            level = juce::jmax (level, out.getMagnitude (0, out.getNumSamples()));
        }
        return level;
    }

    static constexpr int blockSize = 512;
    PluginPreviewService* preview_ = nullptr;
    test::FakeAudioDevice* device_ = nullptr;
};

TEST_P (RootWaveEditorLeaving, LeavingTheWaveEditorStopsItsLoop)
{
    const auto [outlet, leave] = GetParam();
    // Without a device loudest() would return 0 and the final silence check would prove nothing.
    ASSERT_TRUE (outlet == Outlet::previewMixer || device_ != nullptr);
    loadBrowser();
    auto& page = editor (RootComponent::juceEditorPage);
    // Gives the editor a page before it other than itself, so that onBack has somewhere to go.
    root_->switchTo (RootComponent::communityPage);
    publishOpen (openPayload (browser().getAllFiles()[0], 0));
    ASSERT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() == RootComponent::juceEditorPage && ! page.isLoading(); }));
    page.getEditor()->getWaveformSection().getLoopButton().triggerClick();
    // The click is posted, so the source starts looping only after messages have run.
    ASSERT_TRUE (test::pumpUntil ([&] { return page.getBufferSource().looping.load(); }));
    // The tone lasts 0.05 s: looping, it still sounds after four times as long.
    EXPECT_GT (loudest (20), 0.1f);
    // The maximum over the first 20 blocks could come from the tone's first pass alone. These two
    // blocks lie beyond 20 * 512 = 10240 samples, well past the tone's 2205, so sound here has to
    // come from the loop.
    EXPECT_GT (loudest (2), 0.1f);

    switch (leave)
    {
        case Leave::home:
            page.getHomeButton().triggerClick();
            break;
        case Leave::escape:
            EXPECT_TRUE (page.getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            break;
        case Leave::back:
            ASSERT_TRUE (page.onBack);
            page.onBack();
            break;
        case Leave::anotherPage:
            root_->switchTo (RootComponent::initialPage);
            break;
    }
    // The ways out end on different pages, so the wait is for leaving the editor and not for a
    // particular page.
    ASSERT_TRUE (test::pumpUntil ([&] { return root_->getCurrentPage() != RootComponent::juceEditorPage && ! page.getEditor()->isRenderPending(); }));
    EXPECT_FALSE (page.getBufferSource().playing.load());
    loudest (1); // the few samples the resampler had read ahead
    // Exact silence over 20 blocks, which is longer than several passes of the tone, so a loop
    // still running could not hide in a gap.
    EXPECT_EQ (loudest (20), 0.0f);
}

// Joins both parameters into a name such as "Device_Home" or "PreviewMixer_AnotherPage", which
// keeps the eight names distinct and within letters and underscores.
std::string leavingName (const ::testing::TestParamInfo<std::tuple<Outlet, Leave>>& info)
{
    const auto [outlet, leave] = info.param;
    const std::string where = outlet == Outlet::device ? "Device" : "PreviewMixer";
    return where + "_" + (leave == Leave::home ? "Home" : leave == Leave::escape ? "Escape" : leave == Leave::back ? "Back" : "AnotherPage");
}

// Two outlets times four ways out give eight runs.
INSTANTIATE_TEST_SUITE_P (RootWaveEditor, RootWaveEditorLeaving,
                          ::testing::Combine (::testing::Values (Outlet::device, Outlet::previewMixer),
                                              ::testing::Values (Leave::home, Leave::escape, Leave::back, Leave::anotherPage)),
                          leavingName);

} // namespace
} // namespace tx5
