/*
 * Runs whole slicing jobs from an input file to a folder of WAV slices, and file-based onset
 * detection, on generated fixtures. sliceFile reads the file, detects the onsets, creates a new
 * folder in the private temp folder and writes the trimmed slices there, returning the paths or an
 * error text. The tests read the slices back and check the folder's place and name, which must
 * differ even for jobs started within the same second. The last test occupies the usual names in
 * advance to force the fallback naming, and checks that its random part repeats for a fixed seed.
 */
#include "audio/DrumSliceService.h"

#include "core/platform/UserFolders.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/ThreadDraws.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

constexpr double sampleRate = 44100.0;

std::vector<double> clickTimes()
{
    std::vector<double> hits;
    for (int k = 0; k < 8; ++k)
        hits.push_back (0.25 + 0.5 * k);
    return hits;
}

juce::File writeFixture (const juce::String& name, const juce::AudioBuffer<float>& buffer)
{
    const auto file = test::makeTempFolder ("inputs").getChildFile (name);
    // ASSERT cannot be used in a function that returns a value, so a failed write is recorded here
    // and the test goes on with the path.
    EXPECT_TRUE (test::writeAudioFile (file, buffer, sampleRate));
    return file;
}

juce::AudioBuffer<float> readBack (const juce::String& path)
{
    juce::AudioBuffer<float> buffer;
    double rate = 0;
    EXPECT_TRUE (test::readAudioFile (juce::File (path), buffer, rate));
    EXPECT_EQ (rate, sampleRate);
    return buffer;
}

TEST (DrumSliceJob, SlicesAClickTrainIntoNumberedHitsInAStampedTempFolder)
{
    const auto input = writeFixture ("clicks.wav", test::makeClicks (clickTimes(), sampleRate, 4.0, 2, 0.9f, 64));
    DrumSliceService service;
    juce::Array<juce::var> positions;
    service.vizCallback_ = [&] (const juce::var& payload) {
        // The array is copied out of the payload, because the positions are examined after the job
        // has returned.
        if (payload["type"] == juce::var ("slices"))
            positions = *payload["positions"].getArray();
    };
    const auto result = service.sliceFile (input, {}, "tobrix_");
    ASSERT_TRUE (result.error.isEmpty()) << result.error;

    EXPECT_EQ (result.outputDir.getParentDirectory(), getPrivateTempFolder());
    // A folder of the same second gets a number after the stamp.
    const auto name = result.outputDir.getFileName();
    EXPECT_TRUE (name.matchesWildcard ("tobrix_????????_??????", false)
                 || name.matchesWildcard ("tobrix_????????_??????_*", false))
        << name;

    // The silent lead-in before the first click, then one slice per click.
    ASSERT_EQ (result.files.size(), 9);
    for (int i = 0; i < result.files.size(); ++i)
        EXPECT_EQ (juce::File (result.files[i]), result.outputDir.getChildFile (juce::String::formatted ("sample_%03d.wav", i)));
    EXPECT_EQ (readBack (result.files[0]).getNumSamples(), 64) << "the silent lead-in keeps its 64-sample margin";
    // A cut lies up to 1024 samples ahead of its click. Trimming then removes the quiet lead-in
    // except for 64 samples, so index 63 is the last quiet sample and index 64 the first of the
    // click.
    for (int i = 1; i < 9; ++i)
    {
        const auto slice = readBack (result.files[i]);
        EXPECT_EQ (slice.getNumChannels(), 2);
        // Every hit starts 64 samples into its slice.
        EXPECT_LT (std::abs (slice.getSample (0, 63)), 0.001f) << i;
        EXPECT_GT (std::abs (slice.getSample (0, 64)), 0.5f) << i;
    }

    // The positions are boundaries, one more than the nine slices: 0, the eight onsets and the end
    // of the file at sample 176400.
    ASSERT_EQ (positions.size(), 10);
    EXPECT_EQ ((int) positions.getFirst(), 0);
    EXPECT_EQ ((int) positions.getLast(), (int) (4.0 * sampleRate));
    for (int i = 1; i < positions.size(); ++i)
        EXPECT_GT ((int) positions[i], (int) positions[i - 1]);
}

TEST (DrumSliceJob, JobsInTheSameSecondGetTheirOwnFolders)
{
    const auto input = writeFixture ("short.wav", test::makeClicks ({ 0.1, 0.3 }, sampleRate, 0.5));
    DrumSliceService service;
    const auto first = service.sliceFile (input, {}, "same_");
    const auto second = service.sliceFile (input, {}, "same_");
    const auto third = service.sliceFile (input, {}, "same_");
    ASSERT_TRUE (first.error.isEmpty() && second.error.isEmpty() && third.error.isEmpty());
    // Just the difference is checked, not the exact names, since the clock may move on to the next
    // second between two jobs.
    EXPECT_NE (first.outputDir, second.outputDir);
    EXPECT_NE (second.outputDir, third.outputDir);
    EXPECT_NE (first.outputDir, third.outputDir);
    EXPECT_EQ (first.files.size(), second.files.size());
    for (const auto& path : first.files)
        EXPECT_EQ (readBack (path).getNumChannels(), 1);
}

TEST (DrumSliceJob, PrefixCannotLeaveTheTempFolder)
{
    const auto input = writeFixture ("prefix.wav", test::makeClicks ({ 0.1 }, sampleRate, 0.3));
    DrumSliceService service;
    const auto result = service.sliceFile (input, {}, "../up/");
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.outputDir.getParentDirectory(), getPrivateTempFolder());
    // The slashes are turned into underscores, so "../up/" becomes ".._up_" and the result remains
    // a single folder name directly inside the temp folder.
    EXPECT_TRUE (result.outputDir.getFileName().startsWith (".._up_"));
}

TEST (DrumSliceJob, ReportsItsFailures)
{
    DrumSliceService service;
    const auto folder = test::makeTempFolder ("failures");
    EXPECT_EQ (service.sliceFile (folder.getChildFile ("missing.wav"), {}, "tobrix_").error, "Input not found");
    // A directory exists but is not an input file, so it gets the same error as a missing path.
    EXPECT_EQ (service.sliceFile (folder, {}, "tobrix_").error, "Input not found");

    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const auto unsupported = service.sliceFile (text, {}, "tobrix_");
    EXPECT_EQ (unsupported.error, "Unsupported format");
    // The format is rejected before a folder is made, so the result carries no output folder.
    EXPECT_EQ (unsupported.outputDir, juce::File());

    // A valid WAV without samples gets further than the text file: its folder is created, but
    // nothing is written into it.
    const auto empty = service.sliceFile (writeFixture ("empty.wav", test::makeSilence (1, 0)), {}, "tobrix_");
    EXPECT_EQ (empty.error, "No slices produced");
    EXPECT_TRUE (empty.outputDir.isDirectory());
    EXPECT_EQ (empty.outputDir.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (DrumSliceJob, ATenSampleFileIsOneUntrimmedSlice)
{
    // Ten samples is the shortest piece the export still writes; nine would be skipped. It is also
    // too short for detection to find an onset, so the whole file forms the one slice.
    const auto input = writeFixture ("ten.wav", test::makeClicks ({ 0.0 }, sampleRate, 10.0 / sampleRate, 1, 0.9f, 10));
    DrumSliceService service;
    const auto result = service.sliceFile (input, {}, "tobrix_");
    ASSERT_EQ (result.files.size(), 1) << result.error;
    EXPECT_EQ (readBack (result.files[0]).getNumSamples(), 10);
}

class MultiChannelJob : public ::testing::TestWithParam<int>
{
};

TEST_P (MultiChannelJob, DetectsOnTheFirstTwoChannelsAndWritesTheFullMixOnBoth)
{
    const auto channels = GetParam();
    // Hits only on channels 0 and 1; the other channels carry a steady low tone.
    auto source = test::makeClicks ({ 0.2, 0.6 }, sampleRate, 1.0, channels, 0.9f, 64);
    // The tone advances 0.01 radians per sample, which is about 70 Hz at this rate.
    for (int c = 2; c < channels; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, 0.1f * (float) std::sin (0.01 * i));

    const auto input = writeFixture ("multi.wav", source);
    DrumSliceService service;
    const auto result = service.sliceFile (input, {}, "tobrix_");
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    // The lead-in and one slice for each of the two hits. An onset found in the tone would add to
    // this number.
    ASSERT_EQ (result.files.size(), 3);
    for (const auto& path : result.files)
    {
        const auto slice = readBack (path);
        ASSERT_EQ (slice.getNumChannels(), 2);
        // Every 97th sample is compared, exactly and not within a tolerance, because both channels
        // have to hold the same mix.
        for (int i = 0; i < slice.getNumSamples(); i += 97)
            ASSERT_EQ (slice.getSample (0, i), slice.getSample (1, i));
    }
}

INSTANTIATE_TEST_SUITE_P (Channels, MultiChannelJob, ::testing::Values (3, 6),
                          [] (const auto& info) { return std::to_string (info.param) + "ch"; });

TEST (DetectOnsetsForFile, AveragesAllChannelsAndIsEmptyOnFailure)
{
    const auto hits = clickTimes();
    auto source = test::makeClicks (hits, sampleRate, 4.0, 3, 0.9f, 64);
    const auto input = writeFixture ("three.wav", source);

    // Receives all three channels as stored in the file; the averaging is done below, into mean.
    // Starting from the file and not from source gives both sides of the comparison the same
    // rounded samples.
    juce::AudioBuffer<float> mono;
    double rate = 0;
    ASSERT_TRUE (test::readAudioFile (input, mono, rate));
    juce::AudioBuffer<float> mean (1, mono.getNumSamples());
    mean.clear();
    for (int c = 0; c < 3; ++c)
        mean.addFrom (0, 0, mono, c, 0, mono.getNumSamples(), 1.0f / 3.0f);

    DrumSliceService reference;
    const auto onsets = DrumSliceService::detectOnsetsForFile (input, {});
    EXPECT_EQ (onsets.size(), 8);
    // The onsets must match exactly, so the file version has to average all channels with equal
    // weight. Detecting on fewer channels or with another gain is not what this function promises.
    EXPECT_EQ (onsets, reference.detectOnsets (mean, rate, {}));

    const auto folder = test::makeTempFolder ("for_file");
    // There is no error text here: a missing file, a file that is not audio and one without
    // samples all give an empty list.
    EXPECT_TRUE (DrumSliceService::detectOnsetsForFile (folder.getChildFile ("missing.wav"), {}).isEmpty());
    const auto text = folder.getChildFile ("text.wav");
    ASSERT_TRUE (text.replaceWithText ("nope"));
    EXPECT_TRUE (DrumSliceService::detectOnsetsForFile (text, {}).isEmpty());
    EXPECT_TRUE (DrumSliceService::detectOnsetsForFile (writeFixture ("zero.wav", test::makeSilence (2, 0)), {}).isEmpty());
}

/** Takes every stamped folder name (and its numbered variants) of the prefix for the coming seconds, so a job
    started meanwhile falls back to its millisecond-and-random-number name. */
void takeStampedFolders (const juce::String& prefix, int seconds)
{
    const auto temp = getPrivateTempFolder();
    const auto now = juce::Time::getCurrentTime();
    for (int s = 0; s < seconds; ++s)
    {
        const auto stamped = prefix + (now + juce::RelativeTime::seconds (s)).formatted ("%Y%m%d_%H%M%S");
        // Attempt 1 is the bare stamp, and the rest carry the suffixes _2 to _1000. For five
        // seconds this makes 5000 folders, and all of them must exist before the jobs start, as
        // one free name would be taken instead of the fallback.
        for (int attempt = 1; attempt <= 1000; ++attempt)
            temp.getChildFile (attempt == 1 ? stamped : stamped + "_" + juce::String (attempt)).createDirectory();
    }
}

TEST (DrumSliceJob, FallbackFoldersMadeOnSeveralThreadsAtOnceFollowTheFixedSeed)
{
    const auto input = writeFixture ("fallback.wav", test::makeClicks ({ 0.0 }, sampleRate, 10.0 / sampleRate, 1, 0.9f, 10));
    // Both rounds below have to start their jobs within these five seconds; a later job finds a
    // free stamped name and is reported as unexpected.
    takeStampedFolders ("fallback_", 5);

    const auto randomPart = [&input]
    {
        // Each call makes its own service, so the threads have no service object in common and
        // share just the input file.
        DrumSliceService service;
        const auto result = service.sliceFile (input, {}, "fallback_");
        const auto name = result.outputDir.getFileName();
        // prefix + millisecond counter + "_" + 0 ... 99999; a stamped name has six digits of time after its "_".
        const auto parts = juce::StringArray::fromTokens (name.fromFirstOccurrenceOf ("fallback_", false, false), "_", {});
        // A bare stamp also splits into two numbers, but its second one has six digits and fails
        // the limit of five. A numbered stamp splits into three parts.
        const auto isFallback = name.startsWith ("fallback_") && parts.size() == 2 && parts[0].containsOnly ("0123456789")
                                && parts[1].containsOnly ("0123456789") && parts[1].length() <= 5;
        // A failure is returned as text with letters in it, which the digit check at the end
        // catches on the test's own thread.
        return result.error.isEmpty() && isFallback ? parts[1] : "unexpected " + name + " " + result.error;
    };
    const auto first = test::drawOnThreads (5150, 4, 3, randomPart);
    // The same arguments are used again, so each stream has to produce the same numbers in the
    // same order, however the threads interleave.
    EXPECT_EQ (first, test::drawOnThreads (5150, 4, 3, randomPart));
    for (const auto& stream : first)
        for (const auto& number : stream)
            ASSERT_TRUE (number.isNotEmpty() && number.containsOnly ("0123456789")) << number;
}

} // namespace
} // namespace tx5
