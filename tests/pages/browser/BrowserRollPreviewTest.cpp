/*
 * Checks how a roll step is previewed, from the arithmetic that turns a step and a tempo into hit
 * delays to the page that plays the first hit at once and schedules the others. The parameterised
 * cases test the plan without a page. The page tests swap the scheduler for a queue, so a test
 * reads the delays and runs the calls itself instead of waiting. Playback is judged from the count
 * of active one-shots and from log text.
 */
#include "LoggedBrowserPageFixture.h"

#include "core/AudioDeviceService.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "pages/browser/RollPreviewPlan.h"

#include <utility>

namespace tx5
{
namespace
{

StepData rollOf (std::uint8_t style, std::uint8_t count)
{
    StepData step;
    step.active = true;
    step.velocity = 0.6f;
    step.rollStyle = style;
    step.rollCount = count;
    step.velocityShape = 1; // decaying velocities: the preview still plays every hit at full volume
    return step;
}

struct RollCase
{
    const char* name;
    std::uint8_t style;
    std::uint8_t count;
    double tempo;
    // Empty when the plan holds no hits, as for style 0 or a count of 1.
    std::vector<int> delaysMs;
};

class RollPreviewDelays : public ::testing::TestWithParam<RollCase>
{
};

TEST_P (RollPreviewDelays, EachHitWaitsItsOffsetInSixteenthsTruncated)
{
    const auto& c = GetParam();
    std::vector<int> delays;
    for (const auto& hit : planRollPreview (rollOf (c.style, c.count), c.tempo))
        delays.push_back (hit.delayMs);
    EXPECT_EQ (delays, c.delaysMs);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RollPreviewDelays,
    ::testing::Values (RollCase { "fourEvenAt120", 1, 4, 120.0, { 0, 31, 62, 93 } },
                       RollCase { "fourEvenAt90", 1, 4, 90.0, { 0, 41, 83, 125 } },
                       // The flam's grace hit sits at 0.08f, just below 0.08: 9.99... ms truncates to 9.
                       RollCase { "flamAt120", 3, 2, 120.0, { 0, 9 } },
                       RollCase { "noStyleIsPlain", 0, 4, 120.0, {} },
                       RollCase { "oneHitIsPlain", 1, 1, 120.0, {} }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (RollPreviewStep, IsASixteenthNote)
{
    // A beat at 120 lasts 500 ms, and a quarter of it is 125.
    EXPECT_DOUBLE_EQ (rollPreviewStepMs (120.0), 125.0);
    EXPECT_NEAR (rollPreviewStepMs (90.0), 166.67, 0.005);
    // A tempo of zero gets the same step as 120, so no division by zero reaches the delays.
    EXPECT_DOUBLE_EQ (rollPreviewStepMs (0.0), 125.0);
}

/** A page over an "audio" service without a device whose delayed calls the test runs by hand. */
class BrowserRollPreview : public test::LoggedBrowserPageFixture
{
protected:
    void SetUp() override
    {
        // The locator and the audio service must be in place before the page is built, because the
        // page gets its services through fromLocator().
        ServiceLocator::initialise (&registry_, &bus_);
        registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
        page_ = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
        page_->setSize (1200, 900);
        page_->setClock ([] { return 0.0; }, [this] (int delayMs, std::function<void()> call)
                         { scheduled_.emplace_back (delayMs, std::move (call)); });
        file_ = test::makeOneShotFolder ("roll", 1).getChildFile ("hit_00.wav");
    }

    std::vector<int> scheduledDelays() const
    {
        std::vector<int> delays;
        for (const auto& entry : scheduled_)
            delays.push_back (entry.first);
        return delays;
    }

    void runScheduled()
    {
        // The queue is emptied before the calls run, so a call that schedules another adds to a
        // fresh list and does not disturb this loop.
        auto calls = std::exchange (scheduled_, {});
        for (auto& entry : calls)
            entry.second();
    }

    std::vector<std::pair<int, std::function<void()>>> scheduled_;
    juce::File file_;
};

TEST_F (BrowserRollPreview, TheFirstHitSoundsAtOnceAndTheOthersWhenTheirDelayComes)
{
    page_->getStepSequencer()->onPreviewRoll (file_, rollOf (1, 4));
    EXPECT_EQ (page_->getNumActiveOneShots(), 1);
    EXPECT_EQ (scheduledDelays(), (std::vector<int> { 31, 62, 93 }));
    EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] triggerRollPreview: 4 hits for " + file_.getFullPathName()));
    EXPECT_TRUE (logs_.contains ("[SampleBrowserPage]   Hit 4: pos=0.75 -> delay=93ms"));

    runScheduled();
    EXPECT_EQ (page_->getNumActiveOneShots(), 4);
    // The step's velocity is 0.6, yet each of the four hits is logged at full volume.
    EXPECT_EQ (logs_.count ("triggerOneShot: " + file_.getFullPathName() + " volume=1.00 pan=0.50"), 4);
}

TEST_F (BrowserRollPreview, TheSequencersTempoSetsTheStep)
{
    page_->getStepSequencer()->setTempo (90.0);
    page_->triggerRollPreview (file_, rollOf (1, 4));
    EXPECT_EQ (scheduledDelays(), (std::vector<int> { 41, 83, 125 }));
}

TEST_F (BrowserRollPreview, APlainStepPlaysOnceAtOnce)
{
    page_->triggerRollPreview (file_, rollOf (0, 1));
    EXPECT_EQ (page_->getNumActiveOneShots(), 1);
    EXPECT_TRUE (scheduled_.empty());

    // The count stays at 1 from the plain step above, so not even the immediate first hit sounds
    // for a missing file.
    page_->triggerRollPreview (file_.getSiblingFile ("missing.wav"), rollOf (1, 4));
    EXPECT_EQ (page_->getNumActiveOneShots(), 1);
    EXPECT_TRUE (scheduled_.empty()) << "a missing file schedules nothing";
}

TEST_F (BrowserRollPreview, DelayedHitsAreDroppedWhenTheFileOrThePageIsGone)
{
    page_->triggerRollPreview (file_, rollOf (1, 4));
    // The first hit has already started; the three queued ones find no file when they run, so the
    // count stays at 1.
    ASSERT_TRUE (file_.deleteFile());
    runScheduled();
    EXPECT_EQ (page_->getNumActiveOneShots(), 1);

    const auto other = test::makeOneShotFolder ("roll2", 1).getChildFile ("hit_00.wav");
    page_->triggerRollPreview (other, rollOf (1, 4));
    // The queue belongs to the fixture and outlives the page, so three calls are still waiting
    // when the page is destroyed.
    page_.reset();
    runScheduled(); // nothing left to play into, and nothing touches the page
    SUCCEED();
}

TEST_F (BrowserRollPreview, TheHitPreviewPlaysTheFirstRowOfTheCategoryOnce)
{
    auto& sequencer = *page_->getStepSequencer();
    const auto row = 1;
    const auto category = sequencer.getRowCategory (row);
    page_->previewHitForCategory (category, 3);
    EXPECT_EQ (page_->getNumActiveOneShots(), 0) << "no row of that category has a file";

    sequencer.assignSampleToRow (row, file_);
    page_->previewHitForCategory (category, 3);
    EXPECT_EQ (page_->getNumActiveOneShots(), 1);
    EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] MIDI trigger: " + getDrumCategoryName (category) + " -> " + file_.getFullPathName()));
    EXPECT_TRUE (logs_.contains ("volume=1.00 pan=0.50"));
}

} // namespace
} // namespace tx5
