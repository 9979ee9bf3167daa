// Songs of a batch load: which file came from which song, the "Select by Song" menu and isolating one song.

#include "pages/browser/SampleBrowserPage.h"

#include "pages/browser/BrowserSongs.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Song entries count up from 1, so this id is set well above them, and handleSongMenuResult tests
// it before the song range.
constexpr int songMenuShowAll = 999;
} // namespace

// Lists the names by song index, the order of registration, rather than by name. The menu ids rest
// on this order.
juce::StringArray SampleBrowserPage::getSongNames() const
{
    std::vector<std::pair<int, juce::String>> byIndex;
    for (const auto& [name, index] : songIndexByName_)
        byIndex.emplace_back (index, name);
    std::sort (byIndex.begin(), byIndex.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    juce::StringArray names;
    for (const auto& entry : byIndex)
        names.add (entry.second);
    return names;
}

// Counts over all loaded files, not just the filtered ones, so the figures in the menu stay the
// same while one song is isolated. A file the batch load did not map gets its song from
// songNameForTile.
int SampleBrowserPage::countFilesOfSong (const juce::String& name) const
{
    int count = 0;
    for (const auto& file : allFiles_)
    {
        const auto it = songByFile_.find (file.getFullPathName());
        const auto song = it != songByFile_.end() ? it->second : songNameForTile (file);
        count += song == name ? 1 : 0;
    }
    return count;
}

void SampleBrowserPage::showSongMenu()
{
    const auto names = getSongNames();
    if (names.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "No Songs",
                                                "No song information available. This feature works with batch-processed samples.");
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader (isolatedSong_.isNotEmpty() ? "Currently showing: " + isolatedSong_ : juce::String ("Isolate samples by song:"));
    menu.addSeparator();
    if (isolatedSong_.isNotEmpty())
    {
        menu.addItem (songMenuShowAll, "Show All Songs");
        menu.addSeparator();
    }
    for (int k = 0; k < names.size(); ++k)
    {
        const auto& name = names[k];
        const auto songIndex = songIndexByName_.at (name);
        juce::PopupMenu::Item item (juce::String (songIndex + 1) + ". " + name + " (" + juce::String (countFilesOfSong (name)) + " samples)");
        // PopupMenu reports 0 when it is dismissed, so ids start at 1: entry k = 0 gets id 1,
        // which handleSongMenuResult turns back into names[0].
        item.itemID = k + 1;
        item.colour = songPaletteColour (songIndex);
        item.isTicked = name == isolatedSong_;
        menu.addItem (item);
    }

    // The menu returns at once and answers later, when the page may no longer exist.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&selectBySongButton_),
                        [safeThis = juce::WeakReference<SampleBrowserPage> (this)] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handleSongMenuResult (result);
                        });
}

// Reads the names afresh instead of keeping those the menu was built from. A song registered
// meanwhile gets the highest index and lands at the end, so the earlier ids still fit. A dismissed
// menu gives 0, which matches neither branch.
void SampleBrowserPage::handleSongMenuResult (int result)
{
    const auto names = getSongNames();
    if (result == songMenuShowAll)
    {
        isolatedSong_.clear();
        selectBySongButton_.setButtonText ("Select by Song");
        // The list changes its length, so paging goes back to the first page before it is
        // filtered.
        batchIndex_ = 0;
        applyFilters();
        rebuildGrid();
        updateBatchLabel();
        updateSelectionLabel();
        log ("[BATCH] === CLEARING SONG FILTER ===");
        log ("[BATCH] Showing all songs");
        log ("[BATCH] Now showing all " + juce::String (filteredIndices_.size()) + " samples");
    }
    else if (result >= 1 && result <= names.size())
    {
        isolateSong (names[result - 1]);
    }
}

// One song is isolated at a time: a new name takes the place of the previous one. The name is set
// before applyFilters, and the selected samples stay selected.
void SampleBrowserPage::isolateSong (const juce::String& name)
{
    log ("[BATCH] === ISOLATING SONG: " + name + " ===");
    log ("[BATCH] Hiding all other songs, showing only: " + name);
    isolatedSong_ = name;
    selectBySongButton_.setButtonText ("Showing: " + name);
    batchIndex_ = 0;
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
    updateSelectionLabel();
    log ("[BATCH] Isolated " + juce::String (filteredIndices_.size()) + " samples from song: " + name);
}

// Forgets the songs of the previous load, registers the new ones and then loads the combined
// folder.
void SampleBrowserPage::loadBatchResults (const juce::File& combinedDir,
                                          const std::map<juce::String, std::vector<juce::File>>& songFiles)
{
    log ("[SampleBrowserPage] === loadBatchResults() START ===");
    log ("[SampleBrowserPage] Combined dir: " + combinedDir.getFullPathName());
    log ("[SampleBrowserPage] Songs: " + juce::String (static_cast<int> (songFiles.size())));

    songByFile_.clear();
    songIndexByName_.clear();
    // Indices start again at 0 and follow the order of the map, which is sorted by name: songs A
    // and B get 0 and 1, shown in the menu as 1 and 2.
    nextSongIndex_ = 0;
    isolatedSong_.clear();
    selectBySongButton_.setButtonText ("Select by Song");

    int mapped = 0;
    for (const auto& [name, files] : songFiles)
    {
        const auto index = registerSong (name);
        log ("[SampleBrowserPage] Song '" + name + "' (index " + juce::String (index) + "): " + juce::String (static_cast<int> (files.size()))
             + " files");
        for (const auto& file : files)
        {
            // Keyed by full path, so a file listed under two songs ends up with the later one,
            // though it counts twice in the logged total.
            songByFile_[file.getFullPathName()] = name;
            ++mapped;
        }
    }
    log ("[SampleBrowserPage] Total files mapped: " + juce::String (mapped));

    preserveSongMetadata_ = true;
    selectBySongButton_.setVisible (true);
    resized();
    // Comes last, so that the song of each mapped file is known before the folder is loaded.
    loadFolder (combinedDir, false);
}

// Can be called again for the same song: a known name returns the index it already has, and only a
// new one uses up a number. An empty name is no song and gives -1.
int SampleBrowserPage::registerSong (const juce::String& name)
{
    if (name.isEmpty())
        return -1;
    const auto it = songIndexByName_.find (name);
    if (it != songIndexByName_.end())
        return it->second;

    const auto index = nextSongIndex_++;
    songIndexByName_[name] = index;
    log ("[BATCH] New song registered: '" + name + "' -> index " + juce::String (index));
    // A single song leaves nothing to choose between, so here the button appears with the second
    // one. The visibility test spares a new layout for each further song.
    if (songIndexByName_.size() > 1 && ! selectBySongButton_.isVisible())
    {
        selectBySongButton_.setVisible (true);
        resized();
    }
    return index;
}

// The mapping of the batch load comes first; only a file it does not hold is left to
// songNameForFilter.
juce::String SampleBrowserPage::songOfFile (const juce::File& file) const
{
    const auto it = songByFile_.find (file.getFullPathName());
    return it != songByFile_.end() ? it->second : songNameForFilter (file);
}

} // namespace tx5
