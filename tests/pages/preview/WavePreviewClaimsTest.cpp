#include "pages/preview/WavePreviewPage.h"

#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "core/InstanceServices.h"
#include "core/ServiceRegistry.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <limits>

namespace tx5
{

namespace
{
/** A few bytes whose header claims gigabytes of audio. */
struct ClaimedFile
{
    const char* name;
    const char* extension;
    juce::MemoryBlock (*bytes)();
    double heldSeconds;      // what the file holds; below 0: no format reads it
    double readAheadSeconds; // what a reader may add past it (a decoder that reads ahead, a bound by bytes)
    bool readsWhole = true;  // false: a whole read fails where the audio stops short of the claim, as a cut file's
};

juce::MemoryBlock corpusSeed (const char* target, const char* name)
{
    juce::MemoryBlock bytes;
    juce::File (TX5_SOURCE_DIR).getChildFile ("tests/fuzz/corpus").getChildFile (target).getChildFile (name).loadFileAsData (bytes);
    return bytes;
}

// Each claim is gigabytes; the page's own work on such a file is a few megabytes.
constexpr std::size_t peakAllowance = ((std::size_t) 256 << 20) * test::residentMemoryScale;

std::ostream& operator<< (std::ostream& out, const ClaimedFile& c)
{
    return out << c.name;
}

class ClaimedFiles : public ::testing::TestWithParam<ClaimedFile>
{
protected:
    void SetUp() override
    {
        folder_ = test::makeTempFolder ("claims");
        const auto& c = GetParam();
        file_ = folder_.getChildFile (juce::String ("claim.") + c.extension);
        const auto bytes = c.bytes();
        ASSERT_GT (bytes.getSize(), 0u);
        ASSERT_TRUE (file_.replaceWithData (bytes.getData(), bytes.getSize()));
        loop_ = folder_.getChildFile ("loop.wav");
        ASSERT_TRUE (test::writeAudioFile (loop_, test::makeClickTrack (120.0, 22050.0, 2.0, 2), 22050.0));
    }

    void TearDown() override
    {
        waitForDetachedJobs (20000);
        test::pumpMessages (20);
    }

    bool refused() const { return GetParam().heldSeconds < 0.0; }
    bool failsInABatch() const { return refused() || ! GetParam().readsWhole; }

    /** Within what the file holds, up to what its reader may add (and a thumbnail's rounding up to its blocks). */
    void expectHeld (double seconds, const char* what) const
    {
        const auto& c = GetParam();
        EXPECT_GE (seconds, c.heldSeconds - 0.005) << what;
        EXPECT_LE (seconds, c.heldSeconds + c.readAheadSeconds + 0.005) << what;
    }

    static bool allAnalysed (WavePreviewPage& page)
    {
        return test::pumpUntil ([&page]
        {
            for (const auto& r : page.getBatch().copyRecords())
                if (r.processingStatus < BatchFileState::complete)
                    return false;
            return page.getBatch().runningWorkers() == 0;
        }, 20000);
    }

    juce::File folder_, file_, loop_;
};
} // namespace

// The whole road of the page on such a file: load, colours, Select All, TEMPO, PROCESS with the limiter's render.
TEST_P (ClaimedFiles, ThePreviewWithSelectAllAndTheLimiterTakesWhatTheFileHolds)
{
    WavePreviewPage page (InstanceServices::fromLocator());
    page.setSize (1100, 750);
    test::pumpMessages (20);

    const test::ScopedMemoryLimit limit ((std::size_t) 1 << 30);
    const test::PeakMemoryGrowth peak;
    page.loadFile (file_);
    if (refused())
    {
        ASSERT_TRUE (waitForDetachedJobs (20000));
        test::pumpMessages (20);
        EXPECT_EQ (page.getChainOutput(), nullptr);
        page.getSelectAllButton().onClick(); // at once: a triggered click waits for the message loop
        EXPECT_EQ (page.getAudioLengthSec(), 0.0);
        EXPECT_EQ (page.selectionEnd_, 0.0);
        EXPECT_FALSE (page.getContinueButton().isEnabled());
    }
    else
    {
        // A compressed file's Select All waits for the end of its walk (called at once: a triggered click
        // would wait for the message loop).
        page.getSelectAllButton().onClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return page.spectralColorsReady_; }, 20000));
        expectHeld (page.getAudioLengthSec(), "the page's length");
        expectHeld (page.getVisibleEndTime(), "the view");
        // One colour per 10 ms of what the walk read, plus one.
        EXPECT_LE ((double) page.getSpectralColours().size(), page.getAudioLengthSec() * 100.0 + 2.0);

        EXPECT_EQ (page.selectionStart_, 0.0);
        EXPECT_EQ (page.selectionEnd_, page.getAudioLengthSec());

        page.onContinueClicked();
        ASSERT_EQ (page.currentStep_, WavePreviewPage::stepTempo);
        EXPECT_EQ (page.lockedSelectionEnd_, page.getAudioLengthSec());
        page.getTempoControls().tempoSlider.setValue (120.0, juce::sendNotificationSync); // the grid of the slider
        EXPECT_EQ (page.currentBeatGrid_.audioLengthSec, page.getAudioLengthSec());
        EXPECT_LE ((double) page.currentBeatGrid_.beats.size(), page.getAudioLengthSec() * 2.0 + 1.0);
        page.tempoReady_ = true; // no tempo service here
        page.onContinueClicked();
        ASSERT_EQ (page.currentStep_, WavePreviewPage::stepProcess);

        page.getStep25Controls().toggles[(size_t) Step25Controls::limiterToggle]->triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return page.processedReady_ && ! page.processingInProgress_; }, 20000));
        expectHeld (page.getProcessedThumbnailLength(), "the limiter's render");
    }
    EXPECT_LT (peak.bytes(), peakAllowance) << "peak available: " << peak.isAvailable();
}

// A batch of it and a real loop: every duration, beat list and "Select All (All Songs)" render follows what the
// files hold.
TEST_P (ClaimedFiles, ABatchWithSelectAllOnAllSongsTakesWhatEachFileHolds)
{
    EventBus bus; // the batch workers find tempos and build beat lists
    WavePreviewPage page (test::locatorServicesWith (bus));
    page.setSize (1100, 750);
    test::pumpMessages (20);

    const test::ScopedMemoryLimit limit ((std::size_t) 1 << 30);
    const test::PeakMemoryGrowth peak;
    page.loadMultipleFiles ({ file_, loop_ });
    page.getSelectAllOnAllButton().triggerClick();
    ASSERT_TRUE (allAnalysed (page));
    test::pumpMessages (20);

    auto records = page.getBatch().copyRecords();
    ASSERT_EQ (records.size(), 2u);
    EXPECT_NEAR (records[1].duration, 2.0, 0.001);
    EXPECT_NEAR (records[1].lockedSelectionEnd, 2.0, 0.001);
    if (failsInABatch())
    {
        EXPECT_EQ (records[0].processingStatus, BatchFileState::failed);
    }
    else
    {
        const auto& r = records[0];
        ASSERT_EQ (r.processingStatus, BatchFileState::complete);
        expectHeld (r.duration, "the batch duration");
        EXPECT_EQ (r.lockedSelectionEnd, r.duration);
        EXPECT_EQ (r.beatGrid.audioLengthSec, r.duration);
        const double bpm = r.beatGrid.bpmResult.bpm;
        EXPECT_LE ((double) r.beatGrid.beats.size(), r.duration * bpm / 60.0 + 1.0);
        // The shown file's own Select All waited for the same length.
        EXPECT_EQ (page.lockedSelectionEnd_, r.duration);
    }

    // Every song rendered through its limiter.
    page.processingParams_.limiter.enabled = true;
    page.getBatch().editRecord (1, [] (BatchFileState& r) { r.preSliceParams.limiter.enabled = true; });
    const auto items = page.exportBatch();
    ASSERT_EQ (items.size(), failsInABatch() ? 1u : 2u);
    for (const auto& item : items)
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        ASSERT_TRUE (test::readAudioFile (item.exportedFile, audio, rate)) << item.name;
        const double seconds = audio.getNumSamples() / rate;
        if (item.sourceFile == loop_)
            EXPECT_NEAR (seconds, 2.0, 0.01);
        else
            expectHeld (seconds, "the batch render");
    }
    EXPECT_LT (peak.bytes(), peakAllowance) << "peak available: " << peak.isAvailable();
}

INSTANTIATE_TEST_SUITE_P (
    Files, ClaimedFiles,
    ::testing::Values (
        // 1 s at 44.1 kHz whose STREAMINFO claims 2^31 - 1 samples.
        ClaimedFile { "flac_claiming_2g_samples", "flac", [] { return test::makeFlacClaimingSamples (44100, std::numeric_limits<int>::max()); }, 1.0, 0.0 },
        // Eight frames whose data chunk claims 4 GB; the reader bounds it by the file's bytes.
        ClaimedFile { "wav_data_claiming_4g", "wav", [] { return test::makeWavClaimingChunk ("data", 0xfffffff0u); }, 8.0 / 44100.0, 64.0 / 44100.0 },
        // 0.2 s at 22.05 kHz whose granule claims 2^31 samples; JUCE's Vorbis reader decodes ahead.
        ClaimedFile { "ogg_granule_claiming_2g_samples", "ogg", [] { return corpusSeed ("OggReaderFuzz", "granule_claiming_2g_samples.ogg"); }, 0.2, (2048.0 + 4096.0 + 256.0) / 22050.0 },
        ClaimedFile { "rf64_sampler_chunk_claiming_4g", "wav", [] { return test::makeRf64WithHugeSamplerChunk(); }, -1.0, 0.0 },
        // 0.05 s of LAME whose "Info" tag claims 1.2e9 frames; the encoder's last frames come through.
        ClaimedFile { "mp3_info_tag_claiming_1200m_frames", "mp3", [] { return test::makeMp3ClaimingFrames (1200000000u); }, 0.05, 3.0 * 1152.0 / 44100.0,
                      false },
        ClaimedFile { "wav_at_1_hz", "wav", [] { return test::makeWavAtRate (1, 20000); }, -1.0, 0.0 },
        ClaimedFile { "ogg_255_channels_claiming_2g_samples", "ogg", [] { return test::makeOggClaimingChannels (255, 2000, std::numeric_limits<int>::max()); },
                      2000.0 / 44100.0, (2048.0 + 4096.0 + 256.0) / 44100.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

// Until its walk ends a compressed file's length is only its header's claim: Select All waits for the real one,
// and a drag over the claimed view meanwhile stands, kept within the audio once that is known.
TEST (WavePreviewSelectAll, ACompressedFileWaitsForItsLengthAndADragMeanwhileStands)
{
    const auto file = test::makeTempFolder ("selectall").getChildFile ("claim.flac");
    const auto bytes = test::makeFlacClaimingSamples (44100, std::numeric_limits<int>::max());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    WavePreviewPage page (InstanceServices::fromLocator());
    page.setSize (1100, 750);

    page.loadFile (file);
    page.getSelectAllButton().onClick(); // at once: a triggered click waits for the message loop
    EXPECT_EQ (page.selectionEnd_, 0.0);
    EXPECT_FALSE (page.getContinueButton().isEnabled());
    ASSERT_TRUE (test::pumpUntil ([&] { return page.spectralColorsReady_; }));
    EXPECT_DOUBLE_EQ (page.selectionEnd_, 1.0);
    EXPECT_TRUE (page.getContinueButton().isEnabled());

    page.loadFile (file);
    page.getSelectAllButton().onClick(); // at once: a triggered click waits for the message loop
    const auto area = page.getWaveformArea();
    const auto at = [&page, &area] (int x)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> where ((float) x, (float) area.getCentreY());
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &page, &page, now, where, now, 1, false);
    };
    page.mouseDown (at (area.getX()));
    page.mouseDrag (at (area.getRight() - 1));
    const double dragged = page.selectionEnd_;
    ASSERT_TRUE (test::pumpUntil ([&] { return page.spectralColorsReady_; }));
    EXPECT_EQ (page.selectionStart_, 0.0);
    EXPECT_DOUBLE_EQ (page.selectionEnd_, juce::jmin (dragged, 1.0));
    EXPECT_LE (page.getVisibleEndTime(), 1.0 + 1.0e-9);
    waitForDetachedJobs (20000);
    test::pumpMessages (20);
}

namespace
{
/** A page of its own registry, so a test can wait for the jobs it starts and no others. */
class SpectralWalkStop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = test::makeTempFolder ("walk");
        // Twenty minutes: its walk takes far longer than a load.
        long_ = folder_.getChildFile ("long.wav");
        ASSERT_TRUE (test::writeAudioFile (long_, test::makeSine (200.0, 8000.0, 1200.0, 1, 0.3f), 8000.0));
        short_ = folder_.getChildFile ("short.wav");
        ASSERT_TRUE (test::writeAudioFile (short_, test::makeSine (200.0, 8000.0, 1.0, 1, 0.3f), 8000.0));
        services_ = InstanceServices::fromLocator();
        services_.registry = &registry_;
        page_ = std::make_unique<WavePreviewPage> (services_);
        page_->setSize (1100, 750);
    }

    void TearDown() override
    {
        page_.reset();
        waitForDetachedJobsOf (&registry_, 60000);
        test::pumpMessages (20);
    }

    /** Loads the long file and waits until its walk has begun. */
    void startLongWalk()
    {
        page_->loadFile (long_);
        ASSERT_TRUE (test::pumpUntil ([this] { return logs_.contains ("[Preview] Spectral thread: Starting analysis..."); }));
    }

    test::LogCapture logs_;
    ServiceRegistry registry_;
    InstanceServices services_;
    juce::File folder_, long_, short_;
    std::unique_ptr<WavePreviewPage> page_;
};
} // namespace

TEST_F (SpectralWalkStop, AnotherLoadStopsTheWalkOfTheFileBefore)
{
    startLongWalk();
    page_->loadFile (short_);
    ASSERT_TRUE (test::pumpUntil ([this] { return page_->spectralColorsReady_; }));
    // The instance's own bound at close: the stopped walk is long over by then.
    ASSERT_TRUE (waitForDetachedJobsOf (&registry_, detachedJobsShutdownTimeoutMs));
    EXPECT_TRUE (logs_.contains ("[Preview] Spectral thread: stopped after"));
    EXPECT_FALSE (logs_.contains ("[Preview] Spectral thread: 120001 slices, done"));
    EXPECT_EQ (page_->getSpectralColours().size(), 101u);
    EXPECT_DOUBLE_EQ (page_->getAudioLengthSec(), 1.0);
}

TEST_F (SpectralWalkStop, ThePageGoingOrGoingHomeStopsIt)
{
    startLongWalk();
    page_->resetPreview();
    ASSERT_TRUE (waitForDetachedJobsOf (&registry_, detachedJobsShutdownTimeoutMs));
    EXPECT_TRUE (logs_.contains ("[Preview] Spectral thread: stopped after"));

    logs_.clear();
    startLongWalk();
    page_.reset();
    ASSERT_TRUE (waitForDetachedJobsOf (&registry_, detachedJobsShutdownTimeoutMs));
    EXPECT_TRUE (logs_.contains ("[Preview] Spectral thread: stopped after"));
}

} // namespace tx5
