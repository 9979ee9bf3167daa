/*
 * Calls the effects of FastSimpleVariationEngine one at a time on short test signals and compares
 * the samples with values worked out by hand or read through readBufferAtPositions. An effect
 * edits the buffer it is given, so a test works on a copy and keeps the dry signal for comparison.
 * The fixture starts with a target set and the transient shield off. The target matters even so,
 * because the shield takes the position of the attack from it: shield tests set a new target
 * before they read the transient.
 */
#include "variation/FastSimpleVariationEngine.h"

#include "DynamicTestSignals.h"
#include "core/RandomSeed.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "VariationTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

class FastSimpleEffects : public ::testing::Test
{
protected:
    FastSimpleEffects()
    {
        setTarget (test::makeSine (220.0, rate, 1.0, 2, 0.5f));
        setShield (false);
    }

    void setTarget (const juce::AudioBuffer<float>& target) { engine.setTarget (target, rate); }

    // Starts from default toggles on each call, so the other switches return to their defaults and
    // just the shield is chosen here.
    void setShield (bool on)
    {
        EffectToggles toggles;
        toggles.intelligentPreserveTransients = on;
        engine.setEffectToggles (toggles);
    }

    static juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& source)
    {
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (source);
        return copy;
    }

    // Read positions for resampling at a fixed step: steps (3, 0.8) gives 0, 0.8 and 1.6. Each is
    // a product, not a running sum, so rounding errors do not add up.
    static std::vector<double> steps (int count, double step)
    {
        std::vector<double> positions ((size_t) count);
        for (int k = 0; k < count; ++k)
            positions[(size_t) k] = k * step;
        return positions;
    }

    FastSimpleVariationEngine engine;
    const juce::AudioBuffer<float> sine = test::makeSine (220.0, rate, 1.0, 2, 0.5f);
};

// Samples start to end of the target's attack change by 0.3 of the unshielded change under the shield.
void expectShieldedAttack (const juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& shielded,
                           const juce::AudioBuffer<float>& full, const TransientInfo& transient)
{
    // A failed ASSERT leaves just this helper, not the calling test. It keeps the loop from
    // judging a hit without a strong attack.
    ASSERT_TRUE (transient.strong);
    for (int i = transient.start; i <= transient.end; ++i)
    {
        const auto d = dry.getSample (0, i);
        // Compares the changes, not the samples: with dry 0.5 and full 0.9 the shield must give
        // 0.5 + 0.3 * 0.4 = 0.62.
        EXPECT_NEAR (shielded.getSample (0, i) - d, 0.3f * (full.getSample (0, i) - d), 1e-5) << i;
    }
    // By 400 samples (about 9 ms) past the attack the shield must have let go. The buffers have to
    // reach that far.
    const auto after = transient.end + 400;
    EXPECT_FLOAT_EQ (shielded.getSample (0, after), full.getSample (0, after));
}
} // namespace

TEST_F (FastSimpleEffects, PitchShiftQuantisesAndKeepsTheLength)
{
    const auto n = sine.getNumSamples();
    auto down = copyOf (sine);
    engine.applyPitchShift (down, 0.8); // 55125 samples, cut back
    EXPECT_TRUE (test::sameSamples (down, engine.readBufferAtPositions (sine, steps (n, 0.8))));

    auto up = copyOf (sine);
    engine.applyPitchShift (up, 1.2); // 36750 samples and 7350 zeros
    const auto read = engine.readBufferAtPositions (sine, steps (36750, 1.2));
    ASSERT_EQ (up.getNumSamples(), n);
    EXPECT_EQ (up.getSample (1, 36749), read.getSample (1, 36749));
    EXPECT_EQ (up.getMagnitude (36750, n - 36750), 0.0f);

    // Pairs of a requested ratio and the one it acts as. They fit a grid of 0.2 held between 0.6
    // and 1.4: 1.25 is 6.25 steps and goes to 6, which is 1.2, while 2.0 stops at the upper limit.
    for (const auto& [ratio, actsAs] : std::vector<std::pair<double, double>> { { 2.0, 1.4 }, { 0.3, 0.6 }, { 1.25, 1.2 },
                                                                                { 0.65, 0.6 }, { 0.96, 1.0 } })
    {
        auto a = copyOf (sine), b = copyOf (sine);
        engine.applyPitchShift (a, ratio);
        engine.applyPitchShift (b, actsAs);
        // A direct request for 1.0 falls within the skip near 1 and leaves the buffer alone,
        // whereas 0.96 gets past it and is still resampled at step 1.0. The reference is therefore
        // read explicitly.
        if (actsAs == 1.0)
            b = engine.readBufferAtPositions (sine, steps (n, 1.0));
        EXPECT_TRUE (test::sameSamples (a, b)) << ratio;
    }

    // 1.04 quantises to 1.0: every sample read at its own position, the last under the end clamp.
    auto near = copyOf (sine);
    const test::LogCapture capture;
    engine.applyPitchShift (near, 1.04);
    for (const auto i : { 0, 1000, n - 2 })
        EXPECT_EQ (near.getSample (0, i), sine.getSample (0, i));
    EXPECT_TRUE (capture.lines().contains ("[FastSimple] Pitch shift: 1.040x"));
    EXPECT_TRUE (capture.lines().contains ("[FastSimple] Quantized to: 1.000x"));

    auto unchanged = copyOf (sine);
    // The skip looks at the requested ratio, not the quantised one: 1.04 and 1.009 both quantise
    // to 1.0, but just the second leaves the buffer untouched.
    engine.applyPitchShift (unchanged, 1.009);
    EXPECT_TRUE (test::sameSamples (unchanged, sine));
}

TEST_F (FastSimpleEffects, TimeStretchIsLimitedToTenPercent)
{
    auto longer = copyOf (sine), shorter = copyOf (sine), limit = copyOf (sine);
    // Unlike the pitch shift, the stretch changes the length, to 44100 / factor. 1.5 is held to
    // 1.1, and 40090.9 comes out as 40091.
    engine.applyTimeStretch (shorter, 1.5);
    EXPECT_EQ (shorter.getNumSamples(), 40091);
    engine.applyTimeStretch (limit, 1.1);
    EXPECT_TRUE (test::sameSamples (shorter, limit));
    engine.applyTimeStretch (longer, 0.5);
    EXPECT_EQ (longer.getNumSamples(), 49000);
    // The stretch is plain resampling at step 0.9, so pitch moves together with length.
    EXPECT_TRUE (test::sameSamples (longer, engine.readBufferAtPositions (sine, steps (49000, 0.9))));
}

TEST_F (FastSimpleEffects, DistortionDrivesTheWaveshaper)
{
    auto buffer = test::makeBuffer ({ 1.0f, -0.5f, 0.0f });
    auto untouched = copyOf (buffer);
    engine.applyDistortion (untouched, 0.0);
    EXPECT_TRUE (test::sameSamples (untouched, buffer));

    engine.applyDistortion (buffer, 0.5);
    // Amount 0.5 scales by 1.4 both before and after tanh, so 1.0 becomes about 1.24. The effect
    // itself does not hold peaks within 1.0.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), std::tanh (1.4f) * 1.4f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1), std::tanh (-0.7f) * 1.4f);
    EXPECT_EQ (buffer.getSample (0, 2), 0.0f);
}

TEST_F (FastSimpleEffects, TheShieldSparesTheAttackOfAStrongKick)
{
    const auto kick = test::makeKick (rate, 0.3);
    setTarget (kick);
    const auto& transient = engine.getTransient();

    for (const auto effect : { 0, 1, 2 })
    {
        SCOPED_TRACE (effect);
        auto full = copyOf (kick), shielded = copyOf (kick);
        // Both runs share these settings, so the shield is the one difference between them. The
        // bitcrush keeps its rate reduction at 1.0, so no sample is held over from a neighbour.
        const auto apply = [this, effect] (juce::AudioBuffer<float>& b)
        {
            if (effect == 0)
                engine.applyDistortion (b, 0.3);
            else if (effect == 1)
                engine.applyBitcrush (b, 3.0, 1.0);
            else
                engine.applyFrequencyShift (b, 80.0);
        };
        setShield (false);
        apply (full);
        setShield (true);
        apply (shielded);
        expectShieldedAttack (kick, shielded, full, transient);
    }
}

TEST_F (FastSimpleEffects, FrequencyShiftSignHasNoEffect)
{
    auto up = copyOf (sine), down = copyOf (sine);
    engine.applyFrequencyShift (up, 100.0);
    engine.applyFrequencyShift (down, -100.0);
    for (int i = 0; i < up.getNumSamples(); i += 97)
        EXPECT_NEAR (up.getSample (0, i), down.getSample (0, i), 1e-5) << i;
    // Without this check an effect that did nothing would pass the comparison above.
    EXPECT_FALSE (test::sameSamples (up, sine));

    auto tiny = copyOf (sine);
    engine.applyFrequencyShift (tiny, -0.09);
    EXPECT_TRUE (test::sameSamples (tiny, sine));
}

TEST_F (FastSimpleEffects, TapeStop)
{
    // 99 samples are too few for the effect, although a duration longer than the hit is accepted
    // further down.
    auto shortHit = test::makeSine (220.0, rate, 99.0 / rate);
    const auto before = copyOf (shortHit);
    engine.applyTapestop (shortHit, 0.8, 0.3);
    EXPECT_TRUE (test::sameSamples (shortHit, before));

    // The tail of 0.3 s slows; what comes before it stays.
    auto hit = copyOf (sine);
    engine.applyTapestop (hit, 0.8, 0.3);
    // 0.3 s is 13230 samples, so the tail starts at 44100 - 13230 = 30870.
    const auto tailStart = hit.getNumSamples() - (int) (0.3 * rate);
    for (int i = 0; i < tailStart; i += 101)
        EXPECT_EQ (hit.getSample (0, i), sine.getSample (0, i));
    EXPECT_NE (hit.getSample (0, tailStart + 8000), sine.getSample (0, tailStart + 8000));
    EXPECT_LT (std::abs (hit.getSample (0, hit.getNumSamples() - 1)), 0.01f);

    // A duration longer than the hit slows it from its first sample.
    auto whole = test::makeSine (220.0, rate, 0.05);
    const auto dry = copyOf (whole);
    engine.applyTapestop (whole, 0.8, 10.0);
    EXPECT_EQ (whole.getSample (0, 0), dry.getSample (0, 0)); // the crossfade starts dry
    EXPECT_NE (whole.getSample (0, 100), dry.getSample (0, 100));
}

TEST_F (FastSimpleEffects, StutterRepeatsTheLoudestChunk)
{
    // Chunk 5512 at rate 16; candidates 0, 1378 and 2756; the burst makes 1378 the loudest.
    auto hit = test::makeSilence (1, 8820);
    // The burst fills exactly one chunk from 1378, so the candidates at 0 and 2756 hold just 4134
    // of its samples each. Its uneven pattern exposes a copy that is off by one sample.
    for (int i = 1378; i < 1378 + 5512; ++i)
        hit.setSample (0, i, 0.01f * (float) ((i * 7) % 13));
    const auto dry = copyOf (hit);
    test::LogCapture capture;
    engine.applyStutter (hit, 16.0, 0.25);
    EXPECT_TRUE (capture.lines().contains ("[FastSimple] Stutter: rate=16.0, length=0.25"));
    EXPECT_TRUE (capture.lines().contains ("[FastSimple] Stutter: best chunk at 1378, chunk size=5512"));
    // Length 0.25 of 8820 is the last 2205 samples, so index 6615 must equal dry sample 1378. The
    // chunk is longer than this stretch, so no second repeat begins.
    for (int i = 8820 - 2205; i < 8820; ++i)
        ASSERT_EQ (hit.getSample (0, i), dry.getSample (0, 1378 + i - (8820 - 2205))) << i;
    for (int i = 0; i < 8820 - 2205; i += 17)
        ASSERT_EQ (hit.getSample (0, i), dry.getSample (0, i));

    capture.clear();
    // In silence the candidates tie, and the first one wins.
    auto silence = test::makeSilence (2, 8820);
    engine.applyStutter (silence, 16.0, 0.5);
    EXPECT_TRUE (capture.lines().contains ("[FastSimple] Stutter: best chunk at 0, chunk size=5512"));
    EXPECT_EQ (silence.getMagnitude (0, 8820), 0.0f);
}

TEST_F (FastSimpleEffects, Bitcrush)
{
    const auto values = test::makeBuffer ({ 0.3f, -0.2f, 0.7f, 0.11f, -0.9f, 0.5f, 0.25f });
    auto untouched = copyOf (values);
    const test::LogCapture capture;
    engine.applyBitcrush (untouched, 16.0, 1.0);
    EXPECT_TRUE (test::sameSamples (untouched, values));
    EXPECT_TRUE (capture.lines().contains ("[FastSimple] Bitcrush: bits=16.0, SR reduction=1.00"));

    auto crushed = copyOf (values);
    // The fraction of the bit depth is dropped: 8.9 counts as 8, hence 2^8 levels. 0.3 * 256 =
    // 76.8 rounds to 77, giving 77 / 256.
    engine.applyBitcrush (crushed, 8.9, 1.0); // 256 levels
    for (int i = 0; i < values.getNumSamples(); ++i)
        EXPECT_EQ (crushed.getSample (0, i), std::round (values.getSample (0, i) * 256.0f) / 256.0f);

    auto held = copyOf (values);
    // 1 / 0.3 = 3.33 gives a hold of 3. The exact match below also shows that 16 bits skips the
    // rounding, since 0.3 is no multiple of 1 / 65536.
    engine.applyBitcrush (held, 16.0, 0.3); // every third sample held
    const std::vector<int> source { 0, 0, 0, 3, 3, 3, 6 };
    for (int i = 0; i < values.getNumSamples(); ++i)
        EXPECT_EQ (held.getSample (0, i), values.getSample (0, source[(size_t) i]));
}

TEST_F (FastSimpleEffects, PitchBendOfZeroReadsOneAhead)
{
    auto bent = copyOf (sine);
    // A bend of zero is not a pass-through: the read position moves on before the first read, so
    // output k takes source k + 1.
    engine.applyPitchBend (bent, 0.0, 0.5);
    const auto n = sine.getNumSamples();
    for (int k = 0; k < n - 2; k += 53)
        EXPECT_EQ (bent.getSample (1, k), sine.getSample (1, k + 1));
    // Positions n - 1 and n both meet the end clamp, which is why the last two output samples
    // share one value.
    const auto clamped = engine.readBufferAtPositions (sine, { (double) n });
    EXPECT_EQ (bent.getSample (0, n - 2), clamped.getSample (0, 0));
    EXPECT_EQ (bent.getSample (0, n - 1), clamped.getSample (0, 0));

    auto up = copyOf (sine), down = copyOf (sine);
    engine.applyPitchBend (up, 6.0, 0.2);
    engine.applyPitchBend (down, -6.0, 0.8);
    EXPECT_EQ (up.getNumSamples(), n);
    EXPECT_FALSE (test::sameSamples (up, down));
}

TEST_F (FastSimpleEffects, SliceShuffle)
{
    // Each sample holds its own index, so the first sample of a slice tells where it came from.
    const auto ramp = [] (int n)
    {
        juce::AudioBuffer<float> b (1, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, (float) i);
        return b;
    };
    for (const auto slices : { 9, 0, -3 }) // more slices than samples, or fewer than one
    {
        auto small = ramp (8);
        engine.applySliceShuffle (small, slices, 1.0);
        EXPECT_TRUE (test::sameSamples (small, ramp (8))) << slices;
    }

    // Intensity 0 still swaps once: some seeds move exactly two slices, none moves more.
    int moved = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed)
    {
        const ScopedRandomSeed fixed (seed);
        auto b = ramp (402);
        engine.applySliceShuffle (b, 4, 0.0);
        int changed = 0;
        // Four slices of 402 samples start 100 apart, with the 2 spare samples in the last.
        // Swapping two different slices changes two of these starts; swapping a slice with itself
        // changes none.
        for (int k = 0; k < 4; ++k)
            changed += b.getSample (0, k * 100) != (float) (k * 100) ? 1 : 0;
        EXPECT_TRUE (changed == 0 || changed == 2) << seed;
        moved += changed == 2 ? 1 : 0;
        EXPECT_EQ (b.getNumSamples(), 402);
    }
    EXPECT_GT (moved, 0);

    // The last slice is the longer one and lands where the order puts it.
    const ScopedRandomSeed fixed (3);
    auto b = ramp (402);
    engine.applySliceShuffle (b, 4, 1.0);
    std::vector<float> firsts;
    for (int k = 0; k < 4; ++k)
        firsts.push_back (b.getSample (0, k * 100));
    // Sorting removes the order the seed gave and leaves the check that each slice start turns up
    // exactly once.
    std::sort (firsts.begin(), firsts.end());
    EXPECT_EQ (firsts, (std::vector<float> { 0.0f, 100.0f, 200.0f, 300.0f }));
}

TEST_F (FastSimpleEffects, AmpModStartsAtHalfDepth)
{
    auto ones = test::makeBuffer (std::vector<float> (1000, 1.0f), 2);
    // The LFO is (sin + 1) / 2, so it starts at 0.5 and the gain at 1 - 0.6 + 0.5 * 0.6 = 0.7.
    engine.applyAmpMod (ones, 8.0, 0.6);
    EXPECT_FLOAT_EQ (ones.getSample (0, 0), 0.7f);
    EXPECT_FLOAT_EQ (ones.getSample (1, 0), 0.7f);

    // With the shield, the depth falls in the attack of a strong hit.
    const auto kick = test::makeKick (rate, 0.3);
    setTarget (kick);
    setShield (true);
    const auto start = engine.getTransient().start;
    // An input of ones makes the output the gain curve itself. It is as long as the kick, so the
    // attack lies inside it.
    auto gains = test::makeBuffer (std::vector<float> ((size_t) kick.getNumSamples(), 1.0f));
    engine.applyAmpMod (gains, 8.0, 0.6);
    const auto lfo = (std::sin ((float) start / 44100.0f * (float) (juce::MathConstants<double>::twoPi * 8.0)) + 1.0f) * 0.5f;
    // The shield leaves 0.3 of the depth, 0.18, so the gain in the attack stays between 0.82 and
    // 1.0.
    const auto d = 0.6f * 0.3f;
    EXPECT_NEAR (gains.getSample (0, start), 1.0f - d + lfo * d, 1e-6);
}

TEST_F (FastSimpleEffects, NoiseIsAddedAtTheLevel)
{
    auto silence = test::makeSilence (2, 20000);
    engine.applyNoise (silence, 0.05);
    // No seed is set: over 20000 samples the RMS settles near the level, and 0.003 leaves room for
    // chance.
    const auto rms = silence.getRMSLevel (0, 0, 20000);
    EXPECT_NEAR (rms, 0.05f, 0.003f);
    auto none = test::makeSilence (1, 100);
    engine.applyNoise (none, 0.0009);
    EXPECT_EQ (none.getMagnitude (0, 100), 0.0f);
}

} // namespace tx5
