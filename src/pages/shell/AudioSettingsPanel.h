#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

class AudioDeviceService;
class ServiceRegistry;

/** The "Audio" tab of the settings dialog: output device, buffer size and the device's sample rate, acting on
    the registry's "audio" service when there is one. Message thread. */
class AudioSettingsPanel final : public juce::Component
{
public:
    explicit AudioSettingsPanel (ServiceRegistry* registry);
    ~AudioSettingsPanel() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void refreshDeviceList();
    void onDeviceChanged();
    void onBufferSizeChanged();
    void updateSampleRateLabel();

    juce::ComboBox& getDeviceSelector() noexcept { return deviceSelector_; }
    juce::ComboBox& getBufferSelector() noexcept { return bufferSelector_; }
    juce::String getSampleRateText() const { return sampleRateValue_.getText(); }

private:
    AudioDeviceService* findService() const;
    /** Lists the device's sizes and selects the current one; clearing notifies as asked. */
    void fillBufferSizes (AudioDeviceService& service, juce::NotificationType clearing);

    ServiceRegistry* registry_;
    juce::Label deviceLabel_ { {}, "Output Device" };
    juce::ComboBox deviceSelector_;
    juce::Label bufferLabel_ { {}, "Buffer Size" };
    juce::ComboBox bufferSelector_;
    juce::Label sampleRateLabel_ { {}, "Sample Rate" };
    juce::Label sampleRateValue_ { {}, "---" };
    juce::Label bufferHint_ { {}, "Lower = less latency, higher CPU. Higher = more stable." };
    juce::Label deviceHint_ { {}, "Select your audio output device for sample preview." };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioSettingsPanel)
};

} // namespace tx5
