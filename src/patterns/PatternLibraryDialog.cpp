/*
 * Shows a searchable genre list beside the pattern sets of the selected genre, previews a set and
 * hands the chosen one to a modal caller. Data narrows in stages: allGenres_ is filtered into
 * genres_, and the selected genre's basePatternSets_ become variedPatternSets_ and then the shown
 * currentPatternSets_. The preview engine is given a pointer into that last list, so the pointer
 * is cleared before the list is replaced. Deleting and renaming change the user database first and
 * then run the same stages again.
 */
#include "patterns/PatternLibraryDialog.h"

#include "core/Fonts.h"
#include "core/RandomSeed.h"
#include "patterns/GenreRowPainter.h"
#include "sequencer/GenreDatabaseFiles.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/UserPatternDatabase.h"
#include "sequencer/PatternLibraryLog.h"

#include <algorithm>
#include <random>

namespace tx5
{

namespace
{
const juce::Colour backgroundColour (0xff0e0e0e);
const juce::Colour frameColour (0xff303030);
const juce::Colour grey (0xff808080);

/** What the rows of the sets show as their names. */
juce::StringArray titlesOf (const std::vector<PatternSet>& sets)
{
    juce::StringArray titles;
    // The position goes into the title, so callers pass a genre's whole list and not the filtered
    // one, where the positions would differ.
    for (size_t i = 0; i < sets.size(); ++i)
        titles.add (PatternSetItem::titleFor (sets[i], (int) i));
    return titles;
}

void endModal (juce::Component& dialog, int result)
{
    // Does nothing when the component does not sit in a DialogWindow.
    if (auto* window = dialog.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}
} // namespace

PatternLibraryDialog::PatternLibraryDialog (ServiceRegistry* registry) : previewEngine_ (registry)
{
    logPatternLibrary ("=== Constructor START ===");

    genreList_.setRowHeight (24);
    genreList_.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff1a1a1a));
    addAndMakeVisible (genreList_);

    // The false keeps ownership here: the content is a member, and the viewport must not delete
    // it.
    patternViewport_.setViewedComponent (&patternListContent_, false);
    patternViewport_.setScrollBarsShown (true, false);
    addAndMakeVisible (patternViewport_);

    searchBox_.setTextToShowWhenEmpty ("Search patterns...", grey);
    searchBox_.onTextChange = [this] {
        applySearch();
        logPatternLibrary ("Search \"" + searchBox_.getText().trim() + "\": " + juce::String ((int) genres_.size())
                           + " genres, " + juce::String ((int) currentPatternSets_.size()) + " sets shown");
    };
    addAndMakeVisible (searchBox_);

    titleLabel_.setText ("PATTERN LIBRARY", juce::dontSendNotification);
    titleLabel_.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel_.setColour (juce::Label::textColourId, juce::Colour (0xff00ffff));
    addAndMakeVisible (titleLabel_);

    for (auto* button : { &randomBtn_, &useBtn_, &cancelBtn_, &playBtn_, &stopBtn_ })
        addAndMakeVisible (button);
    randomBtn_.onClick = [this] { pickRandomPattern(); };
    cancelBtn_.onClick = [this] { endModal (*this, 0); };
    // Without a selected row the engine has no set to play, so the button does nothing.
    playBtn_.onClick = [this] {
        if (selectedPatternIndex_ >= 0)
            previewEngine_.start();
    };
    stopBtn_.onClick = [this] { previewEngine_.stop(); };

    bpmLabel_.setText ("BPM:", juce::dontSendNotification);
    variationLabel_.setText ("Variation:", juce::dontSendNotification);
    // Small enough for "Variation:" to show whole in its 60 px.
    for (auto* label : { &bpmLabel_, &variationLabel_ })
    {
        label->setFont (fonts::plain (13.0f));
        label->setBorderSize ({ 1, 2, 1, 2 });
    }
    addAndMakeVisible (bpmLabel_);
    addAndMakeVisible (variationLabel_);

    bpmSlider_.setSliderStyle (juce::Slider::LinearHorizontal);
    bpmSlider_.setRange (60.0, 200.0, 1.0);
    bpmSlider_.setValue (previewBpm_, juce::dontSendNotification);
    bpmSlider_.onValueChange = [this] {
        previewBpm_ = bpmSlider_.getValue();
        previewEngine_.setBpm (juce::jlimit (60.0, 200.0, previewBpm_));
    };
    addAndMakeVisible (bpmSlider_);

    variationSlider_.setSliderStyle (juce::Slider::LinearHorizontal);
    variationSlider_.setRange (0.0, 1.0, 0.01);
    variationSlider_.setDoubleClickReturnValue (true, 0.0); // also Alt-click
    variationSlider_.onValueChange = [this] {
        variation_ = (float) variationSlider_.getValue();
        logPatternLibrary ("Variation changed to " + juce::String (variation_, 2));
        applyVariationToPatterns();
    };
    addAndMakeVisible (variationSlider_);

    previewEngine_.setBpm (previewBpm_);
    // Selects the first genre and builds its rows while the dialog still has no size; the setSize
    // that follows lays them out.
    loadGenres();
    setSize (contentWidth, contentHeight);
    logPatternLibrary ("=== Constructor END ===");
}

PatternLibraryDialog::~PatternLibraryDialog()
{
    // The engine stops and lets go of its set before the list that holds the set is destroyed. The
    // viewport is detached last, since it only refers to its content.
    previewEngine_.stop();
    previewEngine_.setPatternSet (nullptr);
    patternItems_.clear();
    patternViewport_.setViewedComponent (nullptr, false);
}

// Moves the slider without running its handler, so no sets are rebuilt here. The amount is used
// the next time a genre is loaded or the variation is applied.
void PatternLibraryDialog::initialiseVariation (float amount)
{
    variation_ = amount;
    variationSlider_.setValue (amount, juce::dontSendNotification);
}

// Blocks in a modal loop until the window closes, and returns the chosen set or null. The caller
// owns the returned copy.
std::unique_ptr<PatternSet> PatternLibraryDialog::showDialog (ServiceRegistry* registry, juce::Component* parent,
                                                              const juce::String& currentGenre, SampleSource sampleSource,
                                                              float initialVariation)
{
    logPatternLibrary ("=== showDialog START === variation " + juce::String (initialVariation, 2));
    // Both the Use handler and this call hold these, so the choice can still be read after the
    // window and its content are gone.
    auto result = std::make_shared<std::unique_ptr<PatternSet>>();
    auto chosen = std::make_shared<bool> (false);

    juce::DialogWindow::LaunchOptions options;
    PatternLibraryDialog* shown = nullptr;
    try
    {
        auto dialog = std::make_unique<PatternLibraryDialog> (registry);
        dialog->initialiseVariation (initialVariation);
        if (sampleSource)
        {
            dialog->previewEngine_.sampleSource = std::move (sampleSource);
            logPatternLibrary ("Sample source callback set");
        }
        // The constructor has already selected the first genre, which stays selected if no name
        // matches. Selecting here, after the variation was set, loads the genre's sets with that
        // variation.
        if (currentGenre.isNotEmpty())
        {
            for (size_t i = 0; i < dialog->genres_.size(); ++i)
            {
                if (dialog->genres_[i].name.equalsIgnoreCase (currentGenre))
                {
                    dialog->selectGenre ((int) i);
                    break;
                }
            }
        }

        auto* content = dialog.get();
        // The raw pointer is enough because the handler belongs to a button of the dialog itself.
        // Exceptions end inside the handler, so they do not pass into the event dispatch that
        // called it.
        content->useBtn_.onClick = [content, result, chosen] {
            try
            {
                if (! content->isValidPatternIndex (content->selectedPatternIndex_))
                {
                    logPatternLibrary ("WARNING: Invalid pattern index, doing nothing");
                    return;
                }
                // The set is copied into the result below, as the list it sits in goes away with
                // the dialog.
                const auto& set = content->currentPatternSets_[(size_t) content->selectedPatternIndex_];
                logPatternLibrary ("Using pattern " + set.name + " (genre " + set.genre + ", grid " + juce::String (set.gridSize)
                     + ", user " + (set.isUserPattern ? "true" : "false") + ", "
                     + juce::String ((int) set.categoryPatterns.size()) + " category patterns)");
                *result = std::make_unique<PatternSet> (set);
                *chosen = true;
                if (auto* window = content->findParentComponentOfClass<juce::DialogWindow>())
                    window->exitModalState (1);
                else
                    logPatternLibrary ("WARNING: Could not find parent DialogWindow");
            }
            catch (const std::exception& e)
            {
                logPatternLibrary ("EXCEPTION in onClick: " + juce::String (e.what()));
            }
            catch (...)
            {
                logPatternLibrary ("UNKNOWN EXCEPTION in onClick!");
            }
        };

        // The plain pointer is kept for the call that ties the window to its parent; the next line
        // gives ownership to the launch options.
        shown = dialog.get();
        options.content.setOwned (dialog.release());
    }
    catch (...)
    {
        logPatternLibrary ("ERROR: Failed to create dialog");
        return nullptr;
    }

    options.dialogTitle = "Pattern Library";
    options.dialogBackgroundColour = backgroundColour;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.componentToCentreAround = nullptr;

    // Its preview plays through the registry's outlet: the window goes with the parent, whose instance that is.
    auto* window = options.launchAsync();
    shown->closesWithOpener_.tie ({ parent }, window);
    const auto modalResult = window->runModalLoop();
    // Cancel ends with 0, so only a confirmed choice passes. The other two checks keep a result of
    // 1 without a stored set from being returned.
    if (modalResult == 1 && *chosen && *result != nullptr)
    {
        logPatternLibrary ("Returning selected pattern");
        return std::move (*result);
    }
    logPatternLibrary ("=== showDialog END (no selection) ===");
    return nullptr;
}

void PatternLibraryDialog::stopPreviewIfPlaying()
{
    if (previewEngine_.isPlaying())
        previewEngine_.stop();
}

bool PatternLibraryDialog::isValidPatternIndex (int index) const noexcept
{
    return index >= 0 && index < (int) currentPatternSets_.size();
}

void PatternLibraryDialog::loadGenres()
{
    logPatternLibrary ("=== loadGenres START ===");
    genres_.clear();
    auto& user = UserPatternDatabase::getInstance();
    auto& db = RhythmicPatternDatabase::getInstance();
    // The database must be filled before buildGenres reads it on the next lines.
    GenreDatabaseFiles::loadForLibrary (db, GenreDatabaseFiles::dataFolder());

    allGenres_ = PatternLibraryModel::buildGenres (user, db);
    setTitlesOfGenre_.clear();
    // Must be reset before applySearch, which uses a non-negative index to read genres_, and that
    // list is empty at this point.
    selectedGenreIndex_ = -1;
    logPatternLibrary ("  Loaded " + juce::String ((int) allGenres_.size()) + " genres");
    applySearch(); // selects the first genre shown
    logPatternLibrary ("=== loadGenres END ===");
}

// Rebuilds genres_ from allGenres_ and restores the selection by name, because a genre's index
// moves as others are filtered out. A genre selected at index 5 may come back at index 1. If it no
// longer matches, the first remaining genre is loaded instead.
void PatternLibraryDialog::applySearch()
{
    // Copied out before the clear below, as the index means nothing once the list has changed.
    const auto selectedName = selectedGenreIndex_ >= 0 ? genres_[(size_t) selectedGenreIndex_].name : juce::String();
    genres_.clear();
    for (const auto& entry : allGenres_)
        if (genreMatchesSearch (entry.name))
            genres_.push_back (entry);
    genreList_.updateContent();

    const auto kept = std::find_if (genres_.begin(), genres_.end(),
                                    [&selectedName] (const GenreEntry& entry) { return entry.name == selectedName; });
    if (selectedName.isNotEmpty() && kept != genres_.end())
    {
        selectedGenreIndex_ = (int) std::distance (genres_.begin(), kept);
        genreList_.selectRow (selectedGenreIndex_);
        // The genre is the same, so its sets are only filtered again. Loading them anew would also
        // vary them anew and lose the selected set.
        showSetsMatchingSearch();
    }
    else if (! genres_.empty())
    {
        selectGenre (0);
    }
    else
    {
        // No genre is left: the engine is released and the set lists are emptied, so the call
        // below builds an empty pattern list and leaves nothing selected.
        stopPreviewIfPlaying();
        previewEngine_.setPatternSet (nullptr);
        selectedGenreIndex_ = -1;
        genreList_.deselectAllRows();
        basePatternSets_.clear();
        variedPatternSets_.clear();
        showSetsMatchingSearch();
    }
    genreList_.repaint();
}

// Tries the genre's name first, so its sets are built only when the name does not match. The
// cached titles go stale when the stores change, which is why loading, deleting and renaming clear
// them before they search again.
bool PatternLibraryDialog::genreMatchesSearch (const juce::String& genre)
{
    const auto text = searchBox_.getText().trim();
    if (PatternLibraryModel::matchesSearch (genre, text))
        return true;

    // A genre is also found by the titles of its sets, built once per genre while the stores stay the same.
    auto titles = setTitlesOfGenre_.find (genre);
    if (titles == setTitlesOfGenre_.end())
    {
        const auto sets = PatternLibraryModel::buildSets (UserPatternDatabase::getInstance(),
                                                          RhythmicPatternDatabase::getInstance(), genre);
        titles = setTitlesOfGenre_.emplace (genre, titlesOf (sets)).first;
    }
    return std::any_of (titles->second.begin(), titles->second.end(), [&text] (const juce::String& title)
                        { return PatternLibraryModel::matchesSearch (title, text); });
}

void PatternLibraryDialog::showSetsMatchingSearch()
{
    // Remembers the selected set by its place in the varied list, which a search does not change.
    // If sets 0, 3 and 7 are shown and index 1 is selected, this is 3; when the new search shows
    // only 3 and 7, the selection becomes index 0. It must be read before shownSetIndices_ is
    // replaced.
    const auto heldSet = isValidPatternIndex (selectedPatternIndex_) ? listPositionOf (selectedPatternIndex_) : -1;
    stopPreviewIfPlaying();
    previewEngine_.setPatternSet (nullptr); // it reads the shown list, which is replaced now

    const auto genre = selectedGenreIndex_ >= 0 ? genres_[(size_t) selectedGenreIndex_].name : juce::String();
    shownSetIndices_ = PatternLibraryModel::titlesMatchingSearch (titlesOf (variedPatternSets_), genre,
                                                                  searchBox_.getText().trim());
    // Filled in the same order as shownSetIndices_, so entry i of both always means the same set.
    // listPositionOf relies on this.
    currentPatternSets_.clear();
    for (const auto index : shownSetIndices_)
        currentPatternSets_.push_back (variedPatternSets_[(size_t) index]);

    // The held set stays selected while it is shown; otherwise the first shown set is.
    const auto held = std::find (shownSetIndices_.begin(), shownSetIndices_.end(), heldSet);
    selectedPatternIndex_ = held != shownSetIndices_.end() ? (int) std::distance (shownSetIndices_.begin(), held) : -1;
    rebuildPatternList();
}

// The index refers to the filtered genres_. One outside the list is ignored and the current
// selection stays.
void PatternLibraryDialog::selectGenre (int index)
{
    if (index < 0 || index >= (int) genres_.size())
        return;
    stopPreviewIfPlaying();
    selectedGenreIndex_ = index;
    genreList_.selectRow (index);
    logPatternLibrary ("=== selectGenre: " + genres_[(size_t) index].name + " ===");
    loadPatternsForGenre (genres_[(size_t) index].name);
}

void PatternLibraryDialog::loadPatternsForGenre (const juce::String& genre)
{
    logPatternLibrary ("=== loadPatternsForGenre: " + genre + " ===");
    previewEngine_.setPatternSet (nullptr);
    currentPatternSets_.clear();
    shownSetIndices_.clear();
    selectedPatternIndex_ = -1; // a newly loaded genre starts at its first set

    // Kept unvaried as the source for each later change of the variation.
    basePatternSets_ = PatternLibraryModel::buildSets (UserPatternDatabase::getInstance(),
                                                      RhythmicPatternDatabase::getInstance(), genre);
    logPatternLibrary ("Saved " + juce::String ((int) basePatternSets_.size()) + " base patterns");

    // Without variation the sets are shown exactly as stored. Both branches end in
    // showSetsMatchingSearch when the genre has sets, so the search text also applies to a newly
    // loaded genre.
    if (variation_ <= 0.0f)
    {
        variedPatternSets_ = basePatternSets_;
        showSetsMatchingSearch();
    }
    else
    {
        applyVariationToPatterns();
    }
}

void PatternLibraryDialog::applyVariationToPatterns()
{
    logPatternLibrary ("applyVariationToPatterns: amount " + juce::String (variation_, 2) + ", "
         + juce::String ((int) basePatternSets_.size()) + " base sets");
    if (basePatternSets_.empty())
    {
        logPatternLibrary ("  No base patterns - skipping");
        return;
    }

    stopPreviewIfPlaying();
    previewEngine_.setPatternSet (nullptr);
    // Starts from the base sets each time, so repeated moves of the slider do not pile one
    // variation on another.
    variedPatternSets_ = PatternLibraryModel::varySets (basePatternSets_, variation_);
    logPatternLibrary ("  Varied " + juce::String ((int) variedPatternSets_.size()) + " sets");
    showSetsMatchingSearch(); // keeps the held set: the varied list has the same sets in the same order
}

// Each row component keeps only an index into currentPatternSets_ and a reference to this dialog,
// so all rows are made anew whenever that list changes. The old components are destroyed before
// new ones are added.
void PatternLibraryDialog::rebuildPatternList()
{
    patternItems_.clear();
    patternListContent_.removeAllChildren();

    for (int i = 0; i < (int) currentPatternSets_.size(); ++i)
    {
        auto item = std::make_unique<PatternSetItem> (i, *this);
        patternListContent_.addAndMakeVisible (*item);
        patternItems_.push_back (std::move (item));
    }
    // Comes after the loop because each row's position depends on the heights of the rows above
    // it.
    layoutPatternRows();

    // The highlighted row, the held index and the engine's set always agree.
    if (isValidPatternIndex (selectedPatternIndex_))
        selectPattern (selectedPatternIndex_);
    else if (! currentPatternSets_.empty())
        selectPattern (0);
    else
        selectedPatternIndex_ = -1;
}

// Moves the highlight, the held index and the engine's set together; other code should change the
// selection through here so they stay in step. A running preview stops and is not started again,
// which is left to the caller.
void PatternLibraryDialog::selectPattern (int index)
{
    if (! isValidPatternIndex (index))
        return;
    stopPreviewIfPlaying();
    selectedPatternIndex_ = index;
    for (auto& item : patternItems_)
    {
        item->setSelected (item->getIndex() == index);
        item->repaint();
    }
    // The engine gets the address of a list element, valid only until currentPatternSets_ is next
    // changed.
    previewEngine_.setPatternSet (&currentPatternSets_[(size_t) index]);
}

void PatternLibraryDialog::pickRandomPattern()
{
    if (currentPatternSets_.empty())
        return;
    std::mt19937 engine (randomDeviceSeed());
    // Both ends of the distribution are included, hence the - 1. The check for an empty list above
    // keeps the range valid.
    std::uniform_int_distribution<int> pick (0, (int) currentPatternSets_.size() - 1);
    const auto index = pick (engine);
    selectPattern (index);
    // Scrolls the picked row to the top of the view as far as the content allows, since it may lie
    // outside the visible part.
    patternViewport_.setViewPosition (0, patternItems_[(size_t) index]->getY());
}

// The pointer goes stale as soon as the shown list is rebuilt, so callers should not keep it.
const PatternSet* PatternLibraryDialog::patternSetAt (int index) const
{
    return isValidPatternIndex (index) ? &currentPatternSets_[(size_t) index] : nullptr;
}

// Turns a shown index into the set's place in the unfiltered list: with sets 2 and 5 shown, index
// 1 gives 5. An invalid index comes back unchanged.
int PatternLibraryDialog::listPositionOf (int index) const
{
    return isValidPatternIndex (index) ? shownSetIndices_[(size_t) index] : index;
}

// Either button selects the row first. A plain press then starts the preview, while the popup
// button opens the menu and leaves the preview stopped.
void PatternLibraryDialog::patternRowPressed (int index, bool isPopupButton, juce::Point<int> screenPosition)
{
    selectPattern (index);
    if (isPopupButton)
        showPatternContextMenu (index, screenPosition);
    else if (selectedPatternIndex_ >= 0)
        previewEngine_.start();
}

// Runs the same handler as the Use button. showDialog installs it, so in a dialog created in
// another way the double-click only selects unless a handler was set.
void PatternLibraryDialog::patternRowDoubleClicked (int index)
{
    selectPattern (index);
    logPatternLibrary ("Double-click on pattern " + juce::String (index));
    if (useBtn_.onClick)
        useBtn_.onClick();
}

void PatternLibraryDialog::showPatternContextMenu (int index, juce::Point<int> screenPosition)
{
    logPatternLibrary ("showPatternContextMenu: " + juce::String (index));
    if (! isValidPatternIndex (index))
    {
        logPatternLibrary ("  Invalid pattern index");
        return;
    }
    if (! currentPatternSets_[(size_t) index].isUserPattern)
    {
        logPatternLibrary ("  Not a user pattern, no context menu");
        return;
    }

    previewEngine_.stop();
    juce::PopupMenu menu;
    menu.addItem (1, "Rename...");
    menu.addSeparator();
    menu.addItem (2, "Delete");
    // The menu returns at once and answers later, when the dialog may be gone; the safe pointer is
    // null in that case. The index is checked again by the method it is passed to.
    juce::Component::SafePointer<PatternLibraryDialog> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        [safe, index] (int result) {
                            if (safe == nullptr)
                                return;
                            if (result == 1)
                                safe->renameUserPattern (index);
                            else if (result == 2)
                                safe->deleteUserPattern (index);
                        });
}

// Collects the ids of the stored patterns before asking, so the confirmed deletion does not depend
// on a row index that may have changed while the question was open.
void PatternLibraryDialog::deleteUserPattern (int index)
{
    if (! isValidPatternIndex (index))
        return;
    const auto& set = currentPatternSets_[(size_t) index];
    if (! set.isUserPattern)
    {
        logPatternLibrary ("  Not a user pattern, cannot delete");
        return;
    }

    // Every stored pattern of the set goes, not only one of the group's own name.
    juce::StringArray ids;
    for (const auto& pattern : PatternLibraryModel::userPatternsOf (UserPatternDatabase::getInstance(), set))
        ids.add (pattern.id);
    if (ids.isEmpty())
    {
        logPatternLibrary ("  Could not find pattern ID in database");
        return;
    }

    // Also taken now, by value, because another genre may be selected by the time the answer
    // arrives.
    const auto genreName = selectedGenreIndex_ >= 0 ? genres_[(size_t) selectedGenreIndex_].name : juce::String();
    const auto message = "Are you sure you want to permanently delete the pattern \"" + set.name
                         + "\"?\n\nThis action cannot be undone.";
    juce::WeakReference<PatternLibraryDialog> weak (this);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Delete Pattern")
                                      .withMessage (message)
                                      .withButton ("Delete")
                                      .withButton ("Cancel")
                                      .withAssociatedComponent (this),
                                  [weak, ids, genreName] (int result) {
                                      // Only the Delete button gives 1. The weak reference is
                                      // tested before use, as the dialog may have closed in the
                                      // meantime.
                                      if (result != 1 || weak == nullptr)
                                      {
                                          logPatternLibrary ("Delete cancelled or context lost");
                                          return;
                                      }
                                      logPatternLibrary ("Confirmed delete, removing pattern");
                                      weak->applyDeletion (ids, genreName);
                                  });
}

void PatternLibraryDialog::applyDeletion (const juce::StringArray& ids, const juce::String& genreName)
{
    auto& user = UserPatternDatabase::getInstance();
    int deleted = 0;
    // Counts the deletions that succeeded, as one set can consist of several stored patterns. The
    // lists are left alone only when none succeeded.
    for (const auto& id : ids)
        deleted += user.deletePattern (id) ? 1 : 0;
    if (deleted == 0)
    {
        logPatternLibrary ("  Failed to delete pattern from database!");
        return;
    }

    // A deletion the file did not take still holds in memory, so the lists show it either way.
    logPatternLibrary (user.lastSaveSucceeded() ? "  Pattern deleted from database"
                                                : "  Failed to delete pattern from database!");
    // Dropped before any search runs, or the genre would still be found by the title of a deleted
    // set.
    setTitlesOfGenre_.clear();
    if (genreName.isNotEmpty())
        loadPatternsForGenre (genreName);
    // Adjusts the counts in place instead of rebuilding the genre list. Deleting 2 stored patterns
    // from a genre with 5, of which 2 are the user's, leaves 3 and 0. The genre keeps its entry
    // even when its count reaches 0.
    for (auto& entry : allGenres_)
    {
        if (entry.name == genreName)
        {
            entry.userPatternCount = juce::jmax (0, entry.userPatternCount - deleted);
            entry.patternCount = juce::jmax (0, entry.patternCount - deleted);
            break;
        }
    }
    // Copies the corrected counts into genres_ and tests the genre against the search text again.
    applySearch();
}

void PatternLibraryDialog::renameUserPattern (int index)
{
    if (! isValidPatternIndex (index))
        return;
    // A copy, unlike the reference in deleteUserPattern, so it does not depend on the list staying
    // unchanged.
    const auto set = currentPatternSets_[(size_t) index];
    if (! set.isUserPattern)
    {
        logPatternLibrary ("  Not a user pattern, cannot rename");
        return;
    }
    auto patterns = PatternLibraryModel::userPatternsOf (UserPatternDatabase::getInstance(), set);
    if (patterns.empty())
    {
        logPatternLibrary ("  Could not find pattern ID in database");
        return;
    }

    // The raw pointer is not leaked: the last argument of enterModalState makes JUCE delete the
    // window when it is dismissed. The callback runs before that, so it can still read the text
    // field.
    auto* alert = new juce::AlertWindow ("Rename Pattern", "Enter a new name for the pattern:",
                                         juce::MessageBoxIconType::QuestionIcon, this);
    alert->addTextEditor ("newName", set.name, "New name:");
    alert->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::WeakReference<PatternLibraryDialog> weak (this);
    alert->enterModalState (true,
                            juce::ModalCallbackFunction::create ([weak, alert, patterns] (int result) {
                                // Cancel, or a dialog that closed in the meantime, changes
                                // nothing. A name that is empty after trimming is ignored as well.
                                if (result != 1 || weak == nullptr)
                                    return;
                                const auto newName = alert->getTextEditorContents ("newName").trim();
                                if (newName.isNotEmpty())
                                    weak->applyRename (patterns, newName);
                            }),
                            true);
}

void PatternLibraryDialog::applyRename (const std::vector<UserPattern>& patterns, const juce::String& newName)
{
    logPatternLibrary ("Renaming to: " + newName);
    auto& user = UserPatternDatabase::getInstance();
    bool renamed = false;
    // The rename call stands before the ||, so it runs for every pattern of the set. With the
    // operands swapped, the first success would skip the remaining patterns. Each new name is
    // worked out from the pattern it belongs to.
    for (const auto& pattern : patterns)
        renamed = user.renamePattern (pattern.id, PatternLibraryModel::renamedPatternName (pattern, newName))
                  || renamed;
    if (! renamed)
    {
        logPatternLibrary ("  Failed to rename pattern");
        return;
    }
    // A rename the file did not take still holds in memory, so the lists show it either way.
    logPatternLibrary (user.lastSaveSucceeded() ? "  Pattern renamed successfully" : "  Failed to rename pattern");
    reloadSelectedGenre();
}

// Loads the sets again so the new titles appear, then repeats the search, because a renamed set
// may have been the only reason its genre matched. In that case applySearch moves on to the first
// genre that still does.
void PatternLibraryDialog::reloadSelectedGenre()
{
    setTitlesOfGenre_.clear();
    if (selectedGenreIndex_ >= 0 && selectedGenreIndex_ < (int) genres_.size())
        loadPatternsForGenre (genres_[(size_t) selectedGenreIndex_].name);
    applySearch();
}

// Rows count the filtered list, so a row number is an index into genres_ and changes meaning with
// each search.
int PatternLibraryDialog::getNumRows()
{
    return (int) genres_.size();
}

void PatternLibraryDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (row < 0 || row >= (int) genres_.size())
        return;
    GenreRowPainter::paint (g, genres_[(size_t) row], width, height, rowIsSelected, row == selectedGenreIndex_);
}

void PatternLibraryDialog::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    selectGenre (row);
}

void PatternLibraryDialog::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (frameColour);
    g.drawRect (genreList_.getBounds(), 1);
    g.drawRect (patternViewport_.getBounds(), 1);
    g.setColour (grey);
    g.setFont (12.0f);
    // The legend starts 25 px above the bottom edge, which is the 10 px margin plus the 15 px that
    // resized keeps free below the button bar.
    g.drawText ("* = User pattern    o = Database pattern", 10, getHeight() - 25, 300, 20,
                juce::Justification::centredLeft, true);
}

// Each removeFrom call cuts a strip off what is left, so the order of the calls sets the layout.
void PatternLibraryDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    titleLabel_.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    searchBox_.setBounds (area.removeFromTop (25));
    area.removeFromTop (10);

    area.removeFromBottom (15); // the legend's line, below the bar
    // The right-hand buttons are cut first and take 340 px with their gaps; the left-hand controls
    // take 430. A bar narrower than 770 px therefore shrinks the variation slider first.
    auto bar = area.removeFromBottom (35);
    cancelBtn_.setBounds (bar.removeFromRight (100));
    bar.removeFromRight (10);
    useBtn_.setBounds (bar.removeFromRight (120));
    bar.removeFromRight (10);
    randomBtn_.setBounds (bar.removeFromRight (100));
    bpmLabel_.setBounds (bar.removeFromLeft (40));
    bpmSlider_.setBounds (bar.removeFromLeft (100));
    bar.removeFromLeft (10);
    playBtn_.setBounds (bar.removeFromLeft (50));
    bar.removeFromLeft (5);
    stopBtn_.setBounds (bar.removeFromLeft (50));
    bar.removeFromLeft (15);
    variationLabel_.setBounds (bar.removeFromLeft (60));
    variationSlider_.setBounds (bar.removeFromLeft (100));

    area.removeFromBottom (5);
    genreList_.setBounds (area.removeFromLeft (200));
    area.removeFromLeft (10);
    patternViewport_.setBounds (area);

    // Rows built before the first layout (the constructor's genre) take the width too.
    if (! currentPatternSets_.empty())
        layoutPatternRows();
}

void PatternLibraryDialog::layoutPatternRows()
{
    // Each row is as tall as its lines need (at least the usual 100), so no line is cut in half.
    const auto rowWidth = patternViewport_.getWidth() - 20;
    // Stacks the rows without gaps: heights of 100 and 130 put them at 0 and 100 and make the
    // content 230 px tall, which sets how far the viewport can scroll.
    int y = 0;
    for (auto& item : patternItems_)
    {
        const auto height = PatternSetItem::heightFor (currentPatternSets_[(size_t) item->getIndex()]);
        item->setBounds (0, y, rowWidth, height);
        y += height;
    }
    patternListContent_.setSize (rowWidth, y);
}

} // namespace tx5
