/*
 * Checks how the page saves its lanes in an AppState and restores them from one. blockWithLanes()
 * builds a serialized block with a writer state of its own, and the fixture's state then
 * deserializes it, before or after a page is bound. The page finds the state through the service
 * locator when it is constructed, so rebuildPage() sets the locator first. Restored lanes are read
 * from the page, or from the log where the order of the records or the moment of the restore
 * matters.
 */
#include "SModePageTestSupport.h"

#include "core/AppState.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

/** A state block whose "smodePage" child holds the given "lane" children (and one child of another type). */
juce::MemoryBlock blockWithLanes (const std::vector<std::pair<int, juce::var>>& lanes, int laneCount)
{
    AppState writer;
    // Saving runs when serialize() is called below. The restore callback is left empty, as this
    // state is only written. laneCount is passed apart from the lanes so that a test can make the
    // two disagree.
    AppState::ScopedBinding binding (writer, { "smodePage", 1, [&] (juce::ValueTree& tree)
    {
        tree.setProperty ("laneCount", laneCount, nullptr);
        tree.appendChild (juce::ValueTree ("other"), nullptr);
        for (const auto& [index, state] : lanes)
        {
            juce::ValueTree lane ("lane");
            lane.setProperty ("index", index, nullptr);
            lane.setProperty ("state", state, nullptr);
            tree.appendChild (lane, nullptr);
        }
    }, {} });
    juce::MemoryBlock block;
    writer.serialize (block);
    return block;
}

// The slots are empty objects because just their number is checked. The var holds the
// reference-counted record, so nothing has to be deleted.
juce::var laneWithSlots (int slots)
{
    auto* record = new juce::DynamicObject();
    juce::Array<juce::var> list;
    for (int i = 0; i < slots; ++i)
        list.add (juce::var (new juce::DynamicObject()));
    record->setProperty ("slots", list);
    record->setProperty ("numBars", 4);
    record->setProperty ("slotsPerBar", 1);
    return juce::var (record);
}

class SModePageStateBinding : public test::SModePageFixture
{
protected:
    void TearDown() override
    {
        // The page must go first: its destruction unregisters its binding from the state. The
        // state is a member of this class and would be destroyed before the base fixture's page if
        // that were left to the destructors.
        page.reset();
        ServiceLocator::setAppState (nullptr);
        SModePageFixture::TearDown();
    }

    /** A page built while the locator holds the state, as the plug-in's editor builds it. */
    void rebuildPage (AppState* state)
    {
        // The old page goes before the new one is built, so the two are never bound at the same
        // time.
        page.reset();
        ServiceLocator::setAppState (state);
        page = std::make_unique<SModePage> (test::locatorServicesWith (bus));
        page->setSize (1100, 700);
    }

    AppState state; // outlives the page, which TearDown destroys
};

TEST_F (SModePageStateBinding, OnlyAPageWithAnAppStateRegistersAndItsDestructionUnregisters)
{
    EXPECT_FALSE (page->hasStateBinding()); // the program: no AppState

    rebuildPage (&state);
    EXPECT_TRUE (page->hasStateBinding());
    EXPECT_EQ (state.getNumBindings(), 1);
    juce::MemoryBlock block;
    state.serialize (block);
    const auto child = state.getRoot().getChildWithName ("smodePage");
    ASSERT_TRUE (child.isValid());
    EXPECT_EQ ((int) child.getProperty ("version"), 1);
    // The default of -1 tells a missing property from a stored count of 0.
    EXPECT_EQ ((int) child.getProperty ("laneCount", -1), 0);
    EXPECT_EQ (child.getNumChildren(), 0);

    page.reset();
    EXPECT_EQ (state.getNumBindings(), 0);
}

TEST_F (SModePageStateBinding, LaneRecordsAreReadInChildOrderAndLaneCountIsIgnored)
{
    rebuildPage (&state);
    loadStems();
    // "state" as JSON text (what the page writes), as something that is no record, and as an object, which
    // the block's binary form drops.
    const auto block = blockWithLanes ({ { 2, juce::JSON::toString (laneWithSlots (3), true) }, { 0, "not a record" },
                                         { 1, laneWithSlots (1) } },
                                       7);
    test::LogCapture capture;
    state.deserialize (block.getData(), (int) block.getSize());
    test::pumpMessages (10);

    juce::StringArray lanes;
    // The log is the one place here where the order shows: 2, 0, 1 as the children lie in the
    // tree, not sorted by index.
    for (const auto& line : capture.lines())
        if (line.contains ("to-restore"))
            lanes.add (line.fromFirstOccurrenceOf ("[smodePage-binding]   ", false, false));
    EXPECT_EQ (lanes, juce::StringArray ({ "lane 2 to-restore: slots=3", "lane 0 to-restore: slots=0",
                                           "lane 1 to-restore: slots=0" }));
    // Three lanes are restored although laneCount says 7. Records that cannot be read still count
    // as lanes, with no slots.
    EXPECT_EQ (capture.count ("[smodePage-binding] restored 3 lanes (2-pass layout)"), 1);
    waitForColours();
}

TEST_F (SModePageStateBinding, ARestoreReplacesEveryLaneWithAtMostFourAndRecordsNoStep)
{
    rebuildPage (&state);
    loadStems();
    page->addLane();
    // Starting from an empty history, a count of 0 at the end shows that no restore added a step.
    service.model.clearHistory();
    const struct
    {
        int records, lanes;
    } cases[] = { { 6, 4 }, { 2, 2 }, { 0, 0 } }; // the last leaves the page without lanes
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.records);
        std::vector<std::pair<int, juce::var>> lanes;
        // Lane i gets i + 1 slots, so each restored lane can be matched to its record.
        for (int i = 0; i < c.records; ++i)
            lanes.push_back ({ i, juce::JSON::toString (laneWithSlots (i + 1), true) });
        const auto block = blockWithLanes (lanes, 1);
        state.deserialize (block.getData(), (int) block.getSize());
        ASSERT_EQ (page->getNumLanes(), c.lanes);
        for (int i = 0; i < c.lanes; ++i)
        {
            EXPECT_EQ (page->getLane (i)->getState().slots.size(), (size_t) i + 1);
            EXPECT_EQ (page->getLane (i)->getLaneIndex(), i);
        }
    }
    EXPECT_EQ (service.model.getUndoCount(), 0);
    page->onStemsReady (&service); // the next stems bring a lane again
    EXPECT_EQ (page->getNumLanes(), 1);
    waitForColours();
}

TEST_F (SModePageStateBinding, ARestoreBeforeTheStemsWaitsForThem)
{
    const auto block = blockWithLanes ({ { 0, juce::JSON::toString (laneWithSlots (2), true) } }, 1);
    // No page is bound yet, so the state has to keep this data until one registers.
    state.deserialize (block.getData(), (int) block.getSize());
    test::LogCapture capture;
    rebuildPage (&state); // a reopened editor: the restore reaches the new page late
    // The log is checked after pumping, to show that a bound page without stems holds the restore
    // back.
    test::pumpMessages (20);
    EXPECT_FALSE (capture.contains ("[smodePage-binding] restored"));

    loadStems();
    EXPECT_TRUE (capture.contains ("lane 0 to-restore: slots=2"));
    EXPECT_EQ (capture.count ("[smodePage-binding] restored 1 lanes (2-pass layout)"), 1);
    page->onStemsReady (&service); // applied once only
    EXPECT_EQ (capture.count ("[smodePage-binding] restored"), 1);
    waitForColours();
}

} // namespace
} // namespace tx5
