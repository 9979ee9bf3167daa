#pragma once

#include "pages/browser/SampleBrowserPage.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tx5
{

/** The page's analysis thread: walks the loaded files in index order in chunks of 50, reuses unchanged cache
    entries, analyses the rest, posts each result to the message thread, then finds silent samples and saves
    the cache. Built and stopped on the message thread; it reads the page's shared maps only under the
    page's analysis lock and reaches the page's components only through posted calls. Its list, analyser and
    count are its own, so once cut off from the page it may end after the page has gone. */
class SampleBrowserPage::EqDividerProcessor final : public juce::Thread
{
public:
    explicit EqDividerProcessor (SampleBrowserPage& page);
    /** Joins the thread: destroyed only once it has ended, or on the thread that waits for that. */
    ~EqDividerProcessor() override;

    void run() override;

    /** Sets the stop flag and wakes any wait; the run ends at its next check. Any thread. */
    void requestStop();
    bool isStopRequested() const noexcept { return stop_.load(); }

    /** Cuts the run off from its page: from here on it reads and writes nothing of the page and its results
        are dropped. Message thread; waits at most for one look-up of the run. */
    void detachFromPage();

    static constexpr int chunkSize = 50;
    static constexpr float silenceLevel = 1.0e-4f;
    static constexpr double silentFraction = 0.95;

    /** True when at least 95 % of all samples of the file lie below 1e-4; reads in blocks of a bounded number
        of samples over all channels and gives up (false) once stop becomes true. */
    static bool isFileSilent (juce::AudioFormatManager& formats, const juce::File& file, const std::atomic<bool>& stop, bool& readable);

private:
    /** Calls fn with the page unless the run was cut off from it (false then); fn takes the page's locks it needs. */
    template <typename Fn>
    bool withPage (Fn&& fn);

    void handle (int index);
    void runSilencePass();
    void post (std::function<void (SampleBrowserPage&)> call);

    std::mutex pageLock_; // held while the run uses page_, so detachFromPage waits for that use to end
    SampleBrowserPage* page_;
    const juce::WeakReference<SampleBrowserPage> weakPage_;
    const ServiceRegistry* const registry_;
    const juce::Array<juce::File> files_;
    const int run_;
    const bool mlEnabled_;
    const std::function<DrumMLClassifier::Result (const juce::File&)> classify_;
    const DrumAnalyzer analyzer_;
    std::atomic<bool> stop_ { false };
    int analysedCount_ = 0; // this thread only
    std::vector<int> pendingSilenceChecks_;
};

} // namespace tx5
