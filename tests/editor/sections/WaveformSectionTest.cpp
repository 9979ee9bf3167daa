/*
 * Drives an editor section together with its buffer source and viewer, and checks what passes
 * between them. Sounds enter through setBufferSource or loadExternalStereo and settings through
 * the slider, loop button and viewer; results are read back from the source, the viewer and the
 * captured trace. The tests call the timer callback and pull audio blocks themselves, and the
 * debounce tests fix the clock. Many trace texts are compared word for word, so rewording or
 * reordering them breaks tests.
 */
#include "editor/sections/WaveformSection.h"

#include "core/RandomSeed.h"
#include "core/WallClock.h"
#include "editor/BufferSource.h"
#include "editor/effects/EffectTestSignals.h"
#include "editor/sections/TestSound.h"
#include "editor/viewer/WaveformViewer.h"
#include "support/TestEnvironment.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5::tx4juce
{
namespace
{

// Each channel is a sawtooth from 0 to 0.499, lifted by 0.1 per channel so that swapped channels
// show: sample 700 is 0.001 * 200 = 0.2 on channel 0 and 0.3 on channel 1.
std::vector<std::vector<float>> ramps (int channels, int length)
{
    std::vector<std::vector<float>> audio ((size_t) channels, std::vector<float> ((size_t) length));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio[(size_t) c][(size_t) i] = 0.001f * (float) (i % 500) + 0.1f * (float) c;
    return audio;
}

// Stands in for the audio device on the test's own thread. The output is dropped, because callers
// only look at the state the source is left in.
void pullBlocks (BufferSource& source, int blocks, int blockSize = 512)
{
    juce::AudioBuffer<float> out (2, blockSize);
    for (int b = 0; b < blocks; ++b)
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, blockSize));
}

/** A section on a source, with its own debounce record and a fixed wall clock the test moves. */
struct WaveformSectionFixture : ::testing::Test
{
    // Must stay above the clock, whose initialiser reads it. Declaration order also destroys the
    // section first, while its source and debounce record still exist.
    std::int64_t now = 1'700'000'000'000;
    std::unique_ptr<ScopedFixedWallClock> clock = std::make_unique<ScopedFixedWallClock> (now);
    test::TraceCapture trace;
    PlayRequestDebounce debounce;
    BufferSource source;
    WaveformSection section { debounce };

    WaveformSectionFixture()
    {
        section.setSize (600, 300);
        section.setBufferSource (&source);
        // Attaching the source has already loaded the test sound and written trace lines; clearing
        // them lets a test compare only the lines it causes.
        trace.clear();
    }

    void at (std::int64_t offsetMillis)
    {
        // The old clock has to go first: plain assignment would build the new one while the old
        // still exists. Offsets count from the fixture's start time, so at (30) and then at (100)
        // moves the clock by 70 ms.
        clock.reset();
        clock = std::make_unique<ScopedFixedWallClock> (now + offsetMillis);
    }
};

TEST (WaveformSection, ConstructionWritesItsStepsInOrder)
{
    test::TraceCapture trace;
    WaveformSection section;
    std::vector<std::string> own;
    // Keeps only lines that begin with the section's tag; rfind with position 0 can match nowhere
    // but at the start.
    for (const auto& line : trace.lines())
        if (line.rfind ("[WaveformSection]", 0) == 0)
            own.push_back (line);
    EXPECT_EQ (own, (std::vector<std::string> { "[WaveformSection] ctor: begin",
                                                          "[WaveformSection] waveformViewer created",
                                                          "[WaveformSection] waveformViewer added",
                                                          "[WaveformSection] breadcrumb functionality disabled",
                                                          "[WaveformSection] gainSlider created+added",
                                                          "[WaveformSection] gainLabel created+added",
                                                          "[WaveformSection] proceeding past basic UI",
                                                          "[WaveformSection] loopButton (ToggleButton) created+added",
                                                          "[WaveformSection] wiring callbacks",
                                                          "[WaveformSection] callbacks wired",
                                                          "[WaveformSection] onPlayRequested callback set",
                                                          "[WaveformSection] ctor: end" }));
    EXPECT_FALSE (section.isOpaque());
    EXPECT_EQ (section.getTitle(), juce::String());
    EXPECT_EQ (section.getGainSlider().getMinimum(), -20.0);
    EXPECT_EQ (section.getGainSlider().getMaximum(), 20.0);
    EXPECT_EQ (section.getGainSlider().getInterval(), 0.1);
    EXPECT_EQ (section.getGainSlider().getValue(), 0.0);
    EXPECT_EQ (section.getGainSlider().getTextValueSuffix(), " dB");
    EXPECT_EQ (section.getGainLabel().getText(), "Gain:");
    EXPECT_EQ (section.getLoopButton().getButtonText(), "Loop");
    EXPECT_FALSE (section.getLoopButton().getToggleState());
    EXPECT_FALSE (section.isAnimating());
    EXPECT_TRUE (section.renderProcessedPreview().getNumChannels() == 0) << "no source: empty audio";
}

TEST (WaveformSection, TheTestSoundIsADecayingThumpWithASeededClick)
{
    test::TraceCapture trace;
    BufferSource source;
    WaveformSection section;
    const std::uint32_t seed = 4242;
    {
        ScopedRandomSeed fixed (seed);
        section.setBufferSource (&source);
    }
    EXPECT_EQ (trace.count ("WaveformSection: Loaded test audio - 22050 samples at 44100Hz"), 1);

    const auto& sound = source.getBuffer();
    ASSERT_EQ (sound.getNumChannels(), 2);
    ASSERT_EQ (sound.getNumSamples(), 22050);
    EXPECT_EQ (source.sampleRate.load(), 44100.0);

    // Repeats the section's draws: one per sample, in order, for the first 441 samples only. An
    // extra or missing draw would shift the rest of the click and fail here.
    std::mt19937 reference (seed);
    for (int j = 0; j < 22050; ++j)
    {
        const auto t = (float) j;
        // The sine advances 2 * pi * 60 / 44100 = 0.0085486 radians a sample. At sample 184 it is
        // close to 1 and the decay about 0.967, so after the 0.8 scaling the thump stands near
        // 0.77, above the 0.6 checked below.
        auto v = std::exp (-0.00018140589f * t) * std::sin (0.008548551f * t);
        if (j < 441)
        {
            // Dropping 8 bits leaves 24, which a float holds exactly, so r stays below 1. Less 0.5
            // and times 0.3, the noise keeps within 0.15 of zero before its decay.
            const auto r = (float) (reference() >> 8) * 0x1.0p-24f;
            v += (r - 0.5f) * 0.3f * std::exp (-0.011337869f * t);
        }
        v *= 0.8f;
        // ASSERT stops at the first wrong sample instead of printing thousands. The left channel
        // may differ by rounding, but the right one must be exactly 0.9 times the stored left
        // sample.
        ASSERT_NEAR (sound.getSample (0, j), v, 1.0e-6f) << j;
        ASSERT_EQ (sound.getSample (1, j), 0.9f * sound.getSample (0, j)) << j;
    }
    // 60 Hz at 44100: the first peak of the thump near sample 184, the click gone after 10 ms.
    EXPECT_GT (sound.getSample (0, 184), 0.6f);
    EXPECT_FALSE (section.getWaveformViewer().getDisplayWaveform().empty());

    // The same seed gives the same click again; another gives another.
    BufferSource again;
    BufferSource other;
    {
        ScopedRandomSeed fixed (seed);
        section.setBufferSource (&again);
    }
    {
        ScopedRandomSeed fixed (seed + 1);
        section.setBufferSource (&other);
    }
    EXPECT_TRUE (test::bitIdentical (again.getBuffer(), sound));
    // Sample 10 lies inside the click, the only part the seed touches. From sample 441 on, both
    // sounds are equal and could not tell the seeds apart.
    EXPECT_NE (other.getBuffer().getSample (0, 10), sound.getSample (0, 10));

    trace.clear();
    section.setBufferSource (nullptr);
    EXPECT_TRUE (trace.lines().empty());
}

TEST_F (WaveformSectionFixture, EmptyInputChangesNothing)
{
    const auto before = source.getBuffer();
    // Two kinds of empty: no channels, and a first channel without samples beside a second that
    // has one. The second doesn't save the load, and each refusal traces one line.
    for (const auto& input : { std::vector<std::vector<float>> {}, std::vector<std::vector<float>> { {}, { 1.0f } } })
    {
        section.loadExternalStereo (input, 48000, "Tobrix4");
        EXPECT_TRUE (test::bitIdentical (source.getBuffer(), before));
        EXPECT_EQ (source.sampleRate.load(), 44100.0);
    }
    EXPECT_EQ (trace.lines(), std::vector<std::string> (2, "[FAILED] WaveformSection: Cannot load empty stereo audio data"));
}

TEST_F (WaveformSectionFixture, AChannelOfAnotherLengthStaysSilent)
{
    auto channels = ramps (2, 1000);
    // The first channel sets the loaded length. A second channel one sample short is neither
    // padded nor partly copied: it stays as a silent channel and is still counted in the trace.
    channels[1].resize (999);
    section.loadExternalStereo (channels, 44100, "Tobrix4");

    const auto& loaded = source.getBuffer();
    ASSERT_EQ (loaded.getNumChannels(), 2);
    ASSERT_EQ (loaded.getNumSamples(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (loaded.getSample (0, i), channels[0][(size_t) i]);
    EXPECT_EQ (loaded.getMagnitude (1, 0, 1000), 0.0f);
    EXPECT_EQ (trace.lines(), (std::vector<std::string> {
                                  "[OK] WaveformSection: Loaded external stereo audio - 1000 samples, 2 channels at 44100Hz from Tobrix4" }));
}

// The source keeps one or two channels, rewinds, drops the preview and keeps every setting.
TEST_F (WaveformSectionFixture, LoadingReachesTheSourceWithItsRules)
{
    struct LoadCase
    {
        int channels;
        int expectedChannels;
    };
    for (const auto load : { LoadCase { 4, 2 }, LoadCase { 1, 1 }, LoadCase { 2, 2 } })
    {
        SCOPED_TRACE (load.channels);
        source.setPreviewBuffer (test::makeNoise (2, 64));
        source.position = 300;
        source.playing = true;
        source.looping = true;
        source.gain = 0.5f;
        source.fadeIn = 0.2f;
        source.fadeOut = 0.7f;
        source.trimStart = 0.1f;
        source.trimEnd = 0.9f;
        section.getWaveformViewer().setFadeIn (0.3f);

        const auto channels = ramps (load.channels, 1200);
        section.loadExternalStereo (channels, 48000, "Tobrix4");

        const auto& loaded = source.getBuffer();
        ASSERT_EQ (loaded.getNumChannels(), load.expectedChannels);
        ASSERT_EQ (loaded.getNumSamples(), 1200);
        for (int c = 0; c < load.expectedChannels; ++c)
            EXPECT_EQ (loaded.getSample (c, 700), channels[(size_t) c][700]);
        EXPECT_EQ (source.getPreviewBuffer().getNumChannels(), 0);
        EXPECT_EQ (source.getPreviewBuffer().getNumSamples(), 0);
        EXPECT_EQ (source.position.load(), 0);
        EXPECT_EQ (source.sampleRate.load(), 48000.0);
        EXPECT_TRUE (source.playing.load());
        EXPECT_TRUE (source.looping.load());
        EXPECT_EQ (source.gain.load(), 0.5f);
        EXPECT_EQ (source.fadeIn.load(), 0.2f);
        EXPECT_EQ (source.fadeOut.load(), 0.7f);
        EXPECT_EQ (source.trimStart.load(), 0.1f);
        EXPECT_EQ (source.trimEnd.load(), 0.9f);
        // The source still holds a fade in of 0.2 here, so after a load the viewer can't be read
        // as a copy of the source's settings.
        EXPECT_EQ (section.getWaveformViewer().getFadeIn(), 0.0f) << "the viewer's handles rest";
    }
}

TEST_F (WaveformSectionFixture, PlayRequestsAreDebouncedAt100Milliseconds)
{
    // A first request reports 0 ms, as there is no earlier one to measure from. The trace order
    // also pins the rewind before playing is set to true.
    section.handlePlayRequest();
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[WaveformSection] onPlayRequested",
                                                          "WaveformSection: onPlayRequested called (time since last: 0ms)",
                                                          "WaveformSection: wasPlaying = false",
                                                          "WaveformSection: Rewound to start",
                                                          "WaveformSection: Set playing to true (restart)",
                                                          "WaveformSection: Called waveformViewer->play()" }));
    EXPECT_TRUE (source.playing.load());
    EXPECT_TRUE (section.getWaveformViewer().isPlaying());
    EXPECT_TRUE (section.isAnimating());

    source.position = 4000;
    trace.clear();
    at (30);
    section.handlePlayRequest();
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[WaveformSection] onPlayRequested",
                                                          "WaveformSection: onPlayRequested called (time since last: 30ms)",
                                                          "WaveformSection: IGNORING duplicate call (debounced)" }));
    EXPECT_EQ (source.position.load(), 4000);

    // 100 ms after the accepted one (not the ignored one): a restart while playing rewinds.
    trace.clear();
    // The ignored request came at 30 ms. Had it been recorded, the gap would read 70 ms here and
    // this request would be ignored too.
    at (100);
    section.handlePlayRequest();
    EXPECT_EQ (trace.count ("(time since last: 100ms)"), 1);
    EXPECT_EQ (trace.count ("WaveformSection: wasPlaying = true"), 1);
    EXPECT_EQ (source.position.load(), 0);
    EXPECT_TRUE (source.playing.load());
}

TEST (WaveformSection, AllSectionsShareOneDebounceAndARequestWithoutSourceCounts)
{
    test::TraceCapture trace;
    ScopedFixedWallClock clock (5'000'000);
    PlayRequestDebounce shared;
    WaveformSection first { shared };
    WaveformSection second { shared };
    first.handlePlayRequest();
    // The request is recorded although there is no source to play, so it still holds back the next
    // one, even from another section on the same record.
    EXPECT_EQ (trace.count ("WaveformSection: bufferSource is null!"), 1);
    EXPECT_FALSE (first.isAnimating());
    second.handlePlayRequest();
    // The clock stands still, so this gap is 0 ms, the same figure a first request reports. The
    // gap alone can't tell the two apart; the record must.
    EXPECT_EQ (trace.count ("WaveformSection: IGNORING duplicate call (debounced)"), 1);

    // The process-wide record is the default.
    EXPECT_EQ (&PlayRequestDebounce::shared(), &PlayRequestDebounce::shared());
}

TEST (PlayRequestDebounce, AcceptsTheFirstThenEveryRequestAHundredMillisecondsOnOrAClockSetBack)
{
    PlayRequestDebounce debounce;
    struct Step
    {
        std::int64_t at;
        std::int64_t elapsed;
        bool accepted;
    };
    // Gaps run from the last accepted time: 1099 - 1000 = 99 is refused and 1100 - 1000 = 100
    // accepted. At 900 the gap is 900 - 1100 = -200, which is accepted and makes 900 the new
    // reference, so 950 gives 50. Otherwise a clock set back would block requests until it caught
    // up.
    for (const auto step : { Step { 1000, 0, true }, Step { 1030, 30, false }, Step { 1099, 99, false },
                             Step { 1100, 100, true }, Step { 1150, 50, false }, Step { 900, -200, true },
                             Step { 950, 50, false } })
    {
        const auto decision = debounce.request (step.at);
        EXPECT_EQ (decision.elapsedMillis, step.elapsed) << step.at;
        EXPECT_EQ (decision.accepted, step.accepted) << step.at;
    }
}

TEST_F (WaveformSectionFixture, TheTimerMovesTheViewerUntilTheSampleEnds)
{
    // With a rate equal to the length, the sample lasts one second, so position 500 reads as 500 /
    // 1000 = 0.5 s.
    section.loadExternalStereo (ramps (2, 1000), 1000, "Tobrix4");
    section.handlePlayRequest();
    source.position = 500;
    trace.clear();
    section.timerCallback();
    EXPECT_EQ (trace.count ("[WAVEFORM_SECTION] [AUDIO] Updating waveform position: 0.5s"), 1);
    EXPECT_FLOAT_EQ (section.getWaveformViewer().getPlaybackPosition(), 0.5f);

    // Looping: the source wraps and keeps playing, the timer runs on.
    section.getLoopButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (section.isLoopEnabled());
    EXPECT_TRUE (source.looping.load());
    // Three blocks are 1536 frames, more than the whole 1000-sample sound, so the end is passed
    // wherever playback stood. The same call stops the source once looping is off.
    pullBlocks (source, 3);
    section.timerCallback();
    EXPECT_TRUE (source.playing.load());
    EXPECT_TRUE (section.isAnimating());
    EXPECT_TRUE (section.getWaveformViewer().isPlaying());

    // Loop off: the sample ends, the viewer and the timer stop.
    section.getLoopButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (source.looping.load());
    pullBlocks (source, 3);
    // The source stops itself while filling a block. The viewer and the timer follow only at the
    // next timer callback, so playing must already be false before that call.
    ASSERT_FALSE (source.playing.load());
    trace.clear();
    section.timerCallback();
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "WaveformSection: Sample finished, stopping animation" }));
    EXPECT_FALSE (section.getWaveformViewer().isPlaying());
    EXPECT_FALSE (section.isAnimating());
}

TEST_F (WaveformSectionFixture, GainLoopFadesAndTrimsReachTheSource)
{
    // The viewer holds decibels, the source a linear factor: 10 ^ (-20 / 20) = 0.1, and 6 dB gives
    // about 1.9953. The synchronous notification has the source updated before setValue returns.
    section.getGainSlider().setValue (-20.0, juce::sendNotificationSync);
    EXPECT_NEAR (source.gain.load(), 0.1f, 1.0e-6f);
    EXPECT_EQ (section.getWaveformViewer().getGainDb(), -20.0f);
    section.getGainSlider().setValue (6.0, juce::sendNotificationSync);
    EXPECT_NEAR (source.gain.load(), 1.9952623f, 1.0e-5f);

    // A gain set on the viewer moves the slider silently: the source keeps its gain.
    section.getWaveformViewer().setGainDb (-12.0f);
    // -12 dB would be a factor of about 0.251, so the unchanged 1.995 shows that the slider moved
    // without reaching the source. The two now differ.
    EXPECT_EQ (section.getGainSlider().getValue(), -12.0);
    EXPECT_NEAR (source.gain.load(), 1.9952623f, 1.0e-5f);

    section.getLoopButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (source.looping.load());
    EXPECT_EQ (section.getLoopButton().findColour (juce::ToggleButton::tickColourId),
               juce::Colour (0, 255, 255).withAlpha ((juce::uint8) 200));

    trace.clear();
    section.getWaveformViewer().setFadeIn (0.25f); // throttled: it may arrive a little later
    // Waits up to 2 seconds for the held fade; 0.25 is exact in a float, so == works. One sync
    // carries both fades, hence the untouched fade out of 1 in the trace.
    ASSERT_TRUE (test::pumpUntil ([&] { return source.fadeIn.load() == 0.25f; }, 2000));
    EXPECT_EQ (source.fadeOut.load(), 1.0f);
    EXPECT_EQ (trace.count ("WaveformSection: Synced fades to BufferSource (fadeIn=0.25, fadeOut=1)"), 1);
    // Trims are not throttled, so they can be read back right after being set.
    section.getWaveformViewer().setTrimStart (0.2f);
    section.getWaveformViewer().setTrimEnd (0.6f);
    EXPECT_EQ (source.trimStart.load(), 0.2f);
    EXPECT_EQ (source.trimEnd.load(), 0.6f);
    EXPECT_GE (trace.count ("WaveformSection: Synced trims to BufferSource"), 2);
}

TEST (WaveformSection, WithoutSourceControlsReachOnlyTheViewer)
{
    WaveformSection section;
    section.getGainSlider().setValue (-6.0, juce::sendNotificationSync);
    EXPECT_EQ (section.getWaveformViewer().getGainDb(), -6.0f);
    section.getLoopButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (section.isLoopEnabled());
    section.getWaveformViewer().setFadeIn (0.5f);
    EXPECT_EQ (section.getWaveformViewer().getFadeIn(), 0.5f);
}

TEST_F (WaveformSectionFixture, TheDisplayComesFromThePreviewOrARenderThroughTheChain)
{
    const auto spec = test::effectSpec (44100.0, 512);
    source.effects.prepare (512, 2);
    source.effects.addEffect ("d", "delay");
    source.effects.setEffectParameter ("d", "delay_ms", 2.0f);
    source.effects.setEffectEnabled ("d", true);
    section.loadExternalStereo (ramps (2, 2000), 44100, "Tobrix4");

    DynamicEffectsProcessor reference;
    reference.prepare (spec);
    reference.addEffect ("d", "delay");
    reference.setEffectParameter ("d", "delay_ms", 2.0f);
    reference.setEffectEnabled ("d", true);
    // A copy, as process works in place and also lengthens the buffer by the delay's tail. The
    // reference chain has the same effect, parameter and enabled state as the source's, which
    // allows a bit-for-bit comparison.
    auto expected = source.getBuffer();
    reference.process (expected);

    const auto rendered = section.renderProcessedPreview();
    EXPECT_GT (rendered.getNumSamples(), 2000) << "the delay's tail";
    EXPECT_TRUE (test::bitIdentical (rendered, expected));
    // Each render starts from silence: nothing of the last one's tail sounds at the start of the next.
    EXPECT_TRUE (test::bitIdentical (section.renderProcessedPreview(), expected));

    // With a preview the chain is not run again.
    const auto preview = test::makeNoise (2, 1500, 0.5f, 9);
    source.setPreviewBuffer (preview);
    EXPECT_TRUE (test::bitIdentical (section.renderProcessedPreview(), preview));
}

TEST (WaveformSection, LayoutKeepsABandForTheControls)
{
    struct LayoutCase
    {
        int width, height;
        juce::Rectangle<int> viewer, label, slider, loop;
    };
    // The viewer gets the height left after 94 pixels of margins and controls: 300 - 94 = 206, 120
    // - 94 = 26, and 60 - 94 is negative, so 0. Along the row the label and slider come first: at
    // width 200 the slider gets 184 - 88 = 96 of its usual 220 and the loop button nothing. At
    // width 600 the button is centred between 324 and 584: 324 + (260 - 90) / 2 = 409.
    for (const auto& layout : { LayoutCase { 600, 300, { 16, 34, 568, 206 }, { 16, 250, 60, 24 }, { 88, 250, 220, 24 },
                                             { 409, 250, 90, 24 } },
                                LayoutCase { 200, 120, { 16, 34, 168, 26 }, { 16, 70, 60, 24 }, { 88, 70, 96, 24 },
                                             { 184, 70, 0, 24 } },
                                LayoutCase { 100, 60, { 16, 34, 68, 0 }, { 16, 44, 60, 0 }, { 84, 44, 0, 0 },
                                             { 84, 44, 0, 0 } } })
    {
        SCOPED_TRACE (layout.width);
        WaveformSection section;
        section.setSize (layout.width, layout.height);
        EXPECT_EQ (section.getWaveformViewer().getBounds(), layout.viewer);
        EXPECT_EQ (section.getGainLabel().getBounds(), layout.label);
        EXPECT_EQ (section.getGainSlider().getBounds(), layout.slider);
        EXPECT_EQ (section.getLoopButton().getBounds(), layout.loop);
    }
}

TEST_F (WaveformSectionFixture, ScreenshotOfTheSectionWithItsPanel)
{
    section.getWaveformViewer().setFadeIn (0.1f);
    section.getWaveformViewer().setTrimEnd (0.8f);
    const auto folder = test::makeTempFolder ("shots");
    EXPECT_TRUE (test::saveSnapshot (section, folder.getChildFile ("waveform_section.png")));

    // Pixel positions assume the fixture's 600 by 300. The point (8, 260) lies left of x = 16,
    // where the viewer and controls begin, so it shows the bare panel.
    const auto image = section.createComponentSnapshot (section.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (1, 150).getAlpha(), 0) << "outside the rounded panel";
    const auto outline = image.getPixelAt (4, 150);
    EXPECT_GT (outline.getGreen(), outline.getRed() + 30) << "cyan outline";
    const auto panel = image.getPixelAt (8, 260);
    EXPECT_GT (panel.getAlpha(), 100);
    EXPECT_LT (panel.getBrightness(), 0.3f);
}

} // namespace
} // namespace tx5::tx4juce
