/*
 * Gives engine lab tests a ready page whose variation requests go to a test service instead of the
 * real generator. SetUp connects the locator, the event recorders, the test service and the input
 * file before it builds the page, and TearDown takes them down starting with the page. Events on
 * the bus feed the recorded order and settings, while request contents are read back from the
 * service.
 */
#pragma once

#include "core/EventBus.h"

#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "pages/browser/VariationTestService.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "variation/EngineLabPage.h"

#include <gtest/gtest.h>

#include <memory>

namespace tx5::test
{

/** An engine lab page on a bus of its own, with the variation service replaced by one that writes tone files,
    a short input hit, and the settings and request events in the order they came. */
class EngineLabFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceLocator::initialise (&registry_, &bus_);
        // Subscribed before the page is built, so events published during its construction are
        // recorded too. Both handlers append to order_, which lets a test check that "settings"
        // came before "requested".
        settingsId_ = bus_.subscribe ("tx5.variation.settings.changed", [this] (const juce::var& payload)
        {
            order_.add ("settings");
            settings_.push_back (payload);
        });
        requestedId_ = bus_.subscribe ("tx5.variation.requested", [this] (const juce::var&) { order_.add ("requested"); });
        service_ = std::make_unique<VariationTestService> (bus_);
        input_ = makeTempFolder ("enginelab").getChildFile ("hit.wav");
        ASSERT_TRUE (writeAudioFile (input_, makeSine (220.0, 22050.0, 0.2, 1, 0.5f), 22050.0));
        page_ = makePage();
    }

    void TearDown() override
    {
        page_.reset();
        service_.reset();
        // The handlers capture this, so they are removed before the fixture's members go away.
        bus_.unsubscribe ("tx5.variation.settings.changed", settingsId_);
        bus_.unsubscribe ("tx5.variation.requested", requestedId_);
        ServiceLocator::setAppState (nullptr);
        ServiceLocator::shutdown();
    }

    static std::unique_ptr<EngineLabPage> makePage()
    {
        auto page = std::make_unique<EngineLabPage> (InstanceServices::fromLocator());
        page->setSize (1100, 700);
        return page;
    }

    // An unknown name leaves the selection as it was and fails the check at the end. That ASSERT
    // only leaves this helper; the calling test carries on.
    void selectEngine (const juce::String& name)
    {
        auto& box = page_->getEngineBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == name)
                box.setSelectedItemIndex (i, juce::sendNotificationSync);
        ASSERT_EQ (box.getText(), name);
    }

    /** The grid holds that many playable items (not placeholders). */
    bool waitForItems (int count, int timeoutMs = 5000)
    {
        // The count is compared first, so cell 0 is only asked for when it exists. With a count of
        // 0 an empty grid is enough.
        return pumpUntil ([&] {
            auto& grid = page_->getVariationGrid();
            return grid.getNumCells() == count
                   && (count == 0 || dynamic_cast<VariationExpansionGrid::Item*> (grid.getCell (0)) != nullptr);
        }, timeoutMs);
    }

    juce::var lastRequest() const
    {
        const auto requests = service_->requests();
        // A null var means that nothing has been requested yet.
        return requests.empty() ? juce::var() : requests.back();
    }

    ServiceRegistry registry_;
    EventBus bus_;
    std::unique_ptr<VariationTestService> service_;
    std::unique_ptr<EngineLabPage> page_;
    juce::File input_;
    juce::StringArray order_;
    std::vector<juce::var> settings_;
    std::uint64_t settingsId_ = 0;
    std::uint64_t requestedId_ = 0;
};

} // namespace tx5::test
