/*
 * Gives dialog tests a small, known world: a temporary genre file, the process-wide genre database
 * loaded from it and an emptied process-wide user store. The JSON helpers build the file's text,
 * learn() adds user patterns, and the remaining helpers read rows, sets, genres and buttons back
 * out of a dialog. Both stores outlive a single test, so set-up prepares them before the test body
 * opens a dialog, and tear-down empties the user store again.
 */
#pragma once

#include "core/ResourcesRoot.h"
#include "patterns/PatternLibraryDialog.h"
#include "sequencer/GenreDatabaseFiles.h"
#include "sequencer/GenrePatternFixtures.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/SequencerTestSupport.h"
#include "sequencer/UserPatternDatabase.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5::test
{

/** A kick and a snare pattern of the group in the genre file's layout. */
inline juce::String databaseGroupJson (const juce::String& group, int length = 16)
{
    // The bar separates the two objects so that genresWith() can split them again; a group name
    // must therefore not contain one.
    return patternJson (group + "_Kick", length, { 0, 8, 10 }) + "|" + patternJson (group + "_Snare", length, { 4, 12, 14 });
}

/** A fixture "data" folder behind the resources root, the process-wide genre database loaded from it and an
    empty process-wide user store in the sandbox per-user folder. */
class PatternLibraryFixture : public ::testing::Test
{
protected:
    /** "rock" with database groups Alpha, Bravo, Charlie; "jazz" with Delta; "solo" with kicks only. */
    void SetUp() override
    {
        root_ = makeTempFolder ("library_root");
        data_ = root_.getChildFile ("data");
        ASSERT_TRUE (data_.createDirectory());
        // genresWith() gives each group both a kick and a snare, so the kick-only genre is
        // appended by hand as one more member of the genres object.
        writeGenres (genresWith ({ { "rock", { "Alpha", "Bravo", "Charlie" } }, { "jazz", { "Delta" } } })
                     + ",\"solo\":{\"kick\":{\"patterns\":[" + patternJson ("Solo_Kick", 16, { 0, 4, 8 }) + "]}}");
        setResourcesRootOverride (root_);
        clearUserPatternInstance();
    }

    void TearDown() override
    {
        // Patterns learned by a test live in the shared store and would otherwise still be there
        // for the next test in the process.
        clearUserPatternInstance();
        setResourcesRootOverride ({});
    }

    // Returns the members without enclosing braces, so callers can append further genres. For
    // example { "jazz", { "Delta" } } becomes a jazz object whose kick list holds Delta_Kick and
    // whose snare list holds Delta_Snare.
    static juce::String genresWith (std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> genres)
    {
        juce::StringArray body;
        for (const auto& [genre, groups] : genres)
        {
            juce::StringArray kicks, snares;
            for (const auto* group : groups)
            {
                // The empty quote set makes the split ignore the JSON's quotation marks; pair[0]
                // is the kick and pair[1] the snare.
                const auto pair = juce::StringArray::fromTokens (databaseGroupJson (group), "|", "");
                kicks.add (pair[0]);
                snares.add (pair[1]);
            }
            body.add ("\"" + juce::String (genre) + "\":{\"kick\":{\"patterns\":[" + kicks.joinIntoString (",")
                      + "]},\"snare\":{\"patterns\":[" + snares.joinIntoString (",") + "]}}");
        }
        return body.joinIntoString (",");
    }

    /** Rewrites the main file and reloads the process-wide database from it. */
    void writeGenres (const juce::String& body)
    {
        ASSERT_TRUE (data_.getChildFile ("patterns_with_rolls.json")
                         .replaceWithText ("{\"version\":\"2.0\",\"genres\":{" + body + "}}"));
        ASSERT_TRUE (GenreDatabaseFiles::loadMainFile (RhythmicPatternDatabase::getInstance(), data_));
    }

    static UserPattern learn (const juce::String& name, DrumCategory category, std::vector<std::uint8_t> steps,
                              const juce::String& genre = "rock", const juce::String& sub = {})
    {
        // A non-empty sub-category also turns on the last argument, so callers only pass the name.
        return UserPatternDatabase::getInstance().learnPattern (name, category, steps, genre, sub, sub.isNotEmpty());
    }

    /** The highlighted row, the held index and the engine's set agree. */
    static void expectSelectionAgrees (PatternLibraryDialog& dialog)
    {
        const auto index = dialog.getSelectedPatternIndex();
        const auto& sets = dialog.getCurrentPatternSets();
        ASSERT_EQ (dialog.getPatternItems().size(), sets.size());
        if (sets.empty())
        {
            EXPECT_EQ (index, -1);
            EXPECT_EQ (dialog.getPreviewEngine().getPatternSet(), nullptr);
            return;
        }
        ASSERT_GE (index, 0);
        ASSERT_LT (index, (int) sets.size());
        for (const auto& item : dialog.getPatternItems())
            EXPECT_EQ (item->isSelected(), item->getIndex() == index) << "row " << item->getIndex();
        // Compares addresses, not contents: the engine has to point into the dialog's own list,
        // and an equal copy fails.
        EXPECT_EQ (dialog.getPreviewEngine().getPatternSet(), &sets[(size_t) index]);
    }

    static juce::StringArray setNames (const PatternLibraryDialog& dialog)
    {
        juce::StringArray names;
        for (const auto& set : dialog.getCurrentPatternSets())
            names.add (set.name);
        return names;
    }

    static juce::StringArray genreNames (const PatternLibraryDialog& dialog)
    {
        juce::StringArray names;
        for (const auto& genre : dialog.getGenres())
            names.add (genre.name);
        return names;
    }

public:
    // Searches depth first and tests a child before its descendants; the parent itself is not
    // tested. Callers name the component type explicitly, because it cannot be deduced from a
    // lambda.
    template <typename ComponentType>
    static ComponentType* findChild (juce::Component& parent, const std::function<bool (ComponentType&)>& matches)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<ComponentType*> (child); typed != nullptr && matches (*typed))
                return typed;
            if (auto* found = findChild<ComponentType> (*child, matches))
                return found;
        }
        return nullptr;
    }

    static juce::Button* findButton (juce::Component& parent, const juce::String& text)
    {
        return findChild<juce::Button> (parent, [&] (juce::Button& b) { return b.getButtonText() == text; });
    }

protected:
    juce::File root_;
    juce::File data_;
};

} // namespace tx5::test
