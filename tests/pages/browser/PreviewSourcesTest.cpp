/*
 * Renders short buffers through the two preview sources, the buffer player and the one-shot voice,
 * and compares the samples that come out. A ramp gives every position its own value, so a wrong
 * offset or a swapped channel shows. Each source is prepared before it is rendered, and the tests
 * then look at where it stopped.
 */
#include "audio/BufferAudioSource.h"
#include "pages/browser/BrowserOneShot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{

// Starts at 1 / length and not at 0, so no sample looks like silence; channels after the first are
// negated.
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, static_cast<float> (i + 1) / static_cast<float> (length) * (c == 0 ? 1.0f : -1.0f));
    return buffer;
}

juce::AudioBuffer<float> render (juce::AudioSource& source, int channels, int length)
{
    juce::AudioBuffer<float> out (channels, length);
    out.clear();
    juce::AudioSourceChannelInfo info (&out, 0, length);
    source.getNextAudioBlock (info);
    return out;
}

TEST (BufferAudioSource, LoopingWrapsInsideOneBlockAndAMonoBufferFeedsBothChannels)
{
    BufferAudioSource source;
    source.prepareToPlay (256, 44100.0);
    const auto samples = ramp (1, 100);
    source.setBuffer (samples, 44100.0);
    source.setLooping (true);
    source.setPlaying (true);

    const auto out = render (source, 2, 256);
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_FLOAT_EQ (out.getSample (0, i), samples.getSample (0, i % 100)) << i;
        EXPECT_FLOAT_EQ (out.getSample (1, i), samples.getSample (0, i % 100)) << i;
    }
    // 256 samples are two full turns of 100 and 56 more.
    EXPECT_EQ (source.getPosition(), 56);
    EXPECT_TRUE (source.isPlaying());
}

TEST (BufferAudioSource, WithoutLoopItStopsAtTheEndAndThenStaysSilent)
{
    BufferAudioSource source;
    source.prepareToPlay (256, 44100.0);
    const auto samples = ramp (2, 100);
    source.setBuffer (samples, 44100.0);
    source.setPlaying (true);

    const auto out = render (source, 2, 256);
    // Sample 99 is the last one of the buffer and must still be heard; 100 is already silent.
    EXPECT_FLOAT_EQ (out.getSample (1, 99), samples.getSample (1, 99));
    EXPECT_FLOAT_EQ (out.getSample (0, 100), 0.0f);
    EXPECT_FALSE (source.isPlaying());
    EXPECT_EQ (render (source, 2, 64).getMagnitude (0, 64), 0.0f);
}

TEST (BufferAudioSource, ASourceOfAnotherRateKeepsItsLengthInTime)
{
    BufferAudioSource source;
    source.prepareToPlay (512, 44100.0);
    source.setBuffer (ramp (1, 4800), 48000.0); // 0.1 s
    source.setPlaying (true);

    int rendered = 0;
    // 0.1 s is 4410 samples at 44.1 kHz, which takes 9 blocks or 4608. Played without conversion,
    // 4800 samples would take 10 blocks, 5120, and miss the tolerance. The limit of 20000 ends the
    // loop if the source never stops.
    while (source.isPlaying() && rendered < 20000)
    {
        render (source, 1, 512);
        rendered += 512;
    }
    EXPECT_NEAR (rendered, 4410, 512);
}

struct PanCase
{
    float pan;
    int outputChannels;
    float left;
    float right;
};

class OneShotPan : public ::testing::TestWithParam<PanCase>
{
};

TEST_P (OneShotPan, FollowsTheEqualPowerLaw)
{
    const auto param = GetParam();
    auto buffer = std::make_unique<juce::AudioBuffer<float>> (1, 64);
    for (int i = 0; i < 64; ++i)
        buffer->setSample (0, i, 1.0f);
    SampleBrowserPage::OneShot voice (std::move (buffer), 44100.0, 0.8f, param.pan);
    voice.prepareToPlay (64, 44100.0);
    const auto out = render (voice, param.outputChannels, 64);
    EXPECT_NEAR (out.getSample (0, 10), param.left, 1.0e-4f);
    if (param.outputChannels > 1)
    {
        EXPECT_NEAR (out.getSample (1, 10), param.right, 1.0e-4f);
    }
    // The block is exactly as long as the buffer, so one render finishes the voice.
    EXPECT_TRUE (voice.isFinished());
}

// In the middle each side gets 0.8 * 0.7071, about 0.566. With one output channel the pan has no
// effect, and the right value is not read.
INSTANTIATE_TEST_SUITE_P (Table, OneShotPan,
                          ::testing::Values (PanCase { 0.5f, 2, 0.8f * 0.70710678f, 0.8f * 0.70710678f }, PanCase { 0.0f, 2, 0.8f, 0.0f },
                                             PanCase { 1.0f, 2, 0.0f, 0.8f }, PanCase { 0.0f, 1, 0.8f, 0.0f },
                                             PanCase { 1.0f, 1, 0.8f, 0.0f }));

TEST (OneShot, SharedBufferPlaysOnceAndThenIsFinished)
{
    auto shared = std::make_shared<const juce::AudioBuffer<float>> (ramp (2, 300));
    SampleBrowserPage::OneShot voice (shared, 44100.0, 1.0f, 0.5f);
    voice.prepareToPlay (256, 44100.0);
    const auto first = render (voice, 2, 256);
    // 44 of the 300 samples are still to come after the first block.
    EXPECT_FALSE (voice.isFinished());
    EXPECT_NEAR (first.getSample (1, 5), shared->getSample (1, 5) * 0.70710678f, 1.0e-5f);
    render (voice, 2, 256);
    EXPECT_TRUE (voice.isFinished());
    EXPECT_EQ (render (voice, 2, 64).getMagnitude (0, 64), 0.0f);
}

} // namespace
} // namespace tx5
