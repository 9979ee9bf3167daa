/*
 * Turns the browser's per-path analysis results into one JSON text and back, and moves that text
 * to and from disk through UserFile. Saving goes from the ordered map to a JSON tree, to text, to
 * file. Loading from a text or from a file ends in the same reader, which checks shape and version
 * before it fills a hash map. A refused document gives null, while one of the right version
 * without usable entries gives an empty map, so callers can tell the two apart.
 */
#include "pages/browser/BrowserAnalysisCache.h"

#include "core/StoredNumbers.h"
#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Written by analysisCacheToJson and demanded by analysisCacheFrom; raising it makes the loader
// refuse files written before.
constexpr int cacheVersion = 1;
} // namespace

// Compares metadata only and never opens the file. Existence is tested first because JUCE reports
// time 0 and size 0 for a missing file, which a default entry would match.
bool AnalysisCacheEntry::isValidFor (const juce::File& file) const
{
    return file.existsAsFile() && file.getLastModificationTime().toMilliseconds() == fileModTime && file.getSize() == fileSize;
}

juce::File getAnalysisCacheFile()
{
    return getUserDataFolder().getChildFile ("cache").getChildFile ("analysis_cache.json");
}

juce::String analysisCacheToJson (const AnalysisCacheMap& entries, juce::Time created)
{
    // The raw pointer gains its owner when it is wrapped in a juce::var further down;
    // DynamicObject is reference counted.
    auto* entriesObject = new juce::DynamicObject();
    for (const auto& [path, entry] : entries)
    {
        auto* object = new juce::DynamicObject();
        // juce::var stores doubles, not floats, so the value is widened here and narrowed again on
        // loading.
        object->setProperty ("frequency", static_cast<double> (entry.frequency));
        object->setProperty ("color", entry.color.toString());
        object->setProperty ("subType", entry.subType);
        object->setProperty ("mlCategory", entry.mlCategory);
        object->setProperty ("mlConfidence", static_cast<double> (entry.mlConfidence));
        object->setProperty ("wasMLConfident", entry.wasMLConfident);
        object->setProperty ("isSilent", entry.isSilent);
        object->setProperty ("isLoop", entry.isLoop);
        object->setProperty ("fileModTime", entry.fileModTime);
        object->setProperty ("fileSize", entry.fileSize);
        entriesObject->setProperty (juce::Identifier (path), juce::var (object));
    }

    // DynamicObject keeps properties in insertion order, so the order of these calls is the order
    // in the text.
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", cacheVersion);
    root->setProperty ("created", created.toISO8601 (true));
    root->setProperty ("entries", juce::var (entriesObject));
    return juce::JSON::toString (juce::var (root), true, 15);
}

namespace
{
std::shared_ptr<LoadedAnalysisCache> analysisCacheFrom (const juce::var& parsed)
{
    if (parsed.getDynamicObject() == nullptr) // JUCE counts arrays as objects too
    {
        log ("[Browser] [CACHE-DISK] ERROR: Invalid cache file format (bg)");
        return nullptr;
    }
    // A document without a version reads as 0, which is not cacheVersion, and is refused below
    // like an unsupported one.
    const auto version = storedInt (parsed.getProperty ("version", 0));
    if (version != cacheVersion)
    {
        log ("[Browser] [CACHE-DISK] Unsupported cache version: " + juce::String (version));
        return nullptr;
    }

    auto loaded = std::make_shared<LoadedAnalysisCache>();
    const auto entries = parsed.getProperty ("entries", {});
    auto* object = entries.getDynamicObject();
    if (object == nullptr)
        return loaded;

    for (const auto& property : object->getProperties())
    {
        // An entry that is not an object is skipped on its own; the others still load.
        const auto& value = property.value;
        if (value.getDynamicObject() == nullptr)
            continue;
        AnalysisCacheEntry entry;
        entry.frequency = static_cast<float> (static_cast<double> (value.getProperty ("frequency", 0.0)));
        entry.color = juce::Colour::fromString (value.getProperty ("color", juce::String()).toString());
        entry.subType = storedInt (value.getProperty ("subType", 0));
        entry.mlCategory = storedInt (value.getProperty ("mlCategory", 0));
        entry.mlConfidence = static_cast<float> (static_cast<double> (value.getProperty ("mlConfidence", 0.0)));
        entry.wasMLConfident = static_cast<bool> (value.getProperty ("wasMLConfident", false));
        entry.isSilent = static_cast<bool> (value.getProperty ("isSilent", false));
        entry.isLoop = static_cast<bool> (value.getProperty ("isLoop", false));
        // Missing values become 0, so isValidFor rejects such an entry for a file that is not
        // empty.
        entry.fileModTime = storedInt64 (value.getProperty ("fileModTime", 0));
        entry.fileSize = storedInt64 (value.getProperty ("fileSize", 0));
        (*loaded)[property.name.toString()] = entry;
    }
    return loaded;
}
} // namespace

std::shared_ptr<LoadedAnalysisCache> parseAnalysisCache (const juce::String& text)
{
    return analysisCacheFrom (UserFile::parseJson (text, UserFile::largeFileBytes));
}

std::shared_ptr<LoadedAnalysisCache> loadAnalysisCacheFile (const juce::File& file)
{
    const auto json = UserFile::readJson (file, UserFile::largeFileBytes);
    return json.outcome == UserFileRead::read ? analysisCacheFrom (json.value) : nullptr;
}

bool saveAnalysisCache (const AnalysisCacheMap& entries, const juce::File& file)
{
    // Returning before the write leaves a cache file already on disk as it was.
    if (entries.empty())
    {
        log ("[Browser] [CACHE-DISK] Nothing to save - cache is empty");
        return false;
    }

    // getAnalysisCacheFile creates no folder, so it is made here; the returned outcome is that of
    // the write alone.
    file.getParentDirectory().createDirectory();
    if (UserFile::write (file, analysisCacheToJson (entries, juce::Time::getCurrentTime())))
    {
        log ("[Browser] [CACHE-DISK] Saved cache to: " + file.getFullPathName());
        return true;
    }
    log ("[Browser] [CACHE-DISK] ERROR: Failed to save cache");
    return false;
}

} // namespace tx5
