#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <unordered_map>

namespace tx5
{

/** One sample's analysis as the browser keeps it per full path. */
struct AnalysisCacheEntry
{
    float frequency = 0.0f;
    juce::Colour color;
    int subType = 0;
    int mlCategory = 0;
    float mlConfidence = 0.0f;
    bool wasMLConfident = false;
    bool isSilent = false;
    bool isLoop = false;
    juce::int64 fileModTime = 0;
    juce::int64 fileSize = 0;

    /** True when the file exists and its modification time and size are the ones analysed. */
    bool isValidFor (const juce::File& file) const;
};

using AnalysisCacheMap = std::map<juce::String, AnalysisCacheEntry>;
using LoadedAnalysisCache = std::unordered_map<juce::String, AnalysisCacheEntry>;

/** "analysis_cache.json" in the per-user "cache" folder; no folder is created. Any thread. */
juce::File getAnalysisCacheFile();

/** The single-line JSON text of the file: version 1, the time of writing, then every entry in map order. */
juce::String analysisCacheToJson (const AnalysisCacheMap& entries, juce::Time created);

/** Reads the text; null (and a log line) when it is not an object of version 1. */
std::shared_ptr<LoadedAnalysisCache> parseAnalysisCache (const juce::String& text);

/** The cache file read through UserFile: null when it is missing, refused or holds no cache. Any thread. */
std::shared_ptr<LoadedAnalysisCache> loadAnalysisCacheFile (const juce::File& file);

/** Writes the entries (nothing when there are none) and logs the outcome; true when written. Any thread. */
bool saveAnalysisCache (const AnalysisCacheMap& entries, const juce::File& file);

} // namespace tx5
