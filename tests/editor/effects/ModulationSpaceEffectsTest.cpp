/*
 * Runs the chorus, flanger, phaser, tremolo, delay and reverb through the interface they share,
 * with the factory building them from their type names. The tests go from the disabled state, over
 * parameter defaults and limits, to allocations on the audio path and the decay of an impulse at
 * extreme settings. A TraceCapture is set up before the effects are created and so outlives them.
 * The decay tests reach their effect through Subject, which holds a chain of one and decides
 * whether audio takes the chain or goes straight to the effect.
 */
#include "editor/effects/DynamicEffectsProcessor.h"
#include "editor/effects/EffectFactory.h"

#include "AllocationCounter.h"
#include "EffectTestSignals.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
// The type is the factory's key and also the suffix of the test name; the name is what getName
// must return.
struct Row
{
    const char* type;
    const char* name;
};

const Row rows[] = { { "chorus", "Chorus" }, { "flanger", "Flanger" }, { "phaser", "Phaser" },
                     { "tremolo", "Tremolo" }, { "delay", "Delay" },     { "reverb", "Reverb" } };

class ModulationSpaceRow : public ::testing::TestWithParam<Row>
{
};

TEST_P (ModulationSpaceRow, IsCreatedDisabledAndLeavesAudioAndLengthAloneWhileDisabled)
{
    test::TraceCapture quiet;
    auto processor = createEffectProcessor (GetParam().type);
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getName(), GetParam().name);
    EXPECT_FALSE (processor->isEnabled());

    const auto input = test::makeNoise (2, 1024, 0.9f);
    // Neither prepared nor enabled yet: process must hand the buffer back untouched even before
    // the first prepare.
    auto fresh = input;
    processor->process (fresh);
    EXPECT_TRUE (test::bitIdentical (fresh, input));

    processor->prepare (test::effectSpec (44100.0, 1024, 2));
    // Switching on first makes the checks below cover the way back to disabled, and not just the
    // initial state.
    processor->setEnabled (true);
    processor->setEnabled (false);
    auto whole = input;
    processor->process (whole);
    EXPECT_TRUE (test::bitIdentical (whole, input));
    auto block = input;
    processor->processRealtime (block);
    EXPECT_TRUE (test::bitIdentical (block, input));
    EXPECT_EQ (processor->getParameter ("no_such_parameter"), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (EffectFactory, ModulationSpaceRow, ::testing::ValuesIn (rows),
                          [] (const auto& info) { return std::string (info.param.type); });

TEST (ModulationSpaceParameters, StartAtTheirDefaultsAndAreClampedToTheirRanges)
{
    test::TraceCapture quiet;
    struct Range
    {
        const char* type;
        const char* id;
        float defaultValue, minValue, maxValue;
    };
    const Range ranges[] = {
        { "chorus", "rate", 1.0f, 0.01f, 20.0f },
        { "chorus", "depth", 0.25f, 0.0f, 1.0f },
        { "chorus", "centre_delay", 7.0f, 1.0f, 100.0f },
        { "chorus", "feedback", 0.0f, -0.95f, 0.95f },
        { "chorus", "mix", 0.5f, 0.0f, 1.0f },
        { "flanger", "rate", 0.5f, 0.1f, 10.0f },
        { "flanger", "depth", 1.0f, 0.0f, 1.0f },
        { "flanger", "centre_delay", 2.0f, 1.0f, 10.0f },
        { "flanger", "feedback", 0.7f, -1.0f, 1.0f },
        { "flanger", "mix", 0.5f, 0.0f, 1.0f },
        { "phaser", "rate", 1.0f, 0.1f, 10.0f },
        { "phaser", "depth", 1.0f, 0.0f, 1.0f },
        { "phaser", "centre_frequency", 1300.0f, 200.0f, 5000.0f },
        { "phaser", "feedback", 0.7f, -0.95f, 0.95f },
        { "phaser", "mix", 0.5f, 0.0f, 1.0f },
        { "tremolo", "rate", 4.0f, 0.1f, 20.0f },
        { "tremolo", "depth", 0.5f, 0.0f, 1.0f },
        { "tremolo", "phase", 0.0f, 0.0f, 1.0f },
        { "tremolo", "stereo_phase", 0.0f, 0.0f, 1.0f },
        { "tremolo", "waveform", 0.0f, 0.0f, 3.0f },
        { "delay", "delay_ms", 250.0f, 1.0f, 4000.0f },
        { "delay", "feedback", 0.3f, 0.0f, 0.95f },
        { "delay", "mix", 0.3f, 0.0f, 1.0f },
        { "delay", "tempo_sync", 1.0f, 0.0f, 1.0f },
        { "delay", "bpm", 120.0f, 1.0f, 300.0f },
        { "delay", "note_division_index", 2.0f, 0.0f, 14.0f },
        { "delay", "extend_tail", 1.0f, 0.0f, 1.0f },
        { "reverb", "room_size", 0.5f, 0.0f, 1.0f },
        { "reverb", "damping", 0.5f, 0.0f, 1.0f },
        { "reverb", "width", 1.0f, 0.0f, 1.0f },
        { "reverb", "wet_level", 0.33f, 0.0f, 1.0f },
        { "reverb", "dry_level", 0.4f, 0.0f, 1.0f },
    };
    for (const auto& r : ranges)
    {
        // A new processor for each row keeps the default readable, since the row before has pushed
        // its own parameter to the maximum.
        auto processor = createEffectProcessor (r.type);
        const auto where = std::string (r.type) + "." + r.id;
        EXPECT_EQ (processor->getParameter (r.id), r.defaultValue) << where;
        // The offset of 100 lands outside the range at both ends. For the chorus rate, -99.99 must
        // read back as 0.01 and 120 as 20: such values are clamped, not rejected.
        processor->setParameter (r.id, r.minValue - 100.0f);
        EXPECT_EQ (processor->getParameter (r.id), r.minValue) << where;
        processor->setParameter (r.id, r.maxValue + 100.0f);
        EXPECT_EQ (processor->getParameter (r.id), r.maxValue) << where;
    }

    auto delay = createEffectProcessor ("delay");
    // Switches are stored as exactly 0 or 1, and 0.5 itself counts as on: 0.49 reads back as 0,
    // 0.5 as 1.
    for (const auto* id : { "tempo_sync", "extend_tail" })
        for (const auto& [value, expected] : { std::pair { 0.49f, 0.0f }, { 0.5f, 1.0f }, { 0.7f, 1.0f } })
        {
            delay->setParameter (id, value);
            EXPECT_EQ (delay->getParameter (id), expected) << id << " " << value;
        }
}

//==============================================================================
TEST (ModulationSpaceRealtime, NeverAllocates)
{
    if (! test::ScopedAllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns malloc";
    test::TraceCapture quiet;
    // Applied after a round, so the first round runs on the defaults and the second on these
    // values.
    const std::pair<const char*, std::vector<std::pair<const char*, float>>> changes[] = {
        { "chorus", { { "rate", 5.0f }, { "centre_delay", 40.0f } } },
        { "flanger", { { "feedback", -1.0f } } },
        { "phaser", { { "centre_frequency", 4000.0f }, { "feedback", 0.95f } } },
        { "tremolo", { { "waveform", 3.0f } } },
        { "delay", { { "delay_ms", 4000.0f }, { "tempo_sync", 0.0f }, { "feedback", 0.95f } } },
        { "reverb", { { "room_size", 1.0f }, { "wet_level", 1.0f } } },
    };
    for (const auto& [type, settings] : changes)
    {
        auto processor = createEffectProcessor (type);
        processor->prepare (test::effectSpec (44100.0, 512, 2));
        processor->setEnabled (true);
        auto device = test::makeNoise (2, 2048, 0.9f);
        for (int round = 0; round < 2; ++round)
        {
            // The phaser's guard resets it on a bad sample: that path too.
            device.setSample (0, 700, std::numeric_limits<float>::quiet_NaN());
            {
                // The scope holds just the block loop, so setParameter and the planting of the bad
                // sample are not counted. Sample 700 falls in the second block (512 to 1023),
                // which leaves blocks to run both before and after it.
                test::ScopedAllocationCounter allocations;
                for (int start = 0; start + 512 <= device.getNumSamples(); start += 512)
                {
                    // The view points into the device buffer instead of copying it, and two
                    // channel pointers fit in storage inside AudioBuffer, so building it adds
                    // nothing to the count.
                    juce::AudioBuffer<float> view (device.getArrayOfWritePointers(), 2, start, 512);
                    processor->processRealtime (view);
                }
                EXPECT_EQ (allocations.count(), 0) << type << " round " << round;
            }
            for (const auto& [id, value] : settings)
                processor->setParameter (id, value);
        }
    }
}

//==============================================================================
struct ExtremeCase
{
    const char* type;
    std::vector<std::pair<const char*, float>> parameters;
    bool viaChain; // the chorus and the flanger rely on the chain's flush of denormals
};

// gtest finds this by argument-dependent lookup and uses it in its messages; without it the struct
// would be printed as raw bytes.
void PrintTo (const ExtremeCase& c, std::ostream* os)
{
    *os << c.type;
}

/** One effect at its extreme settings, run alone or through a chain that holds only it. */
class Subject
{
public:
    // The chain is built in both modes, because it holds the processor that effect() returns. The
    // settings go in before the effect is enabled, so no audio runs on the defaults.
    explicit Subject (const ExtremeCase& c) : viaChain_ (c.viaChain)
    {
        chain_.prepare (test::effectSpec (44100.0, 512, 2));
        chain_.addEffect ("fx", c.type);
        for (const auto& [id, value] : c.parameters)
            chain_.setEffectParameter ("fx", id, value);
        chain_.setEffectEnabled ("fx", true);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        viaChain_ ? chain_.process (buffer) : effect().process (buffer);
    }

    void processRealtime (juce::AudioBuffer<float>& buffer)
    {
        viaChain_ ? chain_.processRealtime (buffer) : effect().processRealtime (buffer);
    }

    // The constructor adds exactly one effect, so the front entry is the one under test.
    EffectProcessor& effect() { return *chain_.getEntries().front().processor; }

private:
    DynamicEffectsProcessor chain_;
    bool viaChain_;
};

class ModulationSpaceSafety : public ::testing::TestWithParam<ExtremeCase>
{
protected:
    /** Invalid or subnormal samples in the buffer. */
    static int badSamples (const juce::AudioBuffer<float>& buffer)
    {
        int bad = 0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto x = buffer.getSample (c, i);
                // isfinite rules out NaN and infinity; FP_SUBNORMAL picks out nonzero values below
                // the smallest normal float, about 1.2e-38. An exact zero is neither, so silence
                // counts as 0.
                bad += (! std::isfinite (x) || std::fpclassify (x) == FP_SUBNORMAL) ? 1 : 0;
            }
        return bad;
    }

    /** A reset effect gives exact zeros for silence. */
    static void expectSilenceAfterReset (Subject& subject)
    {
        // The reset goes to the effect itself even in chain mode, while the silence after it takes
        // the Subject's usual path. A leftover in a delay line or filter would show as a nonzero
        // sample.
        subject.effect().reset();
        juce::AudioBuffer<float> silence (2, 512);
        silence.clear();
        subject.processRealtime (silence);
        EXPECT_EQ (silence.getMagnitude (0, 512), 0.0f);
        // The same buffer goes on to the whole form, whose result is measured over the length it
        // then has, not over the 512 samples put in.
        subject.process (silence);
        EXPECT_EQ (silence.getMagnitude (0, silence.getNumSamples()), 0.0f);
    }

    test::TraceCapture quiet_;
};

TEST_P (ModulationSpaceSafety, AnImpulseThenTwentySecondsOfSilenceStayFiniteAndNormal)
{
    // 1723 x 512 is 882176 samples, or 20.004 s at 44100 Hz; 1722 blocks would fall just short.
    constexpr int blocks = 1723; // 20 s in 512-sample blocks
    Subject realtime (GetParam());
    int bad = 0;
    float loudest = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        if (b == 0)
        {
            block.setSample (0, 0, 1.0f);
            block.setSample (1, 0, 1.0f);
        }
        realtime.processRealtime (block);
        bad += badSamples (block);
        loudest = std::max (loudest, block.getMagnitude (0, 512));
    }
    EXPECT_EQ (bad, 0);
    // An effect that put out nothing would pass the check for bad samples, so the impulse must
    // also be heard somewhere.
    EXPECT_GT (loudest, 0.01f);
    expectSilenceAfterReset (realtime);

    // A second Subject starts without the first one's state and gets the same signal in one call,
    // far longer than the 512 samples the chain was prepared for.
    Subject whole (GetParam());
    juce::AudioBuffer<float> buffer (2, blocks * 512);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    whole.process (buffer);
    EXPECT_EQ (badSamples (buffer), 0);
    expectSilenceAfterReset (whole);
}

INSTANTIATE_TEST_SUITE_P (
    EffectsAtExtremes, ModulationSpaceSafety,
    ::testing::Values (ExtremeCase { "delay", { { "feedback", 0.95f } }, false },
                       ExtremeCase { "reverb", { { "room_size", 1.0f }, { "damping", 0.0f } }, false },
                       ExtremeCase { "phaser", { { "feedback", 0.95f } }, false },
                       ExtremeCase { "flanger", { { "feedback", 1.0f } }, true },
                       ExtremeCase { "chorus", { { "feedback", 0.95f }, { "depth", 1.0f } }, true },
                       ExtremeCase { "tremolo", { { "depth", 1.0f }, { "rate", 20.0f } }, false }),
    [] (const auto& info) { return std::string (info.param.type); });

} // namespace
} // namespace tx5::tx4juce
