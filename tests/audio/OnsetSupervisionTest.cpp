/*
 * Checks how given onset times are pulled onto the nearby peaks of a novelty curve computed from
 * the audio. The signal has four noise bursts at known times, so the detected onsets serve as
 * reference for shifted ones. An onset is turned into a frame, clamped to the buffer, moved to the
 * strongest frame within the window, and dropped if its novelty is too low. The service reports
 * its steps through a callback, and the recorded payloads show their order and content.
 */
#include "audio/DrumSliceService.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{

constexpr double sampleRate = 44100.0;
// One frame is 512 samples, about 11.6 ms; tolerances below are given in frames.
constexpr double frameSeconds = 512.0 / sampleRate;

class OnsetSupervision : public ::testing::Test
{
protected:
    juce::AudioBuffer<float> bursts_ = test::makeNoiseBursts ({ 0.2, 0.6, 1.0, 1.4 }, 0.1, sampleRate, 2.0);
    DrumSliceService service_;
    std::vector<juce::var> payloads_;

    void record()
    {
        // The lambda keeps a pointer to the fixture, which also owns the service, so the callback
        // cannot outlive the vector it fills.
        service_.vizCallback_ = [this] (const juce::var& payload) { payloads_.push_back (payload); };
    }

    juce::StringArray types() const
    {
        juce::StringArray result;
        for (const auto& payload : payloads_)
            result.add (payload["type"].toString());
        return result;
    }
};

TEST_F (OnsetSupervision, EmptyInputGivesNothingAndNoPayload)
{
    record();
    // With no onsets the service returns before it announces a phase, so not even phase_start is
    // recorded.
    EXPECT_TRUE (service_.superviseOnsets (bursts_, sampleRate, {}, {}).isEmpty());
    EXPECT_TRUE (payloads_.empty());
}

TEST_F (OnsetSupervision, KeepsEveryOnsetWithinThreeFramesByDefault)
{
    const auto onsets = service_.detectOnsets (bursts_, sampleRate, {});
    // Fatal, because the loops below index into the onsets.
    ASSERT_EQ (onsets.size(), 4);
    // Offsets of up to two frames, also off the frame grid, are pulled back onto the novelty peaks.
    juce::Array<double> shifted;
    for (int i = 0; i < onsets.size(); ++i)
        shifted.add (onsets[i] + (i % 2 == 0 ? 2.3 : -1.6) * frameSeconds);

    record();
    const auto supervised = service_.superviseOnsets (bursts_, sampleRate, shifted, {});
    ASSERT_EQ (supervised.size(), shifted.size());
    for (int i = 0; i < supervised.size(); ++i)
    {
        // Three frames for the search window plus half a frame for rounding an onset that lies off
        // the grid.
        EXPECT_LE (std::abs (supervised[i] - shifted[i]), 3.5 * frameSeconds) << i;
        EXPECT_NEAR (supervised[i], onsets[i], 2.0 * frameSeconds) << i;
        // A supervised time is a frame start, so its sample position is a multiple of 512.
        EXPECT_EQ (std::lround (supervised[i] * sampleRate) % 512, 0);
    }

    const juce::StringArray expected { "phase_start",          "supervision_progress", "onset_supervised",
                                       "supervision_progress", "onset_supervised",     "supervision_progress",
                                       "onset_supervised",     "supervision_progress", "onset_supervised",
                                       "phase_complete" };
    EXPECT_EQ (types(), expected);
    // Index 2 is the first onset_supervised, after phase_start and the first progress payload.
    const auto& kept = payloads_[2];
    juce::StringArray names;
    for (const auto& property : kept.getDynamicObject()->getProperties())
        names.add (property.name.toString());
    // The comparison covers the order of the properties as well as their names.
    EXPECT_EQ (names, juce::StringArray ({ "type", "original_time", "adjusted_time", "onset_time", "sample_position",
                                           "novelty_value", "processed_count", "total_input" }));
    EXPECT_DOUBLE_EQ ((double) kept["adjusted_time"], supervised[0]);
    EXPECT_DOUBLE_EQ ((double) kept["original_time"], shifted[0]);
    EXPECT_GT ((double) kept["novelty_value"], 0.0);
    EXPECT_EQ ((int) payloads_.back()["output_onsets"], 4);

    service_.vizCallback_ = nullptr;
    // Running the result through again must change nothing; it also shows that the service works
    // without a callback.
    EXPECT_EQ (service_.superviseOnsets (bursts_, sampleRate, supervised, {}), supervised)
        << "supervised onsets sit on their novelty maxima";
}

TEST_F (OnsetSupervision, AHighMinimumNoveltyDropsEverythingWithoutSupervisedPayloads)
{
    DrumSliceOptions strict;
    strict.minNovelty = 1.0e9f;
    record();
    EXPECT_TRUE (service_.superviseOnsets (bursts_, sampleRate, { 0.2, 0.6 }, strict).isEmpty());
    // Progress is sent for dropped onsets too, so two inputs give two progress payloads and no
    // onset_supervised.
    EXPECT_EQ (types(), juce::StringArray ({ "phase_start", "supervision_progress", "supervision_progress",
                                             "phase_complete" }));
    EXPECT_EQ ((int) payloads_.back()["output_onsets"], 0);
}

TEST_F (OnsetSupervision, NeighboursSharingAPeakBothMoveOntoItAndStayInInputOrder)
{
    const auto peak = service_.superviseOnsets (bursts_, sampleRate, { 0.6 }, {})[0];
    // Both lie within three frames of the peak. They are not merged, so the result has as many
    // entries as the input, with equal times.
    const auto supervised = service_.superviseOnsets (bursts_, sampleRate,
                                                      { peak + 2 * frameSeconds, peak - 1 * frameSeconds }, {});
    EXPECT_EQ (supervised, juce::Array<double> ({ peak, peak }));
}

TEST_F (OnsetSupervision, OnsetsOutsideTheBufferAreClampedToItsFrames)
{
    // 88200 samples hold 172 whole frames, so the last frame starts at about 1.997 s. An onset at
    // 100 s is clamped to it and may then move back by up to three frames.
    const auto lastFrameTime = (bursts_.getNumSamples() / 512) * frameSeconds;
    const auto supervised = service_.superviseOnsets (bursts_, sampleRate, { -1.0, 0.0, 100.0 }, {});
    ASSERT_EQ (supervised.size(), 3);
    EXPECT_LE (supervised[0], 3 * frameSeconds + 1e-9);
    EXPECT_LE (supervised[1], 3 * frameSeconds + 1e-9);
    EXPECT_GE (supervised[2], lastFrameTime - 3 * frameSeconds - 1e-9);
    EXPECT_LE (supervised[2], lastFrameTime + 1e-9);
}

TEST_F (OnsetSupervision, AWindowOfZeroActsAsOne)
{
    const juce::Array<double> onsets { 0.2, 0.6, 1.0 };
    DrumSliceOptions zero;
    zero.supervisionWindow = 0;
    DrumSliceOptions one;
    one.supervisionWindow = 1;
    EXPECT_EQ (service_.superviseOnsets (bursts_, sampleRate, onsets, zero),
               service_.superviseOnsets (bursts_, sampleRate, onsets, one));
}

TEST_F (OnsetSupervision, AnEmptyBufferKeepsNoOnset)
{
    // Zero samples give no novelty to compare with, so both onsets are dropped instead of being
    // clamped to frame 0.
    EXPECT_TRUE (service_.superviseOnsets (test::makeSilence (1, 0), sampleRate, { 0.0, 0.5 }, {}).isEmpty());
}

} // namespace
} // namespace tx5
