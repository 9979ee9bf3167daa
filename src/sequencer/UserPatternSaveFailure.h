#pragma once

namespace tx5
{

/** The warning a learn shows when the user pattern store could not write its file: the learned patterns stay
    in memory only. Message thread. */
void showUserPatternSaveFailure();

} // namespace tx5
