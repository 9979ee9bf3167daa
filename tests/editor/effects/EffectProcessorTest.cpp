/*
 * Checks the contract shared by processors from the factory, then the small numeric helpers they
 * build on. A table of types drives the first group: every row is created by its id, must start
 * disabled, must leave audio bit-identical while disabled, and must cope with unknown parameters
 * and surplus channels. The remaining tests cover exact id matching, tracing of the enabled flag,
 * switch values, tempo divisions, rounding, decibel conversion and the output guard. Comparisons
 * are bit-exact wherever audio has to pass untouched.
 */
#include "editor/effects/EffectFactory.h"
#include "editor/effects/EffectProcessor.h"

#include "EffectTestSignals.h"
#include "support/LogCapture.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tx5::tx4juce
{
namespace
{
// One row per effect type, used by the three BuiltEffect tests. The type is the factory id, the
// name is what getName returns.
struct BuiltType
{
    const char* type;
    const char* name;
    const char* firstParameter;
    // It also has to be strong enough to change noise once the processor is enabled, because the
    // channel test relies on that.
    float outOfRangeValue; // set to show that the disabled processor still ignores its parameters
};

// A type added here runs through all the BuiltEffect tests. The values lie well away from the
// defaults, for example a high-pass cutoff of 5000 Hz against 200 Hz.
const BuiltType builtTypes[] = {
    { "compressor", "Compressor", "threshold", -40.0f },
    { "eq", "3-Band EQ", "low_gain", 12.0f },
    { "eq6", "6-Band EQ", "low_gain", 12.0f },
    { "limiter", "Limiter", "gain", 20.0f },
    { "noise_gate", "Noise Gate", "threshold", 1.0f },
    { "highpass_filter", "High-Pass Filter", "cutoff", 5000.0f },
    { "lowpass_filter", "Low-Pass Filter", "cutoff", 200.0f },
};

class BuiltEffect : public ::testing::TestWithParam<BuiltType>
{
};

TEST_P (BuiltEffect, IsCreatedDisabledWithItsNameAndLeavesAudioBitIdenticalWhileDisabled)
{
    const auto& row = GetParam();
    auto processor = createEffectProcessor (row.type);
    // ASSERT rather than EXPECT, since the lines below dereference the pointer and a null one
    // would crash the whole test run.
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getName(), row.name);
    EXPECT_FALSE (processor->isEnabled());

    const auto input = test::makeNoise (2, 2048, 0.9f);
    // The first pass comes before prepare, so a disabled processor must not depend on being
    // prepared.
    auto fresh = input;
    processor->process (fresh);
    EXPECT_TRUE (test::bitIdentical (fresh, input));

    // Prepared, with a parameter far from its default, and switched on and off again: still untouched.
    processor->prepare (test::effectSpec());
    processor->setParameter (row.firstParameter, row.outOfRangeValue);
    processor->setEnabled (true);
    processor->setEnabled (false);
    auto whole = input;
    processor->process (whole);
    EXPECT_TRUE (test::bitIdentical (whole, input));
    auto block = test::makeNoise (2, 512, 0.9f);
    const auto blockInput = block;
    processor->processRealtime (block);
    EXPECT_TRUE (test::bitIdentical (block, blockInput));
}

// Ids are case-sensitive. For the compressor and the gate "Threshold" differs from a real id by
// its capital alone, so a lookup that ignored case would show up as a changed value.
TEST_P (BuiltEffect, UnknownParameterReadsZeroAndChangesNothingStored)
{
    auto processor = createEffectProcessor (GetParam().type);
    const auto before = processor->getParameter (GetParam().firstParameter);
    processor->setParameter ("no_such_parameter", 7.0f);
    processor->setParameter ("Threshold", 7.0f);
    EXPECT_EQ (processor->getParameter ("no_such_parameter"), 0.0f);
    EXPECT_EQ (processor->getParameter (GetParam().firstParameter), before);
}

// The buffer has three channels while the spec promises two. JUCE's DSP objects hold state for the
// prepared channel count, so a processor has to limit itself to those channels.
TEST_P (BuiltEffect, NeverRunsJuceStateBeyondThePreparedChannels)
{
    const auto& row = GetParam();
    auto processor = createEffectProcessor (row.type);
    processor->prepare (test::effectSpec (44100.0, 1024, 2));
    processor->setParameter (row.firstParameter, row.outOfRangeValue);
    processor->setEnabled (true);
    const auto input = test::makeNoise (3, 1024, 0.9f);
    auto output = input;
    processor->process (output);

    // Copies a channel into a vector, so that EXPECT_EQ and EXPECT_NE compare the samples and not
    // the pointers.
    auto channel = [] (const juce::AudioBuffer<float>& b, int c)
    {
        return std::vector<float> (b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples());
    };
    EXPECT_NE (channel (output, 0), channel (input, 0));
    EXPECT_NE (channel (output, 1), channel (input, 1));
    // The gate keeps no state per channel and treats all of them; the others leave a third channel alone.
    if (juce::String (row.type) == "noise_gate")
        EXPECT_NE (channel (output, 2), channel (input, 2));
    else
        EXPECT_EQ (channel (output, 2), channel (input, 2));
}

// Names the tests after the type id, because GoogleTest allows only letters, digits and
// underscores and a display name such as "3-Band EQ" would be rejected.
INSTANTIATE_TEST_SUITE_P (EffectFactory, BuiltEffect, ::testing::ValuesIn (builtTypes),
                          [] (const auto& info) { return std::string (info.param.type); });

// The lookup neither trims nor ignores case nor accepts a prefix, and an unknown id yields a null
// pointer that callers have to handle.
TEST (EffectFactory, AnswersOnlyExactTypeIds)
{
    for (const auto* type : { "Compressor", "", "eq3", "compressor ", " eq", "EQ", "noise-gate", "lowpass" })
        EXPECT_EQ (createEffectProcessor (type), nullptr) << "'" << type << "'";
    EXPECT_EQ (createEffectProcessor ("eq")->getName(), "3-Band EQ");
    EXPECT_EQ (createEffectProcessor ("eq6")->getName(), "6-Band EQ");
}

// Four calls give two lines: the first finds the processor already off and the third finds it
// already on.
TEST (EffectProcessor, TracesAnEnabledChangeOnlyWhenTheValueChanges)
{
    test::TraceCapture trace;
    auto compressor = createEffectProcessor ("compressor");
    compressor->setEnabled (false);
    compressor->setEnabled (true);
    compressor->setEnabled (true);
    EXPECT_TRUE (compressor->isEnabled());
    compressor->setEnabled (false);
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "EffectProcessor: Compressor enabled changed to ON",
                                                           "EffectProcessor: Compressor enabled changed to OFF" }));
}

// A switch stores exactly 0 or 1 whatever it is given. One half counts as on, and anything below,
// negative values included, as off.
TEST (EffectProcessor, SwitchesTurnOnAtOneHalf)
{
    auto limiter = createEffectProcessor ("limiter");
    for (const auto& [value, expected] : { std::pair { 0.7f, 1.0f }, { 0.49f, 0.0f }, { 0.5f, 1.0f }, { -3.0f, 0.0f } })
    {
        limiter->setParameter ("auto_gain", value);
        EXPECT_EQ (limiter->getParameter ("auto_gain"), expected) << value;
    }
}

// Fifteen entries form three groups of five. The second group is the first times 2/3 and the third
// is the first times 3/2, so at 120 BPM, where a beat lasts 500 ms, index 5 gives 333.333 and
// index 10 gives 750.
TEST (NoteDivision, LengthsFollowTheDivisionTable)
{
    const float expectedAt120[] = { 500.0f, 333.333f, 250.0f, 125.0f, 62.5f,   333.333f, 222.222f, 166.667f,
                                    83.333f, 41.667f, 750.0f, 500.0f, 375.0f, 187.5f, 93.75f };
    for (int index = 0; index < 15; ++index)
        EXPECT_NEAR (noteDivisionToMs (index, 120.0f), expectedAt120[index], 0.01f) << index;

    // A tempo of zero or less is treated as 1 BPM, so a beat lasts 60000 ms and there is no
    // division by zero or negative length.
    EXPECT_FLOAT_EQ (noteDivisionToMs (0, 0.0f), 60000.0f);
    EXPECT_FLOAT_EQ (noteDivisionToMs (0, -50.0f), 60000.0f);
    EXPECT_FLOAT_EQ (noteDivisionToMs (3, 60.0f), 250.0f);
    // Out-of-table indexes fall on the nearest kind and note.
    EXPECT_FLOAT_EQ (noteDivisionToMs (19, 120.0f), noteDivisionToMs (14, 120.0f));
    // A negative index ends at entry 0. The 19 above is 3 * 5 + 4: group 3 falls back to the last
    // group, 2, and note 4 stays, which makes 14.
    EXPECT_FLOAT_EQ (noteDivisionToMs (-3, 120.0f), 500.0f);
}

// Ties go to the even neighbour, unlike std::round, which would turn 2.5 into 3. Values just off a
// tie round the usual way.
TEST (EffectRules, RoundHalvesToEven)
{
    for (const auto& [value, expected] : { std::pair { 2.5f, 2 }, { 3.5f, 4 }, { 0.5f, 0 }, { -2.5f, -2 }, { -1.5f, -2 },
                                           { 2.4999f, 2 }, { 2.5001f, 3 }, { 14.0f, 14 } })
        EXPECT_EQ (roundHalfToEven (value), expected) << value;
    // Converting NaN to int is undefined in C++, so the helper must give a fixed answer.
    EXPECT_EQ (roundHalfToEven (std::numeric_limits<float>::quiet_NaN()), 0);
}

// The limit itself is included: -100 dB is exactly zero, while -99.9 dB still gives its true tiny
// gain.
TEST (EffectRules, DecibelsBelowMinusOneHundredAreSilence)
{
    EXPECT_FLOAT_EQ (decibelsToGain (0.0f), 1.0f);
    EXPECT_NEAR (decibelsToGain (-6.0f), 0.501187f, 1e-6f);
    EXPECT_NEAR (decibelsToGain (-99.9f), 1.0116e-5f, 1e-8f);
    EXPECT_EQ (decibelsToGain (-100.0f), 0.0f);
    EXPECT_EQ (decibelsToGain (-300.0f), 0.0f);
}

TEST (OutputGuard, ZeroesInvalidSamplesAndReportsOncePerCall)
{
    test::LogCapture log;
    juce::AudioBuffer<float> buffer (2, 100);
    for (int i = 0; i < 100; ++i)
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, 0.5f * std::sin ((float) i * 0.3f + (float) c));
    buffer.setSample (0, 10, 0.5f);
    buffer.setSample (1, 20, std::numeric_limits<float>::infinity());
    buffer.setSample (1, 30, -std::numeric_limits<float>::infinity());
    buffer.setSample (0, 40, std::numeric_limits<float>::quiet_NaN());
    // Copied after the bad samples went in, then patched at those three places. The valid samples
    // stay within 0.5, too low for the guard to scale, so everything else must match bit for bit.
    auto expected = buffer;
    expected.setSample (1, 20, 0.0f);
    expected.setSample (1, 30, 0.0f);
    expected.setSample (0, 40, 0.0f);

    sanitizeOutput (buffer, "DELAY");
    EXPECT_TRUE (test::bitIdentical (buffer, expected));
    EXPECT_EQ (log.lines(), juce::StringArray ("[DELAY] Sanitized invalid samples"));

    // The same buffer was repaired by the first call, so this one finds nothing and adds no line.
    sanitizeOutput (buffer, "PITCH");
    EXPECT_EQ (log.lines().size(), 1) << "a clean buffer is not reported";
}

// A peak of 1.5 is left alone, but 2.0 and 3.0 are brought down to 0.9, which for 3.0 means a
// factor of 0.3. Peaks count by magnitude, so -2.0 is scaled too.
TEST (OutputGuard, ScalesOnlyARunawayPeak)
{
    test::LogCapture log;
    for (const auto& [peak, expectedPeak] : { std::pair { 3.0f, 0.9f }, { 1.5f, 1.5f }, { 0.5f, 0.5f }, { -2.0f, 0.9f } })
    {
        auto buffer = test::makeNoise (2, 256, 0.4f);
        buffer.setSample (1, 77, peak);
        // Taken before the call and across two channels, so it holds only if both channels get the
        // same factor.
        const auto ratio = buffer.getSample (0, 3) / buffer.getSample (1, 77);
        sanitizeOutput (buffer, "REVERB");
        EXPECT_NEAR (buffer.getMagnitude (0, 256), expectedPeak, 1e-6f) << peak;
        EXPECT_NEAR (buffer.getSample (0, 3) / buffer.getSample (1, 77), ratio, 1e-5f) << "scaled as a whole";
    }
    // Scaling is silent; the log line belongs to invalid samples.
    EXPECT_TRUE (log.lines().isEmpty());
}

} // namespace
} // namespace tx5::tx4juce
