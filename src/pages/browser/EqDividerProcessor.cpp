/*
 * Works through a list of sample files on a background thread and hands the findings to a browser
 * page that may vanish meanwhile. The main loop passes indices to handle, which answers from the
 * cache or analyses the file; a later pass looks for silence among the freshly analysed files, and
 * then copies of the caches go to a detached job for saving. The page is reached in two ways:
 * withPage for its shared maps, straight from the thread, and post for calls that belong on the
 * message thread. Locks are taken in the order pageLock_, then the page's analysisLock_.
 */
#include "pages/browser/EqDividerProcessor.h"

#include "analysis/classify/HannSpectrum.h"
#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// The waits that use these pauses end early when requestStop notifies, so they do not hold up a
// stop.
constexpr int chunkPauseMs = 5;
constexpr int silencePassDelayMs = 200;
constexpr int silenceFilePauseMs = 1;
constexpr int silenceReadBlock = 65536;
constexpr float mlConfidentFrom = 0.25f;
constexpr int loopSubType = 22;
} // namespace

// The file list, run number, ML switch and classifier are copied here, so later changes on the
// page do not alter a run already under way.
SampleBrowserPage::EqDividerProcessor::EqDividerProcessor (SampleBrowserPage& page)
    : juce::Thread ("EqDividerProcessor"),
      page_ (&page),
      weakPage_ (&page),
      registry_ (page.services_.registry),
      files_ (page.allFiles_),
      run_ (page.analysisRun_),
      mlEnabled_ (page.mlEnabled_.load()),
      classify_ (page.mlClassify_)
{
}

SampleBrowserPage::EqDividerProcessor::~EqDividerProcessor()
{
    // stopThread does not set stop_, which the loops poll, so the flag has to be raised before the
    // join; otherwise the join would last until the whole list is done.
    requestStop();
    stopThread (-1); // the thread has ended or is about to: never a kill
}

void SampleBrowserPage::EqDividerProcessor::requestStop()
{
    // The flag is set before notify so that a woken thread already sees it. A notify that comes
    // just before a wait is not lost: JUCE's event stays signalled and that wait returns at once.
    stop_.store (true);
    signalThreadShouldExit();
    notify();
}

void SampleBrowserPage::EqDividerProcessor::detachFromPage()
{
    // Blocks until a withPage call in progress has returned. The caller must not hold the page's
    // analysisLock_, because the run takes that lock while it holds pageLock_ and the two threads
    // would wait for each other.
    const std::lock_guard guard (pageLock_);
    page_ = nullptr;
}

template <typename Fn>
bool SampleBrowserPage::EqDividerProcessor::withPage (Fn&& fn)
{
    // The lock is held for the whole of fn, which keeps the page alive during it. The mutex is not
    // recursive, so fn must not call withPage or detachFromPage, and slow work such as file
    // analysis stays outside.
    const std::lock_guard guard (pageLock_);
    if (page_ == nullptr)
        return false;
    fn (*page_);
    return true;
}

void SampleBrowserPage::EqDividerProcessor::post (std::function<void (SampleBrowserPage&)> call)
{
    // Captures copies and not this, so a queued call may outlive the processor. The weak reference
    // is resolved on the message thread when the call runs, and the run number drops results that
    // belong to an earlier run of the same page.
    juce::MessageManager::callAsync ([weakPage = weakPage_, run = run_, call = std::move (call)]
                                     {
                                         if (auto* page = weakPage.get(); page != nullptr && page->analysisRun_ == run)
                                             call (*page);
                                     });
}

void SampleBrowserPage::EqDividerProcessor::run()
{
    // The analyser's FFT plans of this thread go before it ends, while the plan lock they need still exists.
    const juce::ScopeGuard releasePlans { [] { detail::releaseThreadSpectrumCache(); } };
    const auto total = files_.size();
    pendingSilenceChecks_.clear();

    analysedCount_ = 0;
    while (analysedCount_ < total && ! stop_.load())
    {
        const auto chunkStart = analysedCount_;
        // With 120 files the chunks are 0 to 49, 50 to 99 and 100 to 119.
        const auto chunkEnd = juce::jmin (total, chunkStart + chunkSize);
        for (int i = chunkStart; i < chunkEnd && ! stop_.load(); ++i)
            handle (i);

        const auto done = analysedCount_;
        // Chunks hold 50 files, so a line appears after every second full chunk: for 120 files
        // there is one, "100/120 (83.3%)".
        if (done % 100 == 0 && done > 0)
            log ("[EqDivider] Progress: " + juce::String (done) + "/" + juce::String (total) + " ("
                 + juce::String (100.0 * done / juce::jmax (1, total), 1) + "%)");
        wait (chunkPauseMs);
    }

    // A run stopped during the analysis posts no completion and saves nothing. A stop that comes
    // later, in the silence pass, only cuts that pass short; the cache is still copied and saved.
    if (stop_.load())
        return;

    // Posted after the sample results, so it reaches the page behind them in the message queue,
    // and before the silence pass, so completion does not wait for the files to be read a second
    // time.
    post ([] (SampleBrowserPage& page) { page.handleAnalysisComplete(); });

    if (! pendingSilenceChecks_.empty())
        runSilencePass();

    // Copied after the silence pass so that the saved entries carry its flags. The job owns its
    // copies and needs neither this thread nor the page while it writes.
    AnalysisCacheMap entries;
    FolderCacheMap folders;
    if (! withPage ([&] (SampleBrowserPage& page)
                    {
                        entries = page.copyAnalysisCache();
                        folders = page.copyFolderCache();
                    }))
        return;
    runDetached (registry_, [entries, folders]
                 {
                     saveAnalysisCache (entries, getAnalysisCacheFile());
                     saveFolderCacheFile (folders, getFolderCacheFile());
                     log ("[Browser] [CACHE-DISK] background save complete");
                 });
}

void SampleBrowserPage::EqDividerProcessor::handle (int index)
{
    // An index outside the list yields an empty File, not an out-of-range access.
    const auto file = juce::isPositiveAndBelow (index, files_.size()) ? files_.getReference (index) : juce::File();
    const auto path = file.getFullPathName();
    const auto name = file.getFileName();

    std::optional<AnalysisCacheEntry> cached;
    bool manual = false;
    if (! withPage ([&] (SampleBrowserPage& page)
                    {
                        // The entry is copied out under the lock, because an iterator into the map
                        // could be invalidated once other threads may change it again.
                        std::lock_guard guard (page.analysisLock_);
                        if (const auto it = page.analysisCache_.find (path); it != page.analysisCache_.end())
                            cached = it->second;
                        manual = page.manuallyClassifiedPaths_.count (path) != 0;
                    }))
        return;

    if (cached.has_value() && cached->isValidFor (file))
    {
        ++analysedCount_;
        const auto linked = withPage ([&] (SampleBrowserPage& page)
                                      {
                                          std::lock_guard guard (page.analysisLock_);
                                          // Silence was settled in an earlier run, so the index
                                          // goes straight into the silent set and no sample result
                                          // is posted for it.
                                          if (cached->isSilent)
                                          {
                                              page.silentIndices_.insert (index);
                                              return;
                                          }
                                          // Looked up again because the user may have classified
                                          // the file since the first look-up. A manual file keeps
                                          // its colour and ML result in the shared maps untouched.
                                          manual = page.manuallyClassifiedPaths_.count (path) != 0;
                                          if (! manual)
                                          {
                                              page.eqWaveColorsByPath_[path] = cached->color;
                                              page.mlResultsByPath_[path] = { cached->mlCategory, cached->mlConfidence, cached->wasMLConfident };
                                          }
                                      });
        if (! linked || cached->isSilent)
            return;
        SampleResult result { index, cached->frequency, cached->color, cached->subType, name, manual,
                              cached->mlCategory, cached->mlConfidence, cached->wasMLConfident, cached->isLoop };
        post ([result] (SampleBrowserPage& page) { page.handleSampleResult (result); });
        return;
    }

    if (manual)
    {
        ++analysedCount_;
        // Manual files need just a frequency for the axis; their colour comes from the user's
        // choice in the map below. A file that is gone gets 1000 Hz. Nothing is added to the cache
        // on this path, and the file is not queued for the silence check.
        const auto frequency = file.existsAsFile() ? analyzer_.analyzeFile (file).dominantFrequency : 1000.0f;
        bool hasColour = false;
        juce::Colour colour;
        if (! withPage ([&] (SampleBrowserPage& page)
                        {
                            std::lock_guard guard (page.analysisLock_);
                            if (const auto it = page.eqWaveColorsByPath_.find (path); it != page.eqWaveColorsByPath_.end())
                            {
                                hasColour = true;
                                colour = it->second;
                            }
                        }))
            return;
        post ([index, frequency, name, path, hasColour, colour] (SampleBrowserPage& page)
              { page.handleManualResult (index, frequency, name, path, hasColour, colour); });
        return;
    }

    // Queued only on this path: a cached entry already carries its silence flag.
    pendingSilenceChecks_.push_back (index);
    const auto analysis = analyzer_.analyzeFile (file);
    SampleResult result { index, analysis.dominantFrequency, analysis.colour, static_cast<int> (analysis.type), name };

    if (mlEnabled_ && classify_)
    {
        const auto ml = classify_ (file);
        // While the model is not ready the result keeps its default ML fields. A confidence of
        // exactly 0.25 already counts as confident.
        if (ml.modelReady)
        {
            result.mlCategory = ml.predictedClass;
            result.mlConfidence = ml.confidence;
            result.wasMLConfident = ml.confidence >= mlConfidentFrom;
        }
    }

    // The prefix counts in either case, so "loop_120.wav" is a loop. This comes after the analysis
    // and ML steps so that white and the loop subtype replace the analysed values in both the
    // result and the cache entry.
    result.isLoop = name.startsWithIgnoreCase ("LOOP_");
    if (result.isLoop)
    {
        result.colour = juce::Colours::white;
        result.subType = loopSubType;
    }

    // Read before the locks are taken, so that file access does not hold up the message thread. A
    // missing file is stored with 0 for both values.
    const auto modTime = file.existsAsFile() ? file.getLastModificationTime().toMilliseconds() : 0;
    const auto size = file.existsAsFile() ? file.getSize() : 0;
    if (! withPage ([&] (SampleBrowserPage& page)
                    {
                        std::lock_guard guard (page.analysisLock_);
                        // The analysis above can take a while, so the manual mark is read under
                        // the same lock as the writes. If the user classified the file in the
                        // meantime, the maps stay as they are and just the posted result tells the
                        // page that it is manual.
                        result.manual = page.manuallyClassifiedPaths_.count (path) != 0;
                        if (! result.manual)
                        {
                            page.eqWaveColorsByPath_[path] = result.colour;
                            page.mlResultsByPath_[path] = { result.mlCategory, result.mlConfidence, result.wasMLConfident };
                            page.analysisCache_[path] = { result.frequency, result.colour, result.subType, result.mlCategory,
                                                          result.mlConfidence, result.wasMLConfident, false, result.isLoop,
                                                          modTime, size };
                        }
                    }))
        return;
    post ([result] (SampleBrowserPage& page) { page.handleSampleResult (result); });
    ++analysedCount_;
}

// Separates "not silent" from "could not tell": readable stays false when the file has no reader,
// no samples or no channels. A stop also returns false, but with readable already true.
bool SampleBrowserPage::EqDividerProcessor::isFileSilent (juce::AudioFormatManager& formats, const juce::File& file,
                                                          const std::atomic<bool>& stop, bool& readable)
{
    readable = false;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return false;
    readable = true;

    // The 65536 samples are shared among the channels: mono reads 65536 frames at a time, stereo
    // 32768. At least one frame is read however many channels there are, and a short file shrinks
    // the block to its own length.
    const auto channels = static_cast<int> (reader->numChannels);
    // The block holds a bounded number of samples over all channels, so a header's channel count sizes nothing.
    const auto blockLength = static_cast<int> (juce::jmin<juce::int64> (juce::jmax (1, silenceReadBlock / channels),
                                                                        reader->lengthInSamples));
    juce::AudioBuffer<float> block (channels, blockLength);
    juce::int64 quiet = 0;
    juce::int64 length = 0;
    // The length is asked again each block: a compressed file's reader lowers it where its decoder runs out.
    while (length < reader->lengthInSamples)
    {
        if (stop.load())
            return false;
        const auto count = static_cast<int> (juce::jmin<juce::int64> (block.getNumSamples(), reader->lengthInSamples - length));
        readBlock (*reader, block, 0, count, length);
        for (int c = 0; c < channels; ++c)
        {
            const auto* data = block.getReadPointer (c);
            for (int i = 0; i < count; ++i)
                quiet += std::abs (data[i]) < silenceLevel ? 1 : 0;
        }
        length += count;
    }
    // Samples are counted over all channels together. A stereo file of 1000 frames has 2000
    // samples, so 1900 quiet ones give exactly 0.95 and it is silent; one mute channel beside a
    // loud one gives about 0.5 and it is not.
    return static_cast<double> (quiet) / (static_cast<double> (channels) * static_cast<double> (length)) >= silentFraction;
}

void SampleBrowserPage::EqDividerProcessor::runSilencePass()
{
    wait (silencePassDelayMs);
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);

    int silentCount = 0;
    for (const auto index : pendingSilenceChecks_)
    {
        if (stop_.load())
            break;
        if (! juce::isPositiveAndBelow (index, files_.size()))
            continue;
        const auto& file = files_.getReference (index);
        if (! file.existsAsFile())
            continue;

        bool readable = false;
        if (isFileSilent (formats, file, stop_, readable))
        {
            if (! withPage ([&] (SampleBrowserPage& page)
                            {
                                std::lock_guard guard (page.analysisLock_);
                                page.silentIndices_.insert (index);
                                // The entry can be absent, because handle stores none for a file
                                // that was classified manually during its analysis. The index
                                // still joins the silent set.
                                if (const auto it = page.analysisCache_.find (file.getFullPathName()); it != page.analysisCache_.end())
                                    it->second.isSilent = true;
                            }))
                return;
            ++silentCount;
        }
        wait (silenceFilePauseMs);
    }

    pendingSilenceChecks_.clear();
    // Counts the files found silent in this pass; those known from the cache were entered by
    // handle and are not included.
    if (silentCount > 0)
        post ([silentCount] (SampleBrowserPage& page) { page.handleSilenceResult (silentCount); });
}

} // namespace tx5
