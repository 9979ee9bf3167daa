/*
 * Tests the stages of MultiBandExtractor one at a time: band limits and filters, the spectral flux
 * envelope, peak picking, onset positions, the tempo estimate, quantising to steps and merging
 * bands into drum roles. Static stages are called with hand-made input, while flux and onset
 * detection go through an extractor instance. Signals, envelopes and hits are chosen so that the
 * expected frame, lag, step or velocity follows from short arithmetic, and the tables of cases run
 * as parameterised tests.
 */
#include "patterns/MultiBandExtractor.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{
    using Extractor = MultiBandExtractor;
    constexpr double rate = 44100.0;

    // Copies channel 0 alone. The braces hold two pointers, which cannot convert to float, so the
    // vector is built from the range and not from a list of values.
    std::vector<float> channelOf (const juce::AudioBuffer<float>& buffer)
    {
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }

    // Lets a test skip a filter's settling time. first must lie below the signal's size, since the
    // sum is divided by the number of samples left.
    double rmsFrom (const std::vector<float>& signal, size_t first)
    {
        double sum = 0.0;
        for (size_t i = first; i < signal.size(); ++i)
            sum += (double) signal[i] * signal[i];
        return std::sqrt (sum / (double) (signal.size() - first));
    }

    std::vector<int> framesOf (const std::vector<Extractor::EnvelopePeak>& peaks)
    {
        std::vector<int> frames;
        for (const auto& peak : peaks)
            frames.push_back (peak.frame);
        return frames;
    }

    /** Forty frames of zero with the given values set. */
    std::vector<float> envelopeWith (std::initializer_list<std::pair<int, float>> values)
    {
        std::vector<float> envelope (40, 0.0f);
        for (const auto& [frame, value] : values)
            envelope[(size_t) frame] = value;
        return envelope;
    }
} // namespace

struct LimitsCase
{
    double sampleRate;
    int band;
    float low;
    float high;
};

class MultiBandExtractorLimits : public ::testing::TestWithParam<LimitsCase>
{
};

TEST_P (MultiBandExtractorLimits, KeepBandsBelowNyquist)
{
    const auto& c = GetParam();
    // 44.1 kHz allows 20947.5 Hz, so band 5 keeps its 20000 Hz. At 32 kHz it is topped at 0.475 x
    // 32000 = 15200 Hz. At 16 kHz the limit of 7600 Hz lies below the band's 8000 Hz start, so the
    // lower edge drops to 7600 and the upper edge is set 10 Hz above it.
    const auto limits = Extractor::bandLimits (c.band, c.sampleRate, {});
    EXPECT_FLOAT_EQ (limits.lowHz, c.low);
    EXPECT_FLOAT_EQ (limits.highHz, c.high);
}

// The limit is 0.475 times the rate; a band squeezed above it keeps 10 Hz of width.
INSTANTIATE_TEST_SUITE_P (Rates, MultiBandExtractorLimits,
                          ::testing::Values (LimitsCase { 44100.0, 0, 20.0f, 80.0f }, LimitsCase { 44100.0, 5, 8000.0f, 20000.0f },
                                             LimitsCase { 32000.0, 5, 8000.0f, 15200.0f }, LimitsCase { 16000.0, 5, 7600.0f, 7610.0f },
                                             LimitsCase { 8000.0, 4, 2500.0f, 3800.0f }));

TEST (MultiBandExtractorSteps, BandFilterPassesItsCentreAndDampsOtherBands)
{
    const Extractor::Config config;
    const auto bands = Extractor::splitIntoBands (channelOf (test::makeSine (1000.0, rate, 0.5, 1, 0.5f)), rate, config);

    // 1 kHz sits in MID (800-2500 Hz, centre 1414 Hz): most of it passes, and it is far down elsewhere.
    const auto settled = (size_t) (0.1 * rate);
    const auto inputRms = 0.5 / std::sqrt (2.0);
    EXPECT_GT (rmsFrom (bands[3], settled), 0.5 * inputRms);
    for (const auto band : { 0, 1, 5 })
        EXPECT_LT (rmsFrom (bands[(size_t) band], settled), 0.05 * inputRms) << Extractor::bandName (band);
    for (const auto& band : bands)
        EXPECT_EQ (band.size(), (size_t) (0.5 * rate));

    // The centre of a band passes at unity gain.
    const auto limits = Extractor::bandLimits (1, rate, config);
    // The centre is the geometric mean of the edges, just as 1414 Hz is for 800 and 2500 Hz.
    const auto centre = std::sqrt (limits.lowHz * limits.highHz);
    const auto atCentre = Extractor::filterBand (channelOf (test::makeSine (centre, rate, 1.0, 1, 0.5f)), rate, limits);
    EXPECT_NEAR (rmsFrom (atCentre, (size_t) (0.5 * rate)), inputRms, 0.01 * inputRms);
}

TEST (MultiBandExtractorSteps, FluxHasOneValuePerWholeFrameAndPeaksAtOne)
{
    Extractor extractor;
    const auto tone = channelOf (test::makeSine (440.0, rate, 1.0, 1, 0.5f));

    // The frame count is (samples - 2048) / 512 + 1, but a single frame gives no envelope: 2559
    // samples hold one and return nothing, 2560 hold two, and 4708 give 2660 / 512 + 1 = 6.
    for (const auto& [numSamples, frames] : std::vector<std::pair<int, size_t>> { { 2048 + 511, 0 }, { 2048 + 512, 2 },
                                                                                  { 2048 + 5 * 512 + 100, 6 } })
    {
        const std::vector<float> signal (tone.begin(), tone.begin() + numSamples);
        EXPECT_EQ (extractor.computeSpectralFlux (signal, 2048, 512).size(), frames) << numSamples;
    }

    // A steady tone rises only in frame 0, which is measured against silence.
    const auto envelope = extractor.computeSpectralFlux (tone, 2048, 512);
    ASSERT_EQ (envelope.size(), (size_t) ((tone.size() - 2048) / 512 + 1));
    EXPECT_FLOAT_EQ (envelope[0], 1.0f);
    for (size_t i = 1; i < envelope.size(); ++i)
        EXPECT_LT (envelope[i], 0.01f) << i;

    // Silence has no peak to scale by and has to stay zero: 6144 / 512 + 1 = 13 values.
    EXPECT_EQ (extractor.computeSpectralFlux (std::vector<float> (8192, 0.0f), 2048, 512), std::vector<float> (13, 0.0f));
}

struct PeakCase
{
    // Becomes part of the test's name, so it has to be unique within the suite and free of spaces.
    const char* name;
    std::vector<float> envelope;
    float peakThreshold;
    float prominenceThreshold;
    int gapFrames;
    std::vector<int> frames;
};

class MultiBandExtractorPeaks : public ::testing::TestWithParam<PeakCase>
{
};

TEST_P (MultiBandExtractorPeaks, FindsTheExpectedFrames)
{
    const auto& c = GetParam();
    EXPECT_EQ (framesOf (Extractor::findEnvelopePeaks (c.envelope, c.peakThreshold, c.prominenceThreshold, c.gapFrames)),
               c.frames);
}

// A peak is strictly above both direct neighbours, not below the second ones, and has two frames
// on each side, which rules out frames 1 and 38. The gap counts from the last accepted peak: with
// a gap of 8, frame 14 is 4 after frame 10 and is dropped although it is higher, while frame 18 is
// kept. In the last case frame 13 has 0.85 - 0.78 = 0.07, under 0.1, so frame 15 is measured from
// 10 and not from 13, which is only 2 away.
INSTANTIATE_TEST_SUITE_P (
    Cases, MultiBandExtractorPeaks,
    ::testing::Values (
        PeakCase { "EdgeFramesAreNeverPeaks", envelopeWith ({ { 0, 0.5f }, { 1, 1.0f }, { 38, 1.0f }, { 39, 0.5f }, { 20, 0.5f } }),
                   0.15f, 0.1f, 3, { 20 } },
        PeakCase { "ThresholdIsInclusive", envelopeWith ({ { 10, 0.15f }, { 20, 0.149f } }), 0.15f, 0.1f, 3, { 10 } },
        PeakCase { "PlateauIsNoPeak", envelopeWith ({ { 10, 0.5f }, { 11, 0.5f }, { 20, 0.5f } }), 0.15f, 0.1f, 3, { 20 } },
        PeakCase { "SecondNeighbourMayNotBeHigher", envelopeWith ({ { 10, 0.5f }, { 11, 0.2f }, { 12, 0.6f } }), 0.15f, 0.1f, 1, { 12 } },
        PeakCase { "EarlierPeakWithinTheGapStaysEvenWhenWeaker", envelopeWith ({ { 10, 0.4f }, { 14, 1.0f }, { 30, 0.5f } }),
                   0.15f, 0.1f, 8, { 10, 30 } },
        PeakCase { "PeakAtTheGapIsKept", envelopeWith ({ { 10, 0.4f }, { 18, 1.0f } }), 0.15f, 0.1f, 8, { 10, 18 } },
        // Frame 13 stands on the shoulder of frame 10 (prominence 0.07): refused, it does not restart the gap.
        PeakCase { "PeakRefusedForProminenceLeavesTheGap",
                   envelopeWith ({ { 10, 1.0f }, { 11, 0.8f }, { 12, 0.78f }, { 13, 0.85f }, { 14, 0.2f }, { 15, 0.85f } }),
                   0.15f, 0.1f, 3, { 10, 15 } }),
    [] (const auto& info) { return std::string (info.param.name); });

// Prominence is the value less the higher of the two side minima, each side counting the value
// itself. With a window of 2 that is 0.9 - max (0.2, 0.5) = 0.4.
TEST (MultiBandExtractorSteps, ProminenceLooksAsFarAsTheWindowOnEachSide)
{
    const std::vector<float> envelope { 0.2f, 0.9f, 0.5f, 0.6f, 0.1f, 0.7f };
    // Left minimum 0.2 (index 0 only exists), right minimum 0.5 within the window of 2.
    EXPECT_FLOAT_EQ (Extractor::peakProminence (envelope, 1, 2), 0.9f - 0.5f);
    // With a window of 3 the right side reaches 0.1.
    EXPECT_FLOAT_EQ (Extractor::peakProminence (envelope, 1, 3), 0.9f - 0.2f);
    // At the end the right side holds only the value itself.
    EXPECT_FLOAT_EQ (Extractor::peakProminence (envelope, 5, 3), 0.0f);
}

TEST (MultiBandExtractorSteps, BandOnsetsAreFrameCentresOfThePaddedSignal)
{
    Extractor extractor;
    const Extractor::Config config;
    auto clicks = test::makeClicks ({ 0.01, 0.5 }, rate, 1.0, 1, 0.9f, 64);
    const auto onsets = extractor.detectBandOnsets (channelOf (clicks), rate, 0.15f, 0.1f, config);
    ASSERT_EQ (onsets.size(), 2u);
    EXPECT_GE (onsets[0].samplePosition, 0);
    EXPECT_LE (onsets[0].samplePosition, 512);
    // Positions fall on multiples of the 512 hop, so for the click at 22050 only 22016 and 22528
    // pass, and for the one at 441 only 0 and 512.
    EXPECT_NEAR (onsets[1].samplePosition, 22050, 512);
    for (const auto& onset : onsets)
    {
        EXPECT_EQ (onset.samplePosition % 512, 0);
        EXPECT_GT (onset.prominence, 0.1f);
    }

    // Shorter than one frame after padding: no envelope, no onsets.
    EXPECT_TRUE (extractor.detectBandOnsets (std::vector<float> (511, 0.5f), rate, 0.15f, 0.1f, config).empty());
}

struct TempoEnvelopeCase
{
    const char* name;
    int count;
    int pulseEvery;
    float minBpm;
    float bpm;
};

class MultiBandExtractorTempoEstimate : public ::testing::TestWithParam<TempoEnvelopeCase>
{
};

TEST_P (MultiBandExtractorTempoEstimate, ScoresWholeLags)
{
    const auto& c = GetParam();
    std::vector<float> envelope ((size_t) c.count, 0.0f);
    // A pulseEvery of 0 leaves the envelope flat; the check also keeps the loop from running
    // forever on a step of 0.
    for (int i = 0; c.pulseEvery > 0 && i < c.count; i += c.pulseEvery)
        envelope[(size_t) i] = 1.0f;
    // Tempo comes only in whole lags: at 44100 / 512 = 86.13 frames a second, lag 43 gives 120.19
    // BPM and lag 42 already 123.05. The minimum tempo sets the longest lag, for 60 BPM 5167.97 /
    // 60 = 86.
    const auto estimate = Extractor::estimateBpm (envelope, rate / 512.0, c.minBpm, 200.0f);
    EXPECT_NEAR (estimate.bpm, c.bpm, 0.01f);
    if (c.bpm > 0.0f)
        EXPECT_GT (estimate.confidence, 0.2f);
    else
        EXPECT_EQ (estimate.confidence, 0.0f);
}

// 5167.97 frames per minute: lag 43 is 120.19 BPM, lag 86 the slowest at 60.09.
INSTANTIATE_TEST_SUITE_P (
    Envelopes, MultiBandExtractorTempoEstimate,
    ::testing::Values (TempoEnvelopeCase { "PulsesEvery43Frames", 400, 43, 60.0f, 120.186f },
                       TempoEnvelopeCase { "PulsesEvery57Frames", 400, 57, 60.0f, 90.666f },
                       TempoEnvelopeCase { "NinetyNineValuesAreTooFew", 99, 43, 60.0f, 0.0f },
                       // Three pulses: lag 86 averages its one pulse pair over 14 products, lag 43 its two over 57.
                       TempoEnvelopeCase { "OneHundredValuesAreEnough", 100, 43, 60.0f, 60.093f },
                       // 50 BPM needs lag 103, beyond the 100 values.
                       TempoEnvelopeCase { "LongestLagMustBeBelowTheCount", 100, 43, 50.0f, 0.0f },
                       TempoEnvelopeCase { "FlatEnvelopeHasNoTempo", 400, 0, 60.0f, 0.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (MultiBandExtractorSteps, QuantisesToTheNearestStepWithTheLargerVelocity)
{
    // Each hit is a time in seconds and a strength; strength 0 gives velocity 64 and 1 gives 127,
    // which leaves 0 free to mean no hit. The hits are out of time order, and at 0.25 s the weaker
    // one comes last, so it must not overwrite the stronger.
    Extractor::BandHits hits;
    // 2 s over 16 steps: 0.125 s a step, all times exact in binary.
    hits[0] = { { 0.5625f, 0.0f }, { 2.0f, 1.0f }, { 0.25f, 0.5f }, { 0.25f, 0.2f } };
    hits[1] = { { 0.5f, 0.6f } };
    const auto patterns = Extractor::quantizeBands (hits, 2.0f, 16);

    for (const auto& pattern : patterns)
        ASSERT_EQ (pattern.size(), 16u);
    EXPECT_EQ (patterns[0][5], 64);  // halfway between 4 and 5: the later step, velocity of strength 0
    EXPECT_EQ (patterns[0][15], 127); // at the grid's end: the last step
    EXPECT_EQ (patterns[0][2], 95);  // (int) (0.5 * 63 + 64); the weaker hit of the same step is dropped
    EXPECT_EQ (patterns[0][4], 0);
    // 0.5 / 0.125 is step 4, and 0.6 x 63 + 64 = 101.8 is cut to 101.
    EXPECT_EQ (patterns[1][4], 101);
    EXPECT_EQ (std::count (patterns[0].begin(), patterns[0].end(), 0), 13);
    for (size_t b = 2; b < patterns.size(); ++b)
        EXPECT_EQ (std::count (patterns[b].begin(), patterns[b].end(), 0), 16);
}

// Bands feed the roles in pairs, and a shared cell takes the maximum, not the sum: at step 0 the
// kick gets max (100, 90) = 100, at step 4 the snare max (80, 120) = 120.
TEST (MultiBandExtractorSteps, RolesTakeTheLargestCellOfTheirBands)
{
    Extractor::BandPatterns bands;
    for (auto& band : bands)
        band.assign (16, 0);
    bands[0][0] = 100; // SUB
    bands[1][0] = 90;  // LOW
    bands[1][3] = 70;
    bands[2][4] = 80;  // L-MID
    bands[3][4] = 120; // MID
    bands[4][2] = 64;  // HIGH
    bands[5][2] = 127; // AIR
    bands[5][6] = 66;

    const auto roles = Extractor::combineRoles (bands, 16);
    // Perc is present with a pattern of 16 zeros although no band feeds it, so looking up any of
    // the four roles succeeds.
    ASSERT_EQ (roles.size(), 4u);
    const auto cellsOf = [&] (DrumCategory category)
    {
        std::map<int, int> cells;
        const auto& pattern = roles.at (category);
        EXPECT_EQ (pattern.size(), 16u);
        for (size_t s = 0; s < pattern.size(); ++s)
            if (pattern[s] != 0)
                cells[(int) s] = pattern[s];
        return cells;
    };
    EXPECT_EQ (cellsOf (DrumCategory::Kick), (std::map<int, int> { { 0, 100 }, { 3, 70 } }));
    EXPECT_EQ (cellsOf (DrumCategory::Snare), (std::map<int, int> { { 4, 120 } }));
    EXPECT_EQ (cellsOf (DrumCategory::HiHat), (std::map<int, int> { { 2, 127 }, { 6, 66 } }));
    EXPECT_TRUE (cellsOf (DrumCategory::Perc).empty());
}

TEST (MultiBandExtractorSteps, NamesAndCategoriesOfTheBands)
{
    const char* names[] = { "SUB", "LOW", "L-MID", "MID", "HIGH", "AIR" };
    const DrumCategory categories[] = { DrumCategory::Kick,  DrumCategory::Kick,  DrumCategory::Snare,
                                        DrumCategory::Snare, DrumCategory::HiHat, DrumCategory::HiHat };
    // Two neighbouring bands share a category, the same pairs that combineRoles merges.
    for (int b = 0; b < Extractor::numBands; ++b)
    {
        EXPECT_EQ (Extractor::bandName (b), names[b]);
        EXPECT_EQ (Extractor::bandCategory (b), categories[b]);
    }
    EXPECT_EQ (Extractor::bandName (-1), "???");
    EXPECT_EQ (Extractor::bandName (6), "???");
}

} // namespace tx5
