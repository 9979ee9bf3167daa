/*
 * Checks how 808 slices are cut from a bass stem and from which folder the stem and its verdict
 * are taken. The cases fill temporary folders with sine stems and, where needed, an 808.json, run
 * the export for a path inside the song folder, then compare the returned count, the output list
 * and the files on disk. The last case calls the stem search directly. The stem hint is static
 * state of the service, so it outlives a case and must be reset after it.
 */
#include "audio/EightOhEightSliceExport.h"
#include "audio/ProcessingCoordinatorService.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

class EightOhEightSliceExport : public ::testing::Test
{
protected:
    // The hint belongs to the service, not to the fixture: left set, it could give a later case in
    // the same process a fallback folder it does not expect.
    void TearDown() override { ProcessingCoordinatorService::setEightOhEightStemHint ({}); }

    static void writeVerdict (const juce::File& folder, const juce::String& json)
    {
        folder.getChildFile ("808.json").replaceWithText (json);
    }

    static void writeStem (const juce::File& file, double seconds = 3.0, int channels = 2)
    {
        ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (50.0, rate, seconds, channels), rate));
    }

    int exportFor (const juce::File& songFolder)
    {
        // No case writes selection.wav itself; its parent folder is what leads to the stem and the
        // verdict.
        return ProcessingCoordinatorService::exportEightOhEightSlicesTo (songFolder.getChildFile ("selection.wav"), output_,
                                                                         outputs_);
    }

    juce::File song_ = test::makeTempFolder ("song");
    juce::File output_ = test::makeTempFolder ("out");
    // Starts with one entry so the cases can see that the export appends and keeps what was there.
    juce::StringArray outputs_ { "sample_000.wav" };
};
} // namespace

TEST_F (EightOhEightSliceExport, CutsTheBassStemAtItsOnsetsInto16BitFiles)
{
    writeStem (song_.getChildFile ("song_Bass.wav"));
    // The stem lasts 3 s, so 0.5 to 1.0 gives 22050 samples and 1.0 to 3.0 gives 88200. The onsets
    // at 3.0 and 4.0 have no audio left after them and give no slice.
    writeVerdict (song_, R"({"schema": 1, "userChoice": 1, "bassOnsetsSec": [0.5, 1.0, 3.0, 4.0]})");

    EXPECT_EQ (exportFor (song_), 2);
    ASSERT_EQ (outputs_.size(), 3);
    EXPECT_EQ (outputs_[1], output_.getChildFile ("808 #1.wav").getFullPathName());
    EXPECT_EQ (outputs_[2], output_.getChildFile ("808 #2.wav").getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> first (formats.createReaderFor (juce::File (outputs_[1])));
    std::unique_ptr<juce::AudioFormatReader> second (formats.createReaderFor (juce::File (outputs_[2])));
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->lengthInSamples, 22050);
    EXPECT_EQ (second->lengthInSamples, 88200);
    EXPECT_EQ (first->bitsPerSample, 16u);
    EXPECT_EQ (first->numChannels, 2u);
}

TEST_F (EightOhEightSliceExport, WritesNothingWithoutAVerdictOrTheUsersChoice)
{
    // The stem is present from the start, so each zero below comes from the verdict and not from
    // missing audio.
    writeStem (song_.getChildFile ("Bass_Stem.wav"));
    EXPECT_EQ (exportFor (song_), 0);

    writeVerdict (song_, R"({"userChoice": 0, "bassOnsetsSec": [0.5]})");
    EXPECT_EQ (exportFor (song_), 0);
    writeVerdict (song_, R"({"userChoice": 1, "bassOnsetsSec": []})");
    EXPECT_EQ (exportFor (song_), 0);
    // Valid JSON, but an array without the expected keys: it must count as no verdict.
    writeVerdict (song_, "[1, 2]");
    EXPECT_EQ (exportFor (song_), 0);

    EXPECT_EQ (outputs_.size(), 1);
    EXPECT_EQ (output_.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (EightOhEightSliceExport, FallsBackToTheHintFolderOfTheLastLoadedStem)
{
    const auto stems = test::makeTempFolder ("stems");
    writeStem (stems.getChildFile ("Bass.wav"));
    writeStem (stems.getChildFile ("drums.wav"));
    writeVerdict (stems, R"({"userChoice": 1, "bassOnsetsSec": [1.0]})");

    // The hinted folder does not exist, so the export finds nothing and returns 0 instead of
    // failing.
    ProcessingCoordinatorService::setEightOhEightStemHint (stems.getChildFile ("gone"));
    EXPECT_EQ (exportFor (song_), 0);

    // Stem and verdict now both come from the hinted folder; the single onset gives one slice from
    // 1.0 s to the end.
    ProcessingCoordinatorService::setEightOhEightStemHint (stems);
    EXPECT_EQ (exportFor (song_), 1);
    EXPECT_TRUE (output_.getChildFile ("808 #1.wav").existsAsFile());
}

TEST_F (EightOhEightSliceExport, PrefersTheExactBassSuffixOverASongNameThatMentionsBass)
{
    writeStem (song_.getChildFile ("Drum and Bass Mix_Drums.wav"), 1.0, 1);
    writeStem (song_.getChildFile ("Drum and Bass Mix_Bass.wav"), 2.0, 1);
    EXPECT_EQ (eightOhEightSlices::findBassStem (song_).getFileName(), "Drum and Bass Mix_Bass.wav");

    const auto other = test::makeTempFolder ("other");
    writeStem (other.getChildFile ("drums.wav"));
    // The match ignores case, in the name and in the extension.
    writeStem (other.getChildFile ("BASS_stem.WAV"));
    EXPECT_EQ (eightOhEightSlices::findBassStem (other).getFileName(), "BASS_stem.WAV");
    EXPECT_FALSE (eightOhEightSlices::findBassStem (output_).existsAsFile());
}

} // namespace tx5
