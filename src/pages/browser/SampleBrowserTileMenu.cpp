// The tile's context menu: classifying, selecting, moving, undoing a trim and the MIDI lock.

#include "pages/browser/SampleBrowserTile.h"

#include "core/EventBus.h"
#include "core/midi/MidiMappingService.h"
#include "sequencer/CategoryEditorLauncher.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Menu ids are shared by buildContextMenu and handleMenuResult. None may be 0, since PopupMenu
// reports a dismissed menu with that value.
constexpr int menuEditSample = 200;
// Sits directly below the first category so that one range test, 300 to 306, catches the reset and
// the built-in categories together.
constexpr int menuResetToAuto = 300;
// An id minus this value is cast straight to DrumCategory, so the menu entries have to keep the
// order of that enum's first six values.
constexpr int menuFirstCategory = 301;
constexpr int menuLastCategory = 306;
// Room for 49 custom categories, 350 to 398; the id after them belongs to "Manage Categories...".
constexpr int menuFirstCustom = 350;
constexpr int menuLastCustom = 398;
constexpr int menuManageCategories = 399;
constexpr int menuLearnPattern = 400;
constexpr int menuLearnAndApply = 401;
// The four selection ids must stay contiguous, because handleMenuResult tests them as one range
// before telling them apart.
constexpr int menuSelectAllOnPage = 600;
constexpr int menuSelectAllInList = 601;
constexpr int menuDeselectAllOnPage = 602;
constexpr int menuDeselectAll = 603;
constexpr int menuMove = 700;
constexpr int menuUndoTrim = 800;
constexpr int menuUndoOriginalTrim = 801;
constexpr int menuAssignMidi = 900;
constexpr int menuUnlockMidi = 901;
} // namespace

// True only if more than one tile is selected and this tile is among them. A menu opened on an
// unselected tile therefore acts on that tile alone, even with ten others selected. A true result
// also implies that the parent page was found, and callers dereference the page on the strength of
// it.
bool SampleBrowserPage::Tile::isMultiSelection() const
{
    auto* page = SampleBrowserPage::findParentPage (const_cast<Tile*> (this));
    if (page == nullptr)
        return false;
    const auto& selection = page->selectedIndices_;
    return selection.size() > 1 && selection.count (index_) != 0;
}

// Labels and enabled entries describe the state at the moment of building. Choices are resolved
// again in handleMenuResult, which looks up the page, the selection and the MIDI note afresh.
juce::PopupMenu SampleBrowserPage::Tile::buildContextMenu() const
{
    auto* page = SampleBrowserPage::findParentPage (const_cast<Tile*> (this));
    const auto multi = isMultiSelection();
    const auto count = page != nullptr ? static_cast<int> (page->selectedIndices_.size()) : 0;

    juce::PopupMenu menu;
    if (multi)
    {
        menu.addSectionHeader (juce::String (count) + " samples selected");
        menu.addSeparator();
    }
    menu.addItem (menuEditSample, "Edit Sample");
    menu.addItem (menuLearnPattern, "Learn Pattern from Audio");
    menu.addItem (menuLearnAndApply, "Learn & Apply to Sequencer");

    juce::PopupMenu classify;
    // The literals 301 to 306 are the range from menuFirstCategory to menuLastCategory and have to
    // move with those constants.
    classify.addItem (301, "Kick (K)");
    classify.addItem (302, "Snare (S)");
    classify.addItem (303, "HiHat (H)");
    classify.addItem (304, "Tom (T)");
    classify.addItem (305, "Cymbal (C)");
    classify.addItem (306, "Percussion (P)");
    const auto custom = enabledCustomCategories();
    if (! custom.empty())
    {
        classify.addSeparator();
        // The id encodes the position in the enabled list: the third custom category gets 352, and
        // classifyCustom receives 2. It indexes a newly fetched list, so both calls rely on the
        // same order.
        int id = menuFirstCustom;
        for (const auto& category : custom)
        {
            // Further categories are left out of the menu, as the next id, 399, would open the
            // category editor instead.
            if (id > menuLastCustom)
                break;
            classify.addItem (id++, category.name + " (" + category.letter + ")");
        }
    }
    classify.addSeparator();
    classify.addItem (menuResetToAuto, "Reset to Auto");
    classify.addSeparator();
    classify.addItem (menuManageCategories, "Manage Categories...");
    menu.addSubMenu (multi ? "Classify " + juce::String (count) + " Samples as..." : juce::String ("Classify as..."), classify);

    menu.addSeparator();
    juce::PopupMenu selection;
    selection.addItem (menuSelectAllOnPage, "Select All on Page");
    selection.addItem (menuSelectAllInList, "Select All (Entire List)");
    selection.addSeparator();
    selection.addItem (menuDeselectAllOnPage, "Deselect All on Page");
    selection.addItem (menuDeselectAll, "Deselect All");
    menu.addSubMenu ("Selection", selection);

    menu.addSeparator();
    menu.addItem (menuMove, multi ? "Move " + juce::String (count) + " Samples to Folder..." : juce::String ("Move to Folder..."));

    // The edit's trim, and under it the sample's own file's, each undone by an entry of its own.
    const auto undoSound = page != nullptr && page->hasTrimBackup (file_);
    const auto undoOriginal = page != nullptr && page->hasOriginalTrimBackup (file_);
    if (undoSound || undoOriginal)
    {
        // While a trim of this file is running the undo entries stay visible but cannot be chosen.
        const auto working = page->isTrimRunning (file_);
        menu.addSeparator();
        if (undoSound)
            menu.addItem (menuUndoTrim, "Undo Trim", ! working);
        if (undoOriginal)
            menu.addItem (menuUndoOriginalTrim, "Undo Trim of Original File", ! working);
    }

    menu.addSeparator();
    if (auto* midi = (page != nullptr ? page->midiMapping() : nullptr))
    {
        const auto note = midi->getLockedNoteForFile (file_);
        // A negative note means that no key is locked to this file; note 0 is a valid key, so the
        // test must include it.
        if (note >= 0)
        {
            menu.addItem (menuAssignMidi, "Assigned to " + MidiMappingService::getNoteName (note) + " - Reassign...");
            menu.addItem (menuUnlockMidi, "Unlock MIDI Key");
        }
        else
        {
            menu.addItem (menuAssignMidi, "Assign to MIDI Key...");
        }
    }
    else
    {
        menu.addItem (menuAssignMidi, "Assign to MIDI Key...");
    }
    return menu;
}

void SampleBrowserPage::Tile::showContextMenu()
{
    // The menu returns at once and answers later, by which time the grid may have dropped this
    // tile; the weak reference then reads as null. A result of 0 means the menu was dismissed.
    buildContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                      [safeThis = juce::WeakReference<Tile> (this)] (int result)
                                      {
                                          if (safeThis != nullptr && result != 0)
                                              safeThis->handleMenuResult (result);
                                      });
}

// Id 303, for instance, gives the enum value 2. Ids outside the range, including "Reset to Auto",
// give Other, and the batch path in handleMenuResult relies on that.
DrumCategory SampleBrowserPage::Tile::categoryForMenuId (int menuId)
{
    if (menuId >= menuFirstCategory && menuId <= menuLastCategory)
        return static_cast<DrumCategory> (menuId - menuFirstCategory);
    return DrumCategory::Other;
}

// The fixed colour of a built-in category, used by classifySingle when there is no page whose
// analyser could supply one. Other ids give neutral grey.
juce::Colour SampleBrowserPage::Tile::colourForMenuId (int menuId)
{
    if (menuId >= menuFirstCategory && menuId <= menuLastCategory)
        return getDrumCategoryColour (static_cast<DrumCategory> (menuId - menuFirstCategory));
    return juce::Colour (0xff808080);
}

// Runs one menu choice. The page is looked up again and may be null if the tile has left it, so
// each branch either tests it or goes through a helper that does. File events need the page's bus
// and are dropped without one.
void SampleBrowserPage::Tile::handleMenuResult (int result)
{
    auto* page = SampleBrowserPage::findParentPage (this);
    auto* bus = page != nullptr ? page->services_.bus : nullptr;

    auto publishFileEvent = [this, bus] (const std::string& topic)
    {
        if (bus == nullptr)
            return;
        // The object is reference counted: the juce::var made from it in the publish call takes
        // ownership, so it needs no delete.
        auto* object = new juce::DynamicObject();
        object->setProperty ("file", file_.getFullPathName());
        object->setProperty ("index", index_);
        bus->publish (topic, juce::var (object));
    };

    if (result == menuEditSample)
    {
        publishFileEvent ("wave_editor.open");
    }
    else if (result >= menuResetToAuto && result <= menuLastCategory)
    {
        if (isMultiSelection())
        {
            // The page needs no null test here, because isMultiSelection returns false without
            // one.
            const auto count = page->selectedIndices_.size();
            log ("[Tile] Batch classification: " + juce::String (static_cast<int> (count)) + " samples -> "
                 + (result == menuResetToAuto ? juce::String ("AUTO") : getDrumCategoryName (categoryForMenuId (result))));
            // A batch reset carries no flag of its own: id 300 lies outside the category range and
            // arrives as DrumCategory::Other.
            page->classifySelectedSamples (categoryForMenuId (result));
        }
        else
        {
            classifySingle (result);
        }
    }
    else if (result >= menuFirstCustom && result <= menuLastCustom)
    {
        classifyCustom (result - menuFirstCustom);
    }
    else if (result == menuManageCategories)
    {
        // Opens the editor from a later message, once this menu callback has returned. The lambda
        // captures nothing, so it does not depend on the tile still existing.
        juce::MessageManager::callAsync ([] { CategoryEditorLauncher::open(); });
    }
    else if (result == menuLearnPattern)
    {
        publishFileEvent ("sample_browser.learn_pattern_from_audio");
        log ("[Tile] Learn Pattern from Audio: " + file_.getFileName());
    }
    else if (result == menuLearnAndApply)
    {
        publishFileEvent ("sample_browser.learn_and_apply_to_sequencer");
        log ("[Tile] Learn & Apply to Sequencer: " + file_.getFileName());
    }
    else if (page != nullptr && result >= menuSelectAllOnPage && result <= menuDeselectAll)
    {
        // These change ticks only; the grid stays, so this tile does too.
        if (result == menuSelectAllOnPage)
            page->selectAllOnPage();
        else if (result == menuSelectAllInList)
            page->selectAllInList();
        else if (result == menuDeselectAllOnPage)
            page->deselectAllOnPage();
        else
            page->deselectAll();
    }
    else if (page != nullptr && result == menuMove)
    {
        // The same rule as for the labels: the whole selection moves only if this tile belongs to
        // it, otherwise just this tile's sample.
        if (isMultiSelection())
            page->moveSelectedSamplesToFolder();
        else
            page->moveSampleToFolder (index_);
    }
    else if (page != nullptr && result == menuUndoTrim)
    {
        page->undoTrim (index_);
    }
    else if (page != nullptr && result == menuUndoOriginalTrim)
    {
        page->undoTrim (index_, TrimUndo::original);
    }
    else if (result == menuAssignMidi)
    {
        if (auto* midi = (page != nullptr ? page->midiMapping() : nullptr))
        {
            midi->beginMidiLearnForFile (file_);
            if (page != nullptr)
                page->showMidiLearnOverlay (file_.getFileNameWithoutExtension());
        }
    }
    else if (result == menuUnlockMidi)
    {
        if (auto* midi = (page != nullptr ? page->midiMapping() : nullptr))
        {
            // The note is asked for again instead of being remembered from the menu, since the
            // lock may have changed while the menu was open.
            const auto note = midi->getLockedNoteForFile (file_);
            if (note >= 0)
                midi->unlockNote (note);
            repaint();
        }
    }
}

// Updates the tile's own look first and reports to the owner last. With no callback set nothing
// changes at all, so the tile cannot show a class that nobody was told about.
void SampleBrowserPage::Tile::classifySingle (int menuId)
{
    if (! onClassifyOverride_)
        return;

    const auto reset = menuId == menuResetToAuto;
    const auto category = reset ? DrumCategory::Other : categoryForMenuId (menuId);
    if (reset)
    {
        isManual_ = false;
        category_ = 7;
        waveformColour_ = juce::Colour (0xff808080);
    }
    else if (auto* page = SampleBrowserPage::findParentPage (this))
    {
        // The analysis runs synchronously, before the lock is taken. The wave colour comes from
        // the sound and not from the chosen category, so two samples both marked as kicks can
        // differ in colour.
        const auto analysis = page->drumAnalyzer_.analyzeFile (file_);
        waveformColour_ = analysis.colour;
        isManual_ = true;
        category_ = static_cast<int> (category);
        {
            // The lock covers just the write to the shared colour map; logging and the callback
            // below run without it.
            std::lock_guard guard (page->analysisLock_);
            page->eqWaveColorsByPath_[file_.getFullPathName()] = analysis.colour;
        }
        log ("[Tile] Single classification with frequency analysis: " + file_.getFileName() + " -> "
             + getDrumCategoryName (category) + " freq=" + juce::String (analysis.dominantFrequency, 1) + "Hz");
    }
    else
    {
        waveformColour_ = colourForMenuId (menuId);
        isManual_ = true;
        category_ = static_cast<int> (category);
        log ("[Tile] WARNING: Parent page not found, using fallback color");
    }

    const auto name = file_.getFileName();
    // The callback is copied and called last, with nothing of the tile used afterwards, so the
    // owner may rebuild the grid and delete this tile from inside it.
    auto callback = onClassifyOverride_;
    repaint();
    log ("[Tile] Single classification: " + name + " -> " + (reset ? juce::String ("AUTO") : getDrumCategoryName (category)));
    callback (index_, category, reset);
}

// Takes the position in the enabled list, not a menu id. A multiple selection is handed to the
// page by category id; a single tile takes over the category's colour without any frequency
// analysis.
void SampleBrowserPage::Tile::classifyCustom (int customOffset)
{
    const auto custom = enabledCustomCategories();
    // The list may have shrunk since the menu was built, so an offset that was valid then can now
    // lie past its end.
    if (customOffset < 0 || customOffset >= static_cast<int> (custom.size()))
    {
        log ("[Tile] ERROR: Custom category not found for index " + juce::String (customOffset));
        return;
    }
    const auto& category = custom[static_cast<size_t> (customOffset)];
    auto* page = SampleBrowserPage::findParentPage (this);

    if (isMultiSelection())
    {
        log ("[Tile] Batch classify as custom: " + category.name);
        page->classifySelectedAsCustom (category.id.toString());
        return;
    }

    log ("[Tile] Single classify as custom: " + category.name + " color=" + category.color.toDisplayString (true));
    waveformColour_ = category.color;
    isManual_ = true;
    // Only the general kind Custom is kept here, and the callback below gets no more than that.
    // The colour is what tells one custom category from another, so it goes into the page's map
    // before the callback runs.
    category_ = static_cast<int> (DrumCategory::Custom);
    if (page != nullptr)
    {
        std::lock_guard guard (page->analysisLock_);
        page->eqWaveColorsByPath_[file_.getFullPathName()] = category.color;
    }
    repaint();
    // Unlike in classifySingle, the tile has already changed its look at this point, and a missing
    // callback is merely logged.
    if (onClassifyOverride_)
    {
        auto callback = onClassifyOverride_;
        callback (index_, DrumCategory::Custom, false);
    }
    else
    {
        log ("[Tile] WARNING: onClassifyOverride_ not set!");
    }
}

} // namespace tx5
