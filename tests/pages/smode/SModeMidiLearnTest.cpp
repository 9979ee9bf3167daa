/*
 * Checks which model segments receive a note learned through the page's overlay. Both tests load
 * the stems, cut them into unequal numbers of segments and open the overlay through a row's
 * onMidiLearnRequested callback. The note then comes from the MIDI service or as a published
 * "smode.midi.learn.assigned" event, and a click on the overlay ends the wait without one.
 */
#include "SModePageTestSupport.h"

#include "support/SyntheticMouse.h"

namespace tx5
{
namespace
{

class SModeMidiLearn : public test::SModePageFixture
{
protected:
    SModeSegmentModel& model() { return service.model; }

    /** 5, 3, 8 and 2 segments of 100 samples. */
    void cutSegments()
    {
        const int counts[] = { 5, 3, 8, 2 };
        for (int stem = 0; stem < 4; ++stem)
        {
            model().clearSegments (stem);
            for (int k = 0; k < counts[stem]; ++k)
                model().addSegment (stem, k * 100, k * 100 + 100);
        }
    }

    // Reads the segment without a null check, so ask for an index the stem has; -1 means no note.
    int noteOf (int stem, int segment) { return model().getSegment (stem, segment)->midiNote; }

    static juce::var assigned (const juce::var& note)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("noteNumber", note);
        return juce::var (o);
    }
};

TEST_F (SModeMidiLearn, ALearnedNoteUnderLinkAllGoesOnThatIndexOfEveryStemThatHasIt)
{
    loadStems();
    cutSegments();
    auto& overlay = page->getMidiLearnOverlay();
    page->getStemView (2)->onMidiLearnRequested (2, 3);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (midi_->isLearning());
    EXPECT_EQ (overlay.getPromptLine(), "Drums - Segment 4");

    // Neither payload may end the learn: the first has no noteNumber, and 128 is one past the
    // highest MIDI note, 127.
    bus.publish ("smode.midi.learn.assigned", "not an object");
    bus.publish ("smode.midi.learn.assigned", assigned (128));
    EXPECT_TRUE (overlay.isVisible()); // waits on

    const int undoBefore = model().getUndoCount();
    midi_->handleNoteOn (1, 64, 1.0f);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      midi_->deliverPendingEvents();
                                      return ! overlay.isVisible();
                                  },
                                  2000));
    EXPECT_FALSE (midi_->isLearning());
    EXPECT_EQ (model().getUndoCount(), undoBefore + 1);
    EXPECT_EQ (noteOf (0, 3), 64);
    EXPECT_EQ (noteOf (2, 3), 64);
    // Index 3 does not exist in stem 1, which has three segments, nor in stem 3, which has two, so
    // no other segment may take the note instead.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (noteOf (1, k), -1);
    EXPECT_EQ (noteOf (3, 1), -1);
    EXPECT_EQ (overlay.getStem(), -1);

    bus.publish ("smode.midi.learn.assigned", assigned (70)); // hidden: another page's learn
    EXPECT_EQ (noteOf (0, 3), 64);
}

TEST_F (SModeMidiLearn, ALinkedStemWithoutLinkAllLearnsAloneAndAClickCancels)
{
    loadStems();
    cutSegments();
    page->toggleStemLink (1); // LINK ALL off, stem 1 linked
    auto& overlay = page->getMidiLearnOverlay();

    page->getStemView (1)->onMidiLearnRequested (1, 0);
    EXPECT_EQ (overlay.getPromptLine(), "Bass - Segment 1");
    bus.publish ("smode.midi.learn.assigned", assigned (40));
    EXPECT_EQ (noteOf (1, 0), 40);
    // Index 0 exists in these stems too, so -1 shows that the note was kept from them, not that a
    // segment was lacking.
    EXPECT_EQ (noteOf (0, 0), -1);
    EXPECT_EQ (noteOf (2, 0), -1);

    page->getStemView (0)->onMidiLearnRequested (0, 2);
    ASSERT_TRUE (midi_->isLearning());
    const int undoBefore = model().getUndoCount();
    const juce::Point<int> centre (overlay.getWidth() / 2, overlay.getHeight() / 2);
    overlay.mouseDown (test::makeMouseEvent (overlay, centre, centre));
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (midi_->isLearning());
    EXPECT_EQ (model().getUndoCount(), undoBefore);
    EXPECT_EQ (noteOf (0, 2), -1);
}

} // namespace
} // namespace tx5
