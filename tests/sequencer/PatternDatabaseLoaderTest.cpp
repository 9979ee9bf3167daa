/*
 * Exercises how StepSequencerComponent gets its genre database: in the background when a library
 * or a generated row is requested, or directly through initializeRhythmicPatternDatabase. A
 * request starts the load and returns, and the outcome arrives while the test pumps messages, so
 * the tests check the loading state first, then pump, then check the result. Windows that open on
 * the way are found by title and answered from a timer. Folder contents and the database are set
 * before the call that reads them.
 */
#include "PatternActionsFixture.h"

#include "core/ServiceLocator.h"
#include "patterns/PatternLibraryDialog.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>

namespace tx5
{
namespace
{

using test::rowHits;
using Hits = std::vector<int>;

// Returns the first visible top-level window with exactly this title, or null. Hidden windows are
// passed over, so null after a load means that no such window is showing, even if one still
// exists.
juce::TopLevelWindow* findWindow (const juce::String& name)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->getName() == name && window->isVisible())
            return window;
    return nullptr;
}

/** Answers every pattern library that opens: the first set, then "Use Selected". Its timer also runs inside the
    library's modal loop. */
class LibraryAnswerer final : private juce::Timer
{
public:
    // The timer needs a running message loop, so nothing is answered until a test pumps messages
    // or a modal loop runs.
    LibraryAnswerer() { startTimer (20); }
    ~LibraryAnswerer() override { stopTimer(); }

    // Counts distinct library windows, not timer ticks, which lets a test prove that a library
    // opened once or did not open.
    int opened = 0;

private:
    // Ticks find nothing until a visible window titled "Pattern Library" holds a
    // PatternLibraryDialog; both casts give null for anything else, and the tick then ends.
    void timerCallback() override
    {
        auto* window = dynamic_cast<juce::DialogWindow*> (findWindow ("Pattern Library"));
        auto* dialog = window != nullptr ? dynamic_cast<PatternLibraryDialog*> (window->getContentComponent()) : nullptr;
        // triggerClick works asynchronously, so the window can still be there on the next tick.
        // Without the comparison it would be counted and clicked again.
        if (dialog == nullptr || answered_ == window)
            return;
        answered_ = window;
        ++opened;
        // The selection comes before the click, so that "Use Selected" has a set to use.
        dialog->selectPattern (0);
        for (auto* child : dialog->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "Use Selected")
                button->triggerClick();
    }

    // Becomes null when the window is deleted, so a later library that happens to get the same
    // address is still answered.
    juce::Component::SafePointer<juce::Component> answered_;
};

/** Loads through a database of its own, so the loader really reads the fixture's folder. */
class PatternDatabaseLoading : public test::PatternActionsFixture
{
protected:
    // The display check comes first because these tests open real windows. The database set here
    // starts out empty, so the first request has to load it.
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        PatternActionsFixture::SetUp();
        sequencer.setGenreDatabaseForTesting (&database);
        // Opens the real dialog, which is what LibraryAnswerer searches for.
        sequencer.showPatternLibrary = [] (juce::Component* parent, const juce::String& genre,
                                           PatternLibraryDialog::SampleSource source, float variation)
        { return PatternLibraryDialog::showDialog (nullptr, parent, genre, std::move (source), variation); };
    }

    RhythmicPatternDatabase database;
};

// The first request has to go through the load and the second must skip it, so the count of opened
// libraries goes from 1 to 2 without the loading flag being set again.
TEST_F (PatternDatabaseLoading, TheLibraryOpensOnceAfterTheLoadAndItsSetIsApplied)
{
    LibraryAnswerer answerer;
    test::LogCapture log;

    // Returns with the load still under way; the checks before the first pump see the progress
    // window and the loading flag.
    sequencer.openPatternLibrary();
    EXPECT_TRUE (sequencer.isRhythmicDatabaseLoading());
    auto* progress = findWindow ("Loading");
    ASSERT_NE (progress, nullptr);
    EXPECT_TRUE (progress->isCurrentlyModal());

    // The genre changes when the answered library's set is applied, so this one condition waits
    // for the load, the dialog and the click.
    ASSERT_TRUE (test::pumpUntil ([this] { return sequencer.getCurrentGenre() == "rock"; }));
    EXPECT_TRUE (database.isLoaded());
    EXPECT_TRUE (sequencer.isRhythmicDatabaseLoaded());
    EXPECT_FALSE (sequencer.isRhythmicDatabaseLoading());
    EXPECT_TRUE (log.contains ("[StepSequencer] Async database load complete, rhythmicDbLoaded_=true"));
    EXPECT_EQ (rowHits (sequencer, 0), (Hits { 0, 8, 10 }));
    EXPECT_EQ (sequencer.getSidePanel().getPatternsButton().getButtonText(), "rock");

    // Keeps the 20 ms timer running for a while longer, so that a second library opened by mistake
    // would be counted.
    test::pumpMessages (200);
    EXPECT_EQ (answerer.opened, 1);
    EXPECT_EQ (findWindow ("Loading"), nullptr);

    sequencer.openPatternLibrary(); // loaded: straight to the library
    EXPECT_FALSE (sequencer.isRhythmicDatabaseLoading());
    test::pumpMessages (200);
    EXPECT_EQ (answerer.opened, 2);
}

// A failed load must still fill the requested row, from the user pattern, and must not be
// remembered as final. The log counts tell requests that start a load from those dropped during
// one.
TEST_F (PatternDatabaseLoading, WithoutDatabaseFilesARowFallsBackAndTheNextRequestLoadsAgain)
{
    // Points the resources at an empty folder, so the loader finds no file there.
    setResourcesRootOverride (test::makeTempFolder ("no_data_root"));
    // The hits { 0, 4, 9 } differ from the rock kick's { 0, 8, 10 }, so the row itself shows which
    // source filled it.
    UserPatternDatabase::getInstance().learnPattern ("Boom", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0, 4, 9 }),
                                                     "hip_hop", {}, false);
    LibraryAnswerer answerer;
    test::LogCapture log;

    sequencer.getChannelButton (0)->onGenerate (0);
    sequencer.openPatternLibrary(); // while loading: dropped, so no library follows
    EXPECT_TRUE (log.contains ("[StepSequencer] Database already loading, ignoring request"));
    ASSERT_TRUE (test::pumpUntil ([this] { return rowHits (sequencer, 0) == Hits { 0, 4, 9 }; }));
    EXPECT_FALSE (sequencer.isRhythmicDatabaseLoaded());
    EXPECT_TRUE (log.contains ("[StepSequencer] WARNING: No pattern database found"));
    EXPECT_TRUE (log.contains ("rhythmicDbLoaded_=false"));
    EXPECT_EQ (log.count ("[StepSequencer] RhythmicPatternDatabase not available, using fallback generator"), 1);
    test::pumpMessages (200);
    EXPECT_EQ (answerer.opened, 0);

    sequencer.onChannelGenerate (0);
    sequencer.openPatternLibrary();
    // The log has run since the start of the test: one request was dropped during the first load
    // and one just now, which makes 2. The generate request before it started the second load and
    // so adds none.
    EXPECT_EQ (log.count ("Database already loading, ignoring request"), 2) << "the first request of two starts it";

    sequencer.onChannelGenerate (0);
    EXPECT_TRUE (sequencer.isRhythmicDatabaseLoading()) << "a failed load is tried again";
    // Waits for the second load to end before the fixture is torn down.
    ASSERT_TRUE (test::pumpUntil ([this] { return ! sequencer.isRhythmicDatabaseLoading(); }));
}

// The component is destroyed while its load may still be running. No progress window or library
// may appear or remain afterwards.
TEST_F (PatternDatabaseLoading, ASequencerGoneDuringTheLoadGetsNothingPosted)
{
    LibraryAnswerer answerer;
    // Declared outside the block so that it outlives the component loading into it and can be
    // examined afterwards.
    RhythmicPatternDatabase own;
    {
        StepSequencerComponent gone { ServiceLocator::getRegistry() };
        gone.setGenreDatabaseForTesting (&own);
        gone.openPatternLibrary();
    }
    test::pumpMessages (300);
    EXPECT_TRUE (own.isLoaded()) << "the load finished before the sequencer went";
    EXPECT_EQ (answerer.opened, 0);
    EXPECT_EQ (findWindow ("Loading"), nullptr);
}

// Both components share one database and start loading before any message is pumped, so the loads
// can overlap.
TEST_F (PatternDatabaseLoading, TwoSequencersLoadTheSharedDatabaseAtOnceAndMergeTheLatinFileOnce)
{
    ASSERT_TRUE (data_.getChildFile ("latin_patterns.json")
                     .replaceWithText ("{\"version\":\"2.0\",\"genres\":{\"salsa\":{\"kick\":{\"patterns\":["
                                       + test::patternJson ("Salsa_Kick", 16, { 0, 6 }) + "]}}}}"));
    StepSequencerComponent other { ServiceLocator::getRegistry() };
    other.setGenreDatabaseForTesting (&database);
    // This set has a snare but no kick, so the { 0, 8, 10 } awaited on row 0 cannot come from it.
    const auto rockSnare = test::patternSetOf ("rock", 16, { { DrumCategory::Snare, { 1 } } });
    sequencer.applyPatternSet (rockSnare);
    other.applyPatternSet (rockSnare);

    sequencer.onChannelGenerate (0);
    other.onChannelGenerate (0);
    ASSERT_TRUE (sequencer.isRhythmicDatabaseLoading());
    ASSERT_TRUE (other.isRhythmicDatabaseLoading());

    // The message thread reads the database while both loaders fill it: all of it or none of it.
    std::set<int> totalsSeen;
    // Each poll also records the pattern count, which samples the database from the message thread
    // while the loaders work.
    ASSERT_TRUE (test::pumpUntil ([&]
    {
        totalsSeen.insert (database.getTotalPatternCount());
        return rowHits (sequencer, 0) == Hits { 0, 8, 10 } && rowHits (other, 0) == Hits { 0, 8, 10 };
    }));
    totalsSeen.insert (database.getTotalPatternCount());
    EXPECT_TRUE (sequencer.isRhythmicDatabaseLoaded());
    EXPECT_TRUE (other.isRhythmicDatabaseLoaded());
    // The main file brings 3 patterns and the Latin file 1. A file merged twice would raise the
    // total.
    EXPECT_EQ (database.getTotalPatternCount(), 3 + 1) << "the main file and the Latin file, each once";
    EXPECT_EQ (database.getAllPatternsForGenre ("salsa", DrumCategory::Kick).size(), 1u);
    // A count of 3 would mean that the main file was visible before the Latin one had been merged.
    for (const int total : totalsSeen)
        EXPECT_TRUE (total == 0 || total == 4) << "a half-loaded database of " << total << " patterns was seen";
    other.setGenreDatabaseForTesting (nullptr);
}

//==============================================================================
struct FolderCase
{
    const char* label;
    // Runs on the fixture's data folder before the load, to add, replace or delete files.
    std::function<void (const juce::File& data)> prepare;
    bool loaded;
    // A part of the expected message; the check is for containment, so it need not be the whole
    // line.
    const char* logged;
};

// Adds parameters to a fixture that is already a test class, which is why it takes
// WithParamInterface and not TestWithParam.
class DatabaseFolders : public test::PatternActionsFixture, public ::testing::WithParamInterface<FolderCase>
{
};

// The folder is changed before the log capture starts, and the initialisation is called directly,
// so its result can be checked at once without pumping messages.
TEST_P (DatabaseFolders, DecideWhetherTheSequencerHasItsDatabase)
{
    RhythmicPatternDatabase own;
    sequencer.setGenreDatabaseForTesting (&own);
    GetParam().prepare (data_);
    test::LogCapture log;

    sequencer.initializeRhythmicPatternDatabase();
    EXPECT_EQ (sequencer.isRhythmicDatabaseLoaded(), GetParam().loaded);
    EXPECT_TRUE (log.contains (GetParam().logged)) << log.lines().joinIntoString ("\n");
}

// Takes the inside of the "genres" object, without its outer braces, and wraps it into a complete
// file.
juce::String genreFile (const juce::String& genres)
{
    return "{\"version\":\"2.0\",\"genres\":{" + genres + "}}";
}

// The labels become test names through the last argument, so they must be unique and may hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Cases, DatabaseFolders,
    ::testing::Values (
        FolderCase { "with_rolls_without_latin", [] (const juce::File&) {}, true,
                     "[StepSequencer] latin_patterns.json not found, skipping Latin genres" },
        FolderCase { "latin_merged",
                     [] (const juce::File& data)
                     {
                         // One salsa pattern on top of the main file's three gives the 4 patterns
                         // in the expected message.
                         data.getChildFile ("latin_patterns.json")
                             .replaceWithText (genreFile ("\"salsa\":{\"kick\":{\"patterns\":["
                                                          + test::patternJson ("Salsa_Kick", 16, { 0, 6 }) + "]}}"));
                     },
                     true, "[StepSequencer] Added latin_patterns.json: 4 patterns, 3 genres" },
        FolderCase { "legacy_file_alone",
                     [] (const juce::File& data)
                     {
                         // The main file has to go, so that the legacy file is the one left to
                         // load.
                         data.getChildFile ("patterns_with_rolls.json").deleteFile();
                         data.getChildFile ("patterns_rhythmic.json").replaceWithText (genreFile (test::rockGenreJson()));
                     },
                     true, "[StepSequencer] Loaded patterns_rhythmic.json" },
        FolderCase { "unparsable", [] (const juce::File& data) { data.getChildFile ("patterns_with_rolls.json").replaceWithText ("{"); },
                     false, "[StepSequencer] ERROR: Failed to load RhythmicPatternDatabase" },
        FolderCase { "no_files", [] (const juce::File& data) { data.getChildFile ("patterns_with_rolls.json").deleteFile(); },
                     false, "patterns_with_rolls.json or " }),
    [] (const auto& info) { return std::string (info.param.label); });

class LoadedDatabase : public test::PatternActionsFixture
{
};

// Keeps the database the fixture provides. With the main file deleted beforehand, a loader that
// went to the folder would have nothing to load and would log a warning.
TEST_F (LoadedDatabase, IsTakenWithoutReadingTheFolder)
{
    data_.getChildFile ("patterns_with_rolls.json").deleteFile();
    test::LogCapture log;
    sequencer.initializeRhythmicPatternDatabase();
    EXPECT_TRUE (sequencer.isRhythmicDatabaseLoaded());
    EXPECT_FALSE (log.contains ("[StepSequencer] WARNING"));
}

} // namespace
} // namespace tx5
