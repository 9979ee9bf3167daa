/*
 * Checks the two tables of default effect parameters, one used at first and one after a session
 * load, against each other, the parameter descriptors and the panel. A table may lack an entry or
 * a whole effect type; the panel then keeps the descriptor's own default. The tests go from the
 * table sizes through single values to the text a user would read, so a changed default may need
 * an update in several of them.
 */
#include "editor/EffectDefaultParameters.h"
#include "editor/EffectParameterDescriptors.h"
#include "editor/panel/ParameterPanel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tx5::tx4juce
{
namespace
{

using Table = DefaultParameterTable;

const char* const allTypes[] = { "compressor", "limiter", "noise_gate", "eq", "eq6", "lowpass_filter",
                                 "highpass_filter", "distortion", "chorus", "phaser", "flanger", "delay",
                                 "reverb", "voviri", "tremolo", "pitch_shift", "bitcrusher", "stutter",
                                 "tapestop", "reverse" };

TEST (EffectDefaultParameters, SizesOfBothTables)
{
    struct SizeCase
    {
        const char* type;
        size_t initial;
        size_t afterLoad;
    };
    // Where the sizes differ, the tables do: the second has fewer entries for reverb, chorus,
    // flanger and phaser, and is the only one with entries for stutter, tapestop and reverse.
    // "Reverb" with a capital, an empty name and an unknown name give an empty map, so the lookup
    // is case-sensitive and does not fail on a type it lacks.
    const SizeCase cases[] = {
        { "compressor", 4, 4 }, { "eq", 3, 3 }, { "eq6", 6, 6 }, { "limiter", 4, 4 }, { "delay", 5, 5 },
        { "reverb", 5, 4 }, { "chorus", 5, 3 }, { "flanger", 5, 3 }, { "phaser", 5, 3 }, { "bitcrusher", 3, 3 },
        { "stutter", 0, 8 }, { "tapestop", 0, 8 }, { "reverse", 0, 5 },
        { "noise_gate", 0, 0 }, { "lowpass_filter", 0, 0 }, { "highpass_filter", 0, 0 }, { "distortion", 0, 0 },
        { "voviri", 0, 0 }, { "tremolo", 0, 0 }, { "pitch_shift", 0, 0 },
        { "Reverb", 0, 0 }, { "", 0, 0 }, { "unknown", 0, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (getDefaultEffectParameters (c.type, Table::Initial).size(), c.initial) << c.type;
        EXPECT_EQ (getDefaultEffectParameters (c.type, Table::AfterSessionLoad).size(), c.afterLoad) << c.type;
    }
}

TEST (EffectDefaultParameters, ValuesDifferOnlyWhereTheTablesDo)
{
    const auto reverbA = getDefaultEffectParameters ("reverb", Table::Initial);
    const auto reverbB = getDefaultEffectParameters ("reverb", Table::AfterSessionLoad);
    EXPECT_EQ (reverbA.at ("width"), 1.0f);
    // Asks with count, because at would throw for the missing id.
    EXPECT_EQ (reverbB.count ("width"), 0u);
    EXPECT_EQ (reverbB.at ("wet_level"), 0.33f);

    EXPECT_EQ (getDefaultEffectParameters ("phaser", Table::Initial).at ("centre_frequency"), 1300.0f);
    EXPECT_EQ (getDefaultEffectParameters ("phaser", Table::AfterSessionLoad).count ("centre_frequency"), 0u);
    EXPECT_EQ (getDefaultEffectParameters ("stutter", Table::AfterSessionLoad).at ("note_division_index"), 3.0f);
    EXPECT_EQ (getDefaultEffectParameters ("reverse", Table::AfterSessionLoad).at ("mode"), 1.0f);
    EXPECT_EQ (getDefaultEffectParameters ("delay", Table::Initial).at ("note_division_index"), 0.0f);

    // The map is ordered by id.
    juce::StringArray ids;
    // Compressor comes out as attack, ratio, release, threshold, so code that walks the map gets
    // the ids alphabetically and not in the order of the panel.
    for (const auto& [id, value] : getDefaultEffectParameters ("compressor", Table::Initial))
        ids.add (id);
    EXPECT_EQ (ids, juce::StringArray ({ "attack", "ratio", "release", "threshold" }));
}

// Ties the tables to the descriptors: a default whose id has no descriptor fails, and so does a
// number that differs from the descriptor's default.
TEST (EffectDefaultParameters, AgreeWithTheDescriptorsExceptDropdowns)
{
    for (const char* type : allTypes)
    {
        const auto descriptors = getEffectParameterDescriptors (type);
        for (auto table : { Table::Initial, Table::AfterSessionLoad })
        {
            for (const auto& [id, value] : getDefaultEffectParameters (type, table))
            {
                const auto found = std::find_if (descriptors.begin(), descriptors.end(),
                                                 [&] (const ParameterDescriptor& d) { return d.paramId == id; });
                ASSERT_NE (found, descriptors.end()) << type << " " << id;
                // Dropdowns are left out of the equality check because the tables may select
                // another choice on purpose: stutter's second table holds index 3 where the panel
                // alone shows the first. The index only has to lie below the number of choices.
                if (found->controlType != ParameterControlType::Dropdown)
                    EXPECT_EQ (value, found->defaultValue) << type << " " << id;
                else
                    EXPECT_LT ((int) value, found->choices.size()) << type << " " << id;
            }
        }
    }
}

TEST (EffectDefaultParameters, APanelGivenTheDefaultsShowsWhatEachTableSelects)
{
    struct ShownCase
    {
        const char* type;
        Table table;
        const char* paramId;
        const char* text;
    };
    // The pairs show which side decides. Stutter has no entry in the first table, so the
    // descriptor's 1/4 stays, while the second table's index 3 gives 1/16. Reverse goes from Full
    // to Region with index 1 in the same way. Reverb reads 1.00 both times, once from the table
    // and once from the descriptor.
    const ShownCase cases[] = {
        { "stutter", Table::Initial, "note_division_index", "1/4" },
        { "stutter", Table::AfterSessionLoad, "note_division_index", "1/16" },
        { "reverse", Table::Initial, "mode", "Full" },
        { "reverse", Table::AfterSessionLoad, "mode", "Region" },
        { "reverb", Table::Initial, "width", "1.00 %" },
        { "reverb", Table::AfterSessionLoad, "width", "1.00 %" },
        { "delay", Table::AfterSessionLoad, "note_division_index", "1/4" },
        { "noise_gate", Table::AfterSessionLoad, "reduction", "2.00 " },
    };
    for (const auto& c : cases)
    {
        ParameterPanel panel;
        // Must come before the values are set: it creates the controls with the descriptors'
        // defaults, and the table's values then replace those it has entries for.
        panel.showParameters (c.type, getEffectParameterDescriptors (c.type));
        for (const auto& [id, value] : getDefaultEffectParameters (c.type, c.table))
            panel.setParameterValue (id, value);
        ASSERT_EQ (panel.getNumGroups(), 1) << c.type;
        EXPECT_EQ (panel.getGroup (0).getTitle(), juce::String (c.type).toUpperCase() + " PARAMETERS");
        auto* control = panel.getGroup (0).findControl (c.paramId);
        // Stops the test here if the id has no control, since the next line reads the label
        // through this pointer.
        ASSERT_NE (control, nullptr) << c.type << " " << c.paramId;
        EXPECT_EQ (control->getValueLabel().getText(), juce::String (c.text)) << c.type << " " << c.paramId;
    }
}

} // namespace
} // namespace tx5::tx4juce
