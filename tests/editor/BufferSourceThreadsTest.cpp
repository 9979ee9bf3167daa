/*
 * Runs one thread that keeps pulling blocks from a BufferSource while the test thread changes its
 * trims, fades, gain, effects, audio and preview for 60 rounds. The two threads share the source
 * and three atomics: stop ends the audio loop, blocks paces the rounds, and invalidSamples counts
 * output that is not finite. After the join, one more block is pulled on the test thread to check
 * that the newest load comes out unaltered.
 */
#include "editor/BufferSource.h"

#include "editor/effects/EffectTestSignals.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace tx5::tx4juce
{
namespace
{

TEST (BufferSourceThreads, TrimsBuffersAndTheChainChangeWhileTheAudioThreadPlays)
{
    test::TraceCapture quiet;
    BufferSource source;
    source.prepareToPlay (256, 44100.0);
    source.loadAudio (test::makeNoise (2, 4096, 0.5f), 44100);
    source.looping = true;
    source.playing = true;

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> invalidSamples { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> out (2, 700);
                           while (! stop.load())
                           {
                               // Blocks above the prepared size too, as a resampler in front asks for.
                               const auto length = blocks.load() % 4 == 0 ? 700 : 256;
                               source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, length));
                               for (int c = 0; c < 2; ++c)
                                   for (int i = 0; i < length; ++i)
                                       invalidSamples += std::isfinite (out.getSample (c, i)) ? 0 : 1;
                               ++blocks;
                           }
                       });

    static const char* const types[] = { "delay", "reverb", "highpass_filter", "chorus", "distortion", "limiter" };
    for (int round = 0; round < 60; ++round)
    {
        // Three ids serve six types, so an id can return with another type while still in the
        // chain: round 1 adds fx1 as reverb, round 4 adds fx1 as distortion.
        const auto id = juce::String ("fx") + juce::String (round % 3);
        // The ranges never cross: trimStart peaks at 0.45 while trimEnd bottoms at 0.7, and fadeIn
        // peaks at 0.4 while fadeOut bottoms at 0.7.
        source.trimStart = (float) (round % 10) * 0.05f;
        source.trimEnd = 1.0f - (float) (round % 7) * 0.05f;
        source.fadeIn = (float) (round % 5) * 0.1f;
        source.fadeOut = 1.0f - (float) (round % 4) * 0.1f;
        source.gain = (float) (round % 3) * 0.5f;
        if (round % 5 == 0)
            source.position = 0;

        source.effects.addEffect (id, types[round % 6]);
        source.effects.setEffectEnabled (id, round % 4 != 0);
        source.effects.setEffectParameter (id, "mix", 0.5f);
        if (round % 7 == 0)
            source.effects.removeEffect (id);
        if (round % 40 == 39)
            source.effects.clear();

        // Lengths run from 500 to 870 samples, and the loads alternate between mono and stereo:
        // round 0 loads one channel, round 3 two.
        const auto length = 500 + 37 * (round % 11);
        if (round % 3 == 0)
            source.loadAudio (test::makeNoise (1 + round % 2, length, 0.5f, (unsigned) round), 44100);
        auto render = source.getBuffer();
        source.effects.process (render);
        source.setPreviewBuffer (std::move (render));
        source.previewMode = round % 2 == 0;
        source.writeAudioThreadLines();

        // Let the audio thread take this round's objects before the next round replaces them.
        const auto seen = blocks.load();
        // Two more blocks are needed, not one: the block in progress when seen was read may have
        // begun before this round's changes, but the one after it begins later.
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }

    stop = true;
    audio.join();
    EXPECT_EQ (invalidSamples.load(), 0);

    // What the audio thread plays now is the last load.
    source.effects.clear();
    source.previewMode = false;
    source.trimStart = 0.0f;
    source.trimEnd = 1.0f;
    source.fadeIn = 0.0f;
    source.fadeOut = 1.0f;
    source.gain = 1.0f;
    source.playing = true;
    // The same arguments, seed 9 included, make the same noise again for the comparison. Bit
    // equality can be asked for because trim, fades and gain are neutral and the chain is empty.
    source.loadAudio (test::makeNoise (2, 64, 0.5f, 9), 44100);
    juce::AudioBuffer<float> out (2, 64);
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 64));
    EXPECT_TRUE (test::bitIdentical (out, test::makeNoise (2, 64, 0.5f, 9)));
}

} // namespace
} // namespace tx5::tx4juce
