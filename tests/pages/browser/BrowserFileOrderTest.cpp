/*
 * Pins down the order in which a folder's files are shown. The files are sorted by name, then
 * shuffled by a generator seeded from a hash of the folder's path, so the order looks mixed but
 * repeats for the same folder and content. The tests take the chain apart from the hash, the
 * generator and the bounded draw up to the shuffled list, and end with real files on disk. Fixed
 * expected values make a change in one of these steps visible.
 */
#include "pages/browser/BrowserFileOrder.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// Builds paths only; nothing is created on disk.
juce::Array<juce::File> filesIn (const juce::String& folder, const juce::StringArray& names)
{
    juce::Array<juce::File> files;
    for (const auto& name : names)
        files.add (juce::File (folder).getChildFile (name));
    return files;
}

// Names are compared as exact strings, since juce::File ignores case on some platforms and would
// not tell Kick.wav from kick.wav.
juce::StringArray namesOf (const juce::Array<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& file : files)
        names.add (file.getFileName());
    return names;
}

TEST (BrowserFileOrder, HashAndGeneratorMatchTheirStandardVectors)
{
    EXPECT_EQ (fnv1a64 ("", 0), 0xcbf29ce484222325ULL);
    EXPECT_EQ (fnv1a64 ("a", 1), 0xaf63dc4c8601ec8cULL);
    // The seed is the low 32 bits of the 64-bit hash on the line above.
    EXPECT_EQ (displayOrderSeed ("a"), 0x8601ec8cU);

    std::mt19937 generator (5489u);
    EXPECT_EQ (generator(), 3499211612u);
}

TEST (BrowserFileOrder, DrawRejectsTheIncompleteTopRange)
{
    std::mt19937 generator (1u);
    generator();
    const auto second = generator();
    std::mt19937 replay (1u);
    EXPECT_EQ (drawUpTo (replay, 0), 0u); // one value: the first output is used and gives 0
    // Seven values do not divide the generator's range evenly: 4294967295 / 7 is 613566756, so
    // outputs from 4294967292 up form an incomplete run and are drawn again. The remainder is
    // compared only when the second output lies below that.
    if (second / 7 < 0xffffffffu / 7)
    {
        EXPECT_EQ (drawUpTo (replay, 6), second % 7);
    }

    // A power of two never rejects: 0xFFFFFFFF % 4 == 3.
    std::mt19937 a (42u), b (42u);
    // The two generators stay in step only while each draw uses up exactly one output.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (drawUpTo (a, 3), b() % 4);
}

TEST (BrowserFileOrder, OrderMatchesAnIndependentReference)
{
    // Reference from a separate implementation of the same sort, seed and draw.
    auto files = filesIn ("/tmp/kits/Drums", { "rim.wav", "kick.wav", "tom.wav", "hat.aif", "Kick.wav", "b.wav", "clap.aiff", "snare.WAV" });
    // The shuffle moves positions, not names, so it needs this fixed starting order. Names equal
    // but for case must have one too: Kick.wav goes before kick.wav although it was added later.
    sortByNameIgnoringCase (files);
    EXPECT_EQ (namesOf (files),
               juce::StringArray ({ "b.wav", "clap.aiff", "hat.aif", "Kick.wav", "kick.wav", "rim.wav", "snare.WAV", "tom.wav" }));

    EXPECT_EQ (displayOrderSeed ("/tmp/kits/Drums"), 0x0877cf5fU);
    shuffleInDisplayOrder (files, displayOrderSeed ("/tmp/kits/Drums"));
    EXPECT_EQ (namesOf (files),
               juce::StringArray ({ "b.wav", "snare.WAV", "clap.aiff", "tom.wav", "Kick.wav", "kick.wav", "hat.aif", "rim.wav" }));
}

TEST (BrowserFileOrder, ListsOnlyTheFolderOwnAudioFilesInAStableOrder)
{
    auto folder = test::makeTempFolder ("listing");
    const auto tone = test::makeSine (440.0, 44100.0, 0.05);
    // All six are written the same way, so the extension decides: the four WAV and AIFF names pass
    // in either case, the other two do not.
    for (const auto* name : { "A.WAV", "b.wav", "c.Aif", "d.aiff", "e.flac", "notes.txt" })
        ASSERT_TRUE (test::writeAudioFile (folder.getChildFile (name), tone, 44100.0));
    folder.getChildFile ("sub").createDirectory();
    ASSERT_TRUE (test::writeAudioFile (folder.getChildFile ("sub").getChildFile ("deep.wav"), tone, 44100.0));

    const auto first = listFolderInDisplayOrder (folder);
    EXPECT_EQ (first.size(), 4);
    for (const auto& file : first)
        EXPECT_TRUE (file.getParentDirectory() == folder) << file.getFullPathName();
    EXPECT_EQ (namesOf (listFolderInDisplayOrder (folder)), namesOf (first));

    ASSERT_TRUE (test::writeAudioFile (folder.getChildFile ("f.wav"), tone, 44100.0));
    // A new file may move all the others, but the new order must repeat as well.
    const auto grown = listFolderInDisplayOrder (folder);
    EXPECT_EQ (grown.size(), 5);
    EXPECT_EQ (namesOf (listFolderInDisplayOrder (folder)), namesOf (grown));
}

} // namespace
} // namespace tx5
