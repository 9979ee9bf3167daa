#include "core/LogFile.h"

#include "core/platform/UserFolders.h"

namespace tx5
{

juce::File getLogFolderFor (const juce::File& programFile)
{
    if (isInstalledProgramLocation (programFile))
        return getUserDataFolder().getChildFile ("logs");
    return programFile.getParentDirectory().getChildFile ("logs");
}

juce::File getLogFile()
{
    // In the plug-in the program is the host, as with any library loaded into it.
    const auto programFile = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
    auto folder = getLogFolderFor (programFile);
    folder.createDirectory();
    return folder.getChildFile ("tx5_console.log");
}

std::unique_ptr<juce::FileLogger> createStartupLogger (const juce::File& logFile)
{
    logFile.deleteFile();
    return std::make_unique<juce::FileLogger> (logFile, "[TX5] Early startup", 0);
}

} // namespace tx5
