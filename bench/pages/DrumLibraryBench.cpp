/*
 * Measures three jobs over a folder of samples: listing it, checking a cached listing and
 * classifying its files. Each benchmark builds its own temporary library before the loop and
 * deletes it afterwards, so that setup stays out of the timings. Stub files are enough for the
 * first two, while classifying gets real audio. A wrong or missing result marks the run as an
 * error, so a job that loses files cannot pass as a fast one.
 */
#include "OneShotLibrary.h"

#include "core/AudioFiles.h"
#include "pages/browser/ClassificationJobs.h"
#include "pages/browser/FolderCache.h"
#include "pages/browser/LibraryScan.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int libraryFiles = 1000;
constexpr int librarySubfolders = 50;

/** 1,000 files in 50 sub-folders; the scan looks at names only, so each holds a few bytes. */
juce::File writeLibrary()
{
    auto root = juce::File::createTempFile ("drum_library_bench");
    root.createDirectory();
    for (int n = 0; n < libraryFiles; ++n)
    {
        const auto folder = root.getChildFile ("Kit" + juce::String (n % librarySubfolders));
        folder.createDirectory();
        // Every fourth name ends in upper case, 250 of the 1,000: a scan that matched only ".wav"
        // would return 750 files and fail the count check.
        folder.getChildFile ("hit_" + juce::String (n) + (n % 4 == 0 ? ".WAV" : ".wav")).replaceWithText ("x");
    }
    return root;
}

// Scan, sort and shuffle of the whole library (target: under 200 ms).
void BM_LibraryScanThousandFilesInFiftyFolders (benchmark::State& state)
{
    const auto root = writeLibrary();
    for (auto _ : state)
    {
        auto files = tx5::listLibraryFolderInDisplayOrder (root);
        benchmark::DoNotOptimize (files);
        if (files.size() != libraryFiles)
            state.SkipWithError ("files missing from the scan");
    }
    root.deleteRecursively();
}
BENCHMARK (BM_LibraryScanThousandFilesInFiftyFolders)->Unit (benchmark::kMillisecond);

// A cached reload: the entry check and one existence test per cached file (target: under 50 ms).
void BM_LibraryCachedReloadValidation (benchmark::State& state)
{
    const auto root = writeLibrary();
    tx5::FolderCacheMap folders;
    tx5::FolderCacheEntry entry;
    for (const auto& file : tx5::listLibraryFolderInDisplayOrder (root))
        entry.files.add (file.getFullPathName());
    entry.fileCount = entry.files.size();
    // Taken once all files are written; nothing in the loop changes the folder, so the entry stays
    // current for every iteration.
    entry.modTime = tx5::folderModTime (root);
    folders[root.getFullPathName()] = entry;
    juce::Logger::setCurrentLogger (nullptr);

    for (auto _ : state)
    {
        // The folder's time is read anew in each iteration, so its cost counts towards the reload.
        const auto cached = tx5::usableCachedList (folders, root.getFullPathName(), tx5::folderModTime (root));
        auto kept = tx5::validateCachedList (*cached, entry.fileCount);
        benchmark::DoNotOptimize (kept);
        if (! kept.has_value())
            state.SkipWithError ("cached list not validated");
    }
    root.deleteRecursively();
}
BENCHMARK (BM_LibraryCachedReloadValidation)->Unit (benchmark::kMillisecond);

// The worker of classifyFolder over 400 short one-shots (target: 400 files per second or more).
void BM_ClassifyFolderFourHundredOneShots (benchmark::State& state)
{
    constexpr int count = 400;
    auto root = juce::File::createTempFile ("classify_folder_bench");
    root.createDirectory();
    tx5::bench::writeOneShotLibrary (root, count, 8);
    tx5::ClassifyTarget target;
    target.category = tx5::DrumCategory::Kick;
    juce::Logger::setCurrentLogger (nullptr);

    for (auto _ : state)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = tx5::runFolderJob (root, target, tx5::makeDrumAnalyserColour());
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
        // The clock has already stopped here, so the check costs no measured time. 400 files in
        // 0.8 s would report 500 files per second.
        if (! result.has_value() || result->fileCount != count)
            state.SkipWithError ("files missing from the job");
        state.SetIterationTime (seconds);
        state.counters["files_per_s"] = count / seconds;
    }
    root.deleteRecursively();
}
BENCHMARK (BM_ClassifyFolderFourHundredOneShots)->UseManualTime()->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace
