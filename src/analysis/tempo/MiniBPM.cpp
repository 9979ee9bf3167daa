/*
 * Estimates a tempo from how strongly a signal's energy and spectral change repeat over time.
 * Overlapping blocks yield three feature series in State; their autocorrelations are mixed into
 * one curve, in which each lag within the BPM range is scored together with its bar multiples.
 * Peaks of the weighted scores are refined to fractional lags and become the candidates, strongest
 * first. The range is read during estimateTempo, so it must be set before that call.
 */
#include "analysis/tempo/MiniBPM.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tx5
{
namespace
{
    constexpr double twoPi = 6.283185307179586;

    // A Hann-windowed DFT over the bins that cover [minHz, maxHz].
    struct BandFilter
    {
        BandFilter (int size, double sampleRate, double minHz, double maxHz)
            : firstBin ((int) (std::floor (size * minHz) / sampleRate)),
              lastBin ((int) (std::ceil (size * maxHz) / sampleRate)),
              binCount (lastBin - firstBin + 1),
              blockSize (size)
        {
            // One row of blockSize factors per bin, window included, so that flux needs nothing
            // but multiplications and sums. At 44100 Hz a block has 481 samples: the low band gets
            // bins 0 to 5, the high band bin 98 alone.
            sines.resize ((size_t) (binCount * size));
            cosines.resize ((size_t) (binCount * size));
            for (int b = 0; b < binCount; ++b)
                for (int j = 0; j < size; ++j)
                {
                    const auto window = 0.5 - 0.5 * std::cos (twoPi * j / size);
                    const auto angle = twoPi * (firstBin + b) * j / size;
                    sines[(size_t) (b * size + j)] = std::sin (angle) * window;
                    cosines[(size_t) (b * size + j)] = std::cos (angle) * window;
                }
            previous.assign ((size_t) binCount, 0.0);
        }

        // Sum of sqrt(|m^2 - previous m^2|) over the bins; the block's magnitudes become the previous ones.
        double flux (const std::vector<double>& block)
        {
            auto total = 0.0;
            for (int b = 0; b < binCount; ++b)
            {
                const auto* s = sines.data() + b * blockSize;
                const auto* c = cosines.data() + b * blockSize;
                auto re = 0.0, im = 0.0;
                for (int j = 0; j < blockSize; ++j)
                {
                    re += block[(size_t) j] * c[j];
                    im += block[(size_t) j] * s[j];
                }
                const auto magnitude = std::sqrt (re * re + im * im);
                // Falls count as much as rises: a magnitude going from 3 to 5, or from 5 to 3,
                // adds sqrt (16) = 4. The first block is compared with zeros. As previous carries
                // over, blocks must arrive in time order.
                total += std::sqrt (std::abs (magnitude * magnitude - previous[(size_t) b] * previous[(size_t) b]));
                previous[(size_t) b] = magnitude;
            }
            return total;
        }

        // The order of these members matters: binCount is initialised from firstBin and lastBin,
        // which must come before it.
        int firstBin, lastBin, binCount, blockSize;
        std::vector<double> sines, cosines, previous;
    };

    std::vector<double> autocorrelation (const std::vector<double>& f, int length)
    {
        const auto m = (int) f.size();
        std::vector<double> r ((size_t) length, 0.0);
        for (int lag = 0; lag < length && lag < m; ++lag)
        {
            auto sum = 0.0;
            for (int j = lag; j < m; ++j)
                sum += f[(size_t) (j - lag)] * f[(size_t) j];
            // Dividing by the number of products keeps long lags, which have fewer, comparable
            // with short ones. For 1, 0, 1, 0 and length 3 the means are 0.5, 0 and 0.5, scaled
            // below to 1, 0 and 1.
            r[(size_t) lag] = sum / (m - lag);
        }
        const auto peak = r.empty() ? 0.0 : *std::max_element (r.begin(), r.end());
        // Silence leaves the curve at zero instead of dividing by zero.
        if (peak > 0.0)
            for (auto& v : r)
                v /= peak;
        return r;
    }
} // namespace

struct MiniBPM::State
{
    explicit State (float rate)
        : sampleRate (rate),
          blockSize ((int) (6.0f / 550.0f * rate)),
          stepSize (blockSize / 2),
          lowBand (blockSize, rate, 0, 550),
          highBand (blockSize, rate, 9000, 9001),
          block ((size_t) std::max (blockSize, 0), 0.0)
    {
    }

    double minBpm = 55.0;
    double maxBpm = 190.0;
    int beatsPerBar = 4;
    float sampleRate;
    // Must stay declared before stepSize, the band filters and block, whose initialisers use it.
    int blockSize;
    int stepSize;
    BandFilter lowBand, highBand;
    std::vector<double> lfFlux, hfFlux, rms;
    std::vector<double> candidates;
    std::vector<double> block;

    // Scores a lag by the autocorrelation at its bar multiples: windows of b/4 + b/2 frames around L x b.
    template <typename WindowFn>
    void forEachMultiple (int lag, int length, int maxMultiple, WindowFn&& window) const
    {
        // With four beats per bar, b runs 1, 4, 8, 16 and so on. Lag 100 is looked up at 100, then
        // in 399 to 401, 798 to 803 and 1596 to 1607; the windows widen because a rounding error
        // in the lag grows with b.
        for (int b = 1; b <= maxMultiple; b = (b == 1 ? beatsPerBar : b * 2))
        {
            const auto start = b == 1 ? lag : std::max (0, lag * b - b / 4);
            const auto windowLength = b == 1 ? 1 : b / 4 + b / 2;
            // Stops altogether, since the windows of larger multiples lie even further out.
            if (start + windowLength > length)
                return;
            window (b, start, windowLength);
        }
    }

    double refinedTempo (const std::vector<double>& c, int lag, double fps) const
    {
        const auto length = (int) c.size();
        auto best = 0.0;
        // Stays in use when no window holds a positive value.
        auto lagEstimate = (double) lag;
        forEachMultiple (lag, length, 16, [&] (int b, int start, int windowLength)
                         {
                             auto maximum = 0.0;
                             auto position = 0;
                             // Scan the window, then keep climbing while the values still rise.
                             for (int i = start; i < length && (i < start + windowLength || c[(size_t) i] > maximum); ++i)
                                 if (c[(size_t) i] > maximum)
                                 {
                                     maximum = c[(size_t) i];
                                     position = i;
                                 }
                             // A multiple counts if its maximum exceeds 90 % of the best so far;
                             // otherwise just this one is skipped and larger ones are still tried.
                             if (! (maximum > 0.9 * best))
                                 return;
                             auto p = (double) position;
                             if (position > 0 && position < length - 1)
                             {
                                 const auto y0 = c[(size_t) position - 1], y1 = c[(size_t) position], y2 = c[(size_t) position + 1];
                                 const auto d = y0 - 2.0 * y1 + y2;
                                 // Moves the position to the vertex of the parabola through three
                                 // points: 0.5, 0.8 and 0.7 give d = -0.4 and a shift of +0.25.
                                 if (y1 > y0 && y1 > y2 && d != 0.0)
                                     p += 0.5 * (y0 - y2) / d;
                             }
                             // Dividing by b also divides the position error, so later accepted
                             // multiples replace earlier estimates. At 183.75 frames per second,
                             // lag 92 means 119.84 BPM; a peak at 367.25 for b = 4 gives lag
                             // 91.8125 and 120.08 BPM.
                             lagEstimate = p / b;
                             best = std::max (best, maximum);
                         });
        return 60.0 * fps / lagEstimate;
    }
};

MiniBPM::MiniBPM (float sampleRate) : state_ (std::make_unique<State> (sampleRate)) {}

MiniBPM::~MiniBPM() = default;

void MiniBPM::setBpmRange (double minBpm, double maxBpm)
{
    state_->minBpm = minBpm;
    state_->maxBpm = maxBpm;
}

std::vector<double> MiniBPM::getCandidates() const
{
    return state_->candidates;
}

double MiniBPM::tempoWeight (double bpm)
{
    // The weight is 1 at 130 BPM and falls to 0 at 30 and at 210. For example, 90 BPM gets about
    // 0.89 and 190 BPM about 0.50.
    const auto slope = bpm >= 130.0 ? 0.0125 : 0.01;
    return std::max (1.0 - std::pow (std::abs (130.0 - bpm) * slope, 2.4), 0.0);
}

void MiniBPM::addCandidate (std::vector<double>& candidates, double bpm)
{
    for (auto existing : candidates)
        if (std::round (2.0 * existing) == std::round (2.0 * bpm))
            return;
    candidates.push_back (bpm);
}

double MiniBPM::estimateTempo (const float* samples, int numSamples)
{
    auto& s = *state_;
    const auto blockSize = s.blockSize;
    // A stepSize of 0 would never advance, hence the check in the condition. Blocks overlap by
    // about half.
    for (int start = 0; blockSize > 0 && s.stepSize > 0 && start + blockSize < numSamples; start += s.stepSize)
    {
        auto energy = 0.0;
        for (int j = 0; j < blockSize; ++j)
        {
            s.block[(size_t) j] = samples[start + j];
            energy += s.block[(size_t) j] * s.block[(size_t) j];
        }
        s.rms.push_back (std::sqrt (energy / blockSize));
        s.lfFlux.push_back (s.lowBand.flux (s.block));
        s.hfFlux.push_back (s.highBand.flux (s.block));
    }

    // Cleared ahead of the early returns, so a run that fails leaves no candidates from a previous
    // one.
    s.candidates.clear();
    if (s.stepSize <= 0)
        return 0.0;
    const auto fps = (double) (s.sampleRate / (float) s.stepSize);
    const auto frames = (int) s.lfFlux.size();

    // Sixteen beats at the lowest tempo, shortened to fit the audio.
    auto length = (int) (60.0 / (s.minBpm / (s.beatsPerBar * 4)) * fps + 0.5);
    // At 44100 Hz and 55 BPM the length starts at 3207 frames; 10 s of audio yields 1836, so it is
    // halved to 1603. Without frames it reaches 0 and the check below returns 0.
    while (length > frames)
        length /= 2;

    // A faster tempo means a shorter lag, so the highest BPM sets the minimum: 190 and 55 BPM give
    // lags 58 to 200 at 183.75 frames per second.
    const auto minLag = (int) (60.0 / s.maxBpm * fps + 0.5);
    const auto maxLag = (int) (60.0 / s.minBpm * fps + 0.5);
    if (length < maxLag || minLag > maxLag)
        return 0.0;

    const auto lf = autocorrelation (s.lfFlux, length);
    const auto hf = autocorrelation (s.hfFlux, length);
    const auto level = autocorrelation (s.rms, length);
    std::vector<double> c ((size_t) length);
    // Each curve with a positive peak has been scaled to a maximum of 1, so these factors set the
    // real balance: low-band change leads, and level has little say.
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = lf[i] + 0.5 * hf[i] + 0.1 * level[i];

    std::vector<double> scores;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        auto sum = 0.0;
        int windows = 0;
        s.forEachMultiple (lag, length, std::numeric_limits<int>::max() / 4, [&] (int, int start, int windowLength)
                           {
                               sum += *std::max_element (c.begin() + start, c.begin() + start + windowLength);
                               ++windows;
                           });
        // The mean, not the sum, because short lags fit more multiples into the curve. A lag equal
        // to length fits none and scores 0.
        scores.push_back (windows > 0 ? sum / windows : 0.0);
    }

    const auto [lowest, highest] = std::minmax_element (scores.begin(), scores.end());
    // Copies the two values, because the iterators point into scores, which the loop below
    // overwrites.
    const auto low = *lowest, high = *highest;
    for (size_t i = 0; i < scores.size(); ++i)
    {
        if (high > low)
            scores[i] = (scores[i] - low) / (high - low);
        scores[i] *= tempoWeight (60.0 * fps / (minLag + (int) i));
    }

    std::vector<int> peaks;
    // The first and last lag have one neighbour each and so cannot be peaks.
    for (size_t i = 1; i + 1 < scores.size(); ++i)
        if (scores[i] > scores[i - 1] && scores[i] > scores[i + 1])
            peaks.push_back ((int) i);
    // Strongest first; among equal scores the longer lag.
    std::sort (peaks.begin(), peaks.end(), [&scores] (int a, int b)
               { return scores[(size_t) a] != scores[(size_t) b] ? scores[(size_t) a] > scores[(size_t) b] : a > b; });

    // Peaks come in order of strength, so when two refine to the same tempo the stronger one keeps
    // its place, and the front candidate is the result.
    for (auto peak : peaks)
        addCandidate (s.candidates, s.refinedTempo (c, minLag + peak, fps));
    return s.candidates.empty() ? 0.0 : s.candidates.front();
}

} // namespace tx5
