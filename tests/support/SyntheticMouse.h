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

} // namespace tx5::test
