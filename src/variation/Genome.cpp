/*
 * Holds the simple engine's parameter table and varies a parameter set by bounded random steps. A
 * genome starts at each parameter's base value; mutate then moves some values, reading ranges and
 * step sizes from its own copy of the configuration. Values and generator change together in
 * mutate, so calls on one genome must not overlap.
 */
#include "variation/Genome.h"

#include "variation/EngineSeed.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace tx5
{

GenomeConfig makeDefaultGenomeConfig()
{
    GenomeConfig config;
    config.mutationRate = 0.5;
    config.mutationStrength = 0.15;
    config.preservedParameters = { "attack_modifier", "decay_modifier", "envelope_curve" };
    // Each entry lists min, max, mutationScale and base, in that order. The preserved names above
    // are matched against these keys by exact spelling, so renaming a key in one place alone would
    // let it mutate.
    config.parameters = {
        { "amplitude", { 0.1, 5.0, 1.0, 1.0 } },
        { "envelope_curve", { 0.5, 2.0, 0.3, 1.0 } },
        { "noise_level", { 0.0, 0.5, 0.2, 0.0 } },
        { "harmonic_emphasis", { 0.1, 5.0, 1.0, 1.0 } },
        { "attack_modifier", { 0.5, 2.0, 0.3, 1.0 } },
        { "decay_modifier", { 0.5, 2.0, 0.3, 1.0 } },
        { "saturation_mix", { 0.0, 1.0, 0.3, 0.0 } },
        { "harmonic_enhance", { 0.0, 2.0, 0.5, 0.0 } },
        { "compression_ratio", { 1.0, 4.0, 0.5, 1.0 } },
        { "eq_low_gain", { 0.1, 2.0, 0.3, 1.0 } },
        { "eq_mid_gain", { 0.1, 2.0, 0.3, 1.0 } },
        { "eq_high_gain", { 0.1, 2.0, 0.3, 1.0 } },
        { "reverse_probability", { 0.0, 0.3, 0.1, 0.0 } },
    };
    return config;
}

double getParameter (const std::map<std::string, double>& values, const std::string& name, double fallback)
{
    const auto found = values.find (name);
    return found != values.end() ? found->second : fallback;
}

Genome::Genome (const GenomeConfig& config)
    : config_ (config), rng_ (randomDeviceSeed())
{
    for (const auto& [name, spec] : config_.parameters)
        values_[name] = spec.base;
}

Genome Genome::clone() const
{
    Genome copy (config_);
    copy.values_ = values_;
    return copy;
}

void Genome::mutate (std::optional<double> rate, std::optional<double> strength)
{
    const auto r = rate.value_or (config_.mutationRate);
    const auto s = strength.value_or (config_.mutationStrength);
    juce::Logger::writeToLog ("[Genome] Mutating: rate=" + juce::String (r * 100.0, 1) + "% strength="
                              + juce::String (s, 3));

    std::uniform_real_distribution<double> uniform (0.0, 1.0);
    std::normal_distribution<double> normal (0.0, 1.0);
    const auto& preserved = config_.preservedParameters;

    for (const auto& [name, spec] : config_.parameters)
    {
        if (std::find (preserved.begin(), preserved.end(), name) != preserved.end())
            continue;
        // The draw lies in [0, 1), so rate 1 selects every parameter that gets here and rate 0
        // none. Written as a negation, a NaN rate also selects none.
        if (! (uniform (rng_) < r))
            continue;

        const auto current = getParameter (values_, name, 0.0);
        // For compression_ratio at 1.0 with strength 0.15 and scale 0.5, a draw of 2 gives 1.15; a
        // draw of -1 gives 0.925, which the clamp lifts back to 1.0.
        const auto stepped = current + s * spec.mutationScale * normal (rng_);
        values_[name] = std::min (std::max (stepped, spec.min), spec.max);
    }
}

} // namespace tx5
