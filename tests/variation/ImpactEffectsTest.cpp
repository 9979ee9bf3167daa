/*
 * Checks the engine's single effects on small generated buffers, outside the chain that renders a
 * variation. An engine is built for a sample rate, an effect changes a copy of the source in
 * place, and the result is compared with the untouched source or with a reference. The reference
 * is either worked out by hand from an impulse or built from simpler effects, as gate and shimmer
 * are from the massive reverb. Where the samples can't show a setting, the captured log does.
 */
#include "variation/ImpactVariationEngine.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{

namespace
{
// A decaying 440 Hz tone with a different level in every channel.
juce::AudioBuffer<float> tone (int channels, int samples, double rate = 44100.0)
{
    // Channel c peaks near 0.5 - 0.1 * c, so 0.5 on the left and 0.4 on the right. The difference
    // gives a stereo tone a side signal and exposes swapped channels. The sine starts at phase 0,
    // so sample 0 is silent.
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (float) ((0.5 - 0.1 * c) * std::exp (-i / (0.2 * rate))
                                             * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / rate)));
    return buffer;
}

juce::AudioBuffer<float> impulse (int channels, int samples, float level = 1.0f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    // A new JUCE buffer holds undefined samples, and the tests rely on exact zeros after the
    // impulse.
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, 0, level);
    return buffer;
}

// Compares bit for bit without tolerance, so a match means the effect left the samples alone or
// took the same arithmetic path. The channel must exist in both buffers.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    if (a.getNumSamples() != b.getNumSamples())
        return false;
    for (int i = 0; i < a.getNumSamples(); ++i)
        if (a.getSample (channel, i) != b.getSample (channel, i))
            return false;
    return true;
}

bool sameBuffers (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The channel counts must agree first, because the loop below reads b with the channel indices
    // of a.
    if (a.getNumChannels() != b.getNumChannels())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (! sameSamples (a, b, c))
            return false;
    return true;
}

juce::AudioBuffer<float> copyOf (const juce::AudioBuffer<float>& source)
{
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (source);
    return copy;
}

// An engine whose effects run at the given rate.
std::unique_ptr<ImpactVariationEngine> engineAt (double rate)
{
    // The target is there to pass on the rate; the tests hand their own buffers to the effects.
    // The rate turns seconds into samples, so 0.01 s is 80 samples at 8000 Hz.
    auto engine = std::make_unique<ImpactVariationEngine>();
    engine->setTarget (impulse (1, 64), rate);
    return engine;
}
} // namespace

TEST (ImpactEffects, PitchShiftKeepsTheLength)
{
    const auto engine = engineAt (44100.0);
    const auto source = tone (1, 1000);

    // A ratio this close to 1 must return the input exactly, without resampling it.
    auto nearUnity = copyOf (source);
    engine->applyPitchShift (nearUnity, 1.005);
    EXPECT_TRUE (sameBuffers (nearUnity, source));

    auto up = copyOf (source);
    engine->applyPitchShift (up, 2.0);
    ASSERT_EQ (up.getNumSamples(), 1000);
    // Output k reads the source at k * ratio. At ratio 2, output 499 reads sample 998 and output
    // 500 would read past the end, so the second half is silence.
    for (int k = 0; k < 500; ++k)
        ASSERT_FLOAT_EQ (up.getSample (0, k), source.getSample (0, 2 * k)) << k;
    for (int k = 500; k < 1000; ++k)
        ASSERT_EQ (up.getSample (0, k), 0.0f) << k;

    auto down = copyOf (source);
    engine->applyPitchShift (down, 0.5);
    ASSERT_EQ (down.getNumSamples(), 1000);
    // At ratio 0.5 the odd outputs fall halfway between two source samples, so the exact
    // comparison covers the even ones. Output 999 reads position 499.5, which shows that the
    // stretched copy fills the buffer to its end.
    for (int k = 0; k < 1000; k += 2)
        ASSERT_FLOAT_EQ (down.getSample (0, k), source.getSample (0, k / 2)) << k;
    EXPECT_NE (down.getSample (0, 999), 0.0f);
}

TEST (ImpactEffects, MassiveReverbBlendsTheFirstTwoChannels)
{
    const auto engine = engineAt (22050.0);
    const auto source = impulse (3, 20000, 0.8f);

    auto dryOnly = copyOf (source);
    engine->applyMassiveReverb (dryOnly, 0.9, 0.8, 0.0);
    EXPECT_TRUE (sameBuffers (dryOnly, source));

    test::LogCapture log;
    auto full = copyOf (source);
    // Even at mix 1.0 half of the signal stays dry, as the logged gains of 0.50 and 0.50 show.
    engine->applyMassiveReverb (full, 0.9, 0.8, 1.0);
    EXPECT_TRUE (log.contains ("[TARGET][TARGET][TARGET] [Impact] Processed STEREO reverb"));
    EXPECT_TRUE (log.contains ("[TARGET][TARGET][TARGET] [Impact] Applied 50/50 wet/dry blend - wetGain=0.50, dryGain=0.50"));
    EXPECT_TRUE (sameSamples (full, source, 2)) << "the third channel stays dry";
    for (int c = 0; c < 2; ++c)
    {
        float tail = 0.0f;
        // Sample 0 carries the dry impulse, so the search starts at 1, where the source is silent
        // and any level comes from the reverb.
        for (int i = 1; i < full.getNumSamples(); ++i)
            tail = std::max (tail, std::abs (full.getSample (c, i)));
        EXPECT_GT (tail, 0.001f) << "channel " << c << " rings";
    }

    auto mono = impulse (1, 20000, 0.8f);
    log.clear();
    engine->applyMassiveReverb (mono, 0.9, 0.8, 1.0);
    EXPECT_TRUE (log.contains ("[TARGET][TARGET][TARGET] [Impact] Processed MONO reverb"));
    EXPECT_EQ (mono.getNumChannels(), 1);
    EXPECT_NE (mono.getSample (0, 5000), 0.0f);
}

TEST (ImpactEffects, GateReverbCutsWithAShortFade)
{
    const auto engine = engineAt (44100.0);
    const auto source = tone (2, 100000);
    auto reference = copyOf (source);
    // The reference is the plain reverb with the same size and mix and 0.9 as its second setting.
    // The exact match below also needs the reverb to start afresh on each call, with no ringing
    // left from this one.
    engine->applyMassiveReverb (reference, 0.8, 0.9, 0.6);

    auto gated = copyOf (source);
    // The 0.2 is a share of the buffer, not seconds: 0.2 * 100000 opens the gate for 20000
    // samples. A linear fade of 1000 samples follows, with gain 0.5 at k = 500, and from 21000 on
    // there is silence.
    engine->applyGateReverb (gated, 0.8, 0.2, 0.6);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ (gated.getSample (c, i), reference.getSample (c, i)) << i;
        for (int k = 0; k < 1000; ++k)
            ASSERT_FLOAT_EQ (gated.getSample (c, 20000 + k), reference.getSample (c, 20000 + k) * (1.0f - k / 1000.0f));
        for (int i = 21000; i < 100000; ++i)
            ASSERT_EQ (gated.getSample (c, i), 0.0f) << i;
    }
}

TEST (ImpactEffects, ShimmerLayersAPitchedCopy)
{
    const auto engine = engineAt (22050.0);
    const auto source = tone (2, 8000, 22050.0);
    auto reverberated = copyOf (source);
    engine->applyMassiveReverb (reverberated, 0.8, 0.9, 0.5);
    auto pitched = copyOf (reverberated);
    // The pitch shift works on the reverberated signal, not on the dry one. At ratio 1.5 the copy
    // runs out after about 8000 / 1.5 = 5333 samples, so the end of the shimmer is 0.7 of the
    // reverb alone.
    engine->applyPitchShift (pitched, 1.5);

    auto shimmer = copyOf (source);
    engine->applyShimmerReverb (shimmer, 0.8, 0.5, 1.5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < shimmer.getNumSamples(); i += 37)
            ASSERT_FLOAT_EQ (shimmer.getSample (c, i), 0.3f * pitched.getSample (c, i) + 0.7f * reverberated.getSample (c, i));
}

TEST (ImpactEffects, LongDelayLimitsItsSettings)
{
    struct Case
    {
        double time, feedback;
        const char* line;
    };
    // Time is held between 10 and 900 ms and feedback to at most 0.85. The last case checks the
    // conversion, 0.5 * 44100 = 22050 samples. The 50000 samples below have room for the longest
    // delay, 0.9 * 44100 = 39690.
    const Case cases[] {
        { 0.005, 0.5, "Delay: 10.0ms, feedback=0.50" },
        { 1.2, 0.5, "Delay: 900.0ms, feedback=0.50" },
        { 0.3, 0.95, "Delay: 300.0ms, feedback=0.85" },
        { 0.5, 0.5, "Delay samples: 22050 / 50000" },
    };
    const auto engine = engineAt (44100.0);
    for (const auto& c : cases)
    {
        // A new capture for each case keeps a line logged by an earlier case from satisfying this
        // one.
        test::LogCapture log;
        auto buffer = tone (1, 50000);
        engine->applyLongDelay (buffer, c.time, c.feedback, 0.5);
        EXPECT_TRUE (log.contains (c.line)) << c.line;
    }
}

TEST (ImpactEffects, LongDelayEchoesAndStaysWithinFullScale)
{
    const auto engine = engineAt (8000.0); // 10 ms = 80 samples
    auto echoes = impulse (2, 400);
    engine->applyLongDelay (echoes, 0.01, 0.5, 1.0);
    for (int c = 0; c < 2; ++c)
    {
        // Mix 1.0 again means half dry and half wet: 0.5 of the impulse at 0, 0.5 of the first
        // echo at 80, then 0.5 * 0.5 = 0.25 at 160 after one pass through the feedback.
        EXPECT_FLOAT_EQ (echoes.getSample (c, 0), 0.5f);
        EXPECT_FLOAT_EQ (echoes.getSample (c, 80), 0.5f);
        EXPECT_FLOAT_EQ (echoes.getSample (c, 160), 0.25f);
        EXPECT_EQ (echoes.getSample (c, 40), 0.0f);
    }

    juce::AudioBuffer<float> loud (1, 4000);
    // The square wave repeats every 80 samples, exactly the delay, so all echoes add up in phase.
    // With feedback limited to 0.85 their sum would climb towards 1 / (1 - 0.85), about 6.7, if
    // the effect did not bound its output.
    for (int i = 0; i < loud.getNumSamples(); ++i)
        loud.setSample (0, i, (i / 40) % 2 == 0 ? 1.0f : -1.0f);
    engine->applyLongDelay (loud, 0.01, 0.95, 1.0);
    for (int i = 0; i < loud.getNumSamples(); ++i)
        ASSERT_LE (std::abs (loud.getSample (0, i)), 1.0f) << i;
}

TEST (ImpactEffects, PingPongCrossesSidesAndFallsBackOnMono)
{
    const auto engine = engineAt (8000.0);

    auto stereo = impulse (2, 1000);
    stereo.setSample (1, 0, 0.0f); // left only
    engine->applyPingPongDelay (stereo, 0.01, 0.5, 1.0);
    // Unlike the long delay, this effect keeps the dry impulse at full level. The echoes halve
    // with the feedback of 0.5 while they change sides.
    EXPECT_FLOAT_EQ (stereo.getSample (0, 0), 1.0f);
    EXPECT_FLOAT_EQ (stereo.getSample (1, 80), 0.5f) << "the first echo lands on the right";
    EXPECT_EQ (stereo.getSample (0, 80), 0.0f);
    EXPECT_FLOAT_EQ (stereo.getSample (0, 160), 0.25f) << "the second back on the left";

    const auto source = tone (1, 1000, 8000.0);
    auto pingPong = copyOf (source);
    auto longDelay = copyOf (source);
    engine->applyPingPongDelay (pingPong, 0.02, 0.6, 0.5);
    engine->applyLongDelay (longDelay, 0.02, 0.6, 0.5);
    EXPECT_TRUE (sameBuffers (pingPong, longDelay));

    const auto wide = tone (2, 1000, 8000.0);
    // At 8000 Hz these are 1000, 4000 and 0 samples. A delay as long as the buffer has no place
    // for an echo, and such calls must leave the dry level alone too.
    for (const auto time : { 0.125, 0.5, 0.0 }) // 1000 samples, beyond it, no echo
    {
        auto unchanged = copyOf (wide);
        engine->applyPingPongDelay (unchanged, time, 0.6, 0.5);
        EXPECT_TRUE (sameBuffers (unchanged, wide)) << time;
    }
}

TEST (ImpactEffects, ReverseDelayMixesAReversedLayer)
{
    const auto engine = engineAt (8000.0);
    const auto source = impulse (3, 400);

    auto dryOnly = copyOf (source);
    engine->applyReverseDelay (dryOnly, 0.01, 0.0);
    EXPECT_TRUE (sameBuffers (dryOnly, source));

    auto wet = copyOf (source);
    engine->applyReverseDelay (wet, 0.01, 1.0);
    for (int c = 0; c < 2; ++c)
    {
        // The long delay turns the impulse into 0.5 at 0 and 0.5 at 80. Reversal moves sample i to
        // 399 - i, which gives 399 and 319. The zero at sample 0 shows that no dry signal remains
        // at mix 1.0.
        EXPECT_FLOAT_EQ (wet.getSample (c, 399), 0.5f) << "the delayed impulse, reversed";
        EXPECT_FLOAT_EQ (wet.getSample (c, 399 - 80), 0.5f);
        EXPECT_EQ (wet.getSample (c, 0), 0.0f);
    }
    EXPECT_FLOAT_EQ (wet.getSample (2, 0), 0.5f) << "a third channel is delayed, not reversed";
}

TEST (ImpactEffects, StereoWidthOnMidAndSide)
{
    const auto engine = engineAt (44100.0);
    const auto source = tone (2, 500);

    auto widest = copyOf (source);
    auto five = copyOf (source);
    engine->applyStereoWidth (widest, 8.0);
    engine->applyStereoWidth (five, 5.0);
    // A width of 8 gives the same samples as 5, so the setting is capped.
    EXPECT_TRUE (sameBuffers (widest, five));

    auto mono = copyOf (source);
    engine->applyStereoWidth (mono, 0.0);
    // Width 0 removes the side signal, which leaves the mid on both channels.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (mono.getSample (0, i), mono.getSample (1, i));

    auto equal = tone (1, 500);
    juce::AudioBuffer<float> twin (2, 500);
    twin.copyFrom (0, 0, equal, 0, 0, 500);
    twin.copyFrom (1, 0, equal, 0, 0, 500);
    const auto twinCopy = copyOf (twin);
    // Two equal channels have no side signal, so widening has nothing to scale and must return
    // them bit for bit.
    engine->applyStereoWidth (twin, 3.0);
    EXPECT_TRUE (sameBuffers (twin, twinCopy));

    auto single = tone (1, 500);
    engine->applyStereoWidth (single, 3.0);
    EXPECT_TRUE (sameBuffers (single, tone (1, 500)));
}

} // namespace tx5
