/*
 * Measures the variation engines in three ways: variations per second from one synthetic hit, how
 * far one impact job raises the process's memory, and how long four jobs take through
 * GeneratorService with their files written. The per-engine benchmarks are named wrappers round
 * one template, registered at the end with one thread or, for three of them, one per hardware
 * thread. The generator benchmark queues its jobs and sleeps until the event bus has reported four
 * ends. All of them use makeHit as input and silence the logger first.
 */
#include "../ProcessMemory.h"

#include "core/EventBus.h"
#include "core/platform/UserFolders.h"
#include "variation/GeneratorService.h"
#include "variation/ImpactVariationEngine.h"
#include "variation/VariationEngineFactory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int variationsPerBatch = 10;

// The engines log every variation; the measurement leaves that out.
struct QuietLog final : juce::Logger
{
    // Keeps the logger it displaces so that the destructor can put it back; nested instances must
    // therefore end in reverse order of creation.
    QuietLog() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~QuietLog() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String&) override {}
    juce::Logger* previous;
};

// A 1 s stereo kick-like hit: a falling sine under an exponential decay.
juce::AudioBuffer<float> makeHit()
{
    juce::AudioBuffer<float> hit (2, (int) sampleRate);
    double phase = 0.0;
    for (int i = 0; i < hit.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        // The pitch falls from 200 Hz at the start towards 50 Hz, and is about 57.5 Hz after 0.1
        // s. Adding up the phase sample by sample keeps the sine continuous while its frequency
        // changes.
        phase += juce::MathConstants<double>::twoPi * (50.0 + 150.0 * std::exp (-t * 30.0)) / sampleRate;
        const auto x = (float) (0.9 * std::exp (-t * 6.0) * std::sin (phase));
        hit.setSample (0, i, x);
        hit.setSample (1, i, 0.8f * x);
    }
    return hit;
}

// Each benchmark thread owns one engine. Target: at least 20 variations per second ("items_per_second") on one
// core (the impact engine, whose variations carry up to 11 s of tail, at least 4) and three times that with one
// engine per hardware thread on four or more cores.
template <tx5::VariationEngineId id>
void variationsOfOneHit (benchmark::State& state)
{
    // As a static of a template there is one for each engine id, and it stays installed until the
    // program exits.
    static QuietLog quiet; // shared by the benchmark's threads, installed before any of them logs
    const auto hit = makeHit();
    auto engine = tx5::createVariationEngine (id);
    // Done before the loop, so the time spent on the target is left out of the result.
    engine->setTarget (hit, sampleRate);

    for (auto _ : state)
    {
        auto variations = engine->generate (variationsPerBatch, 0.8f, 0.3f);
        benchmark::DoNotOptimize (variations.data());
    }
    // Each thread reports its own count and the library adds them up: 8 threads of 5 iterations
    // each give 400 items, so the rate is that of all engines together.
    state.SetItemsProcessed (state.iterations() * variationsPerBatch);
}

void simpleEngineOneCore (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::simple> (state);
}
// The body is that of the one-core version; only Threads() on the registration below makes it run
// one engine per hardware thread.
void simpleEngineAllCores (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::simple> (state);
}

void dynamicEngineOneCore (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::dynamic> (state);
}
void dynamicEngineAllCores (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::dynamic> (state);
}

void creativeEngineOneCore (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::creative> (state);
}
void creativeEngineAllCores (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::creative> (state);
}

void impactEngineOneCore (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::impact> (state);
}

void directMorphEngineOneCore (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::directMorph> (state);
}

void spectralCloneEngineOneCore (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::spectralClone> (state);
}

void powerSynthEngineOneCore (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::powerSynth> (state);
}

void ddspNoiseEngineOneCore (benchmark::State& state)
{
    variationsOfOneHit<tx5::VariationEngineId::ddspNoise> (state);
}

// One job of twenty impact variations of the 1 s stereo hit; "peak_mb" is how far the process's resident size
// rose above where it stood before the job, which must stay under 200 MB.
void impactJobPeakMemory (benchmark::State& state)
{
    static QuietLog quiet;
    const auto hit = makeHit();
    double peak = 0.0;
    for (auto _ : state)
    {
        const auto before = tx5::bench::processStatusBytes ("VmRSS");
        // VmHWM is a high-water mark: without the reset, a larger peak from an earlier benchmark
        // would be charged to this job.
        tx5::bench::resetPeakResidentSize();
        // Built after the baseline was read, so that the engine's own memory counts as well.
        tx5::ImpactVariationEngine engine;
        engine.setTarget (hit, sampleRate);
        auto variations = engine.generate (20, 0.8f, 0.3f);
        benchmark::DoNotOptimize (variations.data());
        peak = std::max (peak, tx5::bench::processStatusBytes ("VmHWM") - before);
    }
    // Decimal megabytes: a rise from 300,000,000 to 450,000,000 bytes is reported as 150.
    state.counters["peak_mb"] = peak / 1.0e6;
    state.SetItemsProcessed (state.iterations() * 20);
}

// Four jobs of ten variations through the generator's pool, files written: the time of one request burst.
void fourJobsThroughTheGenerator (benchmark::State& state)
{
    const auto input = tx5::getPrivateTempFolder().getChildFile ("variation_bench_hit.wav");
    {
        // A FileOutputStream appends to a file that already exists, so a leftover from an earlier
        // run has to go first.
        input.deleteFile();
        juce::WavAudioFormat wav;
        // The writer takes over the stream, and the end of this block destroys both, which
        // completes the WAV file before any job is queued to read it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (input), sampleRate, 2, 24, {}, 0));
        const auto hit = makeHit();
        writer->writeFromAudioSampleBuffer (hit, 0, hit.getNumSamples());
    }

    tx5::EventBus bus;
    std::mutex mutex;
    std::condition_variable finished;
    int ends = 0;
    auto onEnd = [&] (const juce::var&)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++ends;
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // mutex that is still held.
        finished.notify_all();
    };
    bus.subscribe ("tx5.variation.ready", onEnd);
    // A failed job counts as an end too; otherwise a single error would leave the wait below
    // hanging.
    bus.subscribe ("tx5.variation.error", onEnd);

    const QuietLog quiet;
    // Declared after the bus, the mutex and the condition variable, so it is destroyed before the
    // objects its events reach.
    tx5::GeneratorService generator (&bus);
    generator.initialise();

    int round = 0;
    for (auto _ : state)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // Must happen before the first job of the round is queued: a later reset could wipe
            // out an end already counted, and the wait would never reach four.
            ends = 0;
        }
        for (int j = 0; j < 4; ++j)
        {
            tx5::VariationJob job;
            job.samplePath = input.getFullPathName();
            job.count = variationsPerBatch;
            // Unique for each round and job, such as "bench_2_3"; the cleanup below rebuilds the
            // same names to find the folders.
            job.sessionId = "bench_" + juce::String (round) + "_" + juce::String (j);
            generator.enqueue (job);
        }
        std::unique_lock<std::mutex> lock (mutex);
        // The condition covers spurious wakeups and also the case where all four jobs ended before
        // the wait began.
        finished.wait (lock, [&ends] { return ends >= 4; });
        ++round;
    }
    // Stopped before the output folders are deleted below, and outside the timed loop.
    generator.shutdown();
    state.SetItemsProcessed (state.iterations() * 4 * variationsPerBatch);

    for (int r = 0; r < round; ++r)
        for (int j = 0; j < 4; ++j)
            tx5::GeneratorService::getVariationsFolder().getChildFile ("bench_" + juce::String (r) + "_" + juce::String (j)).deleteRecursively();
    input.deleteFile();
}
} // namespace

BENCHMARK (simpleEngineOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();
// hardware_concurrency() may return 0 when the number is unknown, so at least one thread is asked
// for.
BENCHMARK (simpleEngineAllCores)->Unit (benchmark::kMillisecond)->UseRealTime()->Threads ((int) std::max (1u, std::thread::hardware_concurrency()));
BENCHMARK (dynamicEngineOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (dynamicEngineAllCores)->Unit (benchmark::kMillisecond)->UseRealTime()->Threads ((int) std::max (1u, std::thread::hardware_concurrency()));
BENCHMARK (creativeEngineOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (creativeEngineAllCores)->Unit (benchmark::kMillisecond)->UseRealTime()->Threads ((int) std::max (1u, std::thread::hardware_concurrency()));
BENCHMARK (impactEngineOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (directMorphEngineOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (spectralCloneEngineOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (powerSynthEngineOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (ddspNoiseEngineOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();
// A single iteration, because memory still resident after a first job could raise the baseline of
// the next and hide part of its rise.
BENCHMARK (impactJobPeakMemory)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
// Real time matters here: the jobs run on the generator's threads while this one sleeps, so its
// own CPU time would show very little of the work.
BENCHMARK (fourJobsThroughTheGenerator)->Unit (benchmark::kMillisecond)->UseRealTime();
