#include "core/platform/UserFolders.h"
#include "pages/browser/StoredClassifications.h"
#include "patterns/RecentCategories.h"
#include "support/FuzzEnvironment.h"

// "Tobrix5.settings" and "Tobrix5.ini" as JUCE's PropertiesFile reads them (both hold the input), the values
// the program reads from them, and one writer's change: every other key stays as it was read.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // JUCE's XML reader grows a value one escaped character at a time: past some tens of kilobytes a fuzzed
    // value costs it seconds, which is JUCE's cost and not what this target looks for.
    if (size > 64 * 1024)
        return 0;
    tx5::fuzz::prepareEnvironment();
    for (const auto* suffix : { ".settings", ".ini" })
    {
        const auto file = tx5::getSettingsFile (suffix);
        tx5::fuzz::writeInput (file, data, size);

        const auto before = tx5::openSettings (suffix);
        const auto keys = before->getAllProperties();
        before->getIntValue ("mlRetrainInterval", 20);
        before->getDoubleValue ("variationMutationRate", 1.0);
        before->getBoolValue ("mentor.helperVisible", true);
        juce::StringArray recents;
        recents.addLines (before->getValue ("recent_files"));
        tx5::StoredClassifications::parse (before->getValue (tx5::StoredClassifications::sampleKey),
                                           before->getValue (tx5::StoredClassifications::folderKey));
        tx5::RecentCategories::load();

        const juce::String key ("tx5.fuzz.written");
        if (! tx5::updateSettings (suffix, [&key] (juce::PropertiesFile& settings) { settings.setValue (key, 1); }))
            continue; // a file it would not write over
        const auto after = tx5::openSettings (suffix);
        for (int i = 0; i < keys.size(); ++i)
            if (keys.getAllKeys()[i] != key && after->getValue (keys.getAllKeys()[i]) != keys.getAllValues()[i])
                __builtin_trap();
        if (after->getIntValue (key) != 1)
            __builtin_trap();

        for (const auto& backup : file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                            file.getFileName() + ".bak*"))
            backup.deleteFile();
    }
    return 0;
}
