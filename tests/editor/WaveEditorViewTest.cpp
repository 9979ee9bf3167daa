/*
 * Drives the wave editor page as a whole: opening files, playing them through a device or a
 * plug-in host's mixer, handing edits back, layout and drawing. The fixture points the service
 * locator at its own registry, and tests register an audio or preview service there before
 * makeView(), because with a device the page attaches while it is constructed. Loads and renders
 * finish through the message loop, so tests pump messages until the page reports that it is done
 * and then inspect it. One parameterised test compares the saved edit with an offline render for
 * three kinds of outlet. The picture tests need a display and are skipped without one.
 */
#include "editor/WaveEditorView.h"

#include "MainComponentFixture.h"
#include "core/AudioDeviceService.h"
#include "core/BackdropImage.h"
#include "core/ComponentPicture.h"
#include "core/FakeAudioDevice.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "editor/FinalEdit.h"
#include "editor/MainComponent.h"
#include "editor/effects/DynamicEffectsProcessor.h"
#include "editor/panel/ParameterPanel.h"
#include "editor/sections/EffectsSection.h"
#include "editor/sections/SectionMenus.h"
#include "editor/sections/WaveformSection.h"
#include "editor/viewer/WaveformViewer.h"
#include "pages/browser/SampleBrowserPage.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/ScaledPictures.h"
#include "support/TestEnvironment.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

class WaveEditorViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A later test expects that no earlier session is found for its samples, which a session
        // stored by a previous test could upset.
        test::MainComponentFixture::forgetStoredSessions();
        ServiceLocator::initialise (&registry, nullptr);
        folder = test::makeTempFolder ("wave_editor");
    }

    // The view goes first, while the services it is attached to still exist, because its
    // destructor takes it out of the host's mixer. After that the locator lets go of the registry
    // and the services are shut down.
    void TearDown() override
    {
        view.reset();
        ServiceLocator::shutdown();
        registry.shutdownAll();
    }

    /** The program's audio service on a fake device at 44100 Hz, or with no device. */
    AudioDeviceService& useAudioService (bool withDevice)
    {
        auto service = std::make_unique<AudioDeviceService>();
        // Ownership moves into the registry below, so the raw pointer, and the reference returned
        // from it, are valid only as long as the registry keeps the service.
        auto* raw = service.get();
        // The fake type has to be in place before initialise(), so that it is there when the
        // service looks for a device. An empty list of names gives a program with an audio service
        // but no device.
        raw->deviceManager.addAudioDeviceType (
            std::make_unique<test::FakeAudioDeviceType> (withDevice ? juce::StringArray { "Speakers" } : juce::StringArray()));
        raw->initialise();
        registry.registerService ("audio", std::move (service));
        return *raw;
    }

    // Stands in for running inside a plug-in host. The rate is passed on as given, and zero or a
    // negative number means that the host's rate is not known, for which the page then uses 48000.
    PluginPreviewService& usePreviewService (double hostRate)
    {
        auto service = std::make_unique<PluginPreviewService>();
        auto* raw = service.get();
        raw->setHostSampleRate (hostRate);
        registry.registerService ("preview_audio", std::move (service));
        return *raw;
    }

    // The new page is built before the old one is destroyed, so a test that swaps services resets
    // the old view first. A component starts with no size, so one is set here for the layout and
    // the drawing to work with.
    WaveEditorView& makeView()
    {
        view = std::make_unique<WaveEditorView> (ServiceLocator::getRegistry());
        view->setSize (900, 600);
        return *view;
    }

    // Writes 24 bits, whose rounding lies far below the tolerance of 1.0e-4 that the level checks
    // use.
    juce::File writeFile (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, audio, rate, test::FixtureFormat::wav, 24));
        return file;
    }

    /** A buffer whose channel c holds the constant 0.1 * (c + 1) with a click at sample 10. */
    static juce::AudioBuffer<float> levels (int channels, int samples)
    {
        juce::AudioBuffer<float> audio (channels, samples);
        for (int c = 0; c < channels; ++c)
        {
            // A different constant per channel shows where a loaded sample came from: 0.1 for the
            // first channel, 0.2 for the second, 0.6 for the sixth.
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.1f * (float) (c + 1), samples);
            // Index 10 means that callers must ask for more than ten samples. An empty file is
            // written from a bare buffer for that reason.
            audio.setSample (c, 10, 0.9f);
        }
        return audio;
    }

    // The ASSERT leaves this helper and not the test that called it, so after a timeout the
    // failure is recorded and the caller carries on.
    void openAndWait (const juce::File& file)
    {
        view->openFile (file);
        ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
    }

    // Keeps the page's own lines, whole and in order, so a test can compare them as a list without
    // being disturbed by what other parts log.
    static juce::StringArray viewLines (const test::LogCapture& log)
    {
        juce::StringArray kept;
        for (const auto& line : log.lines())
            if (line.contains ("[WaveEditorView]"))
                kept.add (line);
        return kept;
    }

    // Declared before the view, so it is destroyed after it, as members go in reverse order.
    ServiceRegistry registry;
    std::unique_ptr<WaveEditorView> view;
    juce::File folder;
};

TEST_F (WaveEditorViewTest, AMissingOrUnreadableFileWritesOnlyItsLineAndChangesNothing)
{
    makeView();
    const auto before = view->getBufferSource().getBuffer().getNumSamples(); // the built-in test tone
    const auto garbage = folder.getChildFile ("noise.wav");
    garbage.replaceWithText ("not audio at all");

    struct FailureCase
    {
        juce::File file;
        juce::String line;
    };
    const FailureCase cases[] = {
        { folder.getChildFile ("gone.wav"), "❌ [WaveEditorView] File does not exist: " },
        { garbage, "❌ [WaveEditorView] Cannot create reader for file (unsupported format?): " },
    };
    for (const auto& c : cases)
    {
        // Created anew for each case, so the exact comparison below sees the lines of one open and
        // not those of the case before.
        test::LogCapture log;
        view->openFile (c.file);
        // Checked before any message is pumped: both failures are known when openFile returns,
        // without a background load.
        EXPECT_FALSE (view->isLoading());
        // Gives a late message the chance to add a line or change the buffer before the exact
        // comparisons.
        test::pumpMessages (20);
        juce::StringArray expected;
        expected.add ("[WaveEditorView] openFile called: " + c.file.getFullPathName());
        expected.add (c.line + c.file.getFullPathName());
        EXPECT_EQ (viewLines (log), expected);
        EXPECT_EQ (view->getBufferSource().getBuffer().getNumSamples(), before);
        EXPECT_FALSE (view->getBufferSource().playing.load());
    }
}

TEST_F (WaveEditorViewTest, AMonoFilePlaysOnBothSidesThroughTheDevice)
{
    auto& audio = useAudioService (true);
    makeView().setVisible (true); // a page plays only while it is shown
    // The page plays through whatever device the manager opened. The cast gives access to
    // renderBlock(), which lets the test pull a block itself.
    auto* device = dynamic_cast<test::FakeAudioDevice*> (audio.deviceManager.getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);

    test::LogCapture log;
    openAndWait (writeFile ("mono.wav", levels (1, 44100), 44100.0));
    EXPECT_FALSE (log.contains ("[WaveEditorView] Audio: standalone mode")); // attached at construction already
    EXPECT_TRUE (log.contains ("deviceRate=44100Hz mode=standalone"));
    EXPECT_TRUE (log.contains ("[WaveEditorView] Resampling ratio: 1.0000"));
    EXPECT_TRUE (log.contains ("[WaveEditorView] loadStereoAudio: channels=1 samples=44100 sr=44100 editorVisible=YES"));
    EXPECT_TRUE (view->getBufferSource().playing.load());

    const auto block = device->renderBlock();
    // Guards the comparison below, since two silent sides would be equal as well. The file's level
    // is 0.1, so a block that really plays lies above 0.05.
    ASSERT_GT (block.getMagnitude (0, 0, block.getNumSamples()), 0.05f);
    for (int i = 0; i < block.getNumSamples(); ++i)
        ASSERT_EQ (block.getSample (0, i), block.getSample (1, i)) << i;
}

TEST_F (WaveEditorViewTest, ASixChannelFileKeepsItsFirstTwo)
{
    makeView();
    test::LogCapture log;
    openAndWait (writeFile ("six.wav", levels (6, 2000), 44100.0));
    const auto& loaded = view->getBufferSource().getBuffer();
    ASSERT_EQ (loaded.getNumChannels(), 2);
    ASSERT_EQ (loaded.getNumSamples(), 2000);
    // Sample 100 is clear of the click at sample 10. The levels 0.1 and 0.2 show that the first
    // two channels were taken as they are: an average of all six would give 0.35.
    EXPECT_NEAR (loaded.getSample (0, 100), 0.1f, 1.0e-4f);
    EXPECT_NEAR (loaded.getSample (1, 100), 0.2f, 1.0e-4f);
    EXPECT_TRUE (log.contains ("loadStereoAudio: channels=2 samples=2000"));
    // Without a service, no audio is heard and the rate counts as 48000.
    EXPECT_TRUE (log.contains ("deviceRate=48000Hz mode=standalone"));
    // The file's 44100 differs from the assumed 48000, yet no resampler is made when there is no
    // audio service at all. The next test has a service without a device, and there one is
    // expected.
    EXPECT_EQ (view->getResampler(), nullptr);
}

TEST_F (WaveEditorViewTest, TheFileRateAgainstTheDeviceRateSetsTheResampler)
{
    struct RateCase
    {
        bool device;
        double fileRate;
        juce::String deviceLine;
        juce::String ratioLine;
    };
    // The ratio is the file's rate divided by the output's: 48000 / 44100 = 1.0884, 22050 / 44100
    // = 0.5 and 36000 / 48000 = 0.75. A value above 1 means that the source is read faster than it
    // is played.
    const RateCase cases[] = {
        { true, 48000.0, "fileRate=48000Hz deviceRate=44100Hz", "Resampling ratio: 1.0884" },
        { true, 22050.0, "fileRate=22050Hz deviceRate=44100Hz", "Resampling ratio: 0.5000" },
        { false, 36000.0, "fileRate=36000Hz deviceRate=48000Hz", "Resampling ratio: 0.7500" }, // no device: 48000
    };
    for (const auto& c : cases)
    {
        // Repeats the order of TearDown, because each row needs its own audio service and the old
        // view must be gone before the old service is.
        view.reset();
        ServiceLocator::shutdown();
        registry.shutdownAll();
        // Assigned in place, so the registry keeps its address. The locator was shut down above
        // and has to be given the registry again.
        registry = ServiceRegistry();
        ServiceLocator::initialise (&registry, nullptr);
        useAudioService (c.device);
        makeView();
        test::LogCapture log;
        openAndWait (writeFile ("rate.wav", levels (2, 4800), c.fileRate));
        EXPECT_TRUE (log.contains (c.deviceLine)) << c.deviceLine;
        EXPECT_TRUE (log.contains (c.ratioLine)) << c.ratioLine;
        ASSERT_NE (view->getResampler(), nullptr);
        EXPECT_NEAR (view->getResampler()->getResamplingRatio(), c.fileRate / (c.device ? 44100.0 : 48000.0), 1.0e-9);
    }
}

TEST_F (WaveEditorViewTest, ThePlugInAttachesToThePreviewMixerOnceOnTheFirstFile)
{
    struct HostCase
    {
        double hostRate;
        juce::String modeLine;
    };
    // Zero and a negative rate are separate rows because both must fall back to 48000, so a test
    // for zero alone in the page would not do.
    const HostCase cases[] = {
        { 44100.0, "[WaveEditorView] Audio: plugin mode (PluginPreviewService) sr=44100" },
        { 0.0, "[WaveEditorView] Audio: plugin mode (PluginPreviewService) sr=48000" },
        { -1.0, "[WaveEditorView] Audio: plugin mode (PluginPreviewService) sr=48000" },
    };
    for (const auto& c : cases)
    {
        view.reset();
        // Destroys the previous preview service, which is why the view was reset first. The
        // locator was not shut down here and still points at this same object.
        registry = ServiceRegistry();
        auto& preview = usePreviewService (c.hostRate);
        makeView().setVisible (true);
        EXPECT_FALSE (view->isPluginMode()); // the plug-in attaches on the first file only
        test::LogCapture log;
        openAndWait (writeFile ("one.wav", levels (2, 4410), 44100.0));
        // A second file, in mono, must find the page already attached. The attach line is
        // therefore counted once over both opens, the mode line twice.
        openAndWait (writeFile ("two.wav", levels (1, 4410), 44100.0));
        EXPECT_EQ (log.count ("plugin mode (PluginPreviewService)"), 1);
        EXPECT_TRUE (log.contains (c.modeLine)) << c.modeLine;
        EXPECT_EQ (log.count ("mode=plugin"), 2);
        EXPECT_TRUE (view->isPluginMode());

        // The host's mixer now pulls the editor's source.
        preview.getMixer().prepareToPlay (512, c.hostRate > 0 ? c.hostRate : 48000.0);
        juce::AudioBuffer<float> out (2, 512);
        out.clear();
        preview.getMixer().getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        EXPECT_GT (out.getMagnitude (0, 0, 512), 0.05f);
        view.reset(); // removes itself from the mixer
        // The first pull left sound in the buffer. Clearing it makes sure that silence below is
        // the result of this pull.
        out.clear();
        preview.getMixer().getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
    }
}

TEST_F (WaveEditorViewTest, OpeningWithAnIndexSetsTheSampleAndLoadsItsSessionAlsoWhenOpeningFails)
{
    makeView();
    const auto file = writeFile ("kick.wav", levels (2, 4410), 44100.0);
    const auto gone = folder.getChildFile ("gone.wav");
    for (const auto& [target, index] : { std::pair { file, 3 }, std::pair { gone, 7 } })
    {
        test::TraceCapture trace;
        // The second target was never written. Path and index are set and the session is looked up
        // for it all the same, so none of this may depend on a successful decode.
        view->openFileWithIndex (target, index);
        ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
        EXPECT_EQ (view->getEditor()->getSamplePath(), target.getFullPathName());
        EXPECT_EQ (view->getEditor()->getSampleIndex(), index);
        // The trace is new for each target, so a count of one means that the sample was set
        // exactly once per open.
        EXPECT_EQ (trace.count ("[MainComponent] Set sample info - path: " + target.getFullPathName().toStdString()
                                + ", index: " + std::to_string (index)),
                   1);
        EXPECT_EQ (trace.count ("[MainComponent] No previous edit session found for sample: "), 1);
    }
}

TEST_F (WaveEditorViewTest, OpeningAFileStartsItFromTheStartWithTheRegionReset)
{
    makeView().setVisible (true);
    auto& source = view->getBufferSource();
    // Values that differ from a fresh region, so the checks below show that the open resets them
    // and does not merely find them at their defaults.
    source.trimStart = 0.4f;
    source.fadeOut = 0.5f;
    source.position = 300;
    openAndWait (writeFile ("hit.wav", levels (2, 4410), 44100.0));
    EXPECT_TRUE (source.playing.load());
    // No audio service is registered in this test, so nothing pulls blocks and moves the position
    // on between the open and this check.
    EXPECT_EQ (source.position.load(), 0);
    EXPECT_EQ (source.trimStart.load(), 0.0f);
    EXPECT_EQ (source.fadeOut.load(), 1.0f);
    EXPECT_EQ (source.getBuffer().getNumSamples(), 4410);
}

TEST_F (WaveEditorViewTest, AnOpenReplacedBeforeItsDecodeEndsIsDropped)
{
    makeView();
    const auto first = writeFile ("first.wav", levels (2, 1000), 44100.0);
    const auto second = writeFile ("second.wav", levels (2, 3000), 44100.0);
    test::LogCapture log;
    view->openFileWithIndex (first, 1);
    // Follows the first open with no message pumped in between, so the first file's result cannot
    // have been delivered yet.
    view->openFile (second);
    ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
    EXPECT_EQ (view->getBufferSource().getBuffer().getNumSamples(), 3000);
    // A single line means that the first decode was never loaded, not that it was loaded and then
    // overwritten by the second.
    EXPECT_EQ (log.count ("loadStereoAudio:"), 1);
    // Opening without an index gives -1. The index 1 of the replaced open must not stick to the
    // second file.
    EXPECT_EQ (view->getEditor()->getSampleIndex(), -1);
}

TEST_F (WaveEditorViewTest, HomeHandsTheEditsBackOrGoesBack)
{
    makeView();
    openAndWait (writeFile ("snare.wav", levels (2, 4410), 44100.0));

    int backs = 0;
    view->onBack = [&backs] { ++backs; };
    // triggerClick() posts the click to the message loop, so nothing has happened until messages
    // are pumped.
    view->getHomeButton().triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (backs, 1); // no edits callback: HOME goes back

    std::vector<std::pair<juce::String, int>> handed;
    int handedSamples = 0;
    view->onEditsApplied = [&] (const juce::AudioBuffer<float>& edited, const juce::String& path, int index)
    {
        handed.emplace_back (path, index);
        handedSamples = edited.getNumSamples();
    };
    test::LogCapture log;
    view->getHomeButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&handed] { return ! handed.empty(); }));
    EXPECT_TRUE (log.contains ("[WaveEditorView] Back button clicked"));
    // The file was opened without an index, so the page has no sample to name and hands back an
    // empty path with -1.
    EXPECT_EQ (handed, (std::vector<std::pair<juce::String, int>> { { "", -1 } }));
    // The whole buffer arrives although nothing was edited. A sample that was opened with an index
    // and left unchanged comes back with no samples instead, as the test with HOME or Escape
    // during a load shows.
    EXPECT_EQ (handedSamples, 4410);
    // Still the one from the first click: once an edits callback is set, HOME calls that and not
    // onBack.
    EXPECT_EQ (backs, 1);
}

TEST_F (WaveEditorViewTest, HomeOrEscapeAfterAFailedOpenHandBackNothing)
{
    makeView();
    const auto kick = writeFile ("kick.wav", levels (2, 4410), 44100.0);
    const auto garbage = folder.getChildFile ("noise.wav");
    garbage.replaceWithText ("not audio at all");
    const auto empty = writeFile ("empty.wav", juce::AudioBuffer<float> (2, 0), 44100.0); // opens, decodes to nothing

    std::vector<std::pair<juce::String, int>> handed;
    int backs = 0;
    view->onEditsApplied = [&handed] (const juce::AudioBuffer<float>&, const juce::String& path, int index)
    { handed.emplace_back (path, index); };
    view->onBack = [&backs] { ++backs; };
    // Leaves the page by either way in. Escape acts at once through the editor's key handler,
    // while HOME needs the message loop. Both then wait for a pending render, because a late
    // hand-back would otherwise be missed by the checks that expect none.
    const auto press = [this] (bool escape)
    {
        if (escape)
            EXPECT_TRUE (view->getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
            view->getHomeButton().triggerClick();
        test::pumpMessages (20);
        ASSERT_TRUE (test::pumpUntil ([this] { return ! view->getEditor()->isRenderPending(); }));
    };

    for (const auto& failing : { folder.getChildFile ("gone.wav"), garbage, empty })
        for (const bool escape : { false, true })
        {
            SCOPED_TRACE (failing.getFileName() + (escape ? " Escape" : " HOME"));
            // Loads a good sample before every failing one, so there is earlier audio that could
            // be handed back under the path and index of the file that failed.
            view->openFileWithIndex (kick, 1);
            ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
            view->openFileWithIndex (failing, 7);
            ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
            // The count runs on over all six rounds, so each round compares with its own starting
            // value. HOME adds one, Escape adds none.
            const int backsBefore = backs;
            press (escape);
            EXPECT_TRUE (handed.empty()) << "kick's audio is no edit of sample 7";
            EXPECT_EQ (backs, backsBefore + (escape ? 0 : 1)) << "HOME still leaves the page";
        }

    // The next open that succeeds hands back again.
    view->openFileWithIndex (kick, 3);
    ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
    press (true);
    ASSERT_TRUE (test::pumpUntil ([&handed] { return ! handed.empty(); }));
    // The loop checked after each round that the list was empty, so the single entry here comes
    // from this last open.
    EXPECT_EQ (handed, (std::vector<std::pair<juce::String, int>> { { kick.getFullPathName(), 3 } }));
}

TEST_F (WaveEditorViewTest, LayoutKeepsHomeCentredInItsCornerOfTheBar)
{
    makeView();
    struct LayoutCase
    {
        // The expected bounds, in the page's coordinates. The editor keeps 4 px free at the sides
        // and below: at 900 by 600 its width is 900 - 8 = 892 and its height 600 - 24 - 40 - 4 =
        // 532, where 40 is the bar.
        int width, height;
        juce::Rectangle<int> home, editor;
    };
    // HOME keeps its 100 by 28 and is centred in a space that shrinks with the page. At 900 wide
    // the corner takes 120, so x is 10; at 60 wide x is (60 - 100) / 2 = -20. The bar begins at
    // 560, so y is 560 + (40 - 28) / 2 = 566; at a height of 6, y is (6 - 28) / 2 = -11.
    const LayoutCase cases[] = {
        // The editor starts below the root's window buttons (20 px high, 4 px from the top).
        { 900, 600, { 10, 566, 100, 28 }, { 4, 24, 892, 532 } },
        { 100, 600, { 0, 566, 100, 28 }, { 4, 24, 92, 532 } },   // narrower than the corner: the bar's width
        { 60, 600, { -20, 566, 100, 28 }, { 4, 24, 52, 532 } },
        { 300, 30, { 10, 1, 100, 28 }, { 4, 4, 292, 0 } },      // shorter than the bar: no editor area
        { 300, 6, { 10, -11, 100, 28 }, { 4, 4, 292, 0 } },
    };
    for (const auto& c : cases)
    {
        view->setSize (c.width, c.height);
        EXPECT_EQ (view->getHomeButton().getBounds(), c.home) << c.width << "x" << c.height;
        EXPECT_EQ (view->getEditor()->getBounds(), c.editor) << c.width << "x" << c.height;
    }
}

TEST_F (WaveEditorViewTest, TheBackdropIsTheHalfSizeTileAndDriftsOnlyWhileShowing)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    makeView();
    const auto full = loadBackdropImage();
    ASSERT_TRUE (full.isValid());
    ASSERT_TRUE (view->getBackdropTile().isValid());
    // Integer division rounds down, and the lower limit of 1 keeps a very small picture from
    // giving an empty tile.
    EXPECT_EQ (view->getBackdropTile().getWidth(), juce::jmax (1, full.getWidth() / 2));
    EXPECT_EQ (view->getBackdropTile().getHeight(), juce::jmax (1, full.getHeight() / 2));

    // Hidden: the first tick stops the timer.
    ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isDrifting(); }, 2000));
    EXPECT_EQ (view->getScrollOffset(), juce::Point<float>());

    // A component counts as showing only inside a window with all its parents visible, so
    // setVisible() alone would not be enough for the drift to run.
    view->addToDesktop (0);
    view->setVisible (true);
    EXPECT_TRUE (view->isDrifting());
    ASSERT_TRUE (test::pumpUntil ([this] { return view->getScrollOffset().x <= -1.0f; }, 3000));
    const auto offset = view->getScrollOffset();
    const auto w = (float) view->getBackdropTile().getWidth();
    const auto h = (float) view->getBackdropTile().getHeight();
    // The tile repeats, so an offset never needs to reach a full tile in either direction. The
    // signs show the path of the drift: to the left, which the wait above relies on, and
    // downwards.
    EXPECT_GT (offset.x, -w);
    EXPECT_LT (offset.x, w);
    EXPECT_GT (offset.y, 0.0f);
    EXPECT_LT (offset.y, h);

    view->setVisible (false);
    EXPECT_FALSE (view->isDrifting());
    // Closes the window again, so the page is detached from the desktop before TearDown destroys
    // it.
    view->removeFromDesktop();
}

TEST_F (WaveEditorViewTest, ThePageLooksAsTheBackdropWithTheEditorDrawnStraightOverIt)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    makeView();
    view->setSize (1100, 750);
    auto& editor = *view->getEditor();
    ASSERT_TRUE (view->getBackdropTile().isValid());
    ASSERT_TRUE (editor.isVisible());
    const auto backdrop = loadBackdropImage();

    // Plain, and on screens at 1.5x and 2x, where the kept pictures are made at the screen's pixels.
    for (const auto scale : test::lookScales)
    {
        // Paints the whole page with its children at the given scale. It is used twice per scale:
        // first for the picture under test, and at the end to draw once more when the cached
        // pictures already exist.
        const auto drawnPage = [this, scale]
        {
            return test::drawnAtScale (scale, view->getWidth(), view->getHeight(),
                                       [this] (juce::Graphics& g) { view->paintEntireComponent (g, true); });
        };
        // Has to be taken before the cached pictures are detached below, since it is the cached
        // drawing that is being checked.
        const auto actual = drawnPage();

        // The backdrop's two fills one after the other, with the tile made at the screen's scale, then each
        // child painted straight onto it, uncached.
        const auto& tile = view->getBackdropTile();
        // At scale 1 the page's own tile is used. Otherwise the full picture is resized to the
        // tile's size times the scale: a tile 400 wide becomes 600 at 1.5x. It is then drawn at 1
        // / 1.5, so one of its pixels meets one pixel of the screen.
        const auto tileOnScreen = scale == 1.0f ? tile
                                                : backdrop.rescaled (juce::roundToInt ((float) tile.getWidth() * scale),
                                                                     juce::roundToInt ((float) tile.getHeight() * scale),
                                                                     juce::Graphics::highResamplingQuality)
                                                      .convertedToFormat (juce::Image::RGB);
        // Without their cached pictures, both children paint straight onto the backdrop in the
        // reference. They are attached again right after it, as the last check and the next scale
        // need the cache back.
        ComponentPicture::detachFrom (editor);
        ComponentPicture::detachFrom (view->getHomeButton());
        const auto expected = test::drawnAtScale (scale, view->getWidth(), view->getHeight(), [&] (juce::Graphics& g)
        {
            const auto bounds = view->getLocalBounds().toFloat();
            g.setFillType (juce::FillType (tileOnScreen, juce::AffineTransform::scale (1.0f / scale)));
            g.fillAll();
            g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.2f), bounds.getCentre().withY (0.0f),
                                                     juce::Colour (0xff161B22).withAlpha (0.5f),
                                                     bounds.getCentre().withY (bounds.getBottom()), false));
            g.fillRect (bounds);
            for (auto* child : { (juce::Component*) &editor, (juce::Component*) &view->getHomeButton() })
            {
                // Does by hand what a parent does for a child: clip to its bounds and move the
                // origin to its corner. The saved state undoes both before the next child is
                // drawn.
                juce::Graphics::ScopedSaveState state (g);
                g.reduceClipRegion (child->getBounds());
                g.setOrigin (child->getPosition());
                child->paintEntireComponent (g, true);
            }
        });
        ComponentPicture::attachTo (editor);
        ComponentPicture::attachTo (view->getHomeButton());

        ASSERT_EQ (actual.getBounds(), expected.getBounds());
        const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
        // Two measures are kept, because one alone would miss something: worst finds a single
        // pixel that is far off, and differing finds a small shift spread over the whole page.
        int worst = 0;
        int differing = 0;
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
            {
                const auto pa = a.getPixelColour (x, y);
                const auto pe = e.getPixelColour (x, y);
                const int d = juce::jmax (std::abs (pa.getRed() - pe.getRed()), std::abs (pa.getGreen() - pe.getGreen()),
                                          std::abs (pa.getBlue() - pe.getBlue()));
                worst = juce::jmax (worst, d);
                differing += d > 0 ? 1 : 0;
            }
        // Blending through the cache may round a channel by a step where the editor is translucent.
        EXPECT_LE (worst, 2) << scale;
        // Allows fewer than a tenth of the pixels to differ at all. A page of 1100 by 750 at scale
        // 1 has 825000 pixels, so the limit there is 82500.
        EXPECT_LT (differing, expected.getWidth() * expected.getHeight() / 10) << scale;
        // Drawn again from the kept pictures.
        EXPECT_LE (test::pictureDifference (drawnPage(), expected).first, 2) << scale;
    }
}

// Turns the list into text that GoogleTest can compare and print. The order and the split count:
// two lists that cover the same area with different rectangles do not compare equal.
juce::StringArray rectangles (const juce::RectangleList<int>& list)
{
    juce::StringArray texts;
    for (const auto& r : list)
        texts.add (r.toString());
    return texts;
}

TEST_F (WaveEditorViewTest, ADriftStepRepaintsAllButTheViewerWhoseLookTheBackdropCannotChange)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    makeView();
    view->setSize (1100, 750);
    auto& viewer = view->getEditor()->getWaveformSection().getWaveformViewer();
    const auto page = view->getLocalBounds();
    const auto covered = view->getLocalArea (&viewer, viewer.getLocalBounds());
    // The viewer can be left out of the repaint only because it is opaque. If it let the backdrop
    // through, its area would have to move as well.
    ASSERT_TRUE (viewer.isOpaque());
    ASSERT_FALSE (covered.isEmpty());

    // The expected area is the page with the viewer cut out, which leaves the strips around it.
    juce::RectangleList<int> expected (page);
    expected.subtract (covered);
    EXPECT_EQ (view->getDriftArea().getBounds(), page);
    EXPECT_FALSE (view->getDriftArea().intersects (covered));
    EXPECT_EQ (rectangles (view->getDriftArea()), rectangles (expected));

    // A hidden viewer lets the backdrop show: the whole page moves.
    viewer.setVisible (false);
    EXPECT_EQ (rectangles (view->getDriftArea()), rectangles (juce::RectangleList<int> (page)));
    viewer.setVisible (true);

    // Taken before the drift begins. The second picture comes after the offset has moved by at
    // least 2 px, far enough for the backdrop to look different.
    const auto before = view->createComponentSnapshot (page, true, 1.0f);
    view->addToDesktop (0);
    view->setVisible (true);
    ASSERT_TRUE (test::pumpUntil ([this] { return view->getScrollOffset().x <= -2.0f; }, 3000));
    // Hiding the page stops the drift, so the second snapshot is painted at one fixed offset.
    view->setVisible (false);
    view->removeFromDesktop();
    const auto after = view->createComponentSnapshot (page, true, 1.0f);

    const juce::Image::BitmapData b (before, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData a (after, juce::Image::BitmapData::readOnly);
    // Changed pixels are sorted by whether they lie under the viewer. There must be none inside,
    // and there must be some outside, or the drift had no visible effect and the first check would
    // prove nothing.
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < page.getHeight(); ++y)
        for (int x = 0; x < page.getWidth(); ++x)
            if (b.getPixelColour (x, y) != a.getPixelColour (x, y))
                ++(covered.contains (x, y) ? changedInside : changedOutside);
    EXPECT_EQ (changedInside, 0);
    EXPECT_GT (changedOutside, 0);
}


/** Where the page plays from: a device at 48 kHz, a program with no device, a plug-in host at 96 kHz. */
enum class Outlet
{
    device48k,
    noDevice,
    host96k,
};

// Runs the save test once per outlet. The edit must come out at the file's own rate each time,
// although none of the outlets runs at the file's 44.1 kHz.
class WaveEditorEditRate : public WaveEditorViewTest, public ::testing::WithParamInterface<Outlet>
{
protected:
    // Must be called before makeView(), so that the page finds the service when it is built. For
    // the host no audio service is registered, just the preview service.
    void useOutlet()
    {
        if (GetParam() == Outlet::host96k)
        {
            usePreviewService (96000.0);
            return;
        }
        auto& audio = useAudioService (GetParam() == Outlet::device48k);
        if (GetParam() == Outlet::device48k)
        {
            // The fake device opens at 44100, which would match the file and hide a mix-up of the
            // two rates, so it is moved to 48000. setAudioDeviceSetup() returns an error text,
            // which is empty on success.
            auto setup = audio.deviceManager.getAudioDeviceSetup();
            setup.sampleRate = 48000.0;
            ASSERT_TRUE (audio.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());
        }
    }

    /** A click at 2000 over a quiet 10 kHz tone, one second at 44.1 kHz. */
    static juce::AudioBuffer<float> hit()
    {
        // The click makes the delay's echo easy to find, and the tone shows whether the low-pass
        // filter was applied.
        auto audio = test::makeSine (10000.0, 44100.0, 1.0, 2, 0.1f);
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, 2000, 0.9f);
        return audio;
    }

    /** Sets a value of the selected (the last added) effect through the panel, as a drag would. */
    void setOnPanel (const juce::String& parameterId, float value)
    {
        view->getEditor()->getParameterPanel()->setParameterValue (parameterId, value);
    }
};

TEST_P (WaveEditorEditRate, TheSavedEditIsTheOfflineRenderAtTheFilesRate)
{
    useOutlet();
    makeView();
    const auto input = writeFile ("hit.wav", hit(), 44100.0);
    view->openFileWithIndex (input, 4);
    ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));

    // The preview plays its chain at the file's rate too, whatever the outlet's.
    auto* realtime = view->getBufferSource().effects.adoptRealtimeChain();
    if (GetParam() == Outlet::noDevice)
    {
        EXPECT_EQ (realtime, nullptr);
    }
    else
    {
        ASSERT_NE (realtime, nullptr);
        EXPECT_EQ (realtime->getSpec().sampleRate, 44100.0);
    }

    auto& editor = *view->getEditor();
    auto& effects = *editor.getEffectsSection();
    effects.addEffect ("delay", "Delay", "");
    // Each panel call goes to the effect added just before it, so the delay has to be set before
    // the filter is added.
    setOnPanel ("mix", 0.5f); // a 1/4 note at 120 BPM: 22050 samples at 44.1 kHz
    effects.addEffect ("lowpass_filter", "Low-Pass Filter", "");
    setOnPanel ("cutoff", 2000.0f);
    auto& viewer = editor.getWaveformSection().getWaveformViewer();
    // Trim and fade positions are fractions of the whole file. The trim keeps 0.01 to 0.9 of the
    // 44100 samples, so the saved edit starts at sample 441 of the original.
    viewer.setTrimStart (0.01f);
    viewer.setTrimEnd (0.9f);
    viewer.setFadeIn (0.002f);
    viewer.setFadeOut (0.8f);
    // The changes above start a new render, and HOME is pressed once that has finished.
    ASSERT_TRUE (test::pumpUntil ([&editor] { return ! editor.isRenderPending(); }));

    juce::AudioBuffer<float> handed;
    juce::String handedPath;
    view->onEditsApplied = [&] (const juce::AudioBuffer<float>& edited, const juce::String& path, int)
    {
        // The buffer belongs to the caller of the callback, so its contents are copied for use
        // after the callback has returned.
        handed.makeCopyOf (edited);
        handedPath = path;
    };
    view->getHomeButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&handed] { return handed.getNumSamples() > 0; }));
    EXPECT_EQ (handedPath, input.getFullPathName());

    // Written by the browser as the edit of its tile, and read back.
    SampleBrowserPage browser { InstanceServices::fromLocator() };
    browser.loadFolder (folder, true);
    // Waits for the listing and for the tiles to be built. The folder holds one audio file, so
    // index 0 below is sure to be the sample that was edited.
    ASSERT_TRUE (test::pumpUntil ([&browser] { return browser.getAllFiles().size() == 1 && ! browser.isProgressiveBuildActive(); }));
    ASSERT_EQ (browser.getAllFiles()[0], input);
    browser.updateSampleAudio (0, handed, handedPath);
    const auto written = browser.getEditedFile (0);
    ASSERT_TRUE (written.existsAsFile());
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // Lives in a block of its own, so the reader has closed the file before readAudioFile()
        // opens it again.
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (written));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 16u);
    }
    juce::AudioBuffer<float> saved;
    double savedRate = 0.0;
    ASSERT_TRUE (test::readAudioFile (written, saved, savedRate));

    // The same chain offline at 44.1 kHz, over the file as decoded.
    juce::AudioBuffer<float> expected;
    double inputRate = 0.0;
    // Loads the untouched input into expected, which the chain and then the trim and fades change
    // in place.
    ASSERT_TRUE (test::readAudioFile (input, expected, inputRate));
    tx4juce::DynamicEffectsProcessor offline;
    offline.prepare ({ 44100.0, 512, 2 });
    offline.addEffect ("d", "delay");
    // All the delay's values are spelled out here, while the panel set just the mix. The
    // comparison therefore also holds the panel's starting values to these. The same goes for the
    // filter, where just the cutoff was set.
    for (const auto& [id, value] : { std::pair { "tempo_sync", 1.0f }, { "bpm", 120.0f }, { "note_division_index", 0.0f },
                                     { "feedback", 0.3f }, { "mix", 0.5f } })
        offline.setEffectParameter ("d", id, value);
    offline.setEffectEnabled ("d", true);
    offline.addEffect ("f", "lowpass_filter");
    for (const auto& [id, value] : { std::pair { "cutoff", 2000.0f }, { "resonance", 0.1f }, { "gain", 0.0f } })
        offline.setEffectParameter ("f", id, value);
    offline.setEffectEnabled ("f", true);
    offline.process (expected);
    // Counts the samples that the trim removes at the front: 44100 * 0.01, rounded to 441. It has
    // to be worked out before applyTrimAndFades() shortens the buffer.
    const auto keptFrom = (int) std::lround (expected.getNumSamples() * (double) viewer.getTrimStart());
    tx4juce::applyTrimAndFades (expected, { viewer.getFadeIn(), viewer.getFadeOut(), viewer.getTrimStart(),
                                            viewer.getTrimEnd() });

    ASSERT_EQ (savedRate, 44100.0);
    ASSERT_EQ (saved.getNumChannels(), 2);
    // An ASSERT, because the loop below indexes both buffers by the length of one.
    ASSERT_EQ (saved.getNumSamples(), expected.getNumSamples());
    // The largest difference over both channels. One step of 16 bits is 1 / 32768, about 0.00003,
    // so the limit of 0.0001 allows for roughly three steps.
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < saved.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (saved.getSample (c, i) - expected.getSample (c, i)));
    EXPECT_LT (worst, 1.0e-4f); // a few steps of the 16 bits written

    // The click's echo (through the filter, at half level), 22050 samples after it; at 48 kHz it would come
    // 24000 after. The 10 kHz tone, well above the cutoff, stays far below it between the clicks.
    const auto click = 2000 - keptFrom;
    const auto echo = saved.getMagnitude (0, click + 22050 - 20, 60);
    EXPECT_GT (echo, 0.02f);
    EXPECT_LT (saved.getMagnitude (0, click + 24000 - 20, 60), echo / 4);
    EXPECT_LT (saved.getMagnitude (0, click + 5000, 2000), echo / 4);
}

INSTANTIATE_TEST_SUITE_P (Outlets, WaveEditorEditRate,
                          ::testing::Values (Outlet::device48k, Outlet::noDevice, Outlet::host96k),
                          [] (const auto& info)
                          {
                              switch (info.param)
                              {
                                  case Outlet::device48k: return std::string ("device48k");
                                  case Outlet::noDevice: return std::string ("noDevice");
                                  case Outlet::host96k: return std::string ("host96k");
                              }
                              // Each enumerator returns above. This gives the lambda a result for
                              // any other value.
                              return std::string();
                          });

// HOME or Escape during a load hands back the new sample once it is in, never the one before; when another page
// is shown meanwhile, the load that lands later takes the user nowhere.
TEST_F (WaveEditorViewTest, HomeOrEscapeDuringALoadHandBackTheNewSampleOnceItIsIn)
{
    makeView();
    const auto first = writeFile ("first.wav", levels (2, 1000), 44100.0);
    const auto second = writeFile ("second.wav", levels (2, 3000), 44100.0);
    int backs = 0;
    view->onBack = [&backs] { ++backs; };
    // Four rounds: each way out, once with the page still shown and once with it hidden before the
    // load ends.
    for (const bool leftMeanwhile : { false, true })
        for (const bool escape : { false, true })
        {
            SCOPED_TRACE (juce::String (escape ? "Escape" : "HOME") + (leftMeanwhile ? ", then another page" : ""));
            // The rounds with another page leave the view hidden, so each round shows it again
            // first.
            view->setVisible (true);
            // The callback of the round before refers to a vector that has since gone out of
            // scope. It is cleared before messages are pumped, so it cannot be called in the
            // meantime.
            view->onEditsApplied = nullptr;
            view->openFileWithIndex (first, 1);
            ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));

            std::vector<std::tuple<juce::String, int, int>> handed;
            view->onEditsApplied = [&handed] (const juce::AudioBuffer<float>& edited, const juce::String& path, int index)
            { handed.emplace_back (path, index, edited.getNumSamples()); };
            test::LogCapture log;
            view->openFileWithIndex (second, 2);
            // No message has been pumped since the open, so the second file is still on its way
            // and the key or click below falls into the load.
            ASSERT_TRUE (view->isLoading());
            // At once: a triggered click would wait for the message loop.
            if (escape)
                EXPECT_TRUE (view->getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
            else
                view->getHomeButton().onClick();
            EXPECT_TRUE (log.contains (escape ? "[WaveEditorView] Escape waits for the file being loaded"
                                              : "[WaveEditorView] HOME waits for the file being loaded"));
            if (leftMeanwhile)
                view->setVisible (false);
            ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
            if (! leftMeanwhile)
            {
                ASSERT_TRUE (test::pumpUntil ([&handed] { return ! handed.empty(); }));
            }
            // The wait above ends at the first hand-back. Pumping on lets a second one, or one
            // that should not come at all, show up before the checks.
            test::pumpMessages (20);
            if (leftMeanwhile)
                EXPECT_TRUE (handed.empty());
            else
                EXPECT_EQ (handed, (std::vector<std::tuple<juce::String, int, int>> { { second.getFullPathName(), 2, 0 } }))
                    << "nothing of the first sample, under any path, and no copy of the unchanged second";
            // HOME was held back during the load and then used the edits callback, so it must not
            // also count as going back.
            EXPECT_EQ (backs, 0);
        }
}

// A sample that cannot be read (gone from disk since it was listed, not audio, or no samples): the editor says so
// where the earlier sample's waveform was, and its effects row takes no effect for the audio still loaded.
TEST_F (WaveEditorViewTest, AFileThatCannotBeReadIsSaidInPlaceOfTheEarlierWaveformAndTakesNoEffect)
{
    makeView();
    const auto kick = writeFile ("kick.wav", levels (2, 4410), 44100.0);
    const auto gone = writeFile ("gone.wav", levels (2, 4410), 44100.0);
    ASSERT_TRUE (gone.deleteFile());
    const auto garbage = folder.getChildFile ("noise.wav");
    garbage.replaceWithText ("not audio at all");
    const auto empty = writeFile ("empty.wav", juce::AudioBuffer<float> (2, 0), 44100.0);

    int menus = 0;
    // As long as it lives, it takes the place of the real popup menu: it counts the request and
    // answers at once with item 202, so one click on the add button adds one effect with no menu
    // on screen.
    const tx4juce::ScopedMenuPresenter presenter ([&menus] (const juce::PopupMenu&, const juce::PopupMenu::Options&,
                                                            std::function<void (int)> done)
                                                  {
                                                      ++menus;
                                                      done (202); // 6-Band EQ
                                                  });
    auto& editor = *view->getEditor();
    auto& viewer = editor.getWaveformSection().getWaveformViewer();
    // Asks the section each time it is called, because the list changes with every open and every
    // add.
    const auto effectCount = [&editor] { return editor.getEffectsSection()->getEffectItems().size(); };
    const auto clickAdd = [&editor]
    {
        editor.getEffectsSection()->getAddButton().triggerClick();
        test::pumpMessages (10);
    };

    for (const auto& failing : { gone, garbage, empty })
    {
        SCOPED_TRACE (failing.getFileName());
        // Opening the good sample again also empties the effect list. The check for exactly one
        // effect after the click depends on that from the second round on.
        view->openFileWithIndex (kick, 1);
        ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
        EXPECT_EQ (viewer.getMessage(), "");
        EXPECT_FALSE (viewer.getDisplayWaveform().empty());
        const int menusBefore = menus;
        clickAdd();
        ASSERT_EQ (menus, menusBefore + 1) << "the add menu works on a sample that was read";
        ASSERT_EQ (effectCount(), 1u);

        view->openFileWithIndex (failing, 7);
        ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
        EXPECT_EQ (viewer.getMessage(), "Could not read audio file: " + failing.getFileName());
        EXPECT_FALSE (viewer.isEnabled());
        // Counted after the open that failed, so the check shows that the click added nothing,
        // whatever the failure itself left in the list.
        const auto effectsBefore = effectCount();
        clickAdd();
        EXPECT_EQ (menus, menusBefore + 1) << "no effect is offered for the audio of the sample before";
        EXPECT_EQ (effectCount(), effectsBefore);
        EXPECT_FALSE (editor.getEffectsSection()->getLoadButton().isEnabled());
        EXPECT_FALSE (editor.getParameterPanel()->isEnabled());
    }

    // A sample that can be read must undo everything the failure did: the message goes away, and
    // the viewer and the add button work again.
    view->openFileWithIndex (kick, 1);
    ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
    EXPECT_EQ (viewer.getMessage(), "");
    EXPECT_TRUE (viewer.isEnabled());
    EXPECT_TRUE (editor.getEffectsSection()->getAddButton().isEnabled());
}

} // namespace
} // namespace tx5
