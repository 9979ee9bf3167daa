/*
 * Destroys a browser page while a scan, a playback transition, a cleanup or an analysis may still
 * be under way. Each test captures the log before building the page, because once the page is gone
 * the log is what shows how the leftover work ended. Late completions arrive through the message
 * loop, so the tests pump it after the reset. The fixture sets up the service locator from which
 * each page takes its services.
 */
#include "BrowserPageTestSupport.h"

#include "core/AudioDeviceService.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/midi/MidiMappingService.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

class BrowserTeardown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The locator is given the addresses of the fixture's registry and bus, so TearDown shuts
        // it down while both members still exist.
        ServiceLocator::initialise (&registry_, &bus_);
        registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
    }
    void TearDown() override { ServiceLocator::shutdown(); }

    ServiceRegistry registry_;
    EventBus bus_;
};

TEST_F (BrowserTeardown, AScanThatOutlivesThePageIsDropped)
{
    test::LogCapture logs;
    auto page = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
    page->loadFolder (test::makeOneShotFolder ("outlive", 30), false);
    page.reset();
    ASSERT_TRUE (pumpUntil ([&] { return logs.contains ("ABANDONED"); }));
}

TEST_F (BrowserTeardown, ATransitionThatOutlivesThePageIsDropped)
{
    const auto file = test::makeTempFolder ("transition").getChildFile ("t.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (300.0, 44100.0, 0.5), 44100.0));
    test::LogCapture logs;
    auto page = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
    page->playFile (file);
    page.reset();
    ASSERT_TRUE (pumpUntil ([&] { return logs.contains ("[ASYNC] Completion SKIPPED - page destroyed during teardown"); }));
}

TEST_F (BrowserTeardown, LeavingAndDestroyingAtOnceLetsTheCleanupFinishOnItsOwnGraph)
{
    test::LogCapture logs;
    auto page = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
    page->getMasterMixer().prepareToPlay (512, 44100.0);
    page->stopBackgroundWork();
    page.reset();
    ASSERT_TRUE (pumpUntil ([&] { return logs.contains ("[Browser-BG] Background cleanup complete"); }));
}

TEST_F (BrowserTeardown, DestroyingWhileAnalysingAndPlayingStopsEverythingFirst)
{
    // Registered before the page is built, so that the destructor has a mapping service to unlink
    // from.
    registry_.registerService ("midi.mapping", std::make_unique<MidiMappingService> (&bus_));
    test::LogCapture logs;
    auto page = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
    page->getMasterMixer().prepareToPlay (512, 44100.0);
    const auto folder = test::makeOneShotFolder ("busy", 150);
    page->loadFolder (folder, true);
    // The 150 files give the analysis enough work to be caught in progress; destroying the page
    // before it had started would not exercise the stop.
    ASSERT_TRUE (pumpUntil ([&] { return page->isAnalysisRunning(); }));
    page->triggerOneShot (page->getAllFiles()[0], 1.0f, 0.5f);
    page.reset();
    pumpMessages (100); // results posted before the stop are dropped

    const auto lines = logs.lines();
    const auto start = lines.indexOf ("[DESTRUCTOR] === SampleBrowserPage DESTRUCTOR START ===");
    const auto unlinked = lines.indexOf ("[DESTRUCTOR] Unlinked SamplePreviewCache from MidiMappingService");
    const auto stopping = lines.indexOf ("[DESTRUCTOR] Stopping EQ processor thread");
    const auto complete = lines.indexOf ("[DESTRUCTOR] === SampleBrowserPage DESTRUCTOR COMPLETE ===");
    const auto engineGone = lines.indexOf ("[AudioEngine:SampleBrowserPage] Destroyed");
    // indexOf returns -1 for a line that is absent. With start at 0 or more, the chain of strict
    // comparisons also proves that each later line was logged.
    ASSERT_GE (start, 0);
    EXPECT_LT (start, unlinked);
    EXPECT_LT (unlinked, stopping);
    EXPECT_LT (stopping, complete);
    EXPECT_LT (complete, engineGone);
}

} // namespace
} // namespace tx5
