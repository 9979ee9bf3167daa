#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5::tx4juce
{

/** Shows a menu of a section; the result (0 when dismissed) arrives later on the message thread. */
using MenuPresenter = std::function<void (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                          std::function<void (int result)> done)>;

/** Shows the menu asynchronously, or hands it to the presenter a live ScopedMenuPresenter installed.
    Message thread. */
void showSectionMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                      std::function<void (int result)> done);

/** Receives the sections' menus instead of the screen while it lives (tests answer them); the previous
    presenter comes back afterwards. Message thread. */
class ScopedMenuPresenter
{
public:
    explicit ScopedMenuPresenter (MenuPresenter presenter);
    ~ScopedMenuPresenter();

    ScopedMenuPresenter (const ScopedMenuPresenter&) = delete;
    ScopedMenuPresenter& operator= (const ScopedMenuPresenter&) = delete;

private:
    MenuPresenter previous_;
};

} // namespace tx5::tx4juce
