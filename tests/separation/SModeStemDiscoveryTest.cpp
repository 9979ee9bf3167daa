/*
 * Checks that stem files are recognised by name alone. Each case fills a fresh temporary folder
 * with dummy files, runs findStemFiles on it and compares the returned file names, in order, with
 * the expected list. A separate test calls the two naming helpers directly, without touching the
 * disk.
 */
#include "separation/SModeSeparationService.h"
#include "separation/StemDiscovery.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

struct DiscoveryCase
{
    const char* label;
    std::vector<const char*> files;    // created in the folder (a "/" makes a subfolder)
    std::vector<const char*> expected; // file names found, in order
};

class SModeStemDiscovery : public ::testing::TestWithParam<DiscoveryCase>
{
};

TEST_P (SModeStemDiscovery, FindsStemsByName)
{
    const auto folder = test::makeTempFolder ("stems");
    // The files hold one character instead of audio, so a case can only pass if discovery never
    // needs to decode them. The parent folder is created first because a name such as
    // "a/x_bass_y.flac" needs its subfolder before it can be written.
    for (const auto* name : GetParam().files)
    {
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("x"));
    }

    juce::StringArray found;
    for (const auto& file : SModeSeparationService::findStemFiles (folder))
        found.add (file.getFileName());

    juce::StringArray expected;
    // Results are compared by file name, so the expected "a/x_bass_y.flac" is cut down to
    // "x_bass_y.flac" too.
    for (const auto* name : GetParam().expected)
        expected.add (juce::File::createFileWithoutCheckingPath (name).getFileName());
    EXPECT_EQ (found, expected);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, SModeStemDiscovery,
    ::testing::Values (
        DiscoveryCase { "provider_names_in_stem_order",
                        { "song_Other.wav", "song_Drums.wav", "song_Vocals.wav", "song_Bass.wav" },
                        { "song_Vocals.wav", "song_Bass.wav", "song_Drums.wav", "song_Other.wav" } },
        DiscoveryCase { "parentheses_any_case", { "track (DRUMS).wav", "drums_track.wav" }, { "track (DRUMS).wav" } },
        DiscoveryCase { "between_underscores_and_subfolders", { "a/x_bass_y.flac", "b/mix_melody.WAV" },
                        { "a/x_bass_y.flac", "b/mix_melody.WAV" } },
        DiscoveryCase { "melody_before_its_alias", { "s_Other.wav", "s_Melody.wav" }, { "s_Melody.wav" } },
        DiscoveryCase { "a_file_is_taken_once", { "Song_Drums_Mix_Bass.wav", "Song_Drums_Mix_Drums.wav" },
                        { "Song_Drums_Mix_Bass.wav", "Song_Drums_Mix_Drums.wav" } },
        DiscoveryCase { "five_unnamed_become_all", { "e.wav", "a.wav", "c.wav", "b.wav", "d.flac" },
                        { "a.wav", "b.wav", "c.wav", "e.wav", "d.flac" } },
        DiscoveryCase { "three_unnamed_are_not_enough", { "a.wav", "b.wav", "c.wav" }, {} },
        DiscoveryCase { "other_files_are_not_listed", { "song_Drums.mp3", "notes.txt" }, {} }),
    [] (const auto& info) { return std::string (info.param.label); });

// A name without a match gives an empty string, and "Other" is reported as "Melody". Positions
// count from 0 while the fallback label counts from 1, so position 4 becomes "Stem 5".
TEST (SModeStemNames, MatchedNameFirstThenPosition)
{
    EXPECT_EQ (stemDiscovery::matchedStemName (juce::File ("/s/song_Other.wav")), "Melody");
    EXPECT_EQ (stemDiscovery::matchedStemName (juce::File ("/s/track (drums).flac")), "Drums");
    EXPECT_EQ (stemDiscovery::matchedStemName (juce::File ("/s/drums_track.wav")), "");
    EXPECT_EQ (stemDiscovery::positionalStemName (0), "Vocals");
    EXPECT_EQ (stemDiscovery::positionalStemName (3), "Melody");
    EXPECT_EQ (stemDiscovery::positionalStemName (4), "Stem 5");
}

} // namespace
} // namespace tx5
