#pragma once

#include "analysis/classify/CustomCategory.h"
#include "analysis/classify/DrumCategory.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tx5
{

/** What a classification job gives its files: a standard category (6 resets to automatic) or a custom one. */
struct ClassifyTarget
{
    DrumCategory category = DrumCategory::Other;
    bool custom = false;
    juce::String customId;
    juce::String customName;
    juce::Colour customColour;

    /** Whether the files become manual classifications (and training examples). */
    bool records() const noexcept { return custom || category != DrumCategory::Other; }
    juce::String displayName() const;
};

/** The outcome of a job, built on its worker and applied on the message thread. */
struct ClassificationJobResult
{
    std::map<int, juce::Colour> colourByIndex;    // standard selection job
    std::map<int, juce::String> pathByIndex;      // custom selection job
    std::map<juce::String, juce::Colour> colourByPath; // folder jobs
    std::set<juce::String> recordedPaths;
    std::vector<std::pair<juce::File, int>> training;  // standard folder job
    std::vector<juce::File> customTraining;            // custom folder job
    int fileCount = 0;
};

/** The learning classifier's intake as the jobs use it; the process-wide classifier unless replaced. */
struct ClassificationTrainer
{
    /** True when the training sample was saved. */
    std::function<bool (const juce::File&, int)> recordCorrection;
    std::function<bool (const juce::File&, const juce::String&)> recordCustomCorrection;
    /** The last argument is called (on the worker) when the batch's samples could not be saved. */
    std::function<void (const std::vector<std::pair<juce::File, int>>&, std::function<void()>)> enqueueBatch;
    std::function<void (const std::vector<juce::File>&, const juce::String&, std::function<void()>)> enqueueCustom;

    static ClassificationTrainer processWide();
};

/** The enabled custom categories in the store's order: the ones the menus offer. Any thread. */
std::vector<CustomCategory> enabledCustomCategories();

using AnalyseColour = std::function<juce::Colour (const juce::File&)>;

/** The colour the drum analyser gives the file; a fresh analyser per job, so no page is needed. Any thread. */
AnalyseColour makeDrumAnalyserColour();

/** Works through the selected (index, file) pairs, reporting done / total after each. Worker thread. */
ClassificationJobResult runSelectionJob (const std::vector<std::pair<int, juce::File>>& files, const ClassifyTarget& target,
                                         const AnalyseColour& analyse, const std::function<void (double)>& progress);

/** Finds the folder's audio files at any depth and works through them; none when it holds none. Worker thread. */
std::optional<ClassificationJobResult> runFolderJob (const juce::File& folder, const ClassifyTarget& target, const AnalyseColour& analyse);

} // namespace tx5
