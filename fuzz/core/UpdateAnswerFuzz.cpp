/*
 * Takes the input as the text of an update check's answer and parses it, then parses the latest
 * version left in the result.
 */
#include "core/UpdateCheckService.h"

#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    const auto body = juce::String::createStringFromData (data, (int) size);

    tx5::UpdateInfo info;
    info.currentVersion = tx5::UpdateCheckService::reportedVersion;
    tx5::UpdateCheckService::parseResponse (body, info);
    tx5::UpdateCheckService::parseVersion (info.latestVersion);
    return 0;
}
