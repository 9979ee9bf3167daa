/*
 * Checks the processing applied to audio before slicing (gate, expander, parallel compression,
 * limiter and transient shaping) and the classes that carry it into playback and rendering.
 * Settings go in through setParams, and processBuffer then works in place, either offline on a
 * whole buffer or in realtime blocks that keep their state between calls. Expected values are
 * derived by hand or come from a reference run, and many comparisons are bit for bit. The audio
 * source wrapper is checked with a known ramp, the pair by comparing its offline render with a
 * separate service.
 */
#include "audio/PreSliceProcessingPair.h"
#include "audio/PreSliceProcessingService.h"
#include "audio/ProcessingAudioSource.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

juce::AudioBuffer<float> drumLikeSignal (int channels = 2, double seconds = 1.0)
{
    auto buffer = test::makeNoiseBursts ({ 0.05, 0.3, 0.55, 0.8 }, 0.08, rate, seconds, channels, 0.9f);
    // The 60 Hz tone goes into the first channel only, so the channels differ and a mix-up between
    // them shows.
    buffer.addFrom (0, 0, test::makeSine (60.0, rate, seconds, 1, 0.6f), 0, 0, buffer.getNumSamples());
    return buffer;
}

PreSliceParams everyStepOn()
{
    PreSliceParams p;
    p.gate.enabled = true;
    p.expander.enabled = true;
    p.compressor.enabled = true;
    p.compressor.amount = 80.0f;
    p.limiter.enabled = true;
    p.transient.enabled = true;
    p.transient.attack = 0.5f;
    p.transient.sustain = 0.2f;
    return p;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    // Compares bytes, not values, so even 0.0 and -0.0 count as different.
    return std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples())
           == 0;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        if (! identical (a, b, channel))
            return false;
    return a.getNumChannels() == b.getNumChannels();
}

struct BypassCase
{
    const char* name;
    PreSliceParams params;
};

// The step is on but adds nothing, which must leave the signal as untouched as switching it off.
PreSliceParams compressorAtZeroAmount()
{
    PreSliceParams p;
    p.compressor.enabled = true;
    p.compressor.amount = 0.0f;
    return p;
}

class PreSliceBypass : public ::testing::TestWithParam<BypassCase>
{
};
} // namespace

TEST_P (PreSliceBypass, LeavesTheBufferBitIdentical)
{
    for (const auto realtime : { false, true })
    {
        // A new service for each mode, so the offline pass leaves no state for the realtime one.
        PreSliceProcessingService service;
        service.setParams (GetParam().params);
        const auto input = drumLikeSignal();
        auto output = input;
        service.processBuffer (output, rate, realtime);
        EXPECT_TRUE (identical (input, output)) << (realtime ? "realtime" : "offline");
    }
}

INSTANTIATE_TEST_SUITE_P (Steps, PreSliceBypass,
                          ::testing::Values (BypassCase { "everyStepOff", PreSliceParams {} },
                                             BypassCase { "compressionAtZeroAmount", compressorAtZeroAmount() }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (PreSliceProcessingService, TimeCoefficientsMatchTheirSinglePrecisionValues)
{
    // The value is 1 - exp (-1 / n) for a time of n samples. 10 ms at 44100 Hz is 441 samples,
    // which gives 0.0022650; 50 ms is 2205 samples and gives 0.00045341.
    EXPECT_NEAR (PreSliceProcessingService::timeCoefficient (44100.0f, 10.0f), 0.0022650f, 1e-7f);
    EXPECT_NEAR (PreSliceProcessingService::timeCoefficient (44100.0f, 50.0f), 0.00045341f, 1e-8f);
    // With no time or no rate there are zero samples to divide by. The coefficient is then 1,
    // which means the full step at once.
    EXPECT_EQ (PreSliceProcessingService::timeCoefficient (44100.0f, 0.0f), 1.0f);
    EXPECT_EQ (PreSliceProcessingService::timeCoefficient (0.0f, 10.0f), 1.0f);
}

// Quiet input below the -40 dB threshold behaves as silence for the gate but shows its gain.
TEST (PreSliceProcessingService, GateOpensHoldsAndClosesOnItsDefaultTimings)
{
    // 0.005 is about -46 dB and 0.5 about -6 dB, one on each side of the threshold. The quiet part
    // is not zero because the gain is read back by dividing output by input.
    constexpr float quiet = 0.005f;
    constexpr float loud = 0.5f;
    constexpr int loudStart = 100;
    constexpr int quietStart = 20000;
    constexpr int length = 40000;

    juce::AudioBuffer<float> buffer (1, length);
    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, (i >= loudStart && i < quietStart) ? loud : quiet);
    const auto input = buffer;

    PreSliceParams p;
    p.gate.enabled = true;
    PreSliceProcessingService service;
    service.setParams (p);
    service.processBuffer (buffer, rate, false);

    const auto gainAt = [&] (int i) { return buffer.getSample (0, i) / input.getSample (0, i); };
    EXPECT_EQ (gainAt (loudStart - 1), 0.0f);
    // The sample that opens the gate only switches the state; the gain moves from the next sample
    // on, so update n falls on loudStart + n.
    EXPECT_EQ (gainAt (loudStart), 0.0f);           // starts the attack
    EXPECT_LT (gainAt (loudStart + 2030), 1.0f);    // attack update 2030
    // The counts fit exponential curves that snap to their target once within 0.01 of it. For the
    // 10 ms attack 441 * ln 100 is 2030.9, so update 2031 is the first to get there; for the 50 ms
    // release 2205 * ln 100 is 10154.4, hence 10155.
    EXPECT_EQ (gainAt (loudStart + 2031), 1.0f);    // attack update 2031
    EXPECT_EQ (gainAt (quietStart), 1.0f);          // starts the hold
    EXPECT_EQ (gainAt (quietStart + 441), 1.0f);    // 442nd quiet sample
    // The hold covers 442 quiet samples, from quietStart to quietStart + 441, with the gain still
    // at 1. An off-by-one in the hold counter would show here.
    EXPECT_LT (gainAt (quietStart + 442), 1.0f);    // first release update
    EXPECT_GT (gainAt (quietStart + 442 + 10153), 0.0f); // release update 10,154
    EXPECT_EQ (gainAt (quietStart + 442 + 10154), 0.0f); // release update 10,155
    EXPECT_EQ (gainAt (length - 1), 0.0f);
}

// An impulse small enough to leave the compression gain at 1 shows the low-pass itself: output = x + a * lowpass (x).
TEST (PreSliceProcessingService, ParallelCompressionAddsA250HzButterworthLowPassUnderTheDrySignal)
{
    // Numerator and denominator both add up to 0.00123741, so the gain at 0 Hz is 1 and low notes
    // are added at their full level.
    constexpr double b0 = 0.00030935, b1 = 0.00061871, b2 = 0.00030935, a1 = -1.94963744, a2 = 0.95087485;
    constexpr float impulse = 0.1f;
    constexpr int length = 64;

    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    buffer.setSample (0, 0, impulse);

    PreSliceParams p;
    p.compressor.enabled = true;
    // An amount of 100 adds the filtered path with factor 1, so the output to expect is x + y.
    p.compressor.amount = 100.0f;
    PreSliceProcessingService service;
    service.setParams (p);
    service.processBuffer (buffer, rate, false);

    // The same filter as a plain difference equation in double precision, with the last two inputs
    // and outputs as its state.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int i = 0; i < length; ++i)
    {
        const double x = i == 0 ? impulse : 0.0;
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value must be moved first; the other way round x2 would take the new x1, and
        // likewise for y2.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        EXPECT_NEAR (buffer.getSample (0, i), x + y, 2e-7) << "sample " << i;
    }
}

TEST (PreSliceProcessingService, ParallelCompressionChangesOnlyTheFirstTwoChannels)
{
    PreSliceParams p;
    p.compressor.enabled = true;
    p.compressor.amount = 100.0f;
    PreSliceProcessingService service;
    service.setParams (p);

    // Three channels, so there is one beyond the stereo pair that the compression has to leave
    // alone.
    const auto input = drumLikeSignal (3);
    auto output = input;
    service.processBuffer (output, rate, false);

    EXPECT_FALSE (identical (input, output, 0));
    EXPECT_FALSE (identical (input, output, 1));
    EXPECT_TRUE (identical (input, output, 2));
}

TEST (PreSliceProcessingService, LimiterKeepsEverySampleWithinFullScale)
{
    PreSliceParams p;
    // Compression adds level on top of a signal already raised by 3, so the limit has to hold for
    // the sum and not just for the dry input.
    p.compressor.enabled = true;
    p.compressor.amount = 100.0f;
    p.limiter.enabled = true;
    // One service handles 1, 2 and then 3 channels, so its state also has to cope with a changing
    // channel count.
    PreSliceProcessingService service;
    service.setParams (p);

    for (const auto channels : { 1, 2, 3 })
    {
        auto buffer = drumLikeSignal (channels);
        buffer.applyGain (3.0f);
        service.processBuffer (buffer, rate, false);
        EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), 1.0f) << channels << " channels";
    }
}

namespace
{
// Feeds a buffer through the realtime path as playback would. The view shares the memory of the
// buffer, so results land in place. 44100 samples in blocks of 512 end with a short block of 68,
// which must work like the others.
void processInBlocks (PreSliceProcessingService& service, juce::AudioBuffer<float>& buffer, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        service.processBuffer (view, rate, true);
    }
}

PreSliceParams limiterAt (float ceilingDb)
{
    PreSliceParams p;
    p.limiter.enabled = true;
    p.limiter.ceiling = ceilingDb;
    return p;
}

class LimiterCeiling : public ::testing::TestWithParam<float>
{
};
} // namespace

TEST_P (LimiterCeiling, HoldsTheLoudestPeaksAtTheCeilingOfflineAndInRealtime)
{
    const auto ceilingDb = GetParam();
    const auto ceiling = juce::Decibels::decibelsToGain (ceilingDb);
    for (const auto channels : { 1, 2, 3 })
        for (const auto realtime : { false, true })
        {
            // A new service for each combination, so no gain reduction carries over from the run
            // before.
            PreSliceProcessingService service;
            service.setParams (limiterAt (ceilingDb));
            auto buffer = drumLikeSignal (channels);
            buffer.applyGain (3.0f); // peaks near +8 dBFS
            if (realtime)
                processInBlocks (service, buffer, 512);
            else
                service.processBuffer (buffer, rate, false);

            const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());
            const auto where = juce::String (channels) + " channels, " + (realtime ? "realtime" : "offline");
            // No tolerance: a single sample above the ceiling fails.
            EXPECT_LE (peak, ceiling) << where;
            // Limited, not silenced: the hits still reach the ceiling.
            EXPECT_GT (peak, ceiling * 0.97f) << where;
        }
}

TEST_P (LimiterCeiling, LeavesAudioUnderTheCeilingAsItIs)
{
    const auto ceilingDb = GetParam();
    const auto ceiling = juce::Decibels::decibelsToGain (ceilingDb);
    PreSliceProcessingService service;
    service.setParams (limiterAt (ceilingDb));

    // Peaks 1 dB under the ceiling: bit for bit the input.
    auto quiet = drumLikeSignal();
    // Dividing by the measured peak first makes the level exact: with a ceiling of -6 dB the
    // loudest sample ends up at -7 dB.
    quiet.applyGain (ceiling * juce::Decibels::decibelsToGain (-1.0f) / quiet.getMagnitude (0, quiet.getNumSamples()));
    auto output = quiet;
    service.processBuffer (output, rate, false);
    EXPECT_TRUE (identical (quiet, output));

    // A loud hit, then the same quiet signal: once the 10 ms release is over it is untouched again.
    const auto loudLength = (int) (0.1 * rate);
    juce::AudioBuffer<float> mixed (2, loudLength + quiet.getNumSamples());
    for (int c = 0; c < 2; ++c)
    {
        mixed.copyFrom (c, 0, test::makeNoiseBursts ({ 0.0 }, 0.1, rate, 0.1, 1, 0.9f), 0, 0, loudLength);
        mixed.copyFrom (c, loudLength, quiet, c, 0, quiet.getNumSamples());
    }
    const auto before = mixed;
    service.processBuffer (mixed, rate, false);
    EXPECT_LE (mixed.getMagnitude (0, loudLength), ceiling);
    // 50 ms after the hit is five times the release. The bytes must match from there on, so the
    // gain has to return to exactly 1 and not just come close to it.
    const auto settled = loudLength + (int) (0.05 * rate);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (before.getReadPointer (c, settled), mixed.getReadPointer (c, settled),
                                sizeof (float) * (size_t) (mixed.getNumSamples() - settled)),
                   0)
            << "channel " << c;
}

// Test names may hold only letters, digits and underscores, so -0.1 dB becomes "minus1tenthsDb".
// Rounding comes before the cast because a float such as 0.1 times 10 could fall just below 1 and
// be cut to 0.
INSTANTIATE_TEST_SUITE_P (Ceilings, LimiterCeiling, ::testing::Values (-0.1f, -1.0f, -6.0f, -12.0f, -20.0f),
                          [] (const auto& info) { return "minus" + std::to_string ((int) std::lround (-info.param * 10.0f)) + "tenthsDb"; });

TEST (PreSliceProcessingService, TwoOfflineRunsGiveIdenticalOutput)
{
    PreSliceProcessingService service;
    service.setParams (everyStepOn());
    const auto input = drumLikeSignal();

    auto first = input;
    // Both runs use the same service, so an offline run has to start from a clean state; envelopes
    // left over from the first would change the second.
    service.processBuffer (first, rate, false);
    auto second = input;
    service.processBuffer (second, rate, false);

    // Makes sure that the steps did something; otherwise two untouched copies would pass as equal.
    EXPECT_FALSE (identical (first, input));
    EXPECT_TRUE (identical (first, second));
}

TEST (PreSliceProcessingService, RealtimeBlocksCarryTheirStateAcrossCalls)
{
    PreSliceProcessingService offline;
    offline.setParams (everyStepOn());
    auto whole = drumLikeSignal();
    offline.processBuffer (whole, rate, false);

    PreSliceProcessingService realtime;
    realtime.setParams (everyStepOn());
    // Block size and rate match the loop below, so the first block does not trigger another
    // preparation.
    realtime.prepare (rate, 512);
    auto blocks = drumLikeSignal();
    for (int start = 0; start < blocks.getNumSamples(); start += 512)
    {
        const auto count = std::min (512, blocks.getNumSamples() - start);
        // Views onto the same memory: the processed blocks together form the full signal for the
        // comparison.
        juce::AudioBuffer<float> view (blocks.getArrayOfWritePointers(), 2, start, count);
        realtime.processBuffer (view, rate, true);
    }

    // 97 shares no factor with 512, so the checked samples fall on changing positions within the
    // blocks, near their borders as well.
    for (int i = 0; i < whole.getNumSamples(); i += 97)
        ASSERT_NEAR (blocks.getSample (0, i), whole.getSample (0, i), 1e-6f) << "sample " << i;
}

TEST (PreSliceProcessingService, PreparesAgainOnlyWhenTheRateMovesByMoreThanOneHertz)
{
    PreSliceProcessingService service;
    service.prepare (44100.0, 512);
    auto buffer = drumLikeSignal();

    // A difference of exactly 1 Hz still counts as the same rate, so the filters and envelopes
    // keep their state. At 44102 Hz the difference is 2 and the service prepares itself for the
    // new rate.
    service.processBuffer (buffer, 44101.0, true);
    EXPECT_EQ (service.getPreparedSampleRate(), 44100.0);
    service.processBuffer (buffer, 44102.0, true);
    EXPECT_EQ (service.getPreparedSampleRate(), 44102.0);
}

TEST (PreSliceProcessingService, NewSettingsReachTheNextRealtimeBlock)
{
    PreSliceProcessingService service;
    service.prepare (rate, 512);
    auto before = drumLikeSignal();
    const auto input = before;
    // Default settings leave every step off, so this block passes unchanged and the silence below
    // can come only from the new settings.
    service.processBuffer (before, rate, true);
    EXPECT_TRUE (identical (before, input));

    PreSliceParams p;
    p.gate.enabled = true;
    p.gate.threshold = 12.0f; // nothing in the input reaches it: the gate stays closed
    // No prepare call follows: the next block has to pick up the settings by itself.
    service.setParams (p);
    auto after = drumLikeSignal();
    service.processBuffer (after, rate, true);
    EXPECT_EQ (after.getMagnitude (0, after.getNumSamples()), 0.0f);
}

namespace
{
/** A source that plays a fixed ramp, so a region's content is known. */
struct RampSource : juce::AudioSource
{
    void prepareToPlay (int, double) override { ++prepared; }
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
            for (int i = 0; i < info.numSamples; ++i)
                info.buffer->setSample (channel, info.startSample + i, 0.9f * (float) ((next + i) % 100) / 100.0f);
        next += info.numSamples;
    }

    int next = 0;
    int prepared = 0;
};
} // namespace

TEST (ProcessingAudioSource, DisabledOrWithoutServicePassesTheSourceThrough)
{
    PreSliceProcessingService service;
    PreSliceParams p;
    p.gate.enabled = true;
    // The ramp peaks at 0.891, below 0 dB, so this gate would silence it. Matching output
    // therefore proves that no processing took place.
    p.gate.threshold = 0.0f;
    service.setParams (p);

    for (const auto withService : { true, false })
    {
        // Two ramps in the same state: one is read directly, the other through the wrapper.
        RampSource reference, played;
        ProcessingAudioSource source (&played, withService ? &service : nullptr);
        source.prepareToPlay (256, rate);
        // Exactly one reason to bypass in each pass: first the service is there but processing is
        // off, then processing is on but there is no service.
        source.setProcessingEnabled (! withService);

        juce::AudioBuffer<float> expected (2, 256), output (2, 256);
        reference.getNextAudioBlock (juce::AudioSourceChannelInfo (expected));
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (output));
        EXPECT_TRUE (identical (expected, output));
        // Preparing the wrapper must reach the wrapped source, and just once.
        EXPECT_EQ (played.prepared, 1);
    }
}

TEST (ProcessingAudioSource, ProcessesOnlyTheRegionOfTheBlockAndSilenceWithoutSource)
{
    PreSliceProcessingService service;
    PreSliceParams p;
    p.gate.enabled = true;
    p.gate.threshold = 0.0f; // a closed gate: the processed region becomes silent
    service.setParams (p);

    RampSource ramp;
    ProcessingAudioSource source (&ramp, &service);
    source.prepareToPlay (256, rate);
    juce::AudioBuffer<float> output (2, 256);
    output.clear();
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (output.getWritePointer (channel), 0.25f, 64);
    // The region covers samples 64 to 191. Processing is never switched on here, so it is on from
    // the start.
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 64, 128));

    EXPECT_EQ (output.getSample (1, 0), 0.25f);
    // The ramp was written here and then gated; silence shows that the region itself was
    // processed.
    EXPECT_EQ (output.getMagnitude (64, 128), 0.0f);
    EXPECT_EQ (output.getSample (0, 200), 0.0f);

    ProcessingAudioSource empty (nullptr, &service);
    output.clear();
    juce::FloatVectorOperations::fill (output.getWritePointer (0), 0.5f, 256);
    // Without a source the wrapper must clear samples 10 to 29, as the buffer may hold old audio,
    // and leave the rest alone.
    empty.getNextAudioBlock (juce::AudioSourceChannelInfo (&output, 10, 20));
    EXPECT_EQ (output.getMagnitude (0, 10, 20), 0.0f);
    EXPECT_EQ (output.getSample (0, 5), 0.5f);
}

TEST (PreSliceProcessingPair, SettingsReachBothChainsAndOfflineRendersLeaveThePreviewPrepared)
{
    PreSliceProcessingPair pair;
    pair.setParams (everyStepOn());
    // A rate unlike that of the render below: if both shared one service, the offline run at 44100
    // Hz would prepare it again and the preview would lose its state.
    pair.preview().prepare (48000.0, 256);

    auto rendered = drumLikeSignal();
    pair.processOffline (rendered, rate);
    EXPECT_EQ (pair.preview().getPreparedSampleRate(), 48000.0);
    EXPECT_TRUE (pair.preview().getParams().limiter.enabled);

    PreSliceProcessingService reference;
    reference.setParams (everyStepOn());
    // Repeats the setup of an offline render with the same block size and rate, so the result can
    // be compared bit for bit.
    reference.prepare (rate, PreSliceProcessingPair::offlineBlockSize);
    auto expected = drumLikeSignal();
    reference.processBuffer (expected, rate, false);
    EXPECT_TRUE (identical (rendered, expected));
}

} // namespace tx5
