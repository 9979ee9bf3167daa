#pragma once

#include <memory>
#include <vector>

namespace tx5
{

/** A small tempo estimator for one mono buffer: band fluxes and level per block, autocorrelated, scored by
    bar multiples of each lag with a preference for tempi near 130 BPM. One object serves one buffer, on one
    thread. */
class MiniBPM
{
public:
    explicit MiniBPM (float sampleRate);
    ~MiniBPM();

    void setBpmRange (double minBpm, double maxBpm);

    /** Processes every whole block, then estimates; 0 when no tempo was found (too little audio, no peak). */
    double estimateTempo (const float* samples, int numSamples);

    /** The candidates of the last estimate, strongest first. */
    std::vector<double> getCandidates() const;

    /** The preference for tempi near 130 BPM, from 1 down to 0. */
    static double tempoWeight (double bpm);

    /** Appends the tempo unless a candidate within the same half-BPM step is already there. */
    static void addCandidate (std::vector<double>& candidates, double bpm);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tx5
