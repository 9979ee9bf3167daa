/*
 * Checks what a library page does to files on disk when it moves, drops, exports or makes kits,
 * and what then happens to its list, selection, stored classifications and message boxes. The
 * fixture swaps the page's dialogs for scripted ones, so a test queues its answers first, runs a
 * command and then compares folders, box texts, settings and log lines. Some tests hold the
 * chooser's callback back instead, and call it after the page has loaded another list or been
 * destroyed. Box and log texts are compared literally, so changing a message in the page means
 * changing it here.
 */
#include "DrumLibraryTestSupport.h"

#include "support/LogCapture.h"

#include <sys/stat.h>

namespace tx5
{
namespace
{

// Names the direct entries, folders included, without looking into subfolders. Directory order is
// not fixed, hence the sort; it is case-sensitive, so "My Kit" comes before "a_b_c" and expected
// lists must be written in that order.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}

/** A library page whose chooser also records where it starts, and whose information boxes and kit-name
    dialog answer from the test. */
class LibraryFileOps : public test::DrumLibraryFixture
{
protected:
    // The base class comes first, as it provides the page that the dialogs are handed to. The
    // dialogs are changed locally and then moved into the page.
    void SetUp() override
    {
        DrumLibraryFixture::SetUp();
        auto dialogs = scriptedDialogs();
        // The scripted chooseFolder is copied into the lambda because the new function wraps it:
        // the start folder is noted first, then the title and the callback go on to the original
        // script.
        dialogs.chooseFolderIn = [this, choose = dialogs.chooseFolder] (const juce::String& title, const juce::File& start,
                                                                      std::function<void (const juce::File&)> chosen)
        {
            chooserStarts_.add (start.getFullPathName());
            choose (title, std::move (chosen));
        };
        dialogs.showInformation = [this] (const juce::String& title, const juce::String& message) { information_.add (title + ": " + message); };
        dialogs.askKitName = [this] (std::function<void (bool, const juce::String&)> answered)
        {
            // With no answer queued the callback is not called, as if the dialog stayed open. An
            // answer is taken off the queue before it is given, so a second question asked
            // meanwhile would get the next one.
            if (! kitAnswers_.empty())
            {
                const auto answer = kitAnswers_.front();
                kitAnswers_.pop_front();
                answered (answer.first, answer.second);
            }
        };
        page_->setLibraryDialogs (std::move (dialogs));
        page_->setClassificationTrainer (test::quietTrainer());
    }

    juce::String pathOf (int index) const { return page_->getAllFiles()[index].getFullPathName(); }

    int indexOf (const juce::File& file) const { return page_->getAllFiles().indexOf (file); }

    // One entry for each chooser opened through the fixture's own dialogs; tests that install
    // another chooser leave it empty.
    juce::StringArray chooserStarts_;
    juce::StringArray information_;
    // Front first: whether the dialog was confirmed, then the typed name.
    std::deque<std::pair<bool, juce::String>> kitAnswers_;
};

// All three files move, and only the clashing name changes: the destination's own kick.wav stays,
// and the moved one becomes kick_1.wav. List indices survive the move, since a moved sample keeps
// its entry under a new path.
TEST_F (LibraryFileOps, MovedSamplesKeepTheirPlacesAndClassificationsUnderNewPathsWithoutReplacingAnything)
{
    const auto source = makeLibrary ("moveSource", { "kick.wav", "snare.wav", "hat.wav" });
    const auto destination = makeLibrary ("moveDestination", { "kick.wav" });
    ASSERT_TRUE (destination.getChildFile ("kick.wav").replaceWithText ("theirs"));
    loadAndWait (source, 3);
    waitForAnalysisEnd(); // else it may colour the old path again after the move
    const auto kick = indexOf (source.getChildFile ("kick.wav"));
    const auto snare = indexOf (source.getChildFile ("snare.wav"));
    const auto oldKickPath = pathOf (kick);
    page_->applyManualClassification (kick, DrumCategory::Snare, false);
    // A stored entry holds the path, a tab, the category's number and another tab; Snare is
    // written as 1.
    ASSERT_TRUE (storedSetting ("sampleClassifications").contains (oldKickPath + "\t1\t"));

    page_->selectAllInList();
    // The answer has to be queued before the command, as the scripted chooser replies within the
    // call and the results are checked right after.
    chosenFolders_.push_back (destination);
    page_->moveSelectedSamplesToFolder();

    EXPECT_EQ (chooserTitles_.joinIntoString ("|"), "Move 3 Samples to Folder...");
    EXPECT_EQ (chooserStarts_[0], source.getFullPathName()); // no move yet: the current folder
    EXPECT_EQ (information_.joinIntoString ("|"), "Move Complete: Moved 3 sample(s) to moveDestination");
    EXPECT_EQ (namesIn (source).size(), 0);
    EXPECT_EQ (namesIn (destination), juce::StringArray ({ "hat.wav", "kick.wav", "kick_1.wav", "snare.wav" }));
    EXPECT_EQ (destination.getChildFile ("kick.wav").loadFileAsString(), "theirs");
    EXPECT_EQ (page_->getAllFiles()[kick], destination.getChildFile ("kick_1.wav"));
    EXPECT_EQ (page_->getAllFiles()[snare], destination.getChildFile ("snare.wav"));
    EXPECT_TRUE (page_->getSelectedIndices().empty());
    EXPECT_EQ (page_->getLastMoveDestination(), destination);

    const auto stored = storedSetting ("sampleClassifications");
    EXPECT_TRUE (stored.contains (destination.getChildFile ("kick_1.wav").getFullPathName() + "\t1\t")) << stored;
    EXPECT_FALSE (stored.contains (oldKickPath));
    EXPECT_EQ (page_->manualCategoryOverridesByPath_.count (oldKickPath), 0u);
    EXPECT_EQ (page_->eqWaveColorsByPath_.count (oldKickPath), 0u);

    // The next chooser starts in the last destination, or in the current folder once that is gone.
    page_->moveSampleToFolder (snare);
    EXPECT_EQ (chooserStarts_[1], destination.getFullPathName());
    ASSERT_TRUE (destination.deleteRecursively());
    page_->moveSampleToFolder (snare);
    EXPECT_EQ (chooserStarts_[2], source.getFullPathName());
    EXPECT_EQ (chooserTitles_[2], "Move Sample to Folder...");
}

TEST_F (LibraryFileOps, AMoveCountsMissingFilesAsErrorsAndSkipsInvalidIndices)
{
    test::LogCapture logs;
    const auto source = makeLibrary ("moveErrors", { "a.wav", "b.wav" });
    const auto destination = test::makeTempFolder ("moveErrorsTo");
    loadAndWait (source, 2);
    const auto gone = page_->getAllFiles()[1]; // the list's order is not the names' order
    ASSERT_TRUE (gone.deleteFile());

    // Three indices, three outcomes: 0 moves, 1 names a file that is gone and counts as an error,
    // 7 is past the end and is only logged. So the box reports 1 moved and 1 error, not 2.
    page_->moveSamplesToFolder ({ 0, 1, 7 }, destination);
    EXPECT_EQ (information_.joinIntoString ("|"),
               "Move Complete: Moved 1 sample(s). 1 error(s) occurred.\nNot found: " + gone.getFileName());
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] Skipping invalid index: 7"));
    EXPECT_EQ (namesIn (destination).size(), 1);

    // Only invalid indices: nothing moved, the destination is not remembered anew.
    const auto other = test::makeTempFolder ("moveErrorsOther");
    page_->moveSamplesToFolder ({ 9 }, other);
    EXPECT_EQ (information_[1], "Move Complete: Moved 0 sample(s) to " + other.getFileName());
    EXPECT_EQ (page_->getLastMoveDestination(), destination);

    // An unusable destination ends in the log with no box, so the count of boxes stays at 2.
    page_->moveSamplesToFolder ({ 0 }, other.getChildFile ("missing"));
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] ERROR: Destination is not a directory"));
    EXPECT_EQ (information_.size(), 2);
    page_->moveSampleToFolder (5);
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] ERROR: Invalid sample index"));
    page_->clearSelection();
    page_->moveSelectedSamplesToFolder();
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] No samples selected"));
    EXPECT_EQ (chooserTitles_.size(), 0);
}

// Drops arrive as path strings with a target folder, and the last argument chooses move (true) or
// copy (false). The steps build on one another: the copy of snare.wav made in the second is what
// the third runs into.
TEST_F (LibraryFileOps, DropsMoveOrCopyReportTheirSummaryAndCarryClassifications)
{
    test::LogCapture logs;
    const auto library = makeLibrary ("dropLibrary", { "Loops/kick.wav", "Loops/snare.wav", "Kicks/x.wav" });
    const auto loops = library.getChildFile ("Loops");
    const auto kicks = library.getChildFile ("Kicks");
    loadAndWait (loops, 2);
    const auto kick = loops.getChildFile ("kick.wav");
    page_->applyManualClassification (page_->getAllFiles().indexOf (kick), DrumCategory::Kick, false);

    // Dropped on its own folder: its name is taken, so it becomes kick_1.wav there.
    page_->handleFilesDroppedOnFolder ({ kick.getFullPathName() }, loops, true);
    // The name is looked up while the source still lies there, so kick.wav counts as taken by
    // itself.
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] File exists, using: kick_1.wav"));
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] 1 file moved to Loops"));
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] Refreshing folder view: Loops"));
    EXPECT_EQ (namesIn (loops), juce::StringArray ({ "kick_1.wav", "snare.wav" }));
    const auto kick1 = loops.getChildFile ("kick_1.wav");
    // Kick is stored as 0. The entry follows the file to its new name and leaves nothing under the
    // old one.
    EXPECT_TRUE (storedSetting ("sampleClassifications").contains (kick1.getFullPathName() + "\t0\t"));
    EXPECT_FALSE (storedSetting ("sampleClassifications").contains (kick.getFullPathName() + "\t"));

    // Ctrl held: a copy, the summary says so, and the source stays.
    page_->handleFilesDroppedOnFolder ({ kick1.getFullPathName(), loops.getChildFile ("snare.wav").getFullPathName() }, kicks, false);
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] 2 files copied to Kicks"));
    EXPECT_TRUE (kick1.existsAsFile());
    EXPECT_EQ (namesIn (kicks), juce::StringArray ({ "kick_1.wav", "snare.wav", "x.wav" }));

    // A missing source and a relative path are failures; the good one still moves.
    page_->handleFilesDroppedOnFolder ({ loops.getChildFile ("gone.wav").getFullPathName(), "../snare.wav",
                                         loops.getChildFile ("snare.wav").getFullPathName() },
                                       kicks, true);
    // The relative path is treated as a missing source and logged just as it was given. Failures
    // do not stop the batch: of three paths, two fail and the third is still moved.
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] Source file not found: ../snare.wav"));
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] 1 succeeded, 2 failed"));
    // Kicks already holds snare.wav from the copy above, so the moved one gets the next free name.
    EXPECT_TRUE (kicks.getChildFile ("snare_1.wav").existsAsFile());
    EXPECT_FALSE (loops.getChildFile ("snare.wav").exists());

    page_->handleFilesDroppedOnFolder ({ kick1.getFullPathName() }, kick1, true);
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] ERROR: Target is not a directory"));
    EXPECT_TRUE (kick1.existsAsFile());
}

// Four samples are selected and three can be copied. Names are made from a running number of two
// digits, an occupied name gets a further suffix, and an edited version replaces its original as
// the source of the copy.
TEST_F (LibraryFileOps, ExportsNumberOnlySuccessfulCopiesAndTakeTheEditedVersionFirst)
{
    const auto source = makeLibrary ("exportSource", { "a.wav", "b.wav", "c.aif", "d.wav" });
    const auto target = test::makeTempFolder ("exportTarget");
    ASSERT_TRUE (target.getChildFile ("Sample_01.wav").replaceWithText ("mine"));
    loadAndWait (source, 4);
    const auto edited = test::makeTempFolder ("edited").getChildFile ("d_edited.wav");
    ASSERT_TRUE (edited.replaceWithText ("edited"));
    page_->getEditedSamples().set (source.getChildFile ("d.wav"), edited);
    ASSERT_TRUE (source.getChildFile ("b.wav").deleteFile());

    page_->getExportSelectedButton().triggerClick();
    // triggerClick only posts the click, so messages must run before its effect can be seen.
    test::pumpMessages (20);
    EXPECT_EQ (information_.joinIntoString ("|"), "No Selection: Please select samples to export first.");

    page_->selectAllInList();
    chosenFolders_.push_back (target);
    page_->getExportSelectedButton().triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (chooserTitles_.joinIntoString ("|"), "Select Export Directory");
    EXPECT_EQ (target.getChildFile ("Sample_01.wav").loadFileAsString(), "mine");
    // Numbers count successful copies only: the missing b takes none, and d comes from its edited version.
    juce::StringArray expected { "Sample_01_1.wav" };
    juce::String editedCopy;
    // Expected names are worked out from the page's own order. If that is a, b, c, d, the numbers
    // give Sample_01.wav, Sample_02.aif and Sample_03.wav; the first clashes with the existing
    // file and becomes Sample_01_1.wav.
    int number = 1;
    for (const auto& file : page_->getAllFiles())
    {
        if (file.getFileName() == "b.wav")
            continue;
        const auto name = "Sample_" + juce::String (number++).paddedLeft ('0', 2) + file.getFileExtension();
        expected.add (name == "Sample_01.wav" ? "Sample_01_1.wav" : name);
        // Taken from the list after the clash is settled, so it is also right when d comes first.
        if (file.getFileName() == "d.wav")
            editedCopy = expected[expected.size() - 1];
    }
    // Slot 0 only held a place during the loop; now it names the file that was in the target from
    // the start, making four names in all.
    expected.set (0, "Sample_01.wav");
    expected.sort (false);
    EXPECT_EQ (namesIn (target).joinIntoString ("|"), expected.joinIntoString ("|"));
    EXPECT_EQ (target.getChildFile (editedCopy).loadFileAsString(), "edited");
    // A partly failed export goes to the warning box; the 4 counts every selected sample, the
    // missing one too.
    EXPECT_EQ (warnings_.joinIntoString ("|"), "Export Complete: Exported 3 of 4 samples to:\n" + target.getFullPathName()
                                                   + "\n\nSome files may have failed to export. Check the log for details.");

    page_->exportSamplesTo (target.getChildFile ("missing"), "Sample_");
    EXPECT_EQ (warnings_[1], "Export Error: Invalid export directory selected.");
}

TEST_F (LibraryFileOps, KitExportsMakeANewCleanFolderCopyClassificationsAndJoinTheLibrary)
{
    test::LogCapture logs;
    const auto source = makeLibrary ("kitSource", { "one/kick.wav", "two/kick.wav" });
    const auto location = test::makeTempFolder ("kitLocation");
    loadLibraryAndWait (source, 2);
    page_->applyManualClassification (0, DrumCategory::HiHat, false);
    const auto samplePath = pathOf (0);
    page_->selectAllInList();

    // The cases run in this order in one location and depend on it. Spaces at the ends are dropped
    // and "/" and ":" turn into "_", so " a/b:c " gives a_b_c. My Kit exists after the second
    // case, so the third becomes My Kit_1, and the fourth, whose ".." is not used as a name, My
    // Kit_2.
    const struct
    {
        const char* typed;
        const char* folder;
    } cases[] = { { " a/b:c ", "a_b_c" }, { "", "My Kit" }, { "My Kit", "My Kit_1" }, { "..", "My Kit_2" } };
    for (const auto& c : cases)
    {
        kitAnswers_.push_back ({ true, c.typed });
        chosenFolders_.push_back (location);
        page_->showExportToLibraryDialog();
        const auto kit = location.getChildFile (c.folder);
        ASSERT_TRUE (kit.isDirectory()) << c.typed;
        EXPECT_EQ (namesIn (kit), juce::StringArray ({ "kick.wav", "kick_1.wav" }));
        EXPECT_EQ (information_.getReference (information_.size() - 1),
                   "Export to Library Complete: Successfully exported 2 samples to:\n" + kit.getFullPathName()
                       + "\n\nThe folder has been added to your Drum Library.");
        EXPECT_TRUE (page_->getLibraryFolders().contains (kit));
        EXPECT_TRUE (storedSetting ("libraryFolders").contains (kit.getFullPathName()));
    }
    EXPECT_EQ (chooserTitles_[0], "Choose Library Location");
    const auto stored = storedSetting ("sampleClassifications");
    EXPECT_TRUE (stored.contains (samplePath + "\t2\t")); // the sample keeps its own entry
    // HiHat is stored as 2. Sample 0 is copied first and gets the free name kick.wav, which is why
    // the inherited entry is looked for there and not under kick_1.wav.
    EXPECT_TRUE (stored.contains (location.getChildFile ("a_b_c").getChildFile ("kick.wav").getFullPathName() + "\t2\t")) << stored;
    EXPECT_EQ (namesIn (location), juce::StringArray ({ "My Kit", "My Kit_1", "My Kit_2", "a_b_c" }));

    // Both ways out, a cancelled name dialog and a missing location, are logged and leave the four
    // kits as they are.
    kitAnswers_.push_back ({ false, "Ignored" });
    page_->showExportToLibraryDialog();
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] Export to library cancelled by user"));
    page_->exportToLibrary (location.getChildFile ("missing"), "X");
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] Export to library cancelled - no directory selected"));
    EXPECT_EQ (namesIn (location).size(), 4);
}

// The files go after the selection is made, so the page still lists them. With nothing copied the
// report is a warning, not an information box, and still names the kit's location.
TEST_F (LibraryFileOps, AKitExportOfSamplesThatAreAllGoneReportsThemAsFailed)
{
    test::LogCapture logs;
    const auto source = makeLibrary ("goneKit", { "a.wav", "b.wav" });
    loadLibraryAndWait (source, 2);
    page_->selectAllInList();
    for (const auto& file : page_->getAllFiles())
        ASSERT_TRUE (file.deleteFile());
    const auto location = test::makeTempFolder ("goneLocation");
    kitAnswers_.push_back ({ true, "Gone" });
    chosenFolders_.push_back (location);
    page_->showExportToLibraryDialog();

    const auto kit = location.getChildFile ("Gone");
    EXPECT_TRUE (information_.isEmpty());
    EXPECT_EQ (warnings_.joinIntoString ("|"),
               "Export to Library Complete: Exported 0 samples.\n2 files failed to copy.\n\nLocation: " + kit.getFullPathName());
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] Source file not found: " + source.getChildFile ("a.wav").getFullPathName()));
}

// The chooser is a separate process and the page stays usable: by its answer another list may be loaded.
TEST_F (LibraryFileOps, AMoveTakesTheFilesChosenWithTheCommandEvenWhenAnotherListLoadedMeanwhile)
{
    const auto first = makeLibrary ("chosenFirst", { "kick.wav", "snare.wav", "hat.wav" });
    const auto second = makeLibrary ("chosenSecond", { "a.wav", "b.wav", "c.wav" });
    const auto destination = test::makeTempFolder ("chosenTo");
    // The callbacks are kept rather than answered, so the test decides when each chooser replies.
    std::vector<std::function<void (const juce::File&)>> pending;
    auto dialogs = scriptedDialogs();
    dialogs.chooseFolderIn = [&pending] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> chosen)
    { pending.push_back (std::move (chosen)); };
    dialogs.showInformation = [this] (const juce::String& title, const juce::String& message) { information_.add (title + ": " + message); };
    page_->setLibraryDialogs (std::move (dialogs));

    loadAndWait (first, 3);
    const auto kick = first.getChildFile ("kick.wav");
    const auto hat = first.getChildFile ("hat.wav");
    page_->applyManualClassification (indexOf (kick), DrumCategory::Snare, false);
    page_->setTileSelected (indexOf (kick), true);
    page_->setTileSelected (indexOf (hat), true);
    // Two choosers are open at once after these two commands, each with its own set of files: kick
    // and hat for the first, snare for the second.
    page_->moveSelectedSamplesToFolder();
    page_->moveSampleToFolder (indexOf (first.getChildFile ("snare.wav")));
    ASSERT_EQ (pending.size(), 2u);

    // The second list has three entries too, so a move that held on to indices would find valid
    // ones and take the wrong files.
    loadAndWait (second, 3);
    const auto secondFiles = page_->getAllFiles();
    ASSERT_TRUE (first.getChildFile ("snare.wav").deleteFile()); // gone before the user answers
    pending[0] (destination);
    pending[1] (destination);

    EXPECT_EQ (namesIn (destination), juce::StringArray ({ "hat.wav", "kick.wav" }));
    EXPECT_EQ (namesIn (second), juce::StringArray ({ "a.wav", "b.wav", "c.wav" })) << "no file of the new list moved";
    EXPECT_EQ (information_.joinIntoString ("|"), "Move Complete: Moved 2 sample(s) to chosenTo|"
                                                  "Move Complete: Moved 0 sample(s). 1 error(s) occurred.\nNot found: snare.wav");
    EXPECT_EQ (page_->getAllFiles(), secondFiles) << "the list shown keeps its own files";
    const auto stored = storedSetting ("sampleClassifications");
    EXPECT_TRUE (stored.contains (destination.getChildFile ("kick.wav").getFullPathName() + "\t1\t")) << stored;
    EXPECT_FALSE (stored.contains (kick.getFullPathName()));
    EXPECT_EQ (page_->getLastMoveDestination(), destination);
}

// Exports take the files when the command is chosen, as a move does: a list loaded while the chooser is open
// changes nothing, and the box counts what was copied.
TEST_F (LibraryFileOps, ExportsTakeTheFilesChosenWithTheCommandEvenWhenAnotherListLoadedMeanwhile)
{
    const auto first = makeLibrary ("exportFirst", { "kick.wav", "snare.wav" });
    const auto second = makeLibrary ("exportSecond", { "a.wav", "b.wav", "c.wav" });
    const auto exportTo = test::makeTempFolder ("exportChosenTo");
    const auto kitLocation = test::makeTempFolder ("exportKitChosenTo");
    std::vector<std::function<void (const juce::File&)>> pending;
    auto dialogs = scriptedDialogs();
    dialogs.chooseFolderIn = [&pending] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> chosen)
    { pending.push_back (std::move (chosen)); };
    dialogs.showInformation = [this] (const juce::String& title, const juce::String& message) { information_.add (title + ": " + message); };
    dialogs.askKitName = [] (std::function<void (bool, const juce::String&)> answered) { answered (true, "Kit"); };
    page_->setLibraryDialogs (std::move (dialogs));

    loadAndWait (first, 2);
    const auto kick = first.getChildFile ("kick.wav");
    page_->applyManualClassification (indexOf (kick), DrumCategory::Snare, false);
    const auto edited = test::makeTempFolder ("exportEdited").getChildFile ("kick_edited.wav");
    ASSERT_TRUE (edited.replaceWithText ("edited"));
    page_->getEditedSamples().set (kick, edited);
    page_->selectAllInList();
    page_->exportSelectedSamples();
    page_->showExportToLibraryDialog();
    ASSERT_EQ (pending.size(), 2u);

    loadAndWait (second, 3);
    const auto later = test::makeTempFolder ("exportEditedLater").getChildFile ("kick_edited.wav");
    ASSERT_TRUE (later.replaceWithText ("edited later"));
    // Edits of the same sample made while the choosers are open must not change what is exported.
    page_->getEditedSamples().set (kick, later);
    pending[0] (exportTo);
    pending[1] (kitLocation);

    EXPECT_EQ (namesIn (exportTo), juce::StringArray ({ "Sample_01.wav", "Sample_02.wav" }));
    // Which number kick gets depends on the list's order, so either file may hold the edit.
    EXPECT_TRUE (exportTo.getChildFile ("Sample_01.wav").loadFileAsString() == "edited"
                 || exportTo.getChildFile ("Sample_02.wav").loadFileAsString() == "edited");
    const auto kit = kitLocation.getChildFile ("Kit");
    // A kit keeps the name of the file it copies, here the edited one's, whereas the plain export
    // numbers its copies.
    EXPECT_EQ (namesIn (kit), juce::StringArray ({ "kick_edited.wav", "snare.wav" }));
    EXPECT_EQ (information_.joinIntoString ("|"),
               "Export Complete: Successfully exported all 2 samples to:\n" + exportTo.getFullPathName()
                   + "|Export to Library Complete: Successfully exported 2 samples to:\n" + kit.getFullPathName()
                   + "\n\nThe folder has been added to your Drum Library.");
    EXPECT_EQ (namesIn (second), juce::StringArray ({ "a.wav", "b.wav", "c.wav" }));
    // The kit's copy of the edit inherits the classification of the sample's own path.
    const auto stored = storedSetting ("sampleClassifications");
    EXPECT_TRUE (stored.contains (kit.getChildFile ("kick_edited.wav").getFullPathName() + "\t1\t")) << stored;
}

// An edit stands in for its sample in exports with the sample's permission bits: a private sample stays private.
TEST_F (LibraryFileOps, AnEditedPrivateSampleIsExportedPrivate)
{
    const auto source = makeLibrary ("privateSource", { "kick.wav" });
    const auto target = test::makeTempFolder ("privateExport");
    const auto kick = source.getChildFile ("kick.wav");
    // The mode is set before the edit is written below, because the edited file is to take it from
    // the sample.
    ASSERT_EQ (::chmod (kick.getFullPathName().toRawUTF8(), 0600), 0);
    loadAndWait (source, 1);

    juce::AudioBuffer<float> audio (1, 800);
    audio.clear();
    page_->updateSampleAudio (0, audio, kick.getFullPathName());
    const auto edited = page_->getEditedFile (0);
    ASSERT_TRUE (edited.existsAsFile());

    page_->selectAllInList();
    chosenFolders_.push_back (target);
    page_->exportSelectedSamples();
    const auto exported = target.getChildFile ("Sample_01.wav");
    ASSERT_TRUE (exported.existsAsFile());
    // The mask leaves just the permission bits. The struct starts zeroed, so a failed stat yields
    // 0 and the comparisons fail.
    const auto modeOf = [] (const juce::File& file)
    {
        struct stat info {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 0777;
    };
    EXPECT_EQ (modeOf (edited), 0600u);
    EXPECT_EQ (modeOf (exported), 0600u);
}

// A settings write that fails is logged as a failure, never as saved.
TEST_F (LibraryFileOps, ALibraryListThatCannotBeSavedIsLoggedAsAFailure)
{
    test::LogCapture logs;
    // A full disk: no settings save gets through.
    SettingsTestHooks::allowSave = [] (const juce::File&) { return false; };
    // The hook is static and would stay in force for later tests, so it is cleared on leaving the
    // scope, also when an assertion returns early.
    struct Restore
    {
        ~Restore() { SettingsTestHooks::allowSave = nullptr; }
    } restore;

    const auto source = makeLibrary ("unsaved", { "kick.wav" });
    loadAndWait (source, 1);
    page_->selectAllInList();
    kitAnswers_.push_back ({ true, "Kit" });
    chosenFolders_.push_back (test::makeTempFolder ("unsavedLocation"));
    page_->showExportToLibraryDialog();
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] ERROR: Could not save the library folders"));
    EXPECT_FALSE (logs.contains ("[SampleBrowserPage] Saved "));
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] ERROR: Classifications not saved"));
}

// The chooser's callback can outlive the page, so it has to notice that the page is gone before
// touching it. Here it is called right after the page is destroyed, with a real folder to move to.
TEST_F (LibraryFileOps, AChooserAnsweringAfterThePageIsGoneDoesNothing)
{
    const auto source = makeLibrary ("late", { "a.wav" });
    loadAndWait (source, 1);
    std::function<void (const juce::File&)> pending;
    auto dialogs = scriptedDialogs();
    dialogs.chooseFolderIn = [&pending] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> chosen)
    { pending = std::move (chosen); };
    page_->setLibraryDialogs (std::move (dialogs));
    page_->moveSampleToFolder (0);
    // Calling an empty std::function throws, so the test stops here if no chooser was opened.
    ASSERT_TRUE (pending);
    page_.reset();
    pending (test::makeTempFolder ("lateTarget"));
    EXPECT_TRUE (source.getChildFile ("a.wav").existsAsFile());
}

} // namespace
} // namespace tx5
