/*
 * Keeps the taught patterns in memory and mirrors them to a JSON file that other processes may
 * also change. Learning, deleting and renaming follow one path: edit patterns_ under mutex_,
 * release it, then call save(), which takes its own snapshot. base_ remembers the list as of the
 * last load or save, so that save() can tell this store's changes from those made elsewhere. Where
 * both mutexes are needed, fileMutex_ is taken first and mutex_ inside it. Queries hold mutex_
 * only while they copy out their results.
 */
#include "sequencer/UserPatternDatabase.h"

#include "core/UserFile.h"
#include "core/StoredEntries.h"
#include "core/platform/UserFolders.h"
#include "sequencer/PatternAnalyzer.h"

#include <algorithm>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[UserPatternDatabase] " + text);
}

juce::String orNone (const juce::String& text)
{
    return text.isEmpty() ? juce::String ("(none)") : text;
}
} // namespace

UserPatternDatabase& UserPatternDatabase::getInstance()
{
    // A function-local static is built once even when several threads arrive together; the others
    // wait until the constructor, and with it the first load, is done.
    static UserPatternDatabase instance (getDefaultFile());
    return instance;
}

juce::File UserPatternDatabase::getDefaultFile()
{
    return getUserDataFolder().getChildFile ("user_patterns.json");
}

UserPatternDatabase::UserPatternDatabase (juce::File file) : file_ (std::move (file))
{
    log ("=== INITIALIZING ===");
    // The result is not kept: after any failed read the store starts with an empty list and can
    // still be used.
    load();
}

bool UserPatternDatabase::load()
{
    log ("=== LOADING ===");
    log ("  File: " + file_.getFullPathName());

    juce::var root;
    {
        std::lock_guard fileLock (fileMutex_);
        const auto json = UserFile::readJson (file_, UserFile::smallFileBytes);
        // An empty file counts as missing too, which is why the log tells the two apart. Neither
        // is an error, and the list and base_ stay as they were.
        if (json.outcome == UserFileRead::missing)
        {
            log (file_.exists() ? "  File is empty" : "  File doesn't exist yet (new database)");
            return true;
        }
        if (json.outcome == UserFileRead::unreadable)
        {
            log ("  ERROR: Cannot read the file; left as it is");
            return true;
        }
        if (json.outcome == UserFileRead::movedAside)
        {
            log ("  ERROR: Failed to parse JSON!");
            return false;
        }
        root = json.value;
        // Still the user's file: kept before a save replaces it with what memory holds.
        if (root.getProperty ("patterns", {}).getArray() == nullptr)
            UserFile::refuse (file_);
    }

    log ("  Version: " + root.getProperty ("version", {}).toString());

    // Without a "patterns" array the list and base_ keep their contents, and the load still
    // returns true because the file did parse.
    if (const auto* list = root.getProperty ("patterns", {}).getArray())
    {
        std::vector<UserPattern> loaded;
        loaded.reserve ((size_t) list->size());
        for (const auto& element : *list)
            loaded.push_back (UserPattern::fromJson (element));

        // Taken now because loaded is moved from before the count is logged.
        const auto count = (int) loaded.size();
        // The base is made with toJson from the parsed patterns, not from the file's raw elements.
        // save() builds its own list in the same way, so a repair made by fromJson is in both and
        // does not look like a change made here.
        juce::Array<juce::var> read;
        for (const auto& pattern : loaded)
            read.add (pattern.toJson());
        {
            // The same order as in save(): taking mutex_ first here could deadlock with a running
            // save. Both locks cover both assignments, so a save can't compare a new list with an
            // old base_.
            std::lock_guard fileLock (fileMutex_);
            std::lock_guard lock (mutex_);
            patterns_ = std::move (loaded);
            base_ = std::move (read);
        }
        log ("  Loaded " + juce::String (count) + " patterns");
    }

    log ("=== LOAD COMPLETE ===");
    return true;
}

bool UserPatternDatabase::save()
{
    // Held to the end, so that snapshot, merge, write and the update of base_ form one step. A
    // second thread takes its snapshot only after the first has finished.
    std::lock_guard fileLock (fileMutex_);
    log ("=== SAVING ===");
    log ("  File: " + file_.getFullPathName());

    const auto folder = file_.getParentDirectory();
    if (! folder.isDirectory())
    {
        log ("  Creating directory: " + folder.getFullPathName());
        folder.createDirectory();
    }

    // The snapshot is taken in a short scope of its own, so queries wait for the conversion to
    // JSON but not for the disk.
    juce::Array<juce::var> mine;
    {
        std::lock_guard lock (mutex_);
        mine.ensureStorageAllocated ((int) patterns_.size());
        for (const auto& pattern : patterns_)
            mine.add (pattern.toJson());
    }

    // The program and a plug-in share the file: only this side's changes go over the file as it is now.
    int saved = 0;
    // The file is read again and written inside the same lock, so another process that takes this
    // lock can't write in between. For example, with base_ holding A and B, this list A and C, and
    // the file A, B and D, the result holds A, C and D: B was deleted here, C added here and D
    // added elsewhere.
    lastSaveSucceeded_ = withSettingsLock ([&]
    {
        auto* root = new juce::DynamicObject();
        // The var takes shared ownership of the object, so the raw pointer stays valid until the
        // lambda returns and needs no delete.
        const juce::var document (root);
        root->setProperty ("version", "1.0");
        root->setProperty ("savedAt", juce::Time::getCurrentTime().toISO8601 (true));
        const auto list = StoredEntries::merge (base_, mine, StoredEntries::read (file_, "patterns", UserFile::smallFileBytes),
                                                StoredEntries::byProperty ("id"));
        root->setProperty ("patterns", list);
        // Counts the merged list, so the logged number can differ from getPatternCount() when
        // another process has added entries.
        saved = list.size();
        return UserFile::write (file_, juce::JSON::toString (document, true, 15));
    });
    // base_ is left alone on failure, so the unsaved changes still differ from it and the next
    // save tries them again.
    if (! lastSaveSucceeded_)
    {
        log ("  ERROR: Failed to save!");
        return false;
    }
    // Takes this side's list, not the merged one. An entry added by another process is not in
    // patterns_; if it were in base_, the next save would see it as deleted here and remove it
    // from the file.
    base_ = std::move (mine);
    log ("  Saved " + juce::String (saved) + " patterns");
    return true;
}

UserPattern UserPatternDatabase::learnPattern (const juce::String& name, DrumCategory category,
                                               const std::vector<std::uint8_t>& steps, const juce::String& genre,
                                               const juce::String& subcategoryName, bool isSubcategory)
{
    log ("=== LEARNING PATTERN ===");
    log ("  Name: " + name + ", category: " + getDrumCategoryName (category) + ", genre: " + orNone (genre)
         + ", subcategory: " + orNone (subcategoryName) + ", steps: " + juce::String ((int) steps.size()));
    return learn (UserPattern (name, category, steps, genre, subcategoryName, isSubcategory));
}

UserPattern UserPatternDatabase::learnPatternWithRolls (const juce::String& name, DrumCategory category,
                                                        const std::vector<std::uint8_t>& steps,
                                                        const std::vector<StepData>& rollData,
                                                        const juce::String& genre,
                                                        const juce::String& subcategoryName, bool isSubcategory)
{
    log ("=== LEARNING PATTERN WITH ROLLS ===");
    log ("  Name: " + name + ", category: " + getDrumCategoryName (category) + ", genre: " + orNone (genre)
         + ", subcategory: " + orNone (subcategoryName) + ", steps: " + juce::String ((int) steps.size()));

    UserPattern pattern (name, category, steps, genre, subcategoryName, isSubcategory);
    // The constructor leaves the rolls empty, so they are set afterwards and fitted to the steps:
    // with 16 steps, 12 records gain four default ones and 20 lose the last four.
    pattern.rollData = rollData;
    pattern.rollData.resize (pattern.steps.size());
    // The same test as hasRollData() describes, so a count of 0 means that the file entry gets no
    // roll data.
    const auto rolls = std::count_if (pattern.rollData.begin(), pattern.rollData.end(),
                                      [] (const StepData& d) { return d.rollCount > 1 || d.rollStyle != 0; });
    log ("  Steps with rolls: " + juce::String ((int) rolls));
    return learn (std::move (pattern));
}

// The shared end of both learn functions. The returned copy carries the id that deleting, renaming
// and marking as used look for. It comes back even when the save failed, which only
// lastSaveSucceeded() tells.
UserPattern UserPatternDatabase::learn (UserPattern pattern)
{
    // Runs before the lock: the pattern is still local to this call, so a slow analysis holds up
    // no one else.
    const auto analysis = PatternAnalyzer::analyze (pattern.steps, (int) pattern.steps.size(), pattern.category);
    pattern.rhythmicType = analysis.rhythmicType;
    // From here on getPatternsForType returns the pattern for its own type only; unclassified ones
    // match every type.
    pattern.typeClassified = true;
    log ("  Rhythmic type: " + rhythmicTypeToString (pattern.rhythmicType));

    int count = 0;
    {
        std::lock_guard lock (mutex_);
        patterns_.push_back (pattern);
        count = (int) patterns_.size();
    }
    log ("  Added pattern " + pattern.id + " (total: " + juce::String (count) + ")");

    // Must come after the scope above has released mutex_, because save() locks it again and a
    // std::mutex can't be locked twice by one thread.
    save();
    return pattern;
}

// True means that the id was found and the pattern left the list; whether the file was written is
// a separate question.
bool UserPatternDatabase::deletePattern (const juce::String& id)
{
    {
        std::lock_guard lock (mutex_);
        const auto it = std::find_if (patterns_.begin(), patterns_.end(), [&id] (const auto& p) { return p.id == id; });
        if (it == patterns_.end())
        {
            log ("  Pattern not found");
            return false;
        }
        // Logged before the erase, which invalidates the iterator.
        log ("Deleting pattern: " + it->name);
        patterns_.erase (it);
    }
    save();
    return true;
}

// The id stays the same, so the merge in save() still matches the renamed entry to the one in the
// file. Names need not be unique; findPatternId then returns the first match.
bool UserPatternDatabase::renamePattern (const juce::String& id, const juce::String& newName)
{
    {
        std::lock_guard lock (mutex_);
        const auto it = std::find_if (patterns_.begin(), patterns_.end(), [&id] (const auto& p) { return p.id == id; });
        if (it == patterns_.end())
        {
            log ("  Pattern not found");
            return false;
        }
        log ("Renaming pattern: " + it->name + " -> " + newName);
        it->name = newName;
    }
    save();
    log ("  Renamed successfully");
    return true;
}

juce::String UserPatternDatabase::findPatternId (const juce::String& name, const juce::String& genre) const
{
    std::lock_guard lock (mutex_);
    for (const auto& p : patterns_)
        if (p.name == name && p.genre == genre)
            return p.id;
    return {};
}

juce::StringArray UserPatternDatabase::getAllGenres() const
{
    juce::StringArray genres;
    {
        std::lock_guard lock (mutex_);
        // This comparison respects case while the sort below ignores it, so "Trap" and "trap" are
        // both listed, next to each other.
        for (const auto& p : patterns_)
            if (p.genre.isNotEmpty() && ! genres.contains (p.genre))
                genres.add (p.genre);
    }
    genres.sort (true);
    return genres;
}

// The predicate runs while mutex_ is held, so it must not call a member function that locks it
// too.
template <typename Predicate>
std::vector<UserPattern> UserPatternDatabase::copyIf (Predicate predicate) const
{
    std::vector<UserPattern> result;
    std::lock_guard lock (mutex_);
    std::copy_if (patterns_.begin(), patterns_.end(), std::back_inserter (result), predicate);
    return result;
}

std::vector<UserPattern> UserPatternDatabase::getPatternsForGenreAndCategory (const juce::String& genre,
                                                                              DrumCategory category) const
{
    return copyIf ([&] (const UserPattern& p) { return p.category == category && p.genre == genre; });
}

std::vector<UserPattern> UserPatternDatabase::getPatternsForCategory (DrumCategory category) const
{
    return copyIf ([category] (const UserPattern& p) { return p.category == category; });
}

std::vector<UserPattern> UserPatternDatabase::getPatternsForType (const juce::String& genre, DrumCategory category,
                                                                  RhythmicType type) const
{
    return copyIf ([&] (const UserPattern& p)
    {
        // An unclassified pattern passes for whichever type is asked, so it is not lost to the
        // caller. Unlike getPatternsForGenreAndCategory, an empty genre here lets every genre
        // through.
        return p.category == category && (p.rhythmicType == type || ! p.typeClassified)
               && (genre.isEmpty() || p.genre == genre);
    });
}

juce::StringArray UserPatternDatabase::getUniqueSubcategoriesForGenre (const juce::String& genre) const
{
    juce::StringArray names;
    {
        std::lock_guard lock (mutex_);
        for (const auto& p : patterns_)
        {
            if (genre.isNotEmpty() && p.genre != genre)
                continue;
            const auto channel = p.subcategoryName.isNotEmpty() ? p.subcategoryName : getDrumCategoryName (p.category);
            if (! names.contains (channel))
                names.add (channel);
        }
    }
    // Logged from the local list after the lock is released, so that writing the log does not hold
    // up other callers.
    for (const auto& channel : names)
        log ("  Channel: " + channel);
    log ("  " + juce::String (names.size()) + " channels for genre " + orNone (genre));
    return names;
}

void UserPatternDatabase::markPatternUsed (const UserPattern& pattern)
{
    std::lock_guard lock (mutex_);
    // Only the id of the argument is used, so an old copy will do. A pattern deleted in the
    // meantime is passed over silently.
    const auto it = std::find_if (patterns_.begin(), patterns_.end(), [&] (const auto& p) { return p.id == pattern.id; });
    if (it == patterns_.end())
        return;
    it->lastUsed = juce::Time::getCurrentTime();
    ++it->useCount;
    log ("Pattern used: " + it->name + " (count: " + juce::String (it->useCount) + ")");
}

int UserPatternDatabase::getPatternCount() const
{
    std::lock_guard lock (mutex_);
    return (int) patterns_.size();
}

} // namespace tx5
