/*
 * Checks that two browser pages writing to one settings file don't wipe out each other's entries.
 * Each page works from its own copy of the lists, so a save has to merge that page's changes into
 * the stored text and not replace it. The tests let the pages act in turn and, after each step,
 * read the stored classifications, folder colours and library folders back as text. Removals and a
 * save that fails are covered as well as additions.
 */
#include "DrumLibraryTestSupport.h"

#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"

namespace tx5
{
namespace
{

using test::pumpUntil;

/** Two browser pages, as two plug-in instances in one host, on the one settings file of the sandbox user. */
class TwoPagesOnOneSettingsFile : public test::DrumLibraryFixture
{
protected:
    void SetUp() override
    {
        DrumLibraryFixture::SetUp();
        page_->setClassificationTrainer (test::quietTrainer());
        other_ = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
        other_->setSize (1200, 900);
        other_->setLibraryDialogs (scriptedDialogs());
        other_->setClassificationTrainer (test::quietTrainer());
    }

    // Background jobs can still be saving when a test ends, so they are waited for before either
    // page goes away. The second page is destroyed before the base fixture is taken down.
    void TearDown() override
    {
        ASSERT_TRUE (waitForDetachedJobs (10000));
        other_.reset();
        DrumLibraryFixture::TearDown();
    }

    // Waits for the file count and for the end of the progressive build, so that indices into
    // getAllFiles are settled before a test uses them.
    static void loadInto (SampleBrowserPage& page, const juce::File& folder, int files)
    {
        page.loadFolder (folder, false);
        ASSERT_TRUE (pumpUntil ([&] { return page.getAllFiles().size() == files && ! page.isProgressiveBuildActive(); }));
    }

    // addLibraryFolder takes no path, so the folder has to be in chosenFolders_ before the call.
    void addFolder (SampleBrowserPage& page, const juce::File& folder)
    {
        chosenFolders_.push_back (folder);
        page.addLibraryFolder();
    }

    // Builds the stored form of one sample: path, category number and colour, separated by tabs.
    // The colour is written as an unsigned decimal, for example 4278255615 for 0xff00ffff. Some
    // tests compare the whole stored text with it, so it has to match exactly.
    static juce::String entryOf (const juce::File& file, DrumCategory category)
    {
        return file.getFullPathName() + "\t" + juce::String (static_cast<int> (category)) + "\t"
               + juce::String (static_cast<juce::uint64> (getDrumCategoryColour (category).getARGB()));
    }

    static juce::String storedFolders() { return storedSetting ("libraryFolders"); }

    std::unique_ptr<SampleBrowserPage> other_;
};

TEST_F (TwoPagesOnOneSettingsFile, EachSaveKeepsTheOtherPagesClassificationsAndFolders)
{
    const auto mine = test::makeOneShotFolder ("mine", 2);
    const auto theirs = test::makeOneShotFolder ("theirs", 2);
    loadInto (*page_, mine, 2);
    loadInto (*other_, theirs, 2);
    const auto myKick = page_->getAllFiles()[0];
    const auto theirSnare = other_->getAllFiles()[0];

    // Both pages loaded the empty lists before either saved.
    page_->applyManualClassification (0, DrumCategory::Kick, false);
    // This page's copy doesn't contain the kick saved a moment ago. If it simply wrote its own
    // list, the kick would be lost.
    other_->applyManualClassification (0, DrumCategory::Snare, false);
    EXPECT_TRUE (storedSetting ("sampleClassifications").contains (entryOf (myKick, DrumCategory::Kick)));
    EXPECT_TRUE (storedSetting ("sampleClassifications").contains (entryOf (theirSnare, DrumCategory::Snare)));

    const auto myFolder = test::makeTempFolder ("myRoot");
    const auto theirFolder = test::makeTempFolder ("theirRoot");
    addFolder (*page_, myFolder);
    addFolder (*other_, theirFolder);
    // Folders are joined with "|", and the second page's folder is appended after the one already
    // stored.
    EXPECT_EQ (storedFolders(), myFolder.getFullPathName() + "|" + theirFolder.getFullPathName());
    EXPECT_EQ (page_->getLibraryFolders(), juce::Array<juce::File> { myFolder }); // the page's own view stays its own

    // Folder colours, and a save from a background job, keep the other page's entries too.
    page_->setFolderCategoryColour (myFolder.getFullPathName(), getDrumCategoryColour (DrumCategory::Kick));
    page_->saveClassifications();
    other_->classifyFolder (theirs, DrumCategory::HiHat);
    // Two waits are needed: this one for the job's result to reach the page, the next for
    // background work that may still be writing when the result is applied.
    ASSERT_TRUE (pumpUntil ([&] { return other_->getClassificationJobsApplied() == 1; }));
    ASSERT_TRUE (waitForDetachedJobs (10000));
    const auto stored = storedSetting ("sampleClassifications");
    EXPECT_TRUE (stored.contains (entryOf (myKick, DrumCategory::Kick))) << stored;
    EXPECT_TRUE (stored.contains (theirSnare.getFullPathName() + "\t2\t")) << stored; // now a hi-hat, in its analysed colour
    // The folder job also covers the second file, which was never classified by hand.
    EXPECT_TRUE (stored.contains (other_->getAllFiles()[1].getFullPathName() + "\t2\t")) << stored;
    const auto folders = storedSetting ("folderClassifications");
    EXPECT_TRUE (folders.contains (myFolder.getFullPathName() + "\t")) << folders;
    EXPECT_TRUE (folders.contains (theirs.getFullPathName() + "\t")) << folders;

    // The first page's next save, from its copy loaded before any of this, still drops nothing.
    page_->applyManualClassification (1, DrumCategory::Tom, false);
    EXPECT_TRUE (storedSetting ("sampleClassifications").contains (theirSnare.getFullPathName() + "\t2\t"));
    EXPECT_TRUE (storedSetting ("folderClassifications").contains (theirs.getFullPathName() + "\t"));
}

TEST_F (TwoPagesOnOneSettingsFile, AClearRemovesOnlyWhatItClears)
{
    const auto mine = test::makeOneShotFolder ("clearMine", 1);
    const auto theirs = test::makeOneShotFolder ("clearTheirs", 1);
    loadInto (*page_, mine, 1);
    loadInto (*other_, theirs, 1);
    const auto myFolder = test::makeTempFolder ("clearMyRoot");
    const auto theirFolder = test::makeTempFolder ("clearTheirRoot");
    page_->applyManualClassification (0, DrumCategory::Kick, false);
    other_->applyManualClassification (0, DrumCategory::Snare, false);
    page_->setFolderCategoryColour (myFolder.getFullPathName(), getDrumCategoryColour (DrumCategory::Kick));
    other_->setFolderCategoryColour (theirFolder.getFullPathName(), getDrumCategoryColour (DrumCategory::Snare));
    page_->saveClassifications();
    other_->saveClassifications();
    addFolder (*page_, myFolder);
    addFolder (*other_, theirFolder);

    // A reset, a folder back to grey and a removed root take out the first page's entries only.
    page_->applyManualClassification (0, DrumCategory::Kick, true);
    // Comparing the whole text, not just looking for an entry, proves that the first page's entry
    // is gone and nothing else was left behind.
    EXPECT_EQ (storedSetting ("sampleClassifications"), entryOf (other_->getAllFiles()[0], DrumCategory::Snare));
    // This grey stands for no colour: setting it removes the folder's entry instead of storing the
    // grey.
    page_->setFolderCategoryColour (myFolder.getFullPathName(), juce::Colour (0xff808080));
    page_->saveClassifications();
    EXPECT_EQ (storedSetting ("folderClassifications"),
               theirFolder.getFullPathName() + "\t" + juce::String (static_cast<juce::uint64> (getDrumCategoryColour (DrumCategory::Snare).getARGB())));
    page_->removeLibraryFolder (myFolder);
    EXPECT_EQ (storedFolders(), theirFolder.getFullPathName());

    // The other page removing its root leaves the list empty, not the first page's root back.
    other_->removeLibraryFolder (theirFolder);
    EXPECT_EQ (storedSetting ("libraryFolders"), "");
}

TEST_F (TwoPagesOnOneSettingsFile, AFailedSaveIsWrittenByTheNextOne)
{
    const auto mine = test::makeOneShotFolder ("failedSave", 2);
    loadInto (*page_, mine, 2);
    {
        // Makes saves fail only inside this block. The destructor lifts the refusal, so the next
        // classification can be written.
        struct Refuse
        {
            Refuse() { SettingsTestHooks::allowSave = [] (const juce::File&) { return false; }; }
            ~Refuse() { SettingsTestHooks::allowSave = nullptr; }
        } refuse;
        page_->applyManualClassification (0, DrumCategory::Kick, false);
    }
    // Nothing reached the file, but the page still holds the kick as a change to be saved.
    EXPECT_EQ (storedSetting ("sampleClassifications"), "");

    page_->applyManualClassification (1, DrumCategory::Snare, false);
    // Two entries are expected after one successful save: the snare just set and the kick left
    // over from the refused one.
    const auto stored = juce::StringArray::fromTokens (storedSetting ("sampleClassifications"), "|", {});
    EXPECT_EQ (stored.size(), 2);
    EXPECT_TRUE (stored.contains (entryOf (page_->getAllFiles()[0], DrumCategory::Kick)));
    EXPECT_TRUE (stored.contains (entryOf (page_->getAllFiles()[1], DrumCategory::Snare)));
}

} // namespace
} // namespace tx5
