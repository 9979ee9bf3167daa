/*
 * Tests the pattern library dialog by driving its own components: clicks, key presses, slider
 * moves and alert buttons go in, and the genre list, set rows, selection, preview engine and log
 * are read back. Most tests store user patterns first and then open the dialog, because the
 * expected lists come from what it loads at construction. Clicks, menus, alerts and searches
 * finish on the message loop, so messages are pumped before their effects are checked. The dialog
 * shares the user pattern database with the tests, which read it directly to confirm deletes and
 * renames. After a change to the list, expectSelectionAgrees usually checks that the selection
 * still fits.
 */
#include "PatternLibraryFixture.h"

#include "core/CheckedFileOutputStream.h"
#include "core/ClockSeed.h"
#include "core/ServiceLocator.h"
#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"

#include <atomic>
#include <optional>
#include <set>

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using test::stepsWithHitsAt;

// The void helpers here use ASSERT_ macros, and a failure there returns from the helper alone: the
// test that called it runs on with the failure recorded.
class PatternLibrary : public test::PatternLibraryFixture
{
protected:
    // Stores three patterns that the dialog shows as two sets: Beat_Kick and Beat_Snare share the
    // name before the suffix and become "Beat", while "Groove" stands alone. Counts of patterns
    // therefore rise by 3 and counts of sets by 2.
    void learnBeatAndGroove()
    {
        learn ("Beat_Kick", DrumCategory::Kick, stepsWithHitsAt (16, { 0, 8 }));
        learn ("Beat_Snare", DrumCategory::Snare, stepsWithHitsAt (16, { 4, 12 }));
        learn ("Groove", DrumCategory::Kick, stepsWithHitsAt (16, { 0, 6 }));
    }

    static juce::ListBox& genreList (PatternLibraryDialog& dialog)
    {
        auto* list = findChild<juce::ListBox> (dialog, [] (juce::ListBox& l) { return l.getName() == "GenreList"; });
        EXPECT_NE (list, nullptr);
        return *list;
    }

    // The sliders are told apart by their maximum: 1.0 finds the variation slider and 200.0 the
    // tempo slider. A change to either range in the dialog must be made in these calls too.
    static juce::Slider& slider (PatternLibraryDialog& dialog, double maximum)
    {
        auto* found = findChild<juce::Slider> (dialog, [&] (juce::Slider& s) { return s.getMaximum() == maximum; });
        EXPECT_NE (found, nullptr);
        return *found;
    }

    // Goes through the modal components and returns the first that is an alert, passing over
    // others such as an open popup menu. Null means that no alert is showing, which answerAlert
    // relies on to see one close.
    static juce::AlertWindow* currentAlert()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < manager->getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
                return alert;
        return nullptr;
    }

    /** Waits for the alert, lets it act, clicks the button and waits until it is gone. */
    static void answerAlert (const juce::String& button, const std::function<void (juce::AlertWindow&)>& act = {})
    {
        ASSERT_TRUE (test::pumpUntil ([] { return currentAlert() != nullptr; }, 2000));
        auto* alert = currentAlert();
        if (act)
            act (*alert);
        auto* target = findButton (*alert, button);
        ASSERT_NE (target, nullptr);
        // triggerClick posts the click instead of running it, so the alert is still open on return
        // and messages must be pumped until it closes.
        target->triggerClick();
        ASSERT_TRUE (test::pumpUntil ([] { return currentAlert() == nullptr; }, 2000));
        // An alert stops being modal before its result callback has to have run, so a little more
        // pumping lets the delete or rename behind it take place before the caller checks the
        // outcome.
        test::pumpMessages (20);
    }

    /** The titles the rows show, in list order. */
    static juce::String rowTitles (PatternLibraryDialog& dialog)
    {
        // A title is built from the set and from its place in the genre's whole list, not from the
        // row number. With a search showing one row, that row can still read "Pattern 4".
        juce::StringArray titles;
        for (const auto& item : dialog.getPatternItems())
            titles.add (PatternSetItem::titleFor (*dialog.patternSetAt (item->getIndex()), dialog.listPositionOf (item->getIndex())));
        return titles.joinIntoString (",");
    }

    static juce::TextEditor& searchBox (PatternLibraryDialog& dialog)
    {
        auto* box = findChild<juce::TextEditor> (dialog, [] (juce::TextEditor& e) { return e.getTextToShowWhenEmpty() == "Search patterns..."; });
        EXPECT_NE (box, nullptr);
        return *box;
    }

    /** Types the keys into the box one by one ('\b' is Backspace), each once the dialog has searched for the
        text before it. */
    static void type (PatternLibraryDialog& dialog, const juce::String& keys)
    {
        auto& box = searchBox (dialog);
        box.grabKeyboardFocus();
        for (const auto key : keys)
        {
            // A fresh capture for each key keeps an earlier search from ending the wait too soon.
            // Typing a space after "PATTERN" shows why: the trimmed text is the same, so the
            // awaited line equals the one logged for the key before.
            test::LogCapture log;
            // A printable key is sent with key code 0 and the character as its text, which is what
            // the editor inserts. Backspace has no text to insert and goes by its key code.
            box.keyPressed (key == '\b' ? juce::KeyPress (juce::KeyPress::backspaceKey) : juce::KeyPress (0, {}, key));
            const auto searched = "[PatternLibraryDialog] Search \"" + box.getText().trim() + "\"";
            ASSERT_TRUE (test::pumpUntil ([&] { return log.contains (searched); }, 2000)) << keys.toStdString();
        }
    }

    /** Opens the context menu of a row with the right button and picks an item with the arrow keys and Return. */
    static void chooseFromRowMenu (PatternLibraryDialog& dialog, int row, int downPresses)
    {
        auto& item = *dialog.getPatternItems()[(size_t) row];
        const auto popup = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
        // The menu opens asynchronously, so the wait below is for a modal component to appear.
        // Keys are then handed straight to that component.
        item.mouseDown (test::makeMouseEvent (item, { 5, 5 }, { 5, 5 }, popup));
        ASSERT_TRUE (test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 2000));
        auto* menu = juce::Component::getCurrentlyModalComponent();
        // A newly opened menu has no item highlighted, so the first press of Down lands on the
        // first item: 1 press picks the first, 2 the second.
        for (int i = 0; i < downPresses; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }
};

TEST_F (PatternLibrary, OpensOnTheFirstGenreWithUserGenresFirstAndItsFirstSetSelected)
{
    learnBeatAndGroove();
    // The genre "zydeco" comes into the list through this user pattern alone. It sorts after
    // "jazz" by name, so its place before "jazz" shows that genres with user patterns lead.
    learn ("Mine_Kick", DrumCategory::Kick, stepsWithHitsAt (16, { 0 }), "zydeco");
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };

    EXPECT_EQ (dialog.getWidth(), 900);
    EXPECT_EQ (dialog.getHeight(), 600);
    EXPECT_EQ (genreList (dialog).getRowHeight(), 24);
    EXPECT_EQ (genreNames (dialog), juce::StringArray ({ "rock", "zydeco", "jazz", "solo" }));
    EXPECT_EQ (dialog.getGenres()[0].userPatternCount, 3);
    // The 9 patterns are the 6 that rock has in the database, two for each of Alpha, Bravo and
    // Charlie, plus the 3 user patterns.
    EXPECT_EQ (dialog.getGenres()[0].patternCount, 9);
    EXPECT_EQ (dialog.getSelectedGenreIndex(), 0);
    EXPECT_EQ (genreList (dialog).getSelectedRow(), 0);
    EXPECT_EQ (setNames (dialog), juce::StringArray ({ "Beat", "Groove", "Alpha", "Bravo", "Charlie" }));
    EXPECT_EQ (dialog.getSelectedPatternIndex(), 0);
    expectSelectionAgrees (dialog);
}

TEST_F (PatternLibrary, AClickOnAGenreLoadsItAtItsFirstSetAndTheKeyboardLoadsNothing)
{
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    ASSERT_EQ (genreNames (dialog), juce::StringArray ({ "jazz", "rock", "solo" }));
    dialog.selectGenre (1);
    // Index 2 is Charlie, the last of rock's three sets. Jazz has a single set, so keeping this
    // index after the change of genre would point past the end of the new list.
    dialog.selectPattern (2);
    expectSelectionAgrees (dialog);

    auto& list = genreList (dialog);
    // The key moves the highlighted row of the list box and nothing else. The dialog's genre index
    // and the list's row may thus differ until a click, which is why expectSelectionAgrees is not
    // called here.
    list.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (list.getSelectedRow(), 0);
    EXPECT_EQ (dialog.getSelectedGenreIndex(), 1) << "a keyboard move loads nothing";
    EXPECT_EQ (setNames (dialog), juce::StringArray ({ "Alpha", "Bravo", "Charlie" }));

    dialog.listBoxItemClicked (0, test::makeMouseEvent (list, {}, {}));
    EXPECT_EQ (dialog.getSelectedGenreIndex(), 0);
    EXPECT_EQ (setNames (dialog), juce::StringArray ({ "Delta" }));
    expectSelectionAgrees (dialog);

    dialog.listBoxItemClicked (2, test::makeMouseEvent (list, {}, {}));
    EXPECT_TRUE (dialog.getCurrentPatternSets().empty()) << "groups of one category are not listed";
    expectSelectionAgrees (dialog);
    // With no set listed there is nothing to pick or play, and both buttons must leave the index
    // at -1 and the engine stopped.
    findButton (dialog, "Random")->triggerClick();
    findButton (dialog, "Play")->triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (dialog.getSelectedPatternIndex(), -1);
    EXPECT_FALSE (dialog.getPreviewEngine().isPlaying());

    dialog.selectGenre (7); // out of range
    EXPECT_EQ (dialog.getSelectedGenreIndex(), 2);
}

TEST_F (PatternLibrary, VariationWorksOnCopiesKeepsTheSelectionAndZeroRestoresTheBaseSets)
{
    // Six names with one kick pattern each give six user sets. Together with rock's three database
    // sets they make the 9 expected below, and put rock first in the genre list.
    for (int i = 0; i < 6; ++i)
        learn ("Dense" + juce::String (i) + "_Kick", DrumCategory::Kick,
               stepsWithHitsAt (16, { 0, 2, 3, 5, 6, 8, 9, 11, 12, 14 }));
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    ASSERT_EQ (dialog.getCurrentPatternSets().size(), 9u) << "rock, with user patterns, first";
    dialog.selectPattern (4);
    // The engine is started so that the later check for a stopped engine means something.
    dialog.getPreviewEngine().start();

    // Flattens the sets into one list of step vectors, copied out of the dialog. The copies stay
    // comparable after the dialog replaces its sets, and comparing two of them shows whether any
    // step differs.
    const auto stepsOf = [] (const std::vector<PatternSet>& sets) {
        std::vector<std::vector<std::uint8_t>> all;
        for (const auto& set : sets)
            for (const auto& [category, pattern] : set.categoryPatterns)
                all.push_back (pattern.steps);
        return all;
    };
    const auto base = stepsOf (dialog.getBasePatternSets());

    auto& variation = slider (dialog, 1.0);
    std::optional<ScopedClockSeed> seed (std::in_place, 1u); // the variation seeds from the clock's milliseconds
    // Synchronous notification runs the slider's callback inside setValue, so the lines below can
    // check the result without pumping messages.
    variation.setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (dialog.getVariation(), 1.0f);
    EXPECT_FALSE (dialog.getPreviewEngine().isPlaying()) << "stopped before the list changed";
    EXPECT_EQ (dialog.getSelectedPatternIndex(), 4);
    expectSelectionAgrees (dialog);
    EXPECT_NE (stepsOf (dialog.getCurrentPatternSets()), base);
    EXPECT_EQ (stepsOf (dialog.getBasePatternSets()), base);

    const auto firstVariation = stepsOf (dialog.getCurrentPatternSets());
    // emplace ends the first clock seed before it sets the second. Without a new seed the same
    // variation could come out again and the comparison below would fail.
    seed.emplace (2u);
    dialog.listBoxItemClicked (0, test::makeMouseEvent (dialog, {}, {})); // the selected genre, varied anew
    EXPECT_NE (stepsOf (dialog.getCurrentPatternSets()), firstVariation);
    EXPECT_EQ (dialog.getSelectedPatternIndex(), 0);
    expectSelectionAgrees (dialog);

    // The comparison is with the copy taken before any variation, so steps left over from either
    // varied round would show up here.
    variation.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (stepsOf (dialog.getCurrentPatternSets()), base);
    expectSelectionAgrees (dialog);
}

TEST_F (PatternLibrary, RandomPicksAVisibleSetAndTheTempoSliderSetsTheEngine)
{
    // Jazz sorts before rock and is loaded first, which gives Random a list of one set. Rock's
    // twelve sets then make a list long enough to need scrolling.
    writeGenres (genresWith ({ { "rock", { "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L" } },
                               { "jazz", { "Delta" } } }));
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    findButton (dialog, "Random")->triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (dialog.getSelectedPatternIndex(), 0) << "one set: that set";

    dialog.selectGenre (1);
    std::set<int> picked;
    // The list box and other children can hold viewports of their own, so the one wanted is picked
    // by its parent being the dialog itself.
    juce::Viewport* viewport = findChild<juce::Viewport> (dialog, [&] (juce::Viewport& v) { return v.getParentComponent() == &dialog; });
    for (int i = 0; i < 12; ++i)
    {
        findButton (dialog, "Random")->triggerClick();
        test::pumpMessages (5);
        const auto index = dialog.getSelectedPatternIndex();
        picked.insert (index);
        expectSelectionAgrees (dialog);
        // Rows are 100 pixels high and the picked one is scrolled to the top, unless the content
        // ends first. With content 1200 high and 500 visible, say, row 3 puts the view at 300,
        // while row 9 would need 900 and stops at 700.
        EXPECT_EQ (viewport->getViewPositionY(), juce::jmin (index * 100, viewport->getViewedComponent()->getHeight()
                                                                             - viewport->getMaximumVisibleHeight()));
    }
    // Twelve draws from twelve sets may repeat, so the test asks only for two different picks.
    EXPECT_GT (picked.size(), 1u);

    auto& tempo = slider (dialog, 200.0);
    EXPECT_EQ (tempo.getValue(), 120.0);
    EXPECT_EQ (dialog.getPreviewEngine().getBpm(), 120.0);
    tempo.setValue (174.0, juce::sendNotificationSync);
    EXPECT_EQ (dialog.getPreviewEngine().getBpm(), 174.0);
}

TEST_F (PatternLibrary, ARowClickSelectsAndAuditionsAndStopAndTheMenuStopIt)
{
    learnBeatAndGroove();
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    // Row 2 is Alpha, the first database set after the user sets Beat and Groove. It can be
    // selected and played, but it has no context menu, which the right click further down relies
    // on.
    auto& row = *dialog.getPatternItems()[2];
    row.mouseDown (test::makeMouseEvent (row, { 5, 5 }, { 5, 5 }));
    EXPECT_EQ (dialog.getSelectedPatternIndex(), 2);
    EXPECT_TRUE (dialog.getPreviewEngine().isPlaying());
    expectSelectionAgrees (dialog);
    findButton (dialog, "Stop")->triggerClick();
    test::pumpMessages (20);
    EXPECT_FALSE (dialog.getPreviewEngine().isPlaying());
    findButton (dialog, "Play")->triggerClick();
    test::pumpMessages (20);
    EXPECT_TRUE (dialog.getPreviewEngine().isPlaying());

    test::LogCapture log;
    const auto popup = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    row.mouseDown (test::makeMouseEvent (row, { 5, 5 }, { 5, 5 }, popup));
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog]   Not a user pattern, no context menu"));
    // The dialog lists 5 sets, so index 9 is out of range and must be turned away with a log line.
    dialog.showPatternContextMenu (9, {});
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog]   Invalid pattern index"));

    dialog.getPreviewEngine().start();
    auto& userRow = *dialog.getPatternItems()[0];
    userRow.mouseDown (test::makeMouseEvent (userRow, { 5, 5 }, { 5, 5 }, popup));
    EXPECT_FALSE (dialog.getPreviewEngine().isPlaying());
    EXPECT_EQ (dialog.getSelectedPatternIndex(), 0);
    // The menu is still open from the right click and would outlive the test's interest in it. It
    // is dismissed and messages are pumped while the dialog still exists.
    juce::PopupMenu::dismissAllActiveMenus();
    test::pumpMessages (50);
}

TEST_F (PatternLibrary, DeletingAUserSetRemovesAllItsPatternsAndLowersTheGenreCounts)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    learnBeatAndGroove();
    learn ("Beat_Perc", DrumCategory::Perc, stepsWithHitsAt (16, { 3 }), "rock", "Shaker");
    // A set with the same name in another genre shows that a delete keeps to its own genre. It
    // also gives jazz a user pattern, so jazz stays ahead of rock and rock has index 1.
    learn ("Beat_Kick", DrumCategory::Kick, stepsWithHitsAt (16, { 1 }), "jazz");
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    dialog.addToDesktop (0);
    ASSERT_EQ (setNames (dialog)[0], "Beat");
    ASSERT_EQ (dialog.getGenres()[1].name, "rock");
    ASSERT_EQ (dialog.getGenres()[1].userPatternCount, 4);

    test::LogCapture log;
    // The dialog opened on jazz, so this asks about the jazz Beat. Cancelling must leave all 5
    // stored patterns in place.
    dialog.deleteUserPattern (0);
    answerAlert ("Cancel", [] (juce::AlertWindow& alert) {
        EXPECT_EQ (alert.getName(), "Delete Pattern");
        EXPECT_NE (findButton (alert, "Delete"), nullptr);
    });
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog] Delete cancelled or context lost"));
    EXPECT_EQ (UserPatternDatabase::getInstance().getPatternCount(), 5);

    dialog.selectGenre (1);
    // In rock, Beat holds a kick, a snare and a percussion pattern. Removing the set takes the
    // store from 5 patterns to 2, rock's user count from 4 to 1 and its pattern count from 10 to
    // 7.
    dialog.deleteUserPattern (0);
    answerAlert ("Delete");
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog] Confirmed delete, removing pattern"));
    EXPECT_EQ (UserPatternDatabase::getInstance().getPatternCount(), 2) << "Groove and the jazz Beat stay";
    EXPECT_EQ (setNames (dialog), juce::StringArray ({ "Groove", "Alpha", "Bravo", "Charlie" }));
    expectSelectionAgrees (dialog);
    EXPECT_EQ (dialog.getGenres()[1].userPatternCount, 1);
    EXPECT_EQ (dialog.getGenres()[1].patternCount, 7);

    dialog.deleteUserPattern (0); // Groove
    answerAlert ("Delete");
    EXPECT_EQ (dialog.getGenres()[1].name, "rock") << "the list is not re-sorted";
    EXPECT_EQ (dialog.getGenres()[1].userPatternCount, 0);
    EXPECT_EQ (dialog.getGenres()[1].patternCount, 6);

    // With Beat and Groove gone, index 0 is now Alpha. The log is cleared so that the refusal
    // found below must come from this call.
    log.clear();
    dialog.deleteUserPattern (0); // Alpha, a database set
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog]   Not a user pattern, cannot delete"));
    EXPECT_EQ (currentAlert(), nullptr);
}

TEST_F (PatternLibrary, RenamingGivesEveryPatternOfTheSetTheNewNameWithItsSuffix)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    learnBeatAndGroove();
    // This pattern has no suffix but still belongs to the set "Beat". It covers the case where a
    // rename must not add a suffix that was not there.
    learn ("Beat", DrumCategory::HiHat, stepsWithHitsAt (16, { 2, 6 }));
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    dialog.addToDesktop (0);

    dialog.renameUserPattern (0);
    answerAlert ("Rename", [] (juce::AlertWindow& alert) {
        EXPECT_EQ (alert.getName(), "Rename Pattern");
        EXPECT_EQ (alert.getTextEditorContents ("newName"), "Beat");
        alert.getTextEditor ("newName")->setText ("   ");
    });
    EXPECT_EQ (setNames (dialog)[0], "Beat") << "a name of spaces does nothing";

    dialog.renameUserPattern (0);
    // The spaces around the name are trimmed before it is stored: "Beat_Kick" becomes "Funk_Kick"
    // and the plain "Beat" becomes "Funk".
    answerAlert ("Rename", [] (juce::AlertWindow& alert) { alert.getTextEditor ("newName")->setText ("  Funk "); });
    EXPECT_EQ (setNames (dialog), juce::StringArray ({ "Funk", "Groove", "Alpha", "Bravo", "Charlie" }));
    juce::StringArray stored;
    // Names are gathered category by category, so the expected order is the two kicks, then the
    // snare, then the hi-hat, and Groove sits between two patterns of the renamed set.
    for (const auto category : { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat })
        for (const auto& p : UserPatternDatabase::getInstance().getPatternsForGenreAndCategory ("rock", category))
            stored.add (p.name);
    EXPECT_EQ (stored, juce::StringArray ({ "Funk_Kick", "Groove", "Funk_Snare", "Funk" }));
    expectSelectionAgrees (dialog);

    dialog.renameUserPattern (0);
    answerAlert ("Cancel");
    EXPECT_EQ (setNames (dialog)[0], "Funk");
}

TEST_F (PatternLibrary, TheLatinFileIsMergedOnceOverManyOpenings)
{
    ASSERT_TRUE (data_.getChildFile ("latin_patterns.json")
                     .replaceWithText ("{\"version\":\"2.0\",\"genres\":{" + genresWith ({ { "bossa", { "Echo" } } }) + "}}"));
    test::LogCapture log;
    for (int opening = 0; opening < 3; ++opening)
    {
        PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
        EXPECT_EQ (genreNames (dialog), juce::StringArray ({ "bossa", "jazz", "rock", "solo" }));
        // Echo brings 2 patterns. A second merge of the same file would raise this count on a
        // later opening.
        EXPECT_EQ (dialog.getGenres()[0].patternCount, 2) << "opening " << opening;
        EXPECT_EQ (dialog.getCurrentPatternSets().size(), 1u);
    }
    // The dialog logs that it wants the Latin file on each of the three openings, but the database
    // reports loading it once. The two counts together tell a repeated request from a repeated
    // merge.
    EXPECT_EQ (log.count ("[PatternLibraryDialog] Database loaded but missing Latin genres, loading latin_patterns.json..."), 3);
    EXPECT_EQ (log.count ("[RhythmicPatternDatabase] Loading additional patterns from:"), 1);
}

// Adds nothing to the fixture; it gives the test below a suite name of its own, so a test filter
// can run it or leave it out separately.
class PatternLibraryThreads : public PatternLibrary
{
};

TEST_F (PatternLibraryThreads, TheEngineReadingASetIsStoppedBeforeTheListChanges)
{
    learnBeatAndGroove();
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    std::atomic<int> ticks { 0 };
    dialog.getPreviewEngine().onStep = [&ticks] (int) { ++ticks; };
    // At 200 BPM a beat lasts 60000 / 200 = 300 ms, and four steps to the beat make 75 ms each.
    slider (dialog, 200.0).setValue (200.0, juce::sendNotificationSync); // a step every 75 ms
    auto& variation = slider (dialog, 1.0);
    for (int round = 0; round < 4; ++round)
    {
        auto& row = *dialog.getPatternItems()[(size_t) round];
        row.mouseDown (test::makeMouseEvent (row, { 5, 5 }, { 5, 5 }));
        ASSERT_TRUE (dialog.getPreviewEngine().isPlaying());
        const auto before = ticks.load();
        // Waits for a step to pass after the click, so that the engine is at work on the set when
        // the list is changed under it.
        test::pumpUntil ([&] { return ticks.load() > before; }, 1000);
        // The value alternates between 0.5 and 0.0 because a slider set to the value it already
        // has sends no notification, and the list would not change.
        variation.setValue (round % 2 == 0 ? 0.5 : 0.0, juce::sendNotificationSync);
        EXPECT_FALSE (dialog.getPreviewEngine().isPlaying());
        dialog.getPreviewEngine().start();
        // Genre 0 is the one already loaded. Choosing it again must still stop the engine that was
        // just restarted.
        dialog.selectGenre (0);
        EXPECT_FALSE (dialog.getPreviewEngine().isPlaying());
        expectSelectionAgrees (dialog);
    }
    EXPECT_GT (ticks.load(), 0);
    dialog.getPreviewEngine().start(); // the destructor stops it
}

// Each step types into the box and leaves these genres, row titles and selected row.
struct SearchStep
{
    const char* keys;
    const char* genres;
    const char* rows;
    // The title of the selected row, or null when the search leaves no genre and no set to select.
    const char* selected;
};

// A row is found by the title it shows: a user set's name, a database set's "Pattern" and its place in the
// genre's whole list, which the search keeps.
TEST_F (PatternLibrary, TheSearchBoxKeepsTheGenresAndSetsWhoseNamesHoldItsText)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    learnBeatAndGroove();
    learn ("Bravado_Kick", DrumCategory::Kick, stepsWithHitsAt (16, { 0, 4 }), "zydeco");
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    dialog.addToDesktop (0);
    ASSERT_EQ (genreNames (dialog), juce::StringArray ({ "rock", "zydeco", "jazz", "solo" }));
    // Row 3 is Bravo, shown as "Pattern 4". It is played first so that the first search has a
    // running engine to stop.
    auto& row = *dialog.getPatternItems()[3];
    row.mouseDown (test::makeMouseEvent (row, { 5, 5 }, { 5, 5 }));
    ASSERT_EQ (dialog.getSelectedPatternIndex(), 3);
    ASSERT_TRUE (dialog.getPreviewEngine().isPlaying());

    const auto* everyGenre = "rock,zydeco,jazz,solo";
    const auto* everyRockRow = "Beat,Groove,Pattern 3,Pattern 4,Pattern 5";
    // The steps build on one another, so order matters: nine backspaces remove "PATTERN 4", and
    // five remove "jazzz". The latter leave jazz loaded, not the first genre, because the first
    // backspace brings back "jazz", which finds that genre, and it stays selected while the rest
    // is erased.
    const std::vector<SearchStep> steps {
        { "PATTERN", "rock,jazz", "Pattern 3,Pattern 4,Pattern 5", "Pattern 4" }, // ignoring case; the set stays
        { " 4", "rock", "Pattern 4", "Pattern 4" },
        { "\b\b\b\b\b\b\b\b\b", everyGenre, everyRockRow, "Pattern 4" }, // an empty box shows all
        { "ROC", "rock", everyRockRow, "Pattern 4" },       // a genre's own name keeps all its sets
        { "\b\b\bz", "zydeco,jazz", "Bravado", "Bravado" }, // the selected genre hidden: the first shown loads
        { "\bjaz", "jazz", "Pattern 1", "Pattern 1" },
        { "zz", "", "", nullptr },                          // nothing holds the text
        { "\b\b\b\b\b", everyGenre, "Pattern 1", "Pattern 1" },
        { "groove", "rock", "Groove", "Groove" },           // a genre found by one of its sets
    };
    for (const auto& step : steps)
    {
        type (dialog, step.keys);
        const auto text = searchBox (dialog).getText().toStdString();
        EXPECT_EQ (genreNames (dialog).joinIntoString (","), step.genres) << text;
        EXPECT_EQ (rowTitles (dialog), step.rows) << text;
        expectSelectionAgrees (dialog);
        EXPECT_FALSE (dialog.getPreviewEngine().isPlaying()) << text;
        // With no set selected there is no index to look up, so this case checks for -1 in both
        // places and skips the checks below.
        if (step.selected == nullptr)
        {
            EXPECT_EQ (dialog.getSelectedGenreIndex(), -1) << text;
            EXPECT_EQ (genreList (dialog).getSelectedRow(), -1) << text;
            continue;
        }
        const auto index = dialog.getSelectedPatternIndex();
        ASSERT_GE (index, 0) << text;
        const auto& shown = dialog.getCurrentPatternSets()[(size_t) index];
        EXPECT_EQ (PatternSetItem::titleFor (shown, dialog.listPositionOf (index)), step.selected) << text;
        EXPECT_EQ (genreList (dialog).getSelectedRow(), dialog.getSelectedGenreIndex()) << text;
        EXPECT_EQ (shown.genre, dialog.getGenres()[(size_t) dialog.getSelectedGenreIndex()].name) << text;
    }

    // With nothing shown, Play and Random find no set.
    type (dialog, "\b\b\b\b\b\bqqq");
    findButton (dialog, "Play")->triggerClick();
    findButton (dialog, "Random")->triggerClick();
    test::pumpMessages (20);
    EXPECT_FALSE (dialog.getPreviewEngine().isPlaying());
    EXPECT_EQ (dialog.getPreviewEngine().getPatternSet(), nullptr);
}

TEST_F (PatternLibrary, SearchingKeepsTheVariedSetsAndAStoreChangeIsSearchedAnew)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    learnBeatAndGroove();
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    dialog.addToDesktop (0);
    std::optional<ScopedClockSeed> seed (std::in_place, 3u);
    slider (dialog, 1.0).setValue (1.0, juce::sendNotificationSync);
    // This is a copy, so it still holds the first variation's steps after the searches have
    // rebuilt the dialog's list.
    const auto varied = dialog.getCurrentPatternSets();
    ASSERT_EQ (varied.size(), 5u);

    // Typing varies nothing anew: each shown set is the one shown before.
    seed.emplace (4u);
    // The letter is in "Beat" and "Pattern" but not in "Groove", so one set drops out and returns
    // with the backspace. The clock seed has changed by then, and sets varied again would differ
    // from the copy.
    type (dialog, "a");
    ASSERT_EQ (rowTitles (dialog), "Beat,Pattern 3,Pattern 4,Pattern 5");
    type (dialog, "\b");
    ASSERT_EQ (dialog.getCurrentPatternSets().size(), varied.size());
    for (size_t i = 0; i < varied.size(); ++i)
        for (const auto& [category, pattern] : varied[i].categoryPatterns)
            EXPECT_EQ (dialog.getCurrentPatternSets()[i].categoryPatterns.at (category).steps, pattern.steps) << varied[i].name;

    // A deleted set no longer finds its genre.
    type (dialog, "beat");
    ASSERT_EQ (genreNames (dialog), juce::StringArray ({ "rock" }));
    ASSERT_EQ (setNames (dialog), juce::StringArray ({ "Beat" }));
    // The box still holds "beat" when the set goes. Rock was listed for that set alone, so the
    // genre must vanish with it; erasing the text then brings rock back without Beat.
    dialog.deleteUserPattern (0);
    answerAlert ("Delete");
    EXPECT_TRUE (genreNames (dialog).isEmpty());
    EXPECT_TRUE (setNames (dialog).isEmpty());
    expectSelectionAgrees (dialog);
    type (dialog, "\b\b\b\b");
    EXPECT_EQ (setNames (dialog), juce::StringArray ({ "Groove", "Alpha", "Bravo", "Charlie" }));
    expectSelectionAgrees (dialog);
}

// A delete or rename whose save fails holds in memory: the lists show it, the log says the save failed.
struct FailedWriteCase
{
    const char* label;
    int menuDownPresses; // "Rename..." is the first item, "Delete" the second
    const char* button;
    // Empty for the delete case, whose alert has no text editor to fill.
    const char* newName;
    const char* failureLine;
    const char* successLine;
    // The set names the dialog lists after the change, in row order.
    juce::StringArray sets;
    // The names left in the database for rock, kicks first and then snares.
    juce::StringArray stored;
};

class PatternLibraryFailedWrite : public PatternLibrary, public ::testing::WithParamInterface<FailedWriteCase>
{
};

TEST_P (PatternLibraryFailedWrite, IsLoggedAsAFailureAndTheListsShowTheStore)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // fullDiskIn is static and would carry over into later tests. The destructor clears it on each
    // way out, including an early return from a failed ASSERT_. Being declared before the dialog,
    // it is destroyed after it.
    struct FullDiskReset
    {
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    learnBeatAndGroove();
    PatternLibraryDialog dialog { ServiceLocator::getRegistry() };
    dialog.addToDesktop (0);
    const auto file = UserPatternDatabase::getInstance().getFile();
    const auto before = file.loadFileAsString();
    const auto folder = file.getParentDirectory();
    // Set after the patterns were learned and the file's text was read, so the setup is saved
    // normally. From here on, writes into the database's folder fail as on a full disk.
    CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; };

    test::LogCapture log;
    chooseFromRowMenu (dialog, 0, GetParam().menuDownPresses);
    const juce::String newName (GetParam().newName);
    answerAlert (GetParam().button, [newName] (juce::AlertWindow& alert) {
        if (auto* editor = alert.getTextEditor ("newName"))
            editor->setText (newName);
    });
    EXPECT_TRUE (log.contains (juce::String ("[PatternLibraryDialog] ") + GetParam().failureLine));
    // Both lines are checked because a failed save must not also be reported as a success, even
    // though the change is visible in the lists.
    EXPECT_FALSE (log.contains (juce::String ("[PatternLibraryDialog] ") + GetParam().successLine));
    EXPECT_EQ (setNames (dialog), GetParam().sets);
    expectSelectionAgrees (dialog);
    juce::StringArray stored;
    for (const auto category : { DrumCategory::Kick, DrumCategory::Snare })
        for (const auto& p : UserPatternDatabase::getInstance().getPatternsForGenreAndCategory ("rock", category))
            stored.add (p.name);
    EXPECT_EQ (stored, GetParam().stored) << "the change holds in memory";
    EXPECT_EQ (file.loadFileAsString(), before) << "and the file is as it was";
}

// Deleting Beat removes its kick and snare and leaves Groove; renaming it changes both names and
// keeps their suffixes. The label becomes the end of the test's name, so it must be unique and
// made of characters that googletest accepts there.
INSTANTIATE_TEST_SUITE_P (
    Changes, PatternLibraryFailedWrite,
    ::testing::Values (FailedWriteCase { "delete", 2, "Delete", "", "  Failed to delete pattern from database!",
                                         "  Pattern deleted from database",
                                         { "Groove", "Alpha", "Bravo", "Charlie" }, { "Groove" } },
                       FailedWriteCase { "rename", 1, "Rename", "Funk", "  Failed to rename pattern",
                                         "  Pattern renamed successfully",
                                         { "Funk", "Groove", "Alpha", "Bravo", "Charlie" },
                                         { "Funk_Kick", "Groove", "Funk_Snare" } }),
    [] (const auto& info) { return std::string (info.param.label); });

} // namespace
} // namespace tx5
