/*
 * Runs an installed function or, when none is set, shows the category editor dialog; setting an
 * empty function brings the dialog back.
 */
#include "sequencer/CategoryEditorLauncher.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/editor/CategoryEditorDialog.h"

namespace tx5
{

namespace
{
std::function<void()>& launcher()
{
    // Constructed on first use, so it is ready whichever function is called first.
    static std::function<void()> installed;
    return installed;
}
} // namespace

void CategoryEditorLauncher::open()
{
    if (launcher())
        launcher()();
    else
        CategoryEditorDialog::showDialog (CustomCategoryManager::getInstance());
}

void CategoryEditorLauncher::setLauncher (std::function<void()> newLauncher)
{
    launcher() = std::move (newLauncher);
}

} // namespace tx5
