#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tx5
{

class ServiceRegistry;
class MidiMappingService;

class EventBus;

/** The "press a MIDI key" prompt over the S-Mode page: arms the MIDI mapping service's S-Mode learning,
    takes the first note 0..127 of "smode.midi.learn.assigned", hands it on and disarms. A click cancels.
    Message thread. */
class SModeMidiLearnOverlay final : public juce::Component
{
public:
    /** Arms the "midi.mapping" service of the registry and listens on the bus. */
    SModeMidiLearnOverlay (EventBus* bus, ServiceRegistry* registry);
    ~SModeMidiLearnOverlay() override;

    std::function<void (int stem, int segment, int note)> onAssigned;

    void show (int stem, int segment, const juce::String& stemName);
    void dismiss();

    int getStem() const noexcept { return stem_; }
    int getSegment() const noexcept { return segment_; }
    /** The stem line of the prompt. */
    juce::String getPromptLine() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void handleAssigned (const juce::var& payload);

    MidiMappingService* midiService() const;

    EventBus* bus_ = nullptr;
    ServiceRegistry* registry_ = nullptr;
    std::uint64_t token_ = 0;
    int stem_ = -1;
    int segment_ = -1;
    juce::String stemName_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SModeMidiLearnOverlay)
};

} // namespace tx5
