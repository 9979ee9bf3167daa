/*
 * Checks that an edited sample is heard through its edit in the pattern library's preview, and
 * through the sample itself once the edit's file is gone. SetUp puts one file on row 0 and gives
 * it a constant-level edit. The first test renders the same hit with three different sources and
 * compares the blocks. The second deletes the edit and asks the row, the render input, the
 * sequencer pattern, the hit preview, the tile and the export in turn.
 */
#include "DrumLibraryTestSupport.h"

#include "audio/SamplePreviewCache.h"
#include "core/AudioDeviceService.h"
#include "pages/browser/BrowserSequencerRows.h"
#include "patterns/PatternLibraryDialog.h"
#include "patterns/PatternPreviewEngine.h"
#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"

namespace tx5
{
namespace
{

using test::pumpUntil;

/** A page with one sample of its folder on the sequencer's first row and edited: constant levels, 0.25 left
    and 0.5 right, unlike any one-shot's sine. The page renders its preview only when the test asks. */
class EditedRowSounds : public test::DrumLibraryFixture
{
protected:
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY(); // the library's loading window
        DrumLibraryFixture::SetUp();
        registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
        // The second test pulls a block from this mixer by hand, with the same block size.
        page_->getMasterMixer().prepareToPlay (blockSize, 44100.0);
        auto dialogs = scriptedDialogs();
        // scriptedDialogs sets no showInformation, so this test silences it itself.
        dialogs.showInformation = [] (const juce::String&, const juce::String&) {};
        page_->setLibraryDialogs (std::move (dialogs));

        loadAndWait (test::makeOneShotFolder ("edited_rows", 3), 3, true);
        // The fallback test compares against the cached buffer of the sample, so the cache must
        // hold the files before any test body runs.
        ASSERT_TRUE (pumpUntil ([this] {
            for (const auto& file : page_->getAllFiles())
                if (! page_->getPreviewCache()->isCached (file))
                    return false;
            return true;
        }));
        sample_ = page_->getAllFiles()[0];
        sequencer().assignSampleToRow (0, sample_);
        category_ = sequencer().getRowCategory (0);

        // 2205 samples are more than four blocks of 512, so the edit does not end inside the one
        // block that is compared. The fill gives 0.25 * 1 on the left and 0.25 * 2 on the right.
        juce::AudioBuffer<float> edit (2, 2205);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (edit.getWritePointer (c), 0.25f * (float) (c + 1), edit.getNumSamples());
        page_->updateSampleAudio (0, edit, sample_.getFullPathName());
        edited_ = page_->getEditedFile (0);
        ASSERT_TRUE (edited_.existsAsFile());
        ASSERT_EQ (sequencer().getRowPlayFile (0), edited_);
    }

    StepSequencerComponent& sequencer() { return *page_->getStepSequencer(); }

    /** The first block a pattern preview plays for one hit of the category on step 0, with the source given. */
    juce::AudioBuffer<float> firstPreviewBlock (PatternLibraryDialog::SampleSource source)
    {
        // A new engine for each call keeps one render from leaking into the next, so two calls
        // with the same source can be compared exactly.
        PatternPreviewEngine engine (&registry_);
        engine.sampleSource = std::move (source);
        PatternSet set;
        set.categoryPatterns[category_].steps = { 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        engine.setBpm (60.0); // a quarter second before the clock's first tick
        engine.setPatternSet (&set);
        engine.start(); // loads the sources' sounds
        // With the clock stopped, the explicit triggerStep is what plays step 0. The wait of 60 /
        // 60 / 4 = 0.25 s at this tempo leaves time to stop it first.
        engine.stopTimer();
        engine.triggerStep (0);
        juce::AudioBuffer<float> out (2, blockSize);
        // A new AudioBuffer holds undefined samples, so it is cleared before the device callback
        // is run by hand with no inputs and two outputs.
        out.clear();
        float* channels[] = { out.getWritePointer (0), out.getWritePointer (1) };
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, channels, 2, blockSize, {});
        engine.stop();
        return out;
    }

    // Both buffers need two channels and at least blockSize samples. A result of 0 means that no
    // compared sample differs.
    static float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return largest;
    }

    static constexpr int blockSize = 512;
    juce::File sample_;
    juce::File edited_;
    DrumCategory category_ = DrumCategory::Kick;
};

TEST_F (EditedRowSounds, ThePatternLibraryPreviewPlaysTheRowsEdit)
{
    PatternLibraryDialog::SampleSource offered;
    // Stands in for the dialog: it keeps the source the sequencer offers and returns no pattern
    // set.
    sequencer().showPatternLibrary = [&offered] (juce::Component*, const juce::String&, PatternLibraryDialog::SampleSource source,
                                                 float) -> std::unique_ptr<PatternSet>
    {
        offered = std::move (source);
        return nullptr;
    };
    sequencer().openPatternLibrary();
    ASSERT_TRUE (pumpUntil ([&offered] { return (bool) offered; }, 20000));
    EXPECT_EQ (offered (category_), edited_);

    const auto played = firstPreviewBlock (offered);
    const auto edit = firstPreviewBlock ([this] (DrumCategory) { return edited_; });
    const auto original = firstPreviewBlock ([this] (DrumCategory) { return sample_; });
    // Without this check the exact match below would prove nothing, since two sources that sound
    // alike would pass as well.
    ASSERT_GT (largestDifference (edit, original), 0.05f) << "the edit sounds unlike the sample";
    EXPECT_EQ (largestDifference (played, edit), 0.0f);
}

// Everything that plays or delivers the sample reads its edit only while the edit's file is there.
TEST_F (EditedRowSounds, ARowWhoseEditFileWentPlaysTheSampleAsEveryOtherReaderDoes)
{
    ASSERT_TRUE (edited_.deleteFile());

    EXPECT_EQ (sequencer().getRowFile (0), sample_);
    EXPECT_EQ (sequencer().getRowPlayFile (0), sample_);
    EXPECT_EQ (sequencer().makeRenderInput().rowFiles[0], sample_);
    EXPECT_EQ (sequencer().getSampleFileForCategory (category_), sample_);
    const auto pattern = buildSequencerPattern (sequencer(), page_->getPreviewCache());
    ASSERT_FALSE (pattern.rows.empty());
    ASSERT_NE (pattern.rows[0].sample, nullptr) << "the row went silent";
    const auto cached = page_->getPreviewCache()->getCachedBuffer (sample_);
    ASSERT_NE (cached, nullptr);
    // Equal lengths keep the spot checks, one in 37 samples, inside both buffers.
    ASSERT_EQ (pattern.rows[0].sample->getNumSamples(), cached->buffer.getNumSamples());
    for (int i = 0; i < cached->buffer.getNumSamples(); i += 37)
        ASSERT_EQ (pattern.rows[0].sample->getSample (0, i), cached->buffer.getSample (0, i)) << i;

    // The pattern dialog's hit preview, a click on the tile and an export take the sample too.
    test::LogCapture log;
    page_->previewHitForCategory (category_, 0);
    EXPECT_TRUE (log.contains ("-> " + sample_.getFullPathName()));
    EXPECT_EQ (page_->getNumActiveOneShots(), 1);

    SampleBrowserPage::Tile* tile = nullptr;
    for (int i = 0; i < page_->getNumTiles(); ++i)
        if (page_->getTile (i)->file_ == sample_)
            tile = page_->getTile (i);
    ASSERT_NE (tile, nullptr);
    test::click (*tile, tile->getLocalBounds().getCentre());
    juce::AudioBuffer<float> out (2, blockSize);
    // Starting from silence, any level found afterwards was written by the mixer.
    out.clear();
    juce::AudioSourceChannelInfo info (&out, 0, blockSize);
    page_->getMasterMixer().getNextAudioBlock (info);
    EXPECT_GT (out.getMagnitude (0, blockSize), 0.01f) << "the tile plays nothing";

    const auto target = test::makeTempFolder ("edited_rows_export");
    // The selection is emptied first so that exactly one file is exported. The search below is
    // recursive, so it finds the copy in a subfolder too.
    page_->clearSelection();
    page_->setTileSelected (page_->getAllFiles().indexOf (sample_), true);
    page_->exportSamplesTo (target, "Sample_");
    const auto copies = target.findChildFiles (juce::File::findFiles, true);
    ASSERT_EQ (copies.size(), 1);
    juce::MemoryBlock copied, own;
    copies.getFirst().loadFileAsData (copied);
    sample_.loadFileAsData (own);
    // Comparing whole files byte for byte shows that the sample itself was copied, not audio
    // rendered again.
    EXPECT_TRUE (copied == own);
}

} // namespace
} // namespace tx5
