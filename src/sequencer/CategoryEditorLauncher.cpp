#include "sequencer/CategoryEditorLauncher.h"

#include <juce_core/juce_core.h>

namespace tx5
{

namespace
{
std::function<void()>& launcher()
{
    static std::function<void()> installed;
    return installed;
}
} // namespace

void CategoryEditorLauncher::open()
{
    if (launcher())
        launcher()();
    else
        juce::Logger::writeToLog ("[StepSequencer] Category editor is not available");
}

void CategoryEditorLauncher::setLauncher (std::function<void()> newLauncher)
{
    launcher() = std::move (newLauncher);
}

} // namespace tx5
