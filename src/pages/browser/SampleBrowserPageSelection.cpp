// Selecting tiles: single, shift-click ranges, the page or the whole list, and the colour exclusions.

#include "pages/browser/SampleBrowserPage.h"

#include "pages/browser/SampleBrowserTile.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

// The set holds positions in allFiles_, not places on the page, so a selection outlasts paging and
// filtering.
void SampleBrowserPage::setTileSelected (int index, bool selected)
{
    if (selected)
        selectedIndices_.insert (index);
    else
        selectedIndices_.erase (index);
    updateSelectionLabel();

    if (showSelectedOnly_)
    {
        // The tile whose box was clicked is still handling that click: rebuild after it returns.
        juce::MessageManager::callAsync ([safeThis = juce::WeakReference<SampleBrowserPage> (this)]
                                         {
                                             if (safeThis == nullptr)
                                                 return;
                                             safeThis->applyFilters();
                                             safeThis->rebuildGrid();
                                             safeThis->updateBatchLabel();
                                         });
    }
}

// A plain click sets the anchor and a shift-click leaves it, so several ranges can start from one
// tile. Click 4, shift-click 9, then shift-click 2 selects 4 to 9 and adds 2 to 4. With no anchor
// yet, a shift-click sets it.
void SampleBrowserPage::handleTileShiftClick (int index, bool shiftDown)
{
    if (shiftDown && lastClickedIndex_ >= 0)
    {
        log ("[SampleBrowserPage] Shift+click range select: " + juce::String (lastClickedIndex_) + " to " + juce::String (index));
        selectRange (lastClickedIndex_, index);
        return;
    }
    lastClickedIndex_ = index;
}

// The range runs over tile positions, since filtering leaves gaps between the indices. On a page
// showing 3, 8, 12 and 20, anchor 12 and click 3 give positions 2 and 0, which selects 3, 8 and 12
// and nothing between them that is hidden.
void SampleBrowserPage::selectRange (int anchorIndex, int clickedIndex)
{
    int anchorPosition = -1;
    int clickedPosition = -1;
    for (int p = 0; p < tiles_.size(); ++p)
    {
        // Keeps the first hit, should several tiles carry the same index.
        if (tiles_[p]->index_ == anchorIndex && anchorPosition < 0)
            anchorPosition = p;
        if (tiles_[p]->index_ == clickedIndex && clickedPosition < 0)
            clickedPosition = p;
    }

    // The anchor can lie on another page or be filtered out. There is no range to walk then, so
    // just the clicked sample is selected.
    if (anchorPosition < 0 || clickedPosition < 0)
    {
        log ("[SampleBrowserPage] selectRange: one or both indices not on current page");
        selectedIndices_.insert (clickedIndex);
        if (auto* tile = firstTileWithIndex (clickedIndex))
            tile->setSelectedWithoutNotification (true);
        updateSelectionLabel();
        return;
    }

    // Ordering the two positions lets the range be drawn upwards as well as downwards.
    const auto first = juce::jmin (anchorPosition, clickedPosition);
    const auto last = juce::jmax (anchorPosition, clickedPosition);
    for (int p = first; p <= last; ++p)
    {
        selectedIndices_.insert (tiles_[p]->index_);
        // The set is already up to date, so the box only has to follow it, and the label is
        // refreshed once after the loop.
        tiles_[p]->setSelectedWithoutNotification (true);
    }
    updateSelectionLabel();
    log ("[SampleBrowserPage] Selected " + juce::String (last - first + 1) + " tiles from position " + juce::String (first) + " to "
         + juce::String (last) + " on current page");
}

// batchStart and batchEnd are positions in filteredIndices_, the end not included. The set takes
// the sample indices stored there, not the positions.
void SampleBrowserPage::selectAllOnPage()
{
    int count = 0;
    for (int position = batchStart(); position < batchEnd(); ++position)
    {
        selectedIndices_.insert (filteredIndices_[position]);
        ++count;
    }
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (true);
    updateSelectionLabel();
    log ("[SampleBrowserPage] Selected all " + juce::String (count) + " tiles on page " + juce::String (shownBatch() + 1));
}

// Reaches past the page to the whole filtered list, while only the tiles now on screen have a box
// to tick. Samples the filters hide keep their state.
void SampleBrowserPage::selectAllInList()
{
    for (const auto index : filteredIndices_)
        selectedIndices_.insert (index);
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (true);
    updateSelectionLabel();
    log ("[SampleBrowserPage] Selected all " + juce::String (filteredIndices_.size()) + " samples in list");
}

// Takes out only this page's samples; what is selected on other pages stays.
void SampleBrowserPage::deselectAllOnPage()
{
    for (int position = batchStart(); position < batchEnd(); ++position)
        selectedIndices_.erase (filteredIndices_[position]);
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (false);
    updateSelectionLabel();
    log ("[SampleBrowserPage] Deselected " + juce::String (tiles_.size()) + " tiles on page " + juce::String (shownBatch() + 1));
}

void SampleBrowserPage::deselectAll()
{
    // Counted before the set is emptied, for the log line below.
    const auto count = static_cast<int> (selectedIndices_.size());
    selectedIndices_.clear();
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (false);
    updateSelectionLabel();
    log ("[SampleBrowserPage] Deselected all " + juce::String (count) + " samples");
}

void SampleBrowserPage::clearSelection()
{
    selectedIndices_.clear();
    for (auto* tile : tiles_)
        tile->setSelectedWithoutNotification (false);
    updateSelectionLabel();
    // When only selected samples are shown, emptying the selection changes what belongs in the
    // list, so it is filtered and built anew.
    if (showSelectedOnly_)
    {
        applyFilters();
        rebuildGrid();
        updateBatchLabel();
    }
}

void SampleBrowserPage::toggleShowSelected()
{
    // The flag and the page number change before the list is filtered. Page 5 of the full list may
    // not exist in the shorter one, so paging starts again at the first.
    showSelectedOnly_ = ! showSelectedOnly_;
    batchIndex_ = 0;
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
    showSelectedButton_.setButtonText (showSelectedOnly_ ? "Show All" : "Show Selected");
}

void SampleBrowserPage::setColourExclusions (const std::set<int>& excluded)
{
    log ("[Browser] [EXCLUDE] Color exclusions changed: " + juce::String (static_cast<int> (excluded.size())) + " samples excluded");
    // Replaces the earlier exclusions rather than adding to them, so an empty set lifts them all.
    // The selection itself is left alone.
    excludedIndices_ = excluded;
    batchIndex_ = 0;
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
    updateSelectionLabel();
    log ("[Browser] [EXCLUDE] Color exclusion update complete");
}

} // namespace tx5
