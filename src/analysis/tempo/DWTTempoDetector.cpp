/*
 * Estimates a tempo from the repetition of onsets in the first channel. detect() slides a window
 * over the audio; for each one analyseWindow() splits the signal into wavelet bands, turns them
 * into onset envelopes at one common rate, sums these and autocorrelates the sum. pickTempoLag()
 * converts the best peak into a tempo, with the peak's height as confidence, and combineWindows()
 * settles on one tempo for all windows that pass. Calls share no state but the lock around FFTW's
 * planner.
 */
#include "analysis/tempo/DWTTempoDetector.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>

namespace tx5
{
namespace
{
    // Daubechies wavelet with four vanishing moments.
    constexpr float lowPass[8] = { -0.010597402f, 0.03288301f, 0.030841382f, -0.18703482f,
                                   -0.02798377f,  0.6308808f,  0.71484655f,  0.23037781f };
    // The low pass reversed, with the sign of every even index flipped: highPass[0] = -lowPass[7],
    // highPass[1] = lowPass[6]. The two tables must change together, or the bands no longer
    // complement each other.
    constexpr float highPass[8] = { -0.23037781f, 0.71484655f,  -0.6308808f,  -0.02798377f,
                                    0.18703482f,  0.030841382f, -0.03288301f, -0.010597402f };

    void log (const juce::String& line)
    {
        juce::Logger::writeToLog ("[DWTDetector] " + line);
    }

    // FFTW's planner is not thread-safe; only fftw_execute is.
    std::mutex& fftwPlannerMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    // Smallest size >= minimum whose only prime factors are 2, 3, 5 and 7, where FFTW is fastest.
    int nextFastFftSize (int minimum)
    {
        // Counts up until only allowed factors remain: 11 gives 12, and 13 gives 14.
        for (auto size = std::max (minimum, 1);; ++size)
        {
            auto rest = size;
            for (auto factor : { 2, 3, 5, 7 })
                while (rest % factor == 0)
                    rest /= factor;
            if (rest == 1)
                return size;
        }
    }

    // Onset envelope of a detail band: a slow follower of the magnitude, minus its mean, floored at 0.
    void toOnsetEnvelope (std::vector<float>& band)
    {
        auto e = 0.0f;
        for (auto& d : band)
        {
            // After a jump from 0 to 1 the follower reaches about 0.63 in 100 values. The band's
            // rate halves with each level, so the same 100 values last twice as long one level
            // deeper.
            e = 0.99f * e + 0.01f * std::abs (d);
            d = e;
        }
        if (band.empty())
            return;
        const auto mean = (float) (std::accumulate (band.begin(), band.end(), 0.0) / (double) band.size());
        for (auto& v : band)
            v = std::max (v - mean, 0.0f);
    }
} // namespace

void DWTTempoDetector::dwtStep (const std::vector<float>& x, std::vector<float>& approximation,
                                std::vector<float>& detail)
{
    const auto n = x.size();
    // Enough outputs for the filter to run out past the end, where missing samples count as zero:
    // n = 8 gives 7, of which k = 0 sees eight samples, k = 1 to 3 see the rest and k = 4 to 6
    // stay zero. The outputs must not be the vector x, as they are overwritten first.
    const auto count = (n + 7) / 2;
    approximation.assign (count, 0.0f);
    detail.assign (count, 0.0f);
    for (size_t k = 0; k < count; ++k)
    {
        auto a = 0.0f, d = 0.0f;
        const auto first = 2 * k;
        if (first + 8 <= n)
        {
            for (size_t j = 0; j < 8; ++j)
            {
                a += lowPass[j] * x[first + j];
                d += highPass[j] * x[first + j];
            }
        }
        else
        {
            for (size_t j = 0; j < 8 && first + j < n; ++j)
            {
                a += lowPass[j] * x[first + j];
                d += highPass[j] * x[first + j];
            }
        }
        approximation[k] = a;
        detail[k] = d;
    }
}

std::vector<float> DWTTempoDetector::downsampleBy (const std::vector<float>& signal, int k)
{
    // Also keeps the stride below from being zero, which would loop forever.
    if (k <= 1)
        return signal;
    std::vector<float> out;
    out.reserve (signal.size() / (size_t) k + 1);
    for (size_t i = 0; i < signal.size(); i += (size_t) k)
        out.push_back (signal[i]);
    return out;
}

std::vector<float> DWTTempoDetector::autocorrelate (const std::vector<float>& signal)
{
    const auto n = (int) signal.size();
    std::vector<float> r ((size_t) n, 0.0f);
    if (n == 0)
        return r;

    // Zero padding to at least 2n - 1 makes the circular correlation of the FFT equal the linear one.
    const auto size = nextFastFftSize (2 * n - 1);
    const auto bins = size / 2 + 1;
    auto* time = fftw_alloc_real ((size_t) size);
    auto* spectrum = fftw_alloc_complex ((size_t) bins);
    fftw_plan forward, inverse;
    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        // Planned before the arrays are filled, since a flag that measures, unlike FFTW_ESTIMATE,
        // would overwrite them.
        forward = fftw_plan_dft_r2c_1d (size, time, spectrum, FFTW_ESTIMATE);
        inverse = fftw_plan_dft_c2r_1d (size, spectrum, time, FFTW_ESTIMATE);
    }

    // Deviations in single precision, as the direct sum forms them: a constant signal gives exact zeros.
    const auto mean = (float) (std::accumulate (signal.begin(), signal.end(), 0.0) / (double) n);
    for (int t = 0; t < n; ++t)
        time[t] = (double) (signal[(size_t) t] - mean);
    std::fill (time + n, time + size, 0.0);

    fftw_execute (forward);
    for (int k = 0; k < bins; ++k)
    {
        // The squared magnitude drops the phase; its inverse transform is the autocorrelation.
        const auto re = spectrum[k][0], im = spectrum[k][1];
        spectrum[k][0] = re * re + im * im;
        spectrum[k][1] = 0.0;
    }
    fftw_execute (inverse);

    // The inverse transform is unnormalised: every value carries the factor size.
    const auto scale = time[0] > 0.0 ? 1.0 / time[0] : 1.0 / size;
    for (int j = 0; j < n; ++j)
        r[(size_t) j] = (float) (time[j] * scale);

    {
        const std::lock_guard<std::mutex> lock (fftwPlannerMutex());
        fftw_destroy_plan (forward);
        fftw_destroy_plan (inverse);
    }
    fftw_free (spectrum);
    fftw_free (time);
    return r;
}

DWTTempoDetector::Estimate DWTTempoDetector::pickTempoLag (const std::vector<float>& r, double sampleRate, int factor,
                                                          const Config& config)
{
    const auto n = (int) r.size();
    // Divided by a lag this gives BPM, and divided by BPM a lag: 44100 Hz with factor 16 is
    // 2756.25 values per second, so 165375, and 120 BPM lies near lag 1378.
    const auto lagsPerMinute = sampleRate / factor * 60.0;
    const auto maxLag = (int) (lagsPerMinute / config.minBpm);
    const auto minLag = (int) (lagsPerMinute / config.maxBpm);
    // The series must reach the lag of the slowest tempo: with a minBpm of 60, the figures above
    // need more than 2756 values, about one second.
    if (maxLag >= n || minLag <= 0 || maxLag < minLag)
        return {};

    // Common dance tempos are preferred over their octaves.
    auto bestLag = -1;
    auto bestScore = 0.0f;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        if (lag <= 0 || lag >= n - 1)
            continue;
        const auto value = r[(size_t) lag];
        // Only strict peaks count, so a flat top is passed over; the negated form skips NaN too.
        if (! (value > r[(size_t) lag - 1] && value > r[(size_t) lag + 1]))
            continue;
        const auto tempo = lagsPerMinute / lag;
        // A peak of 0.5 at 85 BPM scores 0.75 and beats one of 0.6 at 170 BPM, which scores 0.72.
        const auto weight = (tempo >= 80.0 && tempo <= 160.0) ? 1.5f : (tempo >= 60.0 && tempo <= 180.0) ? 1.2f : 1.0f;
        const auto score = value * weight;
        // The first peak is taken whatever its score, even a negative one. On a tie the shorter
        // lag stays, which is the faster tempo.
        if (bestLag < 0 || score > bestScore)
        {
            bestLag = lag;
            bestScore = score;
        }
    }
    if (bestLag < 0)
        return {};

    const auto peak = r[(size_t) bestLag];
    auto refinedLag = (double) bestLag;
    if (bestLag > 0 && bestLag < n - 1)
    {
        const auto y0 = (double) r[(size_t) bestLag - 1], y1 = (double) peak, y2 = (double) r[(size_t) bestLag + 1];
        // Curvature of the parabola through the peak and its neighbours; near zero it has no
        // usable vertex. For 0.4, 0.6 and 0.5 it is -0.3 and the offset 0.5 * -0.1 / -0.3 = 0.17,
        // towards the higher neighbour.
        const auto h = y0 - 2.0 * y1 + y2;
        if (std::abs (h) > 1e-10)
        {
            const auto offset = juce::jlimit (-0.5, 0.5, 0.5 * (y0 - y2) / h);
            refinedLag = bestLag + offset;
            log ("Parabolic refinement: lag " + juce::String (bestLag) + " -> " + juce::String (refinedLag, 4)
                 + " (offset: " + juce::String (offset, 4) + ")");
        }
    }

    const auto bpm = (float) (lagsPerMinute / refinedLag);
    log ("Final BPM: " + juce::String (bpm, 3) + " (from lag " + juce::String (refinedLag, 4) + " at "
         + juce::String (sampleRate / factor, 1) + " Hz effective rate)");
    // The confidence is the peak's own height, without the tempo weight that helped to choose it.
    return { bpm, peak };
}

DWTTempoDetector::Estimate DWTTempoDetector::analyseWindow (const float* samples, int numSamples, double sampleRate,
                                                           const Config& config)
{
    const auto levels = std::max (config.levels, 1);
    std::vector<float> approximation (samples, samples + numSamples);
    std::vector<std::vector<float>> bands;
    for (int level = 0; level < levels; ++level)
    {
        std::vector<float> nextApproximation, detail;
        dwtStep (approximation, nextApproximation, detail);
        toOnsetEnvelope (detail);
        // Each level halves the rate, so earlier bands are thinned more to end at the rate of the
        // last: four levels use strides 8, 4, 2 and 1. That rate is sampleRate / 2^levels, the
        // factor handed to pickTempoLag() below.
        bands.push_back (downsampleBy (detail, 1 << (levels - level - 1)));
        approximation = std::move (nextApproximation);
    }

    // The filter's run-out makes the bands differ in length: 1000 samples in two levels give 252
    // and 255 values. The sum covers what they all have.
    auto length = bands.front().size();
    for (const auto& band : bands)
        length = std::min (length, band.size());
    std::vector<float> novelty (length, 0.0f);
    for (const auto& band : bands)
        for (size_t i = 0; i < length; ++i)
            novelty[i] += band[i];

    return pickTempoLag (autocorrelate (novelty), sampleRate, 1 << levels, config);
}

// Median of the tempos weighted by confidence, so that a few stray windows cannot pull it as they
// would a mean. 90, 120 and 128 BPM with confidences 0.2, 0.5 and 0.4 total 1.1; the running sum
// passes 0.55 at 120, which is returned with the mean confidence 0.37.
DWTTempoDetector::Estimate DWTTempoDetector::combineWindows (std::vector<Estimate> windows)
{
    if (windows.empty())
        return {};
    std::sort (windows.begin(), windows.end(), [] (const auto& a, const auto& b) { return a.bpm < b.bpm; });
    auto total = 0.0f;
    for (const auto& w : windows)
        total += w.confidence;

    Estimate combined { windows.back().bpm, total / (float) windows.size() };
    auto running = 0.0f;
    for (const auto& w : windows)
    {
        running += w.confidence;
        if (running >= total * 0.5f)
        {
            combined.bpm = w.bpm;
            break;
        }
    }
    return combined;
}

DWTTempoDetector::Result DWTTempoDetector::detect (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                   const Config& config) const
{
    const auto numSamples = audio.getNumChannels() > 0 ? audio.getNumSamples() : 0;
    log ("=== STARTING DWT TEMPO DETECTION ===");
    log ("  Samples: " + juce::String (numSamples));
    log ("  Sample rate: " + juce::String (sampleRate));
    log ("  Window: " + juce::String (config.windowSeconds) + "s");

    Result result;
    // Written as a negation so that a NaN rate is refused as well.
    if (numSamples <= 0 || ! (sampleRate > 0.0))
        return result;
    const auto* samples = audio.getReadPointer (0);

    if (config.windowSeconds > (float) numSamples / (float) sampleRate)
    {
        log ("Audio too short for windowed analysis");
        // The single estimate is reported as it is, without the threshold that windows have to
        // pass below.
        const auto whole = analyseWindow (samples, numSamples, sampleRate, config);
        result.bpm = whole.bpm;
        result.confidence = whole.confidence;
        result.windowBpms = { whole.bpm };
        return result;
    }

    const auto window = (int) (config.windowSeconds * sampleRate);
    // At least one sample, or the loop would not advance.
    const auto hop = std::max (1, (int) (config.hopSeconds * sampleRate));
    std::vector<Estimate> passed;
    // Only full windows are analysed: 11 s with a 4 s window and a 2 s hop start at 0, 2, 4 and 6
    // s, and the last second is left out.
    for (int start = 0; window > 0 && start + window <= numSamples; start += hop)
    {
        const auto estimate = analyseWindow (samples + start, window, sampleRate, config);
        // Drops windows without a usable peak and those whose rhythm hardly repeats, before they
        // can weigh in the median.
        if (estimate.bpm > 0.0f && estimate.confidence > 0.1f)
        {
            passed.push_back (estimate);
            result.windowBpms.push_back (estimate.bpm);
            log ("  Window " + juce::String ((int) passed.size()) + ": " + juce::String (estimate.bpm, 1)
                 + " BPM (conf: " + juce::String (estimate.confidence, 2) + ")");
        }
    }

    if (passed.empty())
    {
        log ("No valid BPM estimates from windows");
        return {};
    }

    // combineWindows() sorts a copy, so the tempos in windowBpms keep the order of time.
    const auto combined = combineWindows (passed);
    result.bpm = combined.bpm;
    result.confidence = combined.confidence;
    log ("=== RESULT ===");
    log ("  Final BPM: " + juce::String (result.bpm, 2));
    log ("  Confidence: " + juce::String (result.confidence, 2));
    log ("  Windows processed: " + juce::String ((int) passed.size()));
    return result;
}

} // namespace tx5
