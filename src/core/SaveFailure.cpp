/*
 * Shows the save warning without blocking, at most once per notice.
 */
#include "core/SaveFailure.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

void showSaveFailure (const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Save Failed", message, "OK");
}

std::shared_ptr<SaveFailureNotice> SaveFailureNotice::make (juce::String message)
{
    return std::make_shared<SaveFailureNotice> (std::move (message));
}

void SaveFailureNotice::report()
{
    // exchange returns the old value, so when two parts fail at once exactly one sees false and
    // goes on.
    if (reported_.exchange (true))
        return;
    // The queued call holds its own copy of the message, so it does not need the notice to live
    // on.
    if (juce::MessageManager::existsAndIsCurrentThread())
        showSaveFailure (message_);
    else
        juce::MessageManager::callAsync ([message = message_] { showSaveFailure (message); });
}

} // namespace tx5
