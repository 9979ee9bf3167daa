#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

class ServiceRegistry;

/** The dimmed layer over the browser page while a sample waits for a MIDI key: a box with the sample's name.
    A click anywhere ends the learn and dismisses it. Message thread. */
class MidiLearnOverlayComp final : public juce::Component
{
public:
    /** A click ends the learn of the registry's "midi.mapping" service. */
    MidiLearnOverlayComp (const juce::String& fileName, std::function<void()> onDismiss, ServiceRegistry* registry);
    ~MidiLearnOverlayComp() override;

    /** Ends the service's learn when "midi.mapping" is registered, then dismisses (which may delete this). */
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    const juce::String& getFileName() const noexcept { return fileName_; }

    static constexpr int boxWidth = 360;
    static constexpr int boxHeight = 140;

private:
    ServiceRegistry* const registry_;
    juce::String fileName_;
    std::function<void()> onDismiss_;

    JUCE_DECLARE_NON_COPYABLE (MidiLearnOverlayComp)
};

} // namespace tx5
