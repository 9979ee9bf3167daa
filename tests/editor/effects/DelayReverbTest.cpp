/*
 * Feeds impulses and noise to the delay and the reverb and checks the echoes, the tail and the
 * state carried between calls. process() lengthens the buffer by the tail, while processRealtime()
 * keeps its size and must give the same samples at the start. The delay tests compare against
 * positions and levels worked out by hand; with the defaults, mix and feedback are both 0.3, so
 * echo n has the level 0.3 to the power n. The last tests run the effects inside a
 * DynamicEffectsProcessor chain.
 */
#include "editor/effects/DelayReverb.h"
#include "editor/effects/DynamicEffectsProcessor.h"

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

// A single 1 at the start of each channel, so whatever follows it in the output was made by the
// effect.
juce::AudioBuffer<float> impulse (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, 0, 1.0f);
    return buffer;
}

using Settings = std::vector<std::pair<const char*, float>>;

// Prepares before setting parameters and enables last; the block size is 512, with one channel
// unless told otherwise.
template <typename Processor>
void setUp (Processor& processor, const Settings& settings, int channels = 1, double sampleRate = rate)
{
    test::TraceCapture quiet;
    processor.prepare (test::effectSpec (sampleRate, 512, channels));
    for (const auto& [id, value] : settings)
        processor.setParameter (id, value);
    processor.setEnabled (true);
}

// Looks at channel 0 only; the first of equally loud samples wins, and a silent stretch gives back
// its start.
int loudestIndex (const juce::AudioBuffer<float>& buffer, int from)
{
    int index = from;
    for (int i = from; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, index)))
            index = i;
    return index;
}

//==============================================================================
TEST (Delay, DefaultsGiveEchoesAnEighthNoteApartAndATailOfSixOfThem)
{
    test::TraceCapture quiet;
    DelayProcessor delay;
    setUp (delay, {});
    auto buffer = impulse (1, 1000);
    delay.process (buffer);
    // Six delays of 11025 samples, a quarter of a second each, make 66150.
    ASSERT_EQ (buffer.getNumSamples(), 1000 + 66150);

    const std::pair<int, float> echoes[] = { { 0, 0.7f },       { 11025, 0.3f },          { 22050, 0.09f },
                                             { 33075, 0.027f }, { 44100, 0.0081f },       { 55125, 0.00243f },
                                             { 66150, 0.000729f } };
    double energy = 0.0;
    for (const auto& [index, value] : echoes)
    {
        EXPECT_NEAR (buffer.getSample (0, index), value, 1e-6f) << index;
        energy += (double) value * value;
    }
    // The energy of the whole buffer must match that of the seven expected samples; a stray sample
    // adds its square, so one above about 0.00003 is noticed.
    double total = 0.0;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        total += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
    EXPECT_NEAR (total, energy, 1e-9) << "nothing but the echoes";
}

TEST (Delay, TheTailHoldsTheEchoesUntilOneIsSixtyDecibelsDown)
{
    test::TraceCapture quiet;
    struct Case
    {
        Settings settings;
        int growth;
    };
    // The tail runs to the first echo n at which feedback to the power n is at most 0.001. For 0.3
    // that is 6 (0.00073) and for 0.5 it is 10 (0.00098); for 0.95 it would be 135, so the limit
    // of 32 echoes applies.
    const Case cases[] = {
        { {}, 66150 },
        { { { "feedback", 0.0f } }, 0 },
        { { { "feedback", 0.95f } }, 32 * 11025 },
        { { { "feedback", 2.0f } }, 32 * 11025 },
        { { { "feedback", 0.5f } }, 10 * 11025 },
        { { { "extend_tail", 0.4f } }, 0 },
        { { { "note_division_index", 10.0f } }, 6 * 33075 },
    };
    for (const auto& [settings, growth] : cases)
    {
        DelayProcessor delay;
        setUp (delay, settings, 2);
        EXPECT_EQ (delay.tailSamples(), growth);
        auto buffer = impulse (2, 300);
        delay.process (buffer);
        EXPECT_EQ (buffer.getNumSamples(), 300 + growth);
        EXPECT_EQ (buffer.getNumChannels(), 2);
    }
}

TEST (Delay, MixOneLeavesOnlyTheEchoes)
{
    test::TraceCapture quiet;
    DelayProcessor delay;
    setUp (delay, { { "mix", 1.0f } });
    auto buffer = impulse (1, 100);
    delay.process (buffer);
    // With the dry signal gone, the samples before the first echo have to be exactly zero. That
    // echo comes at full level, and the feedback is first felt in the second.
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 11025), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 11025), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 22050), 0.3f);
}

TEST (Delay, TimesComeFromTheNoteDivisionOrTheMillisecondsWithinFourSeconds)
{
    test::TraceCapture quiet;
    struct Case
    {
        Settings settings;
        int echoAt;
        int growth;
    };
    // With tempo_sync off the time comes from delay_ms: 5000 ms is clamped to 4000, which is 4 x
    // 44100 = 176400 samples. At 60 bpm division 10 is one and a half beats, so 1.5 s or 66150
    // samples.
    const Case cases[] = {
        { { { "tempo_sync", 0.0f }, { "delay_ms", 5000.0f } }, 176400, 6 * 176400 },
        { { { "tempo_sync", 0.0f }, { "delay_ms", 100.0f } }, 4410, 6 * 4410 },
        { { { "bpm", 60.0f }, { "note_division_index", 10.0f } }, 66150, 6 * 66150 },
        // 6000 ms plays at the line's four seconds, while the tail is still reckoned from 6000 ms.
        { { { "bpm", 10.0f }, { "note_division_index", 0.0f } }, 176400, 6 * 264600 },
    };
    for (const auto& [settings, echoAt, growth] : cases)
    {
        DelayProcessor delay;
        setUp (delay, settings);
        auto buffer = impulse (1, 10);
        delay.process (buffer);
        EXPECT_EQ (buffer.getNumSamples(), 10 + growth) << echoAt;
        // The search starts at 1 to skip the dry impulse; after that the first echo is the
        // loudest, as feedback shrinks the later ones.
        EXPECT_EQ (loudestIndex (buffer, 1), echoAt);
        EXPECT_FLOAT_EQ (buffer.getSample (0, echoAt), 0.3f);
    }

    // The clamping is done by setParameter() itself, so no prepare() is needed. Fractions of the
    // division index are cut off, 2.5 to 2, and 14 is the highest index.
    DelayProcessor delay;
    delay.setParameter ("delay_ms", 5000.0f);
    EXPECT_EQ (delay.getParameter ("delay_ms"), 4000.0f);
    delay.setParameter ("delay_ms", 0.0f);
    EXPECT_EQ (delay.getParameter ("delay_ms"), 1.0f);
    delay.setParameter ("note_division_index", 2.5f);
    EXPECT_EQ (delay.getParameter ("note_division_index"), 2.0f);
    delay.setParameter ("note_division_index", 40.0f);
    EXPECT_EQ (delay.getParameter ("note_division_index"), 14.0f);
}

TEST (Delay, TheEchoesRunOnIntoTheNextBuffer)
{
    test::TraceCapture quiet;
    DelayProcessor delay;
    setUp (delay, {});
    juce::AudioBuffer<float> buffer (1, 1);
    buffer.setSample (0, 0, 1.0f);
    delay.process (buffer);
    ASSERT_EQ (buffer.getNumSamples(), 66151);

    juce::AudioBuffer<float> next (1, 20000);
    next.clear();
    delay.process (next);
    // The seventh echo, below the tail's 60 dB.
    EXPECT_NEAR (next.getMagnitude (0, 0, 20000), std::pow (0.3f, 7.0f), 1e-8f);
    // The echo is due at 7 x 11025 = 77175, and the first buffer ended after 66151 samples, so it
    // lies at 77175 - 66151 = 11024 here.
    EXPECT_EQ (loudestIndex (next, 0), 11024);
}

TEST (Delay, LeavesAudioAloneUntilPreparedAndChannelsBeyondThePreparedOnes)
{
    test::TraceCapture quiet;
    DelayProcessor delay;
    delay.setEnabled (true);
    const auto input = test::makeNoise (2, 256, 0.5f);
    auto unprepared = input;
    delay.process (unprepared);
    delay.processRealtime (unprepared);
    EXPECT_TRUE (test::bitIdentical (unprepared, input));

    // Prepared for one channel but given two; the extra channel keeps its samples and is padded
    // with silence to the new length.
    delay.prepare (test::effectSpec (rate, 512, 1));
    auto wide = input;
    delay.process (wide);
    ASSERT_EQ (wide.getNumSamples(), 256 + 66150);
    EXPECT_TRUE (std::equal (input.getReadPointer (1), input.getReadPointer (1) + 256, wide.getReadPointer (1)));
    EXPECT_EQ (wide.getMagnitude (1, 256, 66150), 0.0f);
    // The input is 256 samples long, so at 11025 the dry sound is over and only the echo of sample
    // 0 remains.
    EXPECT_FLOAT_EQ (wide.getSample (0, 11025), 0.3f * input.getSample (0, 0));
}

TEST (SpaceEffects, InvalidSamplesAreRemovedAndReportedOncePerCall)
{
    test::TraceCapture quiet;
    for (const auto& [type, line] : { std::pair { "delay", "[DELAY] Sanitized invalid samples" },
                                      { "reverb", "[REVERB] Sanitized invalid samples" } })
    {
        test::LogCapture log;
        DelayProcessor delay;
        ReverbProcessor reverb;
        EffectProcessor& processor = juce::String (type) == "delay" ? (EffectProcessor&) delay : reverb;
        setUp (processor, {}, 2);
        auto buffer = test::makeNoise (2, 2048, 0.3f);
        // A non-finite sample that got into the feedback would return in the later output, so the
        // tail is checked as well as the first 2048 samples.
        buffer.setSample (0, 100, std::numeric_limits<float>::infinity());
        processor.process (buffer);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << type << " " << c << " " << i;
        EXPECT_EQ (log.lines(), juce::StringArray (line));

        auto block = test::makeNoise (2, 512, 0.3f);
        block.setSample (1, 7, std::numeric_limits<float>::quiet_NaN());
        processor.processRealtime (block);
        EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 512))) << type;
        EXPECT_EQ (log.lines().size(), 1) << "the audio-thread form does not log";
    }
}

//==============================================================================
TEST (Reverb, ProcessesMonoAndStereoAndLeavesOtherChannelCountsAlone)
{
    for (const auto channels : { 1, 2, 4 })
    {
        ReverbProcessor reverb;
        setUp (reverb, {}, channels);
        const auto input = test::makeNoise (channels, 1000, 0.5f);
        auto output = input;
        reverb.process (output);
        ASSERT_EQ (output.getNumChannels(), channels);
        juce::AudioBuffer<float> head (output.getArrayOfWritePointers(), channels, 0, 1000);
        if (channels == 4)
        {
            EXPECT_TRUE (test::bitIdentical (head, input));
            // Even untouched audio gets one block of 256, the silent one that ends the tail.
            EXPECT_EQ (output.getNumSamples(), 1000 + 256);
            EXPECT_EQ (output.getMagnitude (1000, 256), 0.0f);
        }
        else
        {
            EXPECT_FALSE (test::bitIdentical (head, input)) << channels;
            EXPECT_GT (output.getNumSamples(), 1000 + 256) << channels;
        }
    }
}

TEST (Reverb, WithoutWetLevelKeepsTheLength)
{
    ReverbProcessor reverb;
    setUp (reverb, { { "wet_level", 0.0f } }, 2);
    const auto input = test::makeNoise (2, 1000, 0.5f);
    auto output = input;
    reverb.process (output);
    EXPECT_EQ (output.getNumSamples(), 1000);
    // The dry level of 0.4 is JUCE's gain of 0.8, reached after its 10 ms glide.
    EXPECT_NEAR (output.getSample (0, 999), 0.8f * input.getSample (0, 999), 1e-6f);
}

TEST (Reverb, TheTailStopsAtTheFirstQuietBlock)
{
    ReverbProcessor reverb;
    setUp (reverb, {}, 2);
    // 100 ms: the reverberation has begun when the buffer ends.
    auto buffer = impulse (2, 4410);
    reverb.process (buffer);
    const auto tail = buffer.getNumSamples() - 4410;
    // The tail is rendered in blocks of 256 and ends with the first whose peak is under 0.001;
    // that quiet block stays in the buffer, so the loop stops short of it.
    ASSERT_EQ (tail % 256, 0);
    ASSERT_GT (tail, 256);
    EXPECT_LT (tail, 441000);
    for (int start = 4410; start + 256 < buffer.getNumSamples(); start += 256)
        ASSERT_GE (buffer.getMagnitude (start, 256), 0.001f) << start;
    EXPECT_LT (buffer.getMagnitude (buffer.getNumSamples() - 256, 256), 0.001f);
}

TEST (Reverb, ALongReverberationIsCutAtTenSeconds)
{
    ReverbProcessor reverb;
    setUp (reverb, { { "room_size", 1.0f }, { "damping", 0.0f }, { "wet_level", 1.0f } }, 2);
    auto buffer = test::makeNoise (2, 22050, 1.0f);
    reverb.process (buffer);
    // Ten seconds are 441000 samples or 1722.7 blocks; the limit is met with whole blocks, 1723 x
    // 256 = 441088.
    EXPECT_EQ (buffer.getNumSamples(), 22050 + 441088);
    EXPECT_GE (buffer.getMagnitude (buffer.getNumSamples() - 256, 256), 0.001f) << "still ringing";
}

TEST (Reverb, TheNextBufferContinuesFromTheEndOfTheTail)
{
    // One reverb renders a tail and then goes on with silence, the other gets the same input in a
    // single call. Exact equality shows that rendering the tail neither resets nor repeats any
    // state.
    ReverbProcessor withTail;
    ReverbProcessor straight;
    setUp (withTail, {}, 2);
    setUp (straight, {}, 2);
    auto first = impulse (2, 100);
    withTail.process (first);
    juce::AudioBuffer<float> second (2, 3000);
    second.clear();
    withTail.process (second);

    // The same sound as one long buffer through the audio-thread form, which renders no tail.
    const auto length = first.getNumSamples() + 3000;
    auto whole = impulse (2, length);
    straight.processRealtime (whole);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (std::equal (first.getReadPointer (c), first.getReadPointer (c) + first.getNumSamples(),
                                 whole.getReadPointer (c)));
        EXPECT_TRUE (std::equal (second.getReadPointer (c), second.getReadPointer (c) + 3000,
                                 whole.getReadPointer (c, first.getNumSamples())));
    }
}

TEST (Reverb, ParametersAreClampedToZeroToOne)
{
    ReverbProcessor reverb;
    for (const auto* id : { "room_size", "damping", "width", "wet_level", "dry_level" })
    {
        reverb.setParameter (id, 1.5f);
        EXPECT_EQ (reverb.getParameter (id), 1.0f) << id;
        reverb.setParameter (id, -0.5f);
        EXPECT_EQ (reverb.getParameter (id), 0.0f) << id;
    }
}

//==============================================================================
TEST (SpaceEffectsInTheChain, AnEffectAfterTheDelaySeesTheLongerBuffer)
{
    test::TraceCapture quiet;
    DynamicEffectsProcessor chain;
    chain.prepare (test::effectSpec (rate, 512, 2));
    // The effects run in the order they are added; the gate gets the delay's 512 + 66150 samples,
    // not the 512 that came in.
    chain.addEffect ("echo", "delay");
    chain.addEffect ("gate", "noise_gate");
    // With the threshold at 1 even the input's peak of 0.5 is below it, so the gate reduces the
    // whole buffer.
    chain.setEffectParameter ("gate", "threshold", 1.0f);
    chain.setEffectParameter ("gate", "reduction", 3.0f);
    chain.setEffectEnabled ("echo", true);
    chain.setEffectEnabled ("gate", true);

    auto buffer = test::makeNoise (2, 512, 0.0f);
    buffer.setSample (0, 0, 0.5f);
    chain.process (buffer);
    ASSERT_EQ (buffer.getNumSamples(), 512 + 66150);
    // The gate takes every sample below 1 down to a tenth, the echoes in the tail too.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.1f * 0.7f * 0.5f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 11025), 0.1f * 0.3f * 0.5f);
    // Index 66150 lies in the appended part, where a gate working on the old length would have
    // left the echo ten times louder.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 66150), 0.1f * std::pow (0.3f, 6.0f) * 0.5f);
}

TEST (SpaceEffectsInTheChain, TheAudioThreadFormGivesTheStartOfTheWholeRenderWithoutATail)
{
    test::TraceCapture quiet;
    for (const auto* type : { "delay", "reverb" })
    {
        DynamicEffectsProcessor whole;
        DynamicEffectsProcessor blocks;
        for (auto* chain : { &whole, &blocks })
        {
            chain->prepare (test::effectSpec (rate, 512, 2));
            chain->addEffect ("fx", type);
            chain->setEffectEnabled ("fx", true);
        }
        // 20480 samples reach past the delay's first echo at 11025, so blocks later than the
        // impulse's have something to show.
        constexpr int length = 40 * 512;
        auto expected = impulse (2, length);
        whole.process (expected);
        ASSERT_GT (expected.getNumSamples(), length) << type;

        auto output = impulse (2, length);
        for (int start = 0; start < length; start += 512)
        {
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, 512);
            blocks.processRealtime (view);
        }
        ASSERT_EQ (output.getNumSamples(), length);
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE (std::equal (output.getReadPointer (c), output.getReadPointer (c) + length,
                                     expected.getReadPointer (c)))
                << type << " channel " << c;
        // The impulse lies in the first block, so sound after sample 512 can only come from state
        // kept between calls.
        EXPECT_GT (output.getMagnitude (512, length - 512), 0.001f) << type << ": the state carried the sound on";
    }
}

} // namespace
} // namespace tx5::tx4juce
