/*
 * Draws a round version indicator: a still grey info sign when mode_ is upToDate, otherwise a
 * green up arrow that pulses. setMode stores the mode and starts or stops the timer, timerCallback
 * advances pulsePhase_ and asks for a repaint, and paintButton turns that phase into opacity.
 */
#include "core/NotificationButton.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[NotificationButton] " + line);
}

const char* modeName (int mode)
{
    return mode == NotificationButton::updateAvailable ? "UpdateAvailable" : "UpToDate";
}
} // namespace

NotificationButton::NotificationButton() : juce::Button ("Notification")
{
    log ("=== constructor START ===");
    setTooltip ("Version Info");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setVisible (true);
    log (juce::String ("=== constructor END === visible: ") + (isVisible() ? "true" : "false") + ", mode: " + modeName (mode_));
}

void NotificationButton::setMode (int mode)
{
    log ("=== setMode START ===");
    log (juce::String ("  mode: ") + modeName (mode));
    mode_ = mode;

    // The button stays visible in both modes; only the timer differs. pulsePhase_ is not reset, so
    // the pulse goes on from where it stopped.
    if (mode_ != upToDate)
    {
        log ("  Decision: Active mode, starting 30Hz timer and showing");
        setVisible (true);
        startTimerHz (pulseHz);
    }
    else
    {
        log ("  Decision: UpToDate mode, stopping timer, staying visible");
        stopTimer();
        setVisible (true);
    }

    repaint();
    log ("=== setMode END ===");
}

void NotificationButton::timerCallback()
{
    pulsePhase_ += phaseStep;
    // Keeps the phase within one turn instead of letting it grow as long as the timer runs.
    if (pulsePhase_ > fullTurn)
        pulsePhase_ -= fullTurn;
    repaint();
}

void NotificationButton::paintButton (juce::Graphics& g, bool highlighted, bool pressed)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto w = juce::jmax (bounds.getWidth() - 4.0f, 0.0f);
    const auto h = juce::jmax (bounds.getHeight() - 4.0f, 0.0f);
    const juce::Rectangle<float> area (bounds.getX() + 2.0f, bounds.getY() + 2.0f, w, h);
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();

    if (mode_ == upToDate)
    {
        auto base = juce::Colour (0xFF888899);
        if (pressed)
            base = base.brighter (0.3f);
        else if (highlighted)
            base = base.brighter (0.2f);

        g.setColour (base.withAlpha (highlighted ? 0.25f : 0.1f));
        g.fillEllipse (area);
        g.setColour (base.withAlpha (highlighted ? 0.7f : 0.4f));
        g.drawEllipse (area, 1.5f);

        g.setColour (base.withAlpha (highlighted ? 0.9f : 0.5f));
        g.fillEllipse (cx - 1.5f, cy - 0.22f * h, 3.0f, 3.0f);
        g.fillRoundedRectangle (cx - 1.5f, cy - 0.05f * h, 3.0f, 0.28f * h, 1.0f);
        return;
    }

    // The sine moves pulse between 0.5 and 1, so the fill's alpha runs from 0.15 to 0.3 and the
    // ring's from 0.5 to 1.
    const auto pulse = 0.75f + 0.25f * std::sin (pulsePhase_);
    auto base = juce::Colour (0xFF00FF88);
    if (pressed)
        base = base.brighter (0.2f);
    else if (highlighted)
        base = base.brighter (0.15f);

    g.setColour (base.withAlpha (0.3f * pulse));
    g.fillEllipse (area);
    g.setColour (base.withAlpha (pulse));
    g.drawEllipse (area, 1.5f);

    g.setColour (base.withAlpha (pressed ? 1.0f : (highlighted ? 0.95f : 0.85f)));
    const auto d = 0.25f * w;
    juce::Path arrow;
    // With w = 24, d is 6: the head spans 6 above to 1.8 below the centre, and the stem reaches 6
    // below, starting inside the head so no gap shows.
    arrow.addTriangle (cx, cy - d, cx - d, cy + 0.3f * d, cx + d, cy + 0.3f * d);
    g.fillPath (arrow);
    g.fillRoundedRectangle (cx - 1.5f, cy, 3.0f, d, 1.0f);
}

} // namespace tx5
