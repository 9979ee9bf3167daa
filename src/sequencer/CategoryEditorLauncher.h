#pragma once

#include <functional>

namespace tx5
{

/** Opens the category editor on the custom category store. The editor dialog is not part of this build yet:
    until a launcher is installed, opening only logs. Message thread. */
struct CategoryEditorLauncher
{
    static void open();
    static void setLauncher (std::function<void()> launcher);
};

} // namespace tx5
