#pragma once

#include <cstdint>
#include <vector>

namespace tx5::LTE
{

/** One mono clip as the loop tempo estimator reads it. The estimator only reads; a reader must not be used
    elsewhere while an estimation reads it. */
class LteAudioReader
{
public:
    virtual double getSampleRate() const = 0;
    virtual std::int64_t getNumSamples() const = 0;

    /** Writes `count` samples, beginning at sample `start`, to `destination`. */
    virtual void readFloats (float* destination, std::int64_t start, std::int64_t count) const = 0;

    virtual ~LteAudioReader() = default;
};

/** Shows another reader at a rate of at most 24000 Hz by keeping every factor-th sample, with no low-pass:
    the estimator only looks at onset energy, which survives the aliasing. */
class DecimatingLteAudioReader final : public LteAudioReader
{
public:
    /** The wrapped reader is referenced, not owned. */
    explicit DecimatingLteAudioReader (const LteAudioReader& wrapped);

    static int factorFor (double sampleRate);

    int getFactor() const noexcept { return factor_; }

    double getSampleRate() const override;
    std::int64_t getNumSamples() const override;
    void readFloats (float* destination, std::int64_t start, std::int64_t count) const override;

private:
    const LteAudioReader& wrapped_;
    int factor_;
    mutable std::vector<float> scratch_; // only grows
};

} // namespace tx5::LTE
