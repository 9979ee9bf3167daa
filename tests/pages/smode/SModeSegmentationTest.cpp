#include "SModePageTestSupport.h"

#include "core/DetachedJobs.h"
#include "pages/smode/SModeSegmentation.h"
#include "support/LogCapture.h"
#include "support/TestServices.h"

#include <functional>

namespace tx5
{
namespace
{

using Range = SModeSegmentation::Range;

TEST (SModeSegmentation, GridCutsKeepALongRemainderAndCanKeepTheLeadIn)
{
    struct Case
    {
        std::int64_t samples, offset;
        bool leadIn;
        std::vector<Range> cuts;
    };
    const std::int64_t bar = SModeSegmentation::cellLength (120.0, 4.0, 44100.0);
    ASSERT_EQ (bar, 88200);
    const Case cases[] = {
        { 200000, 0, false, { { 0, 88200 }, { 88200, 176400 }, { 176400, 200000 } } },
        { 190000, 0, false, { { 0, 88200 }, { 88200, 176400 } } }, // 13600 is not more than 22050
        { 200000, 22050, false, { { 22050, 110250 }, { 110250, 198450 } } },
        { 200000, 22050, true, { { 0, 22050 }, { 22050, 110250 }, { 110250, 198450 } } },
        { 50000, 0, false, { { 0, 50000 } } },
        { 20000, 0, false, {} },
        { 1000, 5000, true, {} }, // offset past the end
        { 0, 0, true, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SModeSegmentation::gridCuts (c.samples, c.offset, bar, c.leadIn), c.cuts) << c.samples << " " << c.offset;

    EXPECT_EQ (SModeSegmentation::offsetSamples (0.5, 44100.0), 22050);
    EXPECT_EQ (SModeSegmentation::offsetSamples (-1.0, 44100.0), 0);
    EXPECT_EQ (SModeSegmentation::offsetSamples (3600.0, 100.0), 60000); // ten minutes at most
}

TEST (SModeSegmentation, AudibleMeansAboveMinusFortyDecibels)
{
    juce::AudioBuffer<float> audio (2, 1000);
    audio.clear();
    EXPECT_FALSE (SModeSegmentation::isAudible (audio, 0, 1000));
    for (const auto& [level, audible] : { std::pair { 0.0089f, false }, std::pair { 0.0112f, true } }) // -39 and -41 dB DC
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), level, 1000);
        EXPECT_EQ (SModeSegmentation::isAudible (audio, 0, 1000), audible) << level;
    }
    EXPECT_TRUE (SModeSegmentation::isAudible (audio, -50, 5000)); // clamped to the buffer
    EXPECT_FALSE (SModeSegmentation::isAudible (audio, 1000, 2000));
}

TEST (SModeSegmentation, TransientCutsCoverTheStemFromZero)
{
    EXPECT_EQ (SModeSegmentation::transientCuts (std::vector<float> (1000, 0.3f), 22050.0), (std::vector<Range> { { 0, 1000 } }));

    const auto clicks = test::makeClickTrack (120.0, 22050.0, 4.0, 2);
    const auto mono = SModeSegmentation::monoMix (clicks);
    const auto cuts = SModeSegmentation::transientCuts (mono, 22050.0);
    ASSERT_GE (cuts.size(), 4u);
    EXPECT_EQ (cuts.front().first, 0);
    EXPECT_EQ (cuts.back().second, (std::int64_t) mono.size());
    for (size_t k = 1; k < cuts.size(); ++k)
        EXPECT_EQ (cuts[k].first, cuts[k - 1].second);
}

class SModeSegmentationPage : public test::SModePageFixture
{
protected:
    void TearDown() override
    {
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
        SModePageFixture::TearDown();
    }

    SModeSegmentModel& model() { return service.model; }

    std::vector<int> notesOf (int stem)
    {
        std::vector<int> notes;
        for (const auto& seg : model().stems[(size_t) stem].segments)
            notes.push_back (seg.midiNote);
        return notes;
    }

    void silence (int stem)
    {
        auto quiet = std::make_shared<juce::AudioBuffer<float>> (*model().stems[(size_t) stem].audio);
        quiet->clear();
        model().setStemAudio (stem, quiet);
    }
};

TEST_F (SModeSegmentationPage, AutoSegmentWithoutTempoCutsBarsAt120AndIsOneUndoStep)
{
    loadStems();
    model().bpm = 0.0; // as before any detection
    page->getStemView (0)->gridOffset = -2.0; // negative offsets count as 0
    const int undoBefore = model().getUndoCount();

    page->getAutoModeButton().setButtonText ("Auto: Bar");
    page->getAutoModeButton().triggerClick();
    test::pumpMessages (20);

    EXPECT_DOUBLE_EQ (model().bpm, 120.0);
    EXPECT_EQ (page->getBpmLabelText(), "BPM: 120 (default)");
    EXPECT_EQ (model().getUndoCount(), undoBefore + 1);
    for (int stem = 0; stem < 4; ++stem)
    {
        ASSERT_EQ (model().getNumSegments (stem), 4) << stem; // 8 s at 22050 Hz in bars of 44100
        EXPECT_EQ (model().stems[(size_t) stem].segments[1].startSample, 44100);
        EXPECT_DOUBLE_EQ (page->getStemView (stem)->bpm, 120.0);
    }

    model().undo();
    EXPECT_EQ (model().getNumSegments (0), 0);
}

TEST_F (SModeSegmentationPage, TheModeMenuOnlyRenamesTheButtonAndTransientCutsRunOnAWorker)
{
    loadStems (false);
    page->autoSegmentMenuChosen (0);
    EXPECT_EQ (page->getAutoModeButton().getButtonText(), "Auto: Beat");
    page->autoSegmentMenuChosen (4);
    EXPECT_EQ (page->getAutoModeButton().getButtonText(), "Auto: Transient");
    EXPECT_EQ (model().getNumSegments (0), 0);

    model().assignMidiNote (0, model().addSegment (0, 0, 100), 40);
    page->runAutoSegmentMode(); // what a click does
    EXPECT_EQ (page->getAutoModeButton().getButtonText(), "Analyzing...");
    EXPECT_FALSE (page->getAutoModeButton().isEnabled());
    EXPECT_EQ (model().getNumSegments (0), 0); // emptied at once

    ASSERT_TRUE (test::pumpUntil ([this] { return page->getAutoModeButton().isEnabled(); }, 10000));
    EXPECT_EQ (page->getAutoModeButton().getButtonText(), "Auto: Transient");
    EXPECT_GE (model().getNumSegments (2), 8); // clicks at 120 BPM over 8 s
    EXPECT_EQ (model().stems[2].segments.front().startSample, 0);
}

bool noOverlaps (const SModeStem& stem)
{
    for (size_t k = 1; k < stem.segments.size(); ++k)
        if (stem.segments[k].startSample < stem.segments[k - 1].endSample)
            return false;
    return true;
}

TEST_F (SModeSegmentationPage, ATransientResultIsDroppedOnStemsWhoseSegmentsChangedWhileItRan)
{
    // The undo's posted click comes after whatever the loop holds before it: its wait is for the undo itself,
    // bounded only against a hang.
    constexpr int watchdogMs = 60000;
    const struct
    {
        const char* name;
        bool barsBefore; // else the stems have no segments when the analysis starts
        std::function<void()> meanwhile;
        int dropped; // stems that keep what they have at the end
    } cases[] = {
        { "Ctrl+Z", true,
          [this]
          {
              // The key clicks Undo through a posted message, queued before the result can be.
              EXPECT_TRUE (page->handleKey (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
              EXPECT_TRUE (test::pumpUntil ([this] { return model().getNumSegments (0) == 4; }, watchdogMs));
          },
          4 },
        { "Ctrl+Z back to no segments", false,
          [this]
          {
              // The undo brings back the same (empty) cuts the analysis emptied: they are still not its own.
              EXPECT_TRUE (page->handleKey (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
              EXPECT_TRUE (test::pumpUntil ([this] { return model().getRedoCount() == 1; }, watchdogMs));
          },
          4 },
        { "another song's stem", true, [this] { silence (2); }, 1 },
        { "a segment drawn", true, [this] { model().addSegment (0, 100, 200); }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        page.reset();
        page = std::make_unique<SModePage> (test::locatorServicesWith (bus));
        // A known tempo before the stems come: the page runs no detection of its own, whose "BPM change" undo
        // step could land before the key's click and be what Ctrl+Z undoes.
        model().bpm = 120.0;
        loadStems (false);
        if (c.barsBefore)
            page->autoSegment (4.0); // bars on every stem: what the transient step's undo brings back
        else
            for (int stem = 0; stem < 4; ++stem)
                model().clearSegments (stem); // what an earlier case left
        page->autoSegmentMenuChosen (4);
        test::LogCapture log;

        page->runAutoSegmentMode();
        ASSERT_EQ (page->getAutoModeButton().getButtonText(), "Analyzing...");
        c.meanwhile(); // before the posted result can arrive
        std::vector<std::vector<std::pair<juce::int64, juce::int64>>> kept;
        for (const auto& stem : model().stems)
        {
            auto& ranges = kept.emplace_back();
            for (const auto& seg : stem.segments)
                ranges.emplace_back (seg.startSample, seg.endSample);
        }
        ASSERT_TRUE (test::pumpUntil ([this] { return page->getAutoModeButton().isEnabled(); }, 10000));

        EXPECT_EQ (page->getAutoModeButton().getButtonText(), "Auto: Transient");
        EXPECT_EQ (page->getStatusLabel().getText(), "Dropped: Auto-segment transient (segments changed)");
        EXPECT_TRUE (log.contains ("[SModePage] Auto-segment transient dropped on " + juce::String (c.dropped)
                                   + " stems: their segments changed meanwhile"));
        int untouched = 0;
        for (int stem = 0; stem < 4; ++stem)
        {
            const auto& record = model().stems[(size_t) stem];
            EXPECT_TRUE (noOverlaps (record)) << stem;
            std::vector<std::pair<juce::int64, juce::int64>> now;
            for (const auto& seg : record.segments)
                now.emplace_back (seg.startSample, seg.endSample);
            if (now == kept[(size_t) stem])
                ++untouched;
            else if (! record.segments.empty())
            {
                EXPECT_EQ (record.segments.front().startSample, 0) << "the cuts of an unchanged stem go on " << stem;
            }
        }
        EXPECT_EQ (untouched, c.dropped);
    }

    // After the dropped undo case the history still matches the model: redo brings back the emptied stems of the
    // moment the undo was made, undo the bars again.
    page.reset();
    page = std::make_unique<SModePage> (test::locatorServicesWith (bus));
    model().bpm = 120.0;
    loadStems (false);
    page->autoSegment (4.0);
    page->autoSegmentTransient();
    page->performUndo();
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getAutoModeButton().isEnabled(); }, 10000));
    EXPECT_EQ (model().getNumSegments (0), 4);
    EXPECT_EQ (page->getRedoButton().getTooltip(), "Redo: Auto-segment transient (Ctrl+Y)");
    page->performRedo();
    for (int stem = 0; stem < 4; ++stem)
        EXPECT_EQ (model().getNumSegments (stem), 0) << stem;
    page->performUndo();
    EXPECT_EQ (model().getNumSegments (2), 4);
    EXPECT_TRUE (noOverlaps (model().stems[2]));
}

TEST_F (SModeSegmentationPage, GridQuickAssignRecutsTheLinkedStemsAndNumbersAudibleCellsOnward)
{
    loadStems(); // the tempo detection's own undo step is behind us
    model().bpm = 120.0;
    silence (1);
    page->getStemView (2)->gridOffset = 0.25;
    const int undoBefore = model().getUndoCount();

    page->gridQuickAssign (2, 4.0); // bars of 44100 from 5512: a lead-in, three bars, a long remainder
    EXPECT_EQ (model().getUndoCount(), undoBefore + 1);
    for (int stem = 0; stem < 4; ++stem)
    {
        ASSERT_EQ (model().getNumSegments (stem), 5) << stem;
        EXPECT_EQ (model().stems[(size_t) stem].segments[0].endSample, 5512);
    }
    EXPECT_EQ (notesOf (0), (std::vector<int> { 36, 37, 38, 39, 40 }));
    EXPECT_EQ (notesOf (1), (std::vector<int> { -1, -1, -1, -1, -1 }));
    std::vector<int> all;
    for (int stem = 0; stem < 4; ++stem)
        for (const int note : notesOf (stem))
            if (note >= 0)
                all.push_back (note);
    ASSERT_GE (all.size(), 10u);
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ (all[i], 36 + (int) i); // the counter runs on from stem to stem
    EXPECT_EQ (notesOf (3).back(), all.back());
}

TEST_F (SModeSegmentationPage, QuickAssignNumbersIncludedStemsAndLeavesExcludedOnes)
{
    loadStems(); // the tempo detection's own undo step is behind us
    model().bpm = 120.0;
    page->autoSegment (4.0); // four bars on every stem
    silence (1);
    model().assignMidiNote (2, 0, 90);
    page->getStemView (2)->quickAssignExcluded = true;
    const auto menu = page->buildQuickAssignMenu();
    EXPECT_EQ (menu.getNumItems(), 5); // All Stems and four stems

    const int undoBefore = model().getUndoCount();
    page->startQuickAssign (1);
    EXPECT_EQ (page->getQuickAssignButton().getButtonText(), "Analyzing...");
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getQuickAssignButton().isEnabled(); }, 10000));
    EXPECT_EQ (page->getQuickAssignButton().getButtonText(), "Quick Assign");
    EXPECT_EQ (model().getUndoCount(), undoBefore + 1);
    EXPECT_EQ (notesOf (0), (std::vector<int> { 36, 37, 38, 39 }));
    EXPECT_EQ (notesOf (1), (std::vector<int> { -1, -1, -1, -1 }));
    EXPECT_EQ (notesOf (2), (std::vector<int> { 90, -1, -1, -1 }));
    EXPECT_EQ (notesOf (3), (std::vector<int> { 40, 41, 42, 43 }));

    page->startQuickAssign (11); // the Bass stem alone, silent
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getQuickAssignButton().isEnabled(); }, 10000));
    EXPECT_EQ (notesOf (0), (std::vector<int> { 36, 37, 38, 39 }));
}

TEST_F (SModeSegmentationPage, AQuickAssignResultIsDroppedWhenTheSegmentsChangedMeanwhile)
{
    loadStems(); // the tempo detection's own undo step is behind us
    model().bpm = 120.0;
    page->autoSegment (4.0);
    const int undoBefore = model().getUndoCount();

    page->startQuickAssign (10);
    model().removeSegment (0, 0); // segment indices move down before the result arrives
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getQuickAssignButton().isEnabled(); }, 10000));
    EXPECT_EQ (model().getUndoCount(), undoBefore);
    EXPECT_EQ (notesOf (0), (std::vector<int> { -1, -1, -1 }));
    EXPECT_EQ (page->getStatusLabel().getText(), "Dropped: Quick Assign (segments changed)");

    // A note given meanwhile moves no segment: the scan still holds.
    page->startQuickAssign (10);
    model().assignMidiNote (0, 2, 90);
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getQuickAssignButton().isEnabled(); }, 10000));
    EXPECT_EQ (notesOf (0), (std::vector<int> { 36, 37, 38 }));
}

TEST_F (SModeSegmentationPage, ADeletedSegmentGoesOnEveryLinkedStemAndClearAllEmptiesThem)
{
    loadStems(); // the tempo detection's own undo step is behind us
    model().bpm = 120.0;
    page->autoSegment (4.0);
    for (int stem = 1; stem < 4; ++stem)
        model().removeSegment (stem, 3); // the stems differ: 4, 3, 3, 3 segments
    model().pushUndo ("Delete segment");
    model().removeSegment (0, 3);
    page->deleteSegmentOnLinkedStems (0, 3); // no stem has a segment 3 any more
    page->deleteSegmentOnLinkedStems (0, 1);
    for (int stem = 0; stem < 4; ++stem)
        EXPECT_EQ (model().getNumSegments (stem), stem == 0 ? 3 : 2) << stem;
    model().undo(); // one step brings back every stem
    for (int stem = 0; stem < 4; ++stem)
        EXPECT_EQ (model().getNumSegments (stem), stem == 0 ? 4 : 3) << stem;

    const int undoBefore = model().getUndoCount();
    auto* clearAll = dynamic_cast<juce::Button*> (page->findControl ("Clear All"));
    ASSERT_NE (clearAll, nullptr);
    clearAll->triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (model().getUndoCount(), undoBefore + 1);
    EXPECT_EQ (model().getNewestUndo()->label, "Clear all segments");
    for (int stem = 0; stem < 4; ++stem)
        EXPECT_EQ (model().getNumSegments (stem), 0);
}

} // namespace
} // namespace tx5
