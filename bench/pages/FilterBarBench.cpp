#include "core/AudioFiles.h"
#include "pages/browser/SampleBrowserPage.h"

#include "PumpMessages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr double rate = 44100.0;

// The analysers' colours of kicks, snares, hats, toms, claps and more: every colour group of the batch balance.
const juce::uint32 colours[] = { 0xffff0066, 0xff00ffff, 0xff00ff66, 0xffffff00, 0xff0099ff, 0xffffdd44, 0xff66ff00, 0xffb464dc };

using tx5::bench::pumpUntil;

juce::File writeTinyOneShots (int count)
{
    auto folder = juce::File::createTempFile ("filter_bar_bench");
    folder.createDirectory();
    juce::AudioBuffer<float> hit (1, 441);
    for (int i = 0; i < hit.getNumSamples(); ++i)
        hit.setSample (0, i, 0.5f * std::sin (0.1f * static_cast<float> (i)));
    for (int n = 0; n < count; ++n)
        tx5::writeWavFile (folder.getChildFile ("hit_" + juce::String (n) + ".wav"), hit, rate, 16);
    return folder;
}

// A colour-button click over a folder whose samples are analysed: the bar's query, the page's filter pass with
// its colour balance and the grid rebuild (target: under 30 ms at 10,000 samples). The analysis results are put
// in directly (analysing itself is measured by the browser analysis benchmark).
void BM_FilterBarColourClick (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    const auto home = juce::File::createTempFile ("filter_bar_bench_home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = writeTinyOneShots (count);

    {
        tx5::SampleBrowserPage page { tx5::InstanceServices::fromLocator() };
        page.setSize (1280, 900);
        page.loadFolder (folder, true);
        pumpUntil ([&] { return page.getAllFiles().size() == count; }, 60000);
        page.stopAnalysis();
        pumpUntil ([] { return false; }, 50);

        auto& bar = *page.getFilterBar();
        bar.clearSamples();
        for (int i = 0; i < count; ++i)
        {
            const auto colour = juce::Colour (colours[static_cast<size_t> (i) % std::size (colours)]);
            bar.addSample (i, 40.0f + static_cast<float> ((i * 37) % 12000), {}, colour, (i % 8) * 3);
            page.eqWaveColorsByPath_[page.getAllFiles()[i].getFullPathName()] = colour;
        }
        bar.endProgressiveLoading();
        const auto buttons = static_cast<int> (bar.getColourButtons().size());

        int k = 0;
        for (auto _ : state)
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            bar.getColourButtons()[static_cast<size_t> (k)].button->onClick();
            state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - started) * 0.001);
            k = (k + 1) % buttons;
            pumpUntil ([] { return false; }, 5); // the new tiles' thumbnails load between clicks
        }
        state.counters["samples"] = count;
        state.counters["visible"] = page.getFilteredIndices().size();
    }

    folder.deleteRecursively();
    home.deleteRecursively();
}
BENCHMARK (BM_FilterBarColourClick)->Arg (1000)->Arg (10000)->UseManualTime()->Iterations (20)->Unit (benchmark::kMillisecond);
} // namespace
