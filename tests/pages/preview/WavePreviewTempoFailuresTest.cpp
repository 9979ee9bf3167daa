#include "WavePreviewTempoFixture.h"

#include "core/root/RootWorkflowTestSupport.h"
#include "pages/preview/PreviewWorkflow.h"
#include "support/DesktopWindows.h"
#include "support/LogCapture.h"

#include <limits>

namespace tx5
{
namespace
{
constexpr double rate = 44100.0;

/** What a loop the page opens holds. */
struct LoopCase
{
    const char* name;
    bool (*write) (const juce::File&);
    float tempo; // 0: the detection failed
};

bool writeTooShortForAnyDetector (const juce::File& file)
{
    return test::writeAudioFile (file, test::makeClickTrack (120.0, rate, 1.5, 2), rate);
}

// A float WAV at 100 BPM one sample in a hundred of which is NaN: read as it is, it hid the tempo from every
// detector.
bool writeNanLoop (const juce::File& file)
{
    auto audio = test::makeClickTrack (100.0, rate, 8.0, 2);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 37; i < audio.getNumSamples(); i += 100)
            audio.setSample (c, i, std::numeric_limits<float>::quiet_NaN());
    return test::writeAudioFile (file, audio, rate, test::FixtureFormat::wav, 32);
}

class PreviewTempoOutcome : public WavePreviewTempoTest, public ::testing::WithParamInterface<LoopCase>
{
};

// The service answers audio it finds no tempo in with its default result (120 BPM, no detector's tempo), as it
// answers when it runs out of memory: the page shows that as a failed detection, with no grid at 120, and opens
// the gate. Samples that are not finite are silence to the analysis, which then finds the loop's tempo.
TEST_P (PreviewTempoOutcome, IsShownAsFoundOrAsFailed)
{
    const auto& c = GetParam();
    const auto file = test::makeTempFolder ("tempoOutcome").getChildFile ("loop.wav");
    ASSERT_TRUE (c.write (file));
    test::LogCapture logs;
    page_->loadFile (file);
    ASSERT_TRUE (test::pumpUntil ([this] { return page_->tempoReady_ && page_->spectralColorsReady_; }, 20000));

    auto& page = *page_;
    const auto chips = previewWorkflow::analysisChips (page.tempoReady_, page.detectedBpm_, page.spectralColorsReady_,
                                                       ! page.spectralColoursFailed_, 0);
    if (c.tempo > 0.0f)
    {
        EXPECT_NEAR (page.currentBeatGrid_.bpmResult.bpm, c.tempo, 1.0f);
        EXPECT_NEAR (page.getBpmEditor().getText().getDoubleValue(), c.tempo, 1.0);
        EXPECT_TRUE (chips.startsWith (juce::String::charToString ((juce::juce_wchar) 0x2713) + " ")) << chips;
        EXPECT_FALSE (logs.contains ("[Preview] BPM detection failed"));
        return;
    }
    EXPECT_EQ (page.getBpmEditor().getText(), "--");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (page.getTempoLabel (i).getText(), "Tempo " + juce::String (i + 1) + ": --");
    EXPECT_TRUE (logs.contains ("[Preview] BPM detection failed"));
    EXPECT_EQ (page.currentBeatGrid_.bpmResult.bpm, 0.0f);
    EXPECT_TRUE (page.currentBeatGrid_.beats.empty()) << "no grid is laid at the default tempo";
    EXPECT_EQ (chips, juce::String::fromUTF8 ("-- BPM   \xe2\x9c\x93 Colors ready"));
}

INSTANTIATE_TEST_SUITE_P (Loops, PreviewTempoOutcome,
                          ::testing::Values (LoopCase { "tooShortForAnyDetector", writeTooShortForAnyDetector, 0.0f },
                                             LoopCase { "nanSamples", writeNanLoop, 100.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A decode that throws or gives nothing ends the detection as one without a tempo: the BPM box and the chip do not
// wait for a result that never comes.
TEST_F (WavePreviewTempoTest, ADecodeThatThrowsOrFailsEndsTheDetectionWithoutATempo)
{
    using Decode = std::function<WavePreviewPage::TempoDecode (const juce::File&, juce::AudioBuffer<float>&, double&)>;
    const std::pair<const char*, Decode> cases[] = {
        { "throws", [] (const juce::File&, juce::AudioBuffer<float>&, double&) -> WavePreviewPage::TempoDecode
          { throw std::bad_alloc(); } },
        { "fails", [] (const juce::File&, juce::AudioBuffer<float>&, double&) { return WavePreviewPage::TempoDecode::failed; } }
    };
    for (const auto& [name, decode] : cases)
    {
        SCOPED_TRACE (name);
        WavePreviewPage::decodeForTempoForTests = decode;
        test::LogCapture logs;
        page_->loadFile (loop_);
        const auto ended = test::pumpUntil ([this] { return page_->tempoReady_ && page_->spectralColorsReady_; }, 10000);
        waitForDetachedJobs (5000);
        WavePreviewPage::decodeForTempoForTests = nullptr;
        ASSERT_TRUE (ended) << page_->getBpmEditor().getText();
        EXPECT_EQ (page_->getBpmEditor().getText(), "--");
        EXPECT_TRUE (logs.contains ("[Preview] BPM detection failed"));
        EXPECT_TRUE (page_->currentBeatGrid_.beats.empty());
        const auto chips = previewWorkflow::analysisChips (page_->tempoReady_, page_->detectedBpm_, page_->spectralColorsReady_,
                                                           ! page_->spectralColoursFailed_, 0);
        EXPECT_EQ (chips, juce::String::fromUTF8 ("-- BPM   \xe2\x9c\x93 Colors ready"));
    }
}

// A WAV of no samples at all is refused before the page takes it: a warning names it, nothing is analysed and
// the page keeps the loop it showed, with its analyses as they were.
TEST_F (WavePreviewTempoTest, AnEmptyWavIsRefusedWithAWarning)
{
    loadAndWaitForAnalyses();
    const auto loadId = page_->getLoadId();

    const auto empty = folder_.getChildFile ("empty.wav");
    ASSERT_TRUE (test::writeAudioFile (empty, test::makeSilence (2, 0), rate));
    test::LogCapture logs;
    test::AlertRecorder alerts;
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    page_->loadFile (empty);
    auto* box = test::waitForDesktopWindow<juce::AlertWindow> ("Load Failed");
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (alerts.messages, juce::StringArray ("Could not read audio file: empty.wav"));
    box->exitModalState (0);
    EXPECT_TRUE (test::windowGoes ("Load Failed"));
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    EXPECT_FALSE (logs.contains ("Starting ASYNC BPM detection"));
    EXPECT_EQ (page_->getLoadId(), loadId);
    EXPECT_NEAR (page_->currentBeatGrid_.audioLengthSec, 8.0, 0.01);
    EXPECT_TRUE (page_->tempoReady_);
    EXPECT_TRUE (page_->spectralColorsReady_);
}

} // namespace
} // namespace tx5
