// One frame of the home page's breathing background at the window's page size, across its cycle, drawn into
// an ARGB image as a window's repaint draws it (cleared first).

#include "pages/shell/HomeBackdrop.h"

#include <benchmark/benchmark.h>

namespace tx5
{

namespace
{
void BM_HomeBackdropFrame (benchmark::State& state)
{
    // A picture like REF.png: 512 x 512, translucent towards its edges.
    juce::Image picture (juce::Image::ARGB, 512, 512, true);
    {
        juce::Graphics g (picture);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF0A7890), 256.0f, 256.0f, juce::Colours::transparentBlack, 0.0f, 0.0f, true));
        g.fillAll();
    }
    HomeBackdrop backdrop;
    backdrop.setPicture (picture);
    backdrop.setLayout (1092, 742, { 245, 218, 600, 446 });
    juce::Image window (juce::Image::ARGB, 1092, 742, true);
    double t = 0.0;
    for (auto _ : state)
    {
        window.clear (window.getBounds());
        juce::Graphics g (window);
        backdrop.draw (g, t, window.getBounds());
        t = t >= 1.0 ? 0.0 : t + 0.01;
    }
}
} // namespace

BENCHMARK (BM_HomeBackdropFrame)->Unit (benchmark::kMillisecond);

} // namespace tx5
