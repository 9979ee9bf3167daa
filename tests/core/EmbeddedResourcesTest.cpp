/*
 * Checks that the lessons JSON built into the program is found by its resource name, is as long as
 * the source file, and parses with its sections in the expected order. Names that match nothing,
 * null included, must give a null pointer and a size of 0.
 */
#include <BinaryData.h>

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (EmbeddedResources, LessonsAreFoundByTheirResourceName)
{
    int size = -1;
    const auto* data = BinaryData::getNamedResource ("mentor_lessons_json", size);
    ASSERT_NE (data, nullptr);

    const auto source = juce::File (TX5_SOURCE_DIR).getChildFile ("resources/mentor_lessons.json");
    EXPECT_EQ ((juce::int64) size, source.getSize());

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (data, size));
    ASSERT_TRUE (parsed["sections"].isArray());
    juce::StringArray ids;
    for (const auto& section : *parsed["sections"].getArray())
        ids.add (section["id"].toString());
    EXPECT_EQ (ids, juce::StringArray ({ "getting_started", "fullsong", "drumstem", "smode", "drumlib", "samplebrowser", "waveeditor" }));
}

TEST (EmbeddedResources, OtherNamesGiveNothing)
{
    for (const char* name : { "mentor_lessons.json", "", "MENTOR_LESSONS_JSON" })
    {
        // Starts at -1, so a 0 afterwards shows that the call wrote it.
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }

    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

} // namespace tx5
