/*
 * Checks that Normalization::apply scales a buffer in place by one gain chosen from its peak and
 * RMS, and that it logs the choice and the result. The helper withPeakAndRms builds signals with
 * both levels known, so that each case leads to one particular outcome. The last test covers
 * silence and a buffer without samples.
 */
#include "variation/Normalization.h"

#include "support/LogCapture.h"
#include "variation/PeakGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{

namespace
{
// One sample at the peak, the rest at the level that gives the RMS.
juce::AudioBuffer<float> withPeakAndRms (float peak, float rms, int samples)
{
    // Solves samples * rms^2 = peak^2 + (samples - 1) * rest^2 for rest. With peak 0.8, RMS 0.6
    // and 1000 samples this is sqrt (359.36 / 999), about 0.5998. The caller must pass more than
    // one sample and keep samples * rms^2 at or above peak^2, or the root is not a number.
    const auto rest = (float) std::sqrt (((double) samples * rms * rms - (double) peak * peak) / (samples - 1));
    juce::AudioBuffer<float> buffer (1, samples);
    for (int i = 0; i < samples; ++i)
        buffer.setSample (0, i, (i % 2 == 0 ? 1.0f : -1.0f) * rest);
    // Overwrites the first filler sample. The value is the true peak only while rest is no larger
    // than it.
    buffer.setSample (0, 0, peak);
    return buffer;
}

float rmsOf (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getRMSLevel (0, 0, buffer.getNumSamples());
}

struct NormalizationCase
{
    const char* name;
    float peak, rms;
    int samples;
    double gain;
    const char* line;
};
} // namespace

TEST (Normalization, GainsByPeakAndRms)
{
    // Two gains bring the peak to 0.95: 0.5 * 1.9 and 0.01 * 95. The over-compressed case is led
    // by RMS instead, 0.6 down to 0.5. A peak of 0.945 stays as it is, although 0.95 / 0.945 would
    // be about 1.005.
    const NormalizationCase cases[] = {
        { "near the target", 0.945f, 0.2f, 1000, 1.0, "[VOLUME] [Normalization] No adjustment needed (already optimal)" },
        { "over-compressed", 0.8f, 0.6f, 1000, 0.5 / 0.6, "[VOLUME] [Normalization] Reducing over-compressed sample: RMS-based gain" },
        { "quiet", 0.01f, 0.0001f, 100000, 95.0, "[VOLUME] [Normalization] Boosting quiet sample: RMS-based gain" },
        { "plain peak", 0.5f, 0.1f, 1000, 1.9, "[VOLUME] [Normalization] Applied gain: 1.900x" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const test::LogCapture capture;
        auto buffer = withPeakAndRms (c.peak, c.rms, c.samples);
        const auto before = buffer;
        Normalization::apply (buffer);
        EXPECT_TRUE (capture.lines().contains (c.line)) << capture.lines().joinIntoString ("\n");
        // Looks at the peak, a filler sample of negative sign and the last sample. The tolerance
        // grows with the gain, so 95 allows 9.5e-4.
        for (const auto i : { 0, 1, c.samples - 1 })
            EXPECT_NEAR (buffer.getSample (0, i), before.getSample (0, i) * c.gain, 1e-5 * std::abs (c.gain));
    }
}

TEST (Normalization, LogsTheResult)
{
    const test::LogCapture capture;
    auto buffer = withPeakAndRms (0.8f, 0.6f, 1000);
    Normalization::apply (buffer);
    EXPECT_NEAR (rmsOf (buffer), 0.5f, 1e-4);
    EXPECT_NEAR (findPeak (buffer), 0.8f * 0.5f / 0.6f, 1e-4);
    const auto lines = capture.lines();
    ASSERT_EQ (lines.size(), 5);
    EXPECT_EQ (lines[1], "[VOLUME] [Normalization] Applied gain: 0.833x");
    EXPECT_EQ (lines[2], juce::String (juce::CharPointer_UTF8 ("[VOLUME] [Normalization] Peak: 0.800 \xe2\x86\x92 0.667 (-3.5 dB)")));
    EXPECT_EQ (lines[3], juce::String (juce::CharPointer_UTF8 ("[VOLUME] [Normalization] RMS: 0.600 \xe2\x86\x92 0.500 (-6.0 dB)")));
    EXPECT_EQ (lines[4], "[VOLUME] [Normalization] Crest Factor: 2.5 dB");
}

TEST (Normalization, SilenceAndEmptyBuffersAreLeftAlone)
{
    const test::LogCapture capture;
    juce::AudioBuffer<float> silence (2, 500);
    // A buffer built from sizes alone holds undefined samples, so it has to be cleared to be
    // silence.
    silence.clear();
    Normalization::apply (silence);
    EXPECT_EQ (findPeak (silence), 0.0f);
    EXPECT_EQ (capture.lines(), juce::StringArray ("[VOLUME] [Normalization] No adjustment needed (already optimal)"));

    juce::AudioBuffer<float> empty (2, 0);
    Normalization::apply (empty);
    // The same capture is still running, so a count of 1 means that the empty buffer logged
    // nothing at all.
    EXPECT_EQ (capture.lines().size(), 1);
}

} // namespace tx5
