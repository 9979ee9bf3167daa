/*
 * Lays one process's edits over a list that another process may have changed, working purely on
 * values passed in. The base list is indexed by key to the JSON text of each entry; comparing the
 * process's own list with that index yields the changed or added entries and the set of keys it
 * still holds. The stored list then sets the order of the result, and additions follow at the end.
 * All lists must get their keys from the same function, or entries would not match up.
 */
#include "core/StoredEntries.h"

#include "core/UserFile.h"

#include <map>
#include <set>

namespace tx5
{

namespace
{
// Comparison goes by this text, so two objects with equal properties in a different order count as
// different.
juce::String textOf (const juce::var& entry)
{
    return juce::JSON::toString (entry, true);
}

std::map<juce::String, juce::String> textsByKey (const juce::Array<juce::var>& entries,
                                                 const StoredEntries::KeyOf& keyOf)
{
    std::map<juce::String, juce::String> texts;
    for (const auto& entry : entries)
    {
        const auto text = textOf (entry);
        const auto key = keyOf (entry);
        // emplace keeps the first entry when a key occurs twice; later ones do not overwrite it.
        texts.emplace (key.isNotEmpty() ? key : text, text);
    }
    return texts;
}
} // namespace

// With base a=1, b=2, mine a=1, b=3, c=4 and stored a=9, b=2, d=5, only b and c count as changed.
// The result is a=9, b=3, d=5, c=4: the other process's a and d survive next to this process's b
// and c.
juce::Array<juce::var> StoredEntries::merge (const juce::Array<juce::var>& base, const juce::Array<juce::var>& mine,
                                             const juce::Array<juce::var>& stored, const KeyOf& keyOf)
{
    const auto baseTexts = textsByKey (base, keyOf);
    const auto keyOfEntry = [&keyOf] (const juce::var& entry)
    {
        const auto key = keyOf (entry);
        return key.isNotEmpty() ? key : textOf (entry);
    };

    std::map<juce::String, juce::var> changed; // by mine since base, or added
    std::set<juce::String> kept;
    for (const auto& entry : mine)
    {
        const auto key = keyOfEntry (entry);
        kept.insert (key);
        const auto was = baseTexts.find (key);
        if (was == baseTexts.end() || was->second != textOf (entry))
            changed.emplace (key, entry);
    }

    juce::Array<juce::var> result;
    std::set<juce::String> placed;
    for (const auto& entry : stored)
    {
        const auto key = keyOfEntry (entry);
        // Known at base but gone from mine means this process removed it. A key missing from base
        // came from the other process, so it stays.
        if (baseTexts.count (key) != 0 && kept.count (key) == 0)
            continue;
        if (const auto mineEntry = changed.find (key); mineEntry != changed.end())
        {
            // Stored duplicates of a changed key collapse into one entry, while duplicates of an
            // unchanged key are all copied below.
            if (placed.insert (key).second)
                result.add (mineEntry->second);
            continue;
        }
        placed.insert (key);
        result.add (entry);
    }
    for (const auto& entry : mine)
    {
        const auto key = keyOfEntry (entry);
        // Only changed or added entries are appended. An unchanged one missing from stored was
        // removed by the other process and stays away, but one that mine edited comes back.
        if (changed.count (key) != 0 && placed.insert (key).second)
            result.add (entry);
    }
    return result;
}

juce::Array<juce::var> StoredEntries::read (const juce::File& file, const juce::Identifier& listName,
                                            juce::int64 maxBytes)
{
    const auto json = UserFile::readJson (file, maxBytes);
    if (json.outcome != UserFileRead::read)
        return {};
    // getDynamicObject, not isObject: var::isObject() holds for arrays as well.
    if (json.value.getDynamicObject() == nullptr)
    {
        UserFile::refuse (file);
        return {};
    }
    if (const auto* list = json.value.getProperty (listName, {}).getArray())
        return *list;
    return {};
}

StoredEntries::KeyOf StoredEntries::byProperty (const juce::Identifier& name)
{
    // The name is captured by value because the returned function may outlive the argument. A
    // missing property gives an empty key, which makes merge fall back to the entry's text.
    return [name] (const juce::var& entry) { return entry.getProperty (name, {}).toString(); };
}

} // namespace tx5
