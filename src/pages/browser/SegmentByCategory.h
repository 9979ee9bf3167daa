#pragma once

#include "analysis/classify/CustomCategory.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace tx5
{

class DrumAnalyzer;

/** The category folder of a category name: the drum names by keyword, any other name cleaned to a safe
    folder name (never empty, ".", ".." or a path); "Other" when nothing is left. */
juce::String folderNameForCategoryName (const juce::String& name);

/** The folder of an analyser colour band; "Other" for a colour outside the table. */
juce::String folderNameForColour (juce::Colour colour);

/** True for a folder a segmentation makes (or a bare colour name), compared without regard to case: such a
    folder is never searched again. */
bool isCategoryFolderName (const juce::String& name);

/** Whether a file is one the segmentation takes (WAV, AIFF, FLAC, MP3), by extension without regard to case. */
bool isSegmentableAudioFile (const juce::File& file);

/** All segmentable files under a folder, recursively, category folders included: the figure the confirmation
    shows. Any thread. */
int estimateSegmentableFiles (const juce::File& folder);

/** The page's classification stores, copied when the segmentation is confirmed. */
struct SegmentSnapshot
{
    std::map<juce::String, int> categoryOverrides; // path to DrumCategory
    std::map<juce::String, juce::Colour> colours;
    std::set<juce::String> manualPaths;
};

/** One planned move: the file and its place in the root's category folder. */
struct SegmentMove
{
    juce::File source;
    juce::File destination;
    juce::String folderName;
};

/** Sorts the audio files under a library folder into category folders and numbers them there
    ("Kicks/Kicks Sample 13.wav"). No component: the worker thread runs it, reading only its copies, the
    custom-category store and the disk. Nothing is ever replaced: a taken destination is skipped, a taken
    new name keeps the old one. */
class SegmentByCategory
{
public:
    /** What the run asks of and tells its thread and window. */
    struct Control
    {
        virtual ~Control() = default;
        virtual bool threadShouldExit() const = 0;
        virtual void setProgress (double progress) = 0;
        virtual void setStatusMessage (const juce::String& status) = 0;
    };

    SegmentByCategory (const juce::File& rootFolder, SegmentSnapshot snapshot);

    /** Collects, classifies and plans, moves, then renames; stops where control asks it to. Worker thread. */
    void run (Control& control);

    /** Audio files under folder, skipping category folders and folders already visited through a link. */
    void collectAudioFiles (const juce::File& folder, juce::Array<juce::File>& result, const Control& control);

    int getMovedCount() const noexcept { return movedCount_; }
    /** Files not moved: a taken destination, a folder that could not be made, a refused move. */
    int getSkippedCount() const noexcept { return skippedCount_; }
    /** The skipped files whose destination was taken. */
    int getNameClashCount() const noexcept { return nameClashCount_; }
    int getTotalFiles() const noexcept { return totalFiles_; }
    int getPlannedFolderCount() const noexcept { return plannedFolderCount_; }
    bool wasAborted() const noexcept { return aborted_; }
    const std::vector<SegmentMove>& getPlan() const noexcept { return plan_; }
    /** Every moved file's old path and where it is now (after its rename, when it got one). */
    const std::vector<std::pair<juce::File, juce::File>>& getFinalPaths() const noexcept { return finalPaths_; }
    const juce::File& getRootFolder() const noexcept { return rootFolder_; }

private:
    juce::String folderNameFor (const juce::File& file, DrumAnalyzer& analyzer,
                                const std::vector<CustomCategory>& customCategories) const;
    bool moveAll (Control& control, std::map<juce::String, std::vector<size_t>>& received);
    bool renameAll (Control& control, const std::map<juce::String, std::vector<size_t>>& received);

    juce::File rootFolder_;
    std::map<juce::String, int> categoryOverridesSnapshot_;
    std::map<juce::String, juce::Colour> coloursSnapshot_;
    std::set<juce::String> manualPathsSnapshot_;
    std::vector<SegmentMove> plan_;
    std::vector<std::pair<juce::File, juce::File>> finalPaths_;
    std::set<juce::String> visitedFolders_;
    int movedCount_ = 0;
    int skippedCount_ = 0;
    int nameClashCount_ = 0;
    int totalFiles_ = 0;
    int plannedFolderCount_ = 0;
    bool aborted_ = false;
};

} // namespace tx5
