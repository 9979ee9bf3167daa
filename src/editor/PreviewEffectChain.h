#pragma once

#include "editor/AudioThreadHandover.h"
#include "editor/effects/DynamicEffectsProcessor.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tx5::tx4juce
{

/** The preview source's effect chain, kept apart for its two threads. The message thread edits and renders
    whole samples on a chain of its own; after every change a fresh copy with the same effects, switches and
    parameters is built and prepared there and handed to the audio thread, which swaps it in at its next
    block. So a render never waits for, nor silences, playback, and the audio thread never waits at all.
    Copies start with empty signal state (delay lines, envelopes).
    Message-thread functions may also run on the thread that prepares the source; they serialise on a lock
    the audio thread never takes. */
class PreviewEffectChain
{
public:
    PreviewEffectChain() = default;

    // Message thread: the operations of the chain, each followed by a new copy for the audio thread.
    void addEffect (const juce::String& instanceId, const juce::String& type);
    void removeEffect (const juce::String& instanceId);
    void clear();
    void setEffectEnabled (const juce::String& instanceId, bool enabled);
    void setEffectParameter (const juce::String& instanceId, const juce::String& parameterId, float value);

    /** Prepares the message thread's chain with the rate, block size and channels given. The audio thread's
        copies take the same with room for blocks above its maximum (a resampler in front asks for more than
        the device block); larger blocks still are processed in pieces. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Whole-sample render through the message thread's chain, in place; the buffer may come back longer. */
    void process (juce::AudioBuffer<float>& buffer);

    /** A chain with the same effects, switches and parameters, prepared as the message thread's chain is (or
        not at all), with empty signal state: for a whole-sample render on another thread, which then owns it. */
    std::unique_ptr<DynamicEffectsProcessor> makeRenderCopy() const;

    /** Message thread: frees copies the audio thread no longer uses. */
    void collectGarbage();

    /** Audio thread, once per block: adopts the newest copy and returns it (null before the first prepare).
        The copy stays valid until the next call. */
    DynamicEffectsProcessor* adoptRealtimeChain() noexcept;

    /** Audio thread: runs the adopted copy over the first channels (at most those prepared) of the block,
        in place, in pieces of at most its maximum block. Nothing before the first prepare. */
    void processRealtime (float* const* channels, int numChannels, int startSample, int numSamples) noexcept;

private:
    /** What was done to each entry, replayed onto every copy. */
    struct EntryRecord
    {
        juce::String instanceId;
        juce::String type;
        bool enabled = false;
        std::vector<std::pair<juce::String, float>> parameters; // in the order they were set
    };

    EntryRecord* findRecord (const juce::String& instanceId);
    std::unique_ptr<DynamicEffectsProcessor> buildCopy (const juce::dsp::ProcessSpec* spec) const; // lock held
    void publishCopy(); // lock held

    mutable std::mutex mutex_;
    DynamicEffectsProcessor chain_;   // message thread's
    std::vector<EntryRecord> record_; // message thread's, chain order
    juce::dsp::ProcessSpec realtimeSpec_ {};
    bool prepared_ = false;
    AudioThreadHandover<DynamicEffectsProcessor> handover_; // publisher side under mutex_
    DynamicEffectsProcessor* realtime_ = nullptr;            // audio thread
};

} // namespace tx5::tx4juce
