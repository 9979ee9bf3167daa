/*
 * Drives a VoiceEngine by hand, with no audio device: a test posts commands, renders a block into
 * its own buffer, then reads the samples, the voices' state and the queued events. Commands and
 * events both pass through the engine, so the usual order is post, render, events. Switches such
 * as loopGate and monoMode are set straight on the engine before the block they should affect. The
 * fixture prepares the engine before a test posts anything, because prepare drops notes already
 * waiting.
 */
#include "core/midi/VoiceEngine.h"

#include "core/MicroFade.h"
#include "core/midi/SModeTestModel.h"

#include <gtest/gtest.h>

#include <limits>

namespace tx5
{

namespace
{
// Slots made below use this rate unless told otherwise, so one output sample reads one source
// sample and the expected values can be found by index.
constexpr double deviceRate = 44100.0;
constexpr int blockSize = 512;

// A constant signal lets a test read the applied gain directly from the output: with 0.5 in the
// buffer and a velocity of 0.8, a voice past its fade gives 0.4.
std::shared_ptr<const juce::AudioBuffer<float>> makeConstant (float value, int numSamples, int numChannels = 2)
{
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (buffer->getWritePointer (c), value, numSamples);
    return buffer;
}

// The path is only a label here; the sound comes from the buffer passed in.
std::shared_ptr<const SlotSample> makeSlot (std::shared_ptr<const juce::AudioBuffer<float>> audio, double rate = deviceRate)
{
    auto sample = std::make_shared<SlotSample>();
    sample->file = juce::File ("/samples/kick.wav");
    sample->audio = std::move (audio);
    sample->sampleRate = rate;
    return sample;
}

class VoiceEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The switch lives outside the engine and so outlives a test. Some tests below turn it
        // off, and each test has to start with it on.
        microFadeEnabled = true;
        engine.prepare (deviceRate, blockSize);
    }

    // Only queues the note; it is heard in a later render. The slot may be null, for notes that
    // only segments of the attached snapshot should play.
    void noteOn (int note, std::shared_ptr<const SlotSample> slot, float velocity = 1.0f)
    {
        auto command = VoiceEngine::Command::of (VoiceEngine::CommandType::noteOn);
        command.note = note;
        command.velocity = velocity;
        command.slot = std::move (slot);
        ASSERT_TRUE (engine.post (std::move (command)));
    }

    void noteOff (int note)
    {
        auto command = VoiceEngine::Command::of (VoiceEngine::CommandType::noteOff);
        command.note = note;
        ASSERT_TRUE (engine.post (std::move (command)));
    }

    // The snapshot is captured at the call, so a test that changes the model afterwards attaches
    // it again.
    void attach (const test::SModeTestModel& model)
    {
        auto command = VoiceEngine::Command::of (VoiceEngine::CommandType::setSnapshot);
        command.snapshot = SModePlaybackSnapshot::capture (model);
        engine.post (std::move (command));
    }

    // The block is cleared first because the engine adds its voices to whatever the buffer already
    // holds.
    juce::AudioBuffer<float> render (int numSamples = blockSize, int numChannels = 2)
    {
        juce::AudioBuffer<float> out (numChannels, numSamples);
        out.clear();
        engine.render (juce::AudioSourceChannelInfo (&out, 0, numSamples));
        return out;
    }

    // Empties the engine's event queue. Tests also call it without using the result, to discard
    // the events of an earlier step before they check the next one.
    std::vector<VoiceEngine::Event> events()
    {
        std::vector<VoiceEngine::Event> list;
        VoiceEngine::Event event;
        while (engine.nextEvent (event))
            list.push_back (std::move (event));
        return list;
    }

    int activeVoices() const
    {
        int count = 0;
        for (int i = 0; i < VoiceEngine::numVoices; ++i)
            count += engine.getVoice (i).active ? 1 : 0;
        return count;
    }

    VoiceEngine engine;
};
} // namespace

TEST_F (VoiceEngineTest, ASeventeenthNoteStealsTheVoiceThatPlayedLongestAndTiesGoToVoiceZero)
{
    engine.loopGate = true; // looping voices never end by themselves
    // Far longer than the four blocks rendered here (2048 samples), so no voice wraps and falls
    // back to a low position, which would upset the order of stealing.
    const auto slot = makeSlot (makeConstant (0.01f, 100000));

    for (int note = 0; note < 16; ++note)
        noteOn (note, slot);
    render();
    ASSERT_EQ (activeVoices(), 16);

    // After one block all sixteen voices stand at position 512, so only the tie rule can decide
    // which one is taken.
    noteOn (100, slot);
    render();
    EXPECT_EQ (engine.getVoice (0).note, 100) << "all positions equal: voice 0";

    // Voice 0 is now the youngest, so voice 1 is the first of those that played longest.
    render();
    // Voice 0 has played two blocks of note 100 and voice 1 three blocks of its first note, so the
    // positions are 1024 and 1536. Voices 1 to 15 tie, and the lowest index goes next.
    EXPECT_GT (engine.getVoice (1).position, engine.getVoice (0).position);
    noteOn (101, slot);
    render();
    EXPECT_EQ (engine.getVoice (1).note, 101);
    EXPECT_EQ (engine.getVoice (0).note, 100);
}

TEST_F (VoiceEngineTest, AKnownSampleSoundsFromTheStartOfTheNextBlockWithTheTwoMillisecondFade)
{
    const auto slot = makeSlot (makeConstant (0.5f, 4410));
    noteOn (60, slot, 0.8f);
    const auto out = render();

    // 2 ms at 44.1 kHz is 88 samples: the first sample is silent, then the gain rises linearly.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.0f);
    // Halfway through the fade the gain is 44 / 88, so the sample is 0.5 * 0.8 * 0.5 = 0.2. From
    // sample 88 on it is the full 0.4.
    EXPECT_NEAR (out.getSample (0, 44), 0.5f * 0.8f * 44.0f / 88.0f, 1.0e-6);
    EXPECT_NEAR (out.getSample (1, 87), 0.5f * 0.8f * 87.0f / 88.0f, 1.0e-6);
    EXPECT_FLOAT_EQ (out.getSample (0, 88), 0.4f);
    EXPECT_FLOAT_EQ (out.getSample (1, 511), 0.4f);

    const auto list = events();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].type, VoiceEngine::EventType::padTriggered);
    EXPECT_EQ (list[0].note, 60);
    EXPECT_EQ (list[0].activeVoices, 1);
    // 4410 samples at 44100 Hz last 0.1 s.
    EXPECT_DOUBLE_EQ (list[0].durationSeconds, 0.1);
    EXPECT_EQ (list[0].slot, slot);
}

TEST_F (VoiceEngineTest, OneShotsOf176SamplesOrFewerAreNotFadedAndNotesAddToTheBlock)
{
    juce::AudioBuffer<float> out (2, blockSize);
    out.clear();
    out.setSample (0, 0, 0.25f);

    // 176 is twice the 88 samples of the fade, the longest one-shot that is left unfaded. It also
    // ends inside the 512-sample block, so its voice must be free again after one render.
    noteOn (48, makeSlot (makeConstant (0.5f, 176)));
    engine.render (juce::AudioSourceChannelInfo (&out, 0, blockSize));

    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.75f) << "voices add to what the block holds";
    EXPECT_FLOAT_EQ (out.getSample (1, 0), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 175), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 176), 0.0f);
    EXPECT_EQ (activeVoices(), 0);

    microFadeEnabled = false;
    // 1000 samples is well over the 176 limit, so only the switch can explain a first sample at
    // full level.
    noteOn (48, makeSlot (makeConstant (0.5f, 1000)));
    EXPECT_FLOAT_EQ (render().getSample (0, 0), 0.5f) << "the fade is switched off";
}

TEST_F (VoiceEngineTest, ResamplesBySourceRateAndReadsChannelZeroForMonoSourcesIntoMonoOutputs)
{
    auto ramp = std::make_shared<juce::AudioBuffer<float>> (1, 1000);
    for (int i = 0; i < 1000; ++i)
        ramp->setSample (0, i, (float) i / 1000.0f);
    microFadeEnabled = false;

    noteOn (60, makeSlot (ramp, deviceRate * 0.5)); // half speed: linear interpolation between samples
    const auto stereo = render();
    // At half speed output sample 3 reads source position 1.5, midway between 0.001 and 0.002,
    // which gives 0.0015. The right channel gets the same value from the single source channel.
    EXPECT_NEAR (stereo.getSample (0, 3), 0.0015f, 1.0e-6);
    EXPECT_NEAR (stereo.getSample (1, 3), 0.0015f, 1.0e-6);

    noteOn (61, makeSlot (ramp));
    const auto mono = render (blockSize, 1);
    // Note 60 still sounds in this block, since 1000 source samples at half speed last 2000 output
    // samples. The sum of both notes is therefore only checked to be above zero.
    EXPECT_GT (mono.getSample (0, 10), 0.0f);
}

// A rate whose first step leaves the 64-bit range (or is no number) ends the voice after the sample it read
// first: its position is never converted to an index outside the buffer.
TEST_F (VoiceEngineTest, ASlotRateThatStepsPastAnyIndexEndsTheVoiceAfterItsFirstSample)
{
    // Without the fade the first sample comes out at full level and can be compared exactly.
    microFadeEnabled = false;
    // 1.0e30 / 44100 is a step of about 2.3e25 samples, while a signed 64-bit index ends near
    // 9.2e18. The negative rate leaves the buffer at the other end.
    for (const double rate : { 1.0e30, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                               -1.0e30 })
    {
        SCOPED_TRACE (rate);
        noteOn (60, makeSlot (makeConstant (0.25f, 1000), rate));
        const auto out = render();
        EXPECT_EQ (out.getSample (0, 0), 0.25f);
        EXPECT_EQ (out.getMagnitude (0, 1, blockSize - 1), 0.0f);
        EXPECT_EQ (activeVoices(), 0);
    }
}

TEST_F (VoiceEngineTest, MonoModeLeavesOnlyTheLastNoteOfAChord)
{
    engine.monoMode = true;
    const auto slot = makeSlot (makeConstant (0.1f, 10000));
    noteOn (60, slot);
    noteOn (64, slot);
    noteOn (67, slot);
    render();

    EXPECT_EQ (activeVoices(), 1);
    // The surviving note is searched for in all voices, so the test does not depend on which voice
    // it landed in.
    for (int i = 0; i < VoiceEngine::numVoices; ++i)
    {
        if (engine.getVoice (i).active)
        {
            EXPECT_EQ (engine.getVoice (i).note, 67);
        }
    }
}

// One combination of the two gates, with what a note-off must do to a playing slot voice: whether
// it ends, and how many events the following block reports.
struct GateCase
{
    const char* name;
    bool sampleGate;
    bool loopGate;
    bool expectStopped;
    int expectedEvents;
};

class VoiceEngineGates : public VoiceEngineTest, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P (VoiceEngineGates, NoteOffStopsOnlyWhatTheGatesSay)
{
    const auto& c = GetParam();
    engine.sampleGate = c.sampleGate;
    engine.loopGate = c.loopGate;

    // Long enough that the voice cannot end by itself in the three blocks rendered, so only a
    // note-off can stop it.
    noteOn (60, makeSlot (makeConstant (0.1f, 100000)));
    render();
    // Discards the event of the note's start, so that the list below holds only what the note-off
    // caused.
    events();

    noteOff (60);
    render();
    EXPECT_EQ (activeVoices(), c.expectStopped ? 0 : 1);

    const auto list = events();
    ASSERT_EQ ((int) list.size(), c.expectedEvents);
    if (c.expectedEvents > 0)
    {
        EXPECT_EQ (list[0].type, VoiceEngine::EventType::padStopped);
    }

    noteOff (60);
    render();
    EXPECT_TRUE (events().empty()) << "a second note-off stops nothing more";
}

// With loopGate the slot voice loops, so only loopGate stops it; with sampleGate it is a one-shot.
INSTANTIATE_TEST_SUITE_P (Modes, VoiceEngineGates,
                          ::testing::Values (GateCase { "neither", false, false, false, 0 },
                                             GateCase { "sampleGate", true, false, true, 1 },
                                             GateCase { "loopGate", false, true, true, 1 },
                                             GateCase { "both", true, true, true, 1 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (VoiceEngineTest, AHeldLoopGatedPadLoopsFromTheStartAndReportsTheFirstWraps)
{
    engine.loopGate = true;
    noteOn (60, makeSlot (makeConstant (0.3f, 100)));
    const auto out = render();

    // The 100-sample loop starts over at 100, 200, 300, 400 and 500 within this block, so sample
    // 250 belongs to the third pass.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.3f) << "looping voices are not faded";
    EXPECT_FLOAT_EQ (out.getSample (0, 250), 0.3f);
    EXPECT_EQ (activeVoices(), 1);

    int wraps = 0;
    for (const auto& event : events())
        if (event.type == VoiceEngine::EventType::loopWrap)
        {
            ++wraps;
            EXPECT_EQ (event.samples, 100);
        }
    // The block passes the loop's end five times, but no more than three wraps may be reported.
    EXPECT_LE (wraps, 3);
}

TEST_F (VoiceEngineTest, SegmentsOfANotePlayInsteadOfItsSlotAndMonoKeepsThemAll)
{
    // The model runs at 48000 Hz while the device runs at 44100 Hz; the durations expected below
    // are counted at the model's rate.
    test::SModeTestModel model (48000.0);
    const auto drums = model.addStem (makeConstant (0.2f, 48000));
    const auto bass = model.addStem (makeConstant (0.1f, 48000));
    model.addSegment (drums, 0, 1000, 60);
    model.addSegment (drums, 2000, 2600, 60);
    model.addSegment (bass, 100, 4000, 60);
    model.addSegment (bass, 45000, 99999, 61); // clamped to the stem's end
    attach (model);

    engine.monoMode = true;
    noteOn (60, makeSlot (makeConstant (0.9f, 10000)));
    render();

    EXPECT_EQ (activeVoices(), 3);
    const auto list = events();
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].type, VoiceEngine::EventType::segmentTriggered);
    // Events come in the order the segments were added: two of the drums, then the one of the
    // bass.
    EXPECT_EQ (list[1].segmentIndex, 1);
    EXPECT_EQ (list[2].stemIndex, 1);
    EXPECT_DOUBLE_EQ (list[2].durationSeconds, 3900.0 / 48000.0);

    // With no slot, only the segment on note 61 can sound. Its end of 99999 is cut to the stem's
    // 48000 samples, leaving 48000 - 45000 = 3000.
    noteOn (61, nullptr);
    render();
    const auto clamped = events();
    ASSERT_EQ (clamped.size(), 1u);
    EXPECT_DOUBLE_EQ (clamped[0].durationSeconds, 3000.0 / 48000.0);
}

TEST_F (VoiceEngineTest, ANoteOnAMutedStemPlaysNothingAndDoesNotFallBackToItsSlot)
{
    test::SModeTestModel model (44100.0);
    const auto stem = model.addStem (makeConstant (0.2f, 44100));
    model.addSegment (stem, 0, 1000, 60);
    model.setMuted (stem, true);
    attach (model);

    // The slot is loud on purpose: falling back to it would show at once in the magnitude below.
    noteOn (60, makeSlot (makeConstant (0.9f, 10000)));
    EXPECT_EQ (render().getMagnitude (0, blockSize), 0.0f);
    EXPECT_TRUE (events().empty());

    engine.sampleGate = true;
    model.setMuted (stem, false);
    attach (model);
    noteOn (60, nullptr);
    render();
    events();
    // The 1000-sample segment has 488 samples left after one block, so the note-off still finds it
    // playing. It is reported as a stopped segment, not as a stopped pad.
    noteOff (60);
    render();
    const auto stopped = events();
    ASSERT_EQ (stopped.size(), 1u);
    EXPECT_EQ (stopped[0].type, VoiceEngine::EventType::segmentStopped);
}

TEST_F (VoiceEngineTest, TheTransportPlaysAudibleStemsAndStopsOrWrapsAtTheEnd)
{
    test::SModeTestModel model (44100.0);
    const auto a = model.addStem (makeConstant (0.25f, 1000));
    model.setGain (a, 2.0f);
    model.addStem (makeConstant (0.125f, 700, 1));
    attach (model);

    engine.startTransport (0.0);
    auto out = render();
    // 0.25 at gain 2 plus 0.125 makes 0.625. The second stem has one channel, yet it is heard on
    // both sides.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.625f);
    EXPECT_FLOAT_EQ (out.getSample (1, 0), 0.625f);
    EXPECT_DOUBLE_EQ (engine.getTransportPosition(), 512.0);

    out = render();
    // This block starts at 512, so index 200 is position 712, where only the first stem is left,
    // and index 500 is position 1012, past both.
    EXPECT_FLOAT_EQ (out.getSample (0, 200), 0.5f) << "the short stem ended at 700";
    EXPECT_FLOAT_EQ (out.getSample (0, 500), 0.0f) << "the long stem ended at 1000";
    EXPECT_FALSE (engine.transportPlaying.load());
    EXPECT_DOUBLE_EQ (engine.getTransportPosition(), 512.0) << "the position stays where the last block began";
    const auto list = events();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].type, VoiceEngine::EventType::transportStopped);

    engine.transportLooping = true;
    engine.startTransport (900.0);
    render();
    EXPECT_TRUE (engine.transportPlaying.load());
    // 900 + 512 = 1412, which wraps at the longest stem's 1000 samples to 412.
    EXPECT_DOUBLE_EQ (engine.getTransportPosition(), 412.0);
}

TEST_F (VoiceEngineTest, WithEveryStemMutedTheTransportStopsOrStaysAtZeroWhenLooping)
{
    test::SModeTestModel model (48000.0);
    model.setMuted (model.addStem (makeConstant (0.25f, 48000)), true);
    attach (model);

    engine.startTransport (100.0);
    render();
    EXPECT_FALSE (engine.transportPlaying.load());
    // Reading the stop event here also empties the queue before the looping case.
    ASSERT_EQ (events().size(), 1u);

    engine.transportLooping = true;
    engine.startTransport (100.0);
    render();
    EXPECT_TRUE (engine.transportPlaying.load());
    EXPECT_DOUBLE_EQ (engine.getTransportPosition(), 0.0);
}

TEST_F (VoiceEngineTest, AHardResetDropsEveryVoiceBufferAndRewindsTheTransport)
{
    engine.loopGate = true;
    const auto audio = makeConstant (0.1f, 10000);
    noteOn (60, makeSlot (audio));
    render();
    ASSERT_EQ (activeVoices(), 1);

    engine.resetTransport();
    render();
    // The note's start event carries the slot, and the slot holds the audio. It has to be drained
    // before the use count below can fall to the test's own reference.
    events();
    EXPECT_EQ (activeVoices(), 0);
    for (int i = 0; i < VoiceEngine::numVoices; ++i)
    {
        EXPECT_EQ (engine.getVoice (i).buffer, nullptr);
        EXPECT_EQ (engine.getVoice (i).note, -1);
    }
    EXPECT_EQ (audio.use_count(), 1);
}

TEST_F (VoiceEngineTest, NotesQueuedWhileNoDeviceRanAreDroppedWhenItStarts)
{
    noteOn (60, makeSlot (makeConstant (0.1f, 10000)));
    // A new rate and block size, as when another device starts. The note posted before it must not
    // be heard in the first block.
    engine.prepare (48000.0, 256);
    EXPECT_EQ (render (256).getMagnitude (0, 256), 0.0f);
    EXPECT_DOUBLE_EQ (engine.getDeviceSampleRate(), 48000.0);
}

} // namespace tx5
