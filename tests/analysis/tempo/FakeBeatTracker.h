/*
 * Gives tests a beat tracker whose outcome is fixed in the constructor; run records its input
 * first, then waits if asked, and only then throws or answers.
 */
#pragma once

#include "analysis/tempo/BeatTracker.h"

#include <atomic>
#include <stdexcept>

namespace tx5::test
{

/** A beat tracker that answers with a fixed result, throws on request, or holds each run until released. */
class FakeBeatTracker : public BeatTracker
{
public:
    enum class Behaviour
    {
        answer,
        throwStd,
        throwOther
    };

    explicit FakeBeatTracker (Result answer = {}, Behaviour behaviour = Behaviour::answer, bool ready = true)
        : answer_ (std::move (answer)), behaviour_ (behaviour), ready_ (ready)
    {
    }

    bool isReady() override { return ready_; }

    Result run (const juce::AudioBuffer<float>& audio, double) override
    {
        // Counted before the wait and the throws, so a test can see that a run has started while
        // it is still held.
        ++runs;
        lastNumSamples = audio.getNumSamples();
        if (holdRuns)
            release.wait (-1);
        if (behaviour_ == Behaviour::throwStd)
            throw std::runtime_error ("model exploded");
        if (behaviour_ == Behaviour::throwOther)
            throw 42;
        return answer_;
    }

    std::atomic<int> runs { 0 };
    std::atomic<int> lastNumSamples { 0 };
    // Set this before run is called; the wait has no timeout, so a held run needs release to be
    // signalled.
    std::atomic<bool> holdRuns { false };
    // Manual reset: once signalled, it lets later runs through too until it is reset.
    juce::WaitableEvent release { true };

private:
    Result answer_;
    Behaviour behaviour_;
    bool ready_;
};

} // namespace tx5::test
