#include "editor/EditorTrace.h"
#include "editor/viewer/WaveformViewer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> position, juce::Point<int> down, bool dragged)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(),
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure, 0.0f,
                             0.0f, 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), down.toFloat(),
                             juce::Time::getCurrentTime(), 1, dragged);
}

// One drag step of the fade-in handle over a 60 s stereo 44.1 kHz sample: the display is rebuilt with the edits
// from every sample (target well under a 60 Hz frame, 16 ms).
void waveformFadeDragStep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    tx5::tx4juce::ScopedTraceSink quiet ([] (const std::string&) {});
    constexpr double rate = 44100.0;
    juce::AudioBuffer<float> sample (2, (int) (60.0 * rate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sample.getNumSamples(); ++i)
            sample.setSample (c, i, 0.5f * std::sin (0.01f * (float) i + (float) c));

    tx5::tx4juce::WaveformViewer viewer;
    viewer.setSize (1020, 220);
    viewer.setAudioBuffer (sample, rate);
    const juce::Point<int> down { 40, 40 }; // the resting fade-in zone
    viewer.mouseMove (mouseAt (viewer, down, down, false));
    viewer.mouseDown (mouseAt (viewer, down, down, false));

    int x = 100;
    for (auto _ : state)
    {
        viewer.mouseDrag (mouseAt (viewer, { x, 40 }, down, true));
        x = x >= 400 ? 100 : x + 3;
        benchmark::DoNotOptimize (viewer.getDisplayWaveform().data());
    }
    viewer.mouseUp (mouseAt (viewer, { x, 40 }, down, true));
}
BENCHMARK (waveformFadeDragStep)->Unit (benchmark::kMillisecond);
} // namespace
