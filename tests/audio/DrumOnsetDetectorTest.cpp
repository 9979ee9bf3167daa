/*
 * Feeds synthetic hits at known times to DrumSliceService and checks the onset times it returns
 * and the progress payloads it sends to vizCallback_. Onsets are accepted in a window just ahead
 * of each hit, while payloads are checked for order, property names and frame numbers. The tests
 * read their counters straight after detectOnsets returns, so they rely on the callbacks having
 * run by then. Most payload expectations follow from the frame count, which is the number of
 * samples divided by the hop of 512, rounded down, plus one.
 */
#include "audio/DrumSliceService.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace tx5
{
namespace
{

constexpr double sampleRate = 44100.0;

// The names come out in the order in which they were set, so comparing the result with a list
// checks the order as well. The payload must hold a DynamicObject, because the pointer is used
// without a test.
juce::StringArray propertyNames (const juce::var& payload)
{
    juce::StringArray names;
    for (const auto& property : payload.getDynamicObject()->getProperties())
        names.add (property.name.toString());
    return names;
}

/** Sine-burst "kicks": a 60 Hz tone with a short pitch drop, decayed to -80 dB over 300 ms so its end
    makes no click of its own. */
juce::AudioBuffer<float> makeKicks (const std::vector<double>& times, double lengthSeconds)
{
    auto buffer = test::makeSilence (1, (int) std::lround (lengthSeconds * sampleRate));
    for (const auto time : times)
    {
        const auto start = (int) std::lround (time * sampleRate);
        double phase = 0.0;
        // The second condition cuts off a kick that would run past the end of the buffer.
        for (int i = 0; i < (int) (0.3 * sampleRate) && start + i < buffer.getNumSamples(); ++i)
        {
            const auto t = i / sampleRate;
            // The pitch starts at 60 + 90 = 150 Hz and falls towards 60 Hz; after 0.1 s it is
            // about 61.6 Hz. Adding up the phase step by step keeps the wave continuous while the
            // frequency changes.
            phase += 2.0 * juce::MathConstants<double>::pi * (60.0 + 90.0 * std::exp (-t * 40.0)) / sampleRate;
            buffer.setSample (0, start + i, (float) (0.8 * std::exp (-t * 31.0) * std::sin (phase)));
        }
    }
    return buffer;
}

/** Every onset lies within the frame before its hit: from 1024 samples ahead up to the hit itself. */
void expectOnsetsAtHits (const juce::Array<double>& onsets, const std::vector<double>& hits)
{
    // The sizes are compared first because the loop indexes onsets by hit number. A failed ASSERT
    // leaves just this helper, and the calling test carries on.
    ASSERT_EQ (onsets.size(), (int) hits.size());
    for (size_t i = 0; i < hits.size(); ++i)
    {
        const auto onsetSample = onsets[(int) i] * sampleRate;
        const auto hitSample = hits[i] * sampleRate;
        // The allowance of 1024 samples is half the default FFT size of 2048. A hit at 0.25 s is
        // sample 11025, so onsets from 10001 to 11025 pass; on the 512-sample grid those are 10240
        // and 10752.
        EXPECT_GE (onsetSample, hitSample - 1024.0) << "hit " << i;
        EXPECT_LE (onsetSample, hitSample) << "hit " << i;
    }
}

TEST (DrumSliceOptions, DefaultsAreTheSlicersStandardSettings)
{
    const DrumSliceOptions options;
    EXPECT_EQ (options.fftSize, 2048);
    EXPECT_EQ (options.hopSize, 512);
    EXPECT_EQ (options.supervisionWindow, 5);
    EXPECT_EQ (options.minNovelty, 0.0f);
    EXPECT_TRUE (options.enableGpu && options.enableIpp && options.enableSimd && options.enableOptimized);
    EXPECT_EQ (options.vizStepDelayMs, 0);
}

TEST (DrumOnsetDetector, ClickTrainGivesOneOnsetPerClickAtItsAttack)
{
    std::vector<double> hits;
    // Eight hits, from 0.25 s to 3.75 s.
    for (int k = 0; k < 8; ++k)
        hits.push_back (0.25 + 0.5 * k);
    const auto clicks = test::makeClicks (hits, sampleRate, 4.0, 1, 0.9f, 64);

    DrumSliceService service;
    const auto onsets = service.detectOnsets (clicks, sampleRate, {});
    expectOnsetsAtHits (onsets, hits);
    // The time is rounded back to a sample number first, since the division by the rate need not
    // be exact in floating point.
    for (const auto onset : onsets)
        EXPECT_EQ (std::lround (onset * sampleRate) % 512, 0) << "onsets are frame centres";
}

TEST (DrumOnsetDetector, FindsDecayingNoiseBurstsAndSineKicks)
{
    const std::vector<double> hits { 0.3, 0.8, 1.45, 2.0, 2.7 };
    DrumSliceService service;
    expectOnsetsAtHits (service.detectOnsets (test::makeNoiseBursts (hits, 0.12, sampleRate, 3.2), sampleRate, {}), hits);
    expectOnsetsAtHits (service.detectOnsets (makeKicks (hits, 3.2), sampleRate, {}), hits);
}

TEST (DrumOnsetDetector, SilenceShortAndEmptyBuffersGiveNoOnsets)
{
    DrumSliceService service;
    int payloads = 0;
    service.vizCallback_ = [&] (const juce::var&) { ++payloads; };
    EXPECT_TRUE (service.detectOnsets (test::makeSilence (1, 44100), sampleRate, {}).isEmpty());
    // Ten samples with a click at the very start: there is signal here, but far less than one hop
    // of it.
    EXPECT_TRUE (service.detectOnsets (test::makeClicks ({ 0.0 }, sampleRate, 10.0 / sampleRate), sampleRate, {}).isEmpty());
    EXPECT_TRUE (service.detectOnsets (test::makeSilence (1, 0), sampleRate, {}).isEmpty());
    EXPECT_TRUE (service.detectOnsets (juce::AudioBuffer<float>(), sampleRate, {}).isEmpty());
    // The counter runs over all four calls, so this merely shows that at least one of them
    // reported progress even though no onset was found.
    EXPECT_GT (payloads, 0);
}

TEST (DrumOnsetDetector, BothVariantsGiveIdenticalOnsetsAndOnlyThePlainOneReportsFluxStats)
{
    const auto bursts = test::makeNoiseBursts ({ 0.1, 0.35, 0.5, 0.9, 1.3, 1.32, 1.7 }, 0.08, sampleRate, 2.0);
    // Both switches are turned off here, whereas the empty options used for the other run leave
    // them on.
    DrumSliceOptions plain;
    plain.enableSimd = false;
    plain.enableOptimized = false;

    int statsPayloads = 0;
    DrumSliceService service;
    service.vizCallback_ = [&] (const juce::var& payload) {
        if (payload["type"] == juce::var ("flux_stats"))
        {
            ++statsPayloads;
            EXPECT_EQ (propertyNames (payload), juce::StringArray ({ "type", "min", "max", "mean" }));
            // A maximum of exactly 1 means that the curve is already scaled to its peak when the
            // statistics are taken.
            EXPECT_EQ ((double) payload["max"], 1.0);
        }
    };
    const auto optimised = service.detectOnsets (bursts, sampleRate, {});
    // The counter is never reset: it must still be 0 after the default run and reach 1 after the
    // plain one.
    EXPECT_EQ (statsPayloads, 0);
    const auto reference = service.detectOnsets (bursts, sampleRate, plain);
    EXPECT_EQ (statsPayloads, 1);
    // The times are compared without a tolerance, so both variants have to pick the very same
    // frames. A change to the arithmetic of one variant has to keep this true.
    EXPECT_EQ (optimised, reference);
    EXPECT_EQ (service.computeOnsets (bursts, sampleRate, {}), service.computeOnsetsOptimized (bursts, sampleRate, {}));
    // Without this, two empty results would satisfy the comparisons above.
    EXPECT_FALSE (optimised.isEmpty());
}

TEST (DrumOnsetDetector, PayloadsComeInOrderWithTheirProperties)
{
    // 5 s so there are several hundred frames (mel_progress every 100) and a flux over 4096 values is not needed.
    std::vector<double> hits { 0.5, 1.5, 2.5 };
    const auto clicks = test::makeClicks (hits, sampleRate, 5.0, 1, 0.9f, 64);

    std::vector<juce::var> payloads;
    DrumSliceService service;
    service.vizCallback_ = [&] (const juce::var& payload) { payloads.push_back (payload); };
    const auto onsets = service.detectOnsets (clicks, sampleRate, {});
    const auto frames = (int) (clicks.getNumSamples() / 512) + 1;

    juce::StringArray sequence;
    for (const auto& payload : payloads)
    {
        auto label = payload["type"].toString();
        if (payload.hasProperty ("phase"))
            label << ":" << payload["phase"].toString();
        // Runs of the same label collapse into one entry. The three peak_detected payloads, for
        // example, appear once in the sequence, and their number is checked separately below.
        if (sequence.isEmpty() || sequence[sequence.size() - 1] != label)
            sequence.add (label);
    }
    EXPECT_EQ (sequence, juce::StringArray ({ "fft_info", "phase_start:mel_spectrogram", "mel_progress",
                                              "phase_start:spectral_flux", "flux_progress", "flux_chunk",
                                              "phase_start:peak_detection", "peak_detected",
                                              "phase_complete:peak_detection" }));

    // Lists the exact properties of each payload type in order. The lookup with at() throws for a
    // type that is not listed, so a new payload type fails the test until it is added here.
    const std::map<juce::String, juce::StringArray> expectedNames {
        { "fft_info", { "type", "win", "hop", "frames" } },
        { "phase_start", { "type", "phase", "total_frames" } },
        { "mel_progress", { "type", "frame", "total_frames", "progress", "current_time_seconds" } },
        { "flux_progress", { "type", "frame", "total_frames", "progress", "current_time_seconds" } },
        { "flux_chunk", { "type", "offset", "values" } },
        { "peak_detected", { "type", "frame", "onset_time", "sample_position", "peak_count" } },
        { "phase_complete", { "type", "phase", "total_peaks" } },
    };
    juce::Array<int> melFrames;
    juce::Array<int> fluxFrames;
    int peakCount = 0;
    for (const auto& payload : payloads)
    {
        const auto type = payload["type"].toString();
        EXPECT_EQ (propertyNames (payload), expectedNames.at (type)) << type;
        if (type == "fft_info")
        {
            EXPECT_EQ ((int) payload["win"], 2048);
            EXPECT_EQ ((int) payload["hop"], 512);
            EXPECT_EQ ((int) payload["frames"], frames);
        }
        else if (type == "mel_progress")
            melFrames.add ((int) payload["frame"]);
        else if (type == "flux_progress")
            fluxFrames.add ((int) payload["frame"]);
        else if (type == "flux_chunk")
        {
            EXPECT_EQ ((int) payload["offset"], 0);
            EXPECT_EQ (payload["values"].size(), frames);
        }
        else if (type == "peak_detected")
        {
            // The increment inside the expectation is needed by the next line, which uses
            // peakCount - 1 as the index of the matching onset. Keep the two in this order.
            EXPECT_EQ ((int) payload["peak_count"], ++peakCount);
            EXPECT_DOUBLE_EQ ((double) payload["onset_time"], onsets[peakCount - 1]);
            EXPECT_EQ ((int) payload["sample_position"], (int) payload["frame"] * 512);
        }
        else if (type == "phase_complete")
        {
            EXPECT_EQ ((int) payload["total_peaks"], onsets.size());
        }
    }
    // 5 s are 220500 samples, and 220500 / 512 rounds down to 430, so there are 431 frames with
    // 430 as the last. Mel progress comes at every hundredth frame from 0 and at the last one.
    EXPECT_EQ (melFrames, juce::Array<int> ({ 0, 100, 200, 300, 400, frames - 1 }));
    // Flux progress comes at every thousandth frame and at the last, without frame 0, so 431
    // frames give a single report.
    EXPECT_EQ (fluxFrames, juce::Array<int> ({ frames - 1 }));
    EXPECT_EQ (peakCount, 3);
}

TEST (DrumOnsetDetector, LongCurvesAreSentInChunksOf4096)
{
    const auto clicks = test::makeClicks ({ 10.0, 30.0 }, sampleRate, 60.0);
    juce::Array<int> offsets;
    juce::Array<int> sizes;
    juce::Array<int> fluxFrames;
    DrumSliceService service;
    service.vizCallback_ = [&] (const juce::var& payload) {
        if (payload["type"] == juce::var ("flux_chunk"))
        {
            offsets.add ((int) payload["offset"]);
            sizes.add (payload["values"].size());
        }
        else if (payload["type"] == juce::var ("flux_progress"))
            fluxFrames.add ((int) payload["frame"]);
    };
    service.detectOnsets (clicks, sampleRate, {});
    // 60 s are 2646000 samples, which makes 5167 + 1 = 5168 frames. The curve is therefore sent as
    // 4096 values at offset 0 and the remaining 1072 at offset 4096.
    const auto frames = clicks.getNumSamples() / 512 + 1;
    EXPECT_EQ (offsets, juce::Array<int> ({ 0, 4096 }));
    EXPECT_EQ (sizes, juce::Array<int> ({ 4096, frames - 4096 }));
    EXPECT_EQ (fluxFrames, juce::Array<int> ({ 1000, 2000, 3000, 4000, 5000, frames - 1 }));
}

TEST (DrumOnsetDetector, OtherRatesAndHopsStayAtTheHits)
{
    const std::vector<double> hits { 0.2, 0.7, 1.1 };
    for (const auto rate : { 22050.0, 48000.0, 96000.0 })
    {
        const auto clicks = test::makeClicks (hits, rate, 1.5, 1, 0.9f, 64);
        DrumSliceService service;
        const auto onsets = service.detectOnsets (clicks, rate, {});
        ASSERT_EQ (onsets.size(), 3) << rate;
        for (size_t i = 0; i < hits.size(); ++i)
        {
            EXPECT_LE (onsets[(int) i], hits[i]) << rate;
            // The allowance is fixed in samples, so in time it shrinks as the rate grows: about 46
            // ms at 22050 Hz, but under 11 ms at 96000 Hz.
            EXPECT_GE (onsets[(int) i], hits[i] - 1024.0 / rate) << rate;
        }
    }
}

} // namespace
} // namespace tx5
