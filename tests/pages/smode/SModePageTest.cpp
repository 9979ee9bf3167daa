/*
 * Tests the page as a whole: layout, the rows built when stems arrive, linked rows, the ruler,
 * tempo entry and detection, and what is left once a page is gone. Most tests call loadStems(),
 * which hands the model to the page through onStemsReady(); with false it returns while the tempo
 * detection still runs. Results of background work are awaited with pumpUntil() or
 * waitForColours(). The model and the bus outlive the page, so several tests reset the page, or
 * give it a new song, and then look for effects of the old one.
 */
#include "pages/smode/SModePageTestSupport.h"
#include "core/WindowButtons.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"

#include <cmath>

namespace tx5
{

namespace
{
using test::SModePageFixture;

// Builds the payload of the segment events, with the duration in seconds. The var holds the
// reference-counted object, so the caller has nothing to delete.
juce::var segmentEvent (int stem, int segment, double duration)
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("stemIndex", stem);
    payload->setProperty ("segmentIndex", segment);
    payload->setProperty ("duration", duration);
    return juce::var (payload);
}

juce::File screenshotFolder()
{
    auto folder = test::makeTempFolder ("smode_shots");
    return folder;
}
} // namespace

// Page shell ----------------------------------------------------------------------------------------------

TEST (SModePageStatic, StemColoursRepeatEveryFourStems)
{
    // Four colours are used in turn, so stem 5 gets the same one as stem 1.
    const juce::uint32 expected[] = { 0xffb388ff, 0xffff7043, 0xff42a5f5, 0xff66bb6a };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (SModePage::stemColour (i).getARGB(), expected[i % 4]) << i;
}

TEST (SModePageStatic, LanesAreBetween50And140High)
{
    struct Case
    {
        int height, lanes, laneHeight, block;
    };
    // The rows with lanes fit one rule: half the height less 28 is shared among the lanes and held
    // between 50 and 140, and the block adds 3 per lane and 25 once. For 300 and 4 lanes, (150 -
    // 28) / 4 is 30.5, raised to 50, and the block is 4 * 53 + 25 = 237.
    const Case cases[] = {
        { 400, 0, 0, 24 },   // no lanes: only the toolbar block
        { 150, 1, 50, 78 },  // little height: 50, the block 53 + 25
        { 200, 1, 72, 100 },
        { 1000, 1, 140, 168 }, // much height: at most 140
        { 400, 2, 86, 203 }, // (200 - 28) / 2 = 86
        { 300, 4, 50, 237 },
    };
    for (const auto& c : cases)
    {
        const auto block = SModePage::laneBlockFor (c.height, c.lanes);
        EXPECT_EQ (block.laneHeight, c.laneHeight) << c.height << " " << c.lanes;
        EXPECT_EQ (block.blockHeight, c.block) << c.height << " " << c.lanes;
    }
}

TEST_F (SModePageFixture, WithoutStemsOnlyTheBarsAreLaidOutAndTheWaitingTextShows)
{
    EXPECT_EQ (page->getNumStemViews(), 0);
    EXPECT_TRUE (page->getRulerBounds().isEmpty());
    auto* home = page->findControl ("HOME");
    ASSERT_NE (home, nullptr);
    // The expected place is taken from the window's own button layout, so HOME has to follow it
    // and not a fixed x.
    EXPECT_EQ (home->getRight(), WindowButtonPlaces::notification (page->getLocalBounds()).getX() - 4)
        << "left of the root's update button";
    EXPECT_EQ (home->getY(), 8);
    auto* clearAll = page->findControl ("Clear All");
    ASSERT_NE (clearAll, nullptr);
    EXPECT_TRUE (clearAll->getBounds().isEmpty()) << "the lane toolbar waits for stems";
    EXPECT_EQ (page->getGridDivisionBox().getSelectedId(), 4);
    EXPECT_EQ (page->getGridLockButton().getTooltip(), "Lock grid: BPM changes transpose pitch instead of re-segmenting");

    // The page with its dead model operations: nothing happens without a service.
    page->setPlayheadFromX (500);
    page->removeStemChannel (0);
    // The tempo is kept by the page itself, so it changes along with its label even with no model
    // to write to.
    page->applyBpm (128.0);
    EXPECT_DOUBLE_EQ (page->getBpm(), 128.0);
    EXPECT_EQ (page->getBpmLabelText(), "BPM: 128.00");

    const auto shot = screenshotFolder().getChildFile ("smode_waiting.png");
    ASSERT_TRUE (test::saveSnapshot (*page, shot));
    juce::Image image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    // x 550 is the middle of the page, and rows 0 and 699 are its first and last. One step of
    // tolerance leaves room for rounding in the gradient.
    const auto topPixel = image.getPixelAt (550, 0), bottomPixel = image.getPixelAt (550, 699);
    EXPECT_NEAR (topPixel.getRed(), 0x3a, 1) << "the gradient starts at ff3a3a3a";
    EXPECT_NEAR (bottomPixel.getRed(), 0x0a, 1) << "and ends at ff0a0a0a";
}

TEST_F (SModePageFixture, OnlyTheFocusedOrUnremovedRowsArePlaced)
{
    loadStems (false);
    const int fullHeight = page->getStemView (0)->getHeight();
    EXPECT_GT (fullHeight, 0);
    // Rows are stacked with a gap of 4 pixels, and the gap must stay the same after a row between
    // two others is taken out.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (page->getStemView (i)->getY(), page->getStemView (i - 1)->getBottom() + 4);

    page->removeStemChannel (1);
    EXPECT_FALSE (page->getStemView (1)->isVisible());
    // Removing a row hides it and also mutes its stem in the model, both under one undo step.
    EXPECT_TRUE (service.model.stems[1].muted);
    ASSERT_NE (service.model.getNewestUndo(), nullptr);
    EXPECT_EQ (service.model.getNewestUndo()->label, "Remove stem");
    EXPECT_GT (page->getStemView (0)->getHeight(), fullHeight) << "three rows share the stem area";
    EXPECT_EQ (page->getStemView (2)->getY(), page->getStemView (0)->getBottom() + 4);

    // Index 7 must not enter the set of removed stems, which still holds just stem 1.
    page->removeStemChannel (7); // no such row: only a relayout
    EXPECT_EQ (page->getRemovedStems().size(), 1u);
    waitForColours();
}

// Stems ready -----------------------------------------------------------------------------------------------

TEST_F (SModePageFixture, StemsReadyBuildsLinkedRowsWiresMidiAndDetectsTheDrumTempo)
{
    // The capture starts before the stems load, because the detection line is logged during
    // loadStems().
    test::LogCapture logs;
    loadStems (false);
    EXPECT_EQ (page->getBpmEditor().getText(), "...");
    EXPECT_EQ (page->getBpmLabelText(), "BPM: detecting...");
    EXPECT_TRUE (logs.contains ("Running BPM detection on stem: Drums (index 2)"));
    EXPECT_EQ (midi_->getSModeModel(), &service.model);

    ASSERT_EQ (page->getNumStemViews(), 4);
    for (int i = 0; i < 4; ++i)
    {
        auto* row = page->getStemView (i);
        EXPECT_TRUE (service.model.isStemLinked (i));
        EXPECT_DOUBLE_EQ (row->getViewEnd(), 8.0);
        // Cyan text on the link button marks a linked row, and all four start linked.
        EXPECT_EQ (row->getLinkButton().findColour (juce::TextButton::textColourOffId).getARGB(), 0xff00ffffu);
        EXPECT_TRUE (row->isVisible());
    }
    EXPECT_FALSE (page->getRulerBounds().isEmpty());

    // Detection runs in the background, so the tempo stays at 0 until its result arrives through
    // the message loop.
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getBpm() > 0.0; }, 20000));
    EXPECT_NEAR (page->getBpm(), 120.0, 2.0);
    // The detected value may be off by up to 2 BPM, but the model and the rows must hold exactly
    // the number the page has.
    EXPECT_DOUBLE_EQ (service.model.bpm, page->getBpm());
    EXPECT_DOUBLE_EQ (page->getStemView (3)->bpm, page->getBpm());
    EXPECT_TRUE (page->getBpmLabelText().startsWith ("BPM: 1"));
    waitForColours();
}

TEST_F (SModePageFixture, ASecondStemsReadyReplacesHandlersAndRowsWithoutDuplicates)
{
    loadStems();
    auto* firstRow = page->getStemView (0);
    juce::ignoreUnused (firstRow);
    // The same service is announced twice. If the old handlers stayed, each event would be handled
    // twice, and the counts of 1 below would be 2.
    page->onStemsReady (&service);
    for (const auto* topic : { "smode.segment.triggered", "smode.segment.stopped", "smode.transport.stopped" })
        EXPECT_EQ (bus.countSubscribers (topic), 1u) << topic;
    EXPECT_EQ (page->getNumStemViews(), 4);
    EXPECT_EQ (service.model.getUndoCount(), 1) << "the history restarts, then the stored tempo is one step";
    EXPECT_EQ (service.model.getNewestUndo()->label, "BPM change");
    waitForColours();
}

TEST_F (SModePageFixture, SegmentEventsThroughTheMidiServiceHighlightTheirRow)
{
    loadStems();
    // 11025 samples at 22050 Hz are half a second, which is the highlight's duration expected
    // below.
    const int segment = service.model.addSegment (1, 0, 11025);
    service.model.assignMidiNote (1, segment, 60);
    midi_->handleNoteOn (1, 60, 1.0f);
    juce::AudioBuffer<float> block (2, 512);
    // A block is rendered between the note-on and the delivery, so the note has passed through the
    // audio callback before its event is looked for.
    midi_->getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    midi_->deliverPendingEvents();
    ASSERT_EQ (page->getStemView (1)->getHighlights().count (segment), 1u);
    EXPECT_NEAR (page->getStemView (1)->getHighlights().at (segment).durationSeconds, 0.5, 1e-6);

    bus.publish ("smode.segment.stopped", segmentEvent (1, segment, 0.0));
    EXPECT_TRUE (page->getStemView (1)->getHighlights().empty());

    // One index lies below the rows, one just past the last of the four, and one further out. None
    // of them may be used to look up a row, nor may the plain number published after them.
    for (int stem : { -1, 4, 9 })
        bus.publish ("smode.segment.triggered", segmentEvent (stem, 0, 1.0));
    bus.publish ("smode.segment.triggered", juce::var (3));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (page->getStemView (i)->getHighlights().empty()) << i;
    waitForColours();
}

TEST_F (SModePageFixture, TheDrumStemIsChosenByNameElseByPosition)
{
    struct Case
    {
        std::vector<const char*> names;
        const char* expected;
    };
    // A name containing "drum" in either case wins. Without one, the third stem is taken if it
    // exists, otherwise the first: four unnamed stems give index 2, two give index 0.
    const Case cases[] = {
        { { "Vocals", "Bass", "Drums", "Melody" }, "Drums (index 2)" },
        { { "my DRUM loop", "Bass" }, "my DRUM loop (index 0)" },
        { { "A", "B" }, "A (index 0)" },
        { { "A", "B", "C", "D" }, "C (index 2)" },
    };
    for (const auto& c : cases)
    {
        // A new capture for each case keeps a line from an earlier case from satisfying the check.
        test::LogCapture logs;
        service.model.clear();
        // Set to the rate the click track is made at, so that its 3.0 seconds are 3.0 seconds in
        // the model too.
        service.model.sampleRate = 22050.0;
        service.model.setStemCount ((int) c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
        {
            service.model.stems[i].name = c.names[i];
            service.model.setStemAudio ((int) i, std::make_shared<const juce::AudioBuffer<float>> (
                                                     test::makeClickTrack (120.0, 22050.0, 3.0)));
        }
        auto fresh = std::make_unique<SModePage> (test::locatorServicesWith (bus));
        fresh->onStemsReady (&service);
        EXPECT_TRUE (logs.contains (juce::String ("Running BPM detection on stem: ") + c.expected)) << c.expected;
        ASSERT_TRUE (test::pumpUntil ([&] { return fresh->getBpm() > 0.0; }, 20000));
        // Both kinds of background work end before the page is destroyed and the next case clears
        // the model they read from.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          for (int i = 0; i < fresh->getNumStemViews(); ++i)
                                              if (! fresh->getStemView (i)->isSpectralReady())
                                                  return false;
                                          return true;
                                      },
                                      20000));
    }
}

TEST_F (SModePageFixture, WithoutStemAudioTheTempoEntryShowsNA)
{
    // With nothing to analyse, the entry goes straight to "N/A" and not to the "..." that stands
    // for a running detection.
    service.model.setStemCount (0);
    page->onStemsReady (&service);
    EXPECT_EQ (page->getNumStemViews(), 0);
    EXPECT_EQ (page->getBpmEditor().getText(), "N/A");

    service.model.setStemCount (3); // stems without audio: no rows' view, no analysis
    page->onStemsReady (&service);
    EXPECT_EQ (page->getBpmEditor().getText(), "N/A");
    EXPECT_DOUBLE_EQ (page->getStemView (2)->getViewEnd(), 0.0);
    EXPECT_FALSE (page->getStemView (2)->isSpectralReady());
}

TEST_F (SModePageFixture, LinkedRowsFollowEachOthersViewOffsetAndSegments)
{
    loadStems();
    auto* source = page->getStemView (0);
    source->setViewRange (1.0, 3.0);
    // The callback below passes just the view range, yet the linked rows must also take over the
    // source row's grid offset, so the offset is set before the call.
    source->gridOffset = 0.25;
    source->onViewRangeChanged (1.0, 3.0);
    EXPECT_DOUBLE_EQ (page->getStemView (2)->getViewStart(), 1.0);
    EXPECT_DOUBLE_EQ (page->getStemView (2)->getViewEnd(), 3.0);
    EXPECT_DOUBLE_EQ (page->getStemView (2)->gridOffset, 0.25);

    // Here the offset comes as an argument, and the other rows take 0.4 from it.
    source->onGridOffsetChanged (0, 0.4);
    EXPECT_DOUBLE_EQ (page->getStemView (3)->gridOffset, 0.4);

    service.model.addSegment (1, 500, 900); // replaced by the copy
    const int a = service.model.addSegment (0, 1000, 5000);
    service.model.addSegment (0, 6000, 9000);
    service.model.assignMidiNote (0, a, 61);
    source->onSegmentsChanged();
    // The source's two segments replace whatever a linked stem had, notes included: 61 on the
    // first, and -1 on the second, which has none.
    for (int stem = 1; stem < 4; ++stem)
    {
        ASSERT_EQ (service.model.getNumSegments (stem), 2) << stem;
        EXPECT_EQ (service.model.getSegment (stem, 0)->startSample, 1000);
        EXPECT_EQ (service.model.getSegment (stem, 0)->midiNote, 61);
        EXPECT_EQ (service.model.getSegment (stem, 1)->endSample, 9000);
        EXPECT_EQ (service.model.getSegment (stem, 1)->midiNote, -1);
    }
    waitForColours();
}

TEST_F (SModePageFixture, TheRulerMapsPastItsDeadZoneOntoTheFirstRowsView)
{
    loadStems();
    page->getStemView (0)->setViewRange (2.0, 6.0);
    const auto ruler = page->getRulerBounds();
    // The first 32 pixels of the ruler are a dead zone, so 10 pixels in gives the view's start,
    // 2.0. Past the right edge the time stops at the view's end, 6.0.
    page->setPlayheadFromX (ruler.getX() + 10);
    EXPECT_DOUBLE_EQ (page->getPlayheadSeconds(), 2.0);
    page->setPlayheadFromX (ruler.getRight() + 50);
    EXPECT_DOUBLE_EQ (page->getPlayheadSeconds(), 6.0);
    // Halfway through the part after the dead zone lies halfway between 2.0 and 6.0, so 4.0. The
    // tolerance covers the halving of a whole number of pixels.
    page->setPlayheadFromX (ruler.getX() + 32 + (ruler.getWidth() - 32) / 2);
    EXPECT_NEAR (page->getPlayheadSeconds(), 4.0, 0.01);
    EXPECT_DOUBLE_EQ (page->getStemView (3)->playheadSeconds, page->getPlayheadSeconds());
    waitForColours();
}

TEST_F (SModePageFixture, ADestroyedPageLeavesNoHandlerOrCallbackBehind)
{
    loadStems();
    // Sync is switched on so that the page also holds a "host.tempo" subscription, which it has to
    // give up with the others. Setting the toggle without a notification changes its state alone;
    // the call below acts on it.
    page->getDawSyncToggle().setToggleState (true, juce::dontSendNotification);
    page->toggleDawTempoSync();
    waitForColours();
    page.reset();
    for (const auto* topic : { "smode.segment.triggered", "smode.segment.stopped", "smode.transport.stopped", "host.tempo" })
        EXPECT_EQ (bus.countSubscribers (topic), 0u) << topic;
    // The model lives on in the service. A callback left in it would run on the destroyed page as
    // soon as the model changes, as the next lines make it do.
    EXPECT_FALSE (service.model.onChange);
    service.model.pushUndo ("after the page");
    service.model.undo(); // no page-state callback remains
    service.shutdown();   // clears the model
    bus.publish ("host.tempo", 140.0);
}

TEST_F (SModePageFixture, WorkerResultsForAGonePageAreDropped)
{
    test::LogCapture logs;
    loadStems (false);
    page.reset(); // the tempo and colour workers are still running
    // There is nothing to wait for when a result is to be dropped, so messages are pumped for a
    // fixed time to let the workers finish and post.
    test::pumpMessages (1500);
    EXPECT_FALSE (logs.contains ("BPM detected"));
    EXPECT_DOUBLE_EQ (service.model.bpm, 0.0);
    EXPECT_FALSE (service.model.stems[0].spectralCached) << "a gone row stores nothing";
}

TEST_F (SModePageFixture, ATempoResultForAnEarlierSongIsNeitherAppliedNorRecorded)
{
    test::LogCapture logs;
    loadStems (false); // the drum stem's detection runs
    // Back, then the next song from the stem cache with its tempo known: applied at once, one step.
    service.reset();
    test::fillFourStems (service.model);
    // 97 lies well away from the tempo of the song before, so a late result would show if it were
    // applied.
    service.model.bpm = 97.0;
    page->onStemsReady (&service);
    ASSERT_DOUBLE_EQ (page->getBpm(), 97.0);
    ASSERT_EQ (service.model.getUndoCount(), 1);

    // Waiting for this line makes sure that the old result has arrived and been refused; without
    // it the checks below could pass simply by coming too early.
    ASSERT_TRUE (test::pumpUntil ([&] { return logs.contains ("[SModePage] BPM result dropped: it belongs to an earlier song"); }, 20000));
    EXPECT_FALSE (logs.contains ("BPM detected"));
    EXPECT_DOUBLE_EQ (page->getBpm(), 97.0);
    EXPECT_DOUBLE_EQ (service.model.bpm, 97.0);
    EXPECT_EQ (service.model.getUndoCount(), 1);
    waitForColours();
}

// Tempo ----------------------------------------------------------------------------------------------------

TEST_F (SModePageFixture, ALockedGridTransposesSegmentsInsteadOfMovingTheGrid)
{
    loadStems();
    // Detection gives a value near 120, not exactly 120, so the tempo is set by hand before it
    // becomes the locked one.
    page->applyBpm (120.0);
    service.model.addSegment (0, 0, 1000);
    service.model.addSegment (3, 2000, 3000);
    page->toggleGridLock();
    EXPECT_EQ (page->getGridLockButton().getButtonText(), "LOCKED");
    EXPECT_EQ (page->getGridLockButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xffb35900u);
    EXPECT_DOUBLE_EQ (page->getLockedBpm(), 120.0);

    struct Case
    {
        double bpm;
        int semitones;
        const char* label;
    };
    // The transposition is measured from the locked 120 and not from the tempo before. Going from
    // 132 back to 120 therefore gives 0, not -2.
    const Case cases[] = { { 132.0, 2, "BPM: 132.00 (T+2st)" }, { 120.0, 0, "BPM: 120.00 (T0st)" }, { 108.0, -2, "BPM: 108.00 (T-2st)" } };
    for (const auto& c : cases)
    {
        page->applyBpm (c.bpm);
        EXPECT_EQ (page->getBpmLabelText(), c.label);
        EXPECT_EQ (service.model.getSegment (0, 0)->params.pitchSemitones, c.semitones);
        EXPECT_EQ (service.model.getSegment (3, 0)->params.pitchSemitones, c.semitones);
        // While the grid is locked, the model and the rows keep 120; the new tempo shows in the
        // label and in the segments' pitch.
        EXPECT_DOUBLE_EQ (service.model.bpm, 120.0);
        EXPECT_DOUBLE_EQ (page->getStemView (1)->bpm, 120.0);
        EXPECT_EQ (service.model.getNewestUndo()->label, "BPM transpose");
    }

    page->toggleGridLock(); // unlocked: the pitches stay, the next change is a plain one
    EXPECT_EQ (page->getGridLockButton().getButtonText(), "LOCK");
    page->applyBpm (100.0);
    // -2 is left from the last locked change to 108. The plain change to 100 adds nothing to it.
    EXPECT_EQ (service.model.getSegment (0, 0)->params.pitchSemitones, -2);
    EXPECT_DOUBLE_EQ (service.model.bpm, 100.0);
    EXPECT_EQ (service.model.getNewestUndo()->label, "BPM change");
    waitForColours();
}

TEST_F (SModePageFixture, LockingAtTempoZeroKeepsTheNormalPath)
{
    page->toggleGridLock();
    // A locked tempo of 0 cannot serve as the base of a ratio, so the change below is applied as
    // if unlocked, with no transposition in the label.
    EXPECT_DOUBLE_EQ (page->getLockedBpm(), 0.0);
    page->applyBpm (90.0);
    EXPECT_EQ (page->getBpmLabelText(), "BPM: 90.00");
}

TEST (SModePageStatic, TapsKeepTheLastEightWithinTwoSeconds)
{
    std::vector<double> taps;
    // Gaps of 2500 ms are over the two-second limit, so each tap stands alone and there is no
    // interval to measure.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (SModePage::tempoFromTaps (taps, 1000.0 + i * 2500.0), 0.0) << "every tap starts a new series";

    taps.clear();
    for (int i = 0; i < 10; ++i)
    {
        // One tap gives 0. From the second on, the 500 ms gap gives 60000 / 500 = 120.
        const double tempo = SModePage::tempoFromTaps (taps, 10000.0 + i * 500.0);
        if (i == 0)
            EXPECT_EQ (tempo, 0.0);
        else
            EXPECT_DOUBLE_EQ (tempo, 120.0) << i;
    }
    // Ten taps were made, and the two oldest have been dropped from the caller's vector, which
    // carries the series from call to call.
    EXPECT_EQ (taps.size(), 8u);

    taps.clear();
    // 100 ms would be 60000 / 100 = 600, held to the upper bound of 300. Below, 2000 ms sits
    // exactly on the limit and gives 30.
    SModePage::tempoFromTaps (taps, 0.0);
    EXPECT_DOUBLE_EQ (SModePage::tempoFromTaps (taps, 100.0), 300.0) << "600 clamped";
    taps.clear();
    SModePage::tempoFromTaps (taps, 0.0);
    EXPECT_DOUBLE_EQ (SModePage::tempoFromTaps (taps, 2000.0), 30.0) << "a 2000 ms gap still counts";
}

TEST (SModePageStatic, TransposeRoundsTwelveLog2)
{
    // The exact values are about 1.65 and -1.82 semitones. Cutting off the fraction would give 1
    // and -1, so this shows rounding to the nearest.
    EXPECT_EQ (SModePage::transposeSemitones (132.0, 120.0), 2);
    EXPECT_EQ (SModePage::transposeSemitones (108.0, 120.0), -2);
    EXPECT_EQ (SModePage::transposeSemitones (240.0, 120.0), 12);
    EXPECT_EQ (SModePage::transposeSemitones (120.0, 120.0), 0);
}

TEST_F (SModePageFixture, TheTapButtonFlashesAndTheTempoButtonsKeepTheirBounds)
{
    page->tapTempo();
    EXPECT_EQ (page->getTapButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff4a9d4au);
    // The flash ends by itself after the tap, so the normal colour is awaited and not expected at
    // once.
    EXPECT_TRUE (test::pumpUntil ([this]
                                  { return page->getTapButton().findColour (juce::TextButton::buttonColourId).getARGB() == 0xff21262du; },
                                  2000));

    struct Case
    {
        double start;
        const char* button;
        double expected;
    };
    // A result outside 30 to 300 is refused, not clamped: 29.4 would round to 29, half of 50 is 25
    // and twice 160 is 320, so in these three cases the tempo stays as it was.
    const Case cases[] = {
        { 120.6, "R", 121.0 }, { 29.4, "R", 29.4 },  { 80.0, "Half", 40.0 },
        { 50.0, "Half", 50.0 }, { 140.0, "Dbl", 280.0 }, { 160.0, "Dbl", 160.0 },
    };
    for (const auto& c : cases)
    {
        page->applyBpm (c.start);
        auto* button = dynamic_cast<juce::Button*> (page->findControl (c.button));
        ASSERT_NE (button, nullptr);
        button->triggerClick();
        test::pumpMessages (20);
        EXPECT_DOUBLE_EQ (page->getBpm(), c.expected) << c.button << " " << c.start;
    }

    // The order matters: 95.5 is accepted first, and the entries 301 and 29, each one beyond a
    // bound, must then leave it in place.
    for (const auto& [text, expected] : std::vector<std::pair<const char*, double>> { { "95.5", 95.5 }, { "301", 95.5 }, { "29", 95.5 } })
    {
        page->getBpmEditor().setText (text, juce::dontSendNotification);
        page->getBpmEditor().onReturnKey();
        EXPECT_DOUBLE_EQ (page->getBpm(), expected) << text;
    }
}

TEST_F (SModePageFixture, DawSyncFollowsTheSimulatedHost)
{
    loadStems();
    int requests = 0;
    // Plays the host's part by counting how often the page asks for the tempo. The page asks once
    // when sync goes on, and not again when it goes off.
    const auto requestToken = bus.subscribe ("host.tempo.request", [&] (const juce::var&) { ++requests; });

    page->getDawSyncToggle().setToggleState (true, juce::dontSendNotification);
    page->toggleDawTempoSync();
    EXPECT_NE (page->getHostTempoSubscription(), 0u);
    EXPECT_EQ (requests, 1);
    bus.publish ("host.tempo", 0.0);
    bus.publish ("host.tempo", -5.0);
    EXPECT_NEAR (page->getBpm(), 120.0, 2.0) << "no tempo of 0 or below";
    bus.publish ("host.tempo", 128.0);
    EXPECT_DOUBLE_EQ (page->getBpm(), 128.0);
    EXPECT_DOUBLE_EQ (service.model.bpm, 128.0);

    page->getDawSyncToggle().setToggleState (false, juce::dontSendNotification);
    page->toggleDawTempoSync();
    EXPECT_EQ (page->getHostTempoSubscription(), 0u);
    EXPECT_EQ (bus.countSubscribers ("host.tempo"), 0u);
    // Sync is off, so the tempo must stay at the last one the host sent while it was on.
    bus.publish ("host.tempo", 99.0);
    EXPECT_DOUBLE_EQ (page->getBpm(), 128.0);
    EXPECT_EQ (requests, 1);
    // The handler refers to the local counter, so it is removed before that counter goes out of
    // scope.
    bus.unsubscribe ("host.tempo.request", requestToken);
    waitForColours();
}

TEST_F (SModePageFixture, DawSyncWithoutABusOnlyLogs)
{
    test::LogCapture logs;
    // The services hold no event bus, so sync has nothing to subscribe to, and the token stays 0.
    SModePage busless { InstanceServices { &registry, nullptr, nullptr, nullptr } };
    busless.getDawSyncToggle().setToggleState (true, juce::dontSendNotification);
    busless.toggleDawTempoSync();
    EXPECT_TRUE (logs.contains ("[SModePage] DAW sync: no event bus!"));
    EXPECT_EQ (busless.getHostTempoSubscription(), 0u);
    EXPECT_TRUE (busless.getDawSyncToggle().getToggleState()) << "the toggle stays as the user set it";
}

TEST_F (SModePageFixture, TheGridDivisionReachesTheRowsAndTheSameOneIsNoStep)
{
    loadStems();
    const int steps = service.model.getUndoCount();
    // 4 is already the division, so setting it again must add nothing to the history.
    page->setGridDivision (4);
    EXPECT_EQ (service.model.getUndoCount(), steps);

    page->getGridDivisionBox().setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (page->getGridDivision(), 8);
    EXPECT_EQ (service.model.getNewestUndo()->label, "Grid division");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (page->getStemView (i)->gridDivision, 8);

    // 3 is not accepted, and the page falls back to 4 instead of keeping the 8 chosen before. The
    // box must show the fallback too.
    page->setGridDivision (3);
    EXPECT_EQ (page->getGridDivision(), 4);
    EXPECT_EQ (page->getGridDivisionBox().getSelectedId(), 4);
    waitForColours();
}

TEST_F (SModePageFixture, ScreenshotOfFourRowsWithSegmentsNotesAndGrid)
{
    loadStems();
    waitForColours();
    auto& model = service.model;
    // Half a second is one beat at 120 BPM, which is 11025 samples at 22050 Hz.
    const auto beat = (juce::int64) (0.5 * model.sampleRate);
    for (int stem = 0; stem < 4; ++stem)
        for (int k = 0; k < 6; ++k)
        {
            // Segments cover every other beat: k = 1 runs from beat 2 to beat 3. Notes start an
            // octave higher for each stem, so stem 2 with k = 1 gets 36 + 24 + 1 = 61.
            const int index = model.addSegment (stem, beat * 2 * k, beat * (2 * k + 1));
            model.assignMidiNote (stem, index, 36 + stem * 12 + k);
        }
    model.getSegment (2, 1)->selected = true;
    page->getStemView (1)->highlightSegment (2, 10.0, true);
    // The segments were cut for 120 BPM, so setting it exactly puts the grid on their edges
    // whatever the detection found.
    page->applyBpm (120.0);
    page->setPlayheadFromX (page->getRulerBounds().getCentreX());

    const auto shot = screenshotFolder().getChildFile ("smode_rows.png");
    ASSERT_TRUE (test::saveSnapshot (*page, shot));
    // Reading the file back shows that a valid image of the page's width was written; the drawing
    // itself is not compared here.
    const auto image = juce::ImageFileFormat::loadFrom (shot);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1100);
}

} // namespace tx5
