#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tx5
{

/** One process's save of a user-wide JSON store that another process (the program and a plug-in at once)
    writes too. The process knows its entries as it last read or wrote them (base) and as it holds them now
    (mine); a save lays only the difference between the two over the entries stored at that moment, so what
    the other process added, changed or removed meanwhile stays, and a store the other process cleared is not
    filled again. Entries are matched by a key (an id, a path, a name; the entry's JSON text when that is
    empty) and compared by their JSON text. Any thread. */
struct StoredEntries
{
    using KeyOf = std::function<juce::String (const juce::var& entry)>;

    /** The stored entries in their order, without those mine dropped and with those mine changed as mine has
        them, then the entries mine added, in mine's order. */
    static juce::Array<juce::var> merge (const juce::Array<juce::var>& base, const juce::Array<juce::var>& mine,
                                         const juce::Array<juce::var>& stored, const KeyOf& keyOf);

    /** The array under listName in the file's JSON object, read through UserFile: none when the file is
        missing, empty or could not be read. A file that is refused or does not parse as such an object is kept
        as a backup first, since the save that follows replaces it. */
    static juce::Array<juce::var> read (const juce::File& file, const juce::Identifier& listName,
                                        juce::int64 maxBytes);

    /** A key of the entries' property of that name. */
    static KeyOf byProperty (const juce::Identifier& name);
};

} // namespace tx5
