/*
 * Small helpers that let the effect tests build a processor, feed it repeatable signals and judge
 * the result. A typical test prepares an effect, copies a generated input, runs the copy through
 * the processor in place, and then compares the two by level or bit by bit. Nothing is shared
 * between calls.
 */
#pragma once

#include "editor/effects/EffectFactory.h"

#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace tx5::test
{

inline juce::dsp::ProcessSpec effectSpec (double sampleRate = 44100.0, int maxBlock = 512, int channels = 2)
{
    return { sampleRate, (juce::uint32) maxBlock, (juce::uint32) channels };
}

using EffectSettings = std::vector<std::pair<const char*, float>>;

/** A new processor of the type, prepared, with the settings, enabled. */
inline std::unique_ptr<tx4juce::EffectProcessor> makeEnabledEffect (const char* type, const EffectSettings& settings,
                                                                    const juce::dsp::ProcessSpec& spec = effectSpec())
{
    auto processor = tx4juce::createEffectProcessor (type);
    // Prepared first, so the settings reach a processor that already knows its sample rate, and
    // enabled last.
    processor->prepare (spec);
    for (const auto& [id, value] : settings)
        processor->setParameter (id, value);
    processor->setEnabled (true);
    return processor;
}

/** Uniform white noise in [-amplitude, amplitude), fixed seed. */
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, float amplitude = 1.0f, unsigned seed = 5)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // The generator is made anew on each call, so equal arguments give equal samples.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-amplitude, amplitude);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, noise (random));
    return buffer;
}

inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The sizes have to agree first, or memcmp would read past the shorter buffer.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    // Comparing bytes is stricter than ==: 0 and -0 differ, while a NaN equals an identical NaN.
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

/** Output level against input level in dB over the samples from `from` on, channel 0. */
inline float gainDb (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int from)
{
    const auto count = output.getNumSamples() - from;
    // A silent output gives a ratio of 0 and so the floor of -200 dB. The input must not be silent
    // from there on, as it is the divisor.
    return juce::Decibels::gainToDecibels (output.getRMSLevel (0, from, count) / input.getRMSLevel (0, from, count),
                                           -200.0f);
}

/** Runs the buffer through the processor in blocks of `blockSize` with the whole-buffer form. */
inline void processInBlocks (tx4juce::EffectProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize)
{
    // The block size must be positive, or the loop would not end.
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter: 44100 samples in blocks of 512 leave 68.
        const auto length = std::min (blockSize, buffer.getNumSamples() - start);
        // Refers to the caller's samples without copying, so processing a block changes the buffer
        // itself.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.process (block);
    }
}

} // namespace tx5::test
