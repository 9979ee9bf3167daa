#include "BrowserPageTestSupport.h"

#include "core/AudioDeviceService.h"
#include "core/InstanceServices.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceLocator.h"
#include "support/AudioFixtures.h"
#include "support/ClaimingFiles.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"
#include "support/SyntheticMouse.h"

#include <iostream>
#include <limits>
#include <optional>
#include <thread>

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

/** A page over an "audio" service without a device; tests render the master mixer themselves. */
class BrowserPreview : public test::BrowserPageFixture
{
protected:
    void SetUp() override
    {
        ServiceLocator::initialise (&registry_, &bus_);
        pageChangedId_ = bus_.subscribe ("browser.page.changed", [this] (const juce::var& payload) { pageChanges_.push_back (payload); });
        if (usePlugin())
            registry_.registerService ("preview_audio", std::make_unique<PluginPreviewService>());
        else
            registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
        page_ = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
        page_->setSize (1200, 900);
        page_->getMasterMixer().prepareToPlay (blockSize, 44100.0);
    }

    virtual bool usePlugin() const { return false; }

    juce::AudioBuffer<float> renderBlock()
    {
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        juce::AudioSourceChannelInfo info (&out, 0, blockSize);
        page_->getMasterMixer().getNextAudioBlock (info);
        return out;
    }

    /** A folder of one-shots loaded and decoded into the preview cache. */
    void loadCached (int count, double seconds = 0.05)
    {
        folder_ = test::makeOneShotFolder ("preview", count, seconds);
        loadAndWait (folder_, count);
        auto* cache = page_->getPreviewCache();
        ASSERT_TRUE (pumpUntil ([&] {
            for (const auto& file : page_->getAllFiles())
                if (! cache->isCached (file))
                    return false;
            return true;
        }));
    }

    static constexpr int blockSize = 512;
    juce::File folder_;
};

TEST_F (BrowserPreview, ACacheHitPlaysAtOnceTheSamplesOfTheFileOnBothChannels)
{
    loadCached (3);
    const auto file = page_->getAllFiles()[1];
    page_->playFileFromCache (file);
    EXPECT_TRUE (page_->isRamPlayback());
    EXPECT_TRUE (page_->isPreviewPlaying_);
    EXPECT_EQ (page_->playingIndex_, 1);

    juce::AudioBuffer<float> fixture;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (file, fixture, rate));
    const auto out = renderBlock();
    for (int i = 0; i < blockSize; i += 37)
    {
        EXPECT_FLOAT_EQ (out.getSample (0, i), fixture.getSample (0, i)) << i;
        EXPECT_FLOAT_EQ (out.getSample (1, i), fixture.getSample (0, i)) << i;
    }

    // A second click restarts it from the start.
    renderBlock();
    page_->playFileFromCache (file);
    EXPECT_EQ (page_->getBufferSource().getPosition(), 0);
}

TEST_F (BrowserPreview, LoopOnRepeatsTheCachedSampleAndLoopOffStopsIt)
{
    loadCached (1, 0.01); // 441 samples
    auto& toggle = page_->getPreviewLoopToggle();
    toggle.setToggleState (true, juce::dontSendNotification);
    toggle.onClick();
    const auto file = page_->getAllFiles()[0];
    page_->playFileFromCache (file);
    juce::AudioBuffer<float> fixture;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (file, fixture, rate));
    const auto out = renderBlock();
    EXPECT_FLOAT_EQ (out.getSample (0, 441 + 5), fixture.getSample (0, 5));
    EXPECT_TRUE (page_->getBufferSource().isPlaying());

    toggle.setToggleState (false, juce::dontSendNotification);
    toggle.onClick();
    renderBlock();
    EXPECT_FALSE (page_->getBufferSource().isPlaying());
    page_->timerCallback();
    EXPECT_FALSE (page_->isPreviewPlaying_);
    EXPECT_TRUE (page_->markerActive_); // the stopped tile keeps a fading marker
}

/** Stands in for an audio device: pulls the page's master mixer block after block on a thread of its own
    while it lives, and keeps the loudest sample it rendered. */
class RenderingDevice
{
public:
    RenderingDevice (juce::AudioSource& output, int blockSize) : output_ (output), blockSize_ (blockSize)
    {
        thread_ = std::thread ([this]
                               {
                                   juce::AudioBuffer<float> out (2, blockSize_);
                                   while (! stop_)
                                   {
                                       out.clear();
                                       juce::AudioSourceChannelInfo info (&out, 0, blockSize_);
                                       output_.getNextAudioBlock (info);
                                       peak_.store (juce::jmax (peak_.load(), out.getMagnitude (0, blockSize_)));
                                       juce::Thread::sleep (2); // about five times real time
                                   }
                               });
    }

    ~RenderingDevice()
    {
        stop_ = true;
        thread_.join();
    }

    float peak() const { return peak_.load(); }

private:
    juce::AudioSource& output_;
    const int blockSize_;
    std::atomic<bool> stop_ { false };
    std::atomic<float> peak_ { 0.0f };
    std::thread thread_;
};

class StreamedPreviewStop : public BrowserPreview, public ::testing::WithParamInterface<bool>
{
};

TEST_P (StreamedPreviewStop, ASecondClickStopsAStreamedPreviewWithoutWaitingASecond)
{
    const auto pulled = GetParam();
    const auto file = test::makeTempFolder ("disk").getChildFile ("stream.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (330.0, 44100.0, 10.0, 1, 0.5f), 44100.0));

    test::LogCapture logs;
    page_->playFileFromCache (file);
    EXPECT_TRUE (logs.contains ("Cache miss - falling back to disk load"));
    ASSERT_TRUE (pumpUntil ([&] { return page_->getTransport().isPlaying(); }));
    EXPECT_EQ (page_->getCurrentPreviewFile(), file);
    EXPECT_FALSE (page_->isPreviewPlaying_); // not a tile of the list: no progress shown
    // Without a device nothing prepares the graph when the player gets it back: the test stands in for the device.
    page_->getMasterMixer().prepareToPlay (blockSize, 44100.0);

    std::optional<RenderingDevice> device;
    if (pulled)
    {
        device.emplace (page_->getMasterMixer(), blockSize);
        ASSERT_TRUE (pumpUntil ([&] { return device->peak() > 0.3f; }));
    }

    // Same file while it plays: toggle-stop. JUCE's transport waits up to a second in stop() for a block that
    // sees it; stopped after the graph was detached, it got none and the click hung for that second.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    page_->playFile (file);
    ASSERT_TRUE (pumpUntil ([&] { return logs.contains ("===== TOGGLE STOP COMPLETED ====="); }));
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    RecordProperty ("stopMs", juce::String (elapsedMs, 1).toStdString());
    std::cout << "[ streamed preview stop ] " << (pulled ? "device pulling" : "no device") << ": " << elapsedMs << " ms\n";
    EXPECT_LT (elapsedMs, 900.0); // the hang took JUCE's whole second
    EXPECT_FALSE (page_->getTransport().isPlaying());
    EXPECT_FALSE (page_->isTransitionInProgress());
    device.reset();
}

INSTANTIATE_TEST_SUITE_P (Outlets, StreamedPreviewStop, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? std::string ("DevicePulling") : std::string ("NoDevice"); });

TEST_F (BrowserPreview, OnlyTheLastOfSeveralQuickClicksPlays)
{
    const auto folder = test::makeTempFolder ("quick");
    juce::Array<juce::File> files;
    for (int i = 0; i < 3; ++i)
    {
        files.add (folder.getChildFile ("q" + juce::String (i) + ".wav"));
        ASSERT_TRUE (test::writeAudioFile (files.getLast(), test::makeSine (200.0 + 100 * i, 44100.0, 0.5), 44100.0));
    }

    test::LogCapture logs;
    page_->playFile (files[0]);
    EXPECT_TRUE (page_->isTransitionInProgress());
    page_->playFile (files[1]);
    page_->playFile (files[2]);
    ASSERT_TRUE (pumpUntil ([&] { return logs.contains ("===== PLAYBACK STARTED: " + files[2].getFullPathName()); }));
    pumpMessages (50);
    EXPECT_EQ (page_->getCurrentPreviewFile(), files[2]);
    EXPECT_FALSE (logs.contains ("PLAYBACK STARTED: " + files[1].getFullPathName()));
    EXPECT_EQ (logs.count ("===== PLAYBACK STARTED: " + files[2].getFullPathName()), 1);
}

TEST_F (BrowserPreview, ACacheHitDuringATransitionPlaysAtOnceAndDropsTheQueuedFile)
{
    loadCached (2);
    const auto other = test::makeTempFolder ("other").getChildFile ("far.wav");
    ASSERT_TRUE (test::writeAudioFile (other, test::makeSine (500.0, 44100.0, 0.3), 44100.0));

    test::LogCapture logs;
    page_->playFile (other);
    page_->playFile (other.getSiblingFile ("missing.wav")); // queued while the transition runs
    page_->playFileFromCache (page_->getAllFiles()[0]);
    EXPECT_TRUE (logs.contains ("Interrupting transition for instant cache playback"));
    EXPECT_TRUE (page_->getBufferSource().isPlaying());
    ASSERT_TRUE (pumpUntil ([&] { return ! page_->isTransitionInProgress(); }));
    EXPECT_FALSE (logs.contains ("Switching to queued file"));
}

TEST_F (BrowserPreview, OneShotsShareTheCachedBufferAndArePrunedWhenFinished)
{
    loadCached (1, 0.005);
    const auto file = page_->getAllFiles()[0];
    page_->triggerOneShot (file, 1.0f, 0.0f);
    page_->triggerOneShot (file, 1.0f, 1.0f);
    EXPECT_EQ (page_->getNumActiveOneShots(), 2);
    const auto out = renderBlock();
    juce::AudioBuffer<float> fixture;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (file, fixture, rate));
    // Pan 0 on the left only, pan 1 on the right only: each side holds exactly one voice.
    EXPECT_NEAR (out.getSample (0, 50), fixture.getSample (0, 50), 1.0e-5f);
    EXPECT_NEAR (out.getSample (1, 50), fixture.getSample (0, 50), 1.0e-5f);
    page_->timerCallback();
    EXPECT_EQ (page_->getNumActiveOneShots(), 0);

    page_->triggerOneShot (file.getSiblingFile ("none.wav"), 1.0f, 0.5f);
    EXPECT_EQ (page_->getNumActiveOneShots(), 0);
}

// A FLAC whose header claims two billion samples in a few hundred bytes, in a process that could not hold the
// claim: a one-shot, read from disk since the cache passes over so long a claim, plays what it holds.
TEST_F (BrowserPreview, AOneShotOfAFlacClaimingBillionsOfSamplesPlaysWhatItHolds)
{
    folder_ = test::makeTempFolder ("claimedOneShot");
    const auto file = folder_.getChildFile ("claim.flac");
    const auto bytes = test::makeFlacClaimingSamples (2000, std::numeric_limits<int>::max());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    const test::ScopedMemoryLimit limit (1u << 30);
    page_->triggerOneShot (file, 1.0f, 0.5f);
    ASSERT_EQ (page_->getNumActiveOneShots(), 1);
    auto sound = 0.0f;
    for (int block = 0; block < 2000 / blockSize + 1; ++block)
        sound = juce::jmax (sound, renderBlock().getMagnitude (0, blockSize));
    EXPECT_GT (sound, 0.1f);
    page_->timerCallback();
    EXPECT_EQ (page_->getNumActiveOneShots(), 0) << "the voice ends with the file's audio";
}

// A minute of a 255-channel Ogg is a few kilobytes that would decode to 2.7 GB over its channels: a click on its
// sequencer row's name plays it as its first two channels, within the one-shot's bound.
TEST_F (BrowserPreview, ARowNameClickOnAManyChannelOggPlaysItsFirstTwoChannels)
{
    folder_ = test::makeTempFolder ("manyChannels");
    const auto file = folder_.getChildFile ("wide.ogg");
    const auto bytes = test::makeLongOgg (255, 60.0);
    ASSERT_FALSE (bytes.isEmpty());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    auto& sequencer = *page_->getStepSequencer();
    sequencer.setSize (800, 300);
    sequencer.assignSampleToRow (0, file);

    const test::PeakMemoryGrowth peak;
    {
        const test::ScopedMemoryLimit limit (1u << 30);
        test::click (sequencer, { 60, sequencer.rowHeaderBounds (0).getCentreY() });
        ASSERT_EQ (page_->getNumActiveOneShots(), 1);
    }
    EXPECT_LT (peak.bytes(), test::claimingFilePeakBytes);

    // Past the decoder's first block, both output channels carry the tone of the file's first two.
    juce::AudioBuffer<float> heard;
    for (int block = 0; block < 8; ++block)
        heard = renderBlock();
    EXPECT_GT (heard.getMagnitude (0, 0, blockSize), 0.05f);
    EXPECT_GT (heard.getMagnitude (1, 0, blockSize), 0.05f);
}

// A sample the cache passes over as too long, here an honest 4 GB WAV in a process that could not hold it: a
// click on its sequencer row's name and a roll preview of it read and play its first 60 s only.
TEST_F (BrowserPreview, ALongSampleAuditionedOnItsRowOrRolledPlaysOnlyTheBoundsLength)
{
    folder_ = test::makeTempFolder ("longAudition");
    const auto file = folder_.getChildFile ("huge.wav");
    ASSERT_TRUE (test::writeSparseWav (file, 2, 44100, test::largestStereoWavFrames));
    std::vector<std::function<void()>> delayed;
    page_->setClock ([] { return 0.0; }, [&] (int, std::function<void()> call) { delayed.push_back (std::move (call)); });
    auto& sequencer = *page_->getStepSequencer();
    sequencer.setSize (800, 300);
    sequencer.assignSampleToRow (0, file);
    StepData roll;
    roll.active = true;
    roll.rollStyle = 1;
    roll.rollCount = 2;

    test::LogCapture logs;
    const test::PeakMemoryGrowth peak;
    {
        const test::ScopedMemoryLimit limit (1u << 30);
        test::click (sequencer, { 60, sequencer.rowHeaderBounds (0).getCentreY() });
        ASSERT_EQ (page_->getNumActiveOneShots(), 1);
        page_->triggerRollPreview (file, roll);
        ASSERT_EQ (delayed.size(), 1u);
        delayed.front()();
        EXPECT_EQ (page_->getNumActiveOneShots(), 3);
    }
    EXPECT_LT (peak.bytes(), test::claimingFilePeakBytes);
    EXPECT_EQ (logs.count ("[SampleBrowserPage] triggerOneShot: playing the first 60 s of huge.wav"), 3);

    const auto boundBlocks = 60 * 44100 / blockSize;
    for (int block = 0; block < boundBlocks - 1; ++block)
        renderBlock();
    page_->timerCallback();
    EXPECT_EQ (page_->getNumActiveOneShots(), 3) << "each plays the bound's length";
    renderBlock();
    renderBlock();
    page_->timerCallback();
    EXPECT_EQ (page_->getNumActiveOneShots(), 0) << "and no longer";
}

TEST_F (BrowserPreview, LeavingThePageSilencesItAndTheNextClickReattaches)
{
    loadCached (2);
    page_->playFileFromCache (page_->getAllFiles()[0]);
    EXPECT_TRUE (page_->getAudioEngine().isConnected());
    page_->stopBackgroundWork();
    EXPECT_FALSE (page_->getAudioEngine().isConnected());
    EXPECT_FALSE (page_->isPreviewPlaying_);
    EXPECT_FALSE (page_->getBufferSource().isPlaying());
    ASSERT_TRUE (pumpUntil ([&] { return ! page_->isTransitionInProgress(); }));

    page_->getMasterMixer().prepareToPlay (blockSize, 44100.0);
    page_->playFileFromCache (page_->getAllFiles()[1]);
    EXPECT_TRUE (page_->getAudioEngine().isConnected());
    EXPECT_GT (renderBlock().getMagnitude (0, blockSize), 0.1f);
}

TEST_F (BrowserPreview, TheSequencerStaysInTheMasterMixer)
{
    auto* sequencer = page_->getSequencerEngine();
    ASSERT_NE (sequencer, nullptr);
    page_->playFile (test::makeTempFolder ("none").getChildFile ("gone.wav"));
    EXPECT_TRUE (page_->getAudioEngine().isConnected());
    EXPECT_EQ (page_->getAudioEngine().player_.getCurrentSource(), &page_->getMasterMixer());
}

class BrowserPreviewInPlugin : public BrowserPreview
{
protected:
    bool usePlugin() const override { return true; }
};

TEST_F (BrowserPreviewInPlugin, RoutesTheMasterMixerIntoThePreviewServiceAndPlaysThere)
{
    EXPECT_TRUE (page_->isPluginRouted());
    EXPECT_FALSE (page_->getAudioEngine().isConnected());
    loadCached (1);
    auto* service = registry_.getAs<PluginPreviewService> ("preview_audio");
    service->getMixer().prepareToPlay (blockSize, 44100.0);
    page_->playFileFromCache (page_->getAllFiles()[0]);

    juce::AudioBuffer<float> out (2, blockSize);
    out.clear();
    juce::AudioSourceChannelInfo info (&out, 0, blockSize);
    service->getMixer().getNextAudioBlock (info);
    EXPECT_GT (out.getMagnitude (0, blockSize), 0.1f);

    page_->stopBackgroundWork();
    EXPECT_FALSE (page_->isPluginRouted());
    page_.reset();
    pumpMessages (100); // the background cleanup owns what it touches
}

} // namespace
} // namespace tx5
