#include "sequencer/UserPatternSaveFailure.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

void showUserPatternSaveFailure()
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Save Failed",
                                            "The patterns could not be written to your pattern library "
                                            "(user_patterns.json). They stay available until the program closes.",
                                            "OK");
}

} // namespace tx5
