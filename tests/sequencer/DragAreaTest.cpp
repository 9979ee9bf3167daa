/*
 * Exercises two areas from which files are dragged out: one offers a MIDI file set by its path,
 * the other first renders a WAV file in the background. Synthetic mouse events drive both, and a
 * recorder collects the drags they start. A press takes the wave area from Idle to Rendering, and
 * a finished render takes it to Ready, or back to Idle on failure. The completion arrives through
 * the message loop, so tests pump messages while they wait, and values that the render callbacks
 * change or poll are atomic.
 */
#include "sequencer/MidiDragArea.h"
#include "sequencer/WaveDragArea.h"

#include "core/CheckedFileOutputStream.h"
#include "core/platform/UserFolders.h"
#include "sequencer/SequencerTestSupport.h"
#include "support/LogCapture.h"
#include "support/AudioFixtures.h"
#include "support/LayoutChecks.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>

namespace tx5
{
namespace
{

using test::makeMouseEvent;

// Sends one press at (10, 10) and then one drag event per distance. Distances count from the
// press, not from the previous event. No release is sent; the next call's press starts a new
// gesture.
void pressAndDrag (juce::Component& area, std::initializer_list<int> distances)
{
    area.mouseDown (makeMouseEvent (area, { 10, 10 }, { 10, 10 }));
    for (int d : distances)
        area.mouseDrag (makeMouseEvent (area, { 10 + d, 10 }, { 10, 10 }, juce::ModifierKeys::leftButtonModifier, true));
}

TEST (DragAreaText, ShowsItsWholeTextInTheSidePanelsNarrowAreasAndInAnAreaSizedForIt)
{
    // The side panel's areas are 104 x 40: the longer text takes two lines.
    const auto sidePanelArea = detail::dragAreaInnerBounds ({ 0.0f, 0.0f, 104.0f, 40.0f });
    for (const auto* text : { "Drag all waves", "Rendering...", "Drag MIDI" })
        test::expectWholeText (detail::dragAreaText (text, sidePanelArea), text);
    // The height of a single letter serves as the measure of one line, which keeps the check
    // independent of the font size.
    EXPECT_EQ (detail::dragAreaText ("Drag MIDI", sidePanelArea).getBoundingBox (0, -1, true).getHeight(),
               detail::dragAreaText ("D", sidePanelArea).getBoundingBox (0, -1, true).getHeight())
        << "a short text stays on one line";

    // An area as wide as dragAreaWidthFor says shows it on one line.
    for (const int height : { 22, 28 })
    {
        const auto width = (float) detail::dragAreaWidthFor ("Drag all waves", height);
        const auto glyphs = detail::dragAreaText ("Drag all waves", detail::dragAreaInnerBounds ({ 0.0f, 0.0f, width, (float) height }));
        test::expectWholeText (glyphs, "Drag all waves");
        // The height limit tells one line from two, since expectWholeText above looks at the text.
        EXPECT_LT (glyphs.getBoundingBox (0, -1, true).getHeight(), 14.0f) << height;
    }
}

TEST (MidiDragArea, AnEmptyPathOnlyLogsOnDrag)
{
    test::DragRecorder recorder;
    test::LogCapture log;
    MidiDragArea area;
    area.setBounds (0, 0, 100, 40);
    area.setMidiFile ({});
    pressAndDrag (area, { 6, 8 });
    EXPECT_TRUE (recorder.drags.isEmpty());
    // Both distances pass the threshold and both are logged, so an ignored drag does not use up
    // the press.
    EXPECT_EQ (log.count ("[MidiDragArea] Drag ignored: sequence is empty"), 2);
}

TEST (MidiDragArea, DragsStartAtFivePixelsOncePerPress)
{
    test::DragRecorder recorder;
    const auto file = test::makeTempFolder().getChildFile ("p.mid");
    // Four characters are no complete MIDI file; for these checks the file only has to exist.
    file.replaceWithText ("MThd");
    MidiDragArea area;
    area.setBounds (0, 0, 100, 40);
    area.setMidiFile (file.getFullPathName());
    ASSERT_TRUE (area.hasFile());

    // Four pixels are one short of the threshold, so no drag starts.
    pressAndDrag (area, { 4 });
    EXPECT_TRUE (recorder.drags.isEmpty());
    // The event at 5 pixels starts the drag, and those at 9 and 20 add nothing because this press
    // has already started one.
    pressAndDrag (area, { 4, 5, 9, 20 });
    EXPECT_EQ (recorder.drags, juce::StringArray (file.getFullPathName()));
    // The receiving program may copy the file but not move it away.
    EXPECT_FALSE (recorder.movesAllowed);
    // A new press allows a new drag, which makes two in total.
    pressAndDrag (area, { 6 });
    EXPECT_EQ (recorder.drags.size(), 2);
}

TEST (MidiDragArea, AFileDeletedAfterwardsIsReportedAtDragTime)
{
    test::DragRecorder recorder;
    test::LogCapture log;
    const auto file = test::makeTempFolder().getChildFile ("p.mid");
    file.replaceWithText ("MThd");
    MidiDragArea area;
    area.setMidiFile (file.getFullPathName());
    // The file is deleted after the area accepted its path, so only a check made during the drag
    // can notice. The path itself is kept, as the last line shows.
    file.deleteFile();
    pressAndDrag (area, { 10 });
    EXPECT_TRUE (recorder.drags.isEmpty());
    EXPECT_EQ (log.count ("[MidiDragArea] MIDI file not found: "), 1);
    EXPECT_EQ (area.getMidiFilePath(), file.getFullPathName());
}

// Builds 4800 frames that are silent but for one sample in each channel, and reports the rate
// through the reference, as a render callback has to.
std::unique_ptr<juce::AudioBuffer<float>> makeStereoNoise (double& rate, double newRate)
{
    rate = newRate;
    auto buffer = std::make_unique<juce::AudioBuffer<float>> (2, 4800);
    buffer->clear();
    buffer->setSample (0, 10, 0.5f);
    buffer->setSample (1, 20, -0.5f);
    return buffer;
}

// Holds an area without callbacks or content; each test supplies what it needs before it clicks.
class WaveDragAreaTest : public ::testing::Test
{
protected:
    void SetUp() override { area.setBounds (0, 0, 100, 40); }

    // A press alone is enough, because the area starts its render on mouse down.
    void click() { area.mouseDown (makeMouseEvent (area, { 10, 10 }, { 10, 10 })); }

    bool waitForState (WaveDragArea::State state)
    {
        return test::pumpUntil ([this, state] { return area.getState() == state; });
    }

    WaveDragArea area;
};

TEST_F (WaveDragAreaTest, AClickOnAnAreaWithNothingToRenderDoesNothing)
{
    std::atomic<int> renders { 0 };
    area.onRenderPattern = [&renders] (double& rate, const std::function<void (float)>&)
    {
        ++renders;
        return makeStereoNoise (rate, 44100.0);
    };
    click();
    // Gives a render started by mistake the time to show up in the state and the counter.
    test::pumpMessages (20);
    EXPECT_EQ (area.getState(), WaveDragArea::State::Idle);
    EXPECT_EQ (renders.load(), 0);

    // Content alone makes the area renderable here; onCanRender is not set in this test.
    area.setHasContent (true);
    click();
    ASSERT_TRUE (waitForState (WaveDragArea::State::Ready));
    EXPECT_EQ (renders.load(), 1);
}

TEST_F (WaveDragAreaTest, WritesA16BitFileAtTheRateTheCallbackChose)
{
    area.onCanRender = [] { return true; };
    area.onRenderPattern = [] (double& rate, const std::function<void (float)>& progress)
    {
        progress (0.5f);
        return makeStereoNoise (rate, 48000.0);
    };
    click();
    ASSERT_TRUE (waitForState (WaveDragArea::State::Ready));

    const juce::File file (area.getPreparedFilePath());
    EXPECT_TRUE (area.isFileReady());
    EXPECT_TRUE (file.getFileName().startsWith ("tx5_pattern_"));
    EXPECT_TRUE (file.hasFileExtension ("wav"));
    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream, and the true flag has the stream deleted if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->lengthInSamples, 4800);
    // The callback reported 0.5 along the way, so the progress is reset once the file is ready.
    EXPECT_FLOAT_EQ (area.getProgress(), 0.0f);
}

TEST_F (WaveDragAreaTest, EmptyRendersFailBackToIdle)
{
    test::LogCapture log;
    area.onCanRender = [] { return true; };
    // A valid buffer with two channels and no samples, which must count as a failure just as a
    // missing one would.
    area.onRenderPattern = [] (double&, const std::function<void (float)>&)
    { return std::make_unique<juce::AudioBuffer<float>> (2, 0); };
    click();
    // Waits for the log line because Idle is also the state before the click and would prove
    // little by itself.
    ASSERT_TRUE (test::pumpUntil ([&log] { return log.count ("Render/preparation failed") > 0; }));
    EXPECT_EQ (area.getState(), WaveDragArea::State::Idle);
    EXPECT_EQ (log.count ("[WaveDragArea] ERROR: Render returned empty buffer"), 1);
}

// On a full disk the prepared file fails at its writes or its header: no "COMPLETE", nothing to drag, no file.
TEST_F (WaveDragAreaTest, AWriteOntoAFullDiskFailsAndLeavesNoFile)
{
    // The hook is static and would make later tests fail too. The destructor clears it even when
    // an assertion leaves the test early.
    struct FullDiskReset
    {
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    test::LogCapture log;
    const auto folder = getPrivateTempFolder();
    // The folder may hold renders of other tests, so the check compares counts instead of
    // expecting none.
    const auto before = folder.findChildFiles (juce::File::findFiles, false, "tx5_pattern_*.wav").size();
    CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; };
    area.onCanRender = [] { return true; };
    area.onRenderPattern = [] (double& rate, const std::function<void (float)>&) { return makeStereoNoise (rate, 44100.0); };
    click();
    ASSERT_TRUE (test::pumpUntil ([&log] { return log.count ("Render/preparation failed") > 0; }));

    EXPECT_EQ (area.getState(), WaveDragArea::State::Idle);
    EXPECT_FALSE (area.isFileReady());
    EXPECT_EQ (log.count ("[WaveDragArea] ERROR: Write failed"), 1);
    EXPECT_EQ (log.count ("renderAndPrepareWavFile COMPLETE"), 0);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "tx5_pattern_*.wav").size(), before);
}

TEST_F (WaveDragAreaTest, InvalidateDuringARenderKeepsItsResultAndASecondClickIsIgnored)
{
    std::atomic<bool> release { false };
    std::atomic<int> renders { 0 };
    area.onCanRender = [] { return true; };
    area.onRenderPattern = [&] (double& rate, const std::function<void (float)>&)
    {
        ++renders;
        // Holds the render open until the test lets go, so the second click and the invalidate
        // surely fall in the middle of it.
        while (! release.load())
            juce::Thread::sleep (1);
        return makeStereoNoise (rate, 44100.0);
    };

    click();
    // The state changes within the click itself, so no pumping is needed here.
    EXPECT_EQ (area.getState(), WaveDragArea::State::Rendering);
    click();
    // During a render this neither cancels the work nor discards its result; the same call in the
    // Ready state further down drops the file.
    area.invalidate();
    EXPECT_EQ (area.getState(), WaveDragArea::State::Rendering);
    release = true;
    ASSERT_TRUE (waitForState (WaveDragArea::State::Ready));
    // A count of one shows that the second click started nothing.
    EXPECT_EQ (renders.load(), 1);
    EXPECT_TRUE (juce::File (area.getPreparedFilePath()).existsAsFile());

    area.invalidate();
    EXPECT_EQ (area.getState(), WaveDragArea::State::Idle);
    EXPECT_FALSE (area.isFileReady());
}

TEST_F (WaveDragAreaTest, AReadyFileIsDraggedOutOncePerPress)
{
    test::DragRecorder recorder;
    area.onCanRender = [] { return true; };
    area.onRenderPattern = [] (double& rate, const std::function<void (float)>&) { return makeStereoNoise (rate, 44100.0); };
    pressAndDrag (area, { 10 }); // idle: a press starts the render, the drag does nothing
    EXPECT_TRUE (recorder.drags.isEmpty());
    ASSERT_TRUE (waitForState (WaveDragArea::State::Ready));

    // In the Ready state a press starts no new render. Of the three events the one at 5 pixels
    // begins the drag, and the area stays Ready for another.
    pressAndDrag (area, { 4, 5, 12 });
    EXPECT_EQ (recorder.drags, juce::StringArray (area.getPreparedFilePath()));
    EXPECT_EQ (area.getState(), WaveDragArea::State::Ready);
}

TEST_F (WaveDragAreaTest, ReRenderIsOfferedOnlyWithSomethingToRenderAndRendersAFreshFile)
{
    bool renderable = true;
    std::atomic<int> renders { 0 };
    area.onCanRender = [&renderable] { return renderable; };
    area.onRenderPattern = [&renders] (double& rate, const std::function<void (float)>&)
    {
        ++renders;
        return makeStereoNoise (rate, 44100.0);
    };
    click();
    ASSERT_TRUE (waitForState (WaveDragArea::State::Ready));
    const auto first = area.getPreparedFilePath();

    // Looks up the item with id 2, the same id passed to handleContextMenuResult below. A missing
    // item reads as disabled, so the later check for true also proves that it is there.
    const auto reRenderEnabled = [this]
    {
        const auto menu = area.makeContextMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 2)
                return it.getItem().isEnabled;
        return false;
    };
    renderable = false;
    EXPECT_FALSE (reRenderEnabled());
    renderable = true;
    EXPECT_TRUE (reRenderEnabled());

    juce::Thread::sleep (2); // a new millisecond, so a new file name
    area.handleContextMenuResult (2);
    EXPECT_EQ (area.getState(), WaveDragArea::State::Rendering);
    ASSERT_TRUE (waitForState (WaveDragArea::State::Ready));
    EXPECT_EQ (renders.load(), 2);
    EXPECT_NE (area.getPreparedFilePath(), first);
    EXPECT_TRUE (juce::File (first).existsAsFile()); // earlier renders stay in the temp folder

    // A result of 0 is what JUCE gives for a menu dismissed without a choice, so nothing may
    // change.
    area.handleContextMenuResult (0);
    EXPECT_EQ (area.getState(), WaveDragArea::State::Ready);
}

TEST_F (WaveDragAreaTest, SavingWithoutAReadyFileOrAfterItWasDeletedDoesNothing)
{
    test::LogCapture log;
    area.saveAs();
    EXPECT_EQ (log.count ("[WaveDragArea] No file to save"), 1);

    area.onCanRender = [] { return true; };
    area.onRenderPattern = [] (double& rate, const std::function<void (float)>&) { return makeStereoNoise (rate, 44100.0); };
    click();
    ASSERT_TRUE (waitForState (WaveDragArea::State::Ready));
    // The area still believes its file is ready, so saving has to look for the file on disk. It
    // reports the loss and leaves the state as it is.
    juce::File (area.getPreparedFilePath()).deleteFile();
    area.saveAs();
    EXPECT_EQ (log.count ("[WaveDragArea] Source file not found: "), 1);
    EXPECT_EQ (area.getState(), WaveDragArea::State::Ready);
}

// A file name as the user picks it, and the name the copy must end up with.
struct SaveCase
{
    const char* chosen;
    const char* written;
};

// googletest finds this overload by the argument's type and prints the chosen name instead of the
// raw bytes of the struct.
void PrintTo (const SaveCase& c, std::ostream* os)
{
    *os << c.chosen;
}

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test, and TestWithParam would bring in a second copy of that base.
class WaveSaveTest : public WaveDragAreaTest, public ::testing::WithParamInterface<SaveCase>
{
};

TEST_P (WaveSaveTest, CopiesEndInWav)
{
    area.onCanRender = [] { return true; };
    area.onRenderPattern = [] (double& rate, const std::function<void (float)>&) { return makeStereoNoise (rate, 44100.0); };
    click();
    ASSERT_TRUE (waitForState (WaveDragArea::State::Ready));

    const auto folder = test::makeTempFolder();
    // A file of that name already exists, so the copy has to replace it. Its three bytes cannot
    // match the size of the render.
    folder.getChildFile (GetParam().written).replaceWithText ("old");
    ASSERT_TRUE (area.saveCopyTo (folder.getChildFile (GetParam().chosen)));
    const auto written = folder.getChildFile (GetParam().written);
    EXPECT_EQ (written.getSize(), juce::File (area.getPreparedFilePath()).getSize());
}

// A missing extension is added, another one is replaced, and .WAV in capitals counts as right and
// is kept.
INSTANTIATE_TEST_SUITE_P (Names, WaveSaveTest,
                          ::testing::Values (SaveCase { "mix", "mix.wav" }, SaveCase { "MIX.WAV", "MIX.WAV" },
                                             SaveCase { "mix.aif", "mix.wav" }));

TEST (WaveDragAreaLifetime, DestroyingDuringARenderWaitsAndDropsTheCompletion)
{
    std::atomic<bool> entered { false };
    auto area = std::make_unique<WaveDragArea>();
    area->setHasContent (true);
    area->onRenderPattern = [&entered] (double& rate, const std::function<void (float)>& progress)
    {
        entered = true;
        juce::Thread::sleep (50);
        // Runs while the destructor is waiting, so reporting progress must still work at that
        // point.
        progress (1.0f);
        return makeStereoNoise (rate, 44100.0);
    };
    area->startRender();
    // Makes sure the render is inside the callback before the area is destroyed; otherwise the
    // test might never meet the case it is for.
    while (! entered.load())
        juce::Thread::sleep (1);
    area.reset();
    test::pumpMessages (50); // the posted completion finds the area gone
    // No area is left to query, so getting here without a crash or a hang is the result.
    SUCCEED();
}

} // namespace
} // namespace tx5
