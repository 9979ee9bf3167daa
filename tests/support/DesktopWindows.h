#pragma once

#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5::test
{

/** The desktop window of that type and name (a DialogWindow by its title, an AlertWindow by its title), or null. */
template <typename WindowType>
WindowType* findDesktopWindow (const juce::String& name)
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* window = dynamic_cast<WindowType*> (juce::Desktop::getInstance().getComponent (i)))
            if (window->getName() == name)
                return window;
    return nullptr;
}

/** Runs the message loop until a window of that type and name shows up; null when none does. */
template <typename WindowType>
WindowType* waitForDesktopWindow (const juce::String& name)
{
    WindowType* found = nullptr;
    pumpUntil ([&] { return (found = findDesktopWindow<WindowType> (name)) != nullptr; }, 2000);
    return found;
}

/** Runs the message loop until no window of that name is left; true when none is. */
inline bool windowGoes (const juce::String& name)
{
    return pumpUntil ([name] { return findDesktopWindow<juce::TopLevelWindow> (name) == nullptr; }, 2000);
}

} // namespace tx5::test
