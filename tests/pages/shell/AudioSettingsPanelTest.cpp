#include "pages/shell/AudioSettingsPanel.h"

#include "core/ServiceLocator.h"
#include "pages/shell/SettingsTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace tx5
{

TEST (AudioSettingsPanel, ListsDevicesAndSizesOfTheCurrentDevice)
{
    test::SettingsServices services (true, { "Speakers", "Headphones", "Line Out" });
    ASSERT_TRUE (services.audio()->setPreferredDevice ("Headphones"));
    ASSERT_TRUE (services.audio()->setBufferSize (256));
    AudioSettingsPanel panel { ServiceLocator::getRegistry() };

    auto& devices = panel.getDeviceSelector();
    ASSERT_EQ (devices.getNumItems(), 3);
    EXPECT_EQ (devices.getItemText (0), "Speakers");
    EXPECT_EQ (devices.getItemId (0), 1);
    EXPECT_EQ (devices.getItemId (2), 3);
    EXPECT_EQ (devices.getSelectedId(), 2);

    auto& sizes = panel.getBufferSelector();
    ASSERT_EQ (sizes.getNumItems(), 3);
    EXPECT_EQ (sizes.getItemText (1), "256 samples");
    EXPECT_EQ (sizes.getItemId (1), 256);
    EXPECT_EQ (sizes.getSelectedId(), 256);

    const auto rate = (int) services.device()->getCurrentSampleRate();
    EXPECT_EQ (panel.getSampleRateText(), juce::String (rate) + " Hz");
}

TEST (AudioSettingsPanel, ACurrentSizeTheDeviceDoesNotOfferSelectsNothing)
{
    test::SettingsServices services (true);
    ASSERT_NE (services.device(), nullptr);
    services.device()->bufferSizes = { 256, 1024 };
    AudioSettingsPanel panel { ServiceLocator::getRegistry() };
    EXPECT_EQ (panel.getBufferSelector().getNumItems(), 2);
    EXPECT_EQ (panel.getBufferSelector().getSelectedId(), 0);
    EXPECT_EQ (panel.getBufferSelector().getText(), juce::String());
}

TEST (AudioSettingsPanel, WithoutADeviceTheRateIsNotAvailable)
{
    test::SettingsServices services (true, {});
    AudioSettingsPanel panel { ServiceLocator::getRegistry() };
    EXPECT_EQ (panel.getDeviceSelector().getNumItems(), 0);
    EXPECT_EQ (panel.getSampleRateText(), "N/A");
}

TEST (AudioSettingsPanel, ADeviceChangeRebuildsTheSizesAndAppliesTheShownOneOnce)
{
    test::SettingsServices services (true);
    AudioSettingsPanel panel { ServiceLocator::getRegistry() };
    test::LogCapture logs;

    panel.getDeviceSelector().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (logs.contains ("[AudioSettingsPanel] Device changed to: Headphones"));
    EXPECT_TRUE (logs.contains ("[AudioSettingsPanel] Device set successfully"));
    EXPECT_EQ (services.audio()->getCurrentDeviceName(), "Headphones");
    EXPECT_EQ (panel.getBufferSelector().getSelectedId(), services.audio()->getCurrentBufferSize());

    ASSERT_TRUE (test::pumpUntil ([&] { return logs.contains ("[AudioSettingsPanel] Buffer size set successfully"); }));
    test::pumpMessages (50);
    EXPECT_EQ (logs.count ("[AudioSettingsPanel] Buffer changed to: "), 1);

    // A name the service refuses changes nothing else.
    logs.clear();
    panel.getDeviceSelector().addItem ("Gone", 9);
    panel.getDeviceSelector().setSelectedId (9, juce::sendNotificationSync);
    test::pumpMessages (50);
    EXPECT_TRUE (logs.contains ("[AudioSettingsPanel] Device changed to: Gone"));
    EXPECT_FALSE (logs.contains ("Device set successfully"));
    EXPECT_FALSE (logs.contains ("Buffer changed to"));
    EXPECT_EQ (services.audio()->getCurrentDeviceName(), "Headphones");
}

} // namespace tx5
