#pragma once

#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/UserPatternDatabase.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tx5::test
{

/** A JSON array of length steps, 1 at the given positions. */
inline juce::String stepsJson (int length, std::initializer_list<int> hits)
{
    std::vector<int> steps ((size_t) length, 0);
    for (const auto h : hits)
        steps[(size_t) h] = 1;
    juce::StringArray items;
    for (const auto s : steps)
        items.add (juce::String (s));
    return "[" + items.joinIntoString (",") + "]";
}

/** A layout-2.0 pattern object of the given steps, gridType = their number. */
inline juce::String patternJson (const juce::String& name, int length, std::initializer_list<int> hits,
                                 const juce::String& extra = {})
{
    return "{\"name\":\"" + name + "\",\"steps\":" + stepsJson (length, hits) + ",\"gridType\":" + juce::String (length)
           + ",\"confidence\":0.9" + (extra.isNotEmpty() ? "," + extra : juce::String()) + "}";
}

/** {"version":"2.0","genres":{ genresBody }} in a fresh temp folder. */
inline juce::File writePatternFile (const juce::String& genresBody, const juce::String& version = "2.0",
                                    const juce::String& fileName = "patterns_with_rolls.json")
{
    const auto file = makeTempFolder ("genre_patterns").getChildFile (fileName);
    const auto versionPart = version.isEmpty() ? juce::String() : "\"version\":\"" + version + "\",";
    EXPECT_TRUE (file.replaceWithText ("{" + versionPart + "\"genres\":{" + genresBody + "}}"));
    return file;
}

/** Genre "rock" with one kick, "Rock 1_Kick" on steps 0, 8 and 10 of 16 (foundation), and one snare. */
inline juce::String rockGenreJson()
{
    return "\"rock\":{\"kick\":{\"patterns\":[" + patternJson ("Rock 1_Kick", 16, { 0, 8, 10 }) + "]},"
           + "\"snare\":{\"patterns\":[" + patternJson ("Rock 1_Snare", 16, { 4, 12, 14 }) + "]}}";
}

/** Empties the process-wide user store (its file is the sandbox's). */
inline void clearUserPatternInstance()
{
    auto& store = UserPatternDatabase::getInstance();
    for (int c = 0; c <= (int) DrumCategory::Discard; ++c)
        for (const auto& p : store.getPatternsForCategory ((DrumCategory) c))
            store.deletePattern (p.id);
    ASSERT_EQ (store.getPatternCount(), 0);
}

} // namespace tx5::test
