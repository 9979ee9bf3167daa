/*
 * Checks a preview effect chain against plain DynamicEffectsProcessor instances that receive the
 * same edits, requiring bit-identical output. Edits go to the preview object, while the audio side
 * adopts a copy and processes through that. Whole-sample rendering goes through process instead
 * and must not disturb the adopted copy's signal state. Since effects such as the delay carry
 * state between blocks, a reference has to be as fresh, and have processed as many blocks, as the
 * copy it is compared with.
 */
#include "editor/PreviewEffectChain.h"

#include "editor/effects/EffectTestSignals.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{
constexpr int block = 256;
constexpr int realtimeBlock = 2 * block + 32; // what the copies are prepared for

/** The audio side: adopts the newest copy and runs it over the block. */
juce::AudioBuffer<float> runRealtime (PreviewEffectChain& chain, juce::AudioBuffer<float> audio)
{
    // Adopting comes first so that edits made since the last call are heard in this block; with no
    // new edits, the state from the previous block has to carry on.
    chain.adoptRealtimeChain();
    // Processing happens in place on the by-value parameter, so the caller's input stays intact
    // for the reference run.
    chain.processRealtime (audio.getArrayOfWritePointers(), audio.getNumChannels(), 0, audio.getNumSamples());
    return audio;
}

juce::AudioBuffer<float> runReference (DynamicEffectsProcessor& chain, juce::AudioBuffer<float> audio)
{
    chain.processRealtime (audio);
    return audio;
}

/** The same edits on the preview chain or on a plain one. */
template <typename Chain>
void makeEdits (Chain& chain)
{
    chain.addEffect ("lim", "limiter");
    // The ceiling sets the gain (auto-gain), a manual gain overrides it, the ceiling sets it again.
    chain.setEffectParameter ("lim", "ceiling", -12.0f);
    // Two different manual gains followed by the ceiling again make the order matter: replaying
    // only the last value of each parameter, or in another order, could end with a different gain.
    chain.setEffectParameter ("lim", "gain", 12.0f);
    chain.setEffectParameter ("lim", "gain", 9.0f);
    chain.setEffectParameter ("lim", "ceiling", -12.0f);
    chain.setEffectEnabled ("lim", true);
    chain.addEffect ("x", "delay");
    chain.addEffect ("unknown", "warp_drive");
    chain.setEffectEnabled ("unknown", true);
    chain.addEffect ("x", "highpass_filter"); // replaces the delay, at the end
    chain.setEffectParameter ("x", "cutoff", 3000.0f);
    chain.setEffectEnabled ("x", true);
    chain.addEffect ("off", "distortion");
    chain.setEffectEnabled ("off", true);
    chain.setEffectEnabled ("off", false);
    // No effect has this id, so the call covers an edit without a target, which must leave both
    // chains sounding the same.
    chain.setEffectParameter ("nobody", "gain", 1.0f);
}

// The block size matches what the audio side's copies are prepared for, 2 * 256 + 32 = 544
// samples, not the 256 passed to the preview's prepare.
std::unique_ptr<DynamicEffectsProcessor> preparedReference()
{
    auto reference = std::make_unique<DynamicEffectsProcessor>();
    reference->prepare (test::effectSpec (44100.0, realtimeBlock));
    return reference;
}

TEST (PreviewEffectChain, TheAudioThreadsCopyRepeatsEveryCallInOrder)
{
    test::TraceCapture quiet;
    PreviewEffectChain preview;
    preview.prepare (block, 2);
    makeEdits (preview);
    auto reference = preparedReference();
    makeEdits (*reference);

    const auto input = test::makeNoise (2, block, 0.8f);
    const auto expected = runReference (*reference, input);
    // Guards the next check: if the edits had no audible effect, two chains passing the input
    // through would match and prove nothing.
    EXPECT_FALSE (test::bitIdentical (expected, input));
    EXPECT_TRUE (test::bitIdentical (runRealtime (preview, input), expected));

    // Each copy starts with fresh signal state, so each is compared with a fresh chain.
    preview.removeEffect ("x");
    reference = preparedReference();
    makeEdits (*reference);
    reference->removeEffect ("x");
    EXPECT_TRUE (test::bitIdentical (runRealtime (preview, input), runReference (*reference, input)));

    // With no effects left, the newly adopted copy must return the input bit for bit.
    preview.clear();
    EXPECT_TRUE (test::bitIdentical (runRealtime (preview, input), input));
}

TEST (PreviewEffectChain, EditsMadeBeforeThePrepareReachTheFirstCopy)
{
    PreviewEffectChain preview;
    const auto input = test::makeNoise (2, block, 0.5f);
    // Before prepare there is no copy to adopt, so the result is null and processing leaves the
    // audio unchanged.
    EXPECT_EQ (preview.adoptRealtimeChain(), nullptr);

    preview.addEffect ("x", "highpass_filter");
    preview.setEffectParameter ("x", "cutoff", 5000.0f);
    preview.setEffectEnabled ("x", true);
    EXPECT_TRUE (test::bitIdentical (runRealtime (preview, input), input)); // nothing to run yet

    // No edit follows this call, so the effect added earlier can only be heard if prepare itself
    // carries the existing edits into the first copy.
    preview.prepare (block, 2);
    DynamicEffectsProcessor reference;
    reference.prepare (test::effectSpec (44100.0, realtimeBlock));
    reference.addEffect ("x", "highpass_filter");
    reference.setEffectParameter ("x", "cutoff", 5000.0f);
    reference.setEffectEnabled ("x", true);
    EXPECT_TRUE (test::bitIdentical (runRealtime (preview, input), runReference (reference, input)));
}

TEST (PreviewEffectChain, AWholeSampleRenderLeavesTheAudioThreadsStateAlone)
{
    PreviewEffectChain preview;
    DynamicEffectsProcessor realtimeReference;
    DynamicEffectsProcessor renderReference;
    preview.prepare (block, 2);
    realtimeReference.prepare (test::effectSpec (44100.0, realtimeBlock));
    // The whole-sample render is compared at the plain block size of 256, unlike the 544 used for
    // the audio side.
    renderReference.prepare (test::effectSpec (44100.0, block));
    // A short echo, so the first block's end sounds in the second.
    const auto setUp = [] (auto& chain)
    {
        chain.addEffect ("d", "delay");
        // At 44100 Hz, 2 ms is about 88 samples, well inside a 256-sample block, so the end of one
        // block echoes into the next.
        chain.setEffectParameter ("d", "delay_ms", 2.0f);
        chain.setEffectEnabled ("d", true);
    };
    setUp (preview);
    setUp (realtimeReference);
    setUp (renderReference);

    const auto first = test::makeNoise (2, block, 0.5f, 1);
    const auto second = test::makeNoise (2, block, 0.5f, 2);
    EXPECT_TRUE (test::bitIdentical (runRealtime (preview, first), runReference (realtimeReference, first)));

    auto whole = test::makeNoise (2, 4 * block, 0.5f, 3);
    // Copied before rendering because process changes its buffer in place and also lengthens it
    // beyond the 1024 input samples.
    auto wholeReference = whole;
    preview.process (whole);
    renderReference.process (wholeReference);
    EXPECT_GT (whole.getNumSamples(), 4 * block); // the delay's tail
    EXPECT_TRUE (test::bitIdentical (whole, wholeReference));

    // The echo of the first block still comes, untouched by the render in between.
    EXPECT_TRUE (test::bitIdentical (runRealtime (preview, second), runReference (realtimeReference, second)));
}

TEST (PreviewEffectChain, EachChangeWritesItsLinesOnce)
{
    PreviewEffectChain preview;
    preview.prepare (block, 2);
    // Capturing starts after prepare, so the counts cover the edits below. Each edit affects both
    // the preview and the audio side's copy, yet its line may appear just once.
    test::TraceCapture capture;
    preview.addEffect ("lim", "limiter");
    preview.setEffectEnabled ("lim", true);
    preview.setEffectParameter ("lim", "ceiling", -3.0f);
    preview.setEffectParameter ("lim", "gain", 2.0f);
    preview.clear();
    EXPECT_EQ (capture.count ("enabled changed to ON"), 1);
    EXPECT_EQ (capture.count ("[LIMITER] Ceiling changed"), 1);
    EXPECT_EQ (capture.count ("[LIMITER] Manual gain set"), 1);
    // The number in the message is the count of effects being removed, here the single limiter.
    EXPECT_EQ (capture.count ("[DynamicEffectsProcessor] Clearing all 1 effects from chain"), 1);
}

} // namespace
} // namespace tx5::tx4juce
