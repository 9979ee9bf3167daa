/*
 * Makes variations of one audio clip by running copies of it through a chain of effects with
 * randomly drawn settings. setTarget stores and analyses the clip and has to come first, since
 * generate returns an empty list while the target is empty. generate plans which archetypes to
 * use, archetypeParameters turns each into a sparse map of named values, and applyVariation runs
 * the effects those values ask for and then levels the result. The effects read the stored
 * analysis and the toggles but change only the buffer handed to them, so each variation starts
 * from the untouched target.
 */
#include "variation/FastSimpleVariationEngine.h"

#include "variation/EngineSeed.h"
#include "variation/Normalization.h"
#include "variation/PeakGuard.h"
#include "variation/TransientShield.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>

namespace tx5
{

namespace
{
constexpr auto tag = "[FastSimple] ";

void log (const juce::String& line)
{
    juce::Logger::writeToLog (juce::String (tag) + line);
}

// A function-local static is built once on first use, even when threads race to it, and is then
// shared by all instances of the engine.
SharedEngineGenerator& parameterGenerator()
{
    static SharedEngineGenerator generator;
    return generator;
}

// Kept apart from parameterGenerator, so a choice among three values and its possible redraws do
// not shift the sequence that randomRange reads.
SharedEngineGenerator& choiceGenerator()
{
    static SharedEngineGenerator generator;
    return generator;
}

// Uses find rather than operator[], so a missing name gives the fallback without being added to
// the map.
double valueOr (const ParameterMap& parameters, const char* name, double fallback)
{
    const auto it = parameters.find (name);
    return it == parameters.end() ? fallback : it->second;
}

// Peaks above 0.95 go to full scale, below 0.1 up to 0.4.
void applyBasicNormalization (juce::AudioBuffer<float>& buffer)
{
    guardPeak (buffer, 1.0f, 0.4f);
}
} // namespace

// Takes its own copy of the samples. The analysis results describe exactly this target and are
// read later by the constraints and the transient shield, so target_ must not change without a new
// analysis.
void FastSimpleVariationEngine::setTarget (const juce::AudioBuffer<float>& target, double sampleRate)
{
    target_.makeCopyOf (target);
    sampleRate_ = sampleRate;
    log ("setTarget: " + juce::String (target_.getNumSamples()) + " samples @ " + juce::String (sampleRate_) + " Hz");
    log ("========== PHASE 1A: AUDIO ANALYSIS ==========");
    AudioQualityAnalyzer::analyze (target_, sampleRate_, transient_, frequency_, envelope_);
    log ("================================================");
}

// Scales a unit draw to the span: 0.5 between 0.7 and 1.3 gives 1.0. The draws form one shared
// sequence, so adding, removing or reordering a call changes the values that later calls receive
// under a fixed seed.
double FastSimpleVariationEngine::randomRange (double min, double max)
{
    return min + parameterGenerator().nextUnitDouble() * (max - min);
}

double FastSimpleVariationEngine::randomChoice (double a, double b, double c)
{
    // 2^32 - 1 is a multiple of 3: dropping its one top value leaves an unbiased remainder.
    std::uint32_t x = 0;
    do
        x = choiceGenerator().next();
    while (x == 0xffffffffu);
    const auto index = x % 3;
    return index == 0 ? a : (index == 1 ? b : c);
}

// A draw of exactly 0.33 belongs to branch 1 and one of 0.66 to branch 2, so the chances are 33,
// 33 and 34 percent.
int FastSimpleVariationEngine::mixedTextureBranch (double draw)
{
    if (draw < 0.33)
        return 0;
    return draw < 0.66 ? 1 : 2;
}

// Sets only the values that define one archetype; applyVariation fills in a default for each name
// left out. The ranges are drawn again on every call, so the same index gives different maps. A
// probability of 1.0 makes an effect certain as long as its toggle is on and the constraints leave
// the value alone.
ParameterMap FastSimpleVariationEngine::archetypeParameters (int index) const
{
    ParameterMap p;
    const auto withChance = [] (double chance) { return randomRange (0.0, 1.0) < chance; };
    switch (index)
    {
        case 0: // reversed, higher
            p["reverse_probability"] = 1.0;
            p["pitch_shift"] = randomRange (1.15, 1.5);
            p["amplitude"] = randomRange (0.7, 1.3);
            if (withChance (0.3))
                p["distortion"] = randomRange (0.0, 0.2);
            break;
        case 1: // reversed, lower
            p["reverse_probability"] = 1.0;
            p["pitch_shift"] = randomRange (0.5, 0.85);
            p["amplitude"] = randomRange (0.8, 1.4);
            if (withChance (0.4))
                p["freq_shift"] = randomRange (-50.0, 50.0);
            break;
        case 2: // driven
            p["distortion"] = randomRange (0.25, 0.5);
            p["pitch_shift"] = randomRange (0.85, 1.15);
            p["amplitude"] = randomRange (0.6, 0.9);
            if (withChance (0.3))
            {
                // Rate and depth do nothing by themselves: applyVariation decides by the
                // probability, which falls back to 0 when it is not set.
                p["amp_mod_probability"] = 1.0;
                p["amp_mod_rate"] = randomRange (6.0, 12.0);
                p["amp_mod_depth"] = randomRange (0.2, 0.4);
            }
            break;
        case 3: // tape stop
            p["tapestop_probability"] = 1.0;
            p["tapestop_intensity"] = randomRange (0.5, 0.8);
            p["tapestop_duration"] = randomRange (0.3, 0.5);
            if (withChance (0.3))
                p["pitch_shift"] = randomRange (0.95, 1.05);
            break;
        case 4: // stutter
            p["stutter_probability"] = 1.0;
            p["stutter_rate"] = randomChoice (8.0, 16.0, 32.0);
            p["stutter_length"] = randomRange (0.2, 0.6);
            if (withChance (0.4))
                p["pitch_shift"] = randomRange (0.8, 1.2);
            if (withChance (0.3))
                p["distortion"] = randomRange (0.0, 0.2);
            break;
        case 5: // bitcrushed
            p["bitcrush_probability"] = 1.0;
            p["bit_depth"] = randomRange (5.0, 12.0);
            p["sample_rate_reduction"] = randomRange (0.25, 0.7);
            if (withChance (0.4))
                p["distortion"] = randomRange (0.0, 0.15);
            if (withChance (0.2))
            {
                p["amp_mod_probability"] = 1.0;
                p["amp_mod_rate"] = randomRange (4.0, 8.0);
                p["amp_mod_depth"] = randomRange (0.2, 0.4);
            }
            break;
        case 6: // pitch bend
            p["pitch_bend_probability"] = 1.0;
            p["pitch_bend_amount"] = randomRange (-8.0, 8.0);
            p["pitch_bend_curve"] = randomRange (0.2, 0.8);
            break;
        case 7: // slice shuffle
            p["slice_shuffle_probability"] = 1.0;
            p["slice_count"] = randomChoice (4.0, 8.0, 16.0);
            p["shuffle_intensity"] = randomRange (0.7, 1.0);
            break;
        case 8: // fast tremolo
            p["amp_mod_probability"] = 1.0;
            p["amp_mod_rate"] = randomRange (8.0, 16.0);
            p["amp_mod_depth"] = randomRange (0.5, 0.8);
            break;
        case 9: // mixed texture
        {
            p["pitch_shift"] = randomRange (0.8, 1.2);
            p["distortion"] = randomRange (0.1, 0.3);
            p["amp_mod_probability"] = 1.0;
            p["amp_mod_rate"] = randomRange (4.0, 8.0);
            p["amp_mod_depth"] = randomRange (0.3, 0.5);
            const auto branch = mixedTextureBranch (randomRange (0.0, 1.0));
            if (branch == 0)
            {
                p["bitcrush_probability"] = 1.0;
                p["bit_depth"] = 12.0;
                p["sample_rate_reduction"] = 0.7;
            }
            else if (branch == 1)
            {
                p["stutter_probability"] = 1.0;
                p["stutter_rate"] = 8.0;
                p["stutter_length"] = 0.2;
            }
            else
            {
                // Reversal is left open here; passes settles it with a draw of its own when the
                // variation is rendered.
                p["reverse_probability"] = 0.5;
            }
            break;
        }
        case 10: // octave-range pitch
        {
            // The direction is drawn first and then only the chosen range, so this archetype uses
            // three draws whichever way it goes.
            const auto up = randomRange (0.0, 1.0) >= 0.5;
            p["pitch_shift"] = up ? randomRange (1.5, 2.0) : randomRange (0.4, 0.6);
            p["amplitude"] = randomRange (0.6, 1.4);
            break;
        }
        case 11: // glitch
            p["slice_shuffle_probability"] = 1.0;
            p["slice_count"] = randomChoice (8.0, 16.0, 32.0);
            p["shuffle_intensity"] = randomRange (0.8, 1.0);
            if (withChance (0.5))
            {
                p["stutter_probability"] = 1.0;
                p["stutter_rate"] = 32.0;
                p["stutter_length"] = randomRange (0.1, 0.2);
            }
            break;
        case 12: // rhythmic gate
            p["amp_mod_probability"] = 1.0;
            p["amp_mod_rate"] = randomChoice (4.0, 8.0, 16.0);
            p["amp_mod_depth"] = randomRange (0.6, 0.9);
            p["pitch_shift"] = randomRange (0.9, 1.1);
            break;
        case 13: // metallic
            p["freq_shift"] = randomRange (-150.0, 150.0);
            p["pitch_shift"] = randomRange (0.8, 1.2);
            p["distortion"] = randomRange (0.1, 0.3);
            break;
        case 14: // random combination of two to four effect families
        {
            // The draw stays below 1, so the truncated product is 0, 1 or 2. A draw of 0.5 gives
            // 1.5, cut to 1, and so three families.
            const auto families = 2 + (int) (3.0 * randomRange (0.0, 1.0));
            std::array<int, 7> order {};
            std::iota (order.begin(), order.end(), 0);
            std::mt19937 shuffler (randomDeviceSeed());
            // Taking the front of a shuffled list gives distinct families, so no effect is picked
            // twice.
            std::shuffle (order.begin(), order.end(), shuffler);
            for (int f = 0; f < families; ++f)
                switch (order[(size_t) f])
                {
                    case 0: p["reverse_probability"] = randomRange (0.3, 1.0); break;
                    case 1: p["pitch_shift"] = randomRange (0.5, 1.8); break;
                    case 2: p["distortion"] = randomRange (0.1, 0.4); break;
                    case 3:
                        // No duration is set, so applyVariation uses its default of 0.3 seconds.
                        // Other families here rely on defaults in the same way, such as a stutter
                        // length of 0.25 and an amp-mod depth of 0.3.
                        p["tapestop_probability"] = 1.0;
                        p["tapestop_intensity"] = randomRange (0.5, 0.8);
                        break;
                    case 4:
                        p["stutter_probability"] = 1.0;
                        p["stutter_rate"] = randomChoice (8.0, 16.0, 32.0);
                        break;
                    case 5:
                        p["bitcrush_probability"] = 1.0;
                        p["bit_depth"] = randomRange (8.0, 12.0);
                        break;
                    default:
                        p["amp_mod_probability"] = 1.0;
                        p["amp_mod_rate"] = randomRange (6.0, 12.0);
                        break;
                }
            break;
        }
        // An unknown index yields an empty map, which asks for no effect at all.
        default:
            break;
    }
    return p;
}

// Both optional arguments are ignored; the variety comes from the archetypes alone. The list holds
// count buffers unless the run is cancelled, and none for a count of zero or less.
std::vector<juce::AudioBuffer<float>> FastSimpleVariationEngine::generate (int count, std::optional<float>,
                                                                           std::optional<float>)
{
    std::vector<juce::AudioBuffer<float>> variations;
    if (target_.getNumSamples() == 0)
    {
        log ("ERROR: No target audio set!");
        return variations;
    }

    variations.reserve ((size_t) std::max (0, count));
    log ("Generating " + juce::String (count) + " variations using ARCHETYPE system (TX4 parity)");

    // Each entry keeps its own copy of a and draws its parameters only when called, so a repeated
    // archetype gets new values instead of duplicating an earlier result.
    std::vector<std::function<juce::AudioBuffer<float>()>> archetypes;
    for (int a = 0; a < numArchetypes; ++a)
        archetypes.push_back ([this, a] { return applyVariation (archetypeParameters (a)); });

    // Every archetype once before any repeats; a batch of 15 or fewer uses each at most once.
    std::mt19937 planner (randomDeviceSeed());
    std::vector<int> plan ((size_t) numArchetypes);
    std::iota (plan.begin(), plan.end(), 0);
    if (count <= numArchetypes)
    {
        // All fifteen are shuffled before the cut, so a count of 4 keeps four different archetypes
        // chosen at random.
        std::shuffle (plan.begin(), plan.end(), planner);
        plan.resize ((size_t) std::max (0, count));
    }
    else
    {
        // A count of 20 keeps the fifteen and adds five picks with replacement, so one archetype
        // may appear several times. The shuffle afterwards spreads the repeats through the batch,
        // which means a cancelled run can lack some archetypes.
        std::uniform_int_distribution<int> extra (0, numArchetypes - 1);
        for (int i = numArchetypes; i < count; ++i)
            plan.push_back (extra (planner));
        std::shuffle (plan.begin(), plan.end(), planner);
    }

    // Flushes denormal floats to zero on this thread until generate returns, because arithmetic on
    // the tiny values in fades and quiet tails can be very slow.
    const juce::ScopedNoDenormals noDenormals;
    for (int i = 0; i < (int) plan.size(); ++i)
    {
        // Checked between variations only: a cancel lets the current one finish and keeps those
        // already made.
        if (isCancelled())
            break;
        const auto archetype = plan[(size_t) i];
        variations.push_back (archetypes[(size_t) archetype]());
        log ("Generated variation " + juce::String (i + 1) + "/" + juce::String (count) + " (archetype "
             + juce::String (archetype + 1) + ")");
    }
    return variations;
}

// A disabled effect or a probability of at least 0.99 is settled without a draw. Anything lower
// uses one draw, even 0, which cannot pass because no draw lies below 0. Switching a toggle
// therefore also shifts the draws that follow.
bool FastSimpleVariationEngine::passes (bool enabled, double probability) const
{
    if (! enabled)
        return false;
    if (probability >= 0.99)
        return true;
    return randomRange (0.0, 1.0) < probability;
}

// Runs the effects in a fixed order that shapes the sound. Amplitude comes before distortion, so
// it changes how hard the saturation is driven. Time stretch changes the length that all later
// effects work on. Stutter follows tape stop, so its repeats can overwrite the slowed tail.
juce::AudioBuffer<float> FastSimpleVariationEngine::applyVariation (const ParameterMap& parameters) const
{
    // The constraints edit the map in place, so they get a copy. The value lambda below captures p
    // by reference and so reads the adjusted numbers.
    auto p = parameters;
    const auto& t = toggles_;
    if (t.intelligentConstraints)
    {
        juce::Logger::writeToLog ("[TARGET] [FastSimple] Intelligent Constraints: ENABLED");
        IntelligentConstraints::apply (p, transient_, frequency_);
    }
    else
    {
        juce::Logger::writeToLog ("[TARGET] [FastSimple] Intelligent Constraints: DISABLED (using raw parameters)");
    }
    const auto value = [&p] (const char* name, double fallback) { return valueOr (p, name, fallback); };

    juce::AudioBuffer<float> result;
    result.makeCopyOf (target_);

    if (passes (t.dynamicReverse, value ("reverse_probability", 0.0)))
    {
        log ("Reverse");
        result.reverse (0, result.getNumSamples());
    }

    // For this and the following continuous effects the fallback is the neutral setting, and the
    // small tolerance skips processing that would change next to nothing.
    const auto amplitude = value ("amplitude", 1.0);
    if (t.dynamicAmplitude && std::abs (amplitude - 1.0) > 0.001)
        result.applyGain ((float) amplitude);

    const auto pitch = value ("pitch_shift", 1.0);
    if (t.dynamicPitchShift && std::abs (pitch - 1.0) > 0.01)
        applyPitchShift (result, pitch);

    const auto stretch = value ("time_stretch", 1.0);
    if (t.dynamicTimeStretch && std::abs (stretch - 1.0) > 0.01)
        applyTimeStretch (result, stretch);

    const auto distortion = value ("distortion", 0.0);
    if (t.dynamicDistortion && distortion > 0.001)
        applyDistortion (result, distortion);

    const auto noise = value ("noise_level", 0.0);
    if (t.dynamicNoise && noise > 0.001)
        applyNoise (result, noise);

    const auto shift = value ("freq_shift", 0.0);
    if (t.dynamicFreqShift && std::abs (shift) > 0.1)
        applyFrequencyShift (result, shift);

    if (passes (t.dynamicTapeStop, value ("tapestop_probability", 0.0)))
        applyTapestop (result, value ("tapestop_intensity", 0.5), value ("tapestop_duration", 0.3));

    if (passes (t.dynamicStutter, value ("stutter_probability", 0.0)))
        applyStutter (result, value ("stutter_rate", 16.0), value ("stutter_length", 0.25));

    if (passes (t.dynamicBitcrush, value ("bitcrush_probability", 0.0)))
        applyBitcrush (result, value ("bit_depth", 16.0), value ("sample_rate_reduction", 1.0));

    if (passes (t.dynamicPitchBend, value ("pitch_bend_probability", 0.0)))
        applyPitchBend (result, value ("pitch_bend_amount", 0.0), value ("pitch_bend_curve", 0.5));

    if (passes (t.dynamicSliceShuffle, value ("slice_shuffle_probability", 0.0)))
    {
        // Truncated and clamped while still a double, because converting an out-of-range double to
        // int is undefined. 8.9 becomes 8, and anything that ends below 1 makes applySliceShuffle
        // return without a change.
        const auto slices = std::trunc (value ("slice_count", 4.0));
        applySliceShuffle (result, (int) std::clamp (slices, -1.0, 1.0e6), value ("shuffle_intensity", 0.5));
    }

    if (passes (t.dynamicAmpMod, value ("amp_mod_probability", 0.0)))
        applyAmpMod (result, value ("amp_mod_rate", 8.0), value ("amp_mod_depth", 0.3));

    // Levelling comes last because the effects can push peaks past full scale: distortion alone
    // can approach 1.4, and the added noise has no fixed bound.
    if (t.intelligentNormalization)
    {
        juce::Logger::writeToLog ("[VOLUME] [FastSimple] ========== INTELLIGENT NORMALIZATION: ENABLED ==========");
        Normalization::apply (result);
        juce::Logger::writeToLog ("[VOLUME] [FastSimple] ================================================================");
    }
    else
    {
        juce::Logger::writeToLog ("[VOLUME] [FastSimple] Intelligent Normalization: DISABLED (using basic normalization)");
        applyBasicNormalization (result);
    }
    return result;
}

void FastSimpleVariationEngine::mixShielded (juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& dry,
                                             int effectKind) const
{
    const auto n = processed.getNumSamples();
    const auto weights = TransientShield::computeShieldCurve (n, transient_, effectKind);
    for (int c = 0; c < processed.getNumChannels(); ++c)
    {
        auto* out = processed.getWritePointer (c);
        const auto* in = dry.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            const auto w = weights[(size_t) i];
            out[i] = w * out[i] + (1.0f - w) * in[i];
        }
    }
}

void FastSimpleVariationEngine::applyPitchShift (juce::AudioBuffer<float>& buffer, double ratio) const
{
    if (std::abs (ratio - 1.0) < 0.01)
        return;
    log ("Pitch shift: " + juce::String (ratio, 3) + "x");

    // Nearest of nine steps from 0.6 to 1.4; the lower one on a tie (within rounding of the decimal steps).
    double quantised = 0.6;
    // 1.15 is equally far from 1.1 and 1.2, and the 1.0e-9 margin stops a rounding error from
    // letting 1.2 win. Ratios beyond the ends take the end step: 1.8 becomes 1.4 and 0.4 becomes
    // 0.6.
    for (int step = 7; step <= 14; ++step)
        if (std::abs (ratio - step / 10.0) < std::abs (ratio - quantised) - 1.0e-9)
            quantised = step / 10.0;
    log ("Quantized to: " + juce::String (quantised, 3) + "x");
    resampleKeepingLength (buffer, quantised);
}

// Builds read positions spaced r apart, which is plain resampling, so the pitch moves together
// with the length. The buffer is replaced by one of another size, so lengths and pointers taken
// before the call no longer hold.
void FastSimpleVariationEngine::applyTimeStretch (juce::AudioBuffer<float>& buffer, double ratio) const
{
    if (std::abs (ratio - 1.0) < 0.01)
        return;
    // Narrows the request to ten percent either way, so 1.2 is treated as 1.1.
    const auto r = std::clamp (ratio, 0.9, 1.1);
    log ("Time stretch: " + juce::String (r, 3) + "x");

    // A ratio above 1 shortens the sound: at 1.1, 44100 samples become 40091 positions. At least
    // one position is kept.
    const auto m = std::max (1, (int) std::round (buffer.getNumSamples() / r));
    std::vector<double> positions ((size_t) m);
    for (int k = 0; k < m; ++k)
        positions[(size_t) k] = k * r;
    buffer = readBufferAtPositions (buffer, positions);
}

void FastSimpleVariationEngine::applyDistortion (juce::AudioBuffer<float>& buffer, double amount) const
{
    if (amount < 0.001)
        return;
    log ("Distortion: " + juce::String (amount, 3));

    juce::AudioBuffer<float> dry;
    const auto shielded = toggles_.intelligentPreserveTransients;
    if (shielded)
        dry.makeCopyOf (buffer);

    // An amount of 0.5 gives a drive of 2, and a sample of 0.5 then becomes tanh (0.7) * 1.4,
    // about 0.85. Output stays within 1.4 either way, while quiet samples are scaled by about 0.98
    // times the drive.
    const auto drive = (float) (2.0 * amount + 1.0);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = std::tanh (drive * data[i] * 0.7f) * 1.4f;
    }
    if (shielded)
        mixShielded (buffer, dry, TransientShield::distortion);
}

void FastSimpleVariationEngine::applyNoise (juce::AudioBuffer<float>& buffer, double level) const
{
    if (level < 0.001)
        return;
    log ("Noise: " + juce::String (level, 3));

    // The level is a standard deviation, not a peak: at 0.1 about one sample in three moves by
    // more than 0.1. The generator runs on from channel to channel, so each gets different noise.
    std::mt19937 generator (randomDeviceSeed());
    std::normal_distribution<float> gaussian (0.0f, 1.0f);
    const auto amount = (float) level;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] += amount * gaussian (generator);
    }
}

// Multiplies the signal by a cosine, which is ring modulation: a 1000 Hz tone with a frequency of
// 50 becomes two half-strength tones at 950 and 1050 Hz.
void FastSimpleVariationEngine::applyFrequencyShift (juce::AudioBuffer<float>& buffer, double frequency) const
{
    if (std::abs (frequency) < 0.1)
        return;
    log ("Freq shift: " + juce::String (frequency, 1) + " Hz");

    juce::AudioBuffer<float> dry;
    const auto shielded = toggles_.intelligentPreserveTransients;
    if (shielded)
        dry.makeCopyOf (buffer);

    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    const auto step = frequency * twoPi / sampleRate_;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        // Restarts for every channel, so all are multiplied by the same cosine and stay aligned.
        double phase = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            data[i] = (float) std::cos (phase) * data[i];
            phase += step;
            if (phase > twoPi)
                phase -= twoPi;
        }
    }
    if (shielded)
        mixShielded (buffer, dry, TransientShield::frequencyShift);
}

// Rereads the end of the buffer at a falling speed and leaves the rest as it was. The duration is
// in seconds, and buffers under 100 samples are not touched.
void FastSimpleVariationEngine::applyTapestop (juce::AudioBuffer<float>& buffer, double intensity, double duration) const
{
    log ("Tapestop: intensity=" + juce::String (intensity, 2) + ", duration=" + juce::String (duration, 2));
    const auto n = buffer.getNumSamples();
    if (n < 100)
        return;

    // 0.3 seconds at 44100 Hz asks for 13230 samples. A shorter buffer is used whole, so length
    // can be smaller than tailSamples.
    const auto tailSamples = (int) std::clamp (duration * sampleRate_, 1.0, 1.0e9);
    const auto start = n - tailSamples < 1 ? 0 : n - tailSamples;
    const auto length = n - start;

    // Speed falls along the tail, eased in over its first 30 %, never below a floor set by the intensity.
    const auto ease = (int) (0.3 * length);
    // An intensity of 0.8 gives a floor of 0.08. The exponential alone would end near 0.04, so the
    // floor holds the speed for roughly the last fifth of the tail.
    const auto floor = (1.0 - intensity) * 0.15 + 0.05;
    std::vector<double> speed ((size_t) length), position ((size_t) length);
    double sum = 0.0;
    for (int j = 0; j < length; ++j)
    {
        // The curve is 0 at the first sample and reaches 1 at ease, so the slowdown sets in
        // gradually. With an ease of 0 the test fails at once and the division is not reached.
        const auto curve = j < ease ? (std::cos ((1.0 - (double) j / ease) * juce::MathConstants<double>::pi) + 1.0) / 2.0
                                    : 1.0;
        speed[(size_t) j] = std::min (1.0, std::max (floor, std::exp (-4.0 * ((double) j / length) * intensity * curve)));
        sum += speed[(size_t) j];
        position[(size_t) j] = sum;
    }
    // Stretches the running sum so that the last read lands on the final tail sample. The whole
    // tail is covered without reading past it, and a slow end is made up for by a start faster
    // than the original.
    const auto scale = (length - 1) / position[(size_t) length - 1];
    for (auto& p : position)
        p *= scale;

    const auto crossfade = (int) (0.2 * length);
    const auto fadeOut = std::min (length / 4, tailSamples / 6);
    std::vector<float> tail ((size_t) length);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        const auto* dry = data + start; // read before any write below
        for (int j = 0; j < length; ++j)
        {
            const auto p = position[(size_t) j];
            const auto i = std::min ((int) std::floor (p), length - 1);
            const auto next = std::min (i + 1, length - 1);
            const auto frac = p - i;
            const auto read = dry[i] * (1.0 - frac) + dry[next] * frac;
            // The level drops along with the speed: at 0.08 the gain is about 0.28.
            tail[(size_t) j] = (float) (read * std::sqrt (speed[(size_t) j]));
        }
        // e starts at 0, so the tail joins the untouched part without a jump. This has to run
        // before the copy below, which overwrites the dry samples it reads.
        for (int l = 0; l < crossfade; ++l)
        {
            const auto e = (float) ((1.0 - std::cos (juce::MathConstants<double>::pi * l / crossfade)) / 2.0);
            tail[(size_t) l] = (1.0f - e) * dry[l] + e * tail[(size_t) l];
        }
        // The gain is 1 - x * x, so it is still 0.75 halfway through and falls fastest at the end.
        for (int l = 0; l < fadeOut; ++l)
        {
            const auto x = (double) l / fadeOut;
            tail[(size_t) (length - fadeOut + l)] *= (float) (1.0 - x * x);
        }
        std::copy (tail.begin(), tail.end(), data + start);
    }
}

// Fills the end of the buffer with copies of its loudest chunk. The length is a fraction of the
// buffer, and a chunk lasts 2 / rate seconds. With 44100 samples at 44100 Hz, a length of 0.25 and
// a rate of 16 give 11025 samples to fill and chunks of 5512, so two full copies and one sample of
// a third.
void FastSimpleVariationEngine::applyStutter (juce::AudioBuffer<float>& buffer, double rate, double length) const
{
    log ("Stutter: rate=" + juce::String (rate, 1) + ", length=" + juce::String (length, 2));
    const auto n = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto repeated = std::max (1, (int) std::clamp (n * length, 0.0, (double) n));
    const auto chunk = std::max (64, (int) std::clamp ((2.0 / rate) * sampleRate_, 0.0, (double) std::max (n, 64)));

    // The loudest chunk, searched in quarter-chunk steps over the first half.
    const auto limit = std::min (n / 2, n - chunk);
    // Stays 0 when the chunk is too long for a search or the searched part is silent. The strict
    // comparison below keeps the earlier of two equally loud chunks.
    int best = 0;
    double bestEnergy = 0.0;
    // A chunk has at least 64 samples, so the step is at least 16 and the loop always advances.
    for (int start = 0; start < limit; start += chunk / 4)
    {
        double energy = 0.0;
        const auto end = std::min (n, start + chunk);
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* data = buffer.getReadPointer (c);
            for (int i = start; i < end; ++i)
                energy += (double) data[i] * data[i];
        }
        if (energy > bestEnergy)
        {
            bestEnergy = energy;
            best = start;
        }
    }
    log ("Stutter: best chunk at " + juce::String (best) + ", chunk size=" + juce::String (chunk));

    // Copies are read from here because the chosen chunk may overlap the region being overwritten.
    juce::AudioBuffer<float> dry;
    dry.makeCopyOf (buffer);
    // Starting no earlier than 1 keeps the first sample even when the length covers the whole
    // buffer.
    for (int p = std::max (1, n - repeated); p < n; p += chunk)
    {
        const auto count = std::min ({ chunk, n - p, n - best });
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, p, dry, c, best, count);
    }
}

// Works in two independent stages, first the bit depth and then the sample hold. The transient
// shield covers only the first, so the hold also acts on attacks.
void FastSimpleVariationEngine::applyBitcrush (juce::AudioBuffer<float>& buffer, double bits, double reduction) const
{
    log ("Bitcrush: bits=" + juce::String (bits, 1) + ", SR reduction=" + juce::String (reduction, 2));
    const auto n = buffer.getNumSamples();

    if (bits < 16.0)
    {
        juce::AudioBuffer<float> dry;
        const auto shielded = toggles_.intelligentPreserveTransients;
        if (shielded)
            dry.makeCopyOf (buffer);

        // The fraction of bits is dropped: 5.9 gives 32 levels per unit, so 0.3 snaps to 10/32, or
        // 0.3125.
        const auto levels = (float) std::max (1, 1 << std::clamp ((int) bits, 0, 15));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* data = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                data[i] = std::round (data[i] * levels) / levels;
        }
        if (shielded)
            mixShielded (buffer, dry, TransientShield::bitcrush);
    }

    if (reduction < 1.0)
    {
        // 0.25 holds each value for 4 samples, and 0.4 for 2 because 2.5 is truncated. Clamping
        // before the cast keeps the infinite result of a zero reduction out of the int conversion.
        const auto hold = std::max (1, (int) std::clamp (1.0 / reduction, 1.0, (double) std::max (n, 1)));
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* data = buffer.getWritePointer (c);
            // Works in place because each group reads its own first sample, which is rewritten
            // with the value it already has.
            for (int i = 0; i < n; ++i)
                data[i] = data[hold * (i / hold)];
        }
    }
}

// The read speed changes with every sample, so positions are summed up rather than computed
// directly. An amount of 8 semitones ends near a speed of 1.59, and -8 near 0.63.
void FastSimpleVariationEngine::applyPitchBend (juce::AudioBuffer<float>& buffer, double amount, double curve) const
{
    log ("Pitch bend: amount=" + juce::String (amount, 1) + " semitones, curve=" + juce::String (curve, 2));
    const auto n = buffer.getNumSamples();
    std::vector<double> positions ((size_t) n);
    double position = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const auto t = (double) k / n;
        // Below 0.5 the bend grows evenly. From 0.5 up it is held back towards the end: with a
        // curve of 0.8, halfway through gives 0.5 to the power 1.8, about 0.29 of the amount.
        const auto shape = curve < 0.5 ? t : std::pow (t, curve + 1.0);
        position += std::pow (2.0, shape * amount / 12.0);
        positions[(size_t) k] = position;
    }
    buffer = readBufferAtPositions (buffer, positions);
}

void FastSimpleVariationEngine::applySliceShuffle (juce::AudioBuffer<float>& buffer, int sliceCount, double intensity) const
{
    log ("Slice shuffle: " + juce::String (sliceCount) + " slices, intensity=" + juce::String (intensity, 2));
    const auto n = buffer.getNumSamples();
    if (sliceCount < 1)
        return;
    // Integer division, so 10 samples in 4 slices give a length of 2. More slices than samples
    // give 0, and the buffer stays as it is.
    const auto length = n / sliceCount;
    if (length == 0)
        return;

    std::vector<int> order ((size_t) sliceCount);
    std::iota (order.begin(), order.end(), 0);
    std::mt19937 generator (randomDeviceSeed());
    std::uniform_int_distribution<int> pick (0, sliceCount - 1);
    // 8 slices at an intensity of 0.7 give 5.6, cut to 5 swaps. Both picks of a swap can be the
    // same slice, so even the guaranteed single swap may change nothing.
    const auto swaps = std::max (1, (int) std::clamp (sliceCount * intensity, 0.0, (double) sliceCount * 16.0));
    for (int s = 0; s < swaps; ++s)
    {
        const auto a = pick (generator);
        const auto b = pick (generator);
        std::swap (order[(size_t) a], order[(size_t) b]);
    }

    juce::AudioBuffer<float> dry;
    dry.makeCopyOf (buffer);
    for (int k = 0; k < sliceCount; ++k)
    {
        // The last slot also takes the remainder: with 10 samples in 4 slices it copies 4 instead
        // of 2. Sources start no later than (sliceCount - 1) * length, so this longer read still
        // ends inside the buffer.
        const auto count = k == sliceCount - 1 ? n - (sliceCount - 1) * length : length;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, k * length, dry, c, order[(size_t) k] * length, count);
    }
}

void FastSimpleVariationEngine::applyAmpMod (juce::AudioBuffer<float>& buffer, double rate, double depth) const
{
    log ("Amp mod: rate=" + juce::String (rate, 1) + " Hz, depth=" + juce::String (depth, 2));
    const auto n = buffer.getNumSamples();
    std::vector<float> weights;
    if (toggles_.intelligentPreserveTransients)
        weights = TransientShield::computeShieldCurve (n, transient_, TransientShield::amplitudeModulation);

    const auto twoPiRate = (float) (juce::MathConstants<double>::twoPi * rate);
    const auto sampleRate = (float) sampleRate_;
    for (int i = 0; i < n; ++i)
    {
        const auto lfo = (std::sin ((float) i / sampleRate * twoPiRate) + 1.0f) * 0.5f;
        // A shield weight of 0 makes the depth 0 and the gain 1, so a fully shielded sample keeps
        // its level.
        const auto d = weights.empty() ? (float) depth : (float) depth * weights[(size_t) i];
        // The LFO runs from 0 to 1, so the gain moves between 1 - d and 1 and only lowers the
        // level for depths up to 1. At a depth of 0.5 it starts at 0.75, because the sine starts
        // in the middle, and then swings between 0.5 and 1.
        const auto gain = 1.0f - d + lfo * d;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.getWritePointer (c)[i] *= gain;
    }
}

} // namespace tx5
