#pragma once

#include "patterns/PatternPreviewDialog.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tx5
{

class SampleBrowserPage;

/** What an accepted learn-and-apply result keeps until the injection runs (after the replace question, when
    one is asked). */
struct PatternInjectionRequest
{
    juce::WeakReference<SampleBrowserPage> page;
    bool accepted = false;
    std::vector<PatternPreviewDialog::CategoryPattern> rows;
    juce::String genre;
    juce::String patternName;
    float tempo = 0.0f;
    juce::String loopName; // the loop's file name without extension
};

/** The browser's handlers of the pattern dialog's result. Message thread. */
namespace BrowserPatternResults
{
    /** The learn flow: the accepted rows go to the user pattern store; needs no page. */
    void onPatternPreviewResult (const PatternPreviewDialog::Result& result, const juce::String& loopName);

    /** The learn-and-apply flow: asks before replacing a pattern the page's sequencer holds, then injects; with
        the page gone the accepted rows are only stored. */
    void onLearnAndApplyResult (juce::WeakReference<SampleBrowserPage> page, const PatternPreviewDialog::Result& result,
                                const juce::String& loopName);
} // namespace BrowserPatternResults

} // namespace tx5
