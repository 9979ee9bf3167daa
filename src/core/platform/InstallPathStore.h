#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The plug-in's recorded install folder: the file "install_path" in the per-user folder stands in for
    the registry value an installer would write. */
struct InstallPathStore
{
    /** Empty when nothing is recorded. */
    static juce::String read();
    static bool write (const juce::String& installFolder);
};

} // namespace tx5
