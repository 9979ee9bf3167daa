/*
 * Runs the browser page's sample analysis on generated audio files and checks what it leaves
 * behind. A page test writes a folder, loads it, pumps the message loop until the run has ended,
 * then reads the results from the filter bar, the page's analysis cache and its silent and model
 * data. Bar samples and silent files are keyed by list index, cache entries and manual overrides
 * by full path, so tests translate names to indices first. The silence threshold is tested without
 * a page, by calling the detector on one written file.
 */
#include "BrowserPageTestSupport.h"

#include "core/AudioFormats.h"
#include "pages/browser/EqDividerProcessor.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

class BrowserAnalysis : public test::BrowserPageFixture
{
protected:
    void SetUp() override
    {
        test::BrowserPageFixture::SetUp();
        bar_ = page_->getFilterBar();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test dereferences a
        // null bar.
        ASSERT_NE (bar_, nullptr);
    }

    /** kick (55 Hz sine), hat (noise), LOOP_ and loop_ files and a silent one. */
    juce::File makeMixedFolder()
    {
        auto folder = test::makeTempFolder ("mixed");
        test::writeAudioFile (folder.getChildFile ("kick.wav"), test::makeSine (55.0, 44100.0, 0.3, 1, 0.9f), 44100.0);
        test::writeAudioFile (folder.getChildFile ("hat.wav"), test::makeNoiseBursts ({ 0.0 }, 0.05, 44100.0, 0.1), 44100.0);
        test::writeAudioFile (folder.getChildFile ("LOOP_groove.wav"), test::makeSine (200.0, 44100.0, 0.3), 44100.0);
        test::writeAudioFile (folder.getChildFile ("loop_small.wav"), test::makeSine (300.0, 44100.0, 0.3), 44100.0);
        test::writeAudioFile (folder.getChildFile ("quiet.wav"), test::makeSilence (1, 4410), 44100.0);
        return folder;
    }

    // Gives the position in the page's file list, which is also the key of the bar's samples, or
    // -1 when no file has that name.
    int indexOf (const juce::String& name) const
    {
        const auto& files = page_->getAllFiles();
        for (int i = 0; i < files.size(); ++i)
            if (files[i].getFileName() == name)
                return i;
        return -1;
    }

    /** Waits until the run ended and the bar, when it got samples, completed. */
    void waitForAnalysis()
    {
        // An empty bar counts as finished, so a call made before a run has begun returns at once.
        // A timeout fails the test but leaves only this helper; the test body carries on.
        ASSERT_TRUE (pumpUntil ([&] {
            return ! page_->isAnalysisRunning() && (bar_->getSamples().empty() || bar_->getLoadingState() == EqDividerComponent::complete);
        }, 10000));
        pumpMessages (50);
    }

    // at() throws for a missing key, so the -1 of an unknown name fails the test instead of
    // yielding an empty entry.
    const EqDividerComponent::SampleEntry& sample (int index) const { return bar_->getSamples().at (index); }

    EqDividerComponent* bar_ = nullptr;
};

TEST_F (BrowserAnalysis, ColoursEverySampleFindsLoopsAndHidesSilence)
{
    // Capturing has to begin before the load, because the save message awaited at the end may be
    // logged at any point after it.
    test::LogCapture logs;
    loadAndWait (makeMixedFolder(), 5, true);
    // The bar may still be empty here, which waitForAnalysis would accept; waiting for the silent
    // file first proves that results have started to arrive.
    ASSERT_TRUE (pumpUntil ([&] { return page_->getSilentIndices().size() == 1; }, 10000));
    waitForAnalysis();

    EXPECT_EQ (bar_->getLoadingState(), EqDividerComponent::complete);
    const auto loop = indexOf ("LOOP_groove.wav");
    const auto lowerLoop = indexOf ("loop_small.wav");
    const auto quiet = indexOf ("quiet.wav");
    EXPECT_EQ (sample (loop).colour, juce::Colours::white);
    EXPECT_EQ (sample (loop).subType, 22);
    EXPECT_TRUE (sample (lowerLoop).isLoop);
    EXPECT_EQ (sample (lowerLoop).colour, juce::Colours::white);
    EXPECT_EQ (page_->getSilentIndices(), std::set<int> { quiet });
    EXPECT_FALSE (page_->getFilteredIndices().contains (quiet));
    // Five files less the hidden silent one leave four tiles.
    EXPECT_EQ (page_->getNumTiles(), 4);
    for (const auto& [index, entry] : bar_->getSamples())
        EXPECT_FALSE (entry.hasMLCategory) << index; // no trained model: no ML category

    const auto kick = page_->getAllFiles()[indexOf ("kick.wav")];
    const auto cache = page_->copyAnalysisCache();
    ASSERT_EQ (cache.count (kick.getFullPathName()), 1u);
    EXPECT_EQ (cache.at (kick.getFullPathName()).fileSize, kick.getSize());
    EXPECT_TRUE (cache.at (page_->getAllFiles()[quiet].getFullPathName()).isSilent);
    for (int i = 0; i < page_->getNumTiles(); ++i)
    {
        // Tiles skip hidden files, so a tile's number need not be its file's list index; the
        // colour is looked up by path instead.
        auto* tile = page_->getTile (i);
        EXPECT_EQ (tile->waveformColour_, page_->eqWaveColorsByPath_.at (tile->file_.getFullPathName())) << i;
    }

    // The cache file is written in the background, so its existence can only be checked once the
    // save has been logged.
    ASSERT_TRUE (pumpUntil ([&] { return logs.contains ("[Browser] [CACHE-DISK] background save complete"); }));
    EXPECT_TRUE (getAnalysisCacheFile().existsAsFile());
}

TEST_F (BrowserAnalysis, AReloadUsesTheCacheAndAChangedFileIsAnalysedAgain)
{
    // Every analysed file asks the model once; cache hits ask nothing.
    auto analysed = std::make_shared<std::atomic<int>> (0);
    // The lambda holds its own reference to the counter, which therefore lives as long as the page
    // keeps the classifier.
    page_->setMLClassifier ([analysed] (const juce::File&)
                            {
                                ++*analysed;
                                return DrumMLClassifier::Result();
                            },
                            true);
    const auto folder = makeMixedFolder();
    loadAndWait (folder, 5, true);
    waitForAnalysis();
    const auto kickPath = folder.getChildFile ("kick.wav").getFullPathName();
    // The entry is copied out of a temporary map, so it still holds the old size after the reload.
    const auto before = page_->copyAnalysisCache().at (kickPath);

    // Grow the kick: its size changes, so its entry is replaced; the others stay as they were.
    test::writeAudioFile (folder.getChildFile ("kick.wav"), test::makeSine (55.0, 44100.0, 0.6, 1, 0.9f), 44100.0);
    EXPECT_EQ (analysed->load(), 5);
    loadAndWait (folder, 5, true);
    waitForAnalysis();
    // Five calls from the first load plus one for the grown kick; a reload that ignored the cache
    // would give ten.
    EXPECT_EQ (analysed->load(), 6);
    const auto after = page_->copyAnalysisCache().at (kickPath);
    EXPECT_NE (after.fileSize, before.fileSize);
    EXPECT_EQ (after.fileSize, folder.getChildFile ("kick.wav").getSize());
    EXPECT_EQ (page_->getSilentIndices().size(), 1u); // straight from the cached silent flag
}

// The fixture's wait after a reload of files that are cached already: it returns once the run the reload
// started a moment later has ended, not before that run begins.
TEST_F (BrowserAnalysis, TheWaitForTheAnalysisEndOfACachedReloadWaitsForItsRun)
{
    const auto folder = test::makeOneShotFolder ("cachedReload", 4);
    loadAndWait (folder, 4);
    waitForAnalysisEnd();
    const auto cache = page_->copyAnalysisCache();
    for (const auto& file : page_->getAllFiles())
        ASSERT_EQ (cache.count (file.getFullPathName()), 1u) << "cached before the reload";

    loadAndWait (folder, 4);
    waitForAnalysisEnd();
    EXPECT_EQ (bar_->getSamples().size(), 4u);
    EXPECT_EQ (bar_->getLoadingState(), EqDividerComponent::complete);
    // No run of that reload is still to come: longer than the delay before a load's analysis, nothing starts.
    bool started = false;
    // The assignment takes the whole or-expression, so pumping stops as soon as either sign of a
    // run shows. Running into the 600 ms limit is the good outcome, which is why only the flag is
    // checked.
    pumpUntil ([&] { return started = page_->isAnalysisRunning() || bar_->getLoadingState() != EqDividerComponent::complete; }, 600);
    EXPECT_FALSE (started);
}

TEST_F (BrowserAnalysis, ManualSamplesKeepTheirColourAndGetNoCacheEntry)
{
    const auto folder = makeMixedFolder();
    const auto kickPath = folder.getChildFile ("kick.wav").getFullPathName();
    // Both manual entries go in before the load, so that the run already finds them.
    page_->manuallyClassifiedPaths_.insert (kickPath);
    page_->manualCategoryOverridesByPath_[kickPath] = DrumCategory::Snare;
    loadAndWait (folder, 5, true);
    waitForAnalysis();

    const auto index = indexOf ("kick.wav");
    EXPECT_EQ (sample (index).subType, 24);
    EXPECT_EQ (sample (index).colour, getDrumCategoryColour (DrumCategory::Snare));
    EXPECT_EQ (page_->copyAnalysisCache().count (kickPath), 0u);
}

TEST_F (BrowserAnalysis, ARestartStopsTheOldRunAndBeginsAtZero)
{
    loadAndWait (test::makeOneShotFolder ("restart", 120), 120, true);
    ASSERT_TRUE (pumpUntil ([&] { return ! bar_->getSamples().empty(); }));
    page_->startEqDividerProcessing();
    // No messages are pumped since the restart, so the bar must have been emptied inside the call
    // itself.
    EXPECT_TRUE (bar_->getSamples().empty());
    EXPECT_EQ (bar_->getLoadingState(), EqDividerComponent::empty);
    page_->startEqDividerProcessing();
    // The bar is empty again, so this wait only holds if the page already reports a running
    // analysis when the start call returns.
    waitForAnalysis();
    EXPECT_EQ (bar_->getSamples().size(), 120u);
}

TEST_F (BrowserAnalysis, ResultsOfAnEarlierListNeverReachTheNewOne)
{
    auto first = test::makeTempFolder ("earlier");
    const auto tone = test::makeSine (150.0, 44100.0, 0.05);
    for (int i = 0; i < 60; ++i)
        test::writeAudioFile (first.getChildFile ("old_" + juce::String (i) + ".wav"), tone, 44100.0);
    page_->loadFolder (first, true);
    // The second folder must be loaded while the first run is still active, or there would be no
    // late results to keep out.
    ASSERT_TRUE (pumpUntil ([&] { return page_->isAnalysisRunning(); }));
    loadAndWait (test::makeOneShotFolder ("later", 10), 10, true);
    waitForAnalysis();
    pumpMessages (100);
    // The earlier list had 60 files: a stray result at index 10 or above would raise this count,
    // and one below 10 would show an old_ name in the loop.
    EXPECT_EQ (bar_->getSamples().size(), 10u);
    for (const auto& [index, entry] : bar_->getSamples())
        EXPECT_TRUE (entry.name.startsWith ("hit_")) << entry.name;
}

TEST_F (BrowserAnalysis, AnEmptyListCompletesAtOnce)
{
    page_->loadFolder (test::makeTempFolder ("nothing"), true);
    // The run's own end: waitForAnalysis returns at once on an empty bar, before any run.
    waitForAnalysisEnd();
    EXPECT_TRUE (bar_->getSamples().empty());
}

TEST_F (BrowserAnalysis, AnEarlierMergeKeepsEntriesAlreadyInMemory)
{
    const auto folder = makeMixedFolder();
    loadAndWait (folder, 5, true);
    waitForAnalysis();
    const auto kickPath = folder.getChildFile ("kick.wav").getFullPathName();
    const auto inMemory = page_->copyAnalysisCache().at (kickPath);

    LoadedAnalysisCache loaded;
    AnalysisCacheEntry stale;
    stale.frequency = 12345.0f;
    loaded[kickPath] = stale;
    loaded["/elsewhere/new.wav"] = stale;
    test::LogCapture logs;
    page_->mergeLoadedAnalysisCache (loaded);
    // The entry in memory wins over the loaded one, whose 12345 would show up here.
    EXPECT_FLOAT_EQ (page_->copyAnalysisCache().at (kickPath).frequency, inMemory.frequency);
    EXPECT_EQ (page_->copyAnalysisCache().count ("/elsewhere/new.wav"), 1u);
    // The logged number counts the loaded entries, not the added ones: two came in, but only one
    // path was new.
    EXPECT_TRUE (logs.contains ("[Browser] [CACHE-DISK] Async merge applied: 2 loaded"));
}

TEST_F (BrowserAnalysis, AModelConfidenceFromAQuarterOnIsConfident)
{
    // A stand-in model: the kick is a kick at exactly 0.25, the hat a hi-hat just below it.
    page_->setMLClassifier ([] (const juce::File& file)
                            {
                                DrumMLClassifier::Result result;
                                result.modelReady = true;
                                result.predictedClass = file.getFileName() == "kick.wav" ? 0 : 2;
                                // 0.25 is exact in binary floating point, so the kick sits
                                // precisely on the limit and shows that the limit itself is
                                // included.
                                result.confidence = file.getFileName() == "kick.wav" ? 0.25f : 0.2499f;
                                return result;
                            },
                            true);
    const auto folder = makeMixedFolder();
    loadAndWait (folder, 5, true);
    waitForAnalysis();

    const auto kick = folder.getChildFile ("kick.wav").getFullPathName();
    const auto hat = folder.getChildFile ("hat.wav").getFullPathName();
    EXPECT_TRUE (page_->mlResultsByPath_.at (kick).confident);
    EXPECT_EQ (page_->mlResultsByPath_.at (kick).category, 0);
    EXPECT_FALSE (page_->mlResultsByPath_.at (hat).confident);
    // A result below the limit still passes its category on to the bar; only the confident flag is
    // withheld.
    EXPECT_EQ (sample (indexOf ("hat.wav")).mlCategory, 2);
    EXPECT_TRUE (page_->copyAnalysisCache().at (kick).wasMLConfident);
}

struct SilenceCase
{
    int quietPerThousand;
    bool silent;
};

class SilenceThreshold : public ::testing::TestWithParam<SilenceCase>
{
};

TEST_P (SilenceThreshold, CountsNearSilentSamplesOverTheWholeFile)
{
    juce::AudioBuffer<float> buffer (2, 10000);
    buffer.clear();
    // At 950 per thousand this gives 500 loud samples out of 10000 in each channel, at 949 it
    // gives 510. They all sit at the start, so a verdict based on the opening alone would be
    // wrong.
    const auto loudPerChannel = (1000 - GetParam().quietPerThousand) * 10;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loudPerChannel; ++i)
            buffer.setSample (c, i, 0.5f);
    const auto file = test::makeTempFolder ("silence").getChildFile ("s.wav");
    ASSERT_TRUE (test::writeAudioFile (file, buffer, 44100.0, test::FixtureFormat::wav, 24));

    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::atomic<bool> stop { false };
    // Starts as false, so the final check proves that the detector itself reported the file as
    // readable.
    bool readable = false;
    EXPECT_EQ (SampleBrowserPage::EqDividerProcessor::isFileSilent (formats, file, stop, readable), GetParam().silent);
    EXPECT_TRUE (readable);
}

// 950 and 949 pin the limit from both sides; 1000 and 0 are the fully silent and fully loud ends.
INSTANTIATE_TEST_SUITE_P (Table, SilenceThreshold,
                          ::testing::Values (SilenceCase { 950, true }, SilenceCase { 949, false }, SilenceCase { 1000, true },
                                             SilenceCase { 0, false }));

} // namespace
} // namespace tx5
