#pragma once

#include "support/ChildRole.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tx5::test
{

/** One process's open store in the two-process tests (the program and a plug-in on one per-user file): it
    adds entries named by a tag and clears them the way the program does, each change saved at once. */
struct StoreSide
{
    virtual ~StoreSide() = default;
    virtual void add (const juce::String& tag) = 0;
    virtual void clear() = 0;
};

struct SharedStoreKind
{
    const char* name;
    std::function<juce::File()> file;
    juce::Identifier listName;
    juce::Identifier tagProperty;
    std::function<void()> reset; // removes the file and whatever the process keeps of it
    std::function<std::unique_ptr<StoreSide>()> open;
};

inline juce::StringArray storedTags (const SharedStoreKind& kind)
{
    juce::StringArray tags;
    const auto stored = juce::JSON::parse (kind.file().loadFileAsString());
    if (const auto* list = stored.getProperty (kind.listName, {}).getArray())
        for (const auto& entry : *list)
            tags.add (entry.getProperty (kind.tagProperty, {}).toString());
    return tags;
}

constexpr const char* storeSideRole = "store-side";
constexpr int entriesPerSide = 12;

/** The child's part: args are the store kind, then "add" and a tag prefix, or "clear". */
inline int playStoreSide (const std::vector<SharedStoreKind>& kinds, const juce::StringArray& args)
{
    for (const auto& kind : kinds)
    {
        if (args[0] != kind.name)
            continue;
        const auto side = kind.open();
        if (args[1] == "add")
            for (int i = 0; i < entriesPerSide; ++i)
                side->add (args[2] + juce::String (i));
        else if (args[1] == "clear")
            side->clear();
        else
            return 2;
        return 0;
    }
    return 1;
}

/** Both processes add entries, each saved at once, while the other does the same: every entry is kept. */
inline void expectSavesAtOnceKeepBothSides (const SharedStoreKind& kind)
{
    kind.reset();
    const auto mine = kind.open();
    juce::ChildProcess child;
    ASSERT_TRUE (startChildRole (child, storeSideRole, { kind.name, "add", "child-" }));
    for (int i = 0; i < entriesPerSide; ++i)
        mine->add ("parent-" + juce::String (i));
    ASSERT_TRUE (childSucceeded (child));
    mine->add ("parent-last"); // after the child's last save, from the list read before the child began

    const auto tags = storedTags (kind);
    for (int i = 0; i < entriesPerSide; ++i)
    {
        EXPECT_TRUE (tags.contains ("child-" + juce::String (i))) << i;
        EXPECT_TRUE (tags.contains ("parent-" + juce::String (i))) << i;
    }
    EXPECT_TRUE (tags.contains ("parent-last"));
}

/** What the other process cleared stays cleared when this process, which still holds it, saves again. */
inline void expectAClearIsNotUndone (const SharedStoreKind& kind)
{
    kind.reset();
    const auto mine = kind.open();
    mine->add ("early");
    juce::ChildProcess child;
    ASSERT_TRUE (startChildRole (child, storeSideRole, { kind.name, "clear" }));
    ASSERT_TRUE (childSucceeded (child));
    mine->add ("late");

    const auto tags = storedTags (kind);
    EXPECT_FALSE (tags.contains ("early")) << tags.joinIntoString (",");
    EXPECT_TRUE (tags.contains ("late")) << tags.joinIntoString (",");
}

} // namespace tx5::test
