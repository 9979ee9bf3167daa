/*
 * Checks the measures that describe a drum-style hit or a stretch of a loop: six band levels from
 * a windowed transform, and time-domain values such as attack and decay. A slow direct transform
 * serves as the reference for BandSpectrum, which the fingerprint tests then pass to ofSegment()
 * and the slice test uses to recompute raw levels. Most other expectations come from signals
 * simple enough to work out by hand. The remaining tests pin sample ranges and the weights of the
 * distance between two fingerprints.
 */
#include "patterns/SpectralSlices.h"
#include "patterns/StepFingerprint.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace tx5
{
namespace
{

/** Band values by a direct DFT of the Hann-windowed samples zero-padded to 2048. */
std::array<float, 6> directBandValues (const float* x, int length, double rate)
{
    const double pi = juce::MathConstants<double>::pi;
    std::vector<double> magnitude (1024, 0.0);
    for (int k = 0; k < 1024; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < length; ++i)
        {
            // This Hann window is symmetric, reaching zero at both ends, hence length - 1. A
            // single sample would divide by zero and keeps weight 1 instead.
            const double w = length > 1 ? 0.5 * (1.0 - std::cos (2.0 * pi * i / (length - 1))) : 1.0;
            // The angle uses 2048 whatever the length: padding zeros add nothing to the sum and
            // only fix the bin spacing.
            sum += x[i] * w * std::polar (1.0, -2.0 * pi * k * i / 2048.0);
        }
        magnitude[(size_t) k] = std::abs (sum);
    }
    const float edges[] = { 20, 80, 250, 800, 2500, 8000, 20000 };
    std::array<float, 6> bands {};
    for (int b = 0; b < 6; ++b)
    {
        // Edges truncate to bins and the upper one is exclusive, so neighbouring bands share no
        // bin. At 22050 Hz, 80 and 250 Hz give 7.4 and 23.2, so the second band is bins 7 to 22.
        const int from = (int) (edges[b] * (2048.0f / (float) rate));
        const int to = std::min ((int) (edges[b + 1] * (2048.0f / (float) rate)), 1024);
        double sum = 0.0;
        for (int k = from; k < to; ++k)
            sum += magnitude[(size_t) k] * magnitude[(size_t) k];
        // The root mean square keeps a wide band comparable with a narrow one. A band that starts
        // at or past its cut upper edge has no bins to average and is 0.
        bands[(size_t) b] = to > from ? (float) std::sqrt (sum / (to - from)) : 0.0f;
    }
    return bands;
}

TEST (BandSpectrum, MatchesADirectTransformForFullAndShortWindows)
{
    const double rate = 22050.0;
    const auto noise = test::makeNoiseBursts ({ 0.0 }, 0.2, rate, 0.2);
    BandSpectrum spectrum;
    // A full window, a padded one and the single-sample case. One BandSpectrum serves them from
    // longest to shortest, so anything kept from a longer window would show in the next result.
    for (const int length : { 2048, 300, 1 })
    {
        const auto fast = spectrum.bandValues (noise.getReadPointer (0), length, rate);
        const auto direct = directBandValues (noise.getReadPointer (0), length, rate);
        for (size_t b = 0; b < 6; ++b)
            EXPECT_NEAR (fast[b], direct[b], 1e-3f * std::max (1.0f, direct[b])) << "length " << length << " band " << b;
    }

    // At 8 kHz the top edges lie past bin 1024: HIGH is cut there and AIR is empty.
    const auto low = test::makeNoiseBursts ({ 0.0 }, 0.3, 8000.0, 0.3);
    const auto bands = spectrum.bandValues (low.getReadPointer (0), 2048, 8000.0);
    EXPECT_GT (bands[4], 0.0f);
    EXPECT_EQ (bands[5], 0.0f);
    EXPECT_EQ (spectrum.bandValues (low.getReadPointer (0), 0, 8000.0), (std::array<float, 6> {}));
}

TEST (StepFingerprint, SilenceAndTooShortSegments)
{
    const double rate = 8000.0;
    BandSpectrum spectrum;
    const auto silence = test::makeSilence (1, 4000);
    const auto fp = stepFingerprint::ofSegment (spectrum, silence, rate, { 1000, 500 });
    ASSERT_TRUE (fp.has_value());
    EXPECT_EQ (fp->bandEnergies, (std::array<float, 6> {}));
    EXPECT_EQ (fp->attackTimeMs, 0.0f);
    EXPECT_EQ (fp->crestFactor, 0.0f);
    EXPECT_EQ (fp->zeroCrossingRate, 0.0f);
    EXPECT_EQ (fp->decayFactor, 0.0f);
    EXPECT_EQ (fp->transientStrength, 0.0f);
    // With no energy there is no centre to measure, so the middle of the segment stands in; the
    // other measures fall to 0.
    EXPECT_EQ (fp->temporalCentroid, 0.5f);
    EXPECT_EQ (fp->spectralCentroid, 0.0f);

    EXPECT_FALSE (stepFingerprint::ofSegment (spectrum, silence, rate, { 0, 63 }).has_value());
    EXPECT_TRUE (stepFingerprint::ofSegment (spectrum, silence, rate, { 0, 64 }).has_value());
    EXPECT_FALSE (stepFingerprint::ofSegment (spectrum, juce::AudioBuffer<float>(), rate, { 0, 100 }).has_value());

    struct SegmentCase
    {
        int step;
        float stepDuration;
        int numSamples;
        int start, length;
    };
    // A step is 0.125 * 8000 = 1000 samples. Step 15 starts at 15000 and is cut to the 500 samples
    // left. Step 20 starts past the end and gets 15500 - 20000 = -4500, so a caller must expect a
    // negative length.
    const SegmentCase segments[] = { { 0, 0.125f, 16000, 0, 1000 }, { 3, 0.125f, 16000, 3000, 1000 },
                                     { 15, 0.125f, 15500, 15000, 500 }, { 20, 0.125f, 15500, 20000, -4500 } };
    for (const auto& c : segments)
    {
        const auto s = stepFingerprint::segmentOf (c.step, c.stepDuration, rate, c.numSamples);
        EXPECT_EQ (s.start, c.start) << c.step;
        EXPECT_EQ (s.length, c.length) << c.step;
    }
}

TEST (StepFingerprint, TemporalMeasuresOfKnownShapes)
{
    const double rate = 8000.0;
    BandSpectrum spectrum;

    // A decaying alternating burst whose peak sits a quarter into the segment.
    juce::AudioBuffer<float> burst (1, 400);
    burst.clear();
    // Sample 100 is even, so the peak is +1; from there the magnitude falls by a factor of e every
    // 30 samples.
    for (int i = 100; i < 400; ++i)
        burst.setSample (0, i, ((i % 2) == 0 ? 1.0f : -1.0f) * std::exp (-(float) (i - 100) / 30.0f));
    const auto fp = *stepFingerprint::ofSegment (spectrum, burst, rate, { 0, 400 });
    // Despite its name the field holds a fraction of the segment, not milliseconds: 100 / 400 =
    // 0.25.
    EXPECT_FLOAT_EQ (fp.attackTimeMs, 100.0f / 400.0f);
    // The 300 alternating samples change sign 299 times. The rate is doubled and capped: 598 / 400
    // = 1.495 becomes 1.
    EXPECT_NEAR (fp.zeroCrossingRate, 2.0f * 299.0f / 400.0f > 1.0f ? 1.0f : 2.0f * 299.0f / 400.0f, 1e-6f);
    EXPECT_GT (fp.decayFactor, 0.99f) << "nearly all energy lies in the first half after the peak";
    // The centre is weighted by energy, which decays twice as fast as magnitude: it lies about 15
    // samples after the peak, near 115 / 400 = 0.29. Weighting by magnitude would give about 0.32
    // and fail.
    EXPECT_NEAR (fp.temporalCentroid, 0.29f, 0.02f);
    EXPECT_EQ (fp.transientStrength, 1.0f) << "peak over three times the mean magnitude, capped";
    // The squares add up to about 15, so the RMS is near 0.19 and the peak is 5.2 times that;
    // divided by 12, the crest is about 0.43.
    EXPECT_NEAR (fp.crestFactor, std::min (1.0f, (1.0f / std::sqrt (15.0f / 400.0f)) / 12.0f), 0.01f);
    EXPECT_FLOAT_EQ (fp.bandEnergies[5], 0.0f) << "no AIR band at 8 kHz";
    EXPECT_FLOAT_EQ (*std::max_element (fp.bandEnergies.begin(), fp.bandEnergies.end()), 1.0f);

    // The peak at the very end: too few samples after it to measure a decay.
    juce::AudioBuffer<float> late (1, 200);
    late.clear();
    late.setSample (0, 195, 0.8f);
    const auto lateFp = *stepFingerprint::ofSegment (spectrum, late, rate, { 0, 200 });
    // The fallback is 0.5, unlike the 0 of a silent segment.
    EXPECT_FLOAT_EQ (lateFp.decayFactor, 0.5f);
    EXPECT_FLOAT_EQ (lateFp.attackTimeMs, 195.0f / 200.0f);
    EXPECT_FLOAT_EQ (lateFp.temporalCentroid, 195.0f / 200.0f);
}

TEST (StepFingerprint, SpectrumIsTakenAroundThePeakOutsideTheStep)
{
    // A 60 Hz tone sits in SUB; the peak of the step is its last sample, so the window reaches past the step.
    const double rate = 8000.0;
    auto audio = test::makeSine (60.0, rate, 1.0);
    audio.applyGain (0, 0, 2000, 0.1f);
    // The step covers samples 1000 to 1999, where the tone is cut to a tenth. This spike alone
    // would spread evenly over the bins, so SUB can lead and the third band stay low only if the
    // window takes in the full-level tone from sample 2000 on.
    audio.setSample (0, 1999, 0.9f);
    BandSpectrum spectrum;
    const auto fp = *stepFingerprint::ofSegment (spectrum, audio, rate, { 1000, 1000 });
    EXPECT_FLOAT_EQ (fp.bandEnergies[0], 1.0f);
    EXPECT_LT (fp.bandEnergies[2], 0.5f);
    EXPECT_FLOAT_EQ (fp.attackTimeMs, 0.999f);
}

TEST (StepFingerprint, DistanceWeightsEachField)
{
    struct FieldCase
    {
        const char* field;
        // A member pointer lets a row change one field and leave the others equal, so the distance
        // shows that field's weight alone.
        float HitFingerprint::*member;
        float weight;
    };
    const FieldCase fields[] = { { "transient", &HitFingerprint::transientStrength, 0.5f },
                                 { "centroid", &HitFingerprint::spectralCentroid, 0.3f },
                                 { "attack", &HitFingerprint::attackTimeMs, 0.8f },
                                 { "crest", &HitFingerprint::crestFactor, 0.7f },
                                 { "zcr", &HitFingerprint::zeroCrossingRate, 0.6f },
                                 { "decay", &HitFingerprint::decayFactor, 0.5f },
                                 { "temporal", &HitFingerprint::temporalCentroid, 0.4f } };
    const HitFingerprint zero;
    for (const auto& f : fields)
    {
        HitFingerprint other;
        other.*(f.member) = 0.5f;
        // The distance is the root of the weighted squared differences: for transient, sqrt (0.5 *
        // 0.25) = 0.354.
        EXPECT_NEAR (fingerprintDistance (zero, other), std::sqrt (f.weight * 0.25f), 1e-6f) << f.field;
    }
    // A band has weight 1, so a difference in one band is the distance itself; the six are not
    // averaged.
    for (size_t b = 0; b < 6; ++b)
    {
        HitFingerprint other;
        other.bandEnergies[b] = 0.35f;
        EXPECT_NEAR (fingerprintDistance (zero, other), 0.35f, 1e-6f) << b;
    }
}

TEST (StepFingerprint, TrainingSliceIsAtMostFiftyMillisecondsAroundTheStart)
{
    struct SliceCase
    {
        float start, stepDuration;
        double rate;
        int numSamples;
        int from, to;
    };
    // The two ends are treated differently. Near the front the slice moves to 0 and keeps its 400
    // samples; near the back it is cut, so a start at 15920 gives 15720 to 16000, 280 samples.
    const SliceCase cases[] = {
        { 0.5f, 0.125f, 8000.0, 16000, 4000 - 200, 4000 + 200 }, // capped at 50 ms = 400 samples
        { 0.5f, 0.02f, 8000.0, 16000, 4000 - 80, 4000 + 80 },    // a step of 20 ms
        { 0.0f, 0.125f, 8000.0, 16000, 0, 400 },                 // before the start: from 0
        { 0.02f, 0.125f, 8000.0, 16000, 0, 400 },                // start - n / 2 = -40 < 1
        { 1.99f, 0.125f, 8000.0, 16000, 15720, 16000 },          // cut at the end
        { 0.5f, 0.03f, 10.0, 20, 5, 5 },                         // under one sample: empty
    };
    for (const auto& c : cases)
    {
        const auto slice = stepFingerprint::trainingSlice (c.start, c.stepDuration, c.rate, c.numSamples);
        EXPECT_EQ (slice.getStart(), c.from) << c.start << " " << c.stepDuration;
        EXPECT_EQ (slice.getEnd(), c.to) << c.start << " " << c.stepDuration;
    }
}

TEST (SpectralSlices, HopWindowsAndNormalisation)
{
    EXPECT_TRUE (computeSpectralSlices (juce::AudioBuffer<float>(), 8000.0).empty());
    const auto silence = test::makeSilence (2, 9000);
    const auto quiet = computeSpectralSlices (silence, 8000.0);
    ASSERT_EQ (quiet.size(), 256u);
    for (const auto& slice : quiet)
        EXPECT_EQ (slice.bands, (std::array<float, 6> {})) << "silence stays 0, no normalisation";
    EXPECT_TRUE (computeSpectralSlices (silence, 0.0).empty());

    // Under 256 samples the hop is 0: every slice is taken from the start.
    const auto tiny = test::makeNoiseBursts ({ 0.0 }, 0.02, 8000.0, 0.025);
    // Guards the premise of this case: with 256 samples or more the hop would be at least 1 and
    // the slices could differ.
    ASSERT_LT (tiny.getNumSamples(), 256);
    const auto same = computeSpectralSlices (tiny, 8000.0);
    ASSERT_EQ (same.size(), 256u);
    for (const auto& slice : same)
        EXPECT_EQ (slice.bands, same.front().bands);
    EXPECT_EQ (same.front().bands[2], 1.0f);

    // A stereo noise loop: each band's largest slice is 1, and the last slice's short window (the remaining
    // samples) matches a direct transform, scaled by the band's largest raw value.
    const double rate = 22050.0;
    auto loop = test::makeNoiseBursts ({ 0.0, 0.5, 1.0 }, 0.05, rate, 1.2, 2);
    const auto slices = computeSpectralSlices (loop, rate);
    ASSERT_EQ (slices.size(), 256u);
    const int hop = loop.getNumSamples() / 256;
    BandSpectrum spectrum;
    std::array<float, 6> largest {};
    // The slices hold only normalised values, so the raw maximum of each band is found again here,
    // from the first channel and with the window shortened near the end.
    for (int k = 0; k < 256; ++k)
    {
        const auto raw = spectrum.bandValues (loop.getReadPointer (0) + k * hop,
                                              std::min (loop.getNumSamples() - k * hop, 2048), rate);
        for (size_t b = 0; b < 6; ++b)
            largest[b] = std::max (largest[b], raw[b]);
    }
    const int lastStart = 255 * hop;
    const auto lastDirect = directBandValues (loop.getReadPointer (0) + lastStart, loop.getNumSamples() - lastStart, rate);
    for (size_t b = 0; b < 6; ++b)
    {
        float top = 0.0f;
        for (const auto& slice : slices)
            top = std::max (top, slice.bands[b]);
        EXPECT_FLOAT_EQ (top, 1.0f) << b;
        EXPECT_NEAR (slices.back().bands[b], lastDirect[b] / largest[b], 1e-3f) << b;
    }
}

} // namespace
} // namespace tx5
