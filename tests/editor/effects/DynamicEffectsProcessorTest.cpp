/*
 * Drives a chain of audio effects through its public calls and checks the bookkeeping of its
 * entries, the sound it produces and its behaviour on the audio thread. Most tests follow one
 * order: prepare a chain, add effects by id and type, set parameters, enable, then pass a buffer
 * through process or processRealtime and look at the samples. The first form adapts to the buffer
 * it receives, while the second leaves a block that does not fit alone and must not allocate. New
 * effects start disabled, so a test that expects a change in the audio has to enable them first.
 * The parameterized suite at the end pushes one effect at a time to extreme settings and feeds it
 * noise, then silence.
 */
#include "editor/effects/DynamicEffectsProcessor.h"
#include "editor/effects/EffectFactory.h"

#include "AllocationCounter.h"
#include "EffectTestSignals.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{
// Passed to effectSpec wherever a test counts in time: 22050 samples are half a second at this
// rate.
constexpr double rate = 44100.0;

// Flattens the chain to id and type pairs in processing order. It never touches the processor, so
// it also works on entries whose processor is null.
std::vector<std::pair<std::string, std::string>> entriesOf (const DynamicEffectsProcessor& chain)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : chain.getEntries())
        entries.emplace_back (entry.instanceId.toStdString(), entry.type.toStdString());
    return entries;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

// Ids stay unique: the second "A" removes the compressor and goes to the back, behind "B", instead
// of taking over the old slot. Position matters because it decides the order of processing.
TEST (DynamicEffectsProcessor, AddingAnExistingIdReplacesItAtTheEnd)
{
    DynamicEffectsProcessor chain;
    chain.addEffect ("A", "compressor");
    chain.addEffect ("B", "eq");
    chain.addEffect ("A", "limiter");
    EXPECT_EQ (entriesOf (chain), (Entries { { "B", "eq" }, { "A", "limiter" } }));
    EXPECT_EQ (chain.getEntries().back().processor->getName(), "Limiter");
}

// The entry keeps its place in the list with a null processor, so code that walks the entries has
// to check the pointer before using it.
TEST (DynamicEffectsProcessor, AnUnknownTypeKeepsANullEntryThatDoesNothing)
{
    DynamicEffectsProcessor chain;
    chain.prepare (test::effectSpec());
    chain.addEffect ("A", "noise_gate");
    chain.addEffect ("B", "warp_drive");
    chain.addEffect ("C", "eq");
    // An ASSERT, because the next line indexes the list and must not run if the entry was dropped.
    ASSERT_EQ (chain.getEntries().size(), 3u);
    EXPECT_EQ (chain.getEntries()[1].processor, nullptr);

    // Two different misses must both be harmless: "B" exists but has no processor, and "nobody" is
    // not in the chain at all.
    chain.setEffectEnabled ("B", true);
    chain.setEffectParameter ("B", "threshold", 0.5f);
    chain.setEffectEnabled ("nobody", true);
    chain.setEffectParameter ("nobody", "threshold", 0.5f);
    chain.removeEffect ("nobody");
    // The gate and the equaliser were never enabled, so the output has to match bit for bit even
    // though the chain is prepared and holds three entries.
    const auto input = test::makeNoise (2, 512, 0.2f);
    auto whole = input;
    chain.process (whole);
    auto block = input;
    chain.processRealtime (block);
    EXPECT_TRUE (test::bitIdentical (whole, input));
    EXPECT_TRUE (test::bitIdentical (block, input));

    // A null entry can be removed by id like any other, and its neighbours keep their order.
    chain.removeEffect ("B");
    EXPECT_EQ (entriesOf (chain), (Entries { { "A", "noise_gate" }, { "C", "eq" } }));
}

TEST (DynamicEffectsProcessor, SwitchAndParameterReachTheFirstEntryWithTheId)
{
    DynamicEffectsProcessor chain;
    chain.addEffect ("A", "noise_gate");
    // Set while the effect is still disabled: the value has to be stored anyway, not only once the
    // effect runs.
    chain.setEffectParameter ("A", "threshold", 0.7f);
    chain.setEffectEnabled ("A", true);
    EXPECT_FLOAT_EQ (chain.getEntries()[0].processor->getParameter ("threshold"), 0.7f);
    EXPECT_TRUE (chain.getEntries()[0].processor->isEnabled());
}

TEST (DynamicEffectsProcessor, ANewEffectLeavesAudioUntouchedUntilEnabled)
{
    DynamicEffectsProcessor chain;
    chain.prepare (test::effectSpec());
    chain.addEffect ("gate", "noise_gate");
    // The noise stays within 0.5, below a threshold of 1.0, so once enabled the gate attenuates
    // the whole signal. That makes the expected output a plain multiple of the input.
    chain.setEffectParameter ("gate", "threshold", 1.0f);
    const auto input = test::makeNoise (2, 512, 0.5f);
    auto output = input;
    chain.process (output);
    EXPECT_TRUE (test::bitIdentical (output, input));

    chain.setEffectEnabled ("gate", true);
    // The first pass left output equal to input, so this second pass in place can still be
    // compared with input: a sample of 0.4 has to become 0.2.
    chain.process (output);
    EXPECT_FLOAT_EQ (output.getSample (0, 7), 0.5f * input.getSample (0, 7));
}

// These two processors exist from construction, apart from the entries added by id, and are
// reached through their own getters.
TEST (DynamicEffectsProcessor, FixedCompressorAndEqualiserStayOff)
{
    DynamicEffectsProcessor chain;
    ASSERT_NE (chain.getCompressor(), nullptr);
    ASSERT_NE (chain.getEQ(), nullptr);
    EXPECT_FALSE (chain.getCompressor()->isEnabled());
    EXPECT_FALSE (chain.getEQ()->isEnabled());
    EXPECT_EQ (chain.getCompressor()->getParameter ("ratio"), 4.0f);
    EXPECT_EQ (chain.getEQ()->getName(), "3-Band EQ");
}

TEST (DynamicEffectsProcessor, ClearTracesItsCountAlsoWhenEmpty)
{
    // Has to exist before the calls it records. The exact comparison below also proves that
    // construction and addEffect trace nothing, even for an unknown type.
    test::TraceCapture trace;
    DynamicEffectsProcessor chain;
    chain.clear();
    chain.addEffect ("A", "eq");
    // An unknown type still counts as an entry, hence the 2 in the second trace line.
    chain.addEffect ("B", "nothing");
    chain.clear();
    EXPECT_TRUE (chain.getEntries().empty());
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[DynamicEffectsProcessor] Clearing all 0 effects from chain",
                                                           "[DynamicEffectsProcessor] Clearing all 2 effects from chain" }));
}

// A full-scale constant through an enabled compressor: the first sample after a prepare is barely
// compressed, a settled envelope takes 9 dB off.
float firstSampleAfterSettling (DynamicEffectsProcessor& chain, int channels, int settleSamples)
{
    // The returned sample is the first of the buffer, so it shows the envelope as it was when the
    // call began. The remaining samples then settle the envelope for the next call, which makes
    // consecutive calls depend on each other.
    juce::AudioBuffer<float> buffer (channels, settleSamples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, settleSamples);
    chain.process (buffer);
    // Reads the last channel, so a channel the compressor skipped would show up as an unchanged
    // 1.0.
    return buffer.getSample (channels - 1, 0);
}

TEST (DynamicEffectsProcessor, PreparesEffectsAddedBeforeTheFirstPrepareAndAtOnceAfterIt)
{
    DynamicEffectsProcessor chain;
    chain.addEffect ("early", "compressor");
    chain.setEffectEnabled ("early", true);
    const auto input = test::makeNoise (2, 512, 1.0f);
    auto unprepared = input;
    chain.process (unprepared);
    EXPECT_TRUE (test::bitIdentical (unprepared, input)) << "an unprepared compressor leaves audio alone";

    // Must reach the effect added earlier; up to here the enabled compressor passed audio through.
    chain.prepare (test::effectSpec (rate, 512, 2));
    firstSampleAfterSettling (chain, 2, 22050); // settles the envelope
    // A one-sample buffer reads the settled gain directly: 9 dB off full scale is 10^(-9/20),
    // about 0.355. It keeps two channels, since another count would prepare the chain again and
    // clear the envelope.
    auto settled = juce::AudioBuffer<float> (2, 1);
    settled.setSample (0, 0, 1.0f);
    settled.setSample (1, 0, 1.0f);
    chain.process (settled);
    EXPECT_NEAR (settled.getSample (0, 0), 0.355f, 0.01f);

    // No prepare follows this call, so the limiter has to take the chain's current spec when it is
    // added.
    chain.addEffect ("late", "limiter");
    chain.setEffectParameter ("late", "ceiling", -12.0f);
    chain.setEffectEnabled ("late", true);
    auto loud = test::makeNoise (2, 4096, 1.0f);
    chain.process (loud);
    // Only the second half, samples 2048 to 4095, is measured, which leaves the limiter's onset
    // out.
    EXPECT_LT (loud.getMagnitude (0, 2048, 2048), 0.9f) << "the late limiter was prepared when it was added";
}

// The calls build on each other: above 0.95 means the envelope was just cleared, below 0.4 means
// it carried over from the call before. Reordering them changes the expected values.
TEST (DynamicEffectsProcessor, AnotherChannelCountPreparesEveryProcessorAgain)
{
    DynamicEffectsProcessor chain;
    chain.prepare (test::effectSpec (rate, 512, 2));
    chain.addEffect ("comp", "compressor");
    chain.setEffectEnabled ("comp", true);

    EXPECT_GT (firstSampleAfterSettling (chain, 2, 22050), 0.95f);
    EXPECT_LT (firstSampleAfterSettling (chain, 2, 512), 0.4f) << "the envelope carries on at the same count";
    EXPECT_GT (firstSampleAfterSettling (chain, 1, 22050), 0.95f) << "one channel: re-prepared, envelope cleared";
    EXPECT_EQ (chain.getSpec().numChannels, 1u);
    // Only the channel count follows the buffer. The block size stays at 512 although process was
    // just given 22050 samples.
    EXPECT_EQ (chain.getSpec().maximumBlockSize, 512u);
    EXPECT_GT (firstSampleAfterSettling (chain, 2, 22050), 0.95f) << "two again: re-prepared again";
    EXPECT_EQ (chain.getSpec().numChannels, 2u);

    // Three channels: the compressor is prepared for all three, so the third is compressed too.
    juce::AudioBuffer<float> three (3, 22050);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (three.getWritePointer (c), 1.0f, three.getNumSamples());
    chain.process (three);
    // The last sample of the third channel, where the envelope has had half a second to settle at
    // 0.355.
    EXPECT_NEAR (three.getSample (2, 22049), 0.355f, 0.01f);
}

//==============================================================================
using Settings = std::vector<std::pair<const char*, float>>;

// The order matters: addEffects numbers entries from "1", so in the allocation test "3" is eq6,
// "4" is highpass_filter and "7" is limiter. Inserting a row shifts those ids.
const std::pair<const char*, Settings> sevenEffects[] = {
    { "compressor", { { "threshold", -24.0f } } },
    { "eq", { { "low_gain", 6.0f }, { "high_gain", -3.0f } } },
    { "eq6", { { "mid1_gain", 9.0f }, { "high_mid_q", 4.0f } } },
    { "highpass_filter", { { "cutoff", 60.0f }, { "resonance", 0.5f } } },
    { "lowpass_filter", { { "cutoff", 12000.0f } } },
    { "noise_gate", { { "threshold", 0.05f } } },
    { "limiter", { { "ceiling", -3.0f } } },
};

/** Adds the effects with instance ids "1", "2" ... in order, set and enabled. */
void addEffects (DynamicEffectsProcessor& chain, const std::vector<std::pair<const char*, Settings>>& effects)
{
    // Counted up before use, so the first instance is "1". Numbering also lets one type appear
    // twice without replacing itself.
    int id = 0;
    for (const auto& [type, parameters] : effects)
    {
        const auto instance = juce::String (++id);
        chain.addEffect (instance, type);
        for (const auto& [parameter, value] : parameters)
            chain.setEffectParameter (instance, parameter, value);
        chain.setEffectEnabled (instance, true);
    }
}

TEST (DynamicEffectsProcessorRealtime, GivesTheWholeBufferResultBlockByBlock)
{
    test::TraceCapture quiet;
    const auto input = test::makeNoise (2, 20000, 0.8f);
    for (const auto& effect : sevenEffects)
    {
        // Fresh chains for each effect, so no filter or envelope state leaks from one row of the
        // table to the next.
        DynamicEffectsProcessor whole;
        DynamicEffectsProcessor blocks;
        for (auto* chain : { &whole, &blocks })
        {
            chain->prepare (test::effectSpec (rate, 512, 2));
            addEffects (*chain, { effect });
        }
        auto expected = input;
        whole.process (expected);
        auto output = input;
        // 20000 samples make 39 full blocks and a last one of 32, so a block shorter than the
        // prepared size is covered too.
        for (int start = 0; start < output.getNumSamples(); start += 512)
        {
            const auto length = std::min (512, output.getNumSamples() - start);
            // The view refers to output's own memory, so processing it writes the result straight
            // into output.
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, length);
            blocks.processRealtime (view);
        }
        ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
        // Without this, an effect that did nothing in either form would pass the comparison below.
        EXPECT_FALSE (test::bitIdentical (output, input)) << effect.first;
        // JUCE's filters flush state below 1e-8 at the end of each block, so block edges differ by a few ulps.
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (output.getSample (c, i) - expected.getSample (c, i)));
        EXPECT_LT (worst, 1e-6f) << effect.first;
    }
}

// The gate halves this quiet noise, so a processed block is easy to tell from one passed through
// bit for bit.
TEST (DynamicEffectsProcessorRealtime, ABlockThatDoesNotFitPassesUnprocessed)
{
    DynamicEffectsProcessor chain;
    chain.addEffect ("gate", "noise_gate");
    chain.setEffectEnabled ("gate", true);
    const auto quietBlock = test::makeNoise (2, 256, 0.1f);

    auto unprepared = quietBlock;
    chain.processRealtime (unprepared);
    EXPECT_TRUE (test::bitIdentical (unprepared, quietBlock)) << "unprepared";

    chain.prepare (test::effectSpec (rate, 256, 2));
    const auto tooWide = test::makeNoise (3, 256, 0.1f);
    // The same buffer given to process would prepare the chain again for three channels; here it
    // has to come back unchanged and leave the spec at two.
    auto wide = tooWide;
    chain.processRealtime (wide);
    EXPECT_TRUE (test::bitIdentical (wide, tooWide)) << "three channels into two";
    EXPECT_EQ (chain.getSpec().numChannels, 2u) << "never re-prepared on the audio thread";

    // One sample over the prepared 256, the smallest block that is too long.
    const auto tooLong = test::makeNoise (2, 257, 0.1f);
    auto longer = tooLong;
    chain.processRealtime (longer);
    EXPECT_TRUE (test::bitIdentical (longer, tooLong)) << "longer than the prepared block";

    auto fits = quietBlock;
    chain.processRealtime (fits);
    EXPECT_FLOAT_EQ (fits.getSample (1, 9), 0.5f * quietBlock.getSample (1, 9));
    // The prepared sizes are upper limits: one channel of 100 samples is processed in a chain
    // prepared for two channels of 256.
    juce::AudioBuffer<float> mono (1, 100);
    mono.copyFrom (0, 0, quietBlock, 0, 0, 100);
    chain.processRealtime (mono);
    EXPECT_FLOAT_EQ (mono.getSample (0, 9), 0.5f * quietBlock.getSample (0, 9)) << "fewer channels fit";
}

TEST (DynamicEffectsProcessorRealtime, NeverAllocates)
{
    if (! test::ScopedAllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns malloc";
    {
        // Tests the counter itself first, since a count of zero later means nothing if allocations
        // go unseen.
        test::ScopedAllocationCounter probe;
        juce::AudioBuffer<float> scratch (2, 1000);
        EXPECT_NE (scratch.getWritePointer (1), nullptr);
        EXPECT_GT (probe.count(), 0) << "the counter sees allocations";
    }
    test::TraceCapture quiet;
    DynamicEffectsProcessor chain;
    chain.prepare (test::effectSpec (rate, 512, 2));
    addEffects (chain, { std::begin (sevenEffects), std::end (sevenEffects) });
    // The fixed pair is not part of the entries, so it is switched on separately to put its code
    // under the counter as well.
    chain.getCompressor()->setEnabled (true);
    chain.getEQ()->setEnabled (true);
    auto device = test::makeNoise (2, 2048, 0.9f);

    for (int round = 0; round < 3; ++round)
    {
        {
            // The inner braces end the count before the settings change below. The views built in
            // the loop fall inside it, so they may not allocate either.
            test::ScopedAllocationCounter allocations;
            // Four blocks per round, processed in place, so later rounds run on the output of
            // earlier ones.
            for (int start = 0; start + 512 <= device.getNumSamples(); start += 512)
            {
                juce::AudioBuffer<float> view (device.getArrayOfWritePointers(), 2, start, 512);
                chain.processRealtime (view);
            }
            EXPECT_EQ (allocations.count(), 0) << "round " << round;
        }
        // Between blocks the message thread changes settings: the next blocks still do not allocate.
        chain.setEffectParameter ("3", "mid1_freq", 700.0f + 100.0f * (float) round);
        chain.setEffectParameter ("4", "cutoff", 80.0f);
        chain.setEffectParameter ("7", "release", 50.0f);
    }
}

//==============================================================================
struct ExtremeCase
{
    // Also becomes the test's name suffix, so it may hold only letters, digits and underscores and
    // must be unique within one instantiation.
    const char* type;
    std::vector<std::pair<const char*, float>> parameters;
};

// Empty on purpose: it only gives the test body access to GetParam.
class NumericalSafety : public ::testing::TestWithParam<ExtremeCase>
{
};

// Silence after a loud burst is where feedback filters and decaying envelopes drift into subnormal
// numbers, which can be very slow to compute. The tail therefore has to reach exact zero, not
// merely become inaudible.
TEST_P (NumericalSafety, ANoiseBurstThenSilenceStaysFiniteAndEndsInExactZeros)
{
    test::TraceCapture quiet;
    DynamicEffectsProcessor chain;
    chain.prepare (test::effectSpec (rate, 512, 2));
    chain.addEffect ("fx", GetParam().type);
    for (const auto& [id, value] : GetParam().parameters)
        chain.setEffectParameter ("fx", id, value);
    chain.setEffectEnabled ("fx", true);

    constexpr int block = 512;
    constexpr int burstBlocks = 44;      // about half a second
    constexpr int silenceBlocks = 862;   // about ten seconds
    // The zero check starts at block 44 + 862 - 87 = 819, so an effect has 775 silent blocks,
    // about nine seconds, to die away.
    constexpr int lastSecondBlocks = 87; // about one second
    int bad = 0, nonZeroAtEnd = 0;
    float loudest = 0.0f;
    for (int b = 0; b < burstBlocks + silenceBlocks; ++b)
    {
        auto buffer = test::makeNoise (2, block, 1.0f, (unsigned) b);
        if (b >= burstBlocks)
            buffer.clear();
        // Alternate the two forms: the whole-buffer one for the burst, the audio-thread one for the silence.
        if (b < burstBlocks)
            chain.process (buffer);
        else
            chain.processRealtime (buffer);
        // Stops the test if an effect changed the buffer's length, before the loops below index it
        // by the block constant.
        ASSERT_EQ (buffer.getNumSamples(), block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                const auto x = buffer.getSample (c, i);
                // Counts NaN, infinities and subnormals alike. Exact zero is not subnormal and
                // passes.
                bad += (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL) ? 1 : 0;
                // With this argument order a NaN compares false and loudest keeps its value, so
                // NaNs show up in bad alone.
                loudest = std::max (loudest, std::abs (x));
                if (b >= burstBlocks + silenceBlocks - lastSecondBlocks)
                    nonZeroAtEnd += x != 0.0f ? 1 : 0;
            }
    }
    EXPECT_EQ (bad, 0);
    EXPECT_EQ (nonZeroAtEnd, 0);
    // A muted effect would pass both checks above. The limit is -80 dB, low enough for settings
    // that attenuate heavily.
    EXPECT_GT (loudest, 1.0e-4f) << "the burst came through";
}

// The lambda names each case after its type, so a failure tells which effect broke.
INSTANTIATE_TEST_SUITE_P (
    EffectsAtExtremes, NumericalSafety,
    ::testing::Values (
        ExtremeCase { "compressor", { { "threshold", -60.0f }, { "ratio", 20.0f }, { "attack", 0.1f }, { "release", 1000.0f } } },
        ExtremeCase { "limiter", { { "ceiling", -20.0f }, { "gain", 20.0f }, { "release", 1000.0f } } },
        ExtremeCase { "noise_gate", { { "threshold", 1.0f }, { "reduction", 0.1f } } },
        ExtremeCase { "eq", { { "low_gain", 24.0f }, { "mid_gain", 24.0f }, { "high_gain", 24.0f } } },
        ExtremeCase { "eq6", { { "low_gain", 24.0f }, { "low_mid_gain", 24.0f }, { "low_mid_q", 10.0f }, { "low_mid_freq", 80.0f },
                               { "mid1_gain", 24.0f }, { "mid1_q", 10.0f }, { "mid2_gain", 24.0f }, { "mid2_q", 10.0f },
                               { "high_mid_gain", 24.0f }, { "high_mid_q", 10.0f }, { "high_gain", 24.0f } } },
        ExtremeCase { "highpass_filter", { { "cutoff", 20.0f }, { "resonance", 0.9f } } },
        ExtremeCase { "lowpass_filter", { { "cutoff", 100.0f }, { "resonance", 0.9f } } }),
    [] (const auto& info) { return std::string (info.param.type); });

// Runs the same body on types that the block-by-block and allocation tests do not cover. The
// separate prefix keeps the two groups apart in test names and filters.
INSTANTIATE_TEST_SUITE_P (
    ColourAndTimeEffectsAtExtremes, NumericalSafety,
    ::testing::Values (
        ExtremeCase { "distortion", { { "pre_gain", 20.0f }, { "drive", 1.0f }, { "level", 1.0f }, { "tone", 1.0f }, { "limiter_ceiling", -20.0f } } },
        ExtremeCase { "bitcrusher", { { "bit_depth", 1.0f }, { "sample_rate_reduction", 50.0f } } },
        ExtremeCase { "voviri", { { "noise_volume", 1.0f }, { "envelope_follow", 1.0f }, { "noise_type", 1.0f } } },
        ExtremeCase { "pitch_shift", { { "pitch_shift", 24.0f }, { "formant", 1.0f }, { "alt_algo", 1.0f } } },
        ExtremeCase { "stutter", { { "chunk_size", 0.05f }, { "length", 0.8f }, { "position", 0.0f } } },
        ExtremeCase { "tapestop", { { "intensity", 1.0f }, { "duration", 1.0f }, { "onset_smoothness", 0.0f } } },
        ExtremeCase { "reverse", { { "mode", 2.0f } } }),
    [] (const auto& info) { return std::string (info.param.type); });

} // namespace
} // namespace tx5::tx4juce
