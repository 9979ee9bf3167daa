/*
 * Lets the user pick an output device and a buffer size, and shows the resulting sample rate. Both
 * selectors are filled from the audio service, looked up afresh for each action, and a user's
 * choice travels back to it through the onChange handlers. Choosing a device also refills the
 * sizes and the rate, since both depend on the device. Filling the lists from refreshDeviceList
 * stays silent, so only a real choice or a device change reaches the service's setters.
 */
#include "pages/shell/AudioSettingsPanel.h"

#include "core/AudioDeviceService.h"
#include "core/ServiceRegistry.h"
#include "pages/shell/SettingsPalette.h"

namespace tx5
{

namespace palette = settingsPalette;

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[AudioSettingsPanel] " + text);
}
} // namespace

// The labels and selectors are styled and wired before the first refresh fills them. That refresh
// sends no notifications, so building the panel never runs the change handlers.
AudioSettingsPanel::AudioSettingsPanel (ServiceRegistry* registry) : registry_ (registry)
{
    log ("=== CONSTRUCTOR START ===");
    for (auto* label : { &deviceLabel_, &bufferLabel_, &sampleRateLabel_ })
    {
        label->setFont (juce::Font (14.0f, juce::Font::bold));
        label->setColour (juce::Label::textColourId, palette::text);
    }
    // The rate is the only value the panel shows without a selector, so it gets the accent colour
    // instead of the label colour.
    sampleRateValue_.setFont (juce::Font (14.0f, juce::Font::plain));
    sampleRateValue_.setColour (juce::Label::textColourId, palette::accent);
    for (auto* hint : { &bufferHint_, &deviceHint_ })
    {
        hint->setFont (juce::Font (11.0f, juce::Font::plain));
        hint->setColour (juce::Label::textColourId, palette::secondaryText);
    }
    palette::styleSelector (deviceSelector_, 0.5f);
    palette::styleSelector (bufferSelector_, 0.5f);
    deviceSelector_.onChange = [this] { onDeviceChanged(); };
    bufferSelector_.onChange = [this] { onBufferSizeChanged(); };

    for (auto* child : std::initializer_list<juce::Component*> { &deviceLabel_, &deviceSelector_, &bufferLabel_,
                                                                 &bufferSelector_, &sampleRateLabel_, &sampleRateValue_,
                                                                 &bufferHint_, &deviceHint_ })
        addAndMakeVisible (child);

    refreshDeviceList();
    log ("=== CONSTRUCTOR END ===");
}

// Gives null without a registry, and the callers check for null before use, so the panel can still
// be shown with empty lists.
AudioDeviceService* AudioSettingsPanel::findService() const
{
    return registry_ != nullptr ? registry_->getAs<AudioDeviceService> ("audio") : nullptr;
}

void AudioSettingsPanel::fillBufferSizes (AudioDeviceService& service, juce::NotificationType clearing)
{
    bufferSelector_.clear (clearing);
    const auto sizes = service.getAvailableBufferSizes();
    // The size itself serves as the item id, which lets onBufferSizeChanged read the choice
    // straight from the id: "512 samples" has id 512.
    for (const auto size : sizes)
        bufferSelector_.addItem (juce::String (size) + " samples", size);
    // A size the device does not offer selects nothing.
    const auto current = service.getCurrentBufferSize();
    // Id 0 means no selection in a ComboBox. With sizes 128 and 256 and a current size of 200, the
    // box shows nothing.
    bufferSelector_.setSelectedId (sizes.contains (current) ? current : 0, juce::dontSendNotification);
}

// Rebuilds the device list, then the sizes, then the rate, and can be called again at any time on
// the message thread. Without a service the controls keep what they show.
void AudioSettingsPanel::refreshDeviceList()
{
    log ("Refreshing device list");
    auto* service = findService();
    if (service == nullptr)
    {
        log ("No AudioDeviceService available");
        return;
    }

    // A refresh only lists: a change posted by clearing would set the shown device and size again, reopening the
    // device at its default buffer size whenever the tab is selected.
    deviceSelector_.clear (juce::dontSendNotification);
    const auto names = service->getAvailableDeviceNames();
    // Ids start at 1 because a ComboBox reserves 0 for no selection, so the device at index 2 gets
    // id 3.
    for (int i = 0; i < names.size(); ++i)
        deviceSelector_.addItem (names[i], i + 1);
    const auto current = names.indexOf (service->getCurrentDeviceName());
    // A current device missing from the list gives index -1 and the first entry is shown. This
    // changes only the display; the service is not told.
    deviceSelector_.setSelectedId (current >= 0 ? current + 1 : 1, juce::dontSendNotification);

    fillBufferSizes (*service, juce::dontSendNotification);
    updateSampleRateLabel();
    log ("Device list refreshed: " + juce::String (names.size()) + " devices");
}

void AudioSettingsPanel::onDeviceChanged()
{
    // The item text is the device name as the service listed it, so it can be handed back
    // unchanged.
    const auto name = deviceSelector_.getText();
    log ("Device changed to: " + name);
    auto* service = findService();
    // When the service refuses the device, the sizes and rate on show are left as they were.
    if (service == nullptr || ! service->setPreferredDevice (name))
        return;

    log ("Device set successfully");
    // The clearing posts a change, so the size shown for the new device is applied once afterwards.
    fillBufferSizes (*service, juce::sendNotificationAsync);
    updateSampleRateLabel();
}

void AudioSettingsPanel::onBufferSizeChanged()
{
    // After a device change this runs later from the message queue, when fillBufferSizes has
    // already selected the new device's size, so it reads that size and not the cleared state.
    const auto size = bufferSelector_.getSelectedId();
    log ("Buffer changed to: " + juce::String (size));
    if (auto* service = findService(); service != nullptr && service->setBufferSize (size))
        log ("Buffer size set successfully");
}

void AudioSettingsPanel::updateSampleRateLabel()
{
    auto* service = findService();
    if (service == nullptr)
        return;
    // An open device gives its rate cut to whole hertz, so 44100.0 reads "44100 Hz". With a
    // service but no open device it reads "N/A"; with no service the text stays as it was.
    if (auto* device = service->deviceManager.getCurrentAudioDevice())
        sampleRateValue_.setText (juce::String ((int) device->getCurrentSampleRate()) + " Hz", juce::dontSendNotification);
    else
        sampleRateValue_.setText ("N/A", juce::dontSendNotification);
}

void AudioSettingsPanel::paint (juce::Graphics& g)
{
    // The cards are painted here but their contents are placed in resized, so the heights must
    // match in both: 50 for the heading and its gap, 100 for a card, 15 between cards. The cards
    // thus span 50 to 150 and 165 to 265.
    auto area = getLocalBounds();
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.setColour (palette::text);
    g.drawText ("AUDIO SETTINGS", area.getX() + 5, area.getY(), area.getWidth() - 10, 40, juce::Justification::centredLeft);
    area.removeFromTop (40 + 10);
    palette::drawCard (g, area.removeFromTop (100), 0.2f);
    area.removeFromTop (15);
    palette::drawCard (g, area.removeFromTop (100), 0.2f);
}

void AudioSettingsPanel::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (50);

    // Of the card's 100 px, the margins leave 80. The device row, hint and gaps take 30 + 5 + 20 +
    // 10 = 65, so the rate row gets the remaining 15 rather than its full 25.
    auto first = area.removeFromTop (100).reduced (10);
    const auto innerWidth = first.getWidth();
    auto deviceRow = first.removeFromTop (30);
    deviceLabel_.setBounds (deviceRow.removeFromLeft (120));
    deviceRow.removeFromLeft (10);
    // withWidth keeps the left edge and replaces the width. In a 500 px wide panel the inner width
    // is 480, and the selector stops at its 300 px cap.
    deviceSelector_.setBounds (deviceRow.withWidth (juce::jmin (innerWidth - 120, 300)));
    first.removeFromTop (5);
    deviceHint_.setBounds (first.removeFromTop (20));
    first.removeFromTop (10);
    auto rateRow = first.removeFromTop (juce::jmin (first.getHeight(), 25));
    sampleRateLabel_.setBounds (rateRow.removeFromLeft (120));
    rateRow.removeFromLeft (10);
    sampleRateValue_.setBounds (rateRow.withWidth (juce::jmin (innerWidth - 120, 150)));

    area.removeFromTop (15);
    // Starts at 165, the top of the second card painted in paint.
    auto second = area.removeFromTop (100).reduced (10);
    auto bufferRow = second.removeFromTop (30);
    bufferLabel_.setBounds (bufferRow.removeFromLeft (120));
    bufferRow.removeFromLeft (10);
    bufferSelector_.setBounds (bufferRow.withWidth (juce::jmin (second.getWidth() - 120, 200)));
    second.removeFromTop (5);
    bufferHint_.setBounds (second.removeFromTop (20));
}

} // namespace tx5
