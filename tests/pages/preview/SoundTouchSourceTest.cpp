#include "pages/preview/SoundTouchSource.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{

namespace
{
/** Upstream of fixed content, silent after its end, like the transport past the end of a file. */
class BufferSource final : public juce::PositionableAudioSource
{
public:
    explicit BufferSource (juce::AudioBuffer<float> content) : content_ (std::move (content)) {}

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        info.clearActiveBufferRegion();
        for (int i = 0; i < info.numSamples; ++i, ++position_)
            if (position_ < content_.getNumSamples())
                for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                    info.buffer->setSample (c, info.startSample + i,
                                            content_.getSample (juce::jmin (c, content_.getNumChannels() - 1), (int) position_));
    }
    void setNextReadPosition (juce::int64 p) override { position_ = p; }
    juce::int64 getNextReadPosition() const override { return position_; }
    juce::int64 getTotalLength() const override { return content_.getNumSamples(); }
    bool isLooping() const override { return false; }

private:
    juce::AudioBuffer<float> content_;
    juce::int64 position_ = 0;
};

juce::AudioBuffer<float> pull (SoundTouchSource& source, int channels, int totalSamples, int blockSize = 512)
{
    juce::AudioBuffer<float> out (channels, totalSamples);
    for (int start = 0; start < totalSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, totalSamples - start);
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start, n));
    }
    return out;
}

/** Seconds from the first to the last sample above the threshold in channel 0. */
double soundingSeconds (const juce::AudioBuffer<float>& buffer, double rate, float threshold = 0.05f)
{
    int first = -1, last = -1;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (0, i)) > threshold)
        {
            if (first < 0)
                first = i;
            last = i;
        }
    return first < 0 ? 0.0 : (last - first) / rate;
}
} // namespace

TEST (SoundTouchSource, StretcherSettings)
{
    BufferSource upstream (test::makeSilence (2, 100));
    SoundTouchSource source (&upstream, false);
    source.prepareToPlay (512, 44100.0);
    EXPECT_EQ (source.getStretcherSetting (SETTING_USE_QUICKSEEK), 1);
    EXPECT_EQ (source.getStretcherSetting (SETTING_SEQUENCE_MS), 40);
    EXPECT_EQ (source.getStretcherSetting (SETTING_SEEKWINDOW_MS), 20);
    EXPECT_EQ (source.getStretcherSetting (SETTING_OVERLAP_MS), 8);
    EXPECT_DOUBLE_EQ (source.getTempo(), 1.0);
    EXPECT_DOUBLE_EQ (source.getPitchSemitones(), 0.0);
}

TEST (SoundTouchSource, SpeedTwoHalvesTheDurationOfTheSound)
{
    const double rate = 44100.0;
    auto sine = test::makeSine (440.0, rate, 2.0, 2, 0.5f);

    BufferSource normalUpstream (sine);
    SoundTouchSource normal (&normalUpstream, false);
    normal.prepareToPlay (512, rate);
    const double normalSeconds = soundingSeconds (pull (normal, 2, (int) (rate * 3.0)), rate);

    BufferSource fastUpstream (sine);
    SoundTouchSource fast (&fastUpstream, false);
    fast.prepareToPlay (512, rate);
    fast.setTempo (2.0);
    const double fastSeconds = soundingSeconds (pull (fast, 2, (int) (rate * 3.0)), rate);

    EXPECT_NEAR (normalSeconds, 2.0, 0.1);
    EXPECT_NEAR (fastSeconds, 1.0, 0.1);
}

TEST (SoundTouchSource, MonoUpstreamSoundsOnBothChannelsAndMonoOutputGetsTheAverage)
{
    const double rate = 44100.0;
    BufferSource upstream (test::makeSine (220.0, rate, 1.0, 1, 0.5f));
    SoundTouchSource source (&upstream, false);
    source.prepareToPlay (512, rate);
    const auto stereo = pull (source, 2, (int) rate);
    EXPECT_GT (stereo.getMagnitude (0, 0, stereo.getNumSamples()), 0.3f);
    for (int i = 0; i < stereo.getNumSamples(); i += 97)
        ASSERT_FLOAT_EQ (stereo.getSample (0, i), stereo.getSample (1, i)) << i;

    // Left only: a single output channel gets half of it.
    juce::AudioBuffer<float> leftOnly (2, (int) rate);
    leftOnly.clear();
    leftOnly.copyFrom (0, 0, test::makeSine (220.0, rate, 1.0, 1, 0.5f), 0, 0, (int) rate);
    BufferSource leftUpstream (leftOnly);
    SoundTouchSource monoOut (&leftUpstream, false);
    monoOut.prepareToPlay (512, rate);
    const auto mono = pull (monoOut, 1, (int) rate);
    EXPECT_NEAR (mono.getMagnitude (0, 0, mono.getNumSamples()), 0.25f, 0.05f);
}

TEST (SoundTouchSource, PitchChangesTheFrequencyAtUnchangedLength)
{
    const double rate = 44100.0;
    BufferSource upstream (test::makeSine (440.0, rate, 2.0, 2, 0.5f));
    SoundTouchSource source (&upstream, false);
    source.prepareToPlay (512, rate);
    source.setPitchSemitones (12.0);
    const auto out = pull (source, 2, (int) (rate * 2.5));

    int crossings = 0;
    const int from = (int) (rate * 0.5), to = (int) (rate * 1.5);
    for (int i = from + 1; i < to; ++i)
        if ((out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f))
            ++crossings;
    EXPECT_NEAR (crossings / 2.0, 880.0, 30.0);
    EXPECT_NEAR (soundingSeconds (out, rate), 2.0, 0.1);
}

TEST (SoundTouchSource, WithoutUpstreamGivesSilence)
{
    SoundTouchSource source (nullptr, false);
    source.prepareToPlay (256, 48000.0);
    juce::AudioBuffer<float> out (2, 256);
    out.applyGain (0.0f);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (out.getWritePointer (c), 1.0f, 256);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 256));
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);
}

} // namespace tx5
