/*
 * Drives a waveform viewer with synthetic mouse and key events and checks its state, callbacks,
 * trace lines and painted pixels. The fixture's callbacks write short texts into one shared list,
 * so a test can check which reports came and in what order. A left press picks a handle, a drag of
 * 5 pixels or more moves a fade or trim, and a release without such a drag counts as a click that
 * asks to play. Mouse points are in viewer pixels: a fraction f of the waveform lies at x = 10 +
 * 400 f.
 */
#include "editor/viewer/WaveformViewer.h"

#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{

juce::AudioBuffer<float> constant (int n, float value, int channels = 2)
{
    juce::AudioBuffer<float> audio (channels, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, n);
    return audio;
}

const auto left = juce::ModifierKeys::leftButtonModifier;
const auto right = juce::ModifierKeys::rightButtonModifier;

/** A 420 x 220 viewer (waveform area 400 x 200 at 10, 10) with recording callbacks. */
struct ViewerFixture : ::testing::Test
{
    // Declared before the viewer, so the capture is running while the viewer's constructor traces
    // and ends after the viewer is gone.
    test::TraceCapture trace;
    WaveformViewer viewer;
    std::vector<std::string> calls;

    ViewerFixture()
    {
        viewer.setSize (420, 220);
        // The position is read when the request arrives, so the text shows whether a click moved
        // the position before or after asking to play.
        viewer.onPlayRequested = [this] { calls.push_back ("play at " + juce::String (viewer.getPlaybackPosition(), 3).toStdString()); };
        viewer.onFadeInChanged = [this] (float f) { calls.push_back ("fadeIn " + juce::String (f, 3).toStdString()); };
        viewer.onFadeOutChanged = [this] (float f) { calls.push_back ("fadeOut " + juce::String (f, 3).toStdString()); };
        viewer.onTrimRangeChanged = [this] (float s, float e)
        { calls.push_back ("trims " + juce::String (s, 3).toStdString() + " " + juce::String (e, 3).toStdString()); };
        viewer.onTrimsUpdated = [this] { calls.push_back ("trimsUpdated"); };
        viewer.onGainChanged = [this] (float db) { calls.push_back ("gain " + juce::String (db, 1).toStdString()); };
    }

    /** Moves, presses and releases; a drag in steps of at most 4 pixels to the end when it is elsewhere. */
    void press (juce::Point<int> down, juce::ModifierKeys mods = left)
    {
        // The move sets the hovered handle at the press point first, as a real pointer would.
        viewer.mouseMove (test::makeMouseEvent (viewer, down, down, {}));
        viewer.mouseDown (test::makeMouseEvent (viewer, down, down, mods));
    }
    void drag (juce::Point<int> down, juce::Point<int> to)
    {
        // One event at `to`, measured from `down`; whether it is a drag or still a click depends
        // on the distance between the two.
        viewer.mouseDrag (test::makeMouseEvent (viewer, to, down, left, true));
    }
    void release (juce::Point<int> down, juce::Point<int> at, juce::ModifierKeys mods = left)
    {
        viewer.mouseUp (test::makeMouseEvent (viewer, at, down, mods));
    }
    void click (juce::Point<int> at, juce::ModifierKeys mods = left)
    {
        press (at, mods);
        release (at, at, mods);
    }
};

TEST_F (ViewerFixture, ConstructionTracesEachStepAndWantsFocus)
{
    // Started after the fixture's own viewer was built, so the lines come from `other` alone.
    test::TraceCapture own;
    WaveformViewer other;
    EXPECT_EQ (own.lines(), (std::vector<std::string> { "[WaveformViewer] ctor: begin",
                                                        "[WaveformViewer] after setMouseClickGrabsKeyboardFocus",
                                                        "[WaveformViewer] after setWantsKeyboardFocus",
                                                        "[WaveformViewer] after setFocusContainerType",
                                                        "[WaveformViewer] after setMouseCursor",
                                                        "[WaveformViewer] ctor: end" }));
    EXPECT_TRUE (other.getWantsKeyboardFocus());
    EXPECT_TRUE (other.getMouseClickGrabsKeyboardFocus());
    EXPECT_TRUE (other.isKeyboardFocusContainer());
    EXPECT_EQ (other.getFadeOut(), 1.0f);
    EXPECT_EQ (other.getTrimEnd(), 1.0f);
}

TEST_F (ViewerFixture, SetAudioBufferBuildsTheOverviewLogsItAndResetsTheEdits)
{
    // Edits are set first so that the reset can be seen, and their reports are cleared: loading
    // audio must put the edits back without adding a report to the list.
    viewer.setFadeIn (0.3f);
    viewer.setTrimEnd (0.6f);
    calls.clear();
    test::LogCapture log;
    viewer.setAudioBuffer (constant (500, 0.5f), 48000.0);

    const auto& points = viewer.getDisplayWaveform();
    ASSERT_EQ (points.size(), 1000u);
    EXPECT_FLOAT_EQ (points[499], 0.5f);
    EXPECT_EQ (points[500], 0.0f);
    EXPECT_EQ (points[999], 0.0f);
    EXPECT_EQ (log.lines(), juce::StringArray ({ "[WaveformViewer] generateDisplayWaveform: points=1000 peak=0.500000 "
                                                 "bufSamples=500 bufCh=2 bounds=0 0 420 220" }));
    EXPECT_EQ (viewer.getFadeIn(), 0.0f);
    EXPECT_EQ (viewer.getTrimEnd(), 1.0f);
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (trace.count ("generateDisplayWaveform"), 0); // the summary goes only to the logger

    // The overview uses 1000 blocks of 2 and leaves out 999 samples; the rebuild after an edit
    // shows them too, which takes 2999 / 2 rounded up, 1500 points. The trim keeps its value 0, so
    // the call alone is enough.
    viewer.setAudioBuffer (constant (2999, 0.5f), 44100.0);
    EXPECT_EQ (viewer.getDisplayWaveform().size(), 1000u);
    viewer.setTrimStart (0.0f); // any edit rebuilds with every sample
    EXPECT_EQ (viewer.getDisplayWaveform().size(), 1500u);
}

TEST_F (ViewerFixture, TheEditedDisplayReadsTheProviderUpToTheShorterLength)
{
    viewer.setAudioBuffer (constant (1000, 0.5f), 44100.0);
    // The level tells the sources apart: 0.8 comes from the provider, 0.5 from the viewer's own
    // audio. The setter call repeats the value 1.0 just to have the points rebuilt.
    viewer.audioProvider = [] { return constant (300, 0.8f); };
    viewer.setFadeOut (1.0f);
    ASSERT_EQ (viewer.getDisplayWaveform().size(), 300u);
    EXPECT_FLOAT_EQ (viewer.getDisplayWaveform()[0], 0.8f);

    viewer.audioProvider = [] { return constant (5000, 0.8f); };
    viewer.setFadeOut (1.0f);
    EXPECT_EQ (viewer.getDisplayWaveform().size(), 1000u);

    // Without own audio the display stays as it is.
    WaveformViewer empty;
    empty.audioProvider = [] { return constant (300, 0.8f); };
    empty.setFadeIn (0.5f);
    EXPECT_TRUE (empty.getDisplayWaveform().empty());
}

TEST_F (ViewerFixture, SettersKeepTheirLimits)
{
    // The trims stay 0.01 apart and the one being set gives way: a start of 0.995 against an end
    // of 1 becomes 0.99, and an end of 0.2 against a start of 0.3 becomes 0.31.
    viewer.setTrimStart (0.995f);
    EXPECT_FLOAT_EQ (viewer.getTrimStart(), 0.99f);
    viewer.setTrimStart (-0.5f);
    EXPECT_EQ (viewer.getTrimStart(), 0.0f);
    viewer.setTrimStart (0.3f);
    viewer.setTrimEnd (0.2f);
    EXPECT_FLOAT_EQ (viewer.getTrimEnd(), 0.31f);
    viewer.setTrimEnd (1.7f);
    EXPECT_EQ (viewer.getTrimEnd(), 1.0f);
    // One report for each of the five trim calls, those with limited values included.
    EXPECT_EQ (std::count (calls.begin(), calls.end(), "trimsUpdated"), 5);

    viewer.setFadeIn (-1.0f);
    EXPECT_EQ (viewer.getFadeIn(), 0.0f);
    viewer.setFadeOut (2.0f);
    EXPECT_EQ (viewer.getFadeOut(), 1.0f);

    viewer.setGainDb (-6.0f);
    EXPECT_EQ (calls.back(), "gain -6.0");
    EXPECT_EQ (viewer.getGainDb(), -6.0f);
}

TEST_F (ViewerFixture, ProcessedAudioWithTheGainAndEmptyBuffersIgnored)
{
    viewer.setAudioBuffer (constant (1000, 0.5f), 44100.0);
    // -100 dB is a gain of exactly 0, so zero points prove that the gain was applied. 1200 points
    // show that processed audio is not cut to the 1000 samples of the own audio.
    viewer.setGainDb (-100.0f);
    viewer.displayProcessedAudio (constant (1200, 0.5f));
    ASSERT_EQ (viewer.getDisplayWaveform().size(), 1200u);
    for (const auto value : viewer.getDisplayWaveform())
        ASSERT_EQ (value, 0.0f);

    viewer.setGainDb (0.0f); // rebuilt from the own audio, without gain
    EXPECT_EQ (viewer.getDisplayWaveform().size(), 1000u);
    // No samples and no channels both leave the last display in place instead of blanking it.
    viewer.displayProcessedAudio (juce::AudioBuffer<float> (2, 0));
    viewer.displayProcessedAudio (juce::AudioBuffer<float> (0, 0));
    EXPECT_EQ (viewer.getDisplayWaveform().size(), 1000u);
}

TEST_F (ViewerFixture, PlayStopAndPosition)
{
    viewer.setPlayPosition (0.5); // no audio: nothing
    EXPECT_EQ (viewer.getPlaybackPosition(), 0.0f);
    EXPECT_EQ (trace.count ("setPlayPosition"), 0);

    // One second of audio, so seconds and fractions are the same number; 3 s lies past the end and
    // is limited to 1.
    viewer.setAudioBuffer (constant (44100, 0.1f), 44100.0);
    viewer.play();
    EXPECT_TRUE (viewer.isPlaying());
    viewer.setPlayPosition (0.25);
    EXPECT_FLOAT_EQ (viewer.getPlaybackPosition(), 0.25f);
    EXPECT_EQ (trace.lines().back(), "[WaveformViewer] setPlayPosition: 0.25s -> position=0.25");
    viewer.setPlayPosition (3.0);
    EXPECT_EQ (viewer.getPlaybackPosition(), 1.0f);
    viewer.stop();
    EXPECT_FALSE (viewer.isPlaying());
    EXPECT_EQ (viewer.getPlaybackPosition(), 0.0f);
}

TEST_F (ViewerFixture, AClickOnARestingFadeZoneAsksToPlayAndADragMovesTheFade)
{
    viewer.setAudioBuffer (constant (1000, 0.5f), 44100.0);
    const juce::Point<int> down { 60, 40 }; // upper left: the resting fade-in
    press (down);
    EXPECT_EQ (viewer.getPressedHandle(), WaveformHandle::fadeIn);
    drag (down, { 63, 43 }); // 4.24 pixels: still a click
    release (down, { 63, 43 });
    EXPECT_EQ (calls, std::vector<std::string> { "play at 0.000" });
    EXPECT_EQ (viewer.getFadeIn(), 0.0f);
    EXPECT_EQ (viewer.getPressedHandle(), WaveformHandle::none);

    calls.clear();
    press (down);
    drag (down, { 64, 43 }); // exactly 5 pixels: a drag
    EXPECT_TRUE (viewer.isDraggingHandle());
    EXPECT_EQ (viewer.getDraggedHandle(), WaveformHandle::fadeIn);
    drag (down, { 110, 44 });
    EXPECT_FLOAT_EQ (viewer.getFadeIn(), 0.25f);
    release (down, { 110, 44 });
    // The fraction comes from the pointer, not from the distance moved: (64 - 10) / 400 = 0.135,
    // then (110 - 10) / 400 = 0.25. The release adds no report and no play request.
    EXPECT_EQ (calls, (std::vector<std::string> { "fadeIn 0.135", "fadeIn 0.250" }));
    EXPECT_FALSE (viewer.isDraggingHandle());
    EXPECT_EQ (viewer.getDraggedHandle(), WaveformHandle::none);

    // Dragged past the area the fraction stops at the ends.
    calls.clear();
    const juce::Point<int> outDown { 405, 40 }; // the resting fade-out
    press (outDown);
    // (500 - 10) / 400 = 1.225 is limited to 1; the step to 250 then gives 240 / 400 = 0.6.
    drag (outDown, { 500, 40 });
    EXPECT_EQ (viewer.getFadeOut(), 1.0f);
    drag (outDown, { 250, 40 });
    release (outDown, { 250, 40 });
    EXPECT_FLOAT_EQ (viewer.getFadeOut(), 0.6f);
    EXPECT_EQ (calls.back(), "fadeOut 0.600");
}

TEST_F (ViewerFixture, ALowerMiddleClickAsksToPlayThenSetsThePosition)
{
    viewer.setAudioBuffer (constant (1000, 0.5f), 44100.0);
    // Play is asked for first, at the old position 0, and the click's own position (110 - 10) /
    // 400 = 0.25 is set after the callback. A callback that reads the position therefore sees the
    // old one.
    click ({ 110, 150 });
    EXPECT_EQ (calls, std::vector<std::string> { "play at 0.000" });
    EXPECT_FLOAT_EQ (viewer.getPlaybackPosition(), 0.25f);

    // A drag there is no handle drag: its release is a click at the release point.
    press ({ 110, 150 });
    drag ({ 110, 150 }, { 210, 150 });
    EXPECT_FALSE (viewer.isDraggingHandle());
    // The release point counts, not the press: (210 - 10) / 400 = 0.5, while the request still
    // sees the 0.25 of the first click.
    release ({ 110, 150 }, { 210, 150 });
    EXPECT_EQ (calls.back(), "play at 0.250");
    EXPECT_FLOAT_EQ (viewer.getPlaybackPosition(), 0.5f);
}

TEST_F (ViewerFixture, RightButtonPressesAreIgnoredButTheirReleaseAsksToPlay)
{
    click ({ 110, 150 }, right);
    EXPECT_EQ (calls, std::vector<std::string> { "play at 0.000" });
    EXPECT_EQ (viewer.getPlaybackPosition(), 0.0f); // the press was not taken, so no position zone
    EXPECT_EQ (viewer.getPressedHandle(), WaveformHandle::none);
}

TEST_F (ViewerFixture, TrimDragsKeepTheGapAndReportTheRange)
{
    viewer.setAudioBuffer (constant (1000, 0.5f), 44100.0);
    const juce::Point<int> startStrip { 12, 150 };
    press (startStrip);
    EXPECT_EQ (viewer.getPressedHandle(), WaveformHandle::trimStart);
    drag (startStrip, { 110, 150 });
    release (startStrip, { 110, 150 });
    EXPECT_FLOAT_EQ (viewer.getTrimStart(), 0.25f);
    // The setter's trimsUpdated comes before the drag's range report, and the release adds
    // nothing.
    EXPECT_EQ (calls, (std::vector<std::string> { "trimsUpdated", "trims 0.250 1.000" }));
    EXPECT_EQ (viewer.getDisplayWaveform().size(), 750u);

    calls.clear();
    const juce::Point<int> endStrip { 405, 150 };
    press (endStrip);
    EXPECT_EQ (viewer.getPressedHandle(), WaveformHandle::trimEnd);
    // x 20 gives the fraction 0.025, left of the start at 0.25, so the end stops at 0.26.
    drag (endStrip, { 20, 150 }); // below the start: kept 0.01 above it
    release (endStrip, { 20, 150 });
    EXPECT_FLOAT_EQ (viewer.getTrimEnd(), 0.26f);
    EXPECT_EQ (calls.back(), "trims 0.250 0.260");

    // The moved trim start is grabbed at its line and kept 0.01 below the end.
    calls.clear();
    // The trims now lie about 4 pixels apart, near x 110 and 114, and both are in reach; the start
    // is tested first and gets the press.
    const juce::Point<int> atLine { 112, 180 };
    press (atLine);
    EXPECT_EQ (viewer.getPressedHandle(), WaveformHandle::trimStart);
    // The pointer asks for 0.975, but the end at 0.26 holds the start at 0.25, the value it had.
    drag (atLine, { 400, 180 });
    release (atLine, { 400, 180 });
    EXPECT_FLOAT_EQ (viewer.getTrimStart(), 0.25f);
    // The position is still 0, so a play request would have left exactly this text; a trim drag
    // must not end in one.
    EXPECT_TRUE (std::find (calls.begin(), calls.end(), std::string ("play at 0.000")) == calls.end());
}

TEST_F (ViewerFixture, HoverSetsTheCursorAndExitClearsIt)
{
    const struct
    {
        juce::Point<int> at;
        WaveformHandle handle;
        juce::MouseCursor::StandardCursorType cursor;
    } cases[] = {
        { { 50, 50 }, WaveformHandle::fadeIn, juce::MouseCursor::LeftRightResizeCursor },
        { { 300, 150 }, WaveformHandle::position, juce::MouseCursor::PointingHandCursor },
        { { 405, 150 }, WaveformHandle::trimEnd, juce::MouseCursor::LeftRightResizeCursor },
        { { 5, 5 }, WaveformHandle::none, juce::MouseCursor::NormalCursor },
    };
    for (const auto& c : cases)
    {
        viewer.mouseMove (test::makeMouseEvent (viewer, c.at, c.at, {}));
        EXPECT_EQ (viewer.getHoveredHandle(), c.handle);
        EXPECT_EQ (viewer.getMouseCursor(), juce::MouseCursor (c.cursor));
    }
    // The last case left nothing hovered, so the pointer first goes back to a handle to give the
    // exit something to clear.
    viewer.mouseMove (test::makeMouseEvent (viewer, { 50, 50 }, { 50, 50 }, {}));
    viewer.mouseExit (test::makeMouseEvent (viewer, { 50, 50 }, { 50, 50 }, {}));
    EXPECT_EQ (viewer.getHoveredHandle(), WaveformHandle::none);
}

TEST_F (ViewerFixture, SpaceAndThePlayKeyAskToPlay)
{
    EXPECT_TRUE (viewer.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_TRUE (viewer.keyPressed (juce::KeyPress (juce::KeyPress::playKey)));
    EXPECT_FALSE (viewer.keyPressed (juce::KeyPress (juce::KeyPress::playKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (viewer.keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_EQ (calls.size(), 2u);
    EXPECT_EQ (trace.count ("WaveformViewer: Spacebar pressed, calling onPlayRequested"), 2);

    // Without a callback the key still counts as handled, and the trace tells that nobody was
    // asked.
    viewer.onPlayRequested = nullptr;
    trace.clear();
    EXPECT_TRUE (viewer.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "WaveformViewer: Spacebar pressed, calling onPlayRequested",
                                                          "WaveformViewer: onPlayRequested is null!" }));
}

TEST_F (ViewerFixture, TheLastFadeOfAQuickDragIsReported)
{
    viewer.setAudioBuffer (constant (1000, 0.5f), 44100.0);
    std::vector<float> reported;
    // The callback reads the current value when it runs, so a delayed report carries the newest
    // fade, not the one that started the wait.
    viewer.onFadesUpdated = [&] { reported.push_back (viewer.getFadeIn()); };
    for (int step = 1; step <= 5; ++step)
        viewer.setFadeIn (0.1f * (float) step);

    // A trailing report needs the message loop, so the test pumps until the last reported value is
    // the current one, 0.5.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! reported.empty() && reported.back() == viewer.getFadeIn(); }, 2000));
    EXPECT_LE (reported.size(), 2u); // at most one at once and one trailing
}

juce::Image render (WaveformViewer& viewer)
{
    // Paints into an image without a window, so the pixel checks need no display; image pixels
    // match the viewer's own coordinates.
    return viewer.createComponentSnapshot (viewer.getLocalBounds());
}

TEST_F (ViewerFixture, ScreenshotsOfEditsHoverAndPlayingLook)
{
    const auto folder = test::makeTempFolder ("shots");
    viewer.setAudioBuffer (constant (44100, 0.5f), 44100.0);

    // Resting handles: a hovered zone shows its label box.
    viewer.mouseMove (test::makeMouseEvent (viewer, { 50, 30 }, { 50, 30 }, {}));
    auto image = render (viewer);
    EXPECT_TRUE (test::saveSnapshot (viewer, folder.getChildFile ("waveform_hover_label.png")));
    EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff1a1e26));
    const auto label = image.getPixelAt (150, 25);
    EXPECT_GT (label.getGreen(), label.getRed() + 20);
    // The same height in the resting fade-out zone, which is not hovered and shows no box.
    const auto outside = image.getPixelAt (300, 25);
    EXPECT_LT (outside.getGreen(), label.getGreen());
    viewer.mouseExit (test::makeMouseEvent (viewer, { 50, 30 }, { 50, 30 }, {}));

    // Moved fades and trims: markers, and the hovered moved fade-in's line.
    viewer.setFadeIn (0.2f);   // x 90
    viewer.setFadeOut (0.8f);  // x 330
    viewer.setTrimStart (0.1f); // x 50
    viewer.setTrimEnd (0.9f);  // x 370
    viewer.mouseMove (test::makeMouseEvent (viewer, { 92, 150 }, { 92, 150 }, {}));
    ASSERT_EQ (viewer.getHoveredHandle(), WaveformHandle::fadeIn);
    image = render (viewer);
    EXPECT_TRUE (test::saveSnapshot (viewer, folder.getChildFile ("waveform_edits.png")));
    // y 12 is just inside the top of the area, where the markers are; they show without hover too,
    // as the trim start's at x 50 does.
    const auto fadeMarker = image.getPixelAt (90, 12);
    EXPECT_GT (fadeMarker.getGreen(), 150);
    EXPECT_LT (fadeMarker.getRed(), 120);
    const auto trimMarker = image.getPixelAt (50, 12);
    EXPECT_GT (trimMarker.getRed(), 150);
    EXPECT_GT (trimMarker.getRed(), trimMarker.getBlue() + 100);
    // y 200 lies below the envelope, so a colour other than the background there is a handle's
    // line.
    const auto fadeLine = image.getPixelAt (90, 200);
    EXPECT_GT (fadeLine.getGreen(), 150);
    EXPECT_EQ (image.getPixelAt (330, 200), juce::Colour (0xff1a1e26)) << "no line for a handle not hovered";

    // Playing: the envelope is brighter at the start than at the end.
    viewer.mouseExit (test::makeMouseEvent (viewer, { 92, 150 }, { 92, 150 }, {}));
    viewer.setFadeIn (0.0f);
    viewer.setFadeOut (1.0f);
    viewer.setTrimStart (0.0f);
    viewer.setTrimEnd (1.0f);
    // Taken as the reference: with level audio and resting edits both ends have one colour, so a
    // later difference comes from playing.
    const auto still = render (viewer);
    EXPECT_EQ (still.getPixelAt (30, 100), still.getPixelAt (390, 100));
    viewer.play();
    viewer.setPlayPosition (0.5);
    EXPECT_TRUE (test::saveSnapshot (viewer, folder.getChildFile ("waveform_playing.png")));
    // Clearing after the saved snapshot makes the count cover just the one paint that follows.
    trace.clear();
    image = render (viewer);
    EXPECT_GT (image.getPixelAt (30, 100).getGreen(), image.getPixelAt (390, 100).getGreen() + 10);
    EXPECT_EQ (trace.count ("[WaveformViewer] Drawing gradient: playbackPosition=0.5"), 1);
}

TEST_F (ViewerFixture, KeepsTheKeyboardFocusWhileShowing)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    juce::Component window;
    juce::TextEditor other;
    window.setSize (420, 300);
    other.setBounds (0, 230, 420, 40);
    window.addAndMakeVisible (other);
    // Adding a child does not hand over ownership: the viewer belongs to the fixture and outlives
    // this window, whose destructor just detaches it.
    window.addAndMakeVisible (viewer);
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    window.setVisible (true);
    window.toFront (true);
    ASSERT_TRUE (test::pumpUntil ([&] { return viewer.hasKeyboardFocus (false); }, 3000));

    other.grabKeyboardFocus();
    // Checked before messages are pumped again, so the viewer's timer has had no chance to take
    // the focus back.
    ASSERT_FALSE (viewer.hasKeyboardFocus (false));
    EXPECT_TRUE (test::pumpUntil ([&] { return viewer.hasKeyboardFocus (false); }, 3000)); // the 100 ms timer

    window.removeFromDesktop();
}

} // namespace
} // namespace tx5::tx4juce
