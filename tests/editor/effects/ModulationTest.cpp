/*
 * Pins down how the chorus, flanger and phaser prepare themselves, trace their steps and get
 * through failures, and which gains the tremolo applies. The trace is the main witness:
 * TraceCapture collects the lines in order, while ThrowingTrace turns a chosen line into an
 * exception and so makes a failure happen at that point inside the effect. Whole-buffer process
 * calls may prepare and trace, processRealtime calls may not. Audio is mostly compared bit for bit
 * with a second processor or the untouched input, whereas the tremolo is fed a constant 1 and read
 * as a gain curve.
 */
#include "editor/effects/EffectFactory.h"
#include "editor/effects/Modulation.h"

#include "EffectTestSignals.h"
#include "support/LogCapture.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tx5::tx4juce
{
namespace
{
using Lines = std::vector<std::string>;

/** Records the trace and throws from the first line that contains the fragment (that line is not recorded). */
class ThrowingTrace
{
public:
    // The sink runs inside the effect's own trace call, so the exception comes out in the middle
    // of the effect's code, at the line that holds the fragment. That is how the tests reach error
    // handling that ordinary input would not.
    ThrowingTrace (std::string fragment, std::function<void()> thrower)
        : fragment_ (std::move (fragment)), thrower_ (std::move (thrower)),
          sink_ ([this] (const std::string& line)
                 {
                     if (! thrown_ && line.find (fragment_) != std::string::npos)
                     {
                         // Set before the call, since the thrower leaves by exception. Later lines
                         // are then recorded even if they hold the fragment, so the effect's error
                         // report gets through.
                         thrown_ = true;
                         thrower_();
                     }
                     lines_.push_back (line);
                 })
    {
    }

    const Lines& lines() const { return lines_; }
    bool contains (const std::string& line) const { return std::find (lines_.begin(), lines_.end(), line) != lines_.end(); }

private:
    std::string fragment_;
    std::function<void()> thrower_;
    bool thrown_ = false;
    Lines lines_;
    // Declared last: the lambda uses the members above, so they must exist before the sink is
    // installed and outlive it on destruction.
    ScopedTraceSink sink_;
};

void throwBoom() { throw std::runtime_error ("boom"); }
// Not a std::exception, so it gets past a catch of that type and lands in the handler for unknown
// exceptions.
void throwInt() { throw 7; }

std::unique_ptr<SelfPreparingModulation> makeModulation (const char* type)
{
    auto processor = createEffectProcessor (type);
    return std::unique_ptr<SelfPreparingModulation> (dynamic_cast<SelfPreparingModulation*> (processor.release()));
}

// The type is the factory's key; the tag is the text in square brackets at the head of the
// effect's trace lines, so chorus goes with [CHORUS].
struct ModulationType
{
    const char* type;
    const char* tag;
};

class SelfPreparing : public ::testing::TestWithParam<ModulationType>
{
protected:
    std::string line (const std::string& text) const { return std::string ("[") + GetParam().tag + "] " + text; }
};

TEST_P (SelfPreparing, PreparesItselfWhenUnpreparedOrGivenALongerBlockOrOtherChannels)
{
    test::TraceCapture trace;
    auto processor = makeModulation (GetParam().type);
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (trace.lines(), Lines { line ("Constructor: initialized with default parameters") });
    processor->setEnabled (true);
    trace.clear();

    const auto input = test::makeNoise (2, 512, 0.5f);
    auto output = input;
    processor->process (output);
    auto lines = trace.lines();
    ASSERT_GE (lines.size(), 2u);
    EXPECT_EQ (lines[0], line ("Re-prepare needed: prepared(ch=0, maxBlock=0) vs buffer(ch=2, block=512)"));
    // 44100 is the rate used when no prepare has named one.
    EXPECT_EQ (lines[1], line ("prepare() called with sampleRate=44100, maxBlockSize=512, numChannels=2"));
    EXPECT_TRUE (processor->isPrepared());
    EXPECT_FALSE (test::bitIdentical (output, input)) << "processed after preparing itself";

    trace.clear();
    auto longer = test::makeNoise (2, 1024, 0.5f);
    processor->process (longer);
    lines = trace.lines();
    ASSERT_GE (lines.size(), 2u);
    EXPECT_EQ (lines[0], line ("Re-prepare needed: prepared(ch=2, maxBlock=512) vs buffer(ch=2, block=1024)"));
    EXPECT_EQ (lines[1], line ("prepare() called with sampleRate=44100, maxBlockSize=1024, numChannels=2"));

    trace.clear();
    auto shorter = test::makeNoise (2, 256, 0.5f);
    processor->process (shorter);
    EXPECT_EQ (trace.count ("Re-prepare needed"), 0) << "a shorter block fits";

    // The channel count must match exactly, in contrast to the block length, so mono after stereo
    // prepares again. The block limit does not shrink with it: it stays at the larger of 1024 and
    // 256, hence maxBlockSize=1024 with numChannels=1.
    auto mono = test::makeNoise (1, 256, 0.5f);
    processor->process (mono);
    EXPECT_EQ (trace.count (line ("Re-prepare needed: prepared(ch=2, maxBlock=1024) vs buffer(ch=1, block=256)")), 1);
    EXPECT_EQ (trace.count (line ("prepare() called with sampleRate=44100, maxBlockSize=1024, numChannels=1")), 1);
}

TEST_P (SelfPreparing, KeepsItsRateWhenItPreparesItselfAgain)
{
    test::TraceCapture trace;
    auto processor = makeModulation (GetParam().type);
    // The rate differs from the 44100 fallback, so that keeping it shows. A block of 300 exceeds
    // 128 and forces a second prepare, which must take its rate from this one.
    processor->prepare (test::effectSpec (22050.0, 128, 2));
    processor->setEnabled (true);
    trace.clear();
    auto buffer = test::makeNoise (2, 300, 0.5f);
    processor->process (buffer);
    EXPECT_EQ (trace.count (line ("prepare() called with sampleRate=22050, maxBlockSize=300, numChannels=2")), 1);
}

TEST_P (SelfPreparing, AFailedPrepareIsReportedPassedOnAndLeavesItUnprepared)
{
    test::TraceCapture quiet;
    auto processor = makeModulation (GetParam().type);
    processor->prepare (test::effectSpec());
    {
        // The processor was prepared a moment ago, so the failed call has to withdraw that state.
        // The line that raises the exception is itself not recorded, which leaves the report alone
        // in the trace.
        ThrowingTrace trace ("prepare() called", throwBoom);
        EXPECT_THROW (processor->prepare (test::effectSpec()), std::runtime_error);
        EXPECT_EQ (trace.lines(), Lines { line ("prepare() exception: boom") });
        EXPECT_FALSE (processor->isPrepared());
    }
    {
        ThrowingTrace trace ("prepare() called", throwInt);
        EXPECT_THROW (processor->prepare (test::effectSpec()), int);
        EXPECT_EQ (trace.lines(), Lines { line ("prepare() unknown exception") });
    }

    // Inside process, the fit check's prepare fails: the buffer passes unchanged and nothing is thrown.
    processor->setEnabled (true);
    ThrowingTrace trace ("prepare() called", throwBoom);
    const auto input = test::makeNoise (2, 512, 0.5f);
    auto output = input;
    EXPECT_NO_THROW (processor->process (output));
    EXPECT_TRUE (test::bitIdentical (output, input));
    // The sizes agree, 2 channels and 512 samples on both sides: it is the unprepared state left
    // by the failure that asks for the prepare, not a misfit.
    EXPECT_EQ (trace.lines(), (Lines { line ("Re-prepare needed: prepared(ch=2, maxBlock=512) vs buffer(ch=2, block=512)"),
                                       line ("prepare() exception: boom"),
                                       line ("Prepare failed - skipping processing") }));
}

TEST_P (SelfPreparing, ParameterChangesWaitForThePrepare)
{
    test::TraceCapture trace;
    auto processor = makeModulation (GetParam().type);
    trace.clear();
    processor->setParameter ("mix", 1.0f);
    // An unknown id takes the same path to the hand-over, so it adds a deferral line of its own
    // and the count is 2.
    processor->setParameter ("no_such_parameter", 1.0f);
    const auto deferred = line ("Parameter change deferred - ") + juce::String (GetParam().type).toStdString()
                          + " not prepared yet";
    EXPECT_EQ (trace.count (deferred), 2);
    // The stored value changes at once; just the hand-over waits.
    EXPECT_EQ (processor->getParameter ("mix"), 1.0f);

    // Mix 1 reached the JUCE object at the prepare: against a processor prepared first and then set,
    // the output is the same.
    auto setFirst = makeModulation (GetParam().type);
    setFirst->prepare (test::effectSpec());
    setFirst->setParameter ("mix", 1.0f);
    processor->prepare (test::effectSpec());
    const auto input = test::makeNoise (2, 512, 0.5f);
    auto a = input;
    auto b = input;
    for (auto* p : { processor.get(), setFirst.get() })
        p->setEnabled (true);
    processor->process (a);
    setFirst->process (b);
    EXPECT_TRUE (test::bitIdentical (a, b));
}

TEST_P (SelfPreparing, TheAudioThreadFormMatchesTheWholeFormAndNeverPreparesOrTraces)
{
    test::TraceCapture trace;
    auto whole = makeModulation (GetParam().type);
    auto blocks = makeModulation (GetParam().type);
    const auto input = test::makeNoise (2, 4096, 0.5f);

    auto unprepared = test::makeNoise (2, 512, 0.5f);
    const auto unpreparedInput = unprepared;
    // Enabled but not prepared: the whole form would prepare itself here, while the audio-thread
    // form must pass the buffer through and stay unprepared.
    blocks->setEnabled (true);
    blocks->processRealtime (unprepared);
    EXPECT_TRUE (test::bitIdentical (unprepared, unpreparedInput));
    EXPECT_FALSE (blocks->isPrepared());

    for (auto* p : { whole.get(), blocks.get() })
    {
        p->prepare (test::effectSpec (44100.0, 512, 2));
        p->setParameter ("rate", 3.0f);
        p->setEnabled (true);
    }
    auto expected = input;
    test::processInBlocks (*whole, expected, 512);
    // Drops the lines of the whole form, which does trace. From here on blocks runs alone, and the
    // last check expects no line from it, not even for the two buffers that differ from the
    // prepared size.
    trace.clear();
    auto output = input;
    for (int start = 0; start < output.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, 512);
        blocks->processRealtime (view);
    }
    EXPECT_TRUE (test::bitIdentical (output, expected));

    auto tooLong = test::makeNoise (2, 513, 0.5f);
    const auto tooLongInput = tooLong;
    blocks->processRealtime (tooLong);
    EXPECT_TRUE (test::bitIdentical (tooLong, tooLongInput)) << "a longer block passes unprocessed";
    // Here channels up to the prepared count will do, where the whole form wants the exact number
    // and would prepare again.
    auto mono = test::makeNoise (1, 256, 0.5f);
    const auto monoInput = mono;
    blocks->processRealtime (mono);
    EXPECT_FALSE (test::bitIdentical (mono, monoInput)) << "fewer channels than prepared are processed";
    EXPECT_TRUE (trace.lines().empty());
}

INSTANTIATE_TEST_SUITE_P (Modulation, SelfPreparing,
                          ::testing::Values (ModulationType { "chorus", "CHORUS" }, ModulationType { "flanger", "FLANGER" },
                                             ModulationType { "phaser", "PHASER" }),
                          [] (const auto& info) { return std::string (info.param.type); });

//==============================================================================
TEST (Chorus, TracesEachParameterChangeAndItsHandOver)
{
    test::TraceCapture trace;
    ChorusProcessor chorus;
    trace.clear();
    chorus.setParameter ("rate", 50.0f);
    // The trace shows the value after clamping: 50 was asked for, 20 is stored.
    EXPECT_EQ (trace.lines(), (Lines { "[CHORUS] Rate changed: 1 -> 20 Hz",
                                       "[CHORUS] Parameter change deferred - chorus not prepared yet" }));
    EXPECT_EQ (chorus.getParameter ("rate"), 20.0f);

    trace.clear();
    chorus.setParameter ("rates", 3.0f);
    EXPECT_EQ (trace.lines(), Lines { "[CHORUS] Parameter change deferred - chorus not prepared yet" });

    chorus.prepare (test::effectSpec());
    EXPECT_EQ (trace.count ("[CHORUS] prepare() completed, now updating parameters..."), 1);
    EXPECT_EQ (trace.count ("[CHORUS] prepare() fully completed"), 1);
    trace.clear();
    // One change hands over the full set, not the single value: rate=20 was stored before the
    // prepare, and centreDelay=1 is 0.5 raised to the minimum.
    chorus.setParameter ("centre_delay", 0.5f);
    EXPECT_EQ (trace.lines(),
               (Lines { "[CHORUS] Centre delay changed: 7 -> 1 ms",
                        "[CHORUS] updateChorusParams: rate=20, depth=0.25, centreDelay=1, feedback=0, mix=0.5",
                        "[CHORUS] updateChorusParams: all parameters set successfully",
                        "[CHORUS] Parameters updated successfully" }));
    trace.clear();
    for (const auto& [id, value] : { std::pair { "depth", 2.0f }, { "feedback", -1.0f }, { "mix", 0.25f } })
        chorus.setParameter (id, value);
    EXPECT_EQ (trace.count ("[CHORUS] Depth changed: 0.25 -> 1"), 1);
    EXPECT_EQ (trace.count ("[CHORUS] Feedback changed: 0 -> -0.95"), 1);
    EXPECT_EQ (trace.count ("[CHORUS] Mix changed: 0.5 -> 0.25"), 1);
}

TEST (Chorus, AFailedHandOverIsReportedAndStopsThere)
{
    test::TraceCapture quiet;
    ChorusProcessor chorus;
    chorus.prepare (test::effectSpec());
    // The fragment matches the last line of a successful updateChorusParams, so the exception
    // arises inside it. It is reported there, the caller adds its own line, and setParameter
    // returns without throwing.
    ThrowingTrace trace ("all parameters set successfully", throwBoom);
    EXPECT_NO_THROW (chorus.setParameter ("mix", 0.7f));
    EXPECT_TRUE (trace.contains ("[CHORUS] updateChorusParams exception: boom"));
    EXPECT_TRUE (trace.contains ("[CHORUS] Exception during parameter update"));
    EXPECT_FALSE (trace.contains ("[CHORUS] Parameters updated successfully"));
    // The stored value is not rolled back when the hand-over fails.
    EXPECT_EQ (chorus.getParameter ("mix"), 0.7f);
}

TEST (Chorus, TracesEveryWholeBufferCall)
{
    test::TraceCapture trace;
    ChorusProcessor chorus;
    chorus.prepare (test::effectSpec());
    chorus.setEnabled (true);
    trace.clear();
    auto buffer = test::makeNoise (2, 512, 0.5f);
    chorus.process (buffer);
    // The parameters are handed over between the opening and closing lines of the call, even
    // though none has changed since the prepare.
    EXPECT_EQ (trace.lines(),
               (Lines { "[CHORUS] Processing: rate=1Hz, depth=0.25, centreDelay=7ms, feedback=0, mix=0.5",
                        "[CHORUS] updateChorusParams: rate=1, depth=0.25, centreDelay=7, feedback=0, mix=0.5",
                        "[CHORUS] updateChorusParams: all parameters set successfully",
                        "[CHORUS] Parameters updated successfully", "[CHORUS] Processing completed successfully" }));

    trace.clear();
    // The empty check comes ahead of the fit check: 0 channels does not match the prepared 2, yet
    // no Re-prepare line appears.
    juce::AudioBuffer<float> noChannels (0, 512);
    juce::AudioBuffer<float> noSamples (2, 0);
    chorus.process (noChannels);
    chorus.process (noSamples);
    EXPECT_EQ (trace.lines(), (Lines { "[CHORUS] Skipping empty buffer", "[CHORUS] Skipping empty buffer" }));
}

TEST (Chorus, AnExceptionWhileProcessingSilencesTheBlock)
{
    struct Case
    {
        std::function<void()> thrower;
        std::string expectedLine;
    };
    test::TraceCapture quiet;
    for (const auto& [thrower, expectedLine] :
         { Case { throwBoom, "[CHORUS] Exception caught: boom - skipping frame" },
           Case { throwInt, "[CHORUS] Unknown exception caught - skipping frame and clearing buffer" } })
    {
        ChorusProcessor chorus;
        chorus.prepare (test::effectSpec());
        chorus.setEnabled (true);
        auto buffer = test::makeNoise (2, 512, 0.5f);
        // Installed after the prepare, which updates the parameters too and could set it off
        // early. The hand-over has succeeded by the time this line is traced, so it is the handler
        // in process that reports the exception.
        ThrowingTrace trace ("[CHORUS] Parameters updated successfully", thrower);
        EXPECT_NO_THROW (chorus.process (buffer));
        EXPECT_TRUE (trace.contains (expectedLine)) << expectedLine;
        // Noise went in, so a magnitude of 0 means that the block was cleared and not left as it
        // was, for both kinds of exception.
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
        EXPECT_FALSE (trace.contains ("[CHORUS] Processing completed successfully"));
    }
}

TEST (Modulation, ResetTracesWhileUnprepared)
{
    test::TraceCapture trace;
    ChorusProcessor chorus;
    FlangerProcessor flanger;
    PhaserProcessor phaser;
    trace.clear();
    chorus.reset();
    flanger.reset();
    phaser.reset();
    EXPECT_EQ (trace.lines(), (Lines { "[CHORUS] reset() called but chorus not prepared",
                                       "[FLANGER] reset() called but flanger not prepared",
                                       "[PHASER] reset() called but phaser not prepared" }));
    chorus.prepare (test::effectSpec());
    trace.clear();
    chorus.reset();
    EXPECT_EQ (trace.lines(), (Lines { "[CHORUS] reset() called", "[CHORUS] reset() completed" }));
}

TEST (Modulation, ResetClearsTheSignalState)
{
    test::TraceCapture quiet;
    for (const auto* type : { "chorus", "flanger", "phaser" })
    {
        auto processor = makeModulation (type);
        processor->prepare (test::effectSpec());
        processor->setEnabled (true);
        // A prepare glides from JUCE's defaults to the parameters; a reset starts on them.
        processor->reset();
        auto first = test::makeNoise (2, 512, 0.5f);
        const auto input = first;
        // The same noise sent twice must come out different, which shows that state from the first
        // pass is still there. Without that, the later match with first would say nothing about
        // the reset.
        processor->process (first);
        auto second = input;
        processor->process (second);
        EXPECT_FALSE (test::bitIdentical (first, second)) << type << ": the state runs on";
        processor->reset();
        auto afterReset = input;
        processor->process (afterReset);
        EXPECT_TRUE (test::bitIdentical (first, afterReset)) << type;
    }
}

//==============================================================================
class PhaserGuard : public ::testing::Test
{
protected:
    // Both phasers get the same start, so reference_ shows what phaser_ would give without the bad
    // sample.
    void SetUp() override
    {
        for (auto* phaser : { &phaser_, &reference_ })
        {
            phaser->prepare (test::effectSpec (44100.0, 512, 2));
            phaser->setEnabled (true);
        }
    }

    test::TraceCapture trace_;
    PhaserProcessor phaser_;
    PhaserProcessor reference_;
};

TEST_F (PhaserGuard, ABadSampleInAQuietBlockIsZeroedWithoutRaisingTheRest)
{
    auto input = test::makeNoise (2, 512, 0.2f);
    // Sample 511 is the last of channel 0, so no later sample in that channel is computed from the
    // NaN that replaces it, and the rest can be matched exactly against the reference.
    input.setSample (0, 511, 0.0f);
    auto expected = input;
    reference_.process (expected);
    const auto peak = expected.getMagnitude (0, 512);
    ASSERT_LT (peak, 0.5f);

    auto output = input;
    output.setSample (0, 511, std::numeric_limits<float>::quiet_NaN());
    trace_.clear();
    phaser_.process (output);
    EXPECT_EQ (output.getSample (0, 511), 0.0f);
    expected.setSample (0, 511, 0.0f);
    EXPECT_TRUE (test::bitIdentical (output, expected)) << "not scaled up to 0.9";

    // The peak in the trace is the level with the bad sample already zeroed, printed with a
    // stream's default digits.
    std::ostringstream peakText;
    peakText << output.getMagnitude (0, 512);
    EXPECT_EQ (trace_.lines(), Lines { "[PHASER] Safety clamp triggered: bad=1, peak=" + peakText.str()
                                       + " -> scaled and reset" });

    // Reset: the next block comes out as from a fresh phaser, prepared and reset.
    PhaserProcessor fresh;
    fresh.prepare (test::effectSpec (44100.0, 512, 2));
    fresh.reset();
    fresh.setEnabled (true);
    const auto next = test::makeNoise (2, 512, 0.2f, 9);
    auto afterGuard = next;
    auto fromFresh = next;
    phaser_.process (afterGuard);
    fresh.process (fromFresh);
    EXPECT_TRUE (test::bitIdentical (afterGuard, fromFresh));
}

TEST_F (PhaserGuard, ARunawayLevelIsScaledBackAndTheAudioThreadFormGuardsSilently)
{
    auto loud = test::makeNoise (2, 512, 6.0f);
    phaser_.process (loud);
    // The other reason for the guard to step in: no bad sample, but too high a level. The block is
    // scaled until its peak is 0.9, whereas the quiet block in the test above keeps its level.
    EXPECT_NEAR (loud.getMagnitude (0, 512), 0.9f, 1e-6f);
    EXPECT_EQ (trace_.count ("[PHASER] Safety clamp triggered: bad=0, peak="), 1);

    trace_.clear();
    auto block = test::makeNoise (2, 512, 0.2f);
    block.setSample (1, 100, std::numeric_limits<float>::infinity());
    reference_.processRealtime (block);
    EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 512)));
    EXPECT_LT (block.getMagnitude (0, 512), 0.9f);
    EXPECT_TRUE (trace_.lines().empty());
}

//==============================================================================
/** Gain that the tremolo applies to a constant 1 on each channel. */
using Settings = std::vector<std::pair<const char*, float>>;

/** A tremolo prepared at the rate, enabled and set. */
void setUpTremolo (TremoloProcessor& tremolo, double sampleRate, int channels, const Settings& settings)
{
    tremolo.prepare (test::effectSpec (sampleRate, 512, channels));
    tremolo.setEnabled (true);
    for (const auto& [id, value] : settings)
        tremolo.setParameter (id, value);
}

// With an input of 1 the output is the gain itself. The phase runs on from call to call, so the
// result depends on what this tremolo has processed before. The length may exceed the 512 given to
// prepare.
juce::AudioBuffer<float> tremoloGains (TremoloProcessor& tremolo, int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, samples);
    tremolo.process (buffer);
    return buffer;
}

TEST (Tremolo, OnlyAttenuatesInTheNegativeHalfOfTheSine)
{
    test::TraceCapture quiet;
    TremoloProcessor tremolo;
    // One cycle lasts 44100 samples, so index 11025 is a quarter, 22050 half and 33075 three
    // quarters of it.
    setUpTremolo (tremolo, 44100.0, 3, { { "depth", 1.0f }, { "rate", 1.0f }, { "stereo_phase", 0.5f } });
    const auto gains = tremoloGains (tremolo, 3, 44100);

    for (int i = 0; i <= 22050; ++i)
        ASSERT_EQ (gains.getSample (0, i), 1.0f) << i;
    // The sine is at -1 here and depth 1 takes off half of that: 1 - 0.5 = 0.5. Full depth thus
    // halves the signal at its lowest point and does not mute it.
    EXPECT_FLOAT_EQ (gains.getSample (0, 33075), 0.5f);
    EXPECT_LT (gains.getSample (0, 30000), 1.0f);
    // Half a cycle later on the second channel: it dips while the first is at 1.
    EXPECT_FLOAT_EQ (gains.getSample (1, 11025), 0.5f);
    EXPECT_EQ (gains.getSample (0, 11025), 1.0f);
    EXPECT_EQ (gains.getSample (1, 33075), 1.0f);
    // A third channel has no extra phase.
    EXPECT_TRUE (std::equal (gains.getReadPointer (0), gains.getReadPointer (0) + 44100, gains.getReadPointer (2)));
}

TEST (Tremolo, WaveformsFollowTheirShapes)
{
    test::TraceCapture quiet;
    struct Case
    {
        float waveform, depth, startPhase, cyclePosition, expectedGain;
    };
    // The gains follow 1 + depth * min (wave, 0) / 2. Waveform 3 at 0.1 has risen from -1 to -0.8,
    // which gives 1 - 0.4 = 0.6; at 0.75 it is positive and the gain stays 1. A start phase adds
    // to the position: 0.25 + 0.5 puts the sine in its trough.
    const Case cases[] = {
        { 0, 0.5f, 0.0f, 0.75f, 0.75f },   { 0, 1.0f, 0.25f, 0.0f, 1.0f },    { 0, 1.0f, 0.25f, 0.5f, 0.5f },
        { 1, 1.0f, 0.0f, 0.0f, 0.5f },     { 1, 1.0f, 0.0f, 0.125f, 0.75f },  { 1, 1.0f, 0.0f, 0.5f, 1.0f },
        { 1, 1.0f, 0.0f, 0.875f, 0.75f },  { 1, 0.5f, 0.0f, 0.0f, 0.75f },    { 2, 1.0f, 0.0f, 0.25f, 1.0f },
        { 2, 1.0f, 0.0f, 0.75f, 0.5f },    { 2, 1.0f, 0.0f, 0.1f, 1.0f },     { 3, 1.0f, 0.0f, 0.1f, 0.6f },
        { 3, 1.0f, 0.0f, 0.25f, 0.75f },   { 3, 1.0f, 0.0f, 0.75f, 1.0f },    { 3, 1.0f, 0.5f, 0.25f, 1.0f },
    };
    for (const auto& c : cases)
    {
        TremoloProcessor tremolo;
        setUpTremolo (tremolo, 1000.0, 1,
                      { { "rate", 1.0f }, { "waveform", c.waveform }, { "depth", c.depth }, { "phase", c.startPhase } });
        const auto gains = tremoloGains (tremolo, 1, 2000);
        // A cycle is 1000 samples, so position 0.875 is index 875, and 1875 in the next cycle
        // still lies within the 2000. Rounding is needed because 0.1f is inexact and a plain cast
        // would cut a product just under a whole number.
        const auto index = (int) std::lround (c.cyclePosition * 1000.0f);
        EXPECT_NEAR (gains.getSample (0, index), c.expectedGain, 1e-6f)
            << "waveform " << c.waveform << " at " << c.cyclePosition;
        EXPECT_NEAR (gains.getSample (0, index + 1000), c.expectedGain, 1e-6f) << "next cycle";
    }
}

TEST (Tremolo, ThePhaseRunsOnAcrossCallsUntilResetOrPrepare)
{
    test::TraceCapture quiet;
    const Settings settings { { "depth", 1.0f }, { "rate", 3.0f } };
    TremoloProcessor tremolo;
    setUpTremolo (tremolo, 8000.0, 2, settings);
    const auto whole = tremoloGains (tremolo, 2, 3000);

    TremoloProcessor split;
    setUpTremolo (split, 8000.0, 2, settings);
    // 1000 samples at 3 Hz and 8000 Hz are 0.375 of a cycle, so the second call starts in
    // mid-cycle. A phase that restarted there would move the dip and break the exact match.
    const auto first = tremoloGains (split, 2, 1000);
    const auto second = tremoloGains (split, 2, 2000);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (i < 1000 ? first.getSample (1, i) : second.getSample (1, i - 1000), whole.getSample (1, i)) << i;

    split.reset();
    EXPECT_TRUE (test::bitIdentical (tremoloGains (split, 2, 1000), first));
    // Moves the phase to 1777 * 3 / 8000, about 0.67 of a cycle and inside the dip. A prepare that
    // kept it would give gains below 1 where first has 1.
    tremoloGains (split, 2, 777);
    split.prepare (test::effectSpec (8000.0, 512, 2));
    EXPECT_TRUE (test::bitIdentical (tremoloGains (split, 2, 1000), first));
}

TEST (Tremolo, WaveformIsRoundedHalfToEvenThenClamped)
{
    TremoloProcessor tremolo;
    for (const auto& [value, expected] :
         { std::pair { 2.5f, 2.0f }, { 1.6f, 2.0f }, { 7.0f, 3.0f }, { 0.5f, 0.0f }, { 1.5f, 2.0f }, { -4.0f, 0.0f } })
    {
        // Ties go to the even neighbour: 0.5 gives 0, while 1.5 and 2.5 both give 2. Rounding away
        // from zero would turn 0.5 into 1 and so pick another waveform. The value is stored
        // without a prepare.
        tremolo.setParameter ("waveform", value);
        EXPECT_EQ (tremolo.getParameter ("waveform"), expected) << value;
    }
}

} // namespace
} // namespace tx5::tx4juce
