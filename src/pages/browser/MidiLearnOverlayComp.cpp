/*
 * Draws the prompt shown while a sample waits for its MIDI key and turns a click into a cancel.
 * The click first ends the learn in the service, then runs the dismiss callback; a missing
 * registry or service skips only the first step, so the overlay can still be closed.
 */
#include "pages/browser/MidiLearnOverlayComp.h"

#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"

namespace tx5
{

MidiLearnOverlayComp::MidiLearnOverlayComp (const juce::String& fileName, std::function<void()> onDismiss,
                                            ServiceRegistry* registry)
    : registry_ (registry), fileName_ (fileName), onDismiss_ (std::move (onDismiss))
{
}

MidiLearnOverlayComp::~MidiLearnOverlayComp() = default;

void MidiLearnOverlayComp::mouseDown (const juce::MouseEvent&)
{
    if (auto* registry = registry_)
        if (auto* midi = registry->getAs<MidiMappingService> ("midi.mapping"))
            midi->endMidiLearn();

    // The callback deletes this overlay: call a copy and touch nothing afterwards.
    if (auto dismiss = onDismiss_)
        dismiss();
}

void MidiLearnOverlayComp::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    g.fillAll (juce::Colours::black.withAlpha (0.75f));

    // Centres the box by integer halves: a 1000 x 600 page gives x = 500 - 180 = 320 and y = 300 -
    // 70 = 230. A page narrower than 360 gives a negative x, and the box is cut at both sides.
    const auto x = w / 2 - boxWidth / 2;
    const auto y = h / 2 - boxHeight / 2;
    const juce::Rectangle<float> box ((float) x, (float) y, (float) boxWidth, (float) boxHeight);
    g.setColour (juce::Colour (0xff1a1a2e));
    g.fillRoundedRectangle (box, 12.0f);
    g.setColour (juce::Colour (0xff2196f3));
    g.drawRoundedRectangle (box, 12.0f, 2.0f);

    g.setFont (juce::Font (28.0f, juce::Font::bold));
    // Drawn in the outline's blue, which is still the current colour here.
    g.drawText (juce::String::charToString (static_cast<juce::juce_wchar> (0x266b)), x, y + 12, boxWidth, 40,
                juce::Justification::centred);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText ("Press a MIDI key to assign...", x, y + 48, boxWidth, 24, juce::Justification::centred);

    g.setColour (juce::Colour (0xff90caf9));
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    g.drawText ("\"" + fileName_ + "\"", x, y + 74, boxWidth, 20, juce::Justification::centred);

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText ("Click anywhere to cancel", x, y + 100, boxWidth, 20, juce::Justification::centred);
}

} // namespace tx5
