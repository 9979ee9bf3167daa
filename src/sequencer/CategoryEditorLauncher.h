#pragma once

#include <functional>

namespace tx5
{

/** Opens the category editor on the custom category store. Tests install a launcher in its place.
    Message thread. */
struct CategoryEditorLauncher
{
    static void open();
    static void setLauncher (std::function<void()> launcher);
};

} // namespace tx5
