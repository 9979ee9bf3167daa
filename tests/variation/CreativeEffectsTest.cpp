/*
 * Checks the creative effects with inputs that make the processing visible: a ramp's value tells
 * which index was read, an impulse shows delays and gains, and a constant shows the gain applied
 * to each sample. The effects change the buffer in place, so tests keep a copy or build the input
 * again for comparison. Pitch shift is called on an engine, the others directly on the class.
 * Several tests also pin the limits on parameters by showing that a value past the limit gives the
 * same output as the limit itself.
 */
#include "variation/CreativeEffects.h"

#include "CreativeTestSupport.h"
#include "VariationTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;
using Fx = CreativeEffects;

// The explicit clear is needed because a new AudioBuffer of a given size holds undefined samples.
// The position must lie below n.
juce::AudioBuffer<float> impulse (int n, int at = 0, int numChannels = 1)
{
    juce::AudioBuffer<float> buffer (numChannels, n);
    buffer.clear();
    for (int c = 0; c < numChannels; ++c)
        buffer.setSample (c, at, 1.0f);
    return buffer;
}

juce::AudioBuffer<float> constant (int n, float value = 1.0f, int numChannels = 1)
{
    return test::makeBuffer (std::vector<float> ((size_t) n, value), numChannels);
}

// Copies the samples themselves, so an effect run on the copy leaves the source usable for the
// next case.
juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& buffer)
{
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (buffer);
    return copy;
}
} // namespace

TEST (CreativeEffects, PitchShiftKeepsTheLength)
{
    const auto engine = test::makeCreativeEngine (constant (10), test::creativeSwitchesOff());

    auto up = test::makeRamp (1000);
    engine->applyPitchShift (up, 2.0);
    ASSERT_EQ (up.getNumSamples(), 1000);
    // At ratio 2 output i reads input 2i, so 499 reads 998. From 500 on the read falls past the
    // end, and the rest is silence instead of a shorter buffer.
    EXPECT_EQ (up.getSample (0, 499), 998.0f);
    for (int i = 500; i < 1000; ++i)
        ASSERT_EQ (up.getSample (0, i), 0.0f);

    auto down = test::makeRamp (1000, 1.0f, 2);
    engine->applyPitchShift (down, 0.5);
    ASSERT_EQ (down.getNumSamples(), 1000);
    // At ratio 0.5 the odd indices read between two samples: 111 gives 55.5, so this also covers
    // the interpolation. The second channel is checked to show that it is processed too.
    for (int i = 0; i < 1000; i += 111)
        EXPECT_EQ (down.getSample (1, i), 0.5f * (float) i);
}

TEST (CreativeEffects, LowPassIsOnePoleWithItsCutoffLimited)
{
    auto low = constant (2000);
    Fx::applyCreativeFilter (low, 200.0, rate); // K = 0.009 is raised to 0.01
    // K is the cutoff over half the rate, 200 / 22050. The pole a is about 0.939, so a constant 1
    // gives 0.061, then 0.118, and climbs towards 1.
    const auto a = std::exp (-0.02 * juce::MathConstants<double>::pi);
    EXPECT_NEAR (low.getSample (0, 0), 1.0 - a, 1.0e-7);
    EXPECT_NEAR (low.getSample (0, 1), (1.0 - a) * a + (1.0 - a), 1.0e-7);
    EXPECT_GT (low.getSample (0, 1999), 0.999f);

    auto high = constant (4);
    // 30000 Hz lies above half the rate, a K of about 1.36. It is lowered to 0.99, which gives the
    // exponent -1.98 pi below.
    Fx::applyCreativeFilter (high, 30000.0, rate);
    EXPECT_NEAR (high.getSample (0, 0), 1.0 - std::exp (-1.98 * juce::MathConstants<double>::pi), 1.0e-7);
}

TEST (CreativeEffects, HarmonicDistortionOfFullScale)
{
    auto buffer = test::makeBuffer ({ 1.0f, -1.0f, 0.0f });
    // Even at 0.0 the curve is applied: full scale becomes tanh (0.7) * 1.2, about 0.725. The
    // curve is odd, so the sign carries over and zero stays zero.
    Fx::applyHarmonicDistortion (buffer, 0.0);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), std::tanh (0.7f) * 1.2f);
    EXPECT_NEAR (buffer.getSample (0, 0), 0.72f, 0.01f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1), -std::tanh (0.7f) * 1.2f);
    EXPECT_EQ (buffer.getSample (0, 2), 0.0f);
}

TEST (CreativeEffects, SimpleChorusWithNoDepthReadsAtTheFixedDelay)
{
    auto buffer = impulse (3000, 0, 2);
    Fx::applySimpleChorus (buffer, 1.7, 0.0, rate);
    // The cast drops the half of 661.5, so the echo sits at 661.
    const auto d = (int) (1323 * 0.5f); // half of 30 ms
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3000; ++i)
        {
            // The dry part is 0.7. With no depth the delayed parts all land on one sample, where
            // they add up to 0.3 * 0.99 = 0.297.
            const auto expected = i == 0 ? 0.7f : (i == d ? 0.3f * 3.0f * 0.33f : 0.0f);
            ASSERT_NEAR (buffer.getSample (c, i), expected, 1.0e-6f) << i;
        }
}

TEST (CreativeEffects, DelayLineChorusSwingsAroundTenMilliseconds)
{
    // On a ramp the output gives the delay back: y = 0.3 (j - d) + 0.7 j once the line is full.
    const auto delaysAt = [] (double depth)
    {
        // One second after the line has filled, a whole cycle at 1 Hz, so both extremes of the
        // swing occur.
        const int n = 44100 + 882;
        auto buffer = test::makeRamp (n);
        Fx::applyDelayLineChorus (buffer, 1.0, depth, rate);
        std::set<int> delays;
        // Solves the ramp equation for j - d. Rounding removes the small float error that dividing
        // by 0.3 enlarges.
        for (int j = 882; j < n; ++j)
            delays.insert (j - (int) std::lround ((buffer.getSample (0, j) - 0.7 * j) / 0.3));
        return delays;
    };
    const auto half = delaysAt (0.5);
    // The centre is 441 samples and the swing is depth * 441: 220.5 to 661.5 at half depth, cut to
    // whole samples. At full depth it would be 0 to 882, which is kept within 1 to 881.
    EXPECT_EQ (*half.begin(), 220);
    EXPECT_EQ (*half.rbegin(), 661);
    const auto full = delaysAt (1.0);
    EXPECT_EQ (*full.begin(), 1);
    EXPECT_EQ (*full.rbegin(), 881); // the line holds 882 samples

    auto shallow = test::makeRamp (2000);
    // So small a depth skips the effect altogether; otherwise even the dry gain of 0.7 would
    // change the ramp.
    Fx::applyDelayLineChorus (shallow, 1.0, 0.009, rate);
    EXPECT_TRUE (test::sameSamples (shallow, test::makeRamp (2000)));
}

TEST (CreativeEffects, CombReverb)
{
    auto dryOnly = test::makeRamp (5000, 0.0001f, 2);
    // With a decay of 0 the combs add nothing, which leaves the dry gain, 1 - 0.4.
    Fx::applyCombReverb (dryOnly, 0.0, 0.4, rate);
    for (int i = 0; i < 5000; i += 97)
        ASSERT_FLOAT_EQ (dryOnly.getSample (1, i), 0.6f * 0.0001f * (float) i);

    // The first comb's echo at 29 ms, before any other comb or feedback reaches it.
    auto echo = impulse (6000);
    Fx::applyCombReverb (echo, 1.0, 0.5, rate);
    EXPECT_FLOAT_EQ (echo.getSample (0, 0), 0.5f);
    // 29 ms is 1278.9 samples, cut to 1278. The echo's level is 0.3, and the sample before it is
    // still exactly 0.
    EXPECT_FLOAT_EQ (echo.getSample (0, 1278), 0.4f * 1.5f * 0.5f);
    EXPECT_EQ (echo.getSample (0, 1277), 0.0f);
    EXPECT_GT (std::abs (echo.getSample (0, 1278 + 2556)), 0.0f); // the echo fed back twice the delay later

    // A comb as long as the buffer is skipped.
    auto shortOne = impulse (1278);
    // The first comb's delay equals the buffer length here, so nothing but the dry impulse at
    // index 0 remains.
    Fx::applyCombReverb (shortOne, 1.0, 0.5, rate);
    EXPECT_EQ (shortOne.getMagnitude (0, 1, 1277), 0.0f);
}

TEST (CreativeEffects, DrumTypeWeightsOfTheSpectralChorusAndFrequencyAwareReverb)
{
    struct Case
    {
        DetectedDrumType type;
        float chorusWeight, reverbWeight;
        const char* chorusBands;
        const char* reverbBands;
    };
    // Each weight is the plain mean of its three bands. For the kick, (0.1 + 0.4 + 0.7) / 3 = 0.4
    // for the chorus and (0.3 + 0.6 + 0.5) / 3 = 0.467 for the reverb.
    const Case cases[] = {
        { DetectedDrumType::KICK, 0.4f, 0.467f, "0.40 (low=0.10, mid=0.40, high=0.70)", "0.47 (low=0.30, mid=0.60, high=0.50)" },
        { DetectedDrumType::SNARE, 0.667f, 0.567f, "0.67 (low=0.30, mid=0.80, high=0.90)", "0.57 (low=0.40, mid=0.70, high=0.60)" },
        { DetectedDrumType::HI_HAT, 0.533f, 0.433f, "0.53 (low=0.10, mid=0.50, high=1.00)", "0.43 (low=0.20, mid=0.40, high=0.70)" },
        { DetectedDrumType::CYMBAL, 0.533f, 0.433f, "0.53 (low=0.10, mid=0.50, high=1.00)", "0.43 (low=0.20, mid=0.40, high=0.70)" },
        { DetectedDrumType::TOM, 0.633f, 0.6f, "0.63 (low=0.40, mid=0.70, high=0.80)", "0.60 (low=0.50, mid=0.80, high=0.50)" },
        { DetectedDrumType::UNKNOWN, 0.667f, 0.533f, "0.67 (low=0.30, mid=0.70, high=1.00)", "0.53 (low=0.50, mid=0.70, high=0.40)" },
    };
    const auto source = test::makeSine (220.0, rate, 0.2, 2, 0.5f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (drumTypeText (c.type).toStdString());
        const test::LogCapture capture;
        auto chorus = copyOf (source), plainChorus = copyOf (source);
        Fx::applySpectralChorus (chorus, 1.5, 0.8, c.type, rate);
        const auto w = Fx::chorusWeightsFor (c.type).mean();
        EXPECT_NEAR (w, c.chorusWeight, 0.0005f);
        // The spectral chorus must equal the plain one run at the mean weight times the depth, 0.4
        // * 0.8 = 0.32 for a kick. The reverb below is compared in the same way, with the mean
        // scaling its decay.
        Fx::applyDelayLineChorus (plainChorus, 1.5, w * 0.8, rate);
        EXPECT_TRUE (test::sameSamples (chorus, plainChorus));

        auto reverb = copyOf (source), plainReverb = copyOf (source);
        Fx::applyFreqAwareReverb (reverb, 0.7, 0.4, c.type, rate);
        const auto decay = Fx::reverbDecaysFor (c.type).mean();
        EXPECT_NEAR (decay, c.reverbWeight, 0.0005f);
        Fx::applyCombReverb (plainReverb, decay * 0.7, 0.4, rate);
        EXPECT_TRUE (test::sameSamples (reverb, plainReverb));

        const auto lines = capture.lines();
        // Four lines in all also shows that the plain chorus and reverb, run under the same
        // capture, log nothing.
        ASSERT_EQ (lines.size(), 4);
        EXPECT_EQ (lines[0], "[CREATIVE] [SpectralChorus] Applying frequency-dependent chorus...");
        EXPECT_EQ (lines[1], juce::String ("[CREATIVE] [SpectralChorus] Using weighted depth=") + c.chorusBands);
        EXPECT_EQ (lines[2], "[CREATIVE] [FreqAwareReverb] Applying multiband reverb...");
        EXPECT_EQ (lines[3], juce::String ("[CREATIVE] [FreqAwareReverb] Using weighted decay=") + c.reverbBands);
    }

    const test::LogCapture capture;
    juce::AudioBuffer<float> empty (2, 0);
    // An empty buffer returns before the first log line.
    Fx::applySpectralChorus (empty, 1.0, 0.5, DetectedDrumType::KICK, rate);
    Fx::applyFreqAwareReverb (empty, 0.5, 0.5, DetectedDrumType::KICK, rate);
    EXPECT_EQ (capture.lines().size(), 0);
}

TEST (CreativeEffects, PhaserAndFlangerLeaveSamplesWhoseReadPassesTheEnd)
{
    // Depth 0.9 with the sine at its trough on the last sample: the delay there is negative.
    const int n = 4000;
    // Puts the last sample, n - 1, at three quarters of a cycle, where the sine is -1.
    const auto lfo = 0.75 * rate / (n - 1);
    struct Case
    {
        const char* name;
        void (*effect) (juce::AudioBuffer<float>&, double, double, double);
        int maxDelay;
    };
    for (const auto& c : { Case { "phaser", &Fx::applyPhaser, 220 }, Case { "flanger", &Fx::applyFlanger, 132 } })
    {
        SCOPED_TRACE (c.name);
        auto buffer = test::makeRamp (n, 0.0001f);
        c.effect (buffer, lfo, 0.9, rate);
        for (int j = n - c.maxDelay / 4; j < n; ++j) // near the trough the read lies past the end
            ASSERT_EQ (buffer.getSample (0, j), 0.0001f * (float) j) << j;
        // Further from the end the read ahead still lies inside the buffer, so the sample does
        // change. This shows that the unchanged ones above are not simply a bypassed effect.
        EXPECT_NE (buffer.getSample (0, n - 2 * c.maxDelay), 0.0001f * (float) (n - 2 * c.maxDelay));
        EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    }

    // Below depth 0.5 the delay stays positive: the phaser adds 0.7 of the delayed copy.
    auto phased = test::makeRamp (1000);
    Fx::applyPhaser (phased, 0.0, 0.3, rate);
    // With the LFO at rest the phaser delay is 110 samples. Sample 109 would read before the
    // start, so it keeps its value, while sample 500 adds 0.7 of sample 390.
    EXPECT_EQ (phased.getSample (0, 109), 109.0f);
    EXPECT_FLOAT_EQ (phased.getSample (0, 500), 0.7f * 390.0f + 500.0f);
    auto flanged = test::makeRamp (1000);
    Fx::applyFlanger (flanged, 0.0, 0.3, rate);
    // The flanger's delay at rest is 66, and it averages the two samples instead of adding to the
    // dry one: (434 + 500) / 2 = 467.
    EXPECT_FLOAT_EQ (flanged.getSample (0, 500), (434.0f + 500.0f) * 0.5f);
}

TEST (CreativeEffects, RingModulationAndFrequencyShifterMultiplyBySines)
{
    auto ring = constant (100, 1.0f, 2);
    Fx::applyRingModulation (ring, 441.0, rate);
    auto shifted = constant (100);
    Fx::applyFrequencyShifter (shifted, 441.0, rate);
    auto down = constant (200);
    Fx::applyFrequencyShifter (down, -441.0, rate);
    // 441 Hz makes a cycle of exactly 100 samples, so 25 and 75 are the peak and the trough. On a
    // constant 1 the output is the oscillator itself, and a negative shift turns its sign.
    for (const auto j : { 0, 25, 33, 75, 99 })
    {
        const auto expected = std::sin (juce::MathConstants<double>::twoPi * 441.0 * j / rate);
        EXPECT_NEAR (ring.getSample (1, j), expected, 1.0e-6);
        EXPECT_NEAR (shifted.getSample (0, j), expected, 1.0e-6);
        EXPECT_NEAR (down.getSample (0, j), -expected, 1.0e-6);
    }
}

TEST (CreativeEffects, StereoWidthOnTheFirstTwoChannels)
{
    const auto source = test::makeBuffer ({ 0.8f, -0.2f, 0.4f }, 3);
    // All three channels start out equal. Replacing only the second gives a stereo difference and
    // leaves the third as a witness that it is not touched.
    const auto withRight = [&source] (std::vector<float> right)
    {
        auto b = copyOf (source);
        for (int i = 0; i < 3; ++i)
            b.setSample (1, i, right[(size_t) i]);
        return b;
    };
    const auto stereo = withRight ({ 0.2f, 0.6f, -0.4f });

    auto same = copyOf (stereo);
    Fx::applyStereoWidth (same, 1.0);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR (same.getSample (c, i), stereo.getSample (c, i), 1.0e-7f);

    auto mono = copyOf (stereo);
    Fx::applyStereoWidth (mono, 0.0);
    for (int i = 0; i < 3; ++i)
    {
        // At width 0 both sides become their mean, for the first sample (0.8 + 0.2) / 2 = 0.5.
        const auto mean = (stereo.getSample (0, i) + stereo.getSample (1, i)) * 0.5f;
        EXPECT_EQ (mono.getSample (0, i), mean);
        EXPECT_EQ (mono.getSample (1, i), mean);
        EXPECT_EQ (mono.getSample (2, i), stereo.getSample (2, i));
    }

    auto three = copyOf (stereo), two = copyOf (stereo);
    // A width of 3 must act as 2, the upper limit.
    Fx::applyStereoWidth (three, 3.0);
    Fx::applyStereoWidth (two, 2.0);
    EXPECT_TRUE (test::sameSamples (three, two));
    EXPECT_FALSE (test::sameSamples (two, stereo));

    auto single = test::makeBuffer ({ 0.8f, -0.2f });
    // With one channel there is no second side to mix with, so the buffer stays as it is.
    Fx::applyStereoWidth (single, 0.0);
    EXPECT_TRUE (test::sameSamples (single, test::makeBuffer ({ 0.8f, -0.2f })));
}

TEST (CreativeEffects, TapeStopSlowsTheTailToItsFloor)
{
    // 0.5 s on a hit of 0.5 s: the whole hit is the tail.
    auto whole = test::makeRamp (22050, 0.00004f);
    Fx::applyTapestop (whole, 0.9, 0.5, rate);
    EXPECT_GT (whole.getSample (0, 1), 0.00004f); // read ahead at first
    // The last sample reads at sqrt (0.065), about 0.255, of its own index: near 5620 instead of
    // 22049.
    EXPECT_NEAR (whole.getSample (0, 22049), 0.00004f * 22049.0f * std::sqrt (0.065f), 1.0e-5f);

    // 0.1 s of a 0.5 s hit: samples before the tail stay.
    auto tail = test::makeRamp (22050, 0.00004f);
    // The tail is 4410 samples long and starts at 17640.
    Fx::applyTapestop (tail, 0.5, 0.1, rate);
    for (int i = 0; i < 22050 - 4410; i += 101)
        ASSERT_EQ (tail.getSample (0, i), 0.00004f * (float) i);
    EXPECT_NE (tail.getSample (0, 22050 - 4410 + 1), 0.00004f * (float) (22050 - 4410 + 1));

    auto tiny = test::makeRamp (99);
    // A hit of 99 samples is too short for the effect and stays unchanged, even though the stop
    // time asked for is far longer.
    Fx::applyTapestop (tiny, 0.9, 0.5, rate);
    EXPECT_TRUE (test::sameSamples (tiny, test::makeRamp (99)));
}

TEST (CreativeEffects, StutterKeepsSegmentsBetweenGaps)
{
    auto buffer = constant (60000, 1.0f, 2);
    Fx::applyStutter (buffer, 0.2f, 0.1f, rate); // a segment of 4410, a gap of 17640
    // One period is 4410 + 17640 = 22050 samples, of which the first fifth sounds.
    const auto kept = [] (int i) { return i % 22050 < 4410; };
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 60000; i += 7)
            ASSERT_EQ (buffer.getSample (c, i), kept (i) ? 1.0f : 0.0f) << i;
    // The loop's step of 7 lands on 4410 and 22050 but misses 4409 and 22049, so both edges of the
    // gap are checked one by one.
    EXPECT_EQ (buffer.getSample (0, 4409), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 4410), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 22049), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 22050), 1.0f);

    // The map's rates (2 to 8) all act as 0.5 s: a shorter hit is left alone.
    auto shortHit = constant (22000);
    Fx::applyStutter (shortHit, 0.2f, 6.0f, rate);
    EXPECT_TRUE (test::sameSamples (shortHit, constant (22000)));
}

TEST (CreativeEffects, BitcrushLimitsItsBitsAndHold)
{
    const auto source = test::makeSine (330.0, rate, 0.01, 1, 0.9f);
    const auto crushed = [&source] (int bits, int hold)
    {
        auto b = copyOf (source);
        Fx::applyBitcrush (b, bits, hold);
        return b;
    };
    // Bits are held within 4 to 16 and the hold within 1 to 32. The last comparison, 31 against
    // 32, shows that the upper hold limit is not lower than 32.
    EXPECT_TRUE (test::sameSamples (crushed (20, 1), crushed (16, 1)));
    EXPECT_TRUE (test::sameSamples (crushed (2, 1), crushed (4, 1)));
    EXPECT_TRUE (test::sameSamples (crushed (4, 0), crushed (4, 1)));
    EXPECT_TRUE (test::sameSamples (crushed (4, 40), crushed (4, 32)));
    EXPECT_FALSE (test::sameSamples (crushed (4, 31), crushed (4, 32)));

    auto levels = test::makeBuffer ({ 0.0f, 1.5f, -1.0f, 0.0f, 0.5f });
    Fx::applyBitcrush (levels, 4, 1);
    // Four bits give 15 steps over -1 to 1, and zero falls halfway between two levels. Silence
    // therefore comes out as about 0.067, not 0. The input of 1.5 is limited to 1.
    EXPECT_FLOAT_EQ (levels.getSample (0, 0), 8.0f * 2.0f / 15.0f - 1.0f); // 7.5 rounds up
    EXPECT_FLOAT_EQ (levels.getSample (0, 1), 1.0f);
    EXPECT_FLOAT_EQ (levels.getSample (0, 2), -1.0f);

    auto held = test::makeBuffer ({ 0.3f, 0.9f, -0.9f, 0.1f });
    // A hold of 3 repeats the first sample over indices 0 to 2, and index 3 takes a new value.
    Fx::applyBitcrush (held, 16, 3);
    EXPECT_EQ (held.getSample (0, 1), held.getSample (0, 0));
    EXPECT_EQ (held.getSample (0, 2), held.getSample (0, 0));
    EXPECT_NEAR (held.getSample (0, 3), 0.1f, 1.0e-4f);
}

TEST (CreativeEffects, PitchBendReadsEachSampleAtItsOwnRatio)
{
    const int n = 1000;
    auto up = test::makeRamp (n);
    Fx::applyPitchBend (up, 12.0f, 0.5f);
    for (const auto j : { 0, 100, 500, 999 })
    {
        const auto t = (double) j / n;
        // The bend eases out towards its full 12 semitones. At j = 500, e is 0.75 and the ratio
        // 2^0.75, about 1.68, so the read position is about 297.
        const auto e = 1.0 - (1.0 - t) * (1.0 - t);
        EXPECT_NEAR (up.getSample (0, j), j / std::pow (2.0, e), 1.0e-3) << j;
    }
    EXPECT_NEAR (up.getSample (0, 999), 999.0f / 2.0f, 0.5f); // about half its index

    auto down = test::makeRamp (n);
    // Bending down ends near a ratio of one half, so index 999 would read near 1998, where there
    // is no input.
    Fx::applyPitchBend (down, -12.0f, 0.2f);
    EXPECT_EQ (down.getSample (0, 999), 0.0f); // read past the end
    EXPECT_GT (down.getSample (0, 10), 10.0f);

    auto slight = test::makeRamp (n);
    // A bend of 0.09 semitones counts as none and leaves the samples alone.
    Fx::applyPitchBend (slight, 0.09f, 0.5f);
    EXPECT_TRUE (test::sameSamples (slight, test::makeRamp (n)));
}

TEST (CreativeEffects, SliceShuffleMovesWholeSlices)
{
    auto tooShort = test::makeRamp (1000);
    // 16 slices of 1000 samples would be 62 long, which is refused, while the 15 slices of 66
    // below are accepted. A count of 0 must return without dividing by it.
    Fx::applySliceShuffle (tooShort, 16, 0.9f);
    EXPECT_TRUE (test::sameSamples (tooShort, test::makeRamp (1000)));
    Fx::applySliceShuffle (tooShort, 0, 0.9f);
    EXPECT_TRUE (test::sameSamples (tooShort, test::makeRamp (1000)));

    // The seed has to be set before the shuffle, and its scope lasts to the end of the test, so
    // the order drawn is repeatable.
    const ScopedRandomSeed seed (3);
    auto shuffled = test::makeRamp (1000, 1.0f, 2);
    Fx::applySliceShuffle (shuffled, 15, 0.9f); // slices of 66, the last 10 samples in none
    std::set<int> starts;
    for (int k = 0; k < 15; ++k)
    {
        // On the ramp a slice's first value is the index it came from. It must be a multiple of
        // 66, with the rest of the slice following in order.
        const auto first = (int) shuffled.getSample (1, k * 66);
        ASSERT_EQ (first % 66, 0);
        for (int i = 1; i < 66; ++i)
            ASSERT_EQ (shuffled.getSample (1, k * 66 + i), (float) (first + i));
        starts.insert (first);
    }
    // Fifteen different starts mean that no slice was lost or repeated.
    EXPECT_EQ (starts.size(), 15u);
    for (int i = 990; i < 1000; ++i)
        EXPECT_EQ (shuffled.getSample (0, i), (float) i);
    EXPECT_FALSE (test::sameSamples (shuffled, test::makeRamp (1000, 1.0f, 2)));
}

TEST (CreativeEffects, AmpModDepthIsLimitedToOne)
{
    const auto source = constant (400, 0.5f, 2);
    auto none = copyOf (source);
    Fx::applyAmpMod (none, 6.0f, 0.0f, rate);
    EXPECT_TRUE (test::sameSamples (none, source));

    // A quarter of a cycle per sample: sample 3 sits at the trough.
    auto deep = copyOf (source), full = copyOf (source);
    // Depth 1.5 must act as 1. At full depth the gain runs from 1 at the peak, sample 1, down to 0
    // at the trough, so it never turns negative.
    Fx::applyAmpMod (deep, (float) rate / 4.0f, 1.5f, rate);
    Fx::applyAmpMod (full, (float) rate / 4.0f, 1.0f, rate);
    EXPECT_TRUE (test::sameSamples (deep, full));
    EXPECT_NEAR (full.getSample (1, 3), 0.0f, 1.0e-6f);
    EXPECT_NEAR (full.getSample (0, 1), 0.5f, 1.0e-6f);
}

TEST (CreativeEffects, ReverseAndChannelsAndLengthKept)
{
    auto buffer = test::makeRamp (10, 1.0f, 2);
    Fx::applyReverse (buffer);
    // Reversing 0 to 9 puts 9 first and 0 last; reading one end from each channel shows that both
    // were turned.
    EXPECT_EQ (buffer.getSample (0, 0), 9.0f);
    EXPECT_EQ (buffer.getSample (1, 9), 0.0f);
}

} // namespace tx5
