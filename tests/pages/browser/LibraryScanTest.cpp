/*
 * Checks which files a library listing returns, in what order, and how a typed folder name is
 * cleaned. The listing tests build real temporary folders of one-letter text files, so a file
 * counts by its name and kind and not by its sound. Recursive results are compared as paths
 * relative to the root, and the display order is rebuilt from the search, a sort and a seeded
 * shuffle. Links, pipes and sockets are made on the file system itself, and a test stops if one
 * cannot be made.
 */
#include "pages/browser/BrowserFileOrder.h"
#include "pages/browser/LibraryScan.h"

#include "support/AudioFixtures.h"
#include "support/BlockingFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tx5
{

namespace
{
/** A library of nested, hidden and mixed-case files; the names are what counts, so the contents are tiny. */
juce::File makeLibrary()
{
    const auto root = test::makeTempFolder ("library");
    // Nine of the eleven names are audio. notes.txt and i.wav.bak must drop out, the second
    // because only the last extension counts.
    for (const auto* relative : { "Kicks/A.WAV", "Kicks/b.Flac", "Kicks/Deep/c.aif", "Kicks/Deep/d.AIFF", "Snares/e.mp3", "Snares/f.Ogg",
                                  ".hidden/g.wav", "Snares/.h.wav", "Snares/notes.txt", "Snares/i.wav.bak", "top.wav" })
    {
        const auto file = root.getChildFile (relative);
        // The folder has to exist before the file is written, for example Kicks/Deep before c.aif.
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
    }
    return root;
}

juce::StringArray relativeNames (const juce::Array<juce::File>& files, const juce::File& root)
{
    juce::StringArray names;
    for (const auto& file : files)
        names.add (file.getRelativePathFrom (root));
    return names;
}
} // namespace

TEST (LibraryScan, FindsEveryAudioFileAtAnyDepthInAnyLetterCaseHiddenOnesIncluded)
{
    const auto root = makeLibrary();
    const auto found = relativeNames (findAudioFilesRecursively (root), root);
    // The order is checked too: capitals come before small letters, so Kicks/Deep stands before
    // Kicks/b.Flac.
    EXPECT_EQ (found, juce::StringArray ({ ".hidden/g.wav", "Kicks/A.WAV", "Kicks/Deep/c.aif", "Kicks/Deep/d.AIFF", "Kicks/b.Flac",
                                           "Snares/.h.wav", "Snares/e.mp3", "Snares/f.Ogg", "top.wav" }));
    EXPECT_TRUE (findAudioFilesRecursively (root.getChildFile ("missing")).isEmpty());

    // The display order is the browser's: sorted by name, then shuffled by the folder's path.
    auto expected = findAudioFilesRecursively (root);
    // The sort has to come first, because a seeded shuffle repeats itself only from the same
    // starting order.
    sortByNameIgnoringCase (expected);
    shuffleInDisplayOrder (expected, displayOrderSeed (root.getFullPathName()));
    EXPECT_EQ (listLibraryFolderInDisplayOrder (root), expected);
}

TEST (LibraryScan, LinksBackToAListedFolderOrOutOfTheRootAreNotFollowed)
{
    const auto root = makeLibrary();
    const auto outside = test::makeTempFolder ("outside");
    outside.getChildFile ("far.wav").replaceWithText ("x");
    const auto kicks = root.getChildFile ("Kicks");
    // Two links to a parent made an endless listing; one to a sibling inside the root is listed once.
    ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), kicks.getChildFile ("up").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), kicks.getChildFile ("Deep/up2").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), root.getChildFile ("away").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (kicks.getChildFile ("Deep").getFullPathName().toRawUTF8(), root.getChildFile ("DeepLink").getFullPathName().toRawUTF8()), 0);

    const auto found = findAudioFilesRecursively (root);
    // Nine is what makeLibrary alone holds: the links add nothing, and the two files in Deep count
    // under one path although DeepLink reaches them as well.
    EXPECT_EQ (found.size(), 9);
    for (const auto& file : found)
        EXPECT_FALSE (file.getFileName() == "far.wav");
}

TEST (LibraryScan, CountsOnlyTheFolderOwnAudioFiles)
{
    const auto folder = test::makeTempFolder ("count");
    for (const auto* name : { "1.flac", "2.FLAC", "3.flac", "4.aif", "readme.txt" })
        folder.getChildFile (name).replaceWithText ("x");
    folder.getChildFile ("sub1").createDirectory();
    folder.getChildFile ("sub2/5.wav").getParentDirectory().createDirectory();
    folder.getChildFile ("sub2/5.wav").replaceWithText ("x");
    // Three FLAC files in either letter case and one AIF make four; readme.txt and sub2/5.wav do
    // not count.
    EXPECT_EQ (countAudioFilesIn (folder), 4);
    // A file given as the folder, or a folder that does not exist, counts as 0.
    EXPECT_EQ (countAudioFilesIn (folder.getChildFile ("1.flac")), 0);
    EXPECT_EQ (countAudioFilesIn (folder.getChildFile ("gone")), 0);
}

// A pipe, a socket or a device with an audio name, also behind a link, is no sample: opening one could wait for ever.
TEST (LibraryScan, ListingsTakeOnlyRegularFiles)
{
    const auto kit = test::makeTempFolder ("special");
    const auto real = kit.getChildFile ("real.wav");
    real.replaceWithText ("x");
    const auto elsewhere = test::makeTempFolder ("specialTargets");
    ASSERT_TRUE (test::makeFifo (kit.getChildFile ("fifo.wav")));
    ASSERT_TRUE (test::makeSocketFile (kit.getChildFile ("socket.aif")));
    ASSERT_TRUE (test::makeFifo (elsewhere.getChildFile ("fifo")));
    // Only the link has an audio name here, so the kind of its target has to decide.
    ASSERT_TRUE (test::makeLink (elsewhere.getChildFile ("fifo"), kit.getChildFile ("toFifo.wav")));
    ASSERT_TRUE (test::makeLink (juce::File ("/dev/null"), kit.getChildFile ("toDevice.aiff")));
    const auto linked = kit.getChildFile ("toReal.wav");
    ASSERT_TRUE (test::makeLink (real, linked));

    EXPECT_EQ (findAudioFilesRecursively (kit), juce::Array<juce::File> ({ real, linked }));
    EXPECT_EQ (countAudioFilesIn (kit), 2);
    auto listed = listFolderInDisplayOrder (kit);
    // Sorting undoes the shuffle, so the comparison does not depend on the display order.
    listed.sort();
    EXPECT_EQ (listed, juce::Array<juce::File> ({ real, linked }));
}

TEST (LibraryScan, FolderNamesAreMadeLikeKitNamesAndNeverLeaveTheParent)
{
    // Separators and reserved characters each become one underscore, so the six after z give six.
    // A name left as blanks, one dot or two dots becomes empty, while a leading dot on a longer
    // name stays.
    const std::pair<const char*, const char*> cases[] = {
        { "  Kicks  ", "Kicks" }, { "a/b", "a_b" }, { "../up", ".._up" }, { "..", "" }, { ".", "" }, { "   ", "" },
        { "x\\y:z*?\"<>|", "x_y_z______" }, { ".hidden", ".hidden" },
    };
    for (const auto& [typed, made] : cases)
        EXPECT_EQ (sanitiseFolderName (typed), juce::String (made)) << typed;
}

} // namespace tx5
