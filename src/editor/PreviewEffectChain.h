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
    Every chain runs at the rate of the audio it processes (setSampleRate), whatever the rate of the outlet
    behind the resampler; whole-sample renders need no outlet at all.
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
    /** The values in order, as that many setEffectParameter calls, with one copy for the audio thread. */
    void setEffectParameters (const juce::String& instanceId,
                              const std::vector<std::pair<juce::String, float>>& values);

    /** The rate of the audio the chain processes (the loaded sample's); 44100 until set. Prepares the message
        thread's chain at it (on the first call, or when it changes) and, once the outlet has prepared, the
        audio thread's copy too. Rates of 0 or less are ignored. */
    void setSampleRate (double sampleRate);
    double getSampleRate() const;

    /** The outlet's blocks: prepares the message thread's chain at the chain's rate with this block size and
        channels, and from now on hands copies to the audio thread. The copies get room for blocks above the
        maximum (a resampler in front asks for more than the device block); larger blocks still are processed
        in pieces. */
    void prepare (int maximumBlockSize, int numChannels);

    /** Whole-sample render through the message thread's chain at the chain's rate, in place; the buffer may
        come back longer. */
    void process (juce::AudioBuffer<float>& buffer);

    /** A chain with the same effects, switches and parameters, prepared at the chain's rate (outlet or not),
        with empty signal state: for a whole-sample render on another thread, which then owns it. */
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
    void recordParameter (EntryRecord& entry, const juce::String& parameterId, float value);
    std::unique_ptr<DynamicEffectsProcessor> buildCopy (const juce::dsp::ProcessSpec& spec) const; // lock held
    juce::dsp::ProcessSpec chainSpec() const; // lock held
    void prepareChains();                     // lock held
    void publishCopy();                       // lock held

    mutable std::mutex mutex_;
    DynamicEffectsProcessor chain_;   // message thread's
    std::vector<EntryRecord> record_; // message thread's, chain order
    double sampleRate_ = 44100.0;
    juce::uint32 blockSize_ = 512; // until the outlet prepares: a usual device block
    juce::uint32 numChannels_ = 2;
    bool outletPrepared_ = false;
    AudioThreadHandover<DynamicEffectsProcessor> handover_; // publisher side under mutex_
    DynamicEffectsProcessor* realtime_ = nullptr;            // audio thread
};

} // namespace tx5::tx4juce
