/*
 * Builds variations of one drum hit by drawing random parameters and running a copy of the hit
 * through a fixed chain of effects. A target has to be set first, which stores the audio and
 * measures its attack and drum type; generation then alternates between drawing a parameter map
 * and rendering it. Rendering optionally clamps the map to ranges for the drum type, applies the
 * chain in place on one buffer, and ends with a level stage. Rendering reads the stored target,
 * analysis and toggles without changing them, so each variation starts from the same dry hit. The
 * random draws come mostly from one generator shared by the engines in the process.
 */
#include "variation/CreativeVariationEngine.h"

#include "core/RandomSeed.h"
#include "variation/EngineSeed.h"
#include "variation/PeakGuard.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
// Callers get a reference, so their draws advance one common sequence instead of restarting it.
SharedEngineGenerator& sharedGenerator()
{
    static SharedEngineGenerator generator;
    return generator;
}

/** A parameter's value, or the fall-back when the map has none. */
double valueOr (const ParameterMap& parameters, const char* key, double fallback)
{
    // Uses find rather than operator[], so reading an absent key does not add it to the map.
    const auto it = parameters.find (key);
    return it == parameters.end() ? fallback : it->second;
}

int integerPart (double x)
{
    // NaN would pass through std::clamp unchanged, since comparisons with it are false, and
    // casting it to int is undefined.
    if (std::isnan (x))
        return 0;
    // Truncates towards zero, so 8.7 gives 8 and -0.7 gives 0. The limits fit a 32-bit int, which
    // keeps the cast defined for huge and infinite values.
    return (int) std::clamp (std::trunc (x), -1.0e9, 1.0e9);
}

// Looks the key up with insertion and clamps it; a value that is not a number becomes lo.
double clampInto (ParameterMap& parameters, const char* key, double lo, double hi)
{
    auto& v = parameters[key];
    // The negated comparison is deliberate in effect: v < lo is false for NaN and would let it
    // through, while this form replaces it with lo.
    if (! (v >= lo))
        v = lo;
    else if (v > hi)
        v = hi;
    return v;
}

// Both ends are inclusive when used for clamping: a value equal to lo or hi stays as it is.
struct Range
{
    double lo, hi;
};

// Ranges by drum type in the order KICK, SNARE, HI-HAT and CYMBAL, TOM, UNKNOWN.
Range byType (DetectedDrumType type, Range kick, Range snare, Range hats, Range tom, Range unknown)
{
    // There is no default label: UNKNOWN, and a value outside the listed ones, reach the return
    // after the switch.
    switch (type)
    {
        case DetectedDrumType::KICK: return kick;
        case DetectedDrumType::SNARE: return snare;
        case DetectedDrumType::HI_HAT:
        case DetectedDrumType::CYMBAL: return hats;
        case DetectedDrumType::TOM: return tom;
        case DetectedDrumType::UNKNOWN: break;
    }
    return unknown;
}

// The default stream format of a double: six significant digits, trailing zeros dropped.
juce::String general (double x)
{
    std::ostringstream out;
    out << x;
    return out.str();
}

// Treats x as an amplitude ratio, hence the factor 20; 0.92 prints as -0.7. Zero would give minus
// infinity, so callers pass positive values.
juce::String dB (double x)
{
    return juce::String (20.0 * std::log10 (x), 1);
}

// The wrapper tells juce::String that the bytes are UTF-8; its plain char constructor expects
// ASCII.
const juce::String arrow (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
} // namespace

// Replaces the audio, the rate and the analysis together, because rendering combines them: the
// attack positions are sample indices into this very target.
void CreativeVariationEngine::setTarget (const juce::AudioBuffer<float>& target, double sampleRate)
{
    // A deep copy, so the caller may change or free its buffer afterwards.
    target_.makeCopyOf (target);
    sampleRate_ = sampleRate;
    AudioQualityAnalyzer::analyze (target_, sampleRate_, transient_, profile_, envelope_);
    log ("[CREATIVE] [Creative] Audio analysis complete for intelligent processing");
}

void CreativeVariationEngine::setEffectToggles (const EffectToggles& toggles)
{
    // Read at render time, so a change applies from the next rendered variation and needs no new
    // target.
    creativeToggles_ = toggles;
    log ("[CREATIVE] [Creative] Effect toggles updated");
}

double CreativeVariationEngine::randomRange (double min, double max)
{
    // Scales a unit draw onto the range: a draw of 0.5 over 0.4 to 0.7 gives 0.55.
    return min + sharedGenerator().nextUnitDouble() * (max - min);
}

std::vector<juce::AudioBuffer<float>> CreativeVariationEngine::generate (int count, std::optional<float>,
                                                                         std::optional<float>)
{
    std::vector<juce::AudioBuffer<float>> variations;
    if (target_.getNumSamples() == 0)
    {
        log ("[Creative] ERROR: No target audio set!");
        return variations;
    }
    // A negative count cast straight to size_t would request an enormous reservation; here it
    // becomes 0, and the loop below does not run.
    variations.reserve ((size_t) std::max (0, count));
    log ("[Creative] Generating " + juce::String (count) + " variations using TX4 Creative system");

    // Decaying feedback tails can reach denormal floats, which are slow to compute. The guard
    // restores the previous floating-point mode on return.
    const juce::ScopedNoDenormals noDenormals;
    for (int i = 0; i < count; ++i)
    {
        // Checked only between variations, so a cancel lets the current one finish, and the
        // variations completed so far are returned.
        if (isCancelled())
            break;
        auto parameters = generateParameters();
        // Overrides the drawn value. The constraints leave this key alone, and applyVariation
        // treats 0.99 or more as certain.
        if (i == 0)
            parameters["reverse_probability"] = 1.0;
        variations.push_back (applyVariation (parameters));
        log ("[Creative] Generated variation " + juce::String (i + 1) + "/" + juce::String (count));
    }
    return variations;
}

ParameterMap CreativeVariationEngine::generateParameters() const
{
    // The pitch band comes from a freshly seeded local generator, so choosing it takes nothing
    // from the shared sequence.
    std::mt19937 bucketGenerator (randomDeviceSeed());
    // Drawn in its own statement because C++ does not fix the order in which function arguments
    // are evaluated; two draws inside one call could swap places.
    const auto first = (std::uint32_t) bucketGenerator();
    const auto bucket = unitFromTwoOutputs (first, (std::uint32_t) bucketGenerator());
    const auto u = randomRange;

    ParameterMap p;
    // Five bands, each 0.2 wide: strong drop, slight drop, no shift, rise, strong rise. A bucket
    // of 0.5 gives exactly 1.0, which applyVariation passes over, while 0.7 draws a ratio between
    // 1.1 and 1.3.
    if (bucket < 0.2)
        p["pitch_shift"] = u (0.4, 0.7);
    else if (bucket < 0.4)
        p["pitch_shift"] = u (0.8, 0.9);
    else if (bucket < 0.6)
        p["pitch_shift"] = 1.0;
    else if (bucket < 0.8)
        p["pitch_shift"] = u (1.1, 1.3);
    else
        p["pitch_shift"] = u (1.4, 1.8);

    p["reverb_size"] = u (0.1, 0.9);
    p["reverb_decay"] = u (0.3, 0.9);
    // One draw picks the tier and a second the value inside it: 35 % nearly dry, 30 % moderate, 35
    // % heavy. With g at 0.5 the mix falls between 0.2 and 0.5. Mixes up to 0.1 later skip the
    // reverb altogether.
    const auto g = u (0.0, 1.0);
    p["reverb_mix"] = g < 0.35 ? u (0.0, 0.15) : (g < 0.65 ? u (0.2, 0.5) : u (0.5, 0.9));
    p["chorus_rate"] = u (0.5, 4.0);
    // Same two-step scheme as the reverb mix, with shares of 40, 30 and 30 %.
    const auto m = u (0.0, 1.0);
    p["chorus_depth"] = m < 0.4 ? u (0.0, 0.15) : (m < 0.7 ? u (0.2, 0.5) : u (0.5, 0.95));

    // The rest are plain draws, made in this order.
    static constexpr struct
    {
        const char* key;
        double lo, hi;
    } plain[] = {
        { "filter_freq", 200.0, 8000.0 },        { "filter_resonance", 0.1, 0.8 },
        { "harmonic_distortion", 0.0, 0.7 },     { "phaser_probability", 0.0, 0.4 },
        { "phaser_rate", 0.2, 2.0 },             { "phaser_depth", 0.3, 0.8 },
        { "flanger_probability", 0.0, 0.3 },     { "flanger_rate", 0.1, 1.0 },
        { "flanger_depth", 0.4, 0.9 },           { "ring_mod_probability", 0.0, 0.2 },
        { "ring_mod_freq", 20.0, 200.0 },        { "freq_shifter_probability", 0.0, 0.25 },
        { "freq_shift_amount", -100.0, 100.0 },  { "tapestop_probability", 0.0, 0.25 },
        { "tapestop_intensity", 0.3, 0.9 },      { "tapestop_duration", 0.3, 0.7 },
        { "stutter_probability", 0.0, 0.2 },     { "stutter_rate", 2.0, 8.0 },
        { "stutter_length", 0.1, 0.3 },          { "bitcrush_probability", 0.0, 0.2 },
        { "bitcrush_bits", 4.0, 12.0 },          { "bitcrush_rate", 0.3, 0.9 },
        { "pitch_bend_probability", 0.0, 0.15 }, { "pitch_bend_amount", -12.0, 12.0 },
        { "pitch_bend_curve", 0.2, 0.8 },        { "slice_shuffle_probability", 0.0, 0.15 },
        { "slice_count", 4.0, 16.0 },            { "shuffle_intensity", 0.3, 0.9 },
        { "amp_mod_probability", 0.0, 0.2 },     { "amp_mod_rate", 2.0, 12.0 },
        { "amp_mod_depth", 0.3, 0.8 },           { "reverse_probability", 0.0, 0.3 },
        { "stereo_width", 0.5, 2.0 },
    };
    // The table holds 33 entries, which with the six keys set above make the 39 of a full map.
    // Moving a row changes which draw of the shared sequence each later key receives.
    for (const auto& entry : plain)
        p[entry.key] = u (entry.lo, entry.hi);
    return p;
}

bool CreativeVariationEngine::chance (const ParameterMap& parameters, const char* key)
{
    const auto p = valueOr (parameters, key, 0.0);
    // The draw lies in [0, 1), so a probability of 0 never passes and 1 always does.
    return randomRange (0.0, 1.0) < p;
}

// The map is taken by value because the constraints rewrite it and may add keys; the caller's map
// stays as it was.
juce::AudioBuffer<float> CreativeVariationEngine::applyVariation (ParameterMap p) const
{
    juce::AudioBuffer<float> out;
    out.makeCopyOf (target_);
    const auto& t = creativeToggles_;
    const auto drumType = profile_.drumType;
    const auto sr = sampleRate_;

    // Must run before the effects read the map, since they take whatever values the clamping
    // leaves. Raw parameters skip the limits, not the thresholds of the individual stages below.
    if (t.intelligentConstraints)
    {
        log ("[TARGET] [Creative] Intelligent Constraints: ENABLED");
        log ("[TARGET] [CreativeConstraints] Applying intelligent parameter constraints...");
        constrainReverb (p, drumType, transient_.strong);
        constrainDelay (p, drumType);
        constrainChorus (p, drumType);
        constrainPitch (p, drumType);
        constrainFilter (p);
        log ("[TARGET] [CreativeConstraints] Constraints applied successfully");
    }
    else
    {
        log ("[TARGET] [Creative] Intelligent Constraints: DISABLED (using raw parameters)");
    }

    // Captures the map by reference, so it sees the constrained values.
    const auto value = [&p] (const char* key, double fallback) { return valueOr (p, key, fallback); };
    const auto present = [&p] (const char* key) { return p.find (key) != p.end(); };
    const auto applying = [] (const char* what) { log (juce::String ("[CREATIVE] [Creative] Applying ") + what); };
    // Needs both the switch and a strong attack. Without a strong attack the shield weights are
    // all 1, so the plain path gives the same result without a dry copy.
    const auto isProtected = t.intelligentPreserveTransients && transient_.strong;

    const auto reverse = value ("reverse_probability", 0.0);
    // The short-circuit means a certain reverse takes no draw, so the later chance tests then
    // start one draw earlier in the shared sequence.
    if (reverse >= 0.99 || randomRange (0.0, 1.0) < reverse)
        applyReverse (out);

    const auto ratio = value ("pitch_shift", 1.0);
    // Ratios within 0.05 of unity count as no shift: 1.04 is skipped, 0.9 is applied.
    if (std::abs (ratio - 1.0) > 0.05)
    {
        if (isProtected)
            applyShieldedPitchShift (out, ratio);
        else
            applyPitchShift (out, ratio);
    }

    // The presence test comes first because operator[] would insert a missing key. Generated
    // frequencies start at 200, so for generated maps this stage runs every time.
    if (present ("filter_freq") && p["filter_freq"] > 100.0)
    {
        applying ("CREATIVE FILTER");
        applyCreativeFilter (out, p["filter_freq"], sr);
    }

    const auto distortion = value ("harmonic_distortion", 0.0);
    if (distortion > 0.01)
    {
        applying ("HARMONIC DISTORTION");
        applyHarmonicDistortion (out, distortion);
    }

    if (present ("chorus_depth") && p["chorus_depth"] > 0.1)
    {
        const auto rate = value ("chorus_rate", 1.0);
        const auto depth = p["chorus_depth"];
        // The creative switch takes precedence: when it is on, the spectral version runs without
        // the shield, even for a strong attack.
        if (t.creativeChorus)
        {
            applying ("SPECTRAL CHORUS");
            applySpectralChorus (out, rate, depth, drumType, sr);
        }
        else if (isProtected)
        {
            applying ("TRANSIENT-PROTECTED chorus");
            applyShieldedChorus (out, rate, depth);
        }
        else
        {
            applying ("SIMPLE chorus");
            applySimpleChorus (out, rate, depth, sr);
        }
    }

    // The comparison is strict, and 0.1 is also the lower clamp of the constraints. A drawn mix of
    // 0.05 is therefore raised to 0.1 and still skips the reverb.
    if (present ("reverb_mix") && p["reverb_mix"] > 0.1)
    {
        const auto size = value ("reverb_size", 0.5);
        const auto mix = p["reverb_mix"];
        // Same precedence as for the chorus: creative first, then shielded, then simple.
        if (t.creativeReverb)
        {
            applying ("FREQUENCY-AWARE reverb");
            applyFreqAwareReverb (out, size, mix, drumType, sr);
        }
        else if (isProtected)
        {
            applying ("TRANSIENT-PROTECTED reverb");
            applyShieldedReverb (out, size, mix);
        }
        else
        {
            applying ("SIMPLE reverb");
            applyCombReverb (out, size, mix, sr);
        }
    }

    // From here the probability-driven effects are tested independently, so several can stack on
    // one variation, each working on the output of those before it. Reordering them changes both
    // the sound and which draw decides which effect.
    if (chance (p, "phaser_probability"))
    {
        applying ("PHASER");
        applyPhaser (out, value ("phaser_rate", 1.0), value ("phaser_depth", 0.5), sr);
    }
    if (chance (p, "flanger_probability"))
    {
        applying ("FLANGER");
        applyFlanger (out, value ("flanger_rate", 0.5), value ("flanger_depth", 0.7), sr);
    }
    if (chance (p, "ring_mod_probability"))
    {
        applying ("RING MODULATION");
        applyRingModulation (out, value ("ring_mod_freq", 100.0), sr);
    }
    if (chance (p, "freq_shifter_probability"))
    {
        applying ("FREQUENCY SHIFTER");
        applyFrequencyShifter (out, value ("freq_shift_amount", 0.0), sr);
    }

    const auto width = value ("stereo_width", 1.0);
    // Widths within 0.1 of unity are skipped: 0.95 leaves the image alone, 0.8 narrows it.
    if (std::abs (width - 1.0) > 0.1)
    {
        applying ("STEREO WIDTH"); // also for one channel, which the effect leaves alone
        applyStereoWidth (out, width);
    }

    if (chance (p, "tapestop_probability"))
    {
        applying ("TAPESTOP");
        applyTapestop (out, value ("tapestop_intensity", 0.6), value ("tapestop_duration", 0.5), sr);
    }
    if (chance (p, "stutter_probability"))
    {
        applying ("STUTTER");
        applyStutter (out, (float) value ("stutter_length", 0.2), (float) value ("stutter_rate", 4.0), sr);
    }
    if (chance (p, "bitcrush_probability"))
    {
        applying ("BITCRUSH");
        applyBitcrush (out, integerPart (value ("bitcrush_bits", 8.0)), integerPart (value ("bitcrush_rate", 4.0)));
    }
    if (chance (p, "pitch_bend_probability"))
    {
        applying ("PITCH BEND");
        applyPitchBend (out, (float) value ("pitch_bend_amount", 0.0), (float) value ("pitch_bend_curve", 0.5));
    }
    if (chance (p, "slice_shuffle_probability"))
    {
        applying ("SLICE SHUFFLE");
        // The drawn count is fractional and gets truncated, so 15.9 means 15 slices.
        applySliceShuffle (out, integerPart (value ("slice_count", 8.0)), (float) value ("shuffle_intensity", 0.6));
    }
    if (chance (p, "amp_mod_probability"))
    {
        applying ("AMPLITUDE MODULATION");
        applyAmpMod (out, (float) value ("amp_mod_rate", 6.0), (float) value ("amp_mod_depth", 0.5), sr);
    }

    // Comes last because the effects before it change the level; an effect placed after it could
    // push the peak past the limit again.
    if (t.intelligentNormalization)
    {
        log ("[VOLUME] [Creative] INTELLIGENT NORMALIZATION: ENABLED");
        applyCreativeNormalization (out);
    }
    else
    {
        log ("[VOLUME] [Creative] TX4 CONSERVATIVE NORMALIZATION");
        applyConservativeNormalization (out);
    }
    return out;
}

void CreativeVariationEngine::constrainReverb (ParameterMap& p, DetectedDrumType drumType, bool strongAttack)
{
    const auto size = clampInto (p, "reverb_size", 0.2, 0.8);
    const auto decayRange = byType (drumType, { 0.3, 0.6 }, { 0.4, 0.8 }, { 0.2, 0.5 }, { 0.5, 0.8 }, { 0.3, 0.7 });
    const auto decay = clampInto (p, "reverb_decay", decayRange.lo, decayRange.hi);
    auto mix = clampInto (p, "reverb_mix", 0.1, 0.5);
    // A second, tighter clamp on the value already limited above, so the attack is less buried: a
    // mix of 0.45 becomes 0.35, while 0.2 stays.
    if (strongAttack)
        mix = clampInto (p, "reverb_mix", 0.1, 0.35);
    log ("[TARGET] [Reverb] size=" + juce::String (size, 2) + ", decay=" + juce::String (decay, 2)
         + ", mix=" + juce::String (mix, 2));
}

void CreativeVariationEngine::constrainDelay (ParameterMap& p, DetectedDrumType drumType)
{
    // generateParameters draws no delay keys, so for its maps these lookups insert zeros, which
    // are raised to the lower limits: 50 ms, 0.2 and 0.15.
    const auto time = clampInto (p, "delay_time", 50.0, 500.0);
    const auto feedback = clampInto (p, "delay_feedback", 0.2, 0.6);
    const auto mix = clampInto (p, "delay_mix", 0.15, 0.4);
    const auto cutoffRange = byType (drumType, { 200.0, 800.0 }, { 500.0, 5000.0 }, { 2000.0, 8000.0 },
                                     { 500.0, 5000.0 }, { 500.0, 5000.0 });
    // An inserted zero ends at the lower limit of the type, for example 200 Hz for a kick and 2000
    // Hz for a hi-hat.
    const auto cutoff = clampInto (p, "delay_filter_cutoff", cutoffRange.lo, cutoffRange.hi);
    log ("[TARGET] [Delay] time=" + juce::String (time, 1) + "ms, feedback=" + juce::String (feedback, 2)
         + ", mix=" + juce::String (mix, 2) + ", filter=" + general (cutoff) + "Hz");
}

void CreativeVariationEngine::constrainChorus (ParameterMap& p, DetectedDrumType drumType)
{
    const auto rate = clampInto (p, "chorus_rate", 0.3, 3.0);
    // The lower limits decide whether the chorus can be skipped, since it runs only above 0.1. A
    // kick's shallow draw lands on exactly 0.1 and is skipped; a snare's is raised to 0.15 and is
    // heard.
    const auto depthRange = byType (drumType, { 0.1, 0.25 }, { 0.15, 0.35 }, { 0.1, 0.2 }, { 0.15, 0.35 }, { 0.1, 0.4 });
    const auto depth = clampInto (p, "chorus_depth", depthRange.lo, depthRange.hi);
    log ("[TARGET] [Chorus] rate=" + juce::String (rate, 2) + "Hz, depth=" + juce::String (depth, 2));
}

void CreativeVariationEngine::constrainPitch (ParameterMap& p, DetectedDrumType drumType)
{
    // Hats and cymbals get the narrowest range: a drawn 1.7 becomes 1.2 there, 1.3 for a kick, and
    // stays 1.7 for a snare. Every lower limit is above zero, so a constrained ratio is always
    // usable for resampling.
    const auto range = byType (drumType, { 0.5, 1.3 }, { 0.5, 1.8 }, { 0.8, 1.2 }, { 0.5, 1.8 }, { 0.5, 1.8 });
    const auto ratio = clampInto (p, "pitch_shift", range.lo, range.hi);
    log ("[TARGET] [PitchShift] ratio=" + juce::String (ratio, 2));
}

void CreativeVariationEngine::constrainFilter (ParameterMap& p)
{
    // The lower limit equals the strict threshold in applyVariation, so a frequency raised to 100
    // turns the filter off.
    const auto frequency = clampInto (p, "filter_freq", 100.0, 10000.0);
    const auto resonance = clampInto (p, "filter_resonance", 0.1, 0.6);
    log ("[TARGET] [Filter] freq=" + general (frequency) + "Hz, resonance=" + juce::String (resonance, 2));
}

void CreativeVariationEngine::applyPitchShift (juce::AudioBuffer<float>& buffer, double ratio) const
{
    // Zero, negative and NaN ratios fail this test and leave the buffer as it was.
    if (ratio > 0.0)
        resampleKeepingLength (buffer, ratio);
}

std::vector<float> CreativeVariationEngine::shieldWeights (int length, const TransientInfo& transient, float strength)
{
    std::vector<float> weights ((size_t) std::max (0, length), 1.0f);
    if (! transient.strong)
        return weights;
    const auto a = transient.start;
    const auto e = transient.end;
    // The guard also keeps the division by e - a away from zero. Indices are limited to the
    // vector, but the curve is still counted from a, so a negative start means sample 0 is already
    // partly recovered.
    if (a < e)
        for (int i = std::max (a, 0); i < e && i < length; ++i)
            weights[(size_t) i] = 1.0f - strength * std::exp (-3.0f * (float) (i - a) / (float) (e - a));
    log ("[SHIELD] [CreativeTransient] Shield envelope created: " + juce::String (a) + "-" + juce::String (e)
         + ", strength=" + juce::String (strength, 2));
    return weights;
}

// Expects dry to have at least the channels and samples of processed; the callers ensure this by
// copying the buffer before an effect that keeps its shape.
void CreativeVariationEngine::blendShielded (juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& dry,
                                             float strength) const
{
    const auto n = processed.getNumSamples();
    // Computed once and shared by the channels, so the blend does not shift the stereo image.
    const auto weights = shieldWeights (n, transient_, strength);
    for (int c = 0; c < processed.getNumChannels(); ++c)
    {
        auto* out = processed.getWritePointer (c);
        const auto* in = dry.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            const auto w = weights[(size_t) i];
            // With w at 0.6, a dry sample of 0.5 and a processed one of 0.1 give 0.4 x 0.5 + 0.6 x
            // 0.1 = 0.26. Where w is 1 the processed sample passes unchanged.
            out[i] = (float) ((1.0 - w) * in[i] + (double) w * out[i]);
        }
    }
}

void CreativeVariationEngine::applyShieldedPitchShift (juce::AudioBuffer<float>& buffer, double ratio) const
{
    log ("[SHIELD] [Creative] Applying pitch shift with transient protection");
    juce::AudioBuffer<float> dry;
    // Has to precede the effect, which overwrites the buffer in place.
    dry.makeCopyOf (buffer);
    applyPitchShift (buffer, ratio);
    blendShielded (buffer, dry, pitchShieldStrength);
}

void CreativeVariationEngine::applyShieldedChorus (juce::AudioBuffer<float>& buffer, double rateHz, double depth) const
{
    log ("[SHIELD] [Creative] Applying chorus with transient protection");
    juce::AudioBuffer<float> dry;
    dry.makeCopyOf (buffer);
    applySimpleChorus (buffer, rateHz, depth, sampleRate_);
    // The mildest of the three shields: at the attack's start 70 % of the signal is still
    // chorused.
    blendShielded (buffer, dry, chorusShieldStrength);
}

void CreativeVariationEngine::applyShieldedReverb (juce::AudioBuffer<float>& buffer, double size, double mix) const
{
    log ("[SHIELD] [Creative] Applying reverb with transient protection");
    juce::AudioBuffer<float> dry;
    dry.makeCopyOf (buffer);
    applyCombReverb (buffer, size, mix, sampleRate_);
    // The strongest shield: the attack starts half dry, and the reverb returns to its full level
    // by the end of the attack.
    blendShielded (buffer, dry, reverbShieldStrength);
}

void CreativeVariationEngine::applyCreativeNormalization (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    // An empty buffer would make the RMS below divide by zero.
    if (n == 0 || channels == 0)
        return;

    float peak = 0.0f;
    double sumOfSquares = 0.0;
    // Peak and RMS are taken over all channels together, and one gain is applied to them all,
    // which preserves the balance between channels.
    for (int c = 0; c < channels; ++c)
    {
        const auto* x = buffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            peak = std::max (peak, std::abs (x[i]));
            sumOfSquares += (double) x[i] * x[i];
        }
    }
    const auto rms = (float) std::sqrt (sumOfSquares / ((double) n * channels));

    double gain = 1.0;
    // Near-silence keeps a gain of 1. This avoids amplifying residue and also rules out a division
    // by zero, since a peak above the threshold means the RMS is above zero too.
    if (peak > 0.001f)
    {
        // An RMS already inside the band asks for unity. A quiet hit with RMS 0.005 and peak 0.5
        // asks for 2.0, but its ceiling of 1.84 wins.
        const auto aim = rms < 0.01f ? 0.01 / rms : (rms > 0.25f ? 0.25 / rms : 1.0);
        // The ceiling is applied twice. With peak 4.0 and RMS 1.0, aim is 0.25 and ceiling 0.23;
        // the clamp raises that to 0.5, and the outer min brings it back to 0.23, for a peak of
        // 0.92.
        const auto ceiling = 0.92 / peak;
        // The floor of 0.5 must not lift a loud result over the ceiling again.
        gain = std::min (std::clamp (std::min (aim, ceiling), 0.5, 3.0), ceiling);
    }
    if (std::abs (gain - 1.0) <= 0.01)
        return;

    buffer.applyGain ((float) gain);
    // Scaling by a constant scales peak and RMS alike, so the new values are computed for the log
    // without measuring the buffer again.
    const auto newPeak = gain * peak;
    const auto newRms = gain * rms;
    // The gain cancels out in this ratio, so the crest factor describes the hit before and after.
    // A very small RMS falls back to 1, logged as 0 dB.
    const auto crest = newRms > 0.001 ? newPeak / newRms : 1.0;
    log ("[VOLUME] [CreativeNormalization] Applied gain: " + juce::String (gain, 3) + "x");
    log ("[VOLUME] [CreativeNormalization] Peak: " + juce::String (peak, 3) + arrow + juce::String (newPeak, 3) + " ("
         + dB (newPeak) + " dB)");
    log ("[VOLUME] [CreativeNormalization] RMS: " + juce::String (rms, 3) + arrow + juce::String (newRms, 3) + " ("
         + dB (newRms) + " dB)");
    log ("[VOLUME] [CreativeNormalization] Crest Factor: " + dB (crest) + " dB");
}

void CreativeVariationEngine::applyConservativeNormalization (juce::AudioBuffer<float>& buffer)
{
    // The arguments are the target peaks for a too loud and a too quiet result, in that order; the
    // thresholds that trigger them are not passed here.
    guardPeak (buffer, 0.6f, 0.4f);
}

} // namespace tx5
