/*
 * Checks the per-type parameter lists of the effects and what the panel's controls make of them.
 * The first tests read the lists as data: sizes, unique ids, ranges, order and labels. The later
 * ones build a real ParameterControl from each descriptor tested and compare its value text, so a
 * change to a default, suffix or choice list shows up as a changed string. Descriptors are looked
 * up by exact type id, and an unknown id gives an empty list.
 */
#include "editor/EffectParameterDescriptors.h"
#include "editor/panel/ParameterControl.h"

#include <gtest/gtest.h>

#include <set>

namespace tx5::tx4juce
{
namespace
{

// Reduces a list to its ids in list order, so that one comparison covers both membership and
// order.
juce::StringArray idsOf (const std::vector<ParameterDescriptor>& list)
{
    juce::StringArray ids;
    for (const auto& d : list)
        ids.add (d.paramId);
    return ids;
}

TEST (EffectParameterDescriptors, EveryTypeHasItsListAndOthersNone)
{
    const std::pair<const char*, int> sizes[] = {
        { "compressor", 4 }, { "limiter", 4 }, { "noise_gate", 4 }, { "eq", 3 }, { "eq6", 6 },
        { "lowpass_filter", 3 }, { "highpass_filter", 3 }, { "distortion", 3 }, { "chorus", 5 },
        { "phaser", 5 }, { "flanger", 5 }, { "delay", 5 }, { "reverb", 5 }, { "voviri", 4 },
        { "tremolo", 5 }, { "pitch_shift", 4 }, { "bitcrusher", 3 }, { "stutter", 8 }, { "tapestop", 8 },
        { "reverse", 5 },
    };
    // The size is checked twice, on the list and on the set of ids. A repeated id shrinks the set
    // but not the list: four entries with one id used twice give a set of three.
    for (const auto& [type, size] : sizes)
    {
        const auto list = getEffectParameterDescriptors (type);
        EXPECT_EQ ((int) list.size(), size) << type;
        std::set<juce::String> unique;
        for (const auto& d : list)
        {
            unique.insert (d.paramId);
            EXPECT_FALSE (d.label.isEmpty()) << type;
            EXPECT_LE (d.minValue, d.defaultValue) << type << " " << d.paramId;
            EXPECT_LE (d.defaultValue, d.maxValue) << type << " " << d.paramId;
        }
        EXPECT_EQ ((int) unique.size(), size) << type << " repeats an id";
    }
    // The lookup takes the id as it stands: another case, a trailing space or a shortened name
    // finds nothing, rather than the nearest type.
    for (const char* other : { "Delay", "COMPRESSOR", "", "gate", "reverse " })
        EXPECT_TRUE (getEffectParameterDescriptors (other).empty()) << other;
}

TEST (EffectParameterDescriptors, ListsKeepPanelOrderAndFields)
{
    EXPECT_EQ (idsOf (getEffectParameterDescriptors ("compressor")),
               juce::StringArray ({ "threshold", "ratio", "attack", "release" }));
    EXPECT_EQ (idsOf (getEffectParameterDescriptors ("eq6")),
               juce::StringArray ({ "low_gain", "low_mid_gain", "mid1_gain", "mid2_gain", "high_mid_gain", "high_gain" }));
    EXPECT_EQ (idsOf (getEffectParameterDescriptors ("tapestop")),
               juce::StringArray ({ "tempo_sync", "bpm", "note_division_index", "intensity", "duration",
                                    "start_position", "fade_in", "onset_smoothness" }));

    // Both types have their division choice at index 2 but label it differently, so the two lists
    // can't share that descriptor unchanged.
    const auto tapestop = getEffectParameterDescriptors ("tapestop");
    EXPECT_EQ (tapestop[2].label, "Duration Division");
    EXPECT_EQ (getEffectParameterDescriptors ("stutter")[2].label, "Note Division");

    const auto pitch = getEffectParameterDescriptors ("pitch_shift");
    EXPECT_EQ (pitch[0].controlType, ParameterControlType::Knob);
    EXPECT_EQ (pitch[0].step, 1.0f);
    EXPECT_EQ (pitch[0].suffix, "semitones");
    EXPECT_EQ (pitch[2].controlType, ParameterControlType::Toggle);
    EXPECT_EQ (pitch[2].defaultValue, 0.0f);
    EXPECT_EQ (pitch[3].controlType, ParameterControlType::Slider);

    // Toggles and dropdowns keep the unused 0..1 range and step.
    const auto delay = getEffectParameterDescriptors ("delay");
    // Index 0 is the tempo toggle and index 2 the note division dropdown.
    for (int i : { 0, 2 })
    {
        EXPECT_EQ (delay[(size_t) i].minValue, 0.0f);
        EXPECT_EQ (delay[(size_t) i].maxValue, 1.0f);
        EXPECT_EQ (delay[(size_t) i].step, 0.01f);
    }
    // The default of 0.5 is no whole index; the control cuts it to 0, which is why the dropdown
    // starts on "1/4".
    EXPECT_EQ (delay[2].defaultValue, 0.5f);
    EXPECT_EQ (delay[2].choices, getNoteDivisionNames());
    EXPECT_EQ (getNoteDivisionNames().size(), 15);
    EXPECT_EQ (getNoteDivisionNames()[3], "1/16");
    EXPECT_EQ (getNoteDivisionNames()[14], "1/32d");

    const auto reverse = getEffectParameterDescriptors ("reverse");
    EXPECT_EQ (reverse[1].choices, juce::StringArray ({ "Full", "Region", "Ping-Pong" }));
    EXPECT_EQ (reverse[4].maxValue, 0.2f);
    EXPECT_EQ (reverse[4].defaultValue, 0.02f);
}

struct ShownCase
{
    const char* type;
    std::vector<const char*> texts; // value text of each control at its default, in list order
};

TEST (EffectParameterDescriptors, ControlsShowTheDefaultsAsValueTexts)
{
    // Numbers show as two decimals, a space and the suffix. A parameter without a suffix keeps the
    // space, hence "120.00 ", and percent values show the raw fraction, so 0.3 reads "0.30 %".
    const ShownCase cases[] = {
        { "compressor", { "-12.00 dB", "4.00 :1", "10.00 ms", "100.00 ms" } },
        { "delay", { "ON", "120.00 ", "1/4", "0.30 %", "0.30 %" } },
        { "stutter", { "ON", "120.00 ", "1/4", "16.00 ", "0.25 %", "0.10 %", "1.00 %", "0.50 %" } },
        { "reverse", { "1.00 %", "Full", "0.00 %", "1.00 %", "0.02 %" } },
        { "bitcrusher", { "8.00 bits", "1.00 x", "1.00 %" } },
        { "pitch_shift", { "0.00 semitones", "0.00 ", "OFF", "1.00 %" } },
    };
    for (const auto& c : cases)
    {
        const auto list = getEffectParameterDescriptors (c.type);
        // Stops the test on a length mismatch, since the loop below indexes both lists with one
        // counter.
        ASSERT_EQ (list.size(), c.texts.size()) << c.type;
        for (size_t i = 0; i < list.size(); ++i)
        {
            ParameterControl control (list[i]);
            EXPECT_EQ (control.getValueLabel().getText(), juce::String (c.texts[i])) << c.type << " " << i;
        }
    }
}

TEST (EffectParameterDescriptors, StoredValuesSelectEntriesAndToggleStates)
{
    struct Stored
    {
        const char* type;
        const char* id;
        float value;
        const char* text;
    };
    // Dropdown values are cut, not rounded: 2.7 selects entry 2, "1/8", where rounding would give
    // entry 3, "1/16". A toggle turns on from 0.5 upwards. A number outside the range is clamped,
    // so a threshold of 12 shows its maximum, 0.
    const Stored cases[] = {
        { "delay", "note_division_index", 3.0f, "1/16" },
        { "stutter", "note_division_index", 2.7f, "1/8" },
        { "reverse", "mode", 1.0f, "Region" },
        { "reverse", "mode", 2.7f, "Ping-Pong" },
        { "delay", "tempo_sync", 0.4f, "OFF" },
        { "delay", "tempo_sync", 0.5f, "ON" },
        { "compressor", "threshold", 12.0f, "0.00 dB" },
    };
    for (const auto& c : cases)
    {
        for (const auto& d : getEffectParameterDescriptors (c.type))
        {
            if (d.paramId != c.id)
                continue;
            ParameterControl control (d);
            // The value is set without notification; the label has to follow all the same.
            control.setValue (c.value, false);
            EXPECT_EQ (control.getValueLabel().getText(), juce::String (c.text)) << c.type << " " << c.value;
        }
    }
}

} // namespace
} // namespace tx5::tx4juce
