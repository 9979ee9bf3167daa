/*
 * Covers its parent with a prompt while a MIDI note is being learned for one segment. show()
 * stores the target and starts learning in the mapping service; the bus event then brings the note
 * to handleAssigned, which passes it to onAssigned and closes the prompt through dismiss(). A
 * click closes it the same way without a note. The bus subscription lasts from constructor to
 * destructor, so visibility decides whether an event counts.
 */
#include "pages/smode/SModeMidiLearnOverlay.h"

#include "core/EventBus.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

SModeMidiLearnOverlay::SModeMidiLearnOverlay (EventBus* bus, ServiceRegistry* registry) : bus_ (bus), registry_ (registry)
{
    setOpaque (false);
    setAlwaysOnTop (true);
    setVisible (false);
    // Clicks anywhere on the overlay come here and not to the page beneath, which is what makes a
    // click cancel.
    setInterceptsMouseClicks (true, false);
    if (bus_ != nullptr)
    {
        // The callback tests this pointer first, so a call that arrives after the overlay is
        // deleted does nothing.
        juce::Component::SafePointer<SModeMidiLearnOverlay> self (this);
        token_ = bus_->subscribe ("smode.midi.learn.assigned",
                                  [self] (const juce::var& payload)
                                  {
                                      if (self != nullptr)
                                          self->handleAssigned (payload);
                                  });
    }
}

SModeMidiLearnOverlay::~SModeMidiLearnOverlay()
{
    if (bus_ != nullptr && token_ != 0)
        bus_->unsubscribe ("smode.midi.learn.assigned", token_);
}

void SModeMidiLearnOverlay::show (int stem, int segment, const juce::String& stemName)
{
    stem_ = stem;
    segment_ = segment;
    stemName_ = stemName;
    if (auto* midi = midiService())
        midi->beginMidiLearnForSMode();
    setVisible (true);
    toFront (false);
    repaint();
    log (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 [SModeMidiLearn] Overlay shown: stem=") + juce::String (stem) + " seg="
         + juce::String (segment) + " (" + stemName + ")");
}

void SModeMidiLearnOverlay::dismiss()
{
    // Learning is ended only if it is still on, as dismiss() also runs after a note was taken or
    // when nothing was shown.
    if (auto* midi = midiService(); midi != nullptr && midi->isLearning())
        midi->endMidiLearn();
    setVisible (false);
    stem_ = -1;
    segment_ = -1;
}

void SModeMidiLearnOverlay::handleAssigned (const juce::var& payload)
{
    // Events that arrive while the prompt is hidden are ignored, since there is no target segment
    // then.
    if (! isVisible() || ! payload.isObject() || ! payload.hasProperty ("noteNumber"))
        return;
    const int note = payload.getProperty ("noteNumber", -1);
    if (note < 0 || note > 127)
        return;
    log (juce::String::fromUTF8 ("\xe2\x9c\x85 [SModeMidiLearn] Note received: ") + juce::String (note) + " for stem="
         + juce::String (stem_) + " seg=" + juce::String (segment_));
    const int stem = stem_, segment = segment_;
    // Runs before dismiss(), while the prompt is still visible. A show() called from inside this
    // callback would therefore be closed again straight after.
    if (onAssigned)
        onAssigned (stem, segment, note);
    dismiss();
}

juce::String SModeMidiLearnOverlay::getPromptLine() const
{
    // Segment indices start at 0 and are shown from 1.
    return stemName_ + " - Segment " + juce::String (segment_ + 1);
}

void SModeMidiLearnOverlay::mouseDown (const juce::MouseEvent&)
{
    dismiss();
}

void SModeMidiLearnOverlay::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (0xff000000).withAlpha (0.7f));
    // The size is what remains after equal margins, so rounding doesn't push the panel off centre:
    // 101 wide gives margins of 25 and a panel of 51.
    const juce::Rectangle<int> panel (w / 4, h / 3, std::max (0, w - 2 * (w / 4)), std::max (0, h - 2 * (h / 3)));
    g.setColour (juce::Colour (0xff1e1e3a));
    g.fillRoundedRectangle (panel.toFloat(), 12.0f);
    g.setColour (juce::Colour (0xff5555aa));
    g.drawRoundedRectangle (panel.toFloat(), 12.0f, 2.0f);

    auto text = panel.reduced (20);
    // Each call cuts its gap and its row off the top of text, so the order of calls is the order
    // on screen. In a low window the last rows shrink to whatever height is left.
    const auto row = [&g, &text] (const juce::String& line, juce::Colour colour, juce::Font font, int height, int gapBefore)
    {
        text.removeFromTop (gapBefore);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (line, text.removeFromTop (std::min (height, text.getHeight())), juce::Justification::centred, true);
    };
    row (juce::String::charToString ((juce::juce_wchar) 0x266B), juce::Colour (0xffffffff), juce::Font (32.0f), 40, 0);
    row ("Press a MIDI key to assign...", juce::Colour (0xffffffff), juce::Font (16.0f, juce::Font::bold), 24, 8);
    row (getPromptLine(), juce::Colour (0xffd3d3d3), juce::Font (13.0f), 20, 12);
    row ("Click anywhere to cancel", juce::Colour (0xff808080), juce::Font (11.0f), 16, 16);
}

MidiMappingService* SModeMidiLearnOverlay::midiService() const
{
    return registry_ != nullptr ? registry_->getAs<MidiMappingService> ("midi.mapping") : nullptr;
}

} // namespace tx5
