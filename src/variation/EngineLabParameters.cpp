/*
 * Pairs a fixed table of slider definitions with the filter that turns slider values into request
 * parameters, matching each value to its row by position alone.
 */
#include "variation/EngineLabParameters.h"

#include <cmath>

namespace tx5
{

const std::array<EngineLabParameter, engineLabParameterCount>& engineLabParameters()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. A row too many fails to compile, but a row too few leaves a trailing entry with null
    // strings, so change engineLabParameterCount together with the rows.
    static const std::array<EngineLabParameter, engineLabParameterCount> table { {
        { "Amplitude", "amplitude", 0.1, 5.0, 0.01, " amp", 1.0, 0.000001 },
        { "Pitch (semitones)", "pitch_semitones", -12.0, 12.0, 1.0, " st", 0.0, 0.5 },
        { "Time Stretch", "time_stretch", 0.8, 1.2, 0.01, "x", 1.0, 0.01 },
        { "Envelope Curve", "envelope_curve", 0.5, 2.0, 0.01, "", 1.0, 0.01 },
        { "Noise Level", "noise_level", 0.0, 0.5, 0.01, "", 0.0, 0.001 },
        { "Freq Shift (Hz)", "freq_shift", -200.0, 200.0, 1.0, " Hz", 0.0, 1.0 },
        { "Harmonic Emphasis", "harmonic_emphasis", 0.1, 5.0, 0.01, "", 1.0, 0.01 },
        { "Attack Modifier", "attack_modifier", 0.5, 2.0, 0.01, "", 1.0, 0.01 },
        { "Decay Modifier", "decay_modifier", 0.5, 2.0, 0.01, "", 1.0, 0.01 },
        { "Saturation Mix", "saturation_mix", 0.0, 1.0, 0.01, "", 0.0, 0.01 },
        { "Harmonic Enhance", "harmonic_enhance", 0.0, 2.0, 0.01, "", 0.0, 0.01 },
        { "Compression Ratio", "compression_ratio", 1.0, 4.0, 0.01, "", 1.0, 0.01 },
        { "EQ Low Gain", "eq_low_gain", 0.1, 2.0, 0.01, "", 1.0, 0.01 },
        { "EQ Mid Gain", "eq_mid_gain", 0.1, 2.0, 0.01, "", 1.0, 0.01 },
        { "EQ High Gain", "eq_high_gain", 0.1, 2.0, 0.01, "", 1.0, 0.01 },
    } };
    return table;
}

juce::NamedValueSet collectSimpleParams (const std::array<double, engineLabParameterCount>& values, bool reverse)
{
    juce::NamedValueSet params;
    const auto& table = engineLabParameters();
    // The comparison is strict: Freq Shift at exactly 1 Hz only equals its threshold and is left
    // out, while 2 Hz is sent.
    for (size_t i = 0; i < table.size(); ++i)
        if (std::abs (values[i] - table[i].initial) > table[i].threshold)
            params.set (table[i].name, values[i]);
    if (reverse)
        params.set ("reverse_probability", 1.0);
    return params;
}

} // namespace tx5
