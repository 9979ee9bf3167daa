/*
 * Takes one song through a whole S-Mode session, with no stub runner put into the service:
 * separation, tempo, segments, notes, playback, drag-out and back. The fixture hands the service
 * to the registry before any root component is made, so the page, the MIDI engine and the test
 * work on one model. The steps build on each other: the segment that carries note 36 is the one
 * played and then dragged. Going back comes last, because it empties that model.
 */
#include "RootWorkflowTestSupport.h"

#include "core/AudioFormats.h"
#include "core/platform/ExternalFileDrag.h"
#include "core/platform/UserFolders.h"
#include "separation/SModeService.h"
#include "support/SyntheticMouse.h"

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

const juce::File modelsDir (TX5_TEST_MODELS_DIR);

// Takes the place of the platform's file drag for as long as it lives, so it must exist before the
// mouse events that start a drag.
class DragRecorder final : public ExternalFileDrag
{
public:
    DragRecorder() { ExternalFileDrag::setInstanceForTesting (this); }
    ~DragRecorder() override { ExternalFileDrag::setInstanceForTesting (nullptr); }

    bool dragFiles (const juce::StringArray& files, bool, juce::Component*, std::function<void()>) override
    {
        drags.addArray (files);
        return true;
    }

    juce::StringArray drags;
};

class RootSModeEndToEnd : public test::RootWorkflowFixture
{
protected:
    void SetUp() override
    {
        RootWorkflowFixture::SetUp();
        auto service = std::make_unique<SModeService> (&bus_);
        // Taken before the move gives ownership to the registry; the pointer is good only while
        // the registry keeps the service.
        smode_ = service.get();
        registry_.registerService ("smode", std::move (service));
        smode_->initialise();
    }

    SModeService* smode_ = nullptr;
};

TEST_F (RootSModeEndToEnd, ASongBecomesFourNotedRowsThatPlayAndDragOutUntilBack)
{
    const auto models = getUserDataFolder().getChildFile ("models");
    ASSERT_TRUE (models.createDirectory());
    // The test model has to be in place under this name before the song is chosen, and the test
    // deletes it at its end.
    ASSERT_TRUE (modelsDir.getChildFile ("separation_scaled_sources.onnx").copyFileTo (models.getChildFile ("htdemucs.onnx")));
    const auto song = folder_.getChildFile ("Road Song.wav");
    // Bursts half a second apart make 120 beats a minute, so the wait for a tempo above zero has
    // something to find.
    ASSERT_TRUE (test::writeAudioFile (song, test::makeNoiseBursts ({ 0.1, 0.6, 1.1 }, 0.2, 44100.0, 1.5, 2, 0.6f), 44100.0));

    auto root = makeRoot();
    DragRecorder recorder;
    homeOf (*root).selectProcessMode (3);
    ASSERT_TRUE (homeOf (*root).onFileSelected);
    homeOf (*root).onFileSelected (song);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::smodePage; }, 60000));
    auto& page = *dynamic_cast<SModePage*> (root->getPage (RootComponent::smodePage));
    ASSERT_EQ (page.getNumStemViews(), 4);
    ASSERT_TRUE (pumpUntil ([&] { return page.getBpm() > 0.0; }, 20000));

    page.autoSegmentMenuChosen (2);
    EXPECT_EQ (page.getAutoModeButton().getButtonText(), "Auto: Bar");
    page.getAutoModeButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return smode_->model.getNumSegments (0) > 0; }, 2000));
    page.startQuickAssign (1);
    ASSERT_TRUE (pumpUntil ([&] { return page.getQuickAssignButton().isEnabled(); }, 5000));
    const auto withNote36 = smode_->model.findSegmentsByNote (36);
    ASSERT_EQ (withNote36.size(), 1u);
    const auto [stem, segment] = withNote36.front();

    midi_->prepareToPlay (512, 44100.0);
    midi_->handleNoteOn (1, 36, 1.0f);
    juce::AudioBuffer<float> block (2, 512);
    // No audio device runs here, so each poll renders a block itself and then delivers the events;
    // the highlight can only follow from both.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                midi_->getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 512)); // the audio thread's turn
                                midi_->deliverPendingEvents();
                                return page.getStemView (stem)->getHighlights().count (segment) > 0;
                            },
                            2000));
    midi_->handleNoteOff (1, 36);

    test::saveSnapshot (page, test::makeTempFolder ("smode_shots").getChildFile ("smode_road_notes.png"));

    auto& view = *page.getStemView (stem);
    const auto& seg = smode_->model.stems[(size_t) stem].segments[(size_t) segment];
    // The middle of the segment in seconds: samples 0 to 44100 at 44100 Hz give 0.5, so the press
    // lands inside it.
    const int x = view.secondsToX ((double) (seg.startSample + seg.endSample) / 2.0 / smode_->model.sampleRate);
    const juce::Point<int> press (x, view.getHeight() / 2), moved (x + 9, view.getHeight() / 2);
    view.mouseDown (test::makeMouseEvent (view, press, press));
    view.mouseDrag (test::makeMouseEvent (view, moved, press, juce::ModifierKeys::leftButtonModifier, true));
    // The drag may start after mouseDrag has returned, so the button stays down until the recorder
    // has its one file.
    ASSERT_TRUE (pumpUntil ([&] { return recorder.drags.size() == 1; }, 5000));
    view.mouseUp (test::makeMouseEvent (view, moved, press));
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (recorder.drags[0])));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, seg.endSample - seg.startSample);

    page.showMidiLearnOverlay (0, 0, "Vocals");
    test::saveSnapshot (page, test::makeTempFolder ("smode_shots").getChildFile ("smode_road_learn.png"));
    page.getMidiLearnOverlay().dismiss();

    ASSERT_TRUE (page.onBack);
    // This empties the stems that seg refers into, so seg must not be read from here on.
    page.onBack();
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_FALSE (smode_->hasAudio.load());
    EXPECT_TRUE (smode_->model.stems.empty());
    EXPECT_EQ (midi_->getSModeModel(), nullptr);
    models.getChildFile ("htdemucs.onnx").deleteFile();
}

} // namespace
} // namespace tx5
