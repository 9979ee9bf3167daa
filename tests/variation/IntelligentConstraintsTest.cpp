/*
 * Checks how IntelligentConstraints::apply clamps a ParameterMap in place, choosing each range by
 * parameter name, hit strength and drum type, and what it logs on the way. Each table row becomes
 * one parameterised test: transientOf and profileOf turn the row's strength and drum type into
 * arguments, apply runs, and the map and the captured log are compared with the row. Two more
 * tests fix the log for a map with no constrained names and the order in which rules report. A
 * LogCapture has to exist before apply is called, or there would be no lines to compare.
 */
#include "variation/IntelligentConstraints.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{

namespace
{
// A row describes one call with a single constrained parameter. The drum type and the strength are
// both passed in every row, even where the rule for that parameter gives the same result without
// them.
struct ConstraintCase
{
    const char* name;
    const char* parameter;
    double value;
    DetectedDrumType type;
    bool strong;
    double expected;
    // An empty line skips only the search for this text. The number of change lines is still
    // checked for such a row.
    const char* line; // a line the call logs, or empty
};

// Without this operator a failing case would be printed as the raw bytes of the struct. It must
// stay in the namespace of ConstraintCase so that argument-dependent lookup finds it.
std::ostream& operator<< (std::ostream& stream, const ConstraintCase& c)
{
    return stream << c.name;
}

class IntelligentConstraintsCases : public ::testing::TestWithParam<ConstraintCase>
{
};

// Pitch limits are semitones turned into ratios by 2^(n/12): +1 gives 1.0595, logged as 1.059, and
// +3 gives 1.1892, logged as 1.189. Some rows sit just outside a limit and must come back
// unchanged, since a small tolerance applies before clamping: 1.055 is kept although the tight
// stretch range ends at 1.05, while 1.2 is pulled down to 1.05.
const ConstraintCase constraintCases[] = {
    { "StretchOnAStrongHitIsTight", "time_stretch", 1.2, DetectedDrumType::UNKNOWN, true, 1.05,
      "[TARGET] [TimeStretch] Adjusted from 1.200 to 1.050" },
    { "StretchWithinTheThresholdIsKept", "time_stretch", 1.055, DetectedDrumType::UNKNOWN, true, 1.055,
      "[TARGET] [TimeStretch] Strong transient: using tight range (0.95-1.05)" },
    { "StretchOnAWeakHitIsNormal", "time_stretch", 0.5, DetectedDrumType::UNKNOWN, false, 0.9,
      "[TARGET] [TimeStretch] General: using normal range (0.9-1.1)" },
    { "OctaveUpOnAKick", "pitch_shift", 2.0, DetectedDrumType::KICK, true, std::pow (2.0, 1.0 / 12.0),
      "[TARGET] [PitchShift] Adjusted from 2.000 to 1.059 (1.0 semitones)" },
    { "OctaveUpOnAnUnknownHit", "pitch_shift", 2.0, DetectedDrumType::UNKNOWN, false, std::pow (2.0, 3.0 / 12.0),
      "[TARGET] [PitchShift] Adjusted from 2.000 to 1.189 (3.0 semitones)" },
    { "OctaveDownOnAHiHat", "pitch_shift", 0.5, DetectedDrumType::HI_HAT, true, std::pow (2.0, -1.0 / 12.0),
      "[TARGET] [PitchShift] Adjusted from 0.500 to 0.944 (-1.0 semitones)" },
    { "PitchInRangeLogsOnlyTheRule", "pitch_shift", 1.05, DetectedDrumType::KICK, true, 1.05,
      "[TARGET] [PitchShift] Kick: constrained to -2/+1 semitones" },
    { "ShiftOnACymbal", "freq_shift", -80.0, DetectedDrumType::CYMBAL, false, -50.0,
      "[TARGET] [FreqShift] Adjusted from -80.0Hz to -50.0Hz" },
    { "ShiftWithinTheHertzIsKept", "freq_shift", 100.5, DetectedDrumType::SNARE, true, 100.5, "" },
    { "DistortionOnAKick", "distortion", 0.5, DetectedDrumType::KICK, true, 0.4,
      "[TARGET] [Distortion] Adjusted from 0.500 to 0.400" },
    { "DistortionOnAHiHat", "distortion", 0.5, DetectedDrumType::HI_HAT, true, 0.15,
      "[TARGET] [Distortion] Hi-hat/Cymbal: max 0.15" },
    { "DistortionOnATom", "distortion", 0.5, DetectedDrumType::TOM, true, 0.3, "[TARGET] [Distortion] General: max 0.3" },
    { "DepthOnAStrongHit", "amp_mod_depth", 0.8, DetectedDrumType::KICK, true, 0.4,
      "[TARGET] [AmpMod] Adjusted from 0.800 to 0.400" },
    { "DepthOnAWeakHit", "amp_mod_depth", 0.8, DetectedDrumType::UNKNOWN, false, 0.6,
      "[TARGET] [AmpMod] General: depth 0.2-0.6" },
    { "ShallowDepthIsRaised", "amp_mod_depth", 0.1, DetectedDrumType::UNKNOWN, false, 0.2, "" },
    { "BitDepthFour", "bit_depth", 4.0, DetectedDrumType::UNKNOWN, false, 8.0,
      "[TARGET] [bit_depth] Clamped from 4.000 to 8.000" },
    { "NoiseLevel", "noise_level", 0.5, DetectedDrumType::UNKNOWN, false, 0.1,
      "[TARGET] [noise_level] Clamped from 0.500 to 0.100" },
    { "RateReduction", "sample_rate_reduction", 0.25, DetectedDrumType::UNKNOWN, false, 0.4, "" },
    { "BendAmount", "pitch_bend_amount", -8.0, DetectedDrumType::UNKNOWN, false, -6.0, "" },
    { "TapeIntensityWithinTheThreshold", "tapestop_intensity", 0.3995, DetectedDrumType::UNKNOWN, false, 0.3995, "" },
    { "TapeDuration", "tapestop_duration", 0.5, DetectedDrumType::UNKNOWN, false, 0.4, "" },
    { "StutterLength", "stutter_length", 0.6, DetectedDrumType::UNKNOWN, false, 0.5, "" },
};

// The row name becomes part of the test name, so it has to be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Names, IntelligentConstraintsCases, ::testing::ValuesIn (constraintCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Sets the strength alone. A case that depends on another member of TransientInfo would have to
// set it here too.
TransientInfo transientOf (bool strong)
{
    TransientInfo transient;
    transient.strong = strong;
    return transient;
}

// Sets the drum type alone, in the same way as transientOf does for the strength.
FrequencyProfile profileOf (DetectedDrumType type)
{
    FrequencyProfile profile;
    profile.drumType = type;
    return profile;
}
} // namespace

TEST_P (IntelligentConstraintsCases, ClampTheValue)
{
    const auto& c = GetParam();
    const test::LogCapture capture;
    // The amplitude of 1.7 is a bystander: apply has no rule for it, so it must survive untouched,
    // and the size check below shows that no key is added or dropped.
    ParameterMap parameters { { c.parameter, c.value }, { "amplitude", 1.7 } };
    IntelligentConstraints::apply (parameters, transientOf (c.strong), profileOf (c.type));

    EXPECT_EQ (parameters.size(), 2u);
    // The pitch limits come out of std::pow, so the clamped value gets a tiny tolerance. The
    // amplitude is compared exactly because no arithmetic may reach it.
    EXPECT_NEAR (parameters.at (c.parameter), c.expected, 1e-12);
    EXPECT_EQ (parameters.at ("amplitude"), 1.7);
    if (juce::String (c.line).isNotEmpty())
    {
        EXPECT_TRUE (capture.lines().contains (c.line)) << capture.lines().joinIntoString ("\n");
    }
    // The expected number of change lines follows from the row itself. For 1.2 to 1.05 exactly one
    // line must appear; for 1.055 kept at 1.055 there must be none. Both wordings are added up
    // because some rules write "Adjusted from" and others "Clamped from".
    const auto changed = std::abs (c.expected - c.value) > 1e-12;
    EXPECT_EQ (capture.count ("Adjusted from") + capture.count ("Clamped from"), changed ? 1 : 0);
}

// Fractional and large values are used on purpose: a slice_count of 7.9 would reveal rounding and
// an amplitude of 3.0 would reveal a clamp. The whole map is compared with a copy taken before the
// call.
TEST (IntelligentConstraints, AMapWithoutItsNamesLogsOnlyTheFrame)
{
    const test::LogCapture capture;
    ParameterMap parameters { { "amplitude", 3.0 }, { "slice_count", 7.9 }, { "reverse_probability", 1.0 } };
    const auto before = parameters;
    IntelligentConstraints::apply (parameters, transientOf (true), profileOf (DetectedDrumType::KICK));
    EXPECT_EQ (parameters, before);
    const juce::StringArray expected { "[TARGET] [IntelligentConstraints] Applying intelligent parameter constraints...",
                                       "[TARGET] [IntelligentConstraints] Constraints applied successfully" };
    EXPECT_EQ (capture.lines(), expected);
}

TEST (IntelligentConstraints, RulesAreLoggedInTableOrder)
{
    const test::LogCapture capture;
    // The map is filled in a different order from the one expected in the log, so the order must
    // come from the rules and not from the caller. All five values lie inside their ranges, which
    // keeps change lines out of the log.
    ParameterMap parameters { { "amp_mod_depth", 0.3 }, { "freq_shift", 10.0 }, { "distortion", 0.1 },
                              { "time_stretch", 1.0 }, { "pitch_shift", 1.0 } };
    IntelligentConstraints::apply (parameters, transientOf (false), profileOf (DetectedDrumType::UNKNOWN));
    const auto lines = capture.lines();
    // Seven lines are the opening line, one for each of the five rules and the closing line. The
    // check is an ASSERT because the lines are indexed afterwards.
    ASSERT_EQ (lines.size(), 7);
    EXPECT_TRUE (lines[1].startsWith ("[TARGET] [PitchShift] General"));
    EXPECT_TRUE (lines[2].startsWith ("[TARGET] [TimeStretch] General"));
    EXPECT_TRUE (lines[3].startsWith ("[TARGET] [Distortion] General"));
    // The literal is split after \xb1 because a hex escape takes in as many hex digits as follow,
    // so the 100 would otherwise become part of the escape.
    EXPECT_EQ (lines[4], juce::String (juce::CharPointer_UTF8 ("[TARGET] [FreqShift] General: \xc2\xb1" "100Hz")));
    EXPECT_TRUE (lines[5].startsWith ("[TARGET] [AmpMod] General"));
}

} // namespace tx5
