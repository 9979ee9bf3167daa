/*
 * Runs the effects in the table below, first one by one and then chained in table order. The
 * parameterised tests take one row each: a disabled effect must leave audio bit-identical, and the
 * audio-thread form must neither allocate nor write trace or log lines. The chain tests do not
 * predict single values; they check lengths, exact zeros and bad samples after process. The burst
 * test also feeds 512-sample blocks to processRealtime on a chain of its own.
 */
#include "editor/effects/DynamicEffectsProcessor.h"
#include "editor/effects/EffectFactory.h"

#include "AllocationCounter.h"
#include "EffectTestSignals.h"
#include "support/LogCapture.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
constexpr double rate = 44100.0;

// One row serves both as a test parameter and as a link of the chain. The chain uses type alone,
// so the audible settings do not apply there.
struct EffectType
{
    const char* type;
    const char* name;
    bool wholeSound;                                  // treats the buffer as the whole sound
    test::EffectSettings audible; // settings that make its defaults change a block
};

// All twenty, in the factory's order.
const EffectType effectTypes[] = {
    { "compressor", "Compressor", false, {} },
    { "eq", "3-Band EQ", false, { { "low_gain", 6.0f } } },
    { "eq6", "6-Band EQ", false, { { "mid1_gain", 9.0f } } },
    { "limiter", "Limiter", false, {} },
    { "delay", "Delay", false, {} },
    { "reverb", "Reverb", false, {} },
    { "chorus", "Chorus", false, {} },
    { "flanger", "Flanger", false, {} },
    { "phaser", "Phaser", false, {} },
    { "bitcrusher", "Bitcrusher", false, { { "bit_depth", 4.0f } } },
    { "voviri", "VoViri+", false, {} },
    { "distortion", "Distortion", false, {} },
    { "tremolo", "Tremolo", false, { { "phase", 0.5f } } }, // starts in the half that attenuates
    { "pitch_shift", "Pitch Shift", true, { { "pitch_shift", 7.0f } } },
    { "stutter", "Stutter", true, {} },
    { "tapestop", "Tapestop", true, {} },
    { "reverse", "Reverse", true, {} },
    { "noise_gate", "Noise Gate", false, {} },
    { "highpass_filter", "High-Pass Filter", false, { { "cutoff", 2000.0f } } },
    { "lowpass_filter", "Low-Pass Filter", false, { { "cutoff", 1000.0f } } },
};

/** All twenty, each enabled at its defaults and reset, in the factory's order. */
void addEveryEffect (DynamicEffectsProcessor& chain)
{
    // The type string doubles as the id, which is how each entry is found again for enabling. The
    // callers prepare the chain before adding to it.
    for (const auto& row : effectTypes)
    {
        chain.addEffect (row.type, row.type);
        chain.setEffectEnabled (row.type, true);
    }
    for (const auto& entry : chain.getEntries())
        entry.processor->reset();
}

int badSamples (const juce::AudioBuffer<float>& buffer)
{
    int bad = 0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = buffer.getSample (c, i);
            // Subnormal values count as bad too, since arithmetic on them can be very slow; zero
            // does not.
            bad += (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL) ? 1 : 0;
        }
    return bad;
}

//==============================================================================
class EveryEffectType : public ::testing::TestWithParam<EffectType>
{
protected:
    // A failed assertion here makes GoogleTest skip the test body, so the bodies can use
    // processor_ without checking it.
    void SetUp() override
    {
        processor_ = createEffectProcessor (GetParam().type);
        ASSERT_NE (processor_, nullptr);
    }

    std::unique_ptr<EffectProcessor> processor_;
};

TEST_P (EveryEffectType, IsCreatedDisabledAndLeavesAudioBitIdenticalUntilEnabled)
{
    test::TraceCapture quiet;
    EXPECT_EQ (processor_->getName(), GetParam().name);
    EXPECT_FALSE (processor_->isEnabled());
    processor_->prepare (test::effectSpec());
    // With these settings process would change the sound, so it is the disabled state, not neutral
    // defaults, that keeps the audio as it was.
    for (const auto& [id, value] : GetParam().audible)
        processor_->setParameter (id, value);
    EXPECT_EQ (processor_->getParameter ("no_such_parameter"), 0.0f);

    const auto input = test::makeNoise (2, 2048, 0.9f);
    auto whole = input;
    processor_->process (whole);
    EXPECT_TRUE (test::bitIdentical (whole, input));
    auto block = juce::AudioBuffer<float> (input);
    // The last argument keeps the existing samples, so the block is the first 512 of the noise.
    block.setSize (2, 512, true);
    const auto blockInput = block;
    processor_->processRealtime (block);
    EXPECT_TRUE (test::bitIdentical (block, blockInput));
}

// The audio-thread form never allocates, traces or logs; the whole-sound effects leave blocks alone.
TEST_P (EveryEffectType, AudioThreadFormKeepsTheBlockLengthAndStaysQuiet)
{
    test::TraceCapture trace;
    test::LogCapture log;
    processor_->prepare (test::effectSpec (rate, 512, 2));
    for (const auto& [id, value] : GetParam().audible)
        processor_->setParameter (id, value);
    processor_->setEnabled (true);

    const auto input = test::makeNoise (2, 512, 0.9f);
    auto whole = input;
    processor_->process (whole);
    // Keeps the final comparison meaningful: a whole-sound effect has to leave blocks alone
    // although its settings do change a buffer.
    ASSERT_FALSE (test::bitIdentical (whole, input)) << "the whole-buffer form changes the sound";
    // Preparation and the whole-buffer pass may trace; the block calls below may not. The log is
    // not cleared, so it must stay empty for the whole test.
    trace.clear();

    auto device = test::makeNoise (2, 8 * 512, 0.9f, 11);
    const auto before = device;
    long allocations = 0;
    {
        // Counting covers this scope only, so the count is read before it closes. The view borrows
        // the device buffer's samples, so the effect writes straight into device; with two
        // channels its pointer list fits inside the object and making it allocates nothing.
        const test::ScopedAllocationCounter counter;
        for (int start = 0; start < device.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> view (device.getArrayOfWritePointers(), 2, start, 512);
            processor_->processRealtime (view);
        }
        allocations = counter.count();
    }
    if (test::ScopedAllocationCounter::available())
    {
        EXPECT_EQ (allocations, 0);
    }
    EXPECT_TRUE (trace.lines().empty());
    EXPECT_TRUE (log.lines().isEmpty());
    EXPECT_EQ (device.getNumSamples(), 8 * 512);
    // One comparison makes two demands: whole-sound effects must leave the blocks bit-identical,
    // and the others must have changed them.
    EXPECT_EQ (test::bitIdentical (device, before), GetParam().wholeSound);
}

INSTANTIATE_TEST_SUITE_P (EffectFactory, EveryEffectType, ::testing::ValuesIn (effectTypes),
                          [] (const auto& info) { return std::string (info.param.type); });

//==============================================================================
TEST (WholeChain, ZerosComeOutAsExactZerosWithTheTailsAppended)
{
    test::TraceCapture quiet;
    DynamicEffectsProcessor chain;
    chain.prepare (test::effectSpec (rate, 512, 2));
    addEveryEffect (chain);

    constexpr int length = 22050;
    juce::AudioBuffer<float> buffer (2, length);
    // A new JUCE buffer has undefined contents until it is cleared.
    buffer.clear();
    chain.process (buffer);

    // The delay's defaults give six echoes of 11025 samples; the reverb renders one silent block of 256.
    EXPECT_EQ (buffer.getNumSamples(), length + 6 * 11025 + 256);
    // All 88456 samples of both channels must equal zero, the appended tails included, so a
    // constant offset or noise floor left by the chain would show.
    int nonZero = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            nonZero += buffer.getSample (c, i) != 0.0f ? 1 : 0;
    EXPECT_EQ (nonZero, 0);
}

TEST (WholeChain, ALoudNoiseBurstGivesOnlyFiniteNormalSamples)
{
    test::TraceCapture quiet;
    for (const auto amplitude : { 1.0f, 8.0f })
    {
        // Half a second of noise, then silence for the tails to decay into.
        auto burst = test::makeNoise (2, 44100, amplitude, 3);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (burst.getWritePointer (c, 22050), 22050);

        DynamicEffectsProcessor whole;
        whole.prepare (test::effectSpec (rate, 512, 2));
        addEveryEffect (whole);
        auto output = burst;
        whole.process (output);
        EXPECT_GE (output.getNumSamples(), burst.getNumSamples());
        EXPECT_EQ (badSamples (output), 0) << amplitude;
        // Rules out a silent output, which would have no bad samples either.
        EXPECT_GT (output.getMagnitude (0, output.getNumSamples()), 1e-3f);

        // A second chain, so that no filter or delay state from the whole-buffer run carries over.
        DynamicEffectsProcessor blocks;
        blocks.prepare (test::effectSpec (rate, 512, 2));
        addEveryEffect (blocks);
        auto device = burst;
        for (int start = 0; start < device.getNumSamples(); start += 512)
        {
            // 44100 is not a multiple of 512: after 86 full blocks the last one has 68 samples.
            juce::AudioBuffer<float> view (device.getArrayOfWritePointers(), 2, start, std::min (512, device.getNumSamples() - start));
            blocks.processRealtime (view);
        }
        EXPECT_EQ (badSamples (device), 0) << amplitude;
    }
}

} // namespace
} // namespace tx5::tx4juce
