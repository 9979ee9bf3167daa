/*
 * Plays a whole run of the program from a file drop to playable notes, once for a full song and
 * once for a drum loop. The song passes through the stem dialog, separation, preview and slicing;
 * the loop goes straight to the preview and is then sliced. Both runs end in the same browser
 * check, which compares the tiles with the slots of the MIDI service. Work runs while messages are
 * pumped, so each step waits for the page or state it needs before it reads anything.
 */
#include "RootWorkflowTestSupport.h"

#include "core/platform/UserFolders.h"

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

/** Songs and loops dropped on the home page, through the real pages and services, with the contract
    separation model standing in for the real one. */
class MainRoad : public test::RootWorkflowFixture
{
protected:
    bool scriptedSeparation() const override { return false; }

    void SetUp() override
    {
        // Comes before the base SetUp so that the model is in place when the fixture starts. If it
        // fails, ASSERT returns from here and GoogleTest skips the test body.
        ASSERT_TRUE (test::installContractSeparationModel());
        RootWorkflowFixture::SetUp();
        shots_ = test::screenshotFolder ("road_shots");
    }

    /** Drum hits at 120 BPM over a bass line of one note per beat. */
    juce::File writeSongWithBass (const juce::String& name, double seconds)
    {
        auto song = test::makeDrumLoop (120.0, seconds);
        const double bassNotes[] = { 55.0, 55.0, 73.4, 65.4 };
        // A beat at 120 BPM lasts 0.5 s. With 12 seconds the loop runs while beat * 0.5 < 11.5, so
        // beats 0 to 22 get a note, the last at 11.0 s, and the four pitches repeat every two
        // seconds.
        for (int beat = 0; beat * 0.5 < seconds - 0.5; ++beat)
        {
            const auto note = test::makeSine (bassNotes[beat % 4], 44100.0, seconds, 1, 0.3f, beat * 0.5, 0.45);
            // The mono note goes into both channels. It is made as long as the song because
            // addFrom reads the song's full sample count from it.
            for (int channel = 0; channel < 2; ++channel)
                song.addFrom (channel, 0, note, 0, 0, song.getNumSamples());
        }
        const auto file = folder_.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, song, 44100.0));
        return file;
    }

    void shoot (RootComponent& root, const juce::String& name)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Eight characters are enough to keep the two tests' pictures apart: "SongInFu" and
        // "DrumLoop".
        const auto file = shots_.getChildFile (juce::String (info->name()).substring (0, 8) + "_" + name + ".png");
        EXPECT_TRUE (test::saveSnapshot (root, file)) << name;
    }

    /** The browser shows the slices as tiles and the first twenty are on notes 48 to 67. */
    void expectSlicesInTheBrowserOnTheNotes (RootComponent& root, const juce::String& shotName)
    {
        auto& browser = browserOf (root);
        // Tiles appear while the build is still running, so the count is final only once the build
        // has ended.
        ASSERT_TRUE (pumpUntil ([&] { return root.getCurrentPage() == RootComponent::browserPage && browser.getNumTiles() > 0
                                             && ! browser.isProgressiveBuildActive(); },
                                30000));
        ASSERT_EQ (browser.getNumTiles(), MidiMappingService::numBrowserNotes) << browser.getAllFiles().size() << " slices";
        const auto lastNote = MidiMappingService::firstBrowserNote + MidiMappingService::numBrowserNotes - 1;
        // Tiles can be there before the notes are, so the last slot, 48 + 20 - 1 = 67, is awaited
        // before the slots are read.
        ASSERT_TRUE (pumpUntil ([&] { return midi_->getSlot (lastNote).occupied; }, 5000));
        juce::StringArray mapped;
        for (int note = MidiMappingService::firstBrowserNote; note <= lastNote; ++note)
        {
            const auto slot = midi_->getSlot (note);
            EXPECT_TRUE (slot.file.isAChildOf (browser.getCurrentFolder())) << note;
            mapped.add (slot.file.getFullPathName());
        }
        // A slice mapped to two notes would leave fewer than twenty paths here. The false keeps
        // the comparison case-sensitive.
        mapped.removeDuplicates (false);
        EXPECT_EQ (mapped.size(), MidiMappingService::numBrowserNotes);
        // Note 68, just past the range, must hold no file.
        EXPECT_EQ (midi_->getSlot (lastNote + 1).file, juce::File());
        shoot (root, shotName);
    }

    juce::File shots_;
};

TEST_F (MainRoad, SongInFullSongModeEndsAsSlicesOnTheBrowsersNotes)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::fullSong);
    shoot (*root, "1_home_full_song");
    const auto song = writeSongWithBass ("song.wav", 12.0);

    root->filesDropped ({ song.getFullPathName() }, 200, 200);
    StemSelectionDialog* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = test::findOnDesktop<StemSelectionDialog>()) != nullptr; }, 3000));
    // triggerClick posts the click as a message, so the page changes only while the next wait
    // pumps.
    test::findButtonIn (*dialog, "OK")->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::processingPage; }, 3000));
    EXPECT_EQ (processingOf (*root).processingMode, 2);
    shoot (*root, "2_processing_separation");

    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::previewPage; }, 30000));
    EXPECT_TRUE (root->isDrumStemFromSeparation());
    stepThroughPreview (*root, [&] { shoot (*root, "3_preview_drum_stem"); });
    EXPECT_EQ (processingOf (*root).processingMode, 3); // the separated stem is sliced tempo-first
    shoot (*root, "4_processing_slicing");

    expectSlicesInTheBrowserOnTheNotes (*root, "5_browser_slices");
}

TEST_F (MainRoad, DrumLoopInDrumStemModeEndsAsSlicesOnTheBrowsersNotes)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto root = makeRoot();
    homeOf (*root).selectProcessMode (InitialPage::drumStem);
    shoot (*root, "1_home_drum_stem");
    const auto loop = folder_.getChildFile ("loop.wav");
    ASSERT_TRUE (test::writeAudioFile (loop, test::makeDrumLoop (120.0, 12.0), 44100.0));

    root->filesDropped ({ loop.getFullPathName() }, 200, 200);
    // No dialog stands in between: the preview is already current when filesDropped returns.
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::previewPage);
    stepThroughPreview (*root, [&] { shoot (*root, "2_preview_loop"); });
    EXPECT_EQ (processingOf (*root).processingMode, 3);
    shoot (*root, "3_processing_slicing");

    expectSlicesInTheBrowserOnTheNotes (*root, "4_browser_slices");
    EXPECT_EQ (script_.calls.load(), 0);
}

} // namespace
} // namespace tx5
