#pragma once

#include "pages/browser/SampleBrowserPage.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace tx5
{

/** The page's analysis thread: walks the loaded files in index order in chunks of 50, reuses unchanged cache
    entries, analyses the rest, posts each result to the message thread, then finds silent samples and saves
    the cache. Built and stopped on the message thread; it reads the page's shared maps only under the
    page's analysis lock and reaches the page's components only through posted calls. */
class SampleBrowserPage::EqDividerProcessor final : public juce::Thread
{
public:
    explicit EqDividerProcessor (SampleBrowserPage& page);
    ~EqDividerProcessor() override;

    void run() override;

    /** Sets the stop flag and wakes any wait; the run ends at its next check. Any thread. */
    void requestStop();
    bool isStopRequested() const noexcept { return stop_.load(); }

    static constexpr int chunkSize = 50;
    static constexpr float silenceLevel = 1.0e-4f;
    static constexpr double silentFraction = 0.95;

    /** True when at least 95 % of all samples of the file lie below 1e-4; reads in blocks and gives up
        (false) once stop becomes true. */
    static bool isFileSilent (juce::AudioFormatManager& formats, const juce::File& file, const std::atomic<bool>& stop, bool& readable);

private:
    void handle (int index);
    void runSilencePass();
    void post (std::function<void (SampleBrowserPage&)> call);

    SampleBrowserPage& page_;
    const juce::WeakReference<SampleBrowserPage> weakPage_;
    const juce::Array<juce::File> files_;
    const int run_;
    const bool mlEnabled_;
    const std::function<DrumMLClassifier::Result (const juce::File&)> classify_;
    std::atomic<bool> stop_ { false };
    std::vector<int> pendingSilenceChecks_;
};

} // namespace tx5
