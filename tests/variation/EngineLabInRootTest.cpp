/*
 * Builds the whole root component, generates on its Engine Lab page and looks at the browser page
 * for the effect. The two pages are not linked by the test itself: the fixture gives the root one
 * registry and one bus through the locator.
 */
#include "core/root/RootComponent.h"

#include "core/EventBus.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

class EngineLabInRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The locator must be filled before a test builds its root from it. TearDown empties it
        // before the registry and bus are destroyed.
        ServiceLocator::initialise (&registry_, &bus_);
        setWebServiceBaseUrl ("http://127.0.0.1:9"); // the home page's banner fetch fails at once
    }
    void TearDown() override { ServiceLocator::shutdown(); }

    ServiceRegistry registry_;
    EventBus bus_;
};

TEST_F (EngineLabInRoot, PageFiveIsTheLabAndItsGenerateSetsTheBrowsersDefaultEngine)
{
    RootComponent root { InstanceServices::fromLocator() };
    root.setSize (1100, 750);
    root.switchTo (RootComponent::engineLabPage);
    auto* lab = dynamic_cast<EngineLabPage*> (root.getPage (RootComponent::engineLabPage));
    ASSERT_NE (lab, nullptr);
    EXPECT_TRUE (lab->isVisible());
    EXPECT_FALSE (lab->getBounds().isEmpty());

    auto* browser = dynamic_cast<SampleBrowserPage*> (root.getPage (RootComponent::browserPage));
    ASSERT_NE (browser, nullptr);
    const auto input = test::makeTempFolder ("rootlab").getChildFile ("snare.wav");
    ASSERT_TRUE (test::writeAudioFile (input, test::makeNoiseBursts ({ 0.0 }, 0.1, 22050.0, 0.2), 22050.0));
    lab->fileChosen (input);
    lab->getEngineBox().setSelectedId (8, juce::sendNotificationSync);
    ASSERT_EQ (lab->getEngineBox().getText(), "ddsp_noise");
    lab->generateVariations();
    test::pumpMessages (20);
    // Nothing here gave sample 123 an engine, so the manager answers with its default. Combo ids
    // start at 1 and engine indices at 0, so id 8 becomes 7.
    EXPECT_EQ (browser->getEngineColorManager().getEngineForSample (123), 7);
}

} // namespace
} // namespace tx5
