/*
 * Follows the S-Mode page's lanes from an open editor into the processor's state block and back,
 * together with the stems they belong to. saveThreeLaneSession makes a block along with the lane
 * records it should bring back. Tests give such blocks to other processors before or after an
 * editor opens, with stems missing or a separation running, and compare laneRecords with the saved
 * ones. The later tests also render host blocks to hear whether playback ends with the song or the
 * editor. Much of the work arrives through the message loop, so results are usually polled with
 * pumpUntil, and detached jobs are waited for before a test ends.
 */
#include "plugin/TX5AudioProcessor.h"

#include "core/DetachedJobs.h"
#include "core/ServiceLocator.h"
#include "core/root/RootComponent.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "pages/smode/SModePage.h"
#include "pages/smode/SModePageTestSupport.h"
#include "plugin/TX5AudioProcessorEditor.h"
#include "PluginEditorTestSupport.h"
#include "separation/SModeService.h"
#include "separation/SeparationJobRunner.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using test::OpenEditor;

// One line of JSON per lane, in page order, so comparing two of these vectors checks the number,
// the order and the whole content of the lanes at once.
std::vector<juce::String> laneRecords (const SModePage& page)
{
    std::vector<juce::String> records;
    for (int i = 0; i < page.getNumLanes(); ++i)
        records.push_back (juce::JSON::toString (page.getLane (i)->toVar(), true));
    return records;
}

} // namespace

TEST (SModePageBinding, ThePluginsSModePageSavesItsLanesChildAndLetsGoWithTheEditor)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    TX5AudioProcessor processor;
    // From here on the page has to get its state binding without the global locator.
    ServiceLocator::shutdown();
    // Counted before the editor exists, so the same number after closing means that the page took
    // its binding with it.
    const int before = processor.getAppState().getNumBindings();
    juce::MemoryBlock state;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (0);
        auto* root = static_cast<TX5AudioProcessorEditor&> (*editor).getRootComponent();
        ASSERT_NE (root, nullptr);
        auto* page = dynamic_cast<SModePage*> (root->getPage (RootComponent::smodePage));
        ASSERT_NE (page, nullptr);
        EXPECT_TRUE (page->hasStateBinding());
        // Asking for the state makes the bindings write their children, which are then read from
        // the app state's root.
        processor.getStateInformation (state);
        const auto child = processor.getAppState().getRoot().getChildWithName ("smodePage");
        ASSERT_TRUE (child.isValid());
        EXPECT_EQ ((int) child["version"], 1);
        // The default of -1 tells a missing property from a real zero, as an absent value would
        // also convert to 0.
        EXPECT_EQ ((int) child.getProperty ("laneCount", -1), 0);
    }
    test::pumpMessages (20);
    EXPECT_EQ (processor.getAppState().getNumBindings(), before);

    // A second instance reads the block without the page: nothing to restore, nothing lost.
    TX5AudioProcessor second;
    second.setStateInformation (state.getData(), (int) state.getSize());
    // Without an editor there is no page to read the child, so it must stay in the tree as it came
    // or the next save would drop it.
    EXPECT_TRUE (second.getAppState().getRoot().getChildWithName ("smodePage").isValid());
}

} // namespace tx5

namespace tx5
{

TEST (SModePageBinding, ThreeLanesSurviveTheEditorClosingAndAStateBlockReadByAnotherInstance)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // Two seconds at this rate are 22050 frames, so the last segment added below, from 15000 to
    // 20000, still ends inside the stem.
    constexpr double rate = 11025.0;
    const auto folder = test::makeTempFolder ("smodePage");
    juce::Array<juce::File> stemFiles;
    for (const char* name : { "Vocals", "Bass", "Drums", "Other" })
    {
        stemFiles.add (folder.getChildFile (juce::String ("song_") + name + ".wav"));
        // The size is read after the add, so the stems sound at 110, 220, 330 and 440 Hz and no
        // two files are alike.
        ASSERT_TRUE (test::writeAudioFile (stemFiles.getLast(), test::makeSine (110.0 * stemFiles.size(), rate, 2.0, 2), rate));
    }

    TX5AudioProcessor processor;
    auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");
    ASSERT_NE (smode, nullptr);
    smode->sourceFile = folder.getChildFile ("song.wav");
    smode->loadStemAudio (stemFiles);
    smode->model.bpm = 120.0;
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k)
            smode->model.addSegment (s, k * 5000, (k + 1) * 5000);

    std::vector<juce::String> saved;
    {
        OpenEditor open (processor);
        ASSERT_NE (open.page, nullptr);
        auto& page = *open.page;
        // The stems were loaded before the editor opened, and the page answers with one lane. The
        // two added next make three.
        ASSERT_EQ (page.getNumLanes(), 1) << "the lane the stems bring";
        page.addLane();
        page.addLane();
        ASSERT_EQ (page.getNumLanes(), 3);
        for (int i = 0; i < 3; ++i)
        {
            auto* lane = page.getLane (i);
            lane->getBarsBox().setSelectedId (i + 2, juce::sendNotificationSync);        // 4, 8 and 16 bars
            lane->getSubdivisionBox().setSelectedId (i + 2, juce::sendNotificationSync); // 2, 4 and 8 a bar
            lane->shuffle();
            // A lane with no slots would make the later comparison pass too easily.
            ASSERT_FALSE (lane->getState().slots.empty()) << i;
        }
        // Taken while the page still exists; the page goes with the editor at the end of this
        // scope.
        saved = laneRecords (page);
    }
    test::pumpMessages (10);
    // No save has been asked for since the lanes were edited, so they must have reached the app
    // state through the page itself or its closing.
    const auto child = processor.getAppState().getRoot().getChildWithName ("smodePage");
    EXPECT_EQ ((int) child.getProperty ("laneCount"), 3);
    EXPECT_EQ (child.getNumChildren(), 3);

    juce::MemoryBlock block;
    {
        OpenEditor reopened (processor);
        ASSERT_NE (reopened.page, nullptr);
        auto& page = *reopened.page;
        ASSERT_TRUE (test::pumpUntil ([&] { return laneRecords (page) == saved; }));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (page.getLane (i)->getBarsBox().getSelectedId(), i + 2);
            EXPECT_EQ (page.getLane (i)->getSubdivisionBox().getSelectedId(), i + 2);
            // Lanes are numbered from 0 in page order, also after being rebuilt from the state.
            EXPECT_EQ (page.getLane (i)->getLaneIndex(), i);
        }
        // Saved with the reopened page, so the block holds lanes that have already been through
        // one restore.
        processor.getStateInformation (block);
    }

    // Another instance loads the block while its editor is open: the stems come back from their files, then
    // the lanes (the segments are saved by no binding, so the slots name segments that are gone).
    TX5AudioProcessor other;
    OpenEditor open (other);
    ASSERT_NE (open.page, nullptr);
    other.setStateInformation (block.getData(), (int) block.getSize());
    // The longer limit leaves time for the stem files to be decoded again, since this instance
    // starts with nothing loaded.
    EXPECT_TRUE (test::pumpUntil ([&] { return laneRecords (*open.page) == saved; }, 10000));
    EXPECT_EQ (open.page->getNumStemViews(), 4);
    EXPECT_TRUE (waitForDetachedJobs (20000));
}

} // namespace tx5

namespace tx5
{
namespace
{

/** A plug-in state block of a four-stem session whose page held three edited lanes. */
struct SavedSession
{
    // The session's source path also points in here, but no source file is written. A test that
    // needs one to separate creates it.
    juce::File folder;
    juce::Array<juce::File> stemFiles;
    juce::MemoryBlock block;
    // The laneRecords of the page at the moment of the save, which a restored page must match.
    std::vector<juce::String> lanes;
};

// Runs a whole instance and editor and keeps only the files, the block and the records. The name
// goes into the file names, so sessions with different names can be told apart. Problems are
// reported with EXPECT and ADD_FAILURE because an ASSERT needs a function that returns void; on a
// missing page the caller gets an empty block and no lanes.
SavedSession saveThreeLaneSession (const juce::String& name)
{
    constexpr double rate = 11025.0;
    SavedSession saved;
    saved.folder = test::makeTempFolder (name);
    for (const char* stem : { "Vocals", "Bass", "Drums", "Other" })
    {
        saved.stemFiles.add (saved.folder.getChildFile (name + "_" + stem + ".wav"));
        EXPECT_TRUE (test::writeAudioFile (saved.stemFiles.getLast(), test::makeSine (110.0 * saved.stemFiles.size(), rate, 2.0, 2), rate));
    }

    TX5AudioProcessor processor;
    auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");
    smode->sourceFile = saved.folder.getChildFile (name + ".wav");
    smode->loadStemAudio (saved.stemFiles);
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k)
            smode->model.addSegment (s, k * 5000, (k + 1) * 5000);

    OpenEditor open (processor);
    if (open.page == nullptr)
    {
        ADD_FAILURE() << "no S-Mode page";
        return saved;
    }
    open.page->addLane();
    open.page->addLane();
    for (int i = 0; i < open.page->getNumLanes(); ++i)
    {
        // Ids 2, 3 and 4 for the three lanes, which are 4, 8 and 16 bars, so lanes that swap
        // places in a restore are noticed.
        open.page->getLane (i)->getBarsBox().setSelectedId (i + 2, juce::sendNotificationSync);
        open.page->getLane (i)->shuffle();
    }
    // Nothing touches the page between this and the save below, so the records and the block
    // describe the same lanes.
    saved.lanes = laneRecords (*open.page);
    EXPECT_EQ (saved.lanes.size(), 3u);
    processor.getStateInformation (saved.block);
    return saved;
}

} // namespace

TEST (SModePageBinding, AStateBlockReadBeforeTheEditorOpensBringsBackTheStemsAndTheLanes)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto saved = saveThreeLaneSession ("songA");

    // The usual host order: the project is loaded, the editor is opened later.
    TX5AudioProcessor processor;
    processor.setStateInformation (saved.block.getData(), (int) saved.block.getSize());
    test::pumpMessages (20); // "state.restored" reaches no root component
    // With no page to take the session, the flag keeps it waiting for the editor that opens next.
    EXPECT_TRUE (processor.getUiState().pendingSMode);

    OpenEditor open (processor);
    ASSERT_NE (open.page, nullptr);
    auto* root = static_cast<TX5AudioProcessorEditor&> (*open.editor).getRootComponent();
    EXPECT_TRUE (test::pumpUntil ([&] { return laneRecords (*open.page) == saved.lanes; }, 10000));
    EXPECT_EQ (open.page->getNumStemViews(), 4);
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::smodePage);
    // Both flags must be down once the session is in, or the next editor would take it for a new
    // restore and load it a second time.
    EXPECT_FALSE (processor.getUiState().pendingSMode);
    EXPECT_FALSE (processor.getUiState().restored);
    auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");
    EXPECT_EQ (smode->sourceFile, saved.folder.getChildFile ("songA.wav"));
    EXPECT_EQ (smode->getLoadedStemFiles(), saved.stemFiles);

    // A second editor only reconnects: the session is not loaded again and the lanes stay.
    open.editor.reset();
    test::pumpMessages (10);
    OpenEditor reopened (processor);
    ASSERT_NE (reopened.page, nullptr);
    EXPECT_TRUE (test::pumpUntil ([&] { return laneRecords (*reopened.page) == saved.lanes; }));
    EXPECT_TRUE (waitForDetachedJobs (20000));
}

TEST (SModePageBinding, LanesOfASessionThatCannotBeRestoredNeverReachAnotherSong)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto saved = saveThreeLaneSession ("songGone");
    for (const auto& file : saved.stemFiles)
        file.deleteFile(); // and the source never existed

    // The state reaches the page by two routes: directly while the editor is open, or kept pending
    // until one opens. Lanes could be left behind on either.
    for (const bool editorFirst : { true, false })
    {
        SCOPED_TRACE (editorFirst ? "editor open, then state loaded" : "state loaded, then editor open");
        TX5AudioProcessor processor;
        std::unique_ptr<OpenEditor> open;
        if (editorFirst)
            open = std::make_unique<OpenEditor> (processor);
        processor.setStateInformation (saved.block.getData(), (int) saved.block.getSize());
        if (! editorFirst)
        {
            test::pumpMessages (20);
            open = std::make_unique<OpenEditor> (processor);
        }
        ASSERT_NE (open->page, nullptr);
        // Time for the restore to find that there is neither a stem nor a source and to give up.
        test::pumpMessages (150);
        EXPECT_EQ (open->page->getNumStemViews(), 0);
        // A flag still set here would let the next stems that arrive pass for the lost session's.
        EXPECT_FALSE (processor.getUiState().pendingSMode);

        // Another song's stems arrive: they get a fresh lane, not the three lanes of the lost session.
        const auto folder = test::makeTempFolder ("songB");
        juce::Array<juce::File> stems;
        for (const char* name : { "Drums", "Bass" })
        {
            stems.add (folder.getChildFile (juce::String ("songB_") + name + ".wav"));
            ASSERT_TRUE (test::writeAudioFile (stems.getLast(), test::makeSine (220.0, 11025.0, 1.0, 1), 11025.0));
        }
        auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");
        smode->loadStemAudio (stems);
        // Tells the page directly that the stems are there, so the lane count can be checked
        // without waiting for messages.
        open->page->onStemsReady (smode);
        EXPECT_EQ (open->page->getNumLanes(), 1);
        // One lane could still be the first of the lost three, so its record is compared as well.
        EXPECT_NE (laneRecords (*open->page).front(), saved.lanes.front());
        open.reset();
        test::pumpMessages (10);
        EXPECT_TRUE (waitForDetachedJobs (20000));
    }
}

} // namespace tx5

namespace tx5
{

TEST (SModePageBinding, ASessionSeparatedAgainAfterARestoreSetTwiceGetsItsLanesWhenTheSeparationEnds)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // The separation in this test really runs, so it needs a model on disk. The last line removes
    // the models folder again, so that later tests do not find it.
    ASSERT_TRUE (test::installContractSeparationModel());
    const auto saved = saveThreeLaneSession ("songSep");
    // saveThreeLaneSession names this source but does not write it; without the file there would
    // be nothing to separate.
    ASSERT_TRUE (test::writeAudioFile (saved.folder.getChildFile ("songSep.wav"), test::makeSine (110.0, 22050.0, 2.0, 2), 22050.0));
    // Index 2 is the drums stem. One missing file out of four is enough to send the session back
    // to separation.
    saved.stemFiles[2].deleteFile(); // the source is separated again

    // Some hosts set the state twice; the editor opens while the separation runs.
    TX5AudioProcessor processor;
    processor.setStateInformation (saved.block.getData(), (int) saved.block.getSize());
    test::pumpMessages (20);
    OpenEditor open (processor);
    ASSERT_NE (open.page, nullptr);
    // The same block again, now with a page to receive it: the second restore must neither lose
    // the waiting lanes nor end up without stems.
    processor.setStateInformation (saved.block.getData(), (int) saved.block.getSize());
    EXPECT_TRUE (test::pumpUntil ([&] { return open.page->getNumStemViews() == 4; }, 20000));

    // Compared without further pumping, so the lanes have to be there as soon as the four stem
    // views are.
    EXPECT_EQ (laneRecords (*open.page), saved.lanes);
    EXPECT_EQ (static_cast<TX5AudioProcessorEditor&> (*open.editor).getRootComponent()->getCurrentPage(), (int) RootComponent::smodePage);
    EXPECT_TRUE (waitForDetachedJobs (20000));
    getUserDataFolder().getChildFile ("models").deleteRecursively();
}

} // namespace tx5

namespace tx5
{
namespace
{

/** A re-separation that waits until released, then fails. */
class HeldFailingRunner final : public SeparationJobRunner
{
public:
    HeldFailingRunner (const std::atomic<bool>& release, std::function<bool()> isCancelled)
        : release_ (release), isCancelled_ (std::move (isCancelled))
    {
    }

    SeparationResult separateDrums (const juce::File&, const SeparationRequest&, const juce::String&) override
    {
        // Checks every millisecond. Cancelling ends the wait as well, so a job that is no longer
        // wanted does not hang on a flag nobody sets. Both ways out return the error below.
        while (! release_.load() && ! isCancelled_())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        SeparationResult result;
        result.error = "model missing";
        return result;
    }

private:
    // Held by reference, so the flag must outlive the job that runs this. The test waits for the
    // detached jobs before its flag goes out of scope.
    const std::atomic<bool>& release_;
    std::function<bool()> isCancelled_;
};

/** One host block through the processor, with the notes given: the output's peak. */
float renderPeak (TX5AudioProcessor& processor, juce::MidiBuffer midi = {})
{
    // The MIDI buffer is passed by value, so whatever processBlock does to it stays in here and
    // the caller can use its notes again.
    juce::AudioBuffer<float> out (2, 512);
    processor.processBlock (out, midi);
    return out.getMagnitude (0, out.getNumSamples());
}

/** Whether any of a dozen host blocks (140 ms) sounds. */
bool anyOfADozenBlocksSounds (TX5AudioProcessor& processor)
{
    bool sounded = false;
    // The render stands on the left of the || so that it runs each time round. The other way
    // about, the first sounding block would end the rendering, and callers count on the full 12 *
    // 512 = 6144 samples having gone by.
    for (int block = 0; block < 12; ++block)
        sounded = renderPeak (processor) > 0.0f || sounded;
    return sounded;
}

} // namespace

TEST (SModePageBinding, ARestoreHeldBackByAFailingReSeparationStillGetsItsLanes)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto earlier = saveThreeLaneSession ("songEarlier");
    // With the source present and one stem gone, restoring this session starts a separation
    // instead of simply loading files.
    ASSERT_TRUE (test::writeAudioFile (earlier.folder.getChildFile ("songEarlier.wav"), test::makeSine (110.0, 11025.0, 1.0, 2), 11025.0));
    earlier.stemFiles[1].deleteFile(); // the source is separated again
    const auto held = saveThreeLaneSession ("songHeld");
    // If the two sessions had equal lanes, the final comparison could not tell which of them was
    // restored.
    ASSERT_NE (earlier.lanes, held.lanes);

    TX5AudioProcessor processor;
    auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");
    std::atomic<bool> release { false };
    // Set before the state is, so that the separation started by the first restore is the one the
    // test can hold and then fail.
    smode->getSeparation().setRunnerFactory ([&release] (EventBus*, std::function<bool()> isCancelled) -> std::unique_ptr<SeparationJobRunner>
                                             { return std::make_unique<HeldFailingRunner> (release, std::move (isCancelled)); });
    OpenEditor open (processor);
    ASSERT_NE (open.page, nullptr);

    processor.setStateInformation (earlier.block.getData(), (int) earlier.block.getSize());
    ASSERT_TRUE (test::pumpUntil ([&] { return smode->getSeparation().isRunning(); }, 5000));
    // The next project is loaded while that one separates: it waits for the separation's end.
    processor.setStateInformation (held.block.getData(), (int) held.block.getSize());
    // Once this flag falls, the second restore has been handled, while pendingSMode shows that its
    // session is still waiting.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! processor.getUiState().restored; }, 5000));
    EXPECT_TRUE (processor.getUiState().pendingSMode);

    release = true;
    // The separation ends in an error, not in stems. The waiting session must be taken up all the
    // same, or it would stay pending for good.
    EXPECT_TRUE (test::pumpUntil ([&] { return laneRecords (*open.page) == held.lanes; }, 10000));
    EXPECT_EQ (smode->sourceFile, held.folder.getChildFile ("songHeld.wav"));
    EXPECT_EQ (open.page->getNumStemViews(), 4);
    open.editor.reset();
    EXPECT_TRUE (waitForDetachedJobs (20000));
}

TEST (SModePageBinding, AHostRestoreOfAnotherSongStopsPlayAllBeforeTheLanesAreRebuilt)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto next = saveThreeLaneSession ("songNext");
    const auto now = saveThreeLaneSession ("songNow");
    // The same song saved by an instance whose editor never opened: no lanes in its block.
    juce::MemoryBlock withoutLanes;
    {
        TX5AudioProcessor saver;
        auto* smode = saver.getRegistry()->getAs<SModeService> ("smode");
        smode->sourceFile = next.folder.getChildFile ("songNext.wav");
        smode->loadStemAudio (next.stemFiles);
        saver.getStateInformation (withoutLanes);
    }

    for (const bool lanesInBlock : { true, false })
    {
        SCOPED_TRACE (lanesInBlock ? "lanes in the block" : "no lanes in the block");
        TX5AudioProcessor processor;
        // Rendering needs a prepared processor; the tests that only compare lanes do without this.
        processor.prepareToPlay (44100.0, 512);
        auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");
        smode->sourceFile = now.folder.getChildFile ("songNow.wav");
        smode->loadStemAudio (now.stemFiles);
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 4; ++k)
                smode->model.addSegment (s, k * 5000, (k + 1) * 5000);

        OpenEditor open (processor);
        ASSERT_NE (open.page, nullptr);
        auto& page = *open.page;
        ASSERT_EQ (page.getNumLanes(), 1);
        page.getLane (0)->shuffle();
        page.getPlayAllButton().triggerClick();
        // The page reports -2 while all lanes play together, a value no single lane can have as
        // their indices start at 0.
        ASSERT_TRUE (test::pumpUntil ([&] { return page.getPlayingLane() == -2; }, 5000));
        // Proves that there is sound to stop; otherwise the silence expected later would mean
        // nothing.
        ASSERT_TRUE (anyOfADozenBlocksSounds (processor));

        const auto& block = lanesInBlock ? next.block : withoutLanes;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        // With lanes in the block, playback must be over when setStateInformation returns, before
        // any message is pumped. Without them nothing is promised until the new session has
        // loaded, so that case is only checked further down.
        if (lanesInBlock)
        {
            EXPECT_FALSE (page.isPlaying()) << "the lanes are rebuilt as the state is read";
            EXPECT_FALSE (anyOfADozenBlocksSounds (processor));
        }
        // Waits for the source as well as the views, because the old song also has four stems and
        // the count alone would be true from the start.
        ASSERT_TRUE (test::pumpUntil ([&] { return smode->sourceFile == next.folder.getChildFile ("songNext.wav")
                                                  && page.getNumStemViews() == 4; }, 10000));
        if (lanesInBlock)
        {
            EXPECT_EQ (laneRecords (page), next.lanes);
        }
        EXPECT_FALSE (page.isPlaying());
        EXPECT_FALSE (anyOfADozenBlocksSounds (processor)) << "the previous song's mix on the new one";
        open.editor.reset();
        EXPECT_TRUE (waitForDetachedJobs (20000));
    }
}

TEST (SModePageBinding, ALoopedClickPlayEndsWithTheEditorWhileHostNotesStillPlayTheSegments)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto folder = test::makeTempFolder ("smodeLoop");
    juce::Array<juce::File> stemFiles;
    for (const char* name : { "Vocals", "Bass", "Drums", "Other" })
    {
        stemFiles.add (folder.getChildFile (juce::String ("loop_") + name + ".wav"));
        ASSERT_TRUE (test::writeAudioFile (stemFiles.getLast(), test::makeSine (220.0, 11025.0, 1.0, 2), 11025.0));
    }
    TX5AudioProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");
    smode->sourceFile = folder.getChildFile ("loop.wav");
    smode->loadStemAudio (stemFiles);
    for (int s = 0; s < 4; ++s)
        smode->model.addSegment (s, 0, 1000); // 90 ms at 11025 Hz: a dozen blocks outlast it
    // The second segment of stem 1, so it has index 1, and note 45 is given to it on the next
    // line. Segment 0 of the same stem stays without a note.
    smode->model.addSegment (1, 2000, 3000);
    smode->model.assignMidiNote (1, 1, 45);

    for (const bool byNote : { false, true })
    {
        SCOPED_TRACE (byNote ? "a segment with a note" : "a plain segment");
        {
            OpenEditor open (processor);
            ASSERT_NE (open.page, nullptr);
            auto& page = *open.page;
            // The click needs a stem view on a visible page, and both may come some messages after
            // the editor opens.
            ASSERT_TRUE (test::pumpUntil ([&] { return page.getNumStemViews() == 4 && page.isVisible(); }, 5000));
            // The toggle may already be on in the second round, and a click would then switch
            // looping off.
            if (! page.getLoopToggle().getToggleState())
            {
                page.getLoopToggle().triggerClick();
                ASSERT_TRUE (test::pumpUntil ([&] { return page.getLoopToggle().getToggleState(); }, 5000));
            }
            test::clickSegment (*page.getStemView (1), byNote ? 1 : 0);
            ASSERT_TRUE (anyOfADozenBlocksSounds (processor));
            // The segment lasts about 91 ms and the dozen blocks before this took 139 ms, so a
            // thirteenth block that sounds can only come from the loop.
            EXPECT_GT (renderPeak (processor), 0.0f) << "still looping";
            EXPECT_TRUE (page.isPlaying());
        }
        test::pumpMessages (10);
        // The editor closed at the end of the scope above, so a loop started by a click must no
        // longer be heard, whether or not its segment has a note.
        EXPECT_FALSE (anyOfADozenBlocksSounds (processor)) << "the closed editor's loop plays on";
    }

    // The host's notes trigger the segments with no editor open.
    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 45, 1.0f), 0);
    // This peak is ignored; the note-on only has to start the segment. One block is about 12 ms of
    // its 91, so the blocks checked next still fall inside it.
    renderPeak (processor, notes);
    EXPECT_TRUE (anyOfADozenBlocksSounds (processor));
    EXPECT_TRUE (waitForDetachedJobs (20000));
}

} // namespace tx5
