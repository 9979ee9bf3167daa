/*
 * Covers the page's sequencer lanes: adding, removing and filling them, playing one lane or the
 * mix of several, rendering a lane for a drag, and drawing them. The usual path is to shuffle a
 * lane so that it has slots, start it with a button, and read what sounds from voices(), where
 * buffer lengths are counted in cells through cellSamples(). Buttons and combo boxes are used as a
 * user would, with messages pumped after a posted click. The model's undo history shows which
 * actions count as steps.
 */
#include "SModePageTestSupport.h"

namespace tx5
{
namespace
{

using SModePageLanes = test::SModeLanePageFixture;

TEST_F (SModePageLanes, PlusSeqAddsUpToFourLanesAndRemovingRenumbers)
{
    ASSERT_EQ (page->getNumLanes(), 1); // the page's first lane comes with the stems
    for (int i = 0; i < 4; ++i)
        page->getAddLaneButton().triggerClick();
    // One lane was there already, so four clicks ask for five; the fourth click must leave the
    // count at four.
    test::pumpMessages (5);
    EXPECT_EQ (page->getNumLanes(), 4);
    EXPECT_EQ (model().getNewestUndo()->label, "Add lane");
    EXPECT_DOUBLE_EQ (page->getLane (3)->getState().laneBpm, 240.0);
    EXPECT_TRUE (page->getLane (3)->isVisible());
    EXPECT_GT (page->getLane (3)->getHeight(), 0);

    page->removeLane (page->getLane (1));
    EXPECT_EQ (model().getNewestUndo()->label, "Remove lane");
    ASSERT_EQ (page->getNumLanes(), 3);
    // Lanes 2 and 3 have moved down to 1 and 2, and their stored indices have to move with them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (page->getLane (i)->getLaneIndex(), i);
    // An index past the end and a null lane are both ignored.
    page->removeLaneAt (7);
    page->removeLane (nullptr);
    EXPECT_EQ (page->getNumLanes(), 3);

    // The lane's own X removes it once its click has returned.
    page->getLane (2)->getRemoveButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getNumLanes() == 2; }));

    // This page was never given stems, so it takes no lane.
    SModePage bare { test::locatorServicesWith (bus) };
    bare.addLane();
    EXPECT_EQ (bare.getNumLanes(), 0);
}

TEST_F (SModePageLanes, SmartFillGivesEachStemItsLaneOrShufflesTheLanes)
{
    // Starting without lanes makes the fill create all four itself. It then shuffles them, so the
    // newest step is a shuffle and not the fill.
    page->removeLaneAt (0);
    page->getSmartFillButton().triggerClick();
    test::pumpMessages (3);
    ASSERT_EQ (page->getNumLanes(), 4);
    EXPECT_EQ (model().getNewestUndo()->label, "Lane shuffle");
    for (int i = 0; i < 4; ++i)
    {
        int filled = 0;
        for (const auto& slot : page->getLane (i)->getState().slots)
            if (! slot.empty)
            {
                ++filled;
                EXPECT_EQ (slot.stemIndex, i);
            }
        // Without this count, a lane of empty slots would pass the stem check above unnoticed.
        EXPECT_GT (filled, 0) << i;
    }
    const int undos = model().getUndoCount();
    page->smartFill();
    EXPECT_EQ (page->getNumLanes(), 4);
    // One step for the fill and four for the lanes: 1 + 4 = 5.
    EXPECT_EQ (model().getUndoCount(), undos + 5); // "Smart fill" and a shuffle per lane
}

TEST_F (SModePageLanes, OneLanePlaysItsSlotsStepByStepUntilStopped)
{
    auto* lane = page->getLane (0);
    lane->shuffle(); // four slots of four cells
    lane->getPlayButton().triggerClick();
    test::pumpMessages (2);
    EXPECT_EQ (page->getPlayingLane(), 0);
    auto heard = voices();
    // A single voice sounds, and its buffer is as long as one slot of four cells, not as the whole
    // lane.
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].buffer->getNumSamples(), (int) (4 * cellSamples()));
    EXPECT_FALSE (heard[0].looping);
    EXPECT_EQ (lane->getHighlightedSlot(), 0);

    // An edit of the playing lane starts it again with the new slots.
    const auto* before = heard[0].buffer.get();
    // The synchronous notification applies the new subdivision before shuffle() runs. Id 3 makes a
    // slot one cell long, so the voice heard next lasts one cell instead of four.
    lane->getSubdivisionBox().setSelectedId (3, juce::sendNotificationSync);
    lane->shuffle();
    heard = voices();
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_NE (heard[0].buffer.get(), before);
    EXPECT_EQ (heard[0].buffer->getNumSamples(), (int) cellSamples());
    EXPECT_EQ (page->getPlayingLane(), 0);

    lane->getStopButton().triggerClick();
    test::pumpMessages (2);
    EXPECT_TRUE (voices().empty());
    // -1 stands for none in the playing lane, the highlighted slot and the playhead alike.
    EXPECT_EQ (page->getPlayingLane(), -1);
    EXPECT_EQ (lane->getHighlightedSlot(), -1);
    EXPECT_FLOAT_EQ (lane->getPlayheadPosition(), -1.0f);
}

TEST_F (SModePageLanes, EighthsAndSixteenthsGiveASlotEachInPlaceAndInTime)
{
    struct Case
    {
        int subdivisionId, cellsPerBeat;
    };
    for (const auto& c : { Case { 4, 2 }, Case { 5, 4 } })
    {
        auto* lane = page->getLane (0); // four bars
        lane->getSubdivisionBox().setSelectedId (c.subdivisionId, juce::sendNotificationSync);
        lane->getActionButton().triggerClick(); // SHUFFLE
        test::pumpMessages (2);
        const auto& state = lane->getState();
        // Four bars of four beats are 16 beats, which gives 32 cells for eighths and 64 for
        // sixteenths.
        const int count = 16 * c.cellsPerBeat;
        ASSERT_EQ ((int) state.slots.size(), count) << "nothing generated is dropped";
        EXPECT_EQ (state.numCells(), count);
        for (int i = 0; i < count; ++i)
        {
            EXPECT_EQ (state.slots[(size_t) i].gridCell, i);
            EXPECT_EQ (state.slots[(size_t) i].cellSpan, 1);
        }
        // One tile per slot, each at its part of the lane.
        ASSERT_EQ (lane->getNumSlotComponents(), count);
        const auto area = lane->getSlotArea();
        // Each position is worked out from the lane's left edge and then cut to a whole pixel, so
        // rounding does not add up from tile to tile. In an area 700 wide with 32 slots, tile 3
        // would start at 65.625, so at 65.
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (lane->getSlotComponent (i)->getX(), area.getX() + (int) (i * (double) area.getWidth() / count)) << i;

        // Each plays an eighth or a sixteenth long.
        lane->getPlayButton().triggerClick();
        test::pumpMessages (2);
        const auto heard = voices();
        ASSERT_EQ (heard.size(), 1u);
        EXPECT_EQ (heard[0].buffer->getNumSamples(), (int) (cellSamples() / c.cellsPerBeat));
        lane->getStopButton().triggerClick();
        test::pumpMessages (2);

        // An undo goes back to the lane before the shuffle, cells and all.
        const auto before = juce::JSON::toString (lane->toVar());
        lane->getActionButton().triggerClick();
        test::pumpMessages (2);
        page->getUndoButton().triggerClick();
        test::pumpMessages (2);
        // The lane is fetched from the page again, so the check does not rely on the undo keeping
        // the same lane object. Comparing the JSON text covers the whole saved state at once.
        EXPECT_EQ (juce::JSON::toString (page->getLane (0)->toVar()), before);
    }
}

TEST_F (SModePageLanes, PlayAllPlaysOneMixOfTheUnmutedLanesAndTogglesBack)
{
    page->addLane();
    page->getLane (0)->shuffle();
    page->getLane (1)->getBarsBox().setSelectedId (3, juce::sendNotificationSync); // 8 bars: the mix is 32 cells
    page->getLane (1)->shuffle();
    page->getPlayAllButton().triggerClick();
    test::pumpMessages (2);
    EXPECT_EQ (page->getPlayAllButton().getButtonText(), "Stop");
    // -2 marks the mix of lanes, apart from lane numbers from 0 up and -1 for nothing playing.
    EXPECT_EQ (page->getPlayingLane(), -2);
    auto heard = voices();
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].buffer->getNumSamples(), (int) (32 * cellSamples()));
    // The stems' 22050 Hz against 44100 gives a rate of 0.5.
    EXPECT_DOUBLE_EQ (heard[0].rate, 22050.0 / 44100.0);

    // Muting a lane restarts the mix without it; muting both leaves silence in the same length.
    const auto* before = heard[0].buffer.get();
    page->getLane (1)->toggleMute();
    page->getLane (0)->toggleMute();
    heard = voices();
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_NE (heard[0].buffer.get(), before);
    EXPECT_FLOAT_EQ (heard[0].buffer->getMagnitude (0, heard[0].buffer->getNumSamples()), 0.0f);
    EXPECT_EQ (page->getPlayAllButton().getButtonText(), "Stop");
    // Muted lanes still follow the playhead, and both show the same position although lane 0 has
    // half as many bars as lane 1.
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getLane (1)->getPlayheadPosition() > 0.0f; }));
    EXPECT_FLOAT_EQ (page->getLane (0)->getPlayheadPosition(), page->getLane (1)->getPlayheadPosition());

    page->getPlayAllButton().triggerClick();
    test::pumpMessages (2);
    EXPECT_EQ (page->getPlayAllButton().getButtonText(), "Play All");
    EXPECT_EQ (page->getPlayAllButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff2d6d3a));
    EXPECT_TRUE (voices().empty());
    EXPECT_FLOAT_EQ (page->getLane (0)->getPlayheadPosition(), -1.0f);
}

TEST_F (SModePageLanes, TheLaneRenderReadsTheCopyTakenBeforeItStarted)
{
    auto* lane = page->getLane (0);
    lane->shuffle();
    auto& area = lane->getDragArea();
    ASSERT_TRUE (area.onCanRender());
    // This call takes the copy. Clearing the lane and changing the tempo afterwards must not reach
    // the render, which still gives the 16 cells of four bars.
    area.onRenderStarting();
    lane->clear();
    page->applyBpm (120.0);
    // The lane is empty now, so a new render could not start, while the one already begun can
    // finish.
    EXPECT_FALSE (area.onCanRender());

    // The rate goes in by reference and comes back as the rate of the rendered audio, so 44100 is
    // overwritten with 22050.
    double rate = 44100.0;
    float progress = 0.0f;
    auto rendered = area.onRenderPattern (rate, [&progress] (float p) { progress = p; });
    ASSERT_NE (rendered, nullptr);
    EXPECT_DOUBLE_EQ (rate, 22050.0);
    EXPECT_EQ (rendered->getNumSamples(), (int) (16 * cellSamples()));
    EXPECT_GT (rendered->getMagnitude (0, rendered->getNumSamples()), 0.1f);
    EXPECT_GT (progress, 0.0f);
}

TEST_F (SModePageLanes, HoveringAStemToggleDimsTheOtherStems)
{
    auto* lane = page->getLane (0);
    lane->onStemHover (2);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (page->getStemView (k)->getAlpha(), k == 2 ? 1.0f : 0.3f, 0.01f) << k; // alpha is kept in 8 bits
    // -1 means that no stem is hovered, and every row returns to full alpha.
    lane->onStemHover (-1);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ (page->getStemView (k)->getAlpha(), 1.0f);
}

TEST_F (SModePageLanes, ScreenshotOfTwoLanesWithTilesOneMutedAndAPlayhead)
{
    waitForColours();
    page->addLane();
    auto* first = page->getLane (0);
    auto* second = page->getLane (1);
    first->shuffle();
    second->getSubdivisionBox().setSelectedId (3, juce::sendNotificationSync);
    second->shuffle();
    second->toggleMute();
    // The highlight and the playhead are set by hand, as nothing plays here, so the pixel
    // positions below are fixed.
    first->setSlotHighlight (1, 0.5f);
    first->setPlayheadPosition (0.4f);

    const auto shot = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
    // The slot area is in the lane's own coordinates; adding the lane's position turns it into
    // page coordinates, which the snapshot uses.
    const auto area = first->getSlotArea() + first->getPosition();
    const int playheadX = area.getX() + (int) (area.getWidth() * 0.4f);
    // The playhead runs under the tiles, whose translucent fill tints it by the stem colour.
    const auto cyan = shot.getPixelAt (playheadX, area.getBottom() - 3);
    // A pixel 8 to the right serves as the background, so the difference between the two comes
    // from the playhead and not from the tile's tint.
    const auto beside = shot.getPixelAt (playheadX + 8, area.getBottom() - 3);
    EXPECT_GT (cyan.getGreen() - beside.getGreen(), 120);
    EXPECT_GT (cyan.getBlue() - beside.getBlue(), 120);
    EXPECT_LT (cyan.getRed(), 80);
    // The muted lane's slots lie under the dark veil.
    const auto veiled = second->getSlotArea() + second->getPosition();
    const auto dark = shot.getPixelAt (veiled.getX() + 3, veiled.getBottom() - 3);
    EXPECT_LT (dark.getBrightness(), 0.2f);
    EXPECT_TRUE (test::saveSnapshot (*page, test::makeTempFolder ("shots").getChildFile ("smode_lanes.png")));
}

} // namespace
} // namespace tx5
