/*
 * Compares the chorus, flanger and phaser processors with JUCE's own DSP objects, bit for bit.
 * Each is run once at its defaults and once with chosen values, while a reference engine receives
 * the same values in the same order and processes the same noise. A parameter passed to the wrong
 * setter would make the two outputs differ. Because the match is exact, the spec, block length and
 * sequence of calls have to stay the same on both sides.
 */
#include "editor/effects/EffectFactory.h"

#include "EffectTestSignals.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <type_traits>

namespace tx5::tx4juce
{
namespace
{
/** rate, depth, centre delay (ms) or centre frequency (Hz), feedback, mix. */
using Values = std::array<float, 5>;

// One effect with two sets of values, indexed in the order that Values gives.
struct ModulationReference
{
    const char* type;
    Values defaults; // what a new processor starts with
    Values chosen;   // each unlike the others, so a value handed to the wrong setter shows
};

/** JUCE's own object, prepared and then given the values in the order the processor hands them on. */
template <typename Engine>
juce::AudioBuffer<float> runEngine (juce::AudioBuffer<float> audio, const juce::dsp::ProcessSpec& spec,
                                    const std::vector<Values>& settings)
{
    Engine engine;
    // Prepared before the values are set, as the processors under test are.
    engine.prepare (spec);
    // Several rounds may be given, so the engine can go through the defaults first and then the
    // chosen values, as a processor does.
    for (const auto& v : settings)
    {
        engine.setRate (v[0]);
        engine.setDepth (v[1]);
        // Decided at compile time, because Phaser has no setCentreDelay and Chorus has no
        // setCentreFrequency, and a plain if would have to compile both calls.
        if constexpr (std::is_same_v<Engine, juce::dsp::Phaser<float>>)
            engine.setCentreFrequency (v[2]);
        else
            engine.setCentreDelay (v[2]);
        engine.setFeedback (v[3]);
        engine.setMix (v[4]);
    }
    // The block refers to the by-value copy, so the caller's audio stays intact and the processed
    // copy is returned.
    juce::dsp::AudioBlock<float> block (audio);
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    return audio;
}

juce::AudioBuffer<float> runReference (const char* type, const juce::AudioBuffer<float>& audio,
                                       const juce::dsp::ProcessSpec& spec, const std::vector<Values>& settings)
{
    if (juce::String (type) == "phaser")
        return runEngine<juce::dsp::Phaser<float>> (audio, spec, settings);
    // Serves the flanger too: it is JUCE's chorus with other values, such as a 2 ms centre delay
    // instead of 7.
    return runEngine<juce::dsp::Chorus<float>> (audio, spec, settings);
}

class ModulationAgainstJuce : public ::testing::TestWithParam<ModulationReference>
{
};

TEST_P (ModulationAgainstJuce, HandsEachParameterToItsOwnSetter)
{
    test::TraceCapture quiet;
    const auto& row = GetParam();
    // The block size equals the buffer length, so one process call on either side covers the whole
    // signal.
    const auto spec = test::effectSpec (44100.0, 8192);
    const auto input = test::makeNoise (2, 8192, 0.5f);
    // In the same order as Values and the setters in runEngine; index 2 is the one whose id
    // depends on the effect.
    const char* ids[] = { "rate", "depth", juce::String (row.type) == "phaser" ? "centre_frequency" : "centre_delay",
                          "feedback", "mix" };

    // At its defaults the processor sounds as JUCE's object given those values.
    auto atDefaults = createEffectProcessor (row.type);
    atDefaults->prepare (spec);
    atDefaults->setEnabled (true);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (atDefaults->getParameter (ids[i]), row.defaults[i]) << ids[i];
    auto output = input;
    atDefaults->process (output);
    EXPECT_TRUE (test::bitIdentical (output, runReference (row.type, input, spec, { row.defaults })));

    auto chosen = createEffectProcessor (row.type);
    chosen->prepare (spec);
    chosen->setEnabled (true);
    for (size_t i = 0; i < 5; ++i)
        chosen->setParameter (ids[i], row.chosen[i]);
    output = input;
    chosen->process (output);
    // Guards against an empty success, where the effect passes its input through.
    EXPECT_FALSE (test::bitIdentical (output, input));
    // The defaults come first because the processor started from them before it received the
    // chosen values.
    EXPECT_TRUE (test::bitIdentical (output, runReference (row.type, input, spec, { row.defaults, row.chosen })));
}

// Feedback is negative in two of the chosen sets, so a lost sign would show as well.
INSTANTIATE_TEST_SUITE_P (
    Modulation, ModulationAgainstJuce,
    ::testing::Values (ModulationReference { "chorus", { 1.0f, 0.25f, 7.0f, 0.0f, 0.5f }, { 3.0f, 0.6f, 12.0f, 0.4f, 0.8f } },
                       ModulationReference { "flanger", { 0.5f, 1.0f, 2.0f, 0.7f, 0.5f }, { 2.0f, 0.3f, 5.0f, -0.6f, 0.9f } },
                       ModulationReference { "phaser", { 1.0f, 1.0f, 1300.0f, 0.7f, 0.5f }, { 4.0f, 0.4f, 800.0f, -0.3f, 0.7f } }),
    [] (const auto& info) { return std::string (info.param.type); });

} // namespace
} // namespace tx5::tx4juce
