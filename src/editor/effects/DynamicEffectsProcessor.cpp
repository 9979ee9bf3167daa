/*
 * Runs a buffer through a fixed compressor, a fixed EQ and then a list of effects, each stage
 * working on what the one before left in the buffer. prepare() remembers its spec, which serves
 * effects added later and tells both process forms whether a buffer suits the chain. They answer a
 * mismatch differently: process() may prepare again, while processRealtime() leaves the buffer
 * alone.
 */
#include "editor/effects/DynamicEffectsProcessor.h"

#include "editor/EditorTrace.h"
#include "editor/effects/EffectFactory.h"

#include <algorithm>

namespace tx5::tx4juce
{

void DynamicEffectsProcessor::addEffect (const juce::String& instanceId, const juce::String& type)
{
    // Removing first keeps ids unique and moves a re-added effect to the end: adding A to the
    // chain A, B gives B, A.
    removeEffect (instanceId);
    auto processor = createEffectProcessor (type);
    // An effect added after prepare() would otherwise miss it, as the chain is prepared only
    // there.
    if (processor != nullptr && prepared_)
        processor->prepare (spec_);
    // An unknown type still gets its entry, so getEntries() lists it; the loops over the chain
    // skip its null processor.
    chain_.push_back ({ instanceId, type, std::move (processor) });
}

void DynamicEffectsProcessor::removeEffect (const juce::String& instanceId)
{
    // remove_if keeps the order of the remaining entries, and with it the order of processing.
    chain_.erase (std::remove_if (chain_.begin(), chain_.end(),
                                  [&instanceId] (const ChainEntry& entry) { return entry.instanceId == instanceId; }),
                  chain_.end());
}

void DynamicEffectsProcessor::clear()
{
    trace ("[DynamicEffectsProcessor] Clearing all ", chain_.size(), " effects from chain");
    chain_.clear();
}

EffectProcessor* DynamicEffectsProcessor::findProcessor (const juce::String& instanceId) const
{
    for (const auto& entry : chain_)
        if (entry.instanceId == instanceId)
            return entry.processor.get();
    return nullptr;
}

void DynamicEffectsProcessor::setEffectEnabled (const juce::String& instanceId, bool enabled)
{
    if (auto* processor = findProcessor (instanceId))
        processor->setEnabled (enabled);
}

void DynamicEffectsProcessor::setEffectParameter (const juce::String& instanceId, const juce::String& parameterId,
                                                  float value)
{
    if (auto* processor = findProcessor (instanceId))
        processor->setParameter (parameterId, value);
}

void DynamicEffectsProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    spec_ = spec;
    prepared_ = true;
    compressor_.prepare (spec_);
    eq_.prepare (spec_);
    for (auto& entry : chain_)
        if (entry.processor != nullptr)
            entry.processor->prepare (spec_);
}

void DynamicEffectsProcessor::process (juce::AudioBuffer<float>& buffer)
{
    // Decaying filters and feedback sink into denormal numbers, which can slow the CPU greatly;
    // they are flushed to zero until this scope ends.
    juce::ScopedNoDenormals noDenormals;
    if (buffer.getNumChannels() == 0)
        return;
    // The new count stays in spec_: after a mono buffer in a chain prepared for two channels,
    // processRealtime() passes stereo blocks unprocessed until the chain is prepared for two
    // again.
    if (prepared_ && (juce::uint32) buffer.getNumChannels() != spec_.numChannels)
    {
        auto spec = spec_;
        spec.numChannels = (juce::uint32) buffer.getNumChannels();
        prepare (spec);
    }

    compressor_.process (buffer);
    eq_.process (buffer);
    for (auto& entry : chain_)
        if (entry.processor != nullptr)
            entry.processor->process (buffer);
}

void DynamicEffectsProcessor::processRealtime (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    // Fewer channels than prepared are accepted here, so a mono block runs through a stereo chain
    // without a new prepare().
    const auto fits = prepared_ && buffer.getNumChannels() > 0
                      && (juce::uint32) buffer.getNumChannels() <= spec_.numChannels
                      && (juce::uint32) buffer.getNumSamples() <= spec_.maximumBlockSize;
    if (! fits)
        return;

    compressor_.processRealtime (buffer);
    eq_.processRealtime (buffer);
    for (auto& entry : chain_)
        if (entry.processor != nullptr)
            entry.processor->processRealtime (buffer);
}

} // namespace tx5::tx4juce
