/*
 * Turns a recording into drum patterns by splitting it into frequency bands first and looking for
 * onsets in each band separately. extract runs the stages in order: mono mix, band filters, tempo
 * and grid size, onsets per band, quantising to the grid, merging bands into drum roles, and a
 * time-sorted hit list. Tempo and onsets both rest on computeSpectralFlux, the first over the full
 * mix and the second over one band. The FFT object is kept between calls and shared by both uses.
 */
#include "patterns/MultiBandExtractor.h"

#include "analysis/tempo/HannWindow.h"
#include "audio/SpectralFrames.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
const juce::String logTag ("[MultiBandExtractor] ");
const juce::String tooShortMessage ("Sample too short for pattern extraction.");

void log (const juce::String& text)
{
    juce::Logger::writeToLog (logTag + text);
}

juce::String drawPattern (const MultiBandExtractor::Pattern& pattern)
{
    juce::String row;
    row.preallocateBytes (pattern.size());
    for (const auto cell : pattern)
        row << (cell != 0 ? "X" : ".");
    return row;
}

// Averages the first two channels; further channels are ignored. A buffer without channels or
// samples gives an empty vector, which extract then sees as a duration of zero.
std::vector<float> mixToMono (const juce::AudioBuffer<float>& buffer)
{
    const auto numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() == 0 || numSamples <= 0)
        return {};

    const auto* left = buffer.getReadPointer (0);
    if (buffer.getNumChannels() == 1)
        return { left, left + numSamples };

    const auto* right = buffer.getReadPointer (1);
    std::vector<float> mono ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        mono[(size_t) i] = (left[i] + right[i]) * 0.5f;
    return mono;
}
} // namespace

MultiBandExtractor::MultiBandExtractor()
{
    log ("=== INITIALIZED (Band-First Onset Detection) ===");
}

// Keeps one FFT and rebuilds it only when the size changes, so a returned reference lasts until a
// call with another size. The order is the base-2 logarithm, counted by halving: 1024 takes ten
// halvings to reach 1, giving order 10.
juce::dsp::FFT& MultiBandExtractor::fftFor (int fftSize)
{
    jassert (juce::isPowerOfTwo (fftSize));
    if (fft_ == nullptr || fftSize != fftSize_)
    {
        int order = 0;
        for (auto size = fftSize; size > 1; size /= 2)
            ++order;
        fft_ = std::make_unique<juce::dsp::FFT> (order);
        fftSize_ = fftSize;
    }
    return *fft_;
}

juce::String MultiBandExtractor::bandName (int band)
{
    static const char* const names[numBands] = { "SUB", "LOW", "L-MID", "MID", "HIGH", "AIR" };
    return band >= 0 && band < numBands ? juce::String (names[band]) : juce::String ("???");
}

// Bands 0 and 1 become kick, 2 and 3 snare, and the rest hi-hat. No band maps to percussion, so
// that role stays empty in combineRoles.
DrumCategory MultiBandExtractor::bandCategory (int band)
{
    if (band < 2)
        return DrumCategory::Kick;
    return band < 4 ? DrumCategory::Snare : DrumCategory::HiHat;
}

// Keeps a band below 0.475 of the sample rate, above 20 Hz and at least 10 Hz wide, so that
// filterBand never divides by a zero width. At 8000 Hz the ceiling is 3800 Hz, and a configured
// band of 5000 to 10000 Hz shrinks to 3800 to 3810 Hz.
MultiBandExtractor::BandLimits MultiBandExtractor::bandLimits (int band, double sampleRate, const Config& config)
{
    const auto nyquistLimit = (float) (0.475 * sampleRate);
    BandLimits limits;
    limits.lowHz = std::max (std::min (config.bandEdges[(size_t) band], nyquistLimit), 20.0f);
    limits.highHz = std::max (std::min (config.bandEdges[(size_t) band + 1], nyquistLimit), limits.lowHz + 10.0f);
    return limits;
}

std::vector<float> MultiBandExtractor::filterBand (const std::vector<float>& signal, double sampleRate, BandLimits limits)
{
    // The centre is the geometric mean of the edges, and Q is the centre over the width: 100 to
    // 400 Hz gives a centre of 200 Hz and a Q of about 0.67.
    const auto centre = std::sqrt (limits.lowHz * limits.highHz);
    const auto q = centre / (limits.highHz - limits.lowHz);
    auto coefficients = juce::dsp::IIR::Coefficients<float>::makeBandPass (sampleRate, centre, q);

    // Two second-order sections sharing one set of coefficients: a fourth-order band.
    juce::dsp::IIR::Filter<float> first (coefficients);
    juce::dsp::IIR::Filter<float> second (coefficients);
    first.reset();
    second.reset();

    // The filters work in place, so they run on a copy and the mono signal stays intact for the
    // other bands and the tempo estimate.
    auto band = signal;
    if (band.empty())
        return band;
    float* channels[] = { band.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, band.size());
    juce::dsp::ProcessContextReplacing<float> context (block);
    first.process (context);
    second.process (context);
    return band;
}

std::array<std::vector<float>, MultiBandExtractor::numBands>
MultiBandExtractor::splitIntoBands (const std::vector<float>& mono, double sampleRate, const Config& config)
{
    std::array<std::vector<float>, numBands> bands;
    for (int b = 0; b < numBands; ++b)
    {
        const auto limits = bandLimits (b, sampleRate, config);
        bands[(size_t) b] = filterBand (mono, sampleRate, limits);

        // The RMS is only logged; later steps don't use it.
        double sumOfSquares = 0.0;
        for (const auto sample : bands[(size_t) b])
            sumOfSquares += (double) sample * sample;
        const auto rms = bands[(size_t) b].empty() ? 0.0 : std::sqrt (sumOfSquares / (double) bands[(size_t) b].size());
        log ("  " + bandName (b) + " (" + juce::String (juce::roundToInt (limits.lowHz)) + "-"
             + juce::String (juce::roundToInt (limits.highHz)) + " Hz): RMS = " + juce::String (rms, 5));
    }
    return bands;
}

// Gives one value per frame: the root of the summed squared magnitude rises since the frame
// before, scaled so that the largest value is 1. Fewer than two whole frames give an empty
// envelope, which callers must handle.
std::vector<float> MultiBandExtractor::computeSpectralFlux (const std::vector<float>& signal, int fftSize, int hopSize)
{
    const auto numSamples = (int) signal.size();
    // Only whole frames count: 2048 samples with an FFT of 1024 and a hop of 512 give 1024 / 512 +
    // 1 = 3 frames.
    const auto numFrames = (numSamples - fftSize) / hopSize + 1;
    if (numFrames < 2)
        return {};

    auto& fft = fftFor (fftSize);
    const auto window = makeSymmetricHann (fftSize);
    const auto numBins = fftSize / 2 + 1;
    // The real-only transform works in place and needs room for twice the FFT size; its output is
    // interleaved real and imaginary parts.
    std::vector<float> work (2 * (size_t) fftSize);
    std::vector<float> magnitudes ((size_t) numBins);
    std::vector<float> previous ((size_t) numBins, 0.0f);
    std::vector<float> envelope ((size_t) numFrames);

    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto start = frame * hopSize;
        const auto length = std::min (fftSize, numSamples - start);
        juce::FloatVectorOperations::multiply (work.data(), signal.data() + start, window.data(), length);
        // The buffer still holds the previous frame's spectrum beyond the windowed samples, so the
        // remainder is cleared before each transform.
        std::fill (work.begin() + length, work.end(), 0.0f);
        fft.performRealOnlyForwardTransform (work.data(), true);

        for (int k = 0; k < numBins; ++k)
        {
            const auto re = work[2 * (size_t) k];
            const auto im = work[2 * (size_t) k + 1];
            magnitudes[(size_t) k] = std::sqrt (re * re + im * im);
        }

        // Only rising bins count; frame 0 compares against silence. Four partial sums keep the adds apart.
        double partial[4] = {};
        for (int k = 0; k < numBins; ++k)
        {
            const auto rise = magnitudes[(size_t) k] - previous[(size_t) k];
            if (rise > 0.0f)
                partial[k & 3] += (double) rise * rise;
        }
        const auto sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
        // The swap makes this frame's spectrum the reference for the next one without copying; the
        // old reference is overwritten in the next round.
        std::swap (magnitudes, previous);
        envelope[(size_t) frame] = (float) std::sqrt (sum);
    }

    const auto peak = *std::max_element (envelope.begin(), envelope.end());
    // A silent signal has a peak of 0 and stays all zero instead of being divided by it. Because
    // the scaling is relative to the signal's own maximum, detection thresholds are fractions of
    // each band's strongest rise.
    if (peak > 0.0f)
    {
        const auto scale = 1.0f / peak;
        for (auto& value : envelope)
            value *= scale;
    }
    return envelope;
}

// Finds the lag at which the envelope best matches a shifted copy of itself and converts that lag
// to a tempo. Envelopes under 100 frames, unusable lag ranges and searches without a positive
// score return the default estimate.
MultiBandExtractor::TempoEstimate MultiBandExtractor::estimateBpm (const std::vector<float>& envelope, double frameRate,
                                                                   float minBpm, float maxBpm)
{
    TempoEstimate estimate;
    const auto count = (int) envelope.size();
    if (count < 100)
        return estimate;

    // Without removing the mean, the envelope's constant offset would correlate at every lag and
    // hide the beat.
    double mean = 0.0;
    for (const auto value : envelope)
        mean += value;
    mean /= count;

    std::vector<double> centred ((size_t) count);
    for (int i = 0; i < count; ++i)
        centred[(size_t) i] = envelope[(size_t) i] - mean;

    const auto autocorrelation = [&] (int lag)
    {
        double sum = 0.0;
        for (int i = 0; i + lag < count; ++i)
            sum += centred[(size_t) i] * centred[(size_t) (i + lag)];
        // Dividing by the number of overlapping pairs keeps long lags, which have fewer pairs,
        // comparable with short ones.
        return sum / (count - lag);
    };

    const auto framesPerMinute = frameRate * 60.0;
    // Slow tempos mean long lags: at 100 frames per second, 60 BPM is a lag of 6000 / 60 = 100
    // frames and 200 BPM a lag of 30.
    const auto longestLag = (int) (framesPerMinute / minBpm);
    const auto shortestLag = (int) (framesPerMinute / maxBpm);
    // A longest lag below the frame count keeps the divisor in autocorrelation positive, and a
    // shortest lag of at least 1 keeps lag 0, which matches perfectly, out of the search.
    if (longestLag >= count || shortestLag < 1 || shortestLag > longestLag)
        return estimate;

    // Only lag 0 (the normaliser) and the searched lags are ever read.
    const auto atZero = autocorrelation (0);
    const auto normaliser = atZero > 0.0 ? 1.0 / atZero : 1.0;

    float bestScore = 0.0f;
    int bestLag = 0;
    for (int lag = shortestLag; lag <= longestLag; ++lag)
    {
        const auto tempo = (float) (framesPerMinute / lag);
        // A linear preference for 120 BPM, falling by 1/600 per BPM.
        const auto score = (1.0f - std::abs (tempo - 120.0f) * 0.0016666668f) * (float) (autocorrelation (lag) * normaliser);
        // Starting from 0 means only positive correlations can win. On a tie the earlier, shorter
        // lag stays, which is the faster tempo. The weighting is mild: 180 BPM keeps 0.9 of its
        // correlation.
        if (score > bestScore)
        {
            bestScore = score;
            bestLag = lag;
        }
    }

    if (bestLag > 0)
    {
        // The confidence is the weighted score, not the bare correlation, and is capped because
        // the per-pair averaging can push a score above 1.
        estimate.confidence = std::min (bestScore, 1.0f);
        estimate.bpm = (float) (framesPerMinute / bestLag);
    }
    return estimate;
}

// Measures how far a peak stands above the higher of the lowest points on its two sides, within
// the window. A peak of 0.8 with minima of 0.1 on the left and 0.3 on the right has a prominence
// of 0.5.
float MultiBandExtractor::peakProminence (const std::vector<float>& envelope, int index, int window)
{
    const auto count = (int) envelope.size();
    const auto value = envelope[(size_t) index];
    auto leftMinimum = value;
    for (int j = index - 1; j >= std::max (0, index - window); --j)
        leftMinimum = std::min (leftMinimum, envelope[(size_t) j]);
    auto rightMinimum = value;
    for (int j = index + 1; j <= std::min (count - 1, index + window); ++j)
        rightMinimum = std::min (rightMinimum, envelope[(size_t) j]);
    return value - std::max (leftMinimum, rightMinimum);
}

std::vector<MultiBandExtractor::EnvelopePeak> MultiBandExtractor::findEnvelopePeaks (const std::vector<float>& envelope,
                                                                                     float peakThreshold,
                                                                                     float prominenceThreshold,
                                                                                     int gapFrames)
{
    std::vector<EnvelopePeak> peaks;
    const auto count = (int) envelope.size();
    // The window is a twentieth of the envelope but at least 3 frames: 200 frames give 10, and 40
    // frames give 3.
    const auto window = std::max (3, count / 20);
    // Starting one gap before frame 0 lets the very first candidate pass the gap test.
    auto lastAccepted = -gapFrames;
    const auto& e = envelope;

    // The bounds leave two neighbours on either side for the comparisons below. The nearest
    // neighbours must be strictly lower, so a flat top of two equal frames yields no peak.
    for (int i = 2; i <= count - 3; ++i)
    {
        const auto value = e[(size_t) i];
        const bool candidate = value >= peakThreshold && value > e[(size_t) i - 1] && value > e[(size_t) i + 1]
                               && value >= e[(size_t) i - 2] && value >= e[(size_t) i + 2] && i - lastAccepted >= gapFrames;
        if (! candidate)
            continue;

        // A peak refused for its prominence leaves the gap counting from the last accepted one.
        const auto prominence = peakProminence (envelope, i, window);
        if (prominence >= prominenceThreshold)
        {
            peaks.push_back ({ i, value, prominence });
            lastAccepted = i;
        }
    }
    return peaks;
}

std::vector<MultiBandExtractor::BandOnset> MultiBandExtractor::detectBandOnsets (const std::vector<float>& bandSignal,
                                                                                double sampleRate, float peakThreshold,
                                                                                float prominenceThreshold,
                                                                                const Config& config)
{
    const auto fftSize = config.fftSize;
    const auto hop = config.hopSize;

    // fftSize zeros in front: frame 2, the first that can be a peak, is then centred on the first sample.
    std::vector<float> padded ((size_t) fftSize + bandSignal.size(), 0.0f);
    std::copy (bandSignal.begin(), bandSignal.end(), padded.begin() + fftSize);
    const auto envelope = computeSpectralFlux (padded, fftSize, hop);
    if (envelope.empty())
        return {};

    // The gap is cut down to whole frames: 30 ms at 44100 Hz with a hop of 512 is 2.58 frames, so
    // 2.
    const auto gapFrames = (int) ((config.minGapMs * 0.001) * (sampleRate / hop));
    std::vector<BandOnset> onsets;
    // A frame's start plus half the FFT, less the padding, gives frame * hop - fftSize / 2. With
    // an FFT of 1024 and a hop of 256, frame 6 lands on sample 1024.
    for (const auto& peak : findEnvelopePeaks (envelope, peakThreshold, prominenceThreshold, gapFrames))
    {
        // The frame's centre in the unpadded signal.
        const auto centre = std::max (0, peak.frame * hop - fftSize / 2);
        onsets.push_back ({ centre, peak.strength, peak.prominence });
    }
    return onsets;
}

// Places each hit on the nearest of gridSteps equal divisions of the duration. A grid of zero or
// fewer steps gives empty patterns before the division by gridSteps is reached.
MultiBandExtractor::BandPatterns MultiBandExtractor::quantizeBands (const BandHits& bandHits, float durationSec,
                                                                    int gridSteps)
{
    BandPatterns patterns;
    for (auto& pattern : patterns)
        pattern.assign ((size_t) std::max (0, gridSteps), 0);
    if (gridSteps <= 0)
        return patterns;

    const auto stepDuration = durationSec / (float) gridSteps;
    const auto stepsPerSecond = 1.0f / stepDuration;
    for (size_t b = 0; b < patterns.size(); ++b)
    {
        for (const auto& hit : bandHits[b])
        {
            // With 2 s and 16 steps a step lasts 0.125 s, so a hit at 0.3 s goes to step 2. A hit
            // at 1.97 s rounds to 16, one past the end, and is held at step 15.
            const auto step = juce::jlimit (0, gridSteps - 1, (int) std::round (hit.timeSec * stepsPerSecond));
            // Strengths from 0 to 1 map to velocities 64 to 127, with 0.5 giving 95, so any hit
            // stays distinct from the 0 that marks an empty cell.
            const auto velocity = (std::uint8_t) (int) (hit.strength * 63.0f + 64.0f);
            auto& cell = patterns[b][(size_t) step];
            // When several hits fall on one step, the strongest is kept whatever their order.
            cell = std::max (cell, velocity);
        }
    }
    return patterns;
}

// Merges bands of the same role by taking the louder cell at each step. All four roles are created
// up front at full length, so they are present in the map even without hits.
std::map<DrumCategory, MultiBandExtractor::Pattern> MultiBandExtractor::combineRoles (const BandPatterns& bandPatterns,
                                                                                    int gridSteps)
{
    const auto steps = (size_t) std::max (0, gridSteps);
    std::map<DrumCategory, Pattern> roles;
    for (const auto category : { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat, DrumCategory::Perc })
        roles[category].assign (steps, 0);

    for (int b = 0; b < numBands; ++b)
    {
        auto& role = roles[bandCategory (b)];
        const auto& band = bandPatterns[(size_t) b];
        for (size_t s = 0; s < steps && s < band.size(); ++s)
            role[s] = std::max (role[s], band[s]);
    }
    return roles;
}

// Runs the whole chain and marks success only at the very end. The stop flag is polled between
// stages and before each band's onset search, so a stage already running finishes first.
MultiBandExtractor::Result MultiBandExtractor::extract (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                        const Config& config, const std::atomic<bool>* stop)
{
    const auto stopped = [stop] { return stop != nullptr && stop->load(); };
    log ("=== BAND-FIRST EXTRACTION START ===");
    Result result;

    const auto mono = mixToMono (buffer);
    const auto inverseRate = (float) (1.0 / sampleRate);
    result.durationSec = (float) mono.size() * inverseRate;
    log ("Input: " + juce::String (buffer.getNumChannels()) + " channels, " + juce::String ((int) mono.size())
         + " samples, " + juce::String (sampleRate, 0) + " Hz, " + juce::String (result.durationSec, 3) + " s");

    if (buffer.getNumChannels() == 0 || config.minDurationSec > result.durationSec)
    {
        result.errorMessage = tooShortMessage;
        log ("ERROR: " + result.errorMessage);
        return result;
    }

    // A stopped run returns without an error message, unlike one refused for its length, and may
    // carry partly filled results.
    if (stopped())
        return result;
    log ("STEP 1: Splitting into " + juce::String (numBands) + " frequency bands");
    const auto bands = splitIntoBands (mono, sampleRate, config);
    if (stopped())
        return result;

    log ("STEP 2: Tempo and per-band onsets");
    if (config.knownBpm > 0.0f)
    {
        result.bpm = config.knownBpm;
        result.bpmConfidence = 1.0f;
        log ("  Using known BPM: " + juce::String (result.bpm, 2));
    }
    else
    {
        const auto envelope = computeSpectralFlux (mono, config.fftSize, config.hopSize);
        const auto estimate = estimateBpm (envelope, sampleRate / config.hopSize, config.minBpm, config.maxBpm);
        // A weak match below 0.2 is treated like no match at all, and the fallback of 120 BPM
        // below keeps the bar count defined.
        if (estimate.bpm > 0.0f && estimate.confidence >= 0.2f)
        {
            result.bpm = estimate.bpm;
            result.bpmConfidence = estimate.confidence;
            log ("  Detected BPM: " + juce::String (result.bpm, 2) + " (confidence " + juce::String (result.bpmConfidence, 3)
                 + ")");
        }
        else
        {
            result.bpm = 120.0f;
            result.bpmConfidence = 0.5f;
            log ("  BPM detection failed, using default 120");
        }
    }

    // Four beats per bar: duration * tempo / 240.
    result.bars = std::max (1, (int) std::round (result.durationSec * result.bpm * 0.004166667f));
    // Sixteen steps per bar: 8 s at 120 BPM make 4 bars and 64 steps. The rounded bars are later
    // spread over the real duration, so 7.7 s also gives 64 steps, each slightly shorter than a
    // sixteenth at that tempo.
    result.gridSteps = result.bars * 16;
    log ("  Grid: " + juce::String (result.bars) + " bars, " + juce::String (result.gridSteps) + " steps");

    for (int b = 0; b < numBands; ++b)
    {
        if (stopped())
            return result;
        // One factor scales both the height and the prominence threshold, so a band becomes more
        // or less sensitive as a whole.
        const auto scale = config.bandThresholdScale[(size_t) b];
        const auto onsets = detectBandOnsets (bands[(size_t) b], sampleRate, config.threshold * scale,
                                              config.minProminence * scale, config);
        auto& hits = result.bandHits[(size_t) b];
        for (const auto& onset : onsets)
            hits.push_back ({ (float) onset.samplePosition * inverseRate, onset.strength });
        result.bandHitCounts[(size_t) b] = (int) hits.size();
        result.totalHits += (int) hits.size();

        juce::String line ("  " + bandName (b) + ": " + juce::String ((int) hits.size()) + " onsets");
        for (size_t h = 0; h < std::min<size_t> (4, hits.size()); ++h)
            line << (h == 0 ? " at " : ", ") << juce::String (hits[h].timeSec, 3) << " s ("
                 << juce::String (hits[h].strength, 2) << ")";
        if (hits.size() > 4)
            line << " and " << juce::String ((int) hits.size() - 4) << " more";
        log (line);
    }

    log ("STEP 3: Quantizing to " + juce::String (result.gridSteps) + " steps");
    result.bandPatterns = quantizeBands (result.bandHits, result.durationSec, result.gridSteps);
    for (int b = 0; b < numBands; ++b)
        log ("  " + bandName (b).paddedRight (' ', 6) + drawPattern (result.bandPatterns[(size_t) b]));

    log ("STEP 4: Combining bands into drum roles");
    result.categoryPatterns = combineRoles (result.bandPatterns, result.gridSteps);
    for (const auto& [category, pattern] : result.categoryPatterns)
        if (std::any_of (pattern.begin(), pattern.end(), [] (auto cell) { return cell != 0; }))
            log ("  " + getDrumCategoryName (category).paddedRight (' ', 7) + drawPattern (pattern));

    log ("STEP 5: Building the hit list");
    for (int b = 0; b < numBands; ++b)
    {
        for (const auto& bandHit : result.bandHits[(size_t) b])
        {
            // Each band onset becomes its own hit with only its own band's energy filled in, so a
            // drum heard in two bands yields two entries. Times are the detected ones, not snapped
            // to the grid.
            ExtractedHit hit;
            hit.timeSec = bandHit.timeSec;
            hit.category = (int) bandCategory (b);
            hit.strength = bandHit.strength;
            hit.bandEnergies[(size_t) b] = bandHit.strength;
            result.hits.push_back (hit);
        }
    }
    // Hits of two bands at one time keep no particular order.
    std::sort (result.hits.begin(), result.hits.end(),
               [] (const ExtractedHit& a, const ExtractedHit& b) { return a.timeSec < b.timeSec; });
    log ("  " + juce::String ((int) result.hits.size()) + " hits");

    result.success = true;
    log ("=== EXTRACTION COMPLETE ===");
    return result;
}

} // namespace tx5
