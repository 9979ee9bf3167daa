/*
 * Keeps an effect chain for whole-sample renders and feeds the audio thread separate copies of it.
 * Edits go to the locked chain and to a record of what was done; a copy is then built by replaying
 * the record and is published through the handover. The audio thread adopts the newest copy once
 * per block and processes through that pointer without taking the lock. Copies go out from the
 * first prepare on, which also sets the block size and channel count.
 */
#include "editor/PreviewEffectChain.h"

#include "editor/EditorTrace.h"

#include <algorithm>

namespace tx5::tx4juce
{
namespace
{
// Room above the announced block: a resampler in front asks for up to ratio × block + 3 samples, and its ratio
// may change after prepare when a file of another rate is loaded.
constexpr juce::uint32 realtimeBlockFactor = 2;
// A block of 512 gives the copies room for 2 × 512 + 32 = 1056 samples, enough for a resampler at
// ratio 2, which asks for up to 1027.
constexpr juce::uint32 realtimeBlockMargin = 32;
} // namespace

void PreviewEffectChain::addEffect (const juce::String& instanceId, const juce::String& type)
{
    std::lock_guard lock (mutex_);
    chain_.addEffect (instanceId, type);
    // An id added again loses its earlier record and goes to the end, disabled and without
    // parameters, so each id occurs once and the replay adds it once.
    record_.erase (std::remove_if (record_.begin(), record_.end(),
                                   [&instanceId] (const EntryRecord& entry) { return entry.instanceId == instanceId; }),
                   record_.end());
    record_.push_back ({ instanceId, type, false, {} });
    publishCopy();
}

void PreviewEffectChain::removeEffect (const juce::String& instanceId)
{
    std::lock_guard lock (mutex_);
    chain_.removeEffect (instanceId);
    record_.erase (std::remove_if (record_.begin(), record_.end(),
                                   [&instanceId] (const EntryRecord& entry) { return entry.instanceId == instanceId; }),
                   record_.end());
    publishCopy();
}

void PreviewEffectChain::clear()
{
    std::lock_guard lock (mutex_);
    chain_.clear();
    record_.clear();
    publishCopy();
}

void PreviewEffectChain::setEffectEnabled (const juce::String& instanceId, bool enabled)
{
    std::lock_guard lock (mutex_);
    chain_.setEffectEnabled (instanceId, enabled);
    if (auto* entry = findRecord (instanceId))
    {
        entry->enabled = enabled;
        publishCopy();
    }
}

void PreviewEffectChain::setEffectParameter (const juce::String& instanceId, const juce::String& parameterId,
                                             float value)
{
    setEffectParameters (instanceId, { { parameterId, value } });
}

void PreviewEffectChain::setEffectParameters (const juce::String& instanceId,
                                              const std::vector<std::pair<juce::String, float>>& values)
{
    std::lock_guard lock (mutex_);
    for (const auto& [parameterId, value] : values)
        chain_.setEffectParameter (instanceId, parameterId, value);
    auto* entry = findRecord (instanceId);
    if (entry == nullptr || values.empty())
        return;
    for (const auto& [parameterId, value] : values)
        recordParameter (*entry, parameterId, value);
    publishCopy();
}

void PreviewEffectChain::recordParameter (EntryRecord& entry, const juce::String& parameterId, float value)
{
    // Some parameters derive others (the limiter's ceiling sets its gain), so the order of the calls is kept;
    // a run of calls on one parameter, as a drag makes, counts as its last.
    auto& parameters = entry.parameters;
    // Calls a=1, a=2, b=5, a=3 leave a=2, b=5, a=3: the first two merge, while the last stays
    // apart because b was set in between.
    if (! parameters.empty() && parameters.back().first == parameterId)
        parameters.back().second = value;
    else
        parameters.emplace_back (parameterId, value);
}

void PreviewEffectChain::setSampleRate (double sampleRate)
{
    std::lock_guard lock (mutex_);
    // The negated test refuses NaN too. The same rate on a prepared chain returns early, which
    // keeps the audio thread's copy with its running signal state.
    if (! (sampleRate > 0.0) || (sampleRate == sampleRate_ && chain_.isPrepared()))
        return;
    sampleRate_ = sampleRate;
    prepareChains();
}

double PreviewEffectChain::getSampleRate() const
{
    std::lock_guard lock (mutex_);
    return sampleRate_;
}

void PreviewEffectChain::prepare (int maximumBlockSize, int numChannels)
{
    std::lock_guard lock (mutex_);
    blockSize_ = (juce::uint32) std::max (maximumBlockSize, 1);
    numChannels_ = (juce::uint32) std::max (numChannels, 1);
    // Set before prepareChains, whose publishCopy would otherwise return without handing over a
    // copy.
    outletPrepared_ = true;
    prepareChains();
}

juce::dsp::ProcessSpec PreviewEffectChain::chainSpec() const
{
    return { sampleRate_, blockSize_, numChannels_ };
}

void PreviewEffectChain::prepareChains()
{
    chain_.prepare (chainSpec());
    publishCopy();
}

void PreviewEffectChain::process (juce::AudioBuffer<float>& buffer)
{
    std::lock_guard lock (mutex_);
    // A render may come before a rate or an outlet was set; the chain is then prepared with the
    // defaults of 44100 Hz, 512 samples and 2 channels.
    if (! chain_.isPrepared())
        chain_.prepare (chainSpec());
    chain_.process (buffer);
}

void PreviewEffectChain::collectGarbage()
{
    std::lock_guard lock (mutex_);
    handover_.collectGarbage();
}

PreviewEffectChain::EntryRecord* PreviewEffectChain::findRecord (const juce::String& instanceId)
{
    for (auto& entry : record_)
        if (entry.instanceId == instanceId)
            return &entry;
    return nullptr;
}

std::unique_ptr<DynamicEffectsProcessor> PreviewEffectChain::buildCopy (const juce::dsp::ProcessSpec& spec) const
{
    auto copy = std::make_unique<DynamicEffectsProcessor>();
    // The message thread's chain has written these lines already.
    ScopedTraceMute mute;
    copy->prepare (spec);
    for (const auto& entry : record_)
    {
        copy->addEffect (entry.instanceId, entry.type);
        for (const auto& [parameterId, value] : entry.parameters)
            copy->setEffectParameter (entry.instanceId, parameterId, value);
        copy->setEffectEnabled (entry.instanceId, entry.enabled);
    }
    return copy;
}

std::unique_ptr<DynamicEffectsProcessor> PreviewEffectChain::makeRenderCopy() const
{
    std::lock_guard lock (mutex_);
    return buildCopy (chainSpec());
}

void PreviewEffectChain::publishCopy()
{
    // Edits made before that are not lost: they are in the record, and the first prepare publishes
    // a copy that has them.
    if (! outletPrepared_)
        return;
    auto spec = chainSpec();
    spec.maximumBlockSize = blockSize_ * realtimeBlockFactor + realtimeBlockMargin;
    handover_.publish (buildCopy (spec));
}

DynamicEffectsProcessor* PreviewEffectChain::adoptRealtimeChain() noexcept
{
    // Takes no lock, since the message thread can hold the mutex for a whole render.
    realtime_ = handover_.acquire();
    return realtime_;
}

void PreviewEffectChain::processRealtime (float* const* channels, int numChannels, int startSample,
                                          int numSamples) noexcept
{
    if (realtime_ == nullptr || numChannels <= 0)
        return;

    // The limits come from the adopted copy's own spec, because blockSize_ and numChannels_ belong
    // to the lock and may already describe a newer copy.
    const auto& spec = realtime_->getSpec();
    const auto channelCount = std::min (numChannels, (int) spec.numChannels);
    const auto maxBlock = (int) spec.maximumBlockSize;
    // With room for 1056, a block of 2500 samples runs as 1056, 1056 and 388.
    for (int start = 0; start < numSamples; start += maxBlock)
    {
        // Refers to the caller's channels; a buffer of this few channels keeps its pointers inline.
        juce::AudioBuffer<float> piece (channels, channelCount, startSample + start,
                                        std::min (maxBlock, numSamples - start));
        realtime_->processRealtime (piece);
    }
}

} // namespace tx5::tx4juce
