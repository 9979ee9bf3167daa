#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <vector>

namespace tx5
{

/** Deletes a window when a component it depends on is deleted: the window that opened it, or the page whose
    instance's services its content uses (a dialog of a plug-in editor's page must not outlive the editor's
    instance). The window's content owns it. Message thread. */
class ClosesWithOpener final : private juce::ComponentListener
{
public:
    ClosesWithOpener() = default;
    ~ClosesWithOpener() override;

    /** From now on the window is deleted when any of the openers is (null ones are skipped); nothing when the
        window is null. */
    void tie (std::initializer_list<juce::Component*> openers, juce::Component* window);

private:
    void componentBeingDeleted (juce::Component& component) override;
    void untie();

    std::vector<juce::Component::SafePointer<juce::Component>> openers_;
    juce::Component::SafePointer<juce::Component> window_;

    JUCE_DECLARE_NON_COPYABLE (ClosesWithOpener)
};

} // namespace tx5
