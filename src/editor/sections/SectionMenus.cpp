/*
 * Sends section menus through one replaceable function object: showSectionMenu calls it when one
 * is set and otherwise opens the popup itself, while ScopedMenuPresenter swaps one in and puts the
 * previous one back.
 */
#include "editor/sections/SectionMenus.h"

#include <utility>

namespace tx5::tx4juce
{
namespace
{
MenuPresenter& installedPresenter()
{
    static MenuPresenter presenter;
    return presenter;
}
} // namespace

void showSectionMenu (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                      std::function<void (int result)> done)
{
    if (auto& presenter = installedPresenter())
    {
        presenter (menu, options, std::move (done));
        return;
    }
    // showMenuAsync is not const, so it needs a copy of the menu.
    juce::PopupMenu shown (menu);
    shown.showMenuAsync (options, std::move (done));
}

ScopedMenuPresenter::ScopedMenuPresenter (MenuPresenter presenter)
    : previous_ (std::exchange (installedPresenter(), std::move (presenter)))
{
}

ScopedMenuPresenter::~ScopedMenuPresenter()
{
    installedPresenter() = std::move (previous_);
}

} // namespace tx5::tx4juce
