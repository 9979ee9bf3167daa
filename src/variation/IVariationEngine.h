#pragma once

#include "variation/EffectToggles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>
#include <vector>

namespace tx5
{

/** A variation engine. The generator creates one per job on its worker thread, calls setTarget, then
    setEffectToggles (dynamic, creative and impact engines) and setCancelFlag, then generate once, and destroys
    it. Only the cancel flag is shared with another thread. */
class IVariationEngine
{
public:
    virtual ~IVariationEngine() = default;

    /** Copies the whole decoded input (at least one channel) and its rate, and analyses it. */
    virtual void setTarget (const juce::AudioBuffer<float>& target, double sampleRate) = 0;

    /** Up to count variations in the order made; stops before a variation once the cancel flag is set. An
        empty optional means the engine's own default. */
    virtual std::vector<juce::AudioBuffer<float>> generate (int count, std::optional<float> mutationRate,
                                                            std::optional<float> mutationStrength) = 0;

    virtual void setEffectToggles (const EffectToggles& toggles) { toggles_ = toggles; }

    /** The flag belongs to the caller and outlives generate; null means never cancelled. */
    virtual void setCancelFlag (const std::atomic<bool>* flag) { cancelFlag_ = flag; }

    /** Interpolating read of every channel at the given sample positions: below 0 reads sample 0, at or beyond
        the last sample reads 0.999 of the way from the second last to the last. A source of one sample gives
        that sample everywhere; a source of none gives silence. */
    juce::AudioBuffer<float> readBufferAtPositions (const juce::AudioBuffer<float>& source,
                                                    const std::vector<double>& positions) const;

    /** The engines' pitch shift: resampling at a ratio (above 0) that keeps the length. Sample k reads the
        buffer at k × ratio as readBufferAtPositions does, for k below round(n / ratio) (at least 1); a rise
        leaves silence after the resampled samples. */
    void resampleKeepingLength (juce::AudioBuffer<float>& buffer, double ratio) const;

protected:
    bool isCancelled() const noexcept { return cancelFlag_ != nullptr && cancelFlag_->load(); }

    EffectToggles toggles_;
    const std::atomic<bool>* cancelFlag_ = nullptr;
};

} // namespace tx5
