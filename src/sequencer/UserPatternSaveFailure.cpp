/*
 * Hands one fixed message, naming the file and how long the patterns last, to the shared warning.
 */
#include "sequencer/UserPatternSaveFailure.h"

#include "core/SaveFailure.h"

namespace tx5
{

void showUserPatternSaveFailure()
{
    showSaveFailure ("The patterns could not be written to your pattern library (user_patterns.json). They stay "
                     "available until the program closes.");
}

} // namespace tx5
