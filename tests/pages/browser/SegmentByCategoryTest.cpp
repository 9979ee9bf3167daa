/*
 * Exercises the job that sorts the audio files below a root into one folder per category and then
 * gives them numbered names. Each job test writes short sine files into a temporary root,
 * describes their classification in a SegmentSnapshot, builds the job from both and runs it with a
 * ScriptedControl. The job's counters, plan and final paths are then compared with the files on
 * disk. The custom categories and the transfer hook are shared by the whole process, so small
 * scope objects clear them when a test ends.
 */
#include "DrumLibraryTestSupport.h"

#include "pages/browser/SegmentByCategory.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumAnalyzer.h"
#include "analysis/classify/DrumCategory.h"
#include "core/FileUtils.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

/** Answers the job's questions; stops it once the status starts with stopAt. */
struct ScriptedControl final : SegmentByCategory::Control
{
    // An empty stopAt has to be ruled out first: startsWith is true for an empty string, so every
    // run would otherwise be cancelled at its first question.
    bool threadShouldExit() const override { return stopAt.isNotEmpty() && status.startsWith (stopAt); }
    void setProgress (double progress) override { progresses.push_back (progress); }
    // Only the latest text is kept, so a stop takes effect when the job next asks threadShouldExit
    // after announcing the matching step.
    void setStatusMessage (const juce::String& text) override { status = text; }

    juce::String stopAt;
    juce::String status;
    std::vector<double> progresses;
};

// Creates missing parent folders, so nested paths such as "deep/er/plain.wav" work. The check is
// an EXPECT because a fatal gtest assertion can only be used in a function returning void.
juce::File writeHit (const juce::File& root, const juce::String& relative)
{
    const auto file = root.getChildFile (relative);
    file.getParentDirectory().createDirectory();
    const auto tone = test::makeSine (180.0, 8000.0, 0.03, 1, 0.5f);
    EXPECT_TRUE (test::writeAudioFile (file, tone, 8000.0)) << relative;
    return file;
}

// Both entries are needed: the category alone is ignored unless the same full path is also in
// manualPaths, as the "overridden.wav" case below shows.
void classifyManually (SegmentSnapshot& snapshot, const juce::File& file, DrumCategory category)
{
    snapshot.manualPaths.insert (file.getFullPathName());
    snapshot.categoryOverrides[file.getFullPathName()] = static_cast<int> (category);
}

// Swaps the shared manager's categories for the life of a test. The destructor leaves the list
// empty instead of putting back what was there before.
struct CustomCategoriesScope
{
    explicit CustomCategoriesScope (std::vector<CustomCategory> categories)
    {
        CustomCategoryManager::getInstance().replaceCategories (std::move (categories));
    }
    ~CustomCategoriesScope() { CustomCategoryManager::getInstance().replaceCategories ({}); }
};

// Files refer to a custom category by its colour, so each category made for one test needs its own
// ARGB value.
CustomCategory custom (const juce::String& name, juce::uint32 argb, bool enabled = true)
{
    CustomCategory category;
    category.name = name;
    category.color = juce::Colour (argb);
    category.enabled = enabled;
    category.id = juce::Uuid();
    return category;
}

TEST (SegmentFolderNames, CategoryNamesColoursAndTheSkipList)
{
    // Case and surrounding spaces don't matter, and a known word inside a longer name is enough: "
    // Kick808 " gives "Kicks". Other names are kept, with runs of whitespace reduced to one space
    // and characters unfit for file names turned into underscores one by one, so the pair ?"
    // becomes two. Blank names, "." and ".." become "Other", since the dots would point at the
    // root itself or its parent.
    const struct
    {
        const char* name;
        const char* folder;
    } names[] = { { " Kick808 ", "Kicks" },  { "HH Open", "HiHats" }, { "hi hat", "HiHats" },  { "Snare (Acoustic)", "Snares" },
                  { "TOM FLOOR", "Toms" },   { "congas", "Congas" },  { "Ride", "Cymbals" },   { "perc", "Percussion" },
                  { "impact/boom", "Impact" }, { "Long Sample", "Other" }, { "", "Other" },    { "   ", "Other" },
                  { "808", "808" },          { "My  Fat\tBass", "My Fat Bass" }, { "a/b:c*d?\"e<f>g|h\\i", "a_b_c_d__e_f_g_h_i" },
                  { ".", "Other" },          { " .. ", "Other" },     { "...", "..." },         { "Claps!", "Claps!" } };
    for (const auto& c : names)
        EXPECT_EQ (folderNameForCategoryName (c.name), c.folder) << "[" << c.name << "]";

    EXPECT_EQ (folderNameForColour (juce::Colour (0xffff0066)), "HotPink (60-100Hz)");
    EXPECT_EQ (folderNameForColour (juce::Colour (0xff888888)), "Gray (unknown)");
    EXPECT_EQ (folderNameForColour (juce::Colour (0xffffffff)), "White (loop)");
    EXPECT_EQ (folderNameForColour (DrumAnalyzer::getTypeColour (DrumType::Bass808)), "Other");
    EXPECT_EQ (folderNameForColour (juce::Colour (0x80ff0066)), "Other") << "the whole ARGB value counts";

    // Every drum type's colour but the 808's has a folder, and each of those folders is skipped by a later run.
    int typesWithFolders = 0;
    // The loop ends at Unknown, so a drum type with a higher value would not be covered.
    for (int type = 0; type <= static_cast<int> (DrumType::Unknown); ++type)
    {
        const auto folder = folderNameForColour (DrumAnalyzer::getTypeColour (static_cast<DrumType> (type)));
        typesWithFolders += folder != "Other" ? 1 : 0;
        EXPECT_TRUE (isCategoryFolderName (folder)) << folder;
        EXPECT_TRUE (isCategoryFolderName (folder.toUpperCase())) << folder;
    }
    // "Other" is itself a skipped name, so the checks in the loop would still pass for a type that
    // lost its folder. The exact count catches that.
    EXPECT_EQ (typesWithFolders, 24);
    // A colour folder is also recognised by its bare colour word, without the frequency range.
    for (const auto* name : { "Kicks", "snares", "HIHATS", "claps", "Toms", "Congas", "Cymbals", "Percussion", "Impact", "Other",
                              "hotpink", "Pink", "Blue", "Gray", "White" })
        EXPECT_TRUE (isCategoryFolderName (name)) << name;
    // Near misses don't count as sorted folders: the singular "Kick", a range without its "Hz", or
    // "808", which is a folder name only a custom category produces.
    for (const auto* name : { "808", "Kick", "Loops", "HotPink (60-100)", "" })
        EXPECT_FALSE (isCategoryFolderName (name)) << name;

    // The extension decides, in either case. A file merely called "wav" has no extension and is
    // refused.
    for (const auto* name : { "a.wav", "b.WAV", "c.aif", "d.AIFF", "e.Flac", "f.mp3" })
        EXPECT_TRUE (isSegmentableAudioFile (juce::File ("/x").getChildFile (name))) << name;
    for (const auto* name : { "g.ogg", "h.txt", "wav", ".part.tmp" })
        EXPECT_FALSE (isSegmentableAudioFile (juce::File ("/x").getChildFile (name))) << name;
}

TEST (SegmentByCategoryJob, AManualCategoryComesFirstThenTheStoredColourThenTheAnalysis)
{
    // Four ways a custom name can end up: "808" keeps its own folder, "KICK" joins the built-in
    // "Kicks", ".." falls back to "Other" and so cannot lead out of the root, and the disabled
    // "Off" is not matched at all.
    const CustomCategoriesScope customs ({ custom ("808", 0xffb464dc), custom ("KICK", 0xff123456), custom ("..", 0xff654321),
                                           custom ("Off", 0xff111111, false) });
    const auto root = test::makeTempFolder ("segmentClassify");
    SegmentSnapshot snapshot;
    const auto snare = writeHit (root, "snare.wav");
    classifyManually (snapshot, snare, DrumCategory::Snare);
    snapshot.colours[snare.getFullPathName()] = juce::Colour (0xffff0000); // the manual category wins over its colour
    const auto red = writeHit (root, "loops/red.wav");
    snapshot.colours[red.getFullPathName()] = juce::Colour (0xffff0000);
    const auto overriddenOnly = writeHit (root, "overridden.wav"); // a category without the manual mark counts for nothing
    snapshot.categoryOverrides[overriddenOnly.getFullPathName()] = static_cast<int> (DrumCategory::Kick);
    snapshot.colours[overriddenOnly.getFullPathName()] = juce::Colour (0xffffff00);
    // For DrumCategory::Custom the stored colour picks the category, so "grey.wav", which has
    // none, goes to "Other". Discarded files are moved to "Other" too; nothing is deleted.
    const struct
    {
        const char* name;
        DrumCategory category;
        juce::uint32 colour; // 0: none stored
        const char* folder;
    } manual[] = { { "eight.wav", DrumCategory::Custom, 0xffb464dc, "808" },   { "kc.wav", DrumCategory::Custom, 0xff123456, "Kicks" },
                   { "dots.wav", DrumCategory::Custom, 0xff654321, "Other" },  { "off.wav", DrumCategory::Custom, 0xff111111, "Other" },
                   { "grey.wav", DrumCategory::Custom, 0, "Other" },           { "ride.wav", DrumCategory::Ride, 0, "Cymbals" },
                   { "clap.wav", DrumCategory::Clap, 0, "Claps" },             { "bin.wav", DrumCategory::Discard, 0, "Other" },
                   { "hat.wav", DrumCategory::HiHat, 0, "HiHats" },            { "perc.wav", DrumCategory::Perc, 0, "Percussion" } };
    for (const auto& m : manual)
    {
        const auto file = writeHit (root, m.name);
        classifyManually (snapshot, file, m.category);
        // Leaves the map without an entry for 0, so that the case of a missing colour is tested
        // and not that of a transparent black one.
        if (m.colour != 0)
            snapshot.colours[file.getFullPathName()] = juce::Colour (m.colour);
    }
    writeHit (root, "808 #3.wav");
    const auto plain = writeHit (root, "deep/er/plain.wav");
    // The analyser is asked directly, so the test doesn't depend on how it judges a short sine,
    // only on the job reaching the same folder. This has to happen before the run, which moves the
    // file away.
    const auto analysedFolder = folderNameForColour (DrumAnalyzer().analyzeFile (plain).colour);

    SegmentByCategory job (root, snapshot);
    ScriptedControl control;
    job.run (control);

    EXPECT_FALSE (job.wasAborted());
    // Three files with stored data, ten from the table and two left to the analysis make 15.
    EXPECT_EQ (job.getTotalFiles(), 15);
    EXPECT_EQ (job.getMovedCount(), 15);
    EXPECT_EQ (job.getSkippedCount(), 0);
    // Keying by bare file name works only because no two files in this test share a name, even
    // across sub-folders.
    std::map<juce::String, juce::String> folderOf;
    for (const auto& move : job.getPlan())
        folderOf[move.source.getFileName()] = move.folderName;
    EXPECT_EQ (folderOf["snare.wav"], "Snares");
    EXPECT_EQ (folderOf["red.wav"], "Red (30-60Hz)");
    EXPECT_EQ (folderOf["overridden.wav"], "Yellow (100-300Hz)");
    for (const auto& m : manual)
        EXPECT_EQ (folderOf[m.name], m.folder) << m.name;
    EXPECT_EQ (folderOf["808 #3.wav"], "Other");
    EXPECT_EQ (folderOf["plain.wav"], analysedFolder);

    // Every file lands directly in its folder under the root with the folder's numbered name; sub-folders stay.
    for (const auto& [from, to] : job.getFinalPaths())
    {
        EXPECT_FALSE (from.exists()) << from.getFullPathName();
        EXPECT_TRUE (to.existsAsFile()) << to.getFullPathName();
        const auto folder = folderOf[from.getFileName()];
        EXPECT_EQ (to.getParentDirectory(), root.getChildFile (folder));
        EXPECT_TRUE (to.getFileName().startsWith (folder + " Sample ")) << to.getFileName();
    }
    EXPECT_TRUE (root.getChildFile ("deep/er").isDirectory());
    // The set counts a folder once however many files go there. Its size isn't written as a number
    // because the folder of "plain.wav" depends on the analysis.
    std::set<juce::String> folders;
    for (const auto& [name, folder] : folderOf)
        folders.insert (folder);
    EXPECT_EQ (job.getPlannedFolderCount(), static_cast<int> (folders.size()));
    EXPECT_DOUBLE_EQ (control.progresses.back(), 1.0);
}

TEST (SegmentByCategoryJob, SortedFoldersAreLeftAloneAndNumbersContinue)
{
    const auto root = test::makeTempFolder ("segmentNumbers");
    // The highest number present is 12, in a name with different case, so new names start at 13.
    // The gap between 7 and 12 is not filled, and "unsorted.wav" stays as it is.
    writeHit (root, "Kicks/Kicks Sample 7.wav");
    writeHit (root, "Kicks/kicks sample 12.WAV");
    writeHit (root, "Kicks/unsorted.wav");
    writeHit (root, "HOTPINK/x.wav");
    SegmentSnapshot snapshot;
    for (const auto* name : { "sub/a.WAV", "sub/b.flac", "c.wav", "d.wav" })
        classifyManually (snapshot, writeHit (root, name), DrumCategory::Kick);
    // Four files already in sorted folders plus the four new ones; the job's own total below is 4.
    EXPECT_EQ (estimateSegmentableFiles (root), 8) << "the estimate counts sorted folders too";

    // Someone takes the first new name while the rename is on its way: that file keeps its name.
    struct HookReset
    {
        // Runs however the test is left, so the hook can't reach into later tests.
        ~HookReset() { FileTransferTestHooks::beforeClaim = nullptr; }
    } reset;
    // Creates a foreign file at the chosen name just before the job claims it, so the claim finds
    // the name taken. The name ends in ".wav" although the source is "a.WAV", because new names
    // get a lower-case extension.
    FileTransferTestHooks::beforeClaim = [] (const juce::File& candidate)
    {
        if (candidate.getFileName() == "Kicks Sample 13.wav")
            candidate.replaceWithText ("theirs");
    };
    SegmentByCategory job (root, snapshot);
    ScriptedControl control;
    job.run (control);

    EXPECT_EQ (job.getTotalFiles(), 4);
    EXPECT_EQ (job.getMovedCount(), 4);
    // The new files were due 13, 14, 15 and 16. "a.WAV" loses 13 and stays in Kicks under its old
    // name; the others keep their numbers, so a lost number is not handed on. It still counts as
    // moved.
    EXPECT_EQ (test::relativeFilesUnder (root),
               juce::StringArray ({ "HOTPINK/x.wav", "Kicks/Kicks Sample 13.wav", "Kicks/Kicks Sample 14.flac", "Kicks/Kicks Sample 15.wav",
                                    "Kicks/Kicks Sample 16.wav", "Kicks/Kicks Sample 7.wav", "Kicks/a.WAV", "Kicks/kicks sample 12.WAV",
                                    "Kicks/unsorted.wav" }));
    EXPECT_EQ (root.getChildFile ("Kicks/Kicks Sample 13.wav").loadFileAsString(), "theirs");
    std::map<juce::String, juce::String> finalName;
    for (const auto& [from, to] : job.getFinalPaths())
        finalName[from.getFileName()] = to.getFileName();
    EXPECT_EQ (finalName["a.WAV"], "a.WAV");
    EXPECT_EQ (finalName["b.flac"], "Kicks Sample 14.flac");
    EXPECT_EQ (finalName["d.wav"], "Kicks Sample 16.wav");

    FileTransferTestHooks::beforeClaim = nullptr;
    // Even "a.WAV", which never got a number, is not picked up again, because it already sits in
    // Kicks.
    SegmentByCategory again (root, {});
    again.run (control);
    EXPECT_EQ (again.getTotalFiles(), 0) << "a second run finds nothing outside the sorted folders";
}

TEST (SegmentByCategoryJob, TakenDestinationsAndUnmakeableFoldersAreSkippedAndCountedApart)
{
    const auto root = test::makeTempFolder ("segmentSkips");
    SegmentSnapshot snapshot;
    // Files are moved under their own names before any renaming, so two called "kick.wav" collide
    // in Kicks although their final names would differ.
    const auto first = writeHit (root, "a/kick.wav");
    const auto second = writeHit (root, "b/kick.wav");
    classifyManually (snapshot, first, DrumCategory::Kick);
    classifyManually (snapshot, second, DrumCategory::Kick);
    // A plain file occupies the folder's name, so the folder can't be created. Having no audio
    // extension, it is not counted among the job's files.
    ASSERT_TRUE (root.getChildFile ("Snares").replaceWithText ("a file where the folder would go"));
    const auto snare = writeHit (root, "snare.wav");
    classifyManually (snapshot, snare, DrumCategory::Snare);
    const auto looped = root.getChildFile ("a/back");
    ASSERT_TRUE (root.createSymbolicLink (looped, false)); // a link back to the root is searched once

    SegmentByCategory job (root, snapshot);
    ScriptedControl control;
    job.run (control);

    EXPECT_EQ (job.getTotalFiles(), 3);
    EXPECT_EQ (job.getMovedCount(), 1);
    // The skipped total includes the name clash; the other skip is the snare whose folder could
    // not be made.
    EXPECT_EQ (job.getSkippedCount(), 2);
    EXPECT_EQ (job.getNameClashCount(), 1);
    EXPECT_TRUE (snare.existsAsFile());
    EXPECT_EQ (root.getChildFile ("Snares").loadFileAsString(), "a file where the folder would go");
    // Which kick wins is left open, so the test doesn't depend on the order in which the folders
    // are searched.
    EXPECT_EQ (first.existsAsFile() + second.existsAsFile(), 1) << "one kick moved, the other stayed";
    EXPECT_TRUE (root.getChildFile ("Kicks/Kicks Sample 1.wav").existsAsFile());
}

TEST (SegmentByCategoryJob, ACancelStopsWhereItIsAndNothingIsRenamedBeforeEveryMoveIsDone)
{
    // Cancelling while scanning leaves the total at 0. Analysis finishes for all files before the
    // first move, so stopping at its second file moves nothing. A move already announced is still
    // carried out, hence 2 files for "Moving 2/". At "Renaming" all 3 have moved, but none has a
    // new name.
    const struct
    {
        const char* stopAt;
        int moved;
        bool collected;
    } cases[] = { { "Scanning", 0, false }, { "Analysing 2/", 0, true }, { "Moving 2/", 2, true }, { "Renaming", 3, true } };
    for (const auto& c : cases)
    {
        const auto root = test::makeTempFolder ("segmentCancel");
        SegmentSnapshot snapshot;
        for (const auto* name : { "a.wav", "b.wav", "c.wav" })
            classifyManually (snapshot, writeHit (root, name), DrumCategory::Kick);
        SegmentByCategory job (root, snapshot);
        ScriptedControl control;
        control.stopAt = c.stopAt;
        job.run (control);

        EXPECT_TRUE (job.wasAborted()) << c.stopAt;
        EXPECT_EQ (job.getMovedCount(), c.moved) << c.stopAt;
        EXPECT_EQ (job.getTotalFiles(), c.collected ? 3 : 0) << c.stopAt;
        // After a cancel the final paths still list each file that was moved, so a caller can
        // follow it to its new place.
        EXPECT_EQ (static_cast<int> (job.getFinalPaths().size()), c.moved) << c.stopAt;
        const auto kicks = root.getChildFile ("Kicks");
        // If nothing was moved, Kicks may not exist; JUCE then counts 0 children, which is what
        // the first two cases expect.
        EXPECT_EQ (kicks.getNumberOfChildFiles (juce::File::findFiles), c.moved) << c.stopAt;
        for (const auto& [from, to] : job.getFinalPaths())
            EXPECT_EQ (to, kicks.getChildFile (from.getFileName())) << "moved files keep their names: " << c.stopAt;
        EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFiles), 3 - c.moved) << c.stopAt;
    }
}

} // namespace
} // namespace tx5
