#include "pages/browser/StoredClassifications.h"
#include "support/FuzzEnvironment.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    // The two stored values, as the settings file gives them: the input up to a line break is the first.
    // Made as the settings file's text is read: bytes that are no UTF-8 are taken as Windows-1252, and the XML
    // reader writes every character afresh (JUCE keeps an overlong form such as C0 89 as it is, and a part-copy
    // of such a text overruns its buffer).
    const auto text = juce::String (juce::String::createStringFromData (data, static_cast<int> (size)).toUTF32());
    const auto split = text.indexOfChar ('\n');
    const auto samples = split >= 0 ? text.substring (0, split) : text;
    const auto folders = split >= 0 ? text.substring (split + 1) : juce::String();

    const auto stored = tx5::StoredClassifications::parse (samples, folders);
    std::set<juce::String> paths;
    for (const auto& [path, category] : stored.categoryByPath)
        paths.insert (path);
    tx5::StoredClassifications::formatSamples (paths, stored.categoryByPath, stored.colourByPath);
    tx5::StoredClassifications::formatFolders (stored.folderColourByPath);
    return 0;
}
