#pragma once

#include "audio/PreSliceParams.h"
#include "core/IService.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <mutex>

namespace tx5
{

/** The pre-slice dynamics chain: gate, expander, parallel compression, limiter and transient shaper, in place.
    The DSP state belongs to one processing thread at a time: an instance serves either the audio thread
    (realtime) or offline rendering, never both. `setParams` may come from any thread; the processing thread
    applies the new settings at its next buffer, so it never waits for the caller. */
class PreSliceProcessingService : public IService
{
public:
    PreSliceProcessingService();
    ~PreSliceProcessingService() override = default;

    void initialise() override;
    void shutdown() override;

    /** Sizes and resets the DSP for a rate; the processing thread, or before processing starts. */
    void prepare (double sampleRate, int samplesPerBlock);

    /** Realtime: the state runs on across blocks, nothing allocates or logs. Offline: every state is reset
        first, so equal input and settings give equal output. */
    void processBuffer (juce::AudioBuffer<float>& buffer, double sampleRate, bool realtime);

    /** Any thread. */
    void setParams (const PreSliceParams& params);
    PreSliceParams getParams() const;

    bool isPrepared() const noexcept { return prepared_; }
    double getPreparedSampleRate() const noexcept { return sampleRate_; }

    /** Single-precision time coefficient 1 - exp (-1000 / (fs * t)); 1 for t <= 0 or fs <= 0. */
    static float timeCoefficient (float sampleRate, float timeMs) noexcept;

private:
    struct GateState
    {
        enum Stage
        {
            closed,
            attack,
            open,
            hold,
            release
        };

        int stage = closed;
        float gain = 0.0f;
        int holdCounter = 0;
        float attackCoef = 1.0f;
        float releaseCoef = 1.0f;
    };

    struct ExpanderState
    {
        float envelopeDb = 0.0f;
        float attackCoef = 1.0f;
        float releaseCoef = 1.0f;
    };

    void applySettings (const PreSliceParams& settings);
    void resetProcessors();

    void processGate (juce::AudioBuffer<float>& buffer, const PreSliceParams::Gate& gate, bool realtime);
    void processExpander (juce::AudioBuffer<float>& buffer, const PreSliceParams::Expander& expander, bool realtime);
    void processCompression (juce::AudioBuffer<float>& buffer, float amountPercent, bool realtime);
    void processLimiter (juce::AudioBuffer<float>& buffer, float ceilingDb, bool realtime);
    void processTransient (juce::AudioBuffer<float>& buffer, const PreSliceParams::Transient& transient, bool realtime);

    mutable std::mutex mutex_;
    PreSliceParams params_;
    std::uint64_t paramsVersion_ = 0;

    // Owned by the processing thread.
    PreSliceParams active_;
    std::uint64_t appliedVersion_ = 0;

    double sampleRate_ = 44100.0;
    int blockSize_ = 512;
    bool prepared_ = false;

    std::array<juce::dsp::IIR::Filter<float>, 2> lowPass_;
    std::array<float, 2> compressionEnvelope_ {};
    // The limiter: a compressor used as a brickwall at the ceiling, then a clip at the ceiling (see processLimiter).
    juce::dsp::Compressor<float> limiter_;
    float ceilingGain_ = 1.0f;
    GateState gate_;
    ExpanderState expander_;
    float fastEnvelope_ = 0.0f;
    float slowEnvelope_ = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (PreSliceProcessingService)
};

} // namespace tx5
