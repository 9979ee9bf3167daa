#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "pages/browser/SampleBrowserPage.h"

#include "PumpMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

namespace
{
constexpr int oneShotCount = 1000;
constexpr double rate = 44100.0;

juce::File writeOneShots()
{
    auto folder = juce::File::createTempFile ("browser_bench");
    folder.createDirectory();
    for (int n = 0; n < oneShotCount; ++n)
    {
        // Decaying tones from 40 Hz up, a few noisy: every drum type of the analyser gets some.
        juce::AudioBuffer<float> hit (1, static_cast<int> (0.25 * rate));
        juce::Random random (n);
        const auto frequency = 40.0f + static_cast<float> (n % 50) * 120.0f;
        for (int i = 0; i < hit.getNumSamples(); ++i)
        {
            const auto t = static_cast<float> (i) / static_cast<float> (rate);
            const auto tone = std::sin (juce::MathConstants<float>::twoPi * frequency * t);
            const auto noise = n % 3 == 0 ? random.nextFloat() * 2.0f - 1.0f : 0.0f;
            hit.setSample (0, i, (0.7f * tone + 0.3f * noise) * std::exp (-t * 18.0f));
        }
        const auto file = folder.getChildFile ("hit_" + juce::String (n) + ".wav");
        tx5::writeWavFile (file, hit, rate, 16);
    }
    return folder;
}

using tx5::bench::pumpUntil;

/** Loads the folder at once and waits until every tile is coloured; returns the seconds it took. */
double loadAndColour (tx5::SampleBrowserPage& page, const juce::File& folder)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    page.loadFolder (folder, true);
    pumpUntil ([&] {
        return page.getFilterBar()->getLoadingState() == tx5::EqDividerComponent::complete && page.getAllFiles().size() == oneShotCount;
    }, 60000);
    return (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
}

// Scan, analyse and colour 1,000 one-shots (target: under 10 s), then a new page's reload of the same folder from
// the analysis cache once its merge arrived (target: under 1 s).
void BM_BrowserAnalyseThousandOneShots (benchmark::State& state)
{
    const auto home = juce::File::createTempFile ("browser_bench_home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = writeOneShots();

    for (auto _ : state)
    {
        double first = 0.0;
        {
            tx5::SampleBrowserPage page { tx5::InstanceServices::fromLocator() };
            first = loadAndColour (page, folder);
            // The run saves the cache once its silence pass is done.
            pumpUntil ([&] { return ! page.isAnalysisRunning(); }, 60000);
            pumpUntil ([] { return tx5::getAnalysisCacheFile().existsAsFile(); }, 10000);
            juce::Thread::sleep (200);
        }

        tx5::SampleBrowserPage page { tx5::InstanceServices::fromLocator() };
        pumpUntil ([&] { return page.copyAnalysisCache().size() >= static_cast<size_t> (oneShotCount); }, 10000);
        const auto reload = loadAndColour (page, folder);

        state.SetIterationTime (first);
        state.counters["analyse_s"] = first;
        state.counters["reload_from_cache_s"] = reload;
        tx5::getAnalysisCacheFile().deleteFile();
    }

    folder.deleteRecursively();
    home.deleteRecursively();
}
BENCHMARK (BM_BrowserAnalyseThousandOneShots)->UseManualTime()->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
