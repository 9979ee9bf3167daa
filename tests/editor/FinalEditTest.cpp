/*
 * Checks applyTrimAndFades, which cuts a buffer to a range and then fades its ends in place. Trim
 * and fades are given as fractions of the length. The order matters: the fade fractions refer to
 * what is left after the trim, not to the original length.
 */
#include "editor/FinalEdit.h"

#include <gtest/gtest.h>

#include <vector>

namespace tx5::tx4juce
{
namespace
{

// One row of the table. The edits are listed as fade-in end, fade-out start, trim start, trim end.
struct FinalEditCase
{
    const char* name;
    EditFractions edits;
    std::vector<float> input; // one channel; the second is the same times -1
    std::vector<float> expected;
};

std::vector<float> ones (int n)
{
    return std::vector<float> ((size_t) n, 1.0f);
}

// Each value equals its own index, so the expected output tells directly which samples were kept.
std::vector<float> ramp (int n)
{
    std::vector<float> values;
    for (int i = 0; i < n; ++i)
        values.push_back ((float) i);
    return values;
}

TEST (FinalEdit, TrimsThenFadesOnTheTrimmedLength)
{
    // The fade-in multiplies sample i by i / fade length: 0.5 of 10 is 5 samples, so sample 1 gets
    // 0.2. The fade-out starts at full level, so its first sample stays 1 and its last is 1 / fade
    // length, not 0. The trim from 0.52 to 0.48 rounds to 5 and 5, an empty range, and is ignored.
    const FinalEditCase cases[] = {
        { "defaults change nothing", {}, ramp (10), ramp (10) },
        { "fade-in 0.5 on 10", { 0.5f, 1.0f, 0.0f, 1.0f }, ones (10), { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1, 1, 1, 1, 1 } },
        { "fade-out 0.5 on 10", { 0.0f, 0.5f, 0.0f, 1.0f }, ones (10), { 1, 1, 1, 1, 1, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f } },
        { "trim 0.25 to 0.75", { 0.0f, 1.0f, 0.25f, 0.75f }, ramp (8), { 2, 3, 4, 5 } },
        { "trim 0.75 to 0.25 is swapped", { 0.0f, 1.0f, 0.75f, 0.25f }, ramp (8), { 2, 3, 4, 5 } },
        // 10 x 0.25 = 2.5 rounds away from zero to 3, 10 x 0.75 = 7.5 to 8
        { "halves round up", { 0.0f, 1.0f, 0.25f, 0.75f }, ramp (10), { 3, 4, 5, 6, 7 } },
        { "zero-length trim keeps the length", { 0.0f, 1.0f, 0.52f, 0.48f }, ramp (10), ramp (10) },
        { "whole trim keeps the length", { 0.0f, 1.0f, 0.0f, 1.0f }, ramp (6), ramp (6) },
        // trimmed to the 10 samples 10..19, then faded over those 10
        { "fades use the trimmed length", { 0.5f, 0.5f, 0.5f, 1.0f }, ones (20),
          { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 0.8f, 0.6f, 0.4f, 0.2f } },
        { "fade-out over the last sample only", { 0.0f, 0.9f, 0.0f, 1.0f }, ones (10), { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "fade-in over everything", { 1.0f, 1.0f, 0.0f, 1.0f }, ones (4), { 0.0f, 0.25f, 0.5f, 0.75f } },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (2, (int) c.input.size());
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            audio.setSample (0, i, c.input[(size_t) i]);
            // The negated copy shows up a channel that was skipped, mixed or written from the
            // other one.
            audio.setSample (1, i, -c.input[(size_t) i]);
        }
        applyTrimAndFades (audio, c.edits);

        ASSERT_EQ (audio.getNumChannels(), 2) << c.name;
        ASSERT_EQ (audio.getNumSamples(), (int) c.expected.size()) << c.name;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            EXPECT_NEAR (audio.getSample (0, i), c.expected[(size_t) i], 1.0e-6f) << c.name << " sample " << i;
            EXPECT_NEAR (audio.getSample (1, i), -c.expected[(size_t) i], 1.0e-6f) << c.name << " sample " << i;
        }
    }
}

TEST (FinalEdit, EmptyAndClearedBuffersStayValid)
{
    juce::AudioBuffer<float> empty;
    // With no samples the fractions have nothing to act on; the call must return and leave the
    // length at 0.
    applyTrimAndFades (empty, { 0.5f, 0.5f, 0.25f, 0.75f });
    EXPECT_EQ (empty.getNumSamples(), 0);

    juce::AudioBuffer<float> silent (1, 8);
    silent.clear();
    applyTrimAndFades (silent, { 0.5f, 0.5f, 0.25f, 0.75f });
    // Of 8 samples the range 2 to 6 is kept, which makes 4.
    ASSERT_EQ (silent.getNumSamples(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (silent.getSample (0, i), 0.0f);
}

} // namespace
} // namespace tx5::tx4juce
