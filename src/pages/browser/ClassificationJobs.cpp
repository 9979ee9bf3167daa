/*
 * Works out what a classification means for a list of files, without touching the page or the
 * classifier. Both jobs only fill a ClassificationJobResult with colours, paths to record and, for
 * folders, training examples. The target picks the branch: a custom one needs no analysis, a
 * standard one calls the analyser for each file. Analyser and trainer are function objects, so a
 * caller can supply others.
 */
#include "pages/browser/ClassificationJobs.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumAnalyzer.h"
#include "analysis/classify/DrumMLClassifier.h"
#include "pages/browser/LibraryScan.h"

#include <memory>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

juce::String ClassifyTarget::displayName() const
{
    return custom ? customName : getDrumCategoryName (category);
}

// Each function fetches the classifier when it is called, so building a trainer doesn't touch the
// classifier yet.
ClassificationTrainer ClassificationTrainer::processWide()
{
    ClassificationTrainer trainer;
    trainer.recordCorrection = [] (const juce::File& file, int category)
    { return DrumMLClassifier::getInstance().recordCorrection (file, category); };
    trainer.recordCustomCorrection = [] (const juce::File& file, const juce::String& id)
    { return DrumMLClassifier::getInstance().recordCustomCategoryCorrection (file, id); };
    trainer.enqueueBatch = [] (const std::vector<std::pair<juce::File, int>>& items, std::function<void()> onSaveFailed)
    { DrumMLClassifier::getInstance().enqueueBatchTraining (items, std::move (onSaveFailed)); };
    trainer.enqueueCustom = [] (const std::vector<juce::File>& files, const juce::String& id, std::function<void()> onSaveFailed)
    { DrumMLClassifier::getInstance().enqueueCustomCategoryTraining (files, id, std::move (onSaveFailed)); };
    return trainer;
}

std::vector<CustomCategory> enabledCustomCategories()
{
    std::vector<CustomCategory> enabled;
    for (const auto& category : CustomCategoryManager::getInstance().getCategories())
        if (category.enabled)
            enabled.push_back (category);
    return enabled;
}

AnalyseColour makeDrumAnalyserColour()
{
    // A std::function must be copyable, so the analyser is held by a shared pointer. Copies of the
    // function use the same analyser, which lives until the last copy is gone.
    auto analyser = std::make_shared<DrumAnalyzer>();
    return [analyser] (const juce::File& file) { return analyser->analyzeFile (file).colour; };
}

// Results are keyed by the caller's index, and an index given twice keeps its last entry. Both
// training lists stay empty here, unlike in runFolderJob.
ClassificationJobResult runSelectionJob (const std::vector<std::pair<int, juce::File>>& files, const ClassifyTarget& target,
                                         const AnalyseColour& analyse, const std::function<void (double)>& progress)
{
    ClassificationJobResult result;
    result.fileCount = static_cast<int> (files.size());
    int done = 0;
    for (const auto& [index, file] : files)
    {
        const auto path = file.getFullPathName();
        if (target.custom)
        {
            result.pathByIndex[index] = path;
            result.recordedPaths.insert (path);
        }
        else
        {
            result.colourByIndex[index] = analyse (file);
            // A reset to automatic gets its colour from the analyser but leaves no recorded path.
            if (target.records())
                result.recordedPaths.insert (path);
        }
        // Four files report 0.25, 0.5, 0.75 and 1.0. An empty list never gets here, so there is no
        // division by zero.
        if (progress)
            progress (static_cast<double> (++done) / static_cast<double> (files.size()));
    }
    return result;
}

std::optional<ClassificationJobResult> runFolderJob (const juce::File& folder, const ClassifyTarget& target, const AnalyseColour& analyse)
{
    const auto files = findAudioFilesRecursively (folder);
    log ("[SampleBrowserPage] [BG] Found " + juce::String (files.size()) + " audio files");
    // No result at all lets the caller tell an empty folder from a finished job.
    if (files.isEmpty())
    {
        log ("[SampleBrowserPage] [BG] No files to classify");
        return std::nullopt;
    }

    ClassificationJobResult result;
    result.fileCount = files.size();
    for (const auto& file : files)
    {
        const auto path = file.getFullPathName();
        if (target.custom)
        {
            result.colourByPath[path] = target.customColour;
            result.recordedPaths.insert (path);
            result.customTraining.push_back (file);
        }
        else
        {
            result.colourByPath[path] = analyse (file);
            if (target.records())
                result.recordedPaths.insert (path);
        }
    }
    // Built from the set after the loop, so the examples are in path order and each path appears
    // once. Custom targets have filled customTraining in scan order instead.
    if (! target.custom && target.records())
        for (const auto& path : result.recordedPaths)
            result.training.emplace_back (juce::File (path), static_cast<int> (target.category));
    return result;
}

} // namespace tx5
