/*
 * Builds the list of controls for an effect type by comparing its id with one literal after
 * another and returning a new vector at the first match. Small factory functions fill the
 * descriptors: knobs and sliders share one ranged builder, while toggles and dropdowns set fewer
 * fields and leave the rest at the descriptor's initial values. Tempo-synced effects pass their
 * own controls through a helper that puts the shared ones in front. The ranges and defaults are
 * plain literals that nothing here checks against each other.
 */
#include "editor/EffectParameterDescriptors.h"

namespace tx5::tx4juce
{
namespace
{

using Type = ParameterControlType;

// The step comes before the default here, but after it in knob. All of these are floats, so
// swapped arguments would compile without a warning.
ParameterDescriptor ranged (const char* label, const char* paramId, Type type, float minValue, float maxValue,
                            float step, float defaultValue, const char* suffix = "")
{
    ParameterDescriptor d;
    d.paramId = paramId;
    d.label = label;
    d.controlType = type;
    d.minValue = minValue;
    d.maxValue = maxValue;
    d.defaultValue = defaultValue;
    d.step = step;
    d.suffix = suffix;
    return d;
}

// The step is the last optional argument, so a control with its own step must also pass a suffix,
// even an empty one, as BPM does.
ParameterDescriptor knob (const char* label, const char* paramId, float minValue, float maxValue, float defaultValue,
                          const char* suffix = "", float step = 0.01f)
{
    return ranged (label, paramId, Type::Knob, minValue, maxValue, step, defaultValue, suffix);
}

// The step is fixed at 0.01 whatever the range: 0 to 1 has 100 steps, -12 to 12 has 2400.
ParameterDescriptor slider (const char* label, const char* paramId, float minValue, float maxValue,
                            float defaultValue, const char* suffix = "")
{
    return ranged (label, paramId, Type::Slider, minValue, maxValue, 0.01f, defaultValue, suffix);
}

// Takes no range: minimum, maximum and step keep the descriptor's initial values. The defaults
// passed in are 1 for on and 0 for off.
ParameterDescriptor toggle (const char* label, const char* paramId, float defaultValue)
{
    ParameterDescriptor d;
    d.paramId = paramId;
    d.label = label;
    d.controlType = Type::Toggle;
    d.defaultValue = defaultValue;
    return d;
}

// Default 0.5 selects the first entry.
ParameterDescriptor dropdown (const char* label, const char* paramId, const juce::StringArray& choices)
{
    // The default value is not assigned here, so changing its initial value in the descriptor
    // would change what a new dropdown selects.
    ParameterDescriptor d;
    d.paramId = paramId;
    d.label = label;
    d.controlType = Type::Dropdown;
    d.choices = choices;
    return d;
}

// Tempo sync, BPM and the note division, then the effect's own parameters.
std::vector<ParameterDescriptor> withTempoSync (const char* divisionLabel, std::vector<ParameterDescriptor> rest)
{
    // The label of the division varies by effect, but its id does not, so values are stored under
    // the same key for each synced effect. Delay ends up with 3 + 2 = 5 controls, tapestop with 3
    // + 5 = 8.
    std::vector<ParameterDescriptor> list { toggle ("Tempo Sync", "tempo_sync", 1.0f),
                                            knob ("BPM", "bpm", 1.0f, 300.0f, 120.0f, "", 1.0f),
                                            dropdown (divisionLabel, "note_division_index", getNoteDivisionNames()) };
    list.insert (list.end(), rest.begin(), rest.end());
    return list;
}

} // namespace

const juce::StringArray& getNoteDivisionNames()
{
    // Three groups of five in the same order: plain, t and d. The index is 5 times the group plus
    // the place within it, so "1/8t" is 5 + 2 = 7. Inserting or reordering names would change the
    // meaning of indexes already stored. The list is built once and lives until the program ends,
    // so the returned reference stays valid.
    static const juce::StringArray names { "1/4",   "1/6",   "1/8",   "1/16",  "1/32",
                                           "1/4t",  "1/6t",  "1/8t",  "1/16t", "1/32t",
                                           "1/4d",  "1/6d",  "1/8d",  "1/16d", "1/32d" };
    return names;
}

std::vector<ParameterDescriptor> getEffectParameterDescriptors (const juce::String& effectType)
{
    // Parameter ids are unique within an effect but not across effects. A value therefore has
    // meaning only together with its effect type: "threshold" runs from -60 to 0 dB here and from
    // 0.01 to 1 for the noise gate.
    if (effectType == "compressor")
        return { knob ("Threshold", "threshold", -60.0f, 0.0f, -12.0f, "dB"),
                 knob ("Ratio", "ratio", 1.0f, 20.0f, 4.0f, ":1"),
                 knob ("Attack", "attack", 0.1f, 100.0f, 10.0f, "ms"),
                 knob ("Release", "release", 10.0f, 1000.0f, 100.0f, "ms") };

    // "release" goes down to 1 ms and defaults to 10, where the compressor's starts at 10 ms and
    // defaults to 100.
    if (effectType == "limiter")
        return { knob ("Ceiling", "ceiling", -20.0f, 0.0f, -0.1f, "dB"),
                 knob ("Gain", "gain", -24.0f, 24.0f, 0.0f, "dB"),
                 knob ("Release", "release", 1.0f, 1000.0f, 10.0f, "ms"),
                 toggle ("Auto Gain", "auto_gain", 1.0f) };

    if (effectType == "noise_gate")
        return { knob ("Threshold", "threshold", 0.01f, 1.0f, 0.3f),
                 knob ("Reduction", "reduction", 0.1f, 3.0f, 2.0f),
                 slider ("Preservation", "preservation", 0.01f, 0.5f, 0.1f),
                 knob ("Frequency Focus", "frequency_focus", 0.1f, 3.0f, 1.5f) };

    if (effectType == "eq")
        return { knob ("Low", "low_gain", -24.0f, 24.0f, 0.0f, "dB"),
                 knob ("Mid", "mid_gain", -24.0f, 24.0f, 0.0f, "dB"),
                 knob ("High", "high_gain", -24.0f, 24.0f, 0.0f, "dB") };

    // Shares just low_gain and high_gain with the three-band type; its middle bands have ids of
    // their own, so a stored mid_gain matches nothing here.
    if (effectType == "eq6")
        return { knob ("Low", "low_gain", -24.0f, 24.0f, 0.0f, "dB"),
                 knob ("Low-Mid", "low_mid_gain", -24.0f, 24.0f, 0.0f, "dB"),
                 knob ("Mid 1", "mid1_gain", -24.0f, 24.0f, 0.0f, "dB"),
                 knob ("Mid 2", "mid2_gain", -24.0f, 24.0f, 0.0f, "dB"),
                 knob ("High-Mid", "high_mid_gain", -24.0f, 24.0f, 0.0f, "dB"),
                 knob ("High", "high_gain", -24.0f, 24.0f, 0.0f, "dB") };

    if (effectType == "lowpass_filter")
        return { knob ("Cutoff", "cutoff", 100.0f, 20000.0f, 8000.0f, "Hz"),
                 knob ("Resonance", "resonance", 0.0f, 0.9f, 0.1f),
                 slider ("Gain", "gain", -12.0f, 12.0f, 0.0f, "dB") };

    // Differs from the lowpass type only in the range and default of the cutoff.
    if (effectType == "highpass_filter")
        return { knob ("Cutoff", "cutoff", 20.0f, 8000.0f, 200.0f, "Hz"),
                 knob ("Resonance", "resonance", 0.0f, 0.9f, 0.1f),
                 slider ("Gain", "gain", -12.0f, 12.0f, 0.0f, "dB") };

    // The suffix is text and scales nothing: a control marked "%" still holds a fraction, so half
    // is 0.5 and not 50.
    if (effectType == "distortion")
        return { knob ("Drive", "drive", 0.0f, 1.0f, 0.5f, "%"),
                 knob ("Tone", "tone", 0.0f, 1.0f, 0.5f, "%"),
                 slider ("Level", "level", 0.0f, 1.0f, 0.5f, "%") };

    // Feedback is signed, with zero in the middle of its range. It defaults to 0 here, but to 0.7
    // for the phaser and flanger.
    if (effectType == "chorus")
        return { knob ("Rate", "rate", 0.1f, 10.0f, 1.0f, "Hz"),
                 knob ("Depth", "depth", 0.0f, 1.0f, 0.25f, "%"),
                 knob ("Centre Delay", "centre_delay", 1.0f, 20.0f, 7.0f, "ms"),
                 knob ("Feedback", "feedback", -1.0f, 1.0f, 0.0f, "%"),
                 slider ("Mix", "mix", 0.0f, 1.0f, 0.5f, "%") };

    if (effectType == "phaser")
        return { knob ("Rate", "rate", 0.1f, 10.0f, 1.0f, "Hz"),
                 knob ("Depth", "depth", 0.0f, 1.0f, 1.0f, "%"),
                 knob ("Centre Freq", "centre_frequency", 200.0f, 5000.0f, 1300.0f, "Hz"),
                 knob ("Feedback", "feedback", -1.0f, 1.0f, 0.7f, "%"),
                 slider ("Mix", "mix", 0.0f, 1.0f, 0.5f, "%") };

    // The centre delay ends at 10 ms, half the chorus's limit under the same id, so 15 fits a
    // chorus but lies outside this range.
    if (effectType == "flanger")
        return { knob ("Rate", "rate", 0.1f, 10.0f, 0.5f, "Hz"),
                 knob ("Depth", "depth", 0.0f, 1.0f, 1.0f, "%"),
                 knob ("Centre Delay", "centre_delay", 1.0f, 10.0f, 2.0f, "ms"),
                 knob ("Feedback", "feedback", -1.0f, 1.0f, 0.7f, "%"),
                 slider ("Mix", "mix", 0.0f, 1.0f, 0.5f, "%") };

    // Feedback stops at 0.95 because a feedback loop with a gain of 1 would never die away.
    if (effectType == "delay")
        return withTempoSync ("Note Division", { knob ("Feedback", "feedback", 0.0f, 0.95f, 0.3f, "%"),
                                                 slider ("Mix", "mix", 0.0f, 1.0f, 0.3f, "%") });

    // Wet and dry are separate levels, not two ends of one mix, and need not add up to 1: the
    // defaults give 0.33 + 0.4 = 0.73.
    if (effectType == "reverb")
        return { knob ("Room Size", "room_size", 0.0f, 1.0f, 0.5f, "%"),
                 knob ("Damping", "damping", 0.0f, 1.0f, 0.5f, "%"),
                 knob ("Width", "width", 0.0f, 1.0f, 1.0f, "%"),
                 slider ("Wet Level", "wet_level", 0.0f, 1.0f, 0.33f, "%"),
                 slider ("Dry Level", "dry_level", 0.0f, 1.0f, 0.4f, "%") };

    if (effectType == "voviri")
        return { slider ("Noise Volume", "noise_volume", 0.0f, 1.0f, 0.2f, "%"),
                 knob ("Cutoff Freq", "cutoff_freq", 1000.0f, 20000.0f, 8000.0f, "Hz"),
                 slider ("Envelope Follow", "envelope_follow", 0.0f, 1.0f, 0.8f, "%"),
                 knob ("Noise Type", "noise_type", 0.0f, 2.0f, 0.0f) };

    if (effectType == "tremolo")
        return { knob ("Rate", "rate", 0.1f, 20.0f, 4.0f, "Hz"),
                 slider ("Depth", "depth", 0.0f, 1.0f, 0.5f, "%"),
                 knob ("Waveform", "waveform", 0.0f, 3.0f, 0.0f),
                 knob ("Phase", "phase", 0.0f, 1.0f, 0.0f),
                 knob ("Stereo Phase", "stereo_phase", 0.0f, 1.0f, 0.0f) };

    // The step of 1 keeps the pitch on whole semitones, 49 positions from -24 to 24; the other
    // knob keeps the 0.01 step.
    if (effectType == "pitch_shift")
        return { knob ("Pitch Shift", "pitch_shift", -24.0f, 24.0f, 0.0f, "semitones", 1.0f),
                 knob ("Formant", "formant", 0.0f, 1.0f, 0.0f),
                 toggle ("Alt Algorithm", "alt_algo", 0.0f),
                 slider ("Mix", "mix", 0.0f, 1.0f, 1.0f, "%") };

    if (effectType == "bitcrusher")
        return { knob ("Bit Depth", "bit_depth", 1.0f, 16.0f, 8.0f, "bits"),
                 knob ("Sample Rate Reduction", "sample_rate_reduction", 1.0f, 50.0f, 1.0f, "x"),
                 slider ("Mix", "mix", 0.0f, 1.0f, 1.0f, "%") };

    // Length and chunk size have minimums above zero, so their sliders cannot ask for an empty
    // piece.
    if (effectType == "stutter")
        return withTempoSync ("Note Division", { knob ("Legacy Rate", "rate", 1.0f, 64.0f, 16.0f),
                                                 slider ("Length", "length", 0.1f, 0.8f, 0.25f, "%"),
                                                 slider ("Chunk Size", "chunk_size", 0.05f, 0.3f, 0.1f, "%"),
                                                 slider ("Intensity", "intensity", 0.0f, 1.0f, 1.0f, "%"),
                                                 slider ("Position", "position", 0.0f, 1.0f, 0.5f, "%") });

    if (effectType == "tapestop")
        return withTempoSync ("Duration Division",
                              { slider ("Intensity", "intensity", 0.1f, 1.0f, 0.7f, "%"),
                                slider ("Legacy Duration", "duration", 0.1f, 1.0f, 0.4f, "%"),
                                slider ("Start Position", "start_position", 0.0f, 1.0f, 1.0f, "%"),
                                slider ("Fade In", "fade_in", 0.0f, 0.5f, 0.2f, "%"),
                                slider ("Onset Smoothness", "onset_smoothness", 0.0f, 1.0f, 0.3f, "%") });

    // Each region edge is limited to 0 to 1 by itself; nothing in these descriptors keeps the
    // start below the end.
    if (effectType == "reverse")
        return { slider ("Intensity", "intensity", 0.0f, 1.0f, 1.0f, "%"),
                 dropdown ("Mode", "mode", { "Full", "Region", "Ping-Pong" }),
                 slider ("Region Start", "region_start", 0.0f, 1.0f, 0.0f, "%"),
                 slider ("Region End", "region_end", 0.0f, 1.0f, 1.0f, "%"),
                 slider ("Crossfade", "crossfade", 0.0f, 0.2f, 0.02f, "%") };

    return {};
}

} // namespace tx5::tx4juce
