#pragma once

#include "sequencer/UserPattern.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tx5
{

/** The patterns the user taught the program, kept in "user_patterns.json" in the per-user folder. Every
    public function may be called from any thread; the list's mutex is never held while a pattern is
    analysed or the file is written, and queries return copies. Changes are saved at once, except use counts. */
class UserPatternDatabase
{
public:
    /** The process-wide store on the per-user file, created and loaded on first use. */
    static UserPatternDatabase& getInstance();

    /** The per-user "user_patterns.json". */
    static juce::File getDefaultFile();

    /** A store on the given file, loaded at once (the instance uses the per-user one). */
    explicit UserPatternDatabase (juce::File file);

    const juce::File& getFile() const noexcept { return file_; }

    /** Replaces the list when the file holds a "patterns" array. False only when the file does not parse;
        a file that cannot be read is kept aside as a ".bak" before anything saves over it. */
    bool load();

    /** Writes this store's changes since its last load or save over the file as it is now (entries another
        process added, changed or removed meanwhile stay as it left them), under the per-user files' lock;
        false when the file could not be written (the list stays as it is). */
    bool save();

    /** Whether the latest save wrote the file (true before any save). A change whose own save failed stays in
        memory only, until a later save succeeds: callers ask this after learning, deleting or renaming. */
    bool lastSaveSucceeded() const noexcept { return lastSaveSucceeded_; }

    UserPattern learnPattern (const juce::String& name, DrumCategory category, const std::vector<std::uint8_t>& steps,
                              const juce::String& genre, const juce::String& subcategoryName, bool isSubcategory);

    /** As learnPattern, keeping the roll records cut or filled to the number of steps. */
    UserPattern learnPatternWithRolls (const juce::String& name, DrumCategory category,
                                       const std::vector<std::uint8_t>& steps, const std::vector<StepData>& rollData,
                                       const juce::String& genre, const juce::String& subcategoryName,
                                       bool isSubcategory);

    bool deletePattern (const juce::String& id);
    bool renamePattern (const juce::String& id, const juce::String& newName);

    /** The id of the first pattern with exactly that name and genre, or empty. */
    juce::String findPatternId (const juce::String& name, const juce::String& genre) const;

    /** The distinct non-empty genres, sorted ignoring case. */
    juce::StringArray getAllGenres() const;

    /** Patterns of the category whose genre equals the given one exactly (empty matches only empty). */
    std::vector<UserPattern> getPatternsForGenreAndCategory (const juce::String& genre, DrumCategory category) const;
    std::vector<UserPattern> getPatternsForCategory (DrumCategory category) const;

    /** Patterns of the category of that type or not classified, of the genre when one is given. */
    std::vector<UserPattern> getPatternsForType (const juce::String& genre, DrumCategory category,
                                                 RhythmicType type) const;

    /** Channel names (sub-category name, else the category's display name) in order of first appearance;
        an empty genre means every genre. */
    juce::StringArray getUniqueSubcategoriesForGenre (const juce::String& genre) const;

    /** Counts a use in memory only; the next save writes it. */
    void markPatternUsed (const UserPattern& pattern);

    int getPatternCount() const;

private:
    UserPattern learn (UserPattern pattern);
    template <typename Predicate>
    std::vector<UserPattern> copyIf (Predicate predicate) const;

    const juce::File file_;
    mutable std::mutex mutex_;    // guards patterns_
    std::mutex fileMutex_;        // one save at a time, so an older list never replaces a newer file
    std::vector<UserPattern> patterns_;
    juce::Array<juce::var> base_; // the list as last loaded or saved, guarded by fileMutex_
    std::atomic<bool> lastSaveSucceeded_ { true }; // written under fileMutex_

    JUCE_DECLARE_NON_COPYABLE (UserPatternDatabase)
};

} // namespace tx5
