#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5::test
{

/** A synthetic mouse event on the component at a local position. */
inline juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<int> position,
                                        juce::Point<int> downPosition, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                        bool dragged = false)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             juce::Time::getCurrentTime(), downPosition.toFloat(), juce::Time::getCurrentTime(), 1,
                             dragged);
}

/** A press and release at the same local position, as a left click gives them. */
inline void click (juce::Component& component, juce::Point<int> position,
                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    component.mouseDown (makeMouseEvent (component, position, position, mods));
    component.mouseUp (makeMouseEvent (component, position, position, mods));
}

/** A left click at a position of a component on the desktop, sent through its window as the system's mouse
    sends it: the component the point shows gets it (with its parents' mouse listeners), as a user's click.
    False when the component has no window of its own. */
inline bool clickThroughWindow (juce::Component& window, juce::Point<int> position)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || &peer->getComponent() != &window)
        return false;
    const auto at = position.toFloat();
    for (const auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    return true;
}

} // namespace tx5::test
