/*
 * Pulls the values of a parameter map into ranges that depend on the detected drum type and on
 * whether the transient is strong. Each known name is looked up, clamped and written back in
 * place; names that are absent are skipped and not added. A value that is out of range by no more
 * than its rule's threshold is left alone, so results can lie slightly outside the stated limits.
 */
#include "variation/IntelligentConstraints.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[TARGET] " + line);
}

// NaN becomes the lower limit, and infinities end at the nearer limit.
double clampValue (double value, double lo, double hi)
{
    if (std::isnan (value) || value < lo)
        return lo;
    return std::min (value, hi);
}

bool isMetal (DetectedDrumType type)
{
    return type == DetectedDrumType::HI_HAT || type == DetectedDrumType::CYMBAL;
}

// Writes the clamped value when it moves by more than the threshold; returns whether it did.
bool store (double& value, double clamped, double threshold)
{
    // With a limit of 0.3 and a threshold of 0.01, a value of 0.305 stays while 0.32 becomes 0.3.
    // NaN is replaced whatever the threshold.
    if (! std::isnan (value) && std::abs (clamped - value) <= threshold)
        return false;
    value = clamped;
    return true;
}

juce::String fixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

struct RangeRule
{
    const char* name;
    double lo, hi;
};

// Names 6 to 12: one fixed range each, no rule line.
constexpr RangeRule plainRules[] = {
    { "noise_level", 0.0, 0.1 },
    { "bit_depth", 8.0, 14.0 },
    { "sample_rate_reduction", 0.4, 0.8 },
    { "pitch_bend_amount", -6.0, 6.0 },
    { "tapestop_intensity", 0.4, 0.8 },
    { "tapestop_duration", 0.2, 0.4 },
    { "stutter_length", 0.15, 0.5 },
};
// Tighter than the thresholds of the rules in apply: a noise_level of 0.1005 stays, 0.102 becomes
// 0.1.
constexpr double plainThreshold = 0.001;
} // namespace

void IntelligentConstraints::apply (ParameterMap& parameters, const TransientInfo& transient,
                                    const FrequencyProfile& frequency)
{
    log ("[IntelligentConstraints] Applying intelligent parameter constraints...");
    const auto type = frequency.drumType;
    // Gives a pointer into the map, or null for an absent name. It stays valid because nothing
    // below inserts or erases entries.
    const auto find = [&parameters] (const char* name) -> double*
    {
        const auto it = parameters.find (name);
        return it == parameters.end() ? nullptr : &it->second;
    };

    if (auto* pitch = find ("pitch_shift"))
    {
        double lo = -3.0, hi = 3.0;
        if (type == DetectedDrumType::KICK)
        {
            lo = -2.0;
            hi = 1.0;
            log ("[PitchShift] Kick: constrained to -2/+1 semitones");
        }
        else if (isMetal (type))
        {
            lo = -1.0;
            hi = 1.0;
            // The literal is split because a hex escape takes in all hex digits after it, so the 1
            // would otherwise become part of the escape.
            log (juce::String (juce::CharPointer_UTF8 ("[PitchShift] Hi-hat/Cymbal: constrained to \xc2\xb1" "1 semitone")));
        }
        else
        {
            log (juce::String (juce::CharPointer_UTF8 ("[PitchShift] General: constrained to \xc2\xb1" "3 semitones")));
        }
        // Kept for the log line, since store overwrites the value.
        const auto before = *pitch;
        // The parameter is a frequency ratio but the limits are in semitones. For a kick, ratio
        // 1.5 is about 7.02 semitones, is cut to 1 and is stored as about 1.059. Ratio 0 gives
        // minus infinity and a negative ratio NaN; both end at the lower limit.
        const auto semitones = clampValue (12.0 * std::log2 (before), lo, hi);
        // The factor is 1/12, the inverse of the 12 above. The threshold compares ratios, not
        // semitones, and also keeps rounding in log2 and pow from altering a value already in
        // range.
        if (store (*pitch, std::pow (2.0, semitones * 0.08333333333333333), 0.01))
            log ("[PitchShift] Adjusted from " + fixed (before, 3) + " to " + fixed (*pitch, 3) + " ("
                 + fixed (semitones, 1) + " semitones)");
    }

    if (auto* stretch = find ("time_stretch"))
    {
        const auto tight = transient.strong;
        log (tight ? "[TimeStretch] Strong transient: using tight range (0.95-1.05)"
                   : "[TimeStretch] General: using normal range (0.9-1.1)");
        const auto before = *stretch;
        // A stretch of 1.2 becomes 1.05 with a strong transient and 1.1 otherwise.
        if (store (*stretch, tight ? clampValue (before, 0.95, 1.05) : clampValue (before, 0.9, 1.1), 0.01))
            log ("[TimeStretch] Adjusted from " + fixed (before, 3) + " to " + fixed (*stretch, 3));
    }

    if (auto* distortion = find ("distortion"))
    {
        double hi = 0.3;
        if (type == DetectedDrumType::KICK)
        {
            hi = 0.4;
            log ("[Distortion] Kick: max 0.4");
        }
        else if (isMetal (type))
        {
            hi = 0.15;
            log ("[Distortion] Hi-hat/Cymbal: max 0.15");
        }
        else
        {
            log ("[Distortion] General: max 0.3");
        }
        const auto before = *distortion;
        // A distortion of 0.35 passes for a kick, drops to 0.15 for a hi-hat or cymbal and to 0.3
        // for the rest.
        if (store (*distortion, clampValue (before, 0.0, hi), 0.01))
            log ("[Distortion] Adjusted from " + fixed (before, 3) + " to " + fixed (*distortion, 3));
    }

    if (auto* shift = find ("freq_shift"))
    {
        const auto limit = isMetal (type) ? 50.0 : 100.0;
        log (isMetal (type) ? juce::String (juce::CharPointer_UTF8 ("[FreqShift] Hi-hat/Cymbal: \xc2\xb1" "50Hz"))
                            : juce::String (juce::CharPointer_UTF8 ("[FreqShift] General: \xc2\xb1" "100Hz")));
        const auto before = *shift;
        // The threshold is in Hz here: with a limit of 100, a shift of 100.8 stays and 103 becomes
        // 100.
        if (store (*shift, clampValue (before, -limit, limit), 1.0))
            log ("[FreqShift] Adjusted from " + fixed (before, 1) + "Hz to " + fixed (*shift, 1) + "Hz");
    }

    if (auto* depth = find ("amp_mod_depth"))
    {
        const auto tight = transient.strong;
        log (tight ? "[AmpMod] Strong transient: depth 0.2-0.4" : "[AmpMod] General: depth 0.2-0.6");
        const auto before = *depth;
        // The lower limit applies too: a depth of 0 is raised to 0.2, so only leaving the name out
        // of the map avoids a minimum depth.
        if (store (*depth, clampValue (before, 0.2, tight ? 0.4 : 0.6), 0.01))
            log ("[AmpMod] Adjusted from " + fixed (before, 3) + " to " + fixed (*depth, 3));
    }

    // Several of these ranges start above 0, so a present value of 0 is raised: tapestop_intensity
    // 0 becomes 0.4.
    for (const auto& rule : plainRules)
        if (auto* value = find (rule.name))
        {
            const auto before = *value;
            if (store (*value, clampValue (before, rule.lo, rule.hi), plainThreshold))
                log (juce::String ("[") + rule.name + "] Clamped from " + fixed (before, 3) + " to " + fixed (*value, 3));
        }

    log ("[IntelligentConstraints] Constraints applied successfully");
}

} // namespace tx5
