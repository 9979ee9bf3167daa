/*
 * Tests a drum pattern preview engine: its sixteenth-note clock, its pool of voices, the loading
 * of user samples with a General MIDI fallback, and the choice of audio route. The usual path is
 * to build a pattern set, start the engine, stop its timer, trigger a step by hand and compare the
 * rendered block with values worked out from the source sound. The probe reads and resets private
 * voice state under the engine's own lock. A threaded test lets the real timer run against a
 * rendering thread. The closing parameterised suite feeds in crafted sample files under a memory
 * limit.
 */
#include "core/AudioDeviceService.h"
#include "core/EventBus.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "patterns/GMSampleGenerator.h"
#include "patterns/PatternPreviewEngine.h"
#include "support/AudioFixtures.h"
#include "support/ClaimingFiles.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace tx5
{

/** Reaches the engine's voice lock and voices. */
struct PatternPreviewEngineProbe
{
    // Hands out the mutex itself, so a test can hold it across a render. activeVoices and silence
    // take the same non-recursive mutex, so neither may be called on a thread that already holds
    // it.
    static std::mutex& voiceLock (PatternPreviewEngine& engine) { return engine.voiceLock_; }

    static int activeVoices (PatternPreviewEngine& engine)
    {
        const std::lock_guard lock (engine.voiceLock_);
        int n = 0;
        for (const auto& voice : engine.voices_)
            n += voice.active ? 1 : 0;
        return n;
    }

    // Only clears the active flags. The engine goes on playing with its pattern set and loaded
    // sounds, which stop() would not allow, so a test can trigger fresh hits straight afterwards.
    static void silence (PatternPreviewEngine& engine)
    {
        const std::lock_guard lock (engine.voiceLock_);
        for (auto& voice : engine.voices_)
            voice.active = false;
    }

    static double deviceRate (const PatternPreviewEngine& engine) { return engine.deviceSampleRate_.load(); }
};

namespace
{

using Probe = PatternPreviewEngineProbe;

// Only the steps of each listed category are filled in. A category given an empty vector still
// gets an entry in the map, which the step-count test uses, and a category listed twice keeps the
// later steps.
PatternSet setOf (std::initializer_list<std::pair<DrumCategory, std::vector<std::uint8_t>>> patterns)
{
    PatternSet set;
    for (const auto& [category, steps] : patterns)
        set.categoryPatterns[category].steps = steps;
    return set;
}

// Each hit is a zero-based index that must be below length, as nothing checks it here. For
// example, hitsAt (4, { 0, 2 }) gives 1, 0, 1, 0.
std::vector<std::uint8_t> hitsAt (int length, std::initializer_list<int> hits)
{
    std::vector<std::uint8_t> steps ((size_t) length, 0);
    for (const auto h : hits)
        steps[(size_t) h] = 1;
    return steps;
}

const juce::AudioBuffer<float>& generalMidi (DrumCategory category)
{
    return GMSampleGenerator::getInstance().getSample (category);
}

/** One device block over channels prefilled with garbage; a null channel stays null. */
juce::AudioBuffer<float> renderDevice (PatternPreviewEngine& engine, int numSamples, int channels = 2, int nullChannel = -1)
{
    // The prefill of 7.0 shows whether the engine wrote to a channel: silence must come back as 0,
    // and a channel passed as null must still hold 7. The default nullChannel of -1 matches no
    // index, so every pointer is then real.
    juce::AudioBuffer<float> out (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (out.getWritePointer (c), 7.0f, numSamples);
    std::vector<float*> pointers;
    for (int c = 0; c < channels; ++c)
        pointers.push_back (c == nullChannel ? nullptr : out.getWritePointer (c));
    engine.audioDeviceIOCallbackWithContext (nullptr, 0, pointers.data(), channels, numSamples, {});
    return out;
}

/** The sample value at a fractional position, linearly interpolated. */
float interpolate (const juce::AudioBuffer<float>& sample, double position)
{
    // The position must lie inside the sample. Position 1.8375, for instance, gives k = 1 and f =
    // 0.8375, so the result is 0.1625 of sample 1 plus 0.8375 of sample 2. At the last sample,
    // next is clamped to k, which avoids a read past the end.
    const auto k = (int) position;
    const auto f = (float) (position - k);
    const auto next = juce::jmin (k + 1, sample.getNumSamples() - 1);
    return sample.getSample (0, k) + (sample.getSample (0, next) - sample.getSample (0, k)) * f;
}

class PreviewEngine : public ::testing::Test
{
protected:
    void SetUp() override { ServiceLocator::initialise (&registry_, &bus_); }
    void TearDown() override
    {
        // The engine goes first, so that its destructor runs while the registry, the bus and the
        // locator are all still up.
        engine_.reset();
        ServiceLocator::shutdown();
    }

    /** Playing with the clock stopped, so a test drives the ticks itself. */
    void playWithoutClock (const PatternSet& set)
    {
        // The tempo must be set before start(), because a running timer keeps its period. A
        // sixteenth at 60 BPM lasts 60000 / 60 / 4 = 250 ms, which leaves ample time to stop the
        // timer below.
        engine_->setBpm (60.0); // a quarter second before any real tick
        engine_->setPatternSet (&set);
        engine_->start();
        // Stops only the timer. The engine still counts as playing, so hand-driven ticks and
        // triggerStep go on producing voices.
        engine_->stopTimer();
        engine_->setPatternSet (&set); // back to step 0, should a tick have come
        // A tick that slipped in before the timer stopped may have started a voice, which would
        // spoil exact comparisons and voice counts.
        Probe::silence (*engine_);
    }

    // Declaration order matters: the engine is built from the address of the registry, so the
    // registry has to be constructed before it and destroyed after it.
    ServiceRegistry registry_;
    EventBus bus_;
    std::unique_ptr<PatternPreviewEngine> engine_ = std::make_unique<PatternPreviewEngine> (&registry_);
};

TEST_F (PreviewEngine, TheClockTicksEverySixteenthNoteTruncatedAndTheTempoWaitsForTheNextStart)
{
    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (16, { 0 }) } });
    engine_->setPatternSet (&set);
    // The period is 60000 / bpm / 4 in whole milliseconds: 130 BPM gives 115.38, cut to 115. The
    // last two cases show the tempo held to the range 60 to 200, since 30 BPM ticks like 60 and
    // 400 like 200.
    const std::pair<double, int> cases[] = { { 120.0, 125 }, { 130.0, 115 }, { 60.0, 250 }, { 200.0, 75 },
                                             { 30.0, 250 },  { 400.0, 75 } };
    for (const auto& [bpm, period] : cases)
    {
        engine_->setBpm (bpm);
        engine_->start();
        EXPECT_TRUE (engine_->isPlaying());
        EXPECT_EQ (engine_->getTimerInterval(), period) << bpm;
        engine_->stop();
        EXPECT_FALSE (engine_->isPlaying());
        EXPECT_EQ (engine_->getTimerInterval(), 0);
    }

    engine_->setBpm (120.0);
    engine_->start();
    // Changing the tempo while playing leaves the running timer at 125 ms. The new value counts
    // only once start() is called again, and no stop() is needed in between.
    engine_->setBpm (130.0);
    EXPECT_EQ (engine_->getTimerInterval(), 125);
    engine_->start(); // a restart takes the new tempo
    EXPECT_EQ (engine_->getTimerInterval(), 115);
    engine_->setPatternSet (nullptr); // null while playing stops
    EXPECT_FALSE (engine_->isPlaying());
    EXPECT_EQ (engine_->getTimerInterval(), 0);

    test::LogCapture log;
    engine_->start();
    EXPECT_TRUE (log.contains ("[PatternPreviewEngine] Cannot start - no pattern set"));
    EXPECT_FALSE (engine_->isPlaying());
    EXPECT_FALSE (engine_->isTimerRunning());
}

TEST_F (PreviewEngine, StepsWrapAtTheSetsStepCountAndSubCategoriesAreNeverVoiced)
{
    PatternSet thirtyTwo = setOf ({ { DrumCategory::Kick, {} }, { DrumCategory::Snare, hitsAt (32, { 31 }) } });
    PatternSet subOnly;
    subOnly.subcategoryPatterns["Shaker"].pattern.steps = std::vector<std::uint8_t> (12, 1);
    PatternSet nothing;

    // The step count comes from the patterns that have steps: the empty kick does not hide the
    // snare's 32, a subcategory alone can set 12, and a set with no patterns falls back to 16.
    const std::pair<const PatternSet*, int> cases[] = { { &thirtyTwo, 32 }, { &subOnly, 12 }, { &nothing, 16 } };
    for (const auto& [set, count] : cases)
    {
        playWithoutClock (*set);
        std::vector<int> steps;
        engine_->onStep = [&] (int step) { steps.push_back (step); };
        // Two ticks beyond the count are enough to see the wrap: for 12 steps the ticks report 0
        // to 11, then 0 and 1.
        for (int tick = 0; tick < count + 2; ++tick)
            engine_->hiResTimerCallback();
        ASSERT_EQ ((int) steps.size(), count + 2);
        EXPECT_EQ (steps[(size_t) count - 1], count - 1);
        EXPECT_EQ (steps[(size_t) count], 0) << count;
        EXPECT_EQ (steps[(size_t) count + 1], 1);
        // Nothing is rendered in this loop, so a started voice stays active and can be counted.
        // The 34 ticks over 32 steps pass step 31 once, giving one voice, while the twelve
        // subcategory hits give none.
        EXPECT_EQ (Probe::activeVoices (*engine_), set == &thirtyTwo ? 1 : 0); // the snare at step 31
        // The callback refers to the steps vector of this round, so it is removed before that
        // vector goes out of scope.
        engine_->onStep = nullptr;
        engine_->stop();
    }

    // Stopped, a tick does nothing.
    int calls = 0;
    engine_->onStep = [&] (int) { ++calls; };
    engine_->hiResTimerCallback();
    EXPECT_EQ (calls, 0);
}

TEST_F (PreviewEngine, EachGeneralMidiSoundPlaysAtItsLevelFromTheFirstSampleOnEveryChannel)
{
    // The gain expected for each category's General MIDI sound. These levels belong to the
    // built-in sounds only; a user sample plays at 0.5 whatever its category, as a later test
    // shows.
    const std::pair<DrumCategory, float> levels[] = { { DrumCategory::Kick, 0.5f },    { DrumCategory::Snare, 0.748f },
                                                      { DrumCategory::HiHat, 0.199f }, { DrumCategory::Tom, 0.5f },
                                                      { DrumCategory::Cymbal, 0.3155f }, { DrumCategory::Perc, 0.334f } };
    for (const auto& [category, level] : levels)
    {
        const auto set = setOf ({ { category, hitsAt (16, { 0 }) } });
        playWithoutClock (set);
        engine_->triggerStep (0);
        // Three channels with the middle one null: the engine has to skip the gap and still write
        // the same signal to the channel after it.
        const auto out = renderDevice (*engine_, 512, 3, 1);
        const auto& sound = generalMidi (category);
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_FLOAT_EQ (out.getSample (0, i), sound.getSample (0, i) * level) << (int) category << " at " << i;
            ASSERT_EQ (out.getSample (2, i), out.getSample (0, i));
            ASSERT_EQ (out.getSample (1, i), 7.0f); // a null channel is left alone
        }
        engine_->stop();
    }

    // A category without a General MIDI sound takes a voice that ends in the same block, silently.
    const auto other = setOf ({ { DrumCategory::Other, hitsAt (16, { 0 }) } });
    playWithoutClock (other);
    engine_->triggerStep (0);
    EXPECT_EQ (Probe::activeVoices (*engine_), 1);
    EXPECT_EQ (renderDevice (*engine_, 64).getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (Probe::activeVoices (*engine_), 0);
}

TEST_F (PreviewEngine, SixteenVoicesAreNeverStolenAndASoundEndsAtItsLastSample)
{
    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (16, { 0, 1 }) } });
    playWithoutClock (set);
    // The 17th hit finds all 16 voices taken and is dropped. Had it replaced a voice the count
    // would be the same, but here all 16 start together, so the mix is exactly 16 times one kick
    // at level 0.5. The tolerance allows for rounding in the sum.
    for (int hit = 0; hit < 17; ++hit)
        engine_->triggerStep (0);
    EXPECT_EQ (Probe::activeVoices (*engine_), PatternPreviewEngine::numVoices);
    const auto out = renderDevice (*engine_, 256);
    const auto& kick = generalMidi (DrumCategory::Kick);
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (out.getSample (0, i), 16.0f * 0.5f * kick.getSample (0, i), 1e-5f) << i;

    // Two hits of one category on consecutive steps sound together, each from its own start.
    Probe::silence (*engine_);
    engine_->triggerStep (0);
    // Moves the first voice on to position 100 before the second one starts at 0, so the next
    // block must be the sum of the two offsets.
    renderDevice (*engine_, 100);
    engine_->triggerStep (1);
    const auto both = renderDevice (*engine_, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ (both.getSample (0, i), 0.5f * kick.getSample (0, 100 + i) + 0.5f * kick.getSample (0, i));

    // A voice ends when it reaches the last sample of its sound.
    Probe::silence (*engine_);
    engine_->triggerStep (0);
    const auto length = kick.getNumSamples();
    // After length - 1 frames the voice stands on its last sample but still counts as active. The
    // next frame finds it there and ends it.
    renderDevice (*engine_, length - 1);
    EXPECT_EQ (Probe::activeVoices (*engine_), 1);
    renderDevice (*engine_, 1);
    EXPECT_EQ (Probe::activeVoices (*engine_), 0);
}

TEST_F (PreviewEngine, AtFortyEightKilohertzEverySoundStepsAsFortyFourPointOneMaterial)
{
    // No audio service is registered in this test, so start() finds no route that could replace
    // the rate set here.
    engine_->prepareToPlay (512, 48000.0);
    EXPECT_EQ (Probe::deviceRate (*engine_), 48000.0);
    engine_->prepareToPlay (512, 0.0); // no rate: kept
    EXPECT_EQ (Probe::deviceRate (*engine_), 48000.0);

    const auto set = setOf ({ { DrumCategory::Snare, hitsAt (16, { 0 }) } });
    playWithoutClock (set);
    engine_->triggerStep (0);
    const auto out = renderDevice (*engine_, 512);
    const auto& snare = generalMidi (DrumCategory::Snare);
    const double increment = 44100.0 / 48000.0;
    EXPECT_DOUBLE_EQ (increment, 0.91875);
    double position = 0.0;
    // The position advances by 0.91875 source samples per output frame, so frame 2 reads at
    // 1.8375. Sounds are thus treated as 44.1 kHz material and keep their pitch on a 48 kHz
    // device.
    for (int i = 0; i < 512; ++i, position += increment)
        ASSERT_FLOAT_EQ (out.getSample (1, i), interpolate (snare, position) * 0.748f) << i;
}

TEST_F (PreviewEngine, ABusyVoiceLockAndAStoppedEngineRenderSilence)
{
    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (16, { 0 }) } });
    playWithoutClock (set);
    engine_->triggerStep (0);
    {
        // Stands for another thread busy with the voices. The callback must write silence over the
        // prefill and return, not wait for the lock; the scope then frees the lock so the next
        // render can play the voice.
        const std::lock_guard busy (Probe::voiceLock (*engine_));
        EXPECT_EQ (renderDevice (*engine_, 128).getMagnitude (0, 128), 0.0f);
    }
    EXPECT_GT (renderDevice (*engine_, 128).getMagnitude (0, 128), 0.1f); // the voice waited, it was not lost

    engine_->stop();
    EXPECT_EQ (Probe::activeVoices (*engine_), 0);
    EXPECT_EQ (renderDevice (*engine_, 128).getMagnitude (0, 128), 0.0f);
}

TEST_F (PreviewEngine, UserSamplesAreAskedForInOrderDecodedToMonoAndPlayedAtHalfLevel)
{
    const auto folder = test::makeTempFolder ("user-samples");
    // Fills only the first channel and leaves any others at zero, so that a stereo file shows how
    // the channels are mixed down.
    const auto constant = [] (int channels, int length, float left) {
        juce::AudioBuffer<float> audio (channels, length);
        audio.clear();
        juce::FloatVectorOperations::fill (audio.getWritePointer (0), left, length);
        return audio;
    };
    const auto kickFile = folder.getChildFile ("kick.wav");    // stereo, left 1, right 0: mono 0.5
    const auto snareFile = folder.getChildFile ("snare.wav");  // mono at full scale: scaled to 0.9
    const auto hatFile = folder.getChildFile ("hat.wav");      // a single sample: never sounds
    const auto percFile = folder.getChildFile ("perc.wav");    // not audio: the General MIDI sound
    const auto tomFile = folder.getChildFile ("tom.wav");      // 48 kHz: resampled to 44.1 kHz
    ASSERT_TRUE (test::writeAudioFile (kickFile, constant (2, 1000, 1.0f), 44100.0, test::FixtureFormat::wav, 24));
    ASSERT_TRUE (test::writeAudioFile (snareFile, constant (1, 1000, 1.0f), 44100.0, test::FixtureFormat::wav, 24));
    ASSERT_TRUE (test::writeAudioFile (hatFile, constant (1, 1, 0.5f), 44100.0, test::FixtureFormat::wav, 24));
    percFile.replaceWithText ("not audio");
    ASSERT_TRUE (test::writeAudioFile (tomFile, test::makeSine (100.0, 48000.0, 1.0), 48000.0));

    std::vector<int> asked;
    // Records every request, so both the order and the number of requests can be checked. The
    // source stays installed until it is cleared near the end of the test.
    engine_->sampleSource = [&] (DrumCategory category) {
        asked.push_back ((int) category);
        switch (category)
        {
            case DrumCategory::Kick:  return kickFile;
            case DrumCategory::Snare: return snareFile;
            case DrumCategory::HiHat: return hatFile;
            case DrumCategory::Perc:  return percFile;
            case DrumCategory::Tom:   return tomFile;
            default:                  return folder; // a folder is no sample
        }
    };

    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (16, { 0 }) } });
    test::LogCapture log;
    playWithoutClock (set);
    // One pass over six categories, each asked once, although playWithoutClock sets the pattern
    // twice and starts the engine once.
    EXPECT_EQ (asked, (std::vector<int> { 0, 1, 2, 5, 3, 4 }));
    EXPECT_TRUE (log.contains ("[PatternPreviewEngine]   Category 4: No user sample -> using GM"));
    EXPECT_TRUE (log.contains ("[PatternPreviewEngine] Failed to create reader for: " + percFile.getFullPathName()));
    EXPECT_TRUE (log.contains ("[PatternPreviewEngine]     -> Failed to load, using GM"));

    // Plays one category by swapping the pattern set while the engine keeps playing, with no stop
    // and start in between. The outer set is put back before the local one is destroyed, so the
    // engine is never left with the address of a dead object.
    const auto playOne = [&] (DrumCategory category, int numSamples) {
        PatternSet one = setOf ({ { category, hitsAt (16, { 0 }) } });
        engine_->stopTimer();
        engine_->setPatternSet (&one);
        Probe::silence (*engine_);
        engine_->triggerStep (0);
        auto out = renderDevice (*engine_, numSamples);
        engine_->setPatternSet (&set);
        return out;
    };
    // The stereo kick averages to (1 + 0) / 2 = 0.5, and the user level of 0.5 makes it 0.25. The
    // full-scale snare is brought down to 0.9 and then halved to 0.45. The tolerance covers the
    // 24-bit rounding of the files.
    EXPECT_NEAR (playOne (DrumCategory::Kick, 64).getSample (0, 10), 0.25f, 1e-6f);
    EXPECT_NEAR (playOne (DrumCategory::Snare, 64).getSample (0, 10), 0.45f, 1e-6f);
    EXPECT_EQ (playOne (DrumCategory::HiHat, 64).getMagnitude (0, 64), 0.0f);
    const auto perc = playOne (DrumCategory::Perc, 64);
    EXPECT_FLOAT_EQ (perc.getSample (0, 10), generalMidi (DrumCategory::Perc).getSample (0, 10) * 0.334f);

    // The tom resampled: one second of 100 Hz at 44.1 kHz crosses zero upwards every 441 samples.
    const auto tom = playOne (DrumCategory::Tom, 44100);
    // Played without resampling, the 48 kHz file would show a period of 480 samples, well outside
    // the tolerance.
    EXPECT_NEAR (test::risingZeroCrossingPeriod (tom, 0, 1, 44000), 441.0, 0.5);

    // Without a source, only the General MIDI set plays.
    engine_->stop();
    engine_->sampleSource = nullptr;
    log.clear();
    playWithoutClock (set);
    EXPECT_TRUE (log.contains ("[PatternPreviewEngine]   No sample source callback set - using GM samples only"));
    EXPECT_FLOAT_EQ (playOne (DrumCategory::Kick, 64).getSample (0, 10), generalMidi (DrumCategory::Kick).getSample (0, 10) * 0.5f);
}

// A silent kick sample of the given length: within the preview cache's 60 s it plays (silence), past them it is
// never decoded and the General MIDI kick plays instead.
TEST_F (PreviewEngine, AUserSamplePastSixtySecondsIsLeftUndecodedToGeneralMidi)
{
    const struct
    {
        const char* label;
        double seconds;
        bool loaded;
    } cases[] = { { "within the bound", 59.0, true }, { "a second past it", 61.0, false }, { "forty minutes", 2400.0, false } };
    const auto file = test::makeTempFolder ("long-user-sample").getChildFile ("long.wav");
    engine_->sampleSource = [&] (DrumCategory category) { return category == DrumCategory::Kick ? file : juce::File(); };
    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (16, { 0 }) } });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        ASSERT_TRUE (test::writeSparseWav (file, 2, 44100, (juce::int64) (c.seconds * 44100)));
        test::LogCapture log;
        // Created after the file is written and before playback starts, so the growth it measures
        // covers the loading of the sample.
        const test::PeakMemoryGrowth peak;
        playWithoutClock (set);
        engine_->triggerStep (0);
        const auto out = renderDevice (*engine_, 64);
        engine_->stop();

        EXPECT_TRUE (log.contains (c.loaded ? "[PatternPreviewEngine]     -> Loaded user sample"
                                            : "[PatternPreviewEngine]     -> Failed to load, using GM"));
        EXPECT_FLOAT_EQ (out.getSample (0, 10), c.loaded ? 0.0f : generalMidi (DrumCategory::Kick).getSample (0, 10) * 0.5f);
        // Only the longest case can show up in memory. Its 105,840,000 stereo frames would take
        // about 807 MiB as floats, far over the 64 MiB bound, while the 61 second file would need
        // only about 21 MiB and pass even if decoded.
        if (c.seconds > 600.0)
        {
            EXPECT_LT (peak.bytes(), (std::size_t (64) << 20) * test::residentMemoryScale) << "never decoded";
        }
    }
}

TEST_F (PreviewEngine, TheDeviceServiceIsTheFirstRouteAndIsLeftOnStop)
{
    // Both services are registered, so the result shows precedence: the device route is taken
    // although the plug-in route is available too.
    registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
    registry_.registerService ("preview_audio", std::make_unique<PluginPreviewService>());
    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (16, { 0 }) } });
    test::LogCapture log;
    playWithoutClock (set);
    EXPECT_TRUE (engine_->isConnected());
    EXPECT_FALSE (engine_->usesPluginRoute());
    EXPECT_TRUE (log.contains ("(standalone)"));

    engine_->triggerStep (0);
    EXPECT_GT (renderDevice (*engine_, 128).getMagnitude (0, 128), 0.1f);
    engine_->stop();
    EXPECT_FALSE (engine_->isConnected());
}

TEST_F (PreviewEngine, InThePlugInTheMixerPullsTheEngineAtTheHostRate)
{
    // The registry takes ownership on the next line. The raw pointer is kept only to reach the
    // mixer, and is not used once another service is registered under the same name.
    auto* preview = new PluginPreviewService();
    registry_.registerService ("preview_audio", std::unique_ptr<IService> (preview));
    // The host rate has to be known before the engine connects, because connecting is when the
    // engine takes it over as its own rate.
    preview->setHostSampleRate (48000.0);
    preview->getMixer().prepareToPlay (256, 48000.0);

    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (16, { 0 }) } });
    playWithoutClock (set);
    EXPECT_TRUE (engine_->isConnected());
    EXPECT_TRUE (engine_->usesPluginRoute());
    EXPECT_EQ (Probe::deviceRate (*engine_), 48000.0);

    engine_->triggerStep (0);
    juce::AudioBuffer<float> out (2, 256);
    out.clear();
    preview->getMixer().getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 256));
    const auto& kick = generalMidi (DrumCategory::Kick);
    double position = 0.0;
    for (int i = 0; i < 256; ++i, position += 0.91875)
        ASSERT_FLOAT_EQ (out.getSample (1, i), interpolate (kick, position) * 0.5f) << i;

    // Destroyed while playing: it leaves the mixer first.
    engine_.reset();
    out.clear();
    preview->getMixer().getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 256));
    EXPECT_EQ (out.getMagnitude (0, 256), 0.0f);

    // A host that has not prepared yet: 44.1 kHz.
    registry_.registerService ("preview_audio", std::make_unique<PluginPreviewService>());
    engine_ = std::make_unique<PatternPreviewEngine> (&registry_);
    // Sets a rate that differs from the expected one first, so the check proves that connecting
    // replaced it with 44.1 kHz and did not just leave a default in place.
    engine_->prepareToPlay (256, 96000.0);
    engine_->setPatternSet (&set);
    engine_->connectToAudio();
    EXPECT_EQ (Probe::deviceRate (*engine_), 44100.0);
}

TEST_F (PreviewEngine, ThePlugInEntryClearsItsRegionAndFillsAtMostEightChannels)
{
    const auto fillWithGarbage = [] (juce::AudioBuffer<float>& buffer) {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 3.0f, buffer.getNumSamples());
    };
    juce::AudioBuffer<float> out (10, 300);
    fillWithGarbage (out);
    // The region covers samples 16 to 271, so samples 15 and 272 are its outer neighbours and must
    // keep the garbage value.
    engine_->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 16, 256)); // stopped: cleared all the same
    for (int c = 0; c < 10; ++c)
    {
        EXPECT_EQ (out.getMagnitude (c, 16, 256), 0.0f) << c;
        EXPECT_EQ (out.getSample (c, 15), 3.0f);
        EXPECT_EQ (out.getSample (c, 272), 3.0f);
    }

    const auto set = setOf ({ { DrumCategory::Tom, hitsAt (16, { 0 }) } });
    playWithoutClock (set);
    engine_->prepareToPlay (256, 44100.0);
    engine_->triggerStep (0);
    fillWithGarbage (out);
    engine_->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 16, 256));
    const auto& tom = generalMidi (DrumCategory::Tom);
    // Channels 0 to 7 carry the tom at its level of 0.5. Channels 8 and 9 are cleared but get no
    // signal, so they must read 0 and not the garbage value.
    for (int c = 0; c < 10; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ (out.getSample (c, 16 + i), c < 8 ? tom.getSample (0, i) * 0.5f : 0.0f) << c << " " << i;
    EXPECT_EQ (out.getSample (0, 15), 3.0f);
}

TEST_F (PreviewEngine, WithoutARouteItPlaysSilentlyAndSaysWhy)
{
    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (16, { 0 }) } });
    {
        test::LogCapture log;
        playWithoutClock (set);
        EXPECT_TRUE (engine_->isPlaying());
        EXPECT_FALSE (engine_->isConnected());
        EXPECT_TRUE (log.contains (
            "[PatternPreviewEngine] WARNING: no audio route found (neither 'audio' nor 'preview_audio' service)"));
        engine_->stop();
    }
    // A null registry is a different case from an empty one: the engine still plays without a
    // route, but logs its own warning. The new log capture keeps the first engine's messages out
    // of this check.
    engine_ = std::make_unique<PatternPreviewEngine> (nullptr);
    test::LogCapture log;
    playWithoutClock (set);
    EXPECT_TRUE (engine_->isPlaying());
    EXPECT_TRUE (log.contains ("[PatternPreviewEngine] WARNING: no service registry"));
}

TEST (PreviewEngineThreads, TheTimerTicksFromStepZeroWhileADeviceThreadRendersAndStopWaitsForIt)
{
    PatternPreviewEngine engine { nullptr };
    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (4, { 0, 1, 2, 3 }) },
                              { DrumCategory::HiHat, hitsAt (4, { 0, 2 }) } });
    std::mutex mutex;
    std::condition_variable ticked;
    std::vector<int> steps;
    // Runs on the timer's thread while the test thread reads the list, hence the mutex. It is
    // installed before start() so that step 0 is not missed.
    engine.onStep = [&] (int step) {
        const std::lock_guard lock (mutex);
        steps.push_back (step);
        ticked.notify_all();
    };
    engine.setBpm (200.0);
    engine.setPatternSet (&set);

    std::atomic<bool> rendering { true };
    std::atomic<float> loudest { 0.0f };
    // Renders before, during and after playback, so start() and stop() both happen while the
    // callback is in use.
    std::thread device ([&] {
        juce::AudioBuffer<float> out (2, 64);
        while (rendering.load())
        {
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, 64, {});
            // The separate load and store are enough because this thread is the only writer.
            loudest.store (juce::jmax (loudest.load(), out.getMagnitude (0, 64)));
            std::this_thread::yield();
        }
    });

    engine.start();
    {
        std::unique_lock lock (mutex);
        // Five ticks at 200 BPM take about 375 ms; the ten seconds only allow for a slow machine.
        // The fifth tick is needed to see the four-step pattern wrap to 0.
        ASSERT_TRUE (ticked.wait_for (lock, std::chrono::seconds (10), [&] { return steps.size() >= 5; }));
    }
    engine.stop();
    // Copies the steps right after stop() returns. The rendering goes on for a while after that,
    // so a late tick would make the list longer than this copy and fail the last check.
    const auto seen = [&] {
        const std::lock_guard lock (mutex);
        return steps;
    }();
    EXPECT_EQ (std::vector<int> (seen.begin(), seen.begin() + 5), (std::vector<int> { 0, 1, 2, 3, 0 }));
    EXPECT_EQ (Probe::activeVoices (engine), 0);
    rendering.store (false);
    device.join();
    EXPECT_GT (loudest.load(), 0.0f);
    const std::lock_guard lock (mutex);
    EXPECT_EQ (steps.size(), seen.size()); // no tick after stop returned
}

} // namespace
} // namespace tx5

namespace tx5
{
namespace
{

// Each crafted file as a user sample, in a process that could not hold its claim: the preview plays what it holds
// (or the General MIDI sound for a file it cannot read), with memory far below the claim.
class PreviewEngineClaimingSamples : public PreviewEngine, public ::testing::WithParamInterface<test::ClaimingFile>
{
};

TEST_P (PreviewEngineClaimingSamples, AUserSampleIsDecodedAsWhatItHoldsOrLeftToGeneralMidi)
{
    const auto& c = GetParam();
    const auto bytes = c.bytes();
    const auto file = test::makeTempFolder ("claimed-user-sample").getChildFile (juce::String ("claim.") + c.extension);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    engine_->sampleSource = [&] (DrumCategory category) { return category == DrumCategory::Kick ? file : juce::File(); };

    const auto set = setOf ({ { DrumCategory::Kick, hitsAt (16, { 0 }) } });
    test::LogCapture log;
    const test::PeakMemoryGrowth peak;
    {
        // The 1 GiB limit covers only loading and rendering, and is lifted at the end of the block
        // before the log and the peak are checked.
        const test::ScopedMemoryLimit limit (1u << 30);
        playWithoutClock (set);
        engine_->triggerStep (0);
        const auto out = renderDevice (*engine_, 4096);
        // Some sound is expected in either case, from the decoded sample or from the General MIDI
        // kick. The log check below tells which of the two was used.
        EXPECT_GT (out.getMagnitude (0, 4096), 0.0f);
    }
    EXPECT_LT (peak.bytes(), test::claimingFilePeakBytes);
    EXPECT_TRUE (log.contains (c.readsWhole ? "[PatternPreviewEngine]     -> Loaded user sample"
                                            : "[PatternPreviewEngine]     -> Failed to load, using GM"));
    engine_->stop();
}

INSTANTIATE_TEST_SUITE_P (Files, PreviewEngineClaimingSamples, ::testing::ValuesIn (test::claimingFiles()),
                          test::claimingFileName);

} // namespace
} // namespace tx5
