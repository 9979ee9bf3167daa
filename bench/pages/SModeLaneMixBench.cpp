/*
 * Measures how fast lanes of stem segments are mixed, once through the drag-out path and once
 * through the Play All path with stretched slots. Both benchmarks share one set of synthetic stems
 * and build their lanes before the loop. Each adds up the render time alone, which is then turned
 * into a multiple of real time.
 */
#include "pages/smode/LaneRender.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double rate = 44100.0, bpm = 120.0, stemSeconds = 180.0;
constexpr int laneBars = 16;

/** Four 180 s stereo stems cut into one-beat segments. */
const tx5::LaneSource& fourStems()
{
    // Built on the first call and kept for later ones: the stems take about 254 MB as floats (4
    // stems x 2 channels x 7,938,000 samples x 4 bytes).
    static const tx5::LaneSource source = []
    {
        tx5::LaneSource src;
        src.sampleRate = rate;
        src.bpm = bpm;
        const int samples = (int) (stemSeconds * rate);
        const auto beat = (std::int64_t) (60.0 / bpm * rate);
        for (int s = 0; s < 4; ++s)
        {
            auto audio = std::make_shared<juce::AudioBuffer<float>> (2, samples);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* d = audio->getWritePointer (ch);
                for (int i = 0; i < samples; ++i)
                    d[i] = 0.3f * std::sin (0.01f * (float) (s + 1) * (float) (i % 10000));
            }
            tx5::LaneSource::Stem stem;
            stem.audio = audio;
            // Only whole beats become segments. At 120 BPM a beat is 22,050 samples, which gives
            // 360 segments per stem.
            for (std::int64_t start = 0; start + beat <= samples; start += beat)
                stem.segments.emplace_back (start, start + beat);
            src.stems.push_back (std::move (stem));
        }
        return src;
    }();
    return source;
}

/** Four 16-bar lanes, every cell a slot of its own stem; speed 1 or a stretch. */
std::vector<tx5::SequencerLaneState> fullLanes (float speed)
{
    std::vector<tx5::SequencerLaneState> lanes (4);
    for (int l = 0; l < 4; ++l)
    {
        lanes[(size_t) l].numBars = laneBars;
        for (int c = 0; c < laneBars * 4; ++c)
        {
            tx5::LaneSlot slot;
            slot.empty = false;
            slot.stemIndex = l;
            // Steps of 7 make neighbouring cells read from separate places in the stem: lane 0
            // takes segments 0, 7, 14. The modulo keeps the index below 300, inside the 360 that
            // exist.
            slot.segmentIndex = (c * 7 + l) % 300;
            slot.gridCell = c;
            slot.cellSpan = 1;
            slot.stretch = speed;
            lanes[(size_t) l].slots.push_back (slot);
        }
    }
    return lanes;
}

void reportRealTime (benchmark::State& state, double seconds)
{
    // 16 bars of 4 beats are 64 beats, or 32 s of audio at 120 BPM. Ten mixes rendered in 2 s in
    // total would report 160 times real time.
    const double mixSeconds = laneBars * 4 * 60.0 / bpm;
    state.counters["x_realtime"] = benchmark::Counter (mixSeconds * (double) state.iterations() / seconds);
}

// The drag-out mix of four full 16-bar lanes over four 180 s stems (target: at least 100x real time).
void BM_LaneMixDragOut (benchmark::State& state)
{
    const auto& source = fourStems();
    const auto lanes = fullLanes (1.0f);
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto mix = tx5::LaneRender::renderLaneMix (source, lanes, {});
        // The span ends before the mix is released, so freeing its memory is not counted.
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (mix);
    }
    reportRealTime (state, total);
}
BENCHMARK (BM_LaneMixDragOut)->Unit (benchmark::kMillisecond);

// The Play All mix of the same lanes with every slot stretched (target: at least 100x real time).
void BM_LaneMixPlayAllStretched (benchmark::State& state)
{
    const auto& source = fourStems();
    const auto lanes = fullLanes (0.75f);
    double total = 0.0;
    for (auto _ : state)
    {
        int cells = 0;
        const auto start = std::chrono::steady_clock::now();
        auto mix = tx5::LaneRender::renderMix (source, lanes, cells);
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (mix);
    }
    reportRealTime (state, total);
}
BENCHMARK (BM_LaneMixPlayAllStretched)->Unit (benchmark::kMillisecond);

} // namespace
