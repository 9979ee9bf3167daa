/*
 * Audio effects that rewrite the caller's buffer in place, from filtering and distortion through
 * modulated delays to slicing and pitch changes. The choruses, reverb, tape stop, pitch bend and
 * slice shuffle read from a dry copy or a delay line, because the samples they need may already be
 * overwritten in the buffer. Filter memory and oscillator phases start afresh on each call, so
 * nothing carries over from one buffer to the next. applySpectralChorus and applyFreqAwareReverb
 * only choose settings by drum type and hand the work to the plain chorus and reverb.
 */
#include "variation/CreativeEffects.h"

#include "core/RandomSeed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace tx5
{

namespace
{
constexpr auto twoPi = juce::MathConstants<double>::twoPi;

// Halves away from zero.
int roundToInt (double x)
{
    // The limits lie inside the int range, because converting a double beyond that range is
    // undefined.
    return (int) std::clamp (std::round (x), -2.0e9, 2.0e9);
}

int truncToInt (double x)
{
    // NaN passes through std::clamp unchanged, and its conversion to int would be undefined.
    if (std::isnan (x))
        return 0;
    return (int) std::clamp (std::trunc (x), -2.0e9, 2.0e9);
}

juce::String weightsText (const char* what, const CreativeEffects::BandWeights& w)
{
    return juce::String (what) + juce::String (w.mean(), 2) + " (low=" + juce::String (w.low, 2)
           + ", mid=" + juce::String (w.mid, 2) + ", high=" + juce::String (w.high, 2) + ")";
}

// A delayed read of the dry copy mixed into every sample whose read stays inside the copy.
template <typename Mix>
void modulatedDelay (juce::AudioBuffer<float>& buffer, double rateHz, double depth, double sampleRate,
                     double maxDelaySeconds, Mix mix)
{
    const auto n = buffer.getNumSamples();
    const auto maxDelay = truncToInt (sampleRate * maxDelaySeconds);
    std::vector<float> dry ((size_t) n);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        std::copy (x, x + n, dry.begin());
        for (int j = 0; j < n; ++j)
        {
            // The delay swings around half of maxDelay: with 220 samples and a depth of 0.5 it
            // runs from 0 to 220. A depth above 0.5 can make it negative, which reads ahead in the
            // copy.
            const auto d = truncToInt (maxDelay * (std::sin (twoPi * rateHz * j / sampleRate) * depth + 0.5));
            // Taken in 64 bits because d may be as large as two billion in either direction, where
            // an int difference could overflow.
            const auto from = (long long) j - d;
            // The first test stops reads before the start and the second stops reads past the end;
            // a sample that fails either one stays dry.
            if (d <= j && from < n)
                x[j] = mix (dry[(size_t) from], dry[(size_t) j]);
        }
    }
}
} // namespace

void CreativeEffects::applyReverse (juce::AudioBuffer<float>& buffer)
{
    buffer.reverse (0, buffer.getNumSamples());
}

void CreativeEffects::applyCreativeFilter (juce::AudioBuffer<float>& buffer, double cutoffHz, double sampleRate)
{
    // A one-pole low-pass: at 44100 Hz a cutoffHz of 2205 gives k = 0.1 and a of about 0.53. The
    // clamp keeps a between about 0.002 and 0.94, so the recursion decays for any cutoff, and the
    // weights a and 1 - a sum to one, so a constant signal keeps its level.
    const auto k = std::clamp (2.0 * cutoffHz / sampleRate, 0.01, 0.99);
    const auto a = std::exp (-twoPi * k);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        double y = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            y = y * a + x[i] * (1.0 - a);
            x[i] = (float) y;
        }
    }
}

void CreativeEffects::applyHarmonicDistortion (juce::AudioBuffer<float>& buffer, double amount)
{
    // Amounts from 0 to 1 give a drive from 0.7 to 2.8. Since tanh stays within one, the output is
    // bounded by 1.2 and may pass full scale.
    const auto drive = (float) (amount * 2.1 + 0.7);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[i] = std::tanh (drive * x[i]) * 1.2f;
    }
}

void CreativeEffects::applySimpleChorus (juce::AudioBuffer<float>& buffer, double rateHz, double depth,
                                         double sampleRate)
{
    const auto n = buffer.getNumSamples();
    const auto maxDelay = (float) truncToInt (sampleRate * 0.03);

    // Three voices a third of a cycle apart, shared by the channels.
    std::array<std::vector<int>, 3> delays;
    for (int v = 0; v < 3; ++v)
    {
        delays[(size_t) v].resize ((size_t) n);
        for (int j = 0; j < n; ++j)
        {
            // Maps the sine to a share of the longest delay: depth 1 covers 0 to 1, depth 0.5
            // covers 0.25 to 0.75, and depth 0 holds all three voices at one half.
            const auto m = (float) ((std::sin (twoPi * rateHz * j / sampleRate + v * twoPi / 3.0) * depth + 1.0) * 0.5);
            delays[(size_t) v][(size_t) j] = truncToInt (maxDelay * m);
        }
    }

    // Depth also sets the wet share: 0 gives 0.3, 0.5 gives 0.5 and 1 gives 0.7.
    const auto mix = (float) (depth * 0.4 + 0.3);
    std::vector<float> dry ((size_t) n), wet ((size_t) n);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        std::copy (x, x + n, dry.begin());
        std::fill (wet.begin(), wet.end(), 0.0f);
        // A weight of 0.33 keeps the sum of three voices near the level of one. Reads from before
        // the start add nothing, so the wet part fills in over the first delays.
        for (const auto& voice : delays)
            for (int j = 0; j < n; ++j)
            {
                const auto from = (long long) j - voice[(size_t) j];
                if (from >= 0 && from < n) // a depth above 1 would read ahead of the copy
                    wet[(size_t) j] = (float) (wet[(size_t) j] + 0.33 * dry[(size_t) from]);
            }
        for (int j = 0; j < n; ++j)
            x[j] = (float) ((1.0 - mix) * dry[(size_t) j] + mix * wet[(size_t) j]);
    }
}

void CreativeEffects::applyDelayLineChorus (juce::AudioBuffer<float>& buffer, double rateHz, double depth,
                                            double sampleRate)
{
    if (depth < 0.01)
        return;
    const auto lineLength = truncToInt (sampleRate * 0.02);
    // Below 2 the limits 1 and lineLength - 1 of the clamp further down would cross.
    if (lineLength < 2)
        return;

    std::vector<float> line ((size_t) lineLength);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        std::fill (line.begin(), line.end(), 0.0f);
        int w = 0;
        double t = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto swing = (float) std::sin (twoPi * t) * (float) depth;
            // The delay swings around 10 ms: at 44100 Hz the centre is 441 samples, and depth 1
            // sweeps from 0 to 882, the full length of the line.
            const auto u = truncToInt ((swing + 1.0) * 10.0 * sampleRate * 0.001);
            // At least 1, because slot w is not yet overwritten and still holds the oldest sample
            // instead of the current one.
            const auto d = std::clamp (u, 1, lineLength - 1);
            const auto in = x[i];
            // Adding lineLength before the modulo keeps the index from going negative. The line
            // then stores the dry input, so the echoes do not feed back.
            x[i] = (float) (0.3 * line[(size_t) ((w + lineLength - d) % lineLength)] + 0.7 * in);
            line[(size_t) w] = in;
            w = (w + 1) % lineLength;
            t += rateHz / sampleRate;
            if (t >= 1.0)
                t -= 1.0;
        }
    }
}

CreativeEffects::BandWeights CreativeEffects::chorusWeightsFor (DetectedDrumType drumType)
{
    switch (drumType)
    {
        case DetectedDrumType::KICK: return { 0.1f, 0.4f, 0.7f };
        case DetectedDrumType::SNARE: return { 0.3f, 0.8f, 0.9f };
        case DetectedDrumType::HI_HAT:
        case DetectedDrumType::CYMBAL: return { 0.1f, 0.5f, 1.0f };
        case DetectedDrumType::TOM: return { 0.4f, 0.7f, 0.8f };
        case DetectedDrumType::UNKNOWN: break;
    }
    return { 0.3f, 0.7f, 1.0f };
}

CreativeEffects::BandWeights CreativeEffects::reverbDecaysFor (DetectedDrumType drumType)
{
    switch (drumType)
    {
        case DetectedDrumType::KICK: return { 0.3f, 0.6f, 0.5f };
        case DetectedDrumType::SNARE: return { 0.4f, 0.7f, 0.6f };
        case DetectedDrumType::HI_HAT:
        case DetectedDrumType::CYMBAL: return { 0.2f, 0.4f, 0.7f };
        case DetectedDrumType::TOM: return { 0.5f, 0.8f, 0.5f };
        case DetectedDrumType::UNKNOWN: break;
    }
    return { 0.5f, 0.7f, 0.4f };
}

void CreativeEffects::applySpectralChorus (juce::AudioBuffer<float>& buffer, double rateHz, double depth,
                                           DetectedDrumType drumType, double sampleRate)
{
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;
    juce::Logger::writeToLog ("[CREATIVE] [SpectralChorus] Applying frequency-dependent chorus...");
    const auto weights = chorusWeightsFor (drumType);
    // The buffer is not split into bands: one chorus runs over the full signal, and the weights
    // act only through their mean, which scales the depth. If the scaled depth is under 0.01,
    // applyDelayLineChorus leaves the buffer as it is.
    applyDelayLineChorus (buffer, rateHz, weights.mean() * depth, sampleRate);
    juce::Logger::writeToLog (weightsText ("[CREATIVE] [SpectralChorus] Using weighted depth=", weights));
}

void CreativeEffects::applyCombReverb (juce::AudioBuffer<float>& buffer, double size, double mix, double sampleRate)
{
    static constexpr std::array<double, 12> delaySeconds { 0.029, 0.037, 0.041, 0.043, 0.047, 0.053,
                                                           0.059, 0.061, 0.067, 0.071, 0.073, 0.079 };
    const auto n = buffer.getNumSamples();
    // Together with the factor 0.6 below, this sets the loop gain: size 0.5 gives 0.55 * 0.6 =
    // 0.33 and size 1 gives 0.48, so the echoes die away.
    const auto feedback = (float) (size * 0.5 + 0.3);
    std::vector<float> dry ((size_t) n), wet ((size_t) n);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        std::copy (x, x + n, dry.begin());
        std::fill (wet.begin(), wet.end(), 0.0f);
        for (const auto seconds : delaySeconds)
        {
            // Size scales the delays as well: at size 0.5 and 44100 Hz the first is 639 samples.
            // Delays that truncate to 0 or reach past the buffer are skipped, so a size of 0
            // leaves the wet path silent.
            const auto d = truncToInt (size * seconds * sampleRate);
            if (d <= 0 || d >= n)
                continue;
            // Ascending order matters in the feedback loop below, which reads values it has
            // already updated. For the first comb alone, an impulse at size 0.5 gives 0.4 at d,
            // then 0.132 at 3d, and so on every 2d. The tail is cut at the end of the buffer.
            for (int j = d; j < n; ++j)
                wet[(size_t) j] = (float) (wet[(size_t) j] + 0.4 * dry[(size_t) (j - d)]);
            // Feeds back the whole wet path, the earlier combs' echoes included.
            if (2 * d < n)
                for (int j = 2 * d; j < n; ++j)
                    wet[(size_t) j] = (float) (wet[(size_t) j] + feedback * wet[(size_t) (j - 2 * d)] * 0.6);
        }
        for (int j = 0; j < n; ++j)
            x[j] = (float) (dry[(size_t) j] * (1.0 - mix) + wet[(size_t) j] * 1.5 * mix);
    }
}

void CreativeEffects::applyFreqAwareReverb (juce::AudioBuffer<float>& buffer, double size, double mix,
                                            DetectedDrumType drumType, double sampleRate)
{
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;
    juce::Logger::writeToLog ("[CREATIVE] [FreqAwareReverb] Applying multiband reverb...");
    const auto decays = reverbDecaysFor (drumType);
    // The mean scales the size, and so shortens the delays and lowers the feedback together; the
    // mix passes through unchanged.
    applyCombReverb (buffer, decays.mean() * size, mix, sampleRate);
    juce::Logger::writeToLog (weightsText ("[CREATIVE] [FreqAwareReverb] Using weighted decay=", decays));
}

void CreativeEffects::applyPhaser (juce::AudioBuffer<float>& buffer, double rateHz, double depth, double sampleRate)
{
    // Sweeps within 5 ms, about 220 samples at 44100 Hz. The delayed copy is added to the full dry
    // signal, so peaks can grow to 1.7 times the input.
    modulatedDelay (buffer, rateHz, depth, sampleRate, 0.005,
                    [] (float delayed, float now) { return (float) (0.7 * delayed + now); });
}

void CreativeEffects::applyFlanger (juce::AudioBuffer<float>& buffer, double rateHz, double depth, double sampleRate)
{
    // Sweeps within 3 ms, 132 samples at 44100 Hz. Averaging the two reads means the result cannot
    // exceed the louder of them.
    modulatedDelay (buffer, rateHz, depth, sampleRate, 0.003,
                    [] (float delayed, float now) { return (float) (((double) delayed + now) * 0.5); });
}

void CreativeEffects::applyRingModulation (juce::AudioBuffer<float>& buffer, double frequencyHz, double sampleRate)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        // Multiplying by a sine replaces a tone with its sum and difference tones: 200 Hz with
        // frequencyHz at 30 gives 170 and 230 Hz. The sine starts at 0, so the first sample
        // becomes silent.
        for (int j = 0; j < buffer.getNumSamples(); ++j)
            x[j] = (float) (x[j] * std::sin (twoPi * frequencyHz * j / sampleRate));
    }
}

void CreativeEffects::applyFrequencyShifter (juce::AudioBuffer<float>& buffer, double amountHz, double sampleRate)
{
    // The same multiplication by a sine, with the phase accumulated instead of computed from the
    // index. Both side tones remain: 440 Hz with amountHz at 100 gives 340 and 540 Hz.
    const auto step = twoPi * amountHz / sampleRate;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        double phase = 0.0;
        for (int j = 0; j < buffer.getNumSamples(); ++j)
        {
            x[j] = (float) (x[j] * std::sin (phase));
            phase += step;
            // Wrapping keeps a growing phase small, so its precision does not fall off in long
            // buffers.
            if (phase > twoPi)
                phase -= twoPi;
        }
    }
}

void CreativeEffects::applyStereoWidth (juce::AudioBuffer<float>& buffer, double width)
{
    if (buffer.getNumChannels() < 2)
        return;
    // 0 collapses the pair to mono, 1 leaves it unchanged and 2 doubles the difference. Channels
    // after the second are not touched.
    const auto s = (float) std::clamp (width, 0.0, 2.0);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Mid and side are both taken before either channel is written. With left 0.6, right 0.2
        // and width 2, mid is 0.4 and side 0.4, giving 0.8 and 0.
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (left[i] - right[i]) * 0.5f * s;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

void CreativeEffects::applyTapestop (juce::AudioBuffer<float>& buffer, double intensity, double durationSeconds,
                                     double sampleRate)
{
    const auto n = buffer.getNumSamples();
    if (n < 100)
        return;
    // Only the last durationSeconds are altered; a duration longer than the buffer takes in all of
    // it.
    const auto tailSamples = std::clamp (truncToInt (durationSeconds * sampleRate), 1, n);
    const auto start = n - tailSamples < 1 ? 0 : n - tailSamples;
    const auto length = n - start;

    // The slowest speed is 0.2 at intensity 0 and 0.05 at intensity 1. At intensity 1 the curve
    // reaches it about three quarters of the way through the tail.
    const auto floor = (1.0 - intensity) * 0.15 + 0.05;
    std::vector<double> speed ((size_t) length), position ((size_t) length);
    double sum = 0.0;
    for (int k = 0; k < length; ++k)
    {
        speed[(size_t) k] = std::clamp (std::exp (-4.0 * intensity * k / length), std::min (floor, 1.0), 1.0);
        sum += speed[(size_t) k];
        position[(size_t) k] = sum;
    }
    // Rescales the running sum so that the last read lands on the last sample and the tail keeps
    // its length. Read rates are therefore relative to the mean speed: at intensity 1 that mean is
    // about 0.25, so a long tail begins near four times the normal rate and ends near a fifth of
    // it.
    for (auto& p : position)
        p = p / sum * (length - 1);

    std::vector<float> dry ((size_t) length);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c) + start;
        std::copy (x, x + length, dry.begin());
        for (int k = 0; k < length; ++k)
        {
            const auto p = position[(size_t) k];
            const auto i = std::min ((int) std::floor (p), length - 1);
            const auto f = p - i;
            const auto next = std::min (i + 1, length - 1);
            // Interpolates between neighbouring samples and fades with the slowdown: a speed of
            // 0.05 gives a gain of about 0.22.
            x[k] = (float) ((dry[(size_t) i] * (1.0 - f) + dry[(size_t) next] * f) * std::sqrt (speed[(size_t) k]));
        }
    }
}

void CreativeEffects::applyStutter (juce::AudioBuffer<float>& buffer, float length, float rate, double sampleRate)
{
    // Here rate is the length of a sounding segment in seconds, and length is the share of each
    // cycle that sounds.
    const auto segmentSeconds = std::clamp (rate, 0.01f, 0.5f);
    const auto kept = std::clamp (length, 0.05f, 0.95f);
    const auto segment = std::max (1, roundToInt (segmentSeconds * sampleRate));
    // Sizes the silence so that the segment makes up the kept share of the cycle: 4410 samples at
    // 0.75 get a gap of 1470, and 4410 / 5880 = 0.75.
    const auto gap = roundToInt ((1.0f - kept) * (float) segment / kept);

    const auto n = buffer.getNumSamples();
    for (int pos = 0; pos < n;)
    {
        const auto k = std::min (n - pos, segment);
        // Both parts are cut to what is left of the buffer. A segment of at least 1 sample makes
        // pos advance on every pass.
        const auto g = std::min (n - pos - k, gap);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (c, pos + k), g);
        pos += k + g;
    }
}

void CreativeEffects::applyBitcrush (juce::AudioBuffer<float>& buffer, int bits, int hold)
{
    const auto b = std::clamp (bits, 4, 16);
    const auto h = std::clamp (hold, 1, 32);
    const auto levels = (float) ((1 << b) - 1);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        int counter = 0;
        float held = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (counter == 0)
            {
                const auto limited = std::clamp (x[i], -1.0f, 1.0f);
                // Maps -1..1 onto whole steps from 0 to levels and back. With 4 bits there are 15
                // steps, so 0.5 becomes 11.25, rounds to 11 and returns as about 0.467. The
                // limiting above keeps the step number in range.
                held = std::round ((limited + 1.0f) * 0.5f * levels) * (2.0f / levels) - 1.0f;
            }
            x[i] = held;
            // A new sample is taken every h samples and repeated in between; a hold of 1 takes
            // each one.
            counter = (counter + 1) % h;
        }
    }
}

void CreativeEffects::applyPitchBend (juce::AudioBuffer<float>& buffer, float amountSemitones, float curve)
{
    if (std::abs (amountSemitones) < 0.1f)
        return;
    const auto n = buffer.getNumSamples();
    std::vector<double> positions ((size_t) n);
    for (int j = 0; j < n; ++j)
    {
        const auto t = (double) j / n;
        // For a curve from 0 to 1 both shapes rise from 0 at the start towards 1 at the end, so
        // the bend grows over the buffer.
        const auto shape = curve < 0.5f ? std::pow (t, 2.0 - 2.0 * curve) : 1.0 - std::pow (1.0 - t, 3.0 - 2.0 * curve);
        // The read position is j divided by the pitch ratio reached so far: at +12 semitones the
        // last samples read from about the middle of the buffer, while at -12 the positions run on
        // towards twice its length.
        positions[(size_t) j] = j / std::pow (2.0, amountSemitones * shape / 12.0);
    }

    std::vector<float> dry ((size_t) n);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        std::copy (x, x + n, dry.begin());
        for (int j = 0; j < n; ++j)
        {
            const auto p = positions[(size_t) j];
            // Positions beyond the copy become silence, so a negative amount can end the buffer
            // early.
            if (p >= 0.0 && p < n - 1)
            {
                const auto i = (int) std::floor (p);
                const auto f = p - i;
                x[j] = (float) (dry[(size_t) i] * (1.0 - f) + dry[(size_t) std::min (i + 1, n - 1)] * f);
            }
            else
            {
                x[j] = 0.0f;
            }
        }
    }
}

void CreativeEffects::applySliceShuffle (juce::AudioBuffer<float>& buffer, int sliceCount, float intensity)
{
    if (sliceCount < 1)
        return;
    // Samples left over by the division stay where they are: 1000 samples in 3 slices give 333
    // each, and the last sample does not move.
    const auto sliceLength = buffer.getNumSamples() / sliceCount;
    if (sliceLength < 64)
        return;

    std::vector<int> order ((size_t) sliceCount);
    std::iota (order.begin(), order.end(), 0);
    std::mt19937 generator (randomDeviceSeed());
    std::uniform_int_distribution<int> pick (0, sliceCount - 1);
    // Eight slices at intensity 0.5 get 4 swaps. A draw of two equal indices uses up a swap
    // without effect, and swapping keeps order a permutation, so each slice still occurs exactly
    // once.
    const auto swaps = truncToInt ((float) sliceCount * intensity);
    for (int s = 0; s < swaps; ++s)
    {
        const auto a = pick (generator);
        const auto b = pick (generator);
        if (a != b)
            std::swap (order[(size_t) a], order[(size_t) b]);
    }

    // Slices are copied from this untouched version, since a slice may be overwritten before its
    // new place is filled. The channels share one order and so stay aligned.
    juce::AudioBuffer<float> dry;
    dry.makeCopyOf (buffer);
    for (int k = 0; k < sliceCount; ++k)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, k * sliceLength, dry, c, order[(size_t) k] * sliceLength, sliceLength);
}

void CreativeEffects::applyAmpMod (juce::AudioBuffer<float>& buffer, float rateHz, float depth, double sampleRate)
{
    const auto d = std::clamp (depth, 0.0f, 1.0f);
    const auto step = (float) twoPi * rateHz / (float) sampleRate;
    for (int j = 0; j < buffer.getNumSamples(); ++j)
    {
        // The gain moves between 1 - d and 1 and never boosts: at depth 0.5 it starts at 0.75 and
        // swings from 0.5 to 1. It is computed once per sample, so the channels move together.
        const auto gain = 1.0f - d + d * (std::sin (step * (float) j) + 1.0f) * 0.5f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.getWritePointer (c)[j] *= gain;
    }
}

} // namespace tx5
