/*
 * Checks that a page destroyed while delayed calls are still queued takes them with it. Each case
 * builds a page, starts work that leaves a call waiting and hands the page over; the test then
 * deletes the page and pumps messages past the delay, so a call that survived would run. The
 * fixture sets up the services the pages look up and takes them down after background jobs have
 * ended.
 */
#include "core/DetachedJobs.h"

#include "core/EventBus.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "pages/browser/BrowserPageTestSupport.h"
#include "pages/preview/WavePreviewPage.h"
#include "pages/shell/LearningModelPanel.h"
#include "pages/smode/SModePage.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tx5
{
namespace
{

/** A page left with delayed calls still waiting; `waiting` tells they have not run yet. */
struct Pending
{
    std::unique_ptr<juce::Component> page;
    // Empty where a case has no visible sign to check. It uses a plain pointer to the page, so it
    // must be called before the page is reset.
    std::function<bool()> waiting;
};

struct PageCase
{
    const char* name;
    int delayMs; // the longest call it leaves
    std::function<Pending (EventBus&)> leave;
};

Pending smodePage (EventBus& bus)
{
    auto page = std::make_unique<SModePage> (test::locatorServicesWith (bus));
    auto* p = page.get();
    p->tapTempo();
    p->showStatusMessage ("Undid: change");
    return { std::move (page), [p]
             {
                 // Both signs end with their delayed calls: the status text hides and the button
                 // loses this flash colour.
                 return p->getStatusLabel().isVisible()
                        && p->getTapButton().findColour (juce::TextButton::buttonColourId).getARGB() == 0xff4a9d4au;
             } };
}

Pending learningPanel (EventBus&)
{
    return { std::make_unique<LearningModelPanel> (ServiceLocator::getRegistry(), ServiceLocator::getBus()), {} }; // its first refresh waits 100 ms
}

Pending previewPage (EventBus&)
{
    auto page = std::make_unique<WavePreviewPage> (InstanceServices::fromLocator());
    page->triggerProcessingUpdate();
    page->triggerProcessingUpdate(); // within the throttle: a trailing render waits
    return { std::move (page), {} };
}

Pending browserPage (EventBus&)
{
    auto page = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
    page->setSize (1200, 900);
    auto* p = page.get();
    const auto folder = test::makeOneShotFolder ("delayed", 3);
    p->loadFolder (folder, false);
    EXPECT_TRUE (test::pumpUntil ([p] { return p->getAllFiles().size() == 3; }));
    // The folders differ in size, 3 files and 2, so the second wait cannot be met by the first
    // folder's list.
    p->loadLibraryFolder (test::makeOneShotFolder ("delayedLibrary", 2));
    EXPECT_TRUE (test::pumpUntil ([p] { return p->getAllFiles().size() == 2; }));
    return { std::move (page), {} }; // each load starts the divider's analysis 200 ms later
}

class PageDelayedCalls : public ::testing::TestWithParam<PageCase>
{
protected:
    void SetUp() override
    {
        registry_.registerService ("midi.mapping", std::make_unique<MidiMappingService> (&bus_));
        registry_.initialiseAll();
        ServiceLocator::initialise (&registry_, &bus_);
    }

    void TearDown() override
    {
        // Jobs and the messages they post may still use the services, so both get time to finish
        // before the locator and registry go.
        EXPECT_TRUE (waitForDetachedJobs (20000));
        test::pumpMessages (10);
        ServiceLocator::shutdown();
        registry_.shutdownAll();
    }

    // The registry holds a service with a pointer to the bus, so the bus is declared first and
    // destroyed last.
    EventBus bus_;
    ServiceRegistry registry_;
};

// The calls capture their page: run after it, they would touch freed memory (AddressSanitizer reports it) and,
// in a plug-in, code already unloaded.
TEST_P (PageDelayedCalls, APageDestroyedWithCallsWaitingRunsNoneOfThem)
{
    const auto& c = GetParam();
    auto pending = c.leave (bus_);
    ASSERT_NE (pending.page, nullptr);
    if (pending.waiting)
    {
        // A call that had already run would let the test pass without testing anything.
        EXPECT_TRUE (pending.waiting());
    }
    pending.page.reset();
    // Pumping 150 ms past the longest delay, for example 1200 + 150 = 1350 ms, gives a call left
    // in the queue time to come due.
    test::pumpMessages (c.delayMs + 150);
}

INSTANTIATE_TEST_SUITE_P (Pages, PageDelayedCalls,
                          ::testing::Values (PageCase { "SModeStatusAndTapFlash", 1200, smodePage },
                                             PageCase { "LearningModelFirstRefresh", 100, learningPanel },
                                             PageCase { "PreviewTrailingRender", 100, previewPage },
                                             PageCase { "BrowserDividerAnalysis", 200, browserPage }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
