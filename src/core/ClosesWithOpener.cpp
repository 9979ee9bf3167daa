/*
 * Listens to a window's openers and deletes the window as soon as one of them goes. Both sides are
 * held through safe pointers, so one that was deleted earlier simply reads as null. Tying again
 * drops the earlier ties.
 */
#include "core/ClosesWithOpener.h"

namespace tx5
{

ClosesWithOpener::~ClosesWithOpener()
{
    untie();
}

void ClosesWithOpener::tie (std::initializer_list<juce::Component*> openers, juce::Component* window)
{
    untie();
    if (window == nullptr)
        return;
    window_ = window;
    for (auto* opener : openers)
    {
        if (opener == nullptr)
            continue;
        openers_.emplace_back (opener);
        opener->addComponentListener (this);
    }
}

void ClosesWithOpener::untie()
{
    for (auto& opener : openers_)
        if (auto* component = opener.getComponent())
            component->removeComponentListener (this);
    openers_.clear();
    window_ = nullptr;
}

void ClosesWithOpener::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    // Taken before untie(), which clears window_; a window already gone gives null, and deleting
    // null does nothing.
    auto* window = window_.getComponent();
    untie();
    // The window's content owns this object: nothing of it is touched after the delete.
    delete window;
}

} // namespace tx5
