/*
 * Drives one stem's waveform row with synthetic mouse events, menu ids and button clicks, then
 * checks what it did to the segment model, its undo entries and the row's callbacks. The fixture
 * joins a model holding one four-second stem to a row sized so that seconds map to whole pixels.
 * Mouse events go straight to the row's handlers, so a press, its drags and the release must be
 * sent in that order, all naming the same press point. Button clicks, highlight timers and the
 * colour analysis finish through the message loop, so those tests pump messages before they check.
 * Colour analysis and note names are also tested without the fixture.
 */
#include "pages/smode/SModePageTestSupport.h"
#include "pages/smode/StemSpectralColours.h"
#include "pages/smode/StemWaveformComponent.h"
#include "support/SyntheticMouse.h"

#include <cmath>

namespace tx5
{

namespace
{
constexpr double rate = 22050.0;

// A `down` with a negative x, the default, means a plain press or move: the event's press point is
// then its own position and it is not marked as dragged. Otherwise `down` is where the button went
// down and the event counts as dragged, even when both points are equal.
juce::MouseEvent mouseAt (juce::Component& c, int x, int y, juce::ModifierKeys mods, juce::Point<int> down = { -1, -1 })
{
    const bool dragged = down.x >= 0;
    return test::makeMouseEvent (c, { x, y }, dragged ? down : juce::Point<int> (x, y), mods, dragged);
}

const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };

class StemRowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model.sampleRate = rate;
        model.setStemCount (1);
        model.stems[0].name = "Drums";
        model.setStemAudio (0, std::make_shared<const juce::AudioBuffer<float>> (test::makeSine (200.0, rate, 4.0, 2)));
        row = std::make_unique<StemWaveformComponent> (&model, 0, juce::Colour (0xff42a5f5), ServiceLocator::getRegistry());
        // Header 32 px, then 400 px for 4 s: 100 px a second.
        row->setSize (432, 100);
    }

    // The x of a time while the row shows the whole stem: 1.5 s is 32 + 150 = 182. After a zoom or
    // pan the same x stands for another time, so the wheel tests use the result just as a place
    // under the mouse.
    int xOf (double seconds) const { return 32 + (int) std::lround (seconds * 100.0); }

    void press (int x, juce::ModifierKeys mods = left) { row->mouseDown (mouseAt (*row, x, 50, mods)); }
    // `fromX` has to repeat the x given to `press`, since the helpers remember nothing between
    // calls. `release` works the same way.
    void drag (int fromX, int x, juce::ModifierKeys mods = left) { row->mouseDrag (mouseAt (*row, x, 50, mods, { fromX, 50 })); }
    void release (int fromX, int x, juce::ModifierKeys mods = left) { row->mouseUp (mouseAt (*row, x, 50, mods, { fromX, 50 })); }
    // Draws from one time to another with a single drag step. Both ends are taken raw; any
    // snapping is left to the row.
    void gesture (double from, double to)
    {
        press (xOf (from));
        drag (xOf (from), xOf (to));
        release (xOf (from), xOf (to));
    }

    // Declared before the row, which holds a pointer to it: members are destroyed in reverse
    // order, so the row goes first.
    SModeSegmentModel model;
    std::unique_ptr<StemWaveformComponent> row;
};
} // namespace

TEST (StemWaveformStatic, NoteNamesCountOctavesFromMinusOne)
{
    // The octave is note / 12 - 1 in whole numbers: 60 gives 5 - 1 = 4, 0 gives -1, and 127 gives
    // 10 - 1 = 9 with remainder 7, which is G.
    const std::pair<int, const char*> cases[] = { { 60, "C4" }, { 61, "C#4" }, { 0, "C-1" }, { 36, "C2" }, { 127, "G9" }, { 69, "A4" } };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (StemWaveformComponent::noteName (note), name) << note;
}

TEST (StemWaveformStatic, ColoursFollowTheBandsWithGreyForSilence)
{
    const double r = 22050.0;
    // A pure tone lies in a single band, so an exact colour can be expected. The entries read here
    // and below lie at 100, 50 or 30 ms, inside the sound and not at its ends.
    const auto low = analyseStemColours (test::makeSine (80.0, r, 1.0, 2), r);
    ASSERT_EQ (low.size(), 101u) << "one per 10 ms, plus one";
    EXPECT_EQ (low[10].getARGB(), 0xffff2222u);
    const auto high = analyseStemColours (test::makeSine (8000.0, r, 0.5), r);
    EXPECT_EQ (high[5].getARGB(), 0xff00ddffu);
    const auto mid = analyseStemColours (test::makeSine (2500.0, r, 0.5), r);
    EXPECT_EQ (mid[5].getARGB(), 0xff44ff66u);
    const auto silent = analyseStemColours (test::makeSilence (2, 11025), r);
    EXPECT_EQ (silent[3].getARGB(), 0xff555555u);
    // A buffer without samples gives no colours at all, not the one extra entry that the length
    // rule would leave.
    EXPECT_TRUE (analyseStemColours (juce::AudioBuffer<float> (1, 0), r).empty());
}

TEST_F (StemRowTest, SnappingFollowsTheBeatGridUnlessFreeOrWithoutTempo)
{
    row->bpm = 120.0;
    // At 120 bpm a beat is 0.5 s. 0.26 s is 0.52 beats and 0.74 s is 1.48, and both round to beat
    // 1, so the segment would have no length.
    gesture (0.26, 0.74); // both ends snap to 0.5 s: nothing is made
    EXPECT_EQ (model.getNumSegments (0), 0);
    EXPECT_EQ (model.getNewestUndo()->label, "Create segment") << "the entry stays";

    int changes = 0;
    row->onSegmentsChanged = [&] { ++changes; };
    // 0.2 s is 0.4 beats and rounds to 0; 0.8 s is 1.6 beats and rounds to 2, which is 1.0 s or
    // 22050 samples. The counter was attached after the first gesture, so it sees this one alone.
    gesture (0.2, 0.8);
    ASSERT_EQ (model.getNumSegments (0), 1);
    EXPECT_EQ (model.getSegment (0, 0)->startSample, 0);
    EXPECT_EQ (model.getSegment (0, 0)->endSample, (juce::int64) rate);
    EXPECT_EQ (changes, 1);

    row->freeDraw = true;
    EXPECT_EQ (row->snapSample (12345), 12345);
    row->freeDraw = false;
    row->gridOffset = 0.1;
    // The grid counts from its offset: (0.7 - 0.1) / 0.5 = 1.2 beats rounds to 1, so the line is
    // at 0.1 + 0.5 = 0.6 s.
    EXPECT_EQ (row->snapSample ((juce::int64) (0.7 * rate)), (juce::int64) (0.6 * rate));
    row->bpm = 0.0;
    EXPECT_EQ (row->snapSample (777), 777);

    gesture (2.0, 2.03); // 3 px: too narrow
    EXPECT_EQ (model.getNumSegments (0), 1);
}

TEST_F (StemRowTest, PressesSelectPlayLoopResizeAndArmTheMultiDrag)
{
    // The segments cover x 132 to 232 and 282 to 382. Presses at 1.5 s and 3.0 s are therefore 50
    // px from either edge and count as body presses, not resizes.
    model.addSegment (0, (juce::int64) (1.0 * rate), (juce::int64) (2.0 * rate));
    model.addSegment (0, (juce::int64) (2.5 * rate), (juce::int64) (3.5 * rate));
    std::vector<juce::String> calls;
    row->onSegmentClicked = [&] (int, int k) { calls.push_back ("click " + juce::String (k)); };
    row->onSegmentAltClicked = [&] (int, int k) { calls.push_back ("alt " + juce::String (k)); };
    row->onSegmentSelected = [&] (int, int k) { calls.push_back ("select " + juce::String (k)); };
    row->onSegmentDragOut = [&] (int, int k) { calls.push_back ("out " + juce::String (k)); };
    row->onMultiDragOut = [&] (int, int k) { calls.push_back ("multi " + juce::String (k)); };

    press (xOf (1.5));
    release (xOf (1.5), xOf (1.5));
    // Selection is reported before the click, so a listener that plays the segment finds it
    // already selected.
    EXPECT_EQ (calls, (std::vector<juce::String> { "select 0", "click 0" }));
    EXPECT_TRUE (model.getSegment (0, 0)->selected);

    calls.clear();
    press (xOf (3.0), left.withFlags (juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (model.getSegment (0, 0)->selected && model.getSegment (0, 1)->selected) << "Shift adds";
    // This release carries no Shift, and the one after the Alt press no Alt. The expected calls
    // still hold no plain click, so the modifiers at the press decide what the gesture means.
    release (xOf (3.0), xOf (3.0));
    press (xOf (3.0), left.withFlags (juce::ModifierKeys::altModifier));
    release (xOf (3.0), xOf (3.0));
    EXPECT_EQ (calls, (std::vector<juce::String> { "select 1", "select 1", "alt 1" }));

    // Without a tempo Ctrl+Shift arms the multi drag-out; one drag-out per press, after 9 px.
    calls.clear();
    const auto ctrlShift = left.withFlags (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    press (xOf (1.5), ctrlShift);
    drag (xOf (1.5), xOf (1.5) + 8, ctrlShift);
    drag (xOf (1.5), xOf (1.5) + 9, ctrlShift);
    drag (xOf (1.5), xOf (1.5) + 30, ctrlShift);
    release (xOf (1.5), xOf (1.5) + 30, ctrlShift);
    // The release after a drag-out adds no click.
    EXPECT_EQ (calls, (std::vector<juce::String> { "select 0", "multi 0" }));

    // With a tempo Ctrl drags the grid instead and selects nothing.
    calls.clear();
    row->bpm = 120.0;
    double offsetSeen = -1.0;
    row->onGridOffsetChanged = [&] (int, double offset) { offsetSeen = offset; };
    press (xOf (1.5), left.withFlags (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (row->getDragMode(), StemWaveformComponent::DragMode::GridOffset);
    // 20 px at 100 px a second move the grid by 0.2 s from its offset of 0.
    drag (xOf (1.5), xOf (1.7), left.withFlags (juce::ModifierKeys::ctrlModifier));
    EXPECT_NEAR (offsetSeen, 0.2, 1e-9);
    release (xOf (1.5), xOf (1.7));
    EXPECT_TRUE (calls.empty());

    // An edge press resizes, snapped, with its undo entry.
    row->gridOffset = 0.0;
    // The press is 3 px to the right of the segment's end, so the edge can be caught from outside
    // the segment. The undo entry is there at the press, before anything has moved.
    press (xOf (2.0) + 3);
    EXPECT_EQ (row->getDragMode(), StemWaveformComponent::DragMode::ResizeEnd);
    EXPECT_EQ (model.getNewestUndo()->label, "Resize segment");
    // The end follows the mouse itself, without taking off the 3 px by which the press missed the
    // edge: 2.26 s is 4.52 beats and rounds to 5, or 2.5 s. With the 3 px taken off, 2.23 s would
    // round to 2.0 s.
    drag (xOf (2.0) + 3, xOf (2.26));
    EXPECT_EQ (model.getSegment (0, 0)->endSample, (juce::int64) (2.5 * rate));
    // 0.6 s snaps to 0.5 s, before the segment's start at 1.0 s. The end keeps its last valid
    // value and is not clamped to the start.
    drag (xOf (2.0) + 3, xOf (0.6)); // would pass the start: ignored
    EXPECT_EQ (model.getSegment (0, 0)->endSample, (juce::int64) (2.5 * rate));
    release (xOf (2.0), xOf (0.6));
}

TEST_F (StemRowTest, WheelAndPanStayInsideTheStem)
{
    std::pair<double, double> reported { -1.0, -1.0 };
    row->onViewRangeChanged = [&] (double s, double e) { reported = { s, e }; };
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    // Many more steps than needed, so that the view runs into its limit. The same holds for the
    // loops below.
    for (int i = 0; i < 60; ++i)
        row->mouseWheelMove (mouseAt (*row, xOf (1.0), 50, {}), wheel);
    EXPECT_NEAR (row->getViewEnd() - row->getViewStart(), 0.05, 1e-9) << "zoom in stops at 0.05 s";
    EXPECT_GE (row->getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (reported.first, row->getViewStart());

    wheel.deltaY = -1.0f;
    for (int i = 0; i < 60; ++i)
        row->mouseWheelMove (mouseAt (*row, xOf (3.9), 50, {}), wheel);
    EXPECT_DOUBLE_EQ (row->getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (row->getViewEnd(), 4.0) << "zoom out stops at the whole stem";

    row->setViewRange (1.0, 2.0);
    wheel.deltaY = -1.0f;
    // With Alt the wheel pans: the view keeps its length of 1 s and stops when its end reaches the
    // end of the stem.
    for (int i = 0; i < 40; ++i)
        row->mouseWheelMove (mouseAt (*row, xOf (1.0), 50, juce::ModifierKeys (juce::ModifierKeys::altModifier)), wheel);
    EXPECT_DOUBLE_EQ (row->getViewEnd(), 4.0);
    EXPECT_DOUBLE_EQ (row->getViewStart(), 3.0);

    const juce::ModifierKeys middle { juce::ModifierKeys::middleButtonModifier };
    row->setViewRange (1.0, 2.0);
    press (200, middle);
    drag (200, 400, middle); // 200 px of a 1 s view over 400 px: 0.5 s back, then the floor
    EXPECT_DOUBLE_EQ (row->getViewStart(), 0.5);
    drag (200, 2000, middle);
    EXPECT_DOUBLE_EQ (row->getViewStart(), 0.0);
    EXPECT_DOUBLE_EQ (row->getViewEnd(), 1.0);
    // 5200 px to the left would be 13 s forward. The view stops at the stem's end as a whole, so
    // it still spans 1 s, just as at the floor above.
    drag (200, -5000, middle);
    EXPECT_DOUBLE_EQ (row->getViewEnd(), 4.0);
    EXPECT_DOUBLE_EQ (row->getViewStart(), 3.0);
    release (200, -5000, middle);
}

TEST_F (StemRowTest, MenusActByIdWithTheirUndoEntries)
{
    model.addSegment (0, 100, 200);
    model.addSegment (0, 300, 400);
    model.assignMidiNote (0, 1, 60);
    int deleted = -1, learn = -1;
    row->onSegmentDeleted = [&] (int k) { deleted = k; };
    row->onMidiLearnRequested = [&] (int, int k) { learn = k; };
    row->handleSegmentMenuResult (1, StemWaveformComponent::segmentClearNoteId);
    EXPECT_EQ (model.getSegment (0, 1)->midiNote, -1);
    EXPECT_EQ (model.getNewestUndo()->label, "Clear MIDI note");
    row->handleSegmentMenuResult (1, StemWaveformComponent::segmentAssignId);
    EXPECT_EQ (learn, 1);
    row->handleSegmentMenuResult (1, StemWaveformComponent::segmentSelectId);
    EXPECT_TRUE (model.getSegment (0, 1)->selected);
    // Called directly with the index and id a menu would answer with, so no menu has to open. The
    // callback gets the index the segment had before it was removed.
    row->handleSegmentMenuResult (0, StemWaveformComponent::segmentDeleteId);
    EXPECT_EQ (deleted, 0);
    EXPECT_EQ (model.getNumSegments (0), 1);
    EXPECT_EQ (model.getNewestUndo()->label, "Delete segment");
    // A menu's answer can come after its segment has gone, so an index past the end must be
    // ignored.
    row->handleSegmentMenuResult (5, StemWaveformComponent::segmentDeleteId); // gone: nothing
    EXPECT_EQ (model.getNumSegments (0), 1);

    std::vector<double> beats;
    row->onQuickAssignByGrid = [&] (int, double b) { beats.push_back (b); };
    // Five ids give four grid sizes, from two beats down to a quarter, so one of the ids calls
    // nothing.
    for (int id = 101; id <= 105; ++id)
        row->handleGridMenuResult (id);
    EXPECT_EQ (beats, (std::vector<double> { 2.0, 1.0, 0.5, 0.25 }));

    bool excluded = false;
    int removed = -1;
    row->onQuickAssignToggled = [&] (int, bool e) { excluded = e; };
    row->onRemoveRequested = [&] (int stem) { removed = stem; };
    row->handleHeaderMenuResult (StemWaveformComponent::headerToggleQuickAssignId);
    EXPECT_TRUE (excluded && row->quickAssignExcluded);
    row->handleHeaderMenuResult (StemWaveformComponent::headerRemoveId);
    EXPECT_EQ (removed, 0);
}

TEST_F (StemRowTest, SoloAndMuteRecordTheirStepAndColourTheirText)
{
    row->getSoloButton().triggerClick();
    row->getMuteButton().triggerClick();
    // `triggerClick` posts the click as a message, so the model changes once the loop has run.
    // Solo was clicked first, which makes the mute step the newest undo entry.
    test::pumpMessages (20);
    EXPECT_TRUE (model.stems[0].solo);
    EXPECT_TRUE (model.stems[0].muted);
    EXPECT_EQ (model.getNewestUndo()->label, "Stem mute");
    EXPECT_EQ (row->getSoloButton().findColour (juce::TextButton::textColourOffId).getARGB(), 0xffffff00u);
    EXPECT_EQ (row->getMuteButton().findColour (juce::TextButton::textColourOffId).getARGB(), 0xffff0000u);
}

TEST_F (StemRowTest, HighlightsRunOnTheirTimerAndLoopsCycle)
{
    // The requested 0.01 s is raised to the shortest highlight, 0.05 s. The model has no segments
    // here: highlights are kept by index alone.
    row->highlightSegment (0, 0.01, false);
    EXPECT_DOUBLE_EQ (row->getHighlights().at (0).durationSeconds, 0.05);
    row->highlightSegment (1, 0.05, true);
    ASSERT_TRUE (test::pumpUntil ([this] { return row->getHighlights().count (0) == 0; }, 2000));
    // Three lengths of the 0.05 s loop, so a highlight that ended after one pass would be gone by
    // now.
    test::pumpMessages (150);
    ASSERT_EQ (row->getHighlights().count (1), 1u) << "a loop keeps cycling";
    EXPECT_LT (row->getHighlights().at (1).progress, 1.0f);
    row->clearSegmentHighlight (1);
    EXPECT_TRUE (row->getHighlights().empty());
}

TEST_F (StemRowTest, HoverShowsTheGridOrSegmentHint)
{
    model.addSegment (0, (juce::int64) (1.2 * rate), (juce::int64) (1.8 * rate));
    row->bpm = 120.0;
    // 0.5 s would be on a beat if the grid ran from 0, which makes it a real check that nothing is
    // found before the offset.
    row->gridOffset = 1.0; // no lines before the offset
    row->mouseMove (mouseAt (*row, xOf (0.5), 50, {}));
    EXPECT_FALSE (row->isGridHoverVisible());
    // One pixel beside the line at 1.5 s, and also inside the segment from 1.2 to 1.8 s: the grid
    // hover shows over a segment too. At 1.3 s the nearest line is 20 px away, so the segment's
    // hint takes over.
    row->mouseMove (mouseAt (*row, xOf (1.5) + 1, 50, {}));
    EXPECT_TRUE (row->isGridHoverVisible());
    row->mouseMove (mouseAt (*row, xOf (1.3), 50, {}));
    EXPECT_FALSE (row->isGridHoverVisible());
    EXPECT_TRUE (row->isHintVisible());
    row->hintsEnabled = false;
    // The move is sent again because the hint is decided when the mouse moves.
    row->mouseMove (mouseAt (*row, xOf (1.3), 50, {}));
    EXPECT_FALSE (row->isHintVisible());
}

TEST_F (StemRowTest, ColoursComeFromAWorkerOnceAndRebuiltRowsReuseThem)
{
    row->startSpectralAnalysis();
    ASSERT_TRUE (test::pumpUntil ([this] { return row->isSpectralReady(); }, 10000));
    EXPECT_TRUE (model.stems[0].spectralCached);
    EXPECT_EQ (model.stems[0].spectralColours.size(), 401u);

    // Three marker colours in place of the 401 real ones: a row that analysed the stem again could
    // not end up with three.
    model.stems[0].spectralColours.assign (3, juce::Colours::hotpink);
    StemWaveformComponent rebuilt (&model, 0, juce::Colours::blue, ServiceLocator::getRegistry());
    rebuilt.startSpectralAnalysis();
    EXPECT_TRUE (rebuilt.isSpectralReady()) << "from the cache, at once";
    EXPECT_EQ (rebuilt.getSpectralColours().size(), 3u);

    // A result whose stem no longer holds the analysed audio is dropped.
    model.stems[0].spectralCached = false;
    StemWaveformComponent late (&model, 0, juce::Colours::blue, ServiceLocator::getRegistry());
    late.startSpectralAnalysis();
    // The audio is replaced before messages are pumped, so the result meets a stem that holds
    // another buffer.
    model.setStemAudio (0, std::make_shared<const juce::AudioBuffer<float>> (test::makeSilence (1, 100)));
    // Nothing is expected to happen, so there is no condition to wait for; the fixed time lets the
    // worker finish and its result arrive.
    test::pumpMessages (800);
    EXPECT_FALSE (late.isSpectralReady());
    EXPECT_FALSE (model.stems[0].spectralCached);
}

TEST (StemWaveformStatic, AStemWithoutSamplesHasNoViewAndNoAnalysis)
{
    SModeSegmentModel model;
    model.setStemCount (1);
    StemWaveformComponent row (&model, 0, juce::Colours::red, ServiceLocator::getRegistry());
    row.setSize (300, 80);
    EXPECT_DOUBLE_EQ (row.getViewEnd(), 0.0);
    row.startSpectralAnalysis();
    EXPECT_FALSE (row.isSpectralReady());
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    // Zooming a view of zero length must leave it at zero.
    row.mouseWheelMove (mouseAt (row, 100, 40, {}), wheel);
    EXPECT_DOUBLE_EQ (row.getViewEnd(), 0.0);
    juce::Image image (juce::Image::ARGB, 300, 80, true);
    juce::Graphics g (image);
    row.paint (g); // nothing to draw but the frame
}

} // namespace tx5
