#pragma once

#include "editor/effects/Dynamics.h"
#include "editor/effects/EffectProcessor.h"
#include "editor/effects/Equalisers.h"

#include <memory>
#include <vector>

namespace tx5::tx4juce
{

/** The wave editor's effect chain: a fixed compressor and a fixed 3-band EQ (both off), then the user's
    effects in the order they were added, each known by the caller's instance id.
    No lock and no atomics: the owner serialises every call, the audio thread's included. */
class DynamicEffectsProcessor
{
public:
    struct ChainEntry
    {
        juce::String instanceId;
        juce::String type;
        std::unique_ptr<EffectProcessor> processor; // null for an unknown type
    };

    DynamicEffectsProcessor() = default;

    /** Replaces any entry with this id by a new, disabled effect at the end of the chain. Message thread. */
    void addEffect (const juce::String& instanceId, const juce::String& type);
    void removeEffect (const juce::String& instanceId);
    void clear();

    /** Act on the first entry with the id; nothing when there is none or it has no processor. */
    void setEffectEnabled (const juce::String& instanceId, bool enabled);
    void setEffectParameter (const juce::String& instanceId, const juce::String& parameterId, float value);

    /** Stores the rate, block size and channels and prepares the fixed processors, then the chain in order. Allocates. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Whole-sample form, message thread: runs everything in place; a buffer with another channel count
        re-prepares the chain first (allocates), and delay or reverb tails may lengthen the buffer. */
    void process (juce::AudioBuffer<float>& buffer);

    /** Audio-thread form: the buffer keeps its length, nothing allocates, logs or traces. A block that does not
        fit what was prepared (unprepared, no channels, more channels or samples than prepared) passes
        unprocessed. To process part of a device buffer without copying, pass an AudioBuffer that refers to
        its channel pointers. */
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept;

    CompressorProcessor* getCompressor() { return &compressor_; }
    EQProcessor* getEQ() { return &eq_; }

    const std::vector<ChainEntry>& getEntries() const { return chain_; }
    bool isPrepared() const { return prepared_; }
    const juce::dsp::ProcessSpec& getSpec() const { return spec_; }

private:
    EffectProcessor* findProcessor (const juce::String& instanceId) const;

    std::vector<ChainEntry> chain_;
    juce::dsp::ProcessSpec spec_ {};
    bool prepared_ = false;
    CompressorProcessor compressor_;
    EQProcessor eq_;
};

} // namespace tx5::tx4juce
