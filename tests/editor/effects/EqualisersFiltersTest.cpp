/*
 * Measures equalisers and pass filters from the outside: a steady sine goes in, and the level
 * change after settling is compared with the expected dB. The table-driven test covers gain at and
 * away from each filter's working point, and separate tests cover the stop band, clamping, reset
 * and cutoffs beyond Nyquist. Processors come mostly from the factory and are prepared before use,
 * apart from the tests that read parameters or check a fresh filter. Unchanged or equal audio is
 * checked by bytes, which works because the same filter run on the same samples gives the same
 * result.
 */
#include "editor/effects/EffectFactory.h"
#include "editor/effects/Equalisers.h"
#include "editor/effects/Filters.h"

#include "EffectTestSignals.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{
constexpr double rate = 44100.0;

// One effect setup with the frequency to probe it at. The level is the change from input to
// output, so 0 dB means the sine passes unaltered.
struct ResponseCase
{
    const char* name;
    const char* type;
    // Applied in this order on top of the defaults; parameters not listed keep their default.
    std::vector<std::pair<const char*, float>> parameters;
    double frequency;
    float expectedDb;
    float toleranceDb;
};

class SteadySineResponse : public ::testing::TestWithParam<ResponseCase>
{
};

// The second quarter second is measured, which still holds five periods at 20 Hz. At its cutoff a
// second-order pass filter has a gain equal to its Q, so -13.98 dB means a Q of 0.2 and 0 dB a Q
// of 1. The 3-band EQ takes a gain of 30 dB as given, whereas the 6-band one stops at 24.
TEST_P (SteadySineResponse, LevelAfterSettlingMatches)
{
    const auto& c = GetParam();
    auto processor = createEffectProcessor (c.type);
    processor->prepare (test::effectSpec (rate, 512, 2));
    for (const auto& [id, value] : c.parameters)
        processor->setParameter (id, value);
    processor->setEnabled (true);

    // Kept as the reference, since processing overwrites its copy. A boost of 30 dB lifts 0.25 to
    // about 7.9, which float samples hold without clipping.
    const auto input = test::makeSine (c.frequency, rate, 0.5, 2, 0.25f);
    auto output = input;
    test::processInBlocks (*processor, output, 512);
    const auto settled = output.getNumSamples() / 2;
    EXPECT_NEAR (test::gainDb (output, input, settled), c.expectedDb, c.toleranceDb);
    // gainDb reads channel 0 alone, so comparing the bytes of both channels extends the result to
    // the second.
    const auto bytes = sizeof (float) * (size_t) output.getNumSamples();
    EXPECT_EQ (0, std::memcmp (output.getReadPointer (0), output.getReadPointer (1), bytes)) << "both channels alike";
}

// Every case also gets a 0 dB check somewhere the setting should not reach.
INSTANTIATE_TEST_SUITE_P (
    Equalisers, SteadySineResponse,
    ::testing::Values (
        ResponseCase { "Eq3LowShelfAt30Hz", "eq", { { "low_gain", 6.0f } }, 30.0, 6.0f, 0.5f },
        ResponseCase { "Eq3LowShelfLeaves5kHz", "eq", { { "low_gain", 6.0f } }, 5000.0, 0.0f, 0.5f },
        ResponseCase { "Eq3MidPeakAt1kHz", "eq", { { "mid_gain", -12.0f } }, 1000.0, -12.0f, 0.3f },
        ResponseCase { "Eq3HighShelfAt18kHz", "eq", { { "high_gain", 6.0f } }, 18000.0, 6.0f, 0.5f },
        ResponseCase { "Eq3TakesGainsBeyondTwentyFour", "eq", { { "mid_gain", 30.0f } }, 1000.0, 30.0f, 0.3f },
        ResponseCase { "Eq6Mid1PeakAt500Hz", "eq6", { { "mid1_gain", 12.0f } }, 500.0, 12.0f, 0.3f },
        ResponseCase { "Eq6Mid1GainClampedTo24", "eq6", { { "mid1_gain", 40.0f } }, 500.0, 24.0f, 0.3f },
        ResponseCase { "Eq6MovedPeak", "eq6", { { "mid2_gain", -12.0f }, { "mid2_freq", 3000.0f } }, 3000.0, -12.0f, 0.3f },
        ResponseCase { "Eq6LowShelfAt20Hz", "eq6", { { "low_gain", 12.0f } }, 20.0, 12.0f, 0.5f },
        ResponseCase { "Eq6HighShelfAt18kHz", "eq6", { { "high_gain", -12.0f } }, 18000.0, -12.0f, 0.5f },
        ResponseCase { "HighPassAtCutoffDefaultResonance", "highpass_filter", { { "cutoff", 1000.0f } }, 1000.0, -13.98f, 0.3f },
        ResponseCase { "HighPassAtCutoffResonance09", "highpass_filter", { { "cutoff", 1000.0f }, { "resonance", 0.9f } }, 1000.0, 0.0f, 0.3f },
        ResponseCase { "HighPassPasses10kHz", "highpass_filter", { { "cutoff", 1000.0f }, { "resonance", 0.9f } }, 10000.0, 0.0f, 0.3f },
        ResponseCase { "LowPassAtCutoffDefaultResonance", "lowpass_filter", { { "cutoff", 1000.0f } }, 1000.0, -13.98f, 0.3f },
        ResponseCase { "LowPassAtCutoffResonance09", "lowpass_filter", { { "cutoff", 1000.0f }, { "resonance", 0.9f } }, 1000.0, 0.0f, 0.3f },
        ResponseCase { "LowPassPasses100Hz", "lowpass_filter", { { "cutoff", 1000.0f }, { "resonance", 0.9f } }, 100.0, 0.0f, 0.3f }),
    [] (const auto& info) { return std::string (info.param.name); });

// The probes lie a factor of ten from the 1 kHz cutoff, at 100 Hz and 10 kHz. A second-order
// filter falls 40 dB over that distance, so the 35 dB limit leaves some room.
TEST (PassFilters, AreAtLeast35DecibelsDownADecadeIntoTheStopBand)
{
    for (const auto& [type, frequency] : { std::pair { "highpass_filter", 100.0 }, { "lowpass_filter", 10000.0 } })
    {
        auto filter = createEffectProcessor (type);
        filter->prepare (test::effectSpec (rate, 512, 1));
        filter->setParameter ("cutoff", 1000.0f);
        filter->setParameter ("resonance", 0.9f);
        filter->setEnabled (true);
        const auto input = test::makeSine (frequency, rate, 0.5, 1, 0.25f);
        auto output = input;
        filter->process (output);
        EXPECT_LT (test::gainDb (output, input, output.getNumSamples() / 2), -35.0f) << type;
    }
}

// The pass filters accept a gain between -12 and 12 dB but do not apply it. Two filters that
// differ in this value alone must give the same bits.
TEST (PassFilters, GainIsStoredClampedAndChangesNothing)
{
    for (const auto* type : { "highpass_filter", "lowpass_filter" })
    {
        auto plain = createEffectProcessor (type);
        auto withGain = createEffectProcessor (type);
        for (auto* filter : { plain.get(), withGain.get() })
        {
            filter->prepare (test::effectSpec (rate, 512, 2));
            filter->setParameter ("resonance", 0.9f);
            filter->setEnabled (true);
        }
        withGain->setParameter ("gain", 20.0f);
        EXPECT_EQ (withGain->getParameter ("gain"), 12.0f);
        // The gain stays at -12 dB for the run below, where a gain that was applied would be plain
        // to see.
        withGain->setParameter ("gain", -20.0f);
        EXPECT_EQ (withGain->getParameter ("gain"), -12.0f);

        auto a = test::makeNoise (2, 4096, 0.5f);
        auto b = a;
        plain->process (a);
        withGain->process (b);
        EXPECT_TRUE (test::bitIdentical (a, b)) << type;
    }
}

// The two filters share parameter ids but not ranges: the cutoff runs from 20 to 8000 Hz for the
// high-pass and from 100 to 20000 Hz for the low-pass. Resonance is held between 0 and 0.9.
TEST (PassFilters, ClampCutoffAndResonanceToTheirRanges)
{
    HighPassFilterProcessor highPass;
    LowPassFilterProcessor lowPass;
    EXPECT_EQ (highPass.getParameter ("cutoff"), 200.0f);
    EXPECT_EQ (lowPass.getParameter ("cutoff"), 8000.0f);
    EXPECT_FLOAT_EQ (highPass.getParameter ("resonance"), 0.1f);
    highPass.setParameter ("cutoff", 5.0f);
    lowPass.setParameter ("cutoff", 5.0f);
    EXPECT_EQ (highPass.getParameter ("cutoff"), 20.0f);
    EXPECT_EQ (lowPass.getParameter ("cutoff"), 100.0f);
    highPass.setParameter ("cutoff", 30000.0f);
    lowPass.setParameter ("cutoff", 30000.0f);
    EXPECT_EQ (highPass.getParameter ("cutoff"), 8000.0f);
    EXPECT_EQ (lowPass.getParameter ("cutoff"), 20000.0f);
    highPass.setParameter ("resonance", 1.5f);
    EXPECT_FLOAT_EQ (highPass.getParameter ("resonance"), 0.9f);
    highPass.setParameter ("resonance", -1.0f);
    EXPECT_EQ (highPass.getParameter ("resonance"), 0.0f);
}

// The processors are enabled but never prepared and get no setting that computes coefficients, so
// they have to pass the input bit for bit.
TEST (FreshFilters, PassAudioUnchangedUntilTheirFirstRebuild)
{
    for (const auto* type : { "eq6", "highpass_filter", "lowpass_filter" })
    {
        auto processor = createEffectProcessor (type);
        processor->setEnabled (true);
        if (juce::String (type).endsWith ("_filter"))
            processor->setParameter ("gain", 6.0f); // the filters' gain rebuilds nothing
        const auto input = test::makeNoise (2, 2048, 0.8f);
        auto output = input;
        processor->process (output);
        EXPECT_TRUE (test::bitIdentical (output, input)) << type;
    }
}

TEST (EQ6Processor, ClampsFrequenciesAndQsPerBand)
{
    EQ6Processor eq;
    // Parameter id, value given, value stored. Frequency limits differ from band to band, while
    // the gains stop at 24 dB either way.
    const std::tuple<const char*, float, float> cases[] = {
        { "mid1_freq", 100.0f, 200.0f },       { "mid1_freq", 9000.0f, 2000.0f },  { "low_mid_freq", 10.0f, 80.0f },
        { "low_mid_freq", 1000.0f, 800.0f },   { "mid2_freq", 100.0f, 500.0f },    { "mid2_freq", 6000.0f, 5000.0f },
        { "high_mid_freq", 500.0f, 1000.0f },  { "high_mid_freq", 1e5f, 10000.0f }, { "low_mid_q", 0.0f, 0.1f },
        { "high_mid_q", 50.0f, 10.0f },        { "low_gain", -30.0f, -24.0f },     { "high_gain", 30.0f, 24.0f },
    };
    for (const auto& [id, value, stored] : cases)
    {
        eq.setParameter (id, value);
        EXPECT_FLOAT_EQ (eq.getParameter (id), stored) << id << " " << value;
    }
    // Never set in the loop, so it still has its default. The next check shows that later calls
    // for other bands left the low-mid frequency at its last clamped value.
    EXPECT_EQ (eq.getParameter ("mid1_q"), 1.0f);
    EXPECT_EQ (eq.getParameter ("low_mid_freq"), 800.0f);
}

// The mono input is a copy of the first stereo channel, so a byte-equal result shows that neither
// the channel count nor the second channel influences the first.
TEST (EQProcessor, OneChannelBufferIsFilteredLikeTheFirstOfTwo)
{
    EQProcessor mono;
    EQProcessor stereo;
    mono.prepare (test::effectSpec (rate, 512, 1));
    stereo.prepare (test::effectSpec (rate, 512, 2));
    for (auto* eq : { &mono, &stereo })
    {
        eq->setParameter ("low_gain", 9.0f);
        eq->setParameter ("high_gain", -9.0f);
        eq->setEnabled (true);
    }
    auto two = test::makeNoise (2, 4096, 0.5f);
    juce::AudioBuffer<float> one (1, 4096);
    one.copyFrom (0, 0, two, 0, 0, 4096);
    mono.process (one);
    stereo.process (two);
    EXPECT_EQ (0, std::memcmp (one.getReadPointer (0), two.getReadPointer (0), sizeof (float) * 4096));
}

// A recursive filter keeps ringing after its input stops. With cleared state, silence in gives
// exact zeros out, so the check needs no tolerance, and the gain must survive the reset.
TEST (EQProcessor, ResetClearsFilterStateOnly)
{
    EQProcessor eq;
    eq.prepare (test::effectSpec (rate, 512, 1));
    eq.setParameter ("low_gain", 12.0f);
    eq.setEnabled (true);
    auto loud = test::makeNoise (1, 1000, 1.0f);
    eq.process (loud);
    eq.reset();
    juce::AudioBuffer<float> silence (1, 64);
    // A new AudioBuffer is not zeroed by its constructor, so without this the input would be
    // undefined.
    silence.clear();
    eq.process (silence);
    EXPECT_EQ (silence.getMagnitude (0, 0, 64), 0.0f) << "no ringing from before the reset";
    EXPECT_EQ (eq.getParameter ("low_gain"), 12.0f);
}

TEST (PassFilters, ACutoffAboveNyquistAtALowRateStaysStable)
{
    // 20 kHz is a legal low-pass cutoff, but above Nyquist at 32 kHz: the design frequency stops below it.
    for (const auto& [type, cutoff, rate] : { std::tuple { "lowpass_filter", 20000.0f, 32000.0 },
                                              std::tuple { "highpass_filter", 8000.0f, 11025.0 },
                                              std::tuple { "eq6", 10000.0f, 16000.0 } })
    {
        auto processor = createEffectProcessor (type);
        processor->prepare (test::effectSpec (rate, 512, 1));
        // The 6-band EQ has no single cutoff, so its highest movable band takes that role. Here 10
        // kHz stands against a Nyquist limit of 8 kHz.
        processor->setParameter (juce::String (type) == "eq6" ? "high_mid_freq" : "cutoff", cutoff);
        // Boosts the EQ band so that it has an effect. The pass filters do not know this id and
        // ignore it.
        processor->setParameter ("high_mid_gain", 12.0f);
        processor->setEnabled (true);
        // One second of noise at the case's own rate, which gives an unstable filter time to grow.
        auto buffer = test::makeNoise (1, (int) rate, 0.5f);
        processor->process (buffer);
        float peak = 0.0f;
        bool finite = true;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Tracked apart from the peak, because std::max (peak, NaN) returns peak and would
            // hide a NaN.
            finite = finite && std::isfinite (buffer.getSample (0, i));
            peak = std::max (peak, std::abs (buffer.getSample (0, i)));
        }
        EXPECT_TRUE (finite) << type;
        // A loose bound: noise of 0.5 boosted by 12 dB, about four times, stays well below it,
        // whereas a diverging filter would not.
        EXPECT_LT (peak, 10.0f) << type;
    }
}
} // namespace
} // namespace tx5::tx4juce
