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

} // namespace tx5::test
