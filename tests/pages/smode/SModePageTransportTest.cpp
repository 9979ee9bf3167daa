/*
 * Drives the page's play button, segment clicks and loop toggle against the real MIDI mapping
 * service and checks what reaches the voices. No audio device runs, so sound advances only when a
 * test calls voices(), which renders one block by hand. Button clicks and the page's playhead
 * depend on the message loop instead, and need it pumped before they can be checked. A voice is
 * recognised by the length of its buffer, which equals the length of the segment it plays.
 */
#include "SModePageTestSupport.h"

namespace tx5
{
namespace
{

// Has to equal the block size inside renderVoices, because the expected playhead is computed from
// it.
constexpr int block = 512;

class SModePageTransport : public test::SModePageFixture
{
protected:
    void SetUp() override
    {
        SModePageFixture::SetUp();
        loadStems();
        // Segment 0 of every stem over the first second; segment 1 only on stems 0 and 2.
        for (int s = 0; s < 4; ++s)
            model().addSegment (s, 0, 22050);
        // Segment 1 is 11025 samples long here (33075 - 22050) but 22050 on stem 2, so the two can
        // be told apart by length.
        model().addSegment (0, 22050, 33075);
        model().addSegment (2, 22050, 44100);
    }

    void TearDown() override
    {
        // Cleared first, while the service is still running: the base TearDown shuts the registry
        // down.
        midi_->sampleGate = false;
        midi_->transportLooping = false;
        SModePageFixture::TearDown();
    }

    SModeSegmentModel& model() { return service.model; }

};

TEST_F (SModePageTransport, PlayButtonRunsTheTransportAndThePlayheadFollowsIt)
{
    const auto play = juce::String::charToString ((juce::juce_wchar) 0x25B6);
    const auto stop = juce::String::charToString ((juce::juce_wchar) 0x25A0);
    EXPECT_EQ (page->getPlayButton().getButtonText(), play);

    // triggerClick only posts the click as a message, so the page reacts once the loop is pumped.
    page->getPlayButton().triggerClick();
    test::pumpMessages (5);
    ASSERT_TRUE (page->isTransportRunning());
    EXPECT_TRUE (midi_->transportPlaying.load());
    EXPECT_EQ (page->getPlayButton().getButtonText(), stop);
    EXPECT_EQ (page->getPlayButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff6d2d2d));

    // Twenty blocks of 512 are 10240 samples, 0.232 s at 44.1 kHz: just past the 0.2 s waited for
    // below.
    for (int i = 0; i < 20; ++i)
        voices();
    // The page picks up the transport position on its own tick, so rendering alone does not move
    // the playhead.
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getPlayheadSeconds() > 0.2; }));
    EXPECT_NEAR (page->getPlayheadSeconds(), 20.0 * block / 44100.0, 0.05);
    EXPECT_DOUBLE_EQ (page->getStemView (1)->playheadSeconds, page->getPlayheadSeconds());

    // The transport ending by itself stops the page on its next tick; the playhead stays.
    midi_->stopTransport();
    ASSERT_TRUE (test::pumpUntil ([this] { return ! page->isTransportRunning(); }));
    EXPECT_EQ (page->getPlayButton().getButtonText(), play);
    EXPECT_EQ (page->getPlayButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff2d6d3a));
    EXPECT_GT (page->getStemView (0)->playheadSeconds, 0.2);

    // "smode.transport.stopped" stops it too.
    page->getPlayButton().triggerClick();
    test::pumpMessages (5);
    ASSERT_TRUE (page->isTransportRunning());
    bus.publish ("smode.transport.stopped", {});
    test::pumpMessages (5);
    EXPECT_FALSE (page->isTransportRunning());
    EXPECT_FALSE (midi_->transportPlaying.load());
}

TEST_F (SModePageTransport, AltClickLoopsTheSegmentUntilTheSecondAltClick)
{
    auto& view = *page->getStemView (0);
    // The callback is called directly with stem and segment, so no mouse position is involved.
    view.onSegmentAltClicked (0, 1);
    EXPECT_TRUE (page->isSegmentLoopActive());
    auto playing = voices();
    ASSERT_EQ (playing.size(), 1u);
    EXPECT_TRUE (playing[0].looping);
    EXPECT_EQ (playing[0].buffer->getNumSamples(), 11025);
    // The looped buffer starts at the segment's start, so its sample 5 is the stem's sample 22050
    // + 5.
    EXPECT_FLOAT_EQ (playing[0].buffer->getSample (0, 5), model().stems[0].audio->getSample (0, 22055));

    // Another segment replaces it; the same one again ends it.
    page->getStemView (2)->onSegmentAltClicked (2, 1);
    // Still one voice: the first loop was ended, not layered under the new one.
    playing = voices();
    ASSERT_EQ (playing.size(), 1u);
    EXPECT_EQ (playing[0].buffer->getNumSamples(), 22050);
    page->getStemView (2)->onSegmentAltClicked (2, 1);
    EXPECT_FALSE (page->isSegmentLoopActive());
    EXPECT_TRUE (voices().empty());

    // A segment that does not exist plays nothing and leaves the loop off.
    page->getStemView (1)->onSegmentAltClicked (1, 1);
    // Stem 1 has only segment 0.
    EXPECT_FALSE (page->isSegmentLoopActive());
    EXPECT_TRUE (voices().empty());
}

TEST_F (SModePageTransport, ClickPlaysTheNoteOrTheLinkedSegmentsAndStopsTheTransport)
{
    // One click and the voices expected after it, with the page switches set beforehand.
    struct Case
    {
        bool linkAll, loop, muteStem2;
        int stem, segment;
        std::vector<int> lengths; // of the voices' buffers, by voice
    };
    const Case cases[] = {
        { true, false, false, 0, 1, { 11025, 22050 } }, // segment 1 of every stem that has one
        { true, true, true, 0, 1, { 11025 } },          // a muted stem stays silent
        { false, false, false, 2, 1, { 22050 } },
        { false, false, false, 3, 7, {} },              // no such segment
    };
    for (const auto& c : cases)
    {
        // The button toggles, so it is clicked only when its state differs from the one the case
        // wants.
        if (page->isLinkAllOn() != c.linkAll)
        {
            page->getLinkAllButton().triggerClick();
            test::pumpMessages (5);
        }
        // Set without notification, so the toggle's click action and its undo step do not run; the
        // voices must still follow the toggle's state.
        page->getLoopToggle().setToggleState (c.loop, juce::dontSendNotification);
        model().setStemMuted (2, c.muteStem2);
        page->getStemView (c.stem)->onSegmentClicked (c.stem, c.segment);
        // One block is far shorter than a segment, so voices of the previous case would still
        // sound here if the click had not ended them. The last case relies on this: a missing
        // segment leaves silence.
        const auto playing = voices();
        ASSERT_EQ (playing.size(), c.lengths.size()) << c.stem << " " << c.linkAll;
        for (size_t i = 0; i < playing.size(); ++i)
        {
            EXPECT_EQ (playing[i].buffer->getNumSamples(), c.lengths[i]);
            EXPECT_EQ (playing[i].looping, c.loop);
            // -1 marks a voice that was not started by a MIDI note.
            EXPECT_EQ (playing[i].note, -1);
        }
    }
    model().setStemMuted (2, false);

    // A segment with a note goes through the note path, and a click interrupts the transport.
    model().assignMidiNote (0, 0, 40);
    page->startTransport (0.0);
    ASSERT_TRUE (page->isTransportRunning());
    midi_->sampleGate = true;
    page->getStemView (0)->onSegmentClicked (0, 0);
    EXPECT_FALSE (page->isTransportRunning());
    const auto playing = voices();
    ASSERT_EQ (playing.size(), 1u);
    EXPECT_EQ (playing[0].note, 40);
}

TEST_F (SModePageTransport, LoopToggleLoopsTheTransportAndEverySegment)
{
    const int undoBefore = model().getUndoCount();
    for (const bool on : { true, false })
    {
        page->getLoopToggle().triggerClick();
        test::pumpMessages (5);
        // The toggle starts off, so the first click turns it on and the second turns it off.
        ASSERT_EQ (page->getLoopToggle().getToggleState(), on);
        EXPECT_EQ (midi_->transportLooping.load(), on);
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < (int) model().stems[(size_t) s].segments.size(); ++k)
                EXPECT_EQ (model().getSegmentParams (s, k).loop, on) << s << " " << k;
        ASSERT_NE (model().getNewestUndo(), nullptr);
        EXPECT_EQ (model().getNewestUndo()->label, "Loop toggle");
    }
    // Each click changes six segments but records a single step, so two clicks add two.
    EXPECT_EQ (model().getUndoCount(), undoBefore + 2);
}

} // namespace
} // namespace tx5
