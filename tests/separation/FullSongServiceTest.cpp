/*
 * Runs the song backend with a small ONNX model and checks the stems it returns, the progress it
 * reports and what it leaves in the stem cache. The fixture puts the model in the user's model
 * folder and gives the service a scripted 808 analysis that counts its calls. Tests call
 * separateDrums, or process when they also want slices, and both finish before they return.
 * Between calls the tests seed, cut or rewrite files in the song's cache folder, which they find
 * by building the same key, and so steer whether the next call is a hit.
 */
#include "separation/FullSongService.h"

#include "core/platform/UserFolders.h"
#include "separation/StemCache.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

const juce::File modelsDir (TX5_TEST_MODELS_DIR);

/** Keeps verdicts as a small JSON file and counts the analyses. */
class FakeEightOhEight final : public EightOhEightAnalysis
{
public:
    // The counter belongs to the fixture, because the service takes ownership of this object and
    // the test still has to read the count.
    explicit FakeEightOhEight (std::vector<double> onsets, int* analyses) : onsets_ (std::move (onsets)), analyses_ (analyses) {}

    // Ignores both files and leaves userChoice at its default, so a choice found in the cache was
    // set by the service.
    EightOhEightAnalysis::Result analyze (const juce::File&, const juce::File&) override
    {
        ++*analyses_;
        EightOhEightAnalysis::Result verdict;
        verdict.valid = verdict.analyzed = true;
        verdict.confidence = 0.8f;
        verdict.bassOnsetsSec = onsets_;
        return verdict;
    }

    bool loadFromCacheDir (const juce::File& folder, EightOhEightAnalysis::Result& verdict) override
    {
        // A missing or unreadable file parses to a void value, so this returns false and leaves
        // the verdict as it was.
        const auto json = juce::JSON::parse (folder.getChildFile ("808.json"));
        if (! json.isObject())
            return false;
        // Clears old values first, so nothing is left over in fields the JSON lacks, such as the
        // confidence, which is not saved.
        verdict = {};
        verdict.analyzed = json["analyzed"];
        verdict.valid = json["valid"];
        verdict.userChoice = json["userChoice"];
        // getArray gives null when the property is absent or no array; the onsets then stay empty.
        if (const auto* onsets = json["bassOnsetsSec"].getArray())
            for (const auto& onset : *onsets)
                verdict.bassOnsetsSec.push_back ((double) onset);
        return true;
    }

    bool saveToCacheDir (const juce::File& folder, const EightOhEightAnalysis::Result& verdict) override
    {
        // Reference counted: the var made in the last line takes ownership and frees it.
        auto* object = new juce::DynamicObject();
        object->setProperty ("analyzed", verdict.analyzed);
        object->setProperty ("valid", verdict.valid);
        object->setProperty ("userChoice", verdict.userChoice);
        juce::Array<juce::var> onsets;
        for (const auto onset : verdict.bassOnsetsSec)
            onsets.add (onset);
        object->setProperty ("bassOnsetsSec", onsets);
        return folder.getChildFile ("808.json").replaceWithText (juce::JSON::toString (juce::var (object)));
    }

private:
    std::vector<double> onsets_;
    int* analyses_;
};

// One progress report; tests compare the whole sequence, so texts and percentages both count.
struct Step
{
    int percentage;
    juce::String text;
    bool operator== (const Step& other) const { return percentage == other.percentage && text == other.text; }
};

// GoogleTest finds this by its name and argument type and uses it to print readable steps when a
// comparison fails.
void PrintTo (const Step& step, std::ostream* os)
{
    *os << step.percentage << " " << step.text;
}

class FullSongBackend : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto models = getUserDataFolder().getChildFile ("models");
        ASSERT_TRUE (models.createDirectory());
        // The file name is also part of the cache key built in cacheFolderFor, so the two must
        // change together.
        ASSERT_TRUE (modelsDir.getChildFile ("separation_identity_drums.onnx").copyFileTo (models.getChildFile ("htdemucs.onnx")));
        service_.setEightOhEightAnalysis (std::make_unique<FakeEightOhEight> (std::vector<double> { 0.5, 1.0 }, &analyses_));
    }

    /** A 1.5 s song (66150 frames): one chunk. Each test gets its own name, so its own cache entry. */
    juce::File makeSong (const juce::String& name)
    {
        const auto file = test::makeTempFolder ("songs").getChildFile (name);
        // Three bursts give the slicer three hits to find, which the slice tests count on.
        auto audio = test::makeNoiseBursts ({ 0.1, 0.6, 1.1 }, 0.2, 44100.0, 1.5, 2, 0.6f);
        EXPECT_TRUE (test::writeAudioFile (file, audio, 44100.0));
        return file;
    }

    // Steps from successive calls pile up in steps_, so clear it before comparing a later run.
    SeparationRequest request (bool drumsOnly = true, bool wants808s = false)
    {
        SeparationRequest r;
        r.drumsOnly = drumsOnly;
        r.wants808s = wants808s;
        r.onProgress = [this] (int percentage, const juce::String& text) { steps_.push_back ({ percentage, text }); };
        return r;
    }

    // Works out where the service keeps this song's stems with the default model. It does not
    // create the folder; tests that seed an entry do that themselves.
    static juce::File cacheFolderFor (const juce::File& song)
    {
        return StemCache::openDefault().folderFor (StemCache::makeKey (StemCache::makeKeyText (song, "htdemucs.onnx")));
    }

    FullSongService service_ { nullptr };
    std::vector<Step> steps_;
    int analyses_ = 0;
};

TEST_F (FullSongBackend, AMissSeparatesAndCachesThenAHitSkipsTheModel)
{
    const auto song = makeSong ("Miss Then Hit.wav");
    const auto first = service_.separateDrums (song, request(), "fullSong_");
    ASSERT_TRUE (first.error.isEmpty()) << first.error;
    // A miss returns the private temp folder it wrote to, not the cache folder, though the stems
    // are copied there as well.
    EXPECT_EQ (first.outputFolder.getParentDirectory(), getPrivateTempFolder());
    EXPECT_TRUE (first.outputFolder.getFileName().startsWith ("fullSong_"));
    EXPECT_EQ (first.drumStem, first.outputFolder.getChildFile ("Miss Then Hit_Drums.wav"));
    EXPECT_EQ (StemCache::listAudioFiles (first.outputFolder).size(), 4) << "the provider is asked for all four";
    EXPECT_EQ (steps_, (std::vector<Step> { { 0, "Queued" }, { 5, "Loading ONNX model" }, { 11, "Loading audio" },
                                            { 73, "Separating chunk 1 / 1" }, { 74, "Finalising stems" },
                                            { 77, "Writing stems" }, { 80, "Done" }, { 100, "Separation complete" } }));

    const auto cacheFolder = cacheFolderFor (song);
    EXPECT_EQ (StemCache::listAudioFiles (cacheFolder).size(), 4);

    steps_.clear();
    // Asks for all stems this time, which is still a hit since the first run cached all four.
    const auto second = service_.separateDrums (song, request (false), "fullSong_");
    ASSERT_TRUE (second.error.isEmpty()) << second.error;
    EXPECT_EQ (second.outputFolder, cacheFolder);
    EXPECT_EQ (second.drumStem, cacheFolder.getChildFile ("Miss Then Hit_Drums.wav"));
    // A hit goes from 10 straight to 80 and has no audio, chunk or writing steps.
    EXPECT_EQ (steps_, (std::vector<Step> { { 0, "Queued" }, { 5, "Loading ONNX model" }, { 10, "Stem cache hit" },
                                            { 80, "Stem cache hit" }, { 100, "Separation complete" } }));

    // The third call is a miss for a new song, yet it reuses the provider made for the first.
    ASSERT_TRUE (service_.separateDrums (makeSong ("Another.wav"), request(), "batch_1_").error.isEmpty());
    EXPECT_EQ (service_.getProviderCreationCount(), 1) << "a ready provider serves later songs";
}

TEST_F (FullSongBackend, ADrumStemAloneIsAHitOnlyForDrumsOnlyRequests)
{
    const auto song = makeSong ("Partial.wav");
    const auto cacheFolder = cacheFolderFor (song);
    ASSERT_TRUE (cacheFolder.createDirectory());
    // The name differs from the song's on purpose: an entry is recognised by its stem ending, not
    // by the song's name.
    ASSERT_TRUE (test::writeAudioFile (cacheFolder.getChildFile ("song_Drums.wav"), test::makeSilence (2, 100), 44100.0));

    EXPECT_EQ (service_.separateDrums (song, request (true), "fullSong_").outputFolder, cacheFolder);
    // No provider was made, so the hit was decided before any model was loaded.
    EXPECT_EQ (service_.getProviderCreationCount(), 0);

    const auto full = service_.separateDrums (song, request (false), "smode_");
    ASSERT_TRUE (full.error.isEmpty()) << full.error;
    // The request for all stems cannot be met by one file, so the song is separated into a folder
    // of its own.
    EXPECT_NE (full.outputFolder, cacheFolder);
    EXPECT_EQ (StemCache::listAudioFiles (cacheFolder).size(), 5) << "the four stems joined the older file";
}

TEST_F (FullSongBackend, AnInterruptedCacheCopyIsNeverServed)
{
    const auto song = makeSong ("Interrupted.wav");
    ASSERT_TRUE (service_.separateDrums (song, request(), "fullSong_").error.isEmpty());
    const auto cachedDrums = cacheFolderFor (song).getChildFile ("Interrupted_Drums.wav");
    juce::MemoryBlock data;
    ASSERT_TRUE (cachedDrums.loadFileAsData (data));
    // Keeps the first half of the bytes, so the WAV header announces more audio than the file
    // holds, as after a copy that was cut short.
    ASSERT_TRUE (cachedDrums.replaceWithData (data.getData(), data.getSize() / 2));

    const auto again = service_.separateDrums (song, request(), "fullSong_");
    ASSERT_TRUE (again.error.isEmpty()) << again.error;
    // A folder other than the cache shows that the song was separated again.
    EXPECT_NE (again.outputFolder, cacheFolderFor (song));
    EXPECT_TRUE (StemCache::isCompleteWav (cachedDrums)) << "the entry was refreshed";
}

TEST_F (FullSongBackend, ReportsMissingInputsModelsAndBrokenModels)
{
    EXPECT_EQ (service_.separateDrums (juce::File ("/nonexistent/song.wav"), request(), "fullSong_").error, "Input file not found");
    // Both entry points report a missing input with the same text.
    EXPECT_EQ (service_.process (juce::File ("/nonexistent/song.wav"), request(), "fullSong_").error, "Input file not found");

    auto absent = request();
    absent.modelFileName = "absent_model.onnx";
    EXPECT_EQ (service_.separateDrums (makeSong ("No Model.wav"), absent, "fullSong_").error,
               "ONNX model not found: absent_model.onnx (searched next to app/exe, bundle Contents, AppData/models, "
               "ProgramData, dev paths)");

    // The file exists, so the search succeeds and the failure comes from opening it as a model.
    ASSERT_TRUE (getUserDataFolder().getChildFile ("models/broken.onnx").replaceWithText ("not a model"));
    auto broken = request();
    broken.modelFileName = "broken.onnx";
    const auto song = makeSong ("Broken Model.wav");
    const auto error = service_.separateDrums (song, broken, "fullSong_").error;
    // Only the start is compared, as the rest of the text is the runtime's own.
    EXPECT_TRUE (error.startsWith ("ONNX session init failed: ONNX session init failed: ")) << error;
    // The result does not matter here; this second try is made for the count below, one provider
    // for each attempt.
    service_.separateDrums (song, broken, "fullSong_");
    EXPECT_EQ (service_.getProviderCreationCount(), 2) << "a failed provider is searched for again";
}

TEST_F (FullSongBackend, CancellationEndsWithTheProvidersText)
{
    // Reports a cancel from the start. The song is new, so no cache entry can end the call before
    // the provider sees it.
    service_.isCancelled_ = [] { return true; };
    EXPECT_EQ (service_.separateDrums (makeSong ("Cancelled.wav"), request(), "fullSong_").error, "Cancelled by user");
}

// Runs one song three times: a new analysis, a cached verdict with another choice, and a request
// that wants no 808s.
TEST_F (FullSongBackend, The808VerdictFollowsTheUsersWish)
{
    const auto song = makeSong ("Eight.wav");
    ASSERT_TRUE (service_.separateDrums (song, request (true, true), "fullSong_").error.isEmpty());
    EXPECT_EQ (analyses_, 1);
    const auto cached = cacheFolderFor (song).getChildFile ("808.json");
    ASSERT_TRUE (cached.existsAsFile());
    EXPECT_EQ ((int) juce::JSON::parse (cached)["userChoice"], 1);

    // A cached verdict is reused and only its choice changes.
    ASSERT_TRUE (cached.replaceWithText (R"({"analyzed":true,"valid":true,"userChoice":0,"bassOnsetsSec":[0.5]})"));
    // The count stays at 1 although the cached choice was 0: the verdict is loaded, its choice
    // becomes 1 and it is saved again.
    ASSERT_TRUE (service_.separateDrums (song, request (true, true), "fullSong_").error.isEmpty());
    EXPECT_EQ (analyses_, 1);
    EXPECT_EQ ((int) juce::JSON::parse (cached)["userChoice"], 1);

    // The stems are still a hit here, so the verdict file has to be removed on that path too.
    ASSERT_TRUE (service_.separateDrums (song, request (true, false), "fullSong_").error.isEmpty());
    EXPECT_FALSE (cached.exists()) << "a stale verdict goes when the user does not want 808s";
}

TEST_F (FullSongBackend, TheRealDetectorStoresItsVerdictInTheCache)
{
    // Replaces the scripted analysis, so the verdict must pass through the detector's own file
    // format.
    service_.setEightOhEightAnalysis (makeEightOhEightAnalysis());
    const auto song = makeSong ("Real Detector.wav");
    ASSERT_TRUE (service_.separateDrums (song, request (true, true), "fullSong_").error.isEmpty());
    EightOhEightDetector::Result verdict;
    ASSERT_TRUE (EightOhEightDetector::Result::loadFromCacheDir (cacheFolderFor (song), verdict));
    EXPECT_TRUE (verdict.analyzed);
    EXPECT_EQ (verdict.userChoice, 1);
}

// Onsets in seconds for the scripted verdict, with the 808 files expected from them.
struct EightOhEightCase
{
    const char* label;
    std::vector<double> onsets;
    std::vector<std::pair<int, int>> expectedSlices; // number, frames
};

class EightOhEightSlices : public FullSongBackend, public ::testing::WithParamInterface<EightOhEightCase>
{
};

TEST_P (EightOhEightSlices, AreCutFromTheBassStemAtTheVerdictsOnsets)
{
    const auto& c = GetParam();
    // Takes the place of the analysis from SetUp, which has fixed onsets.
    service_.setEightOhEightAnalysis (std::make_unique<FakeEightOhEight> (c.onsets, &analyses_));
    // The label in the song's name gives each case its own cache entry, so no case picks up the
    // verdict of another.
    const auto result = service_.process (makeSong (juce::String ("Process ") + c.label + ".wav"), request (true, true), "fullSong_");
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.outputFolder.getParentDirectory(), getPrivateTempFolder());
    EXPECT_TRUE (result.drumStem.getFileName().endsWith ("_Drums.wav"));

    juce::Array<juce::File> eightOhEights;
    int hits = 0;
    // The list mixes drum hits and 808 slices; the file name is what tells them apart.
    for (const auto& file : result.files)
    {
        if (file.getFileName().startsWith ("808 #"))
            eightOhEights.add (file);
        else
            ++hits;
        EXPECT_EQ (file.getParentDirectory(), result.outputFolder);
    }
    // At least one hit for each of the three bursts; the slicer may find more.
    EXPECT_GE (hits, 3);
    // Stops the test on a wrong count, because the loop below indexes by the expected slices.
    ASSERT_EQ (eightOhEights.size(), (int) c.expectedSlices.size());
    for (size_t i = 0; i < c.expectedSlices.size(); ++i)
    {
        EXPECT_EQ (eightOhEights[(int) i].getFileName(), "808 #" + juce::String (c.expectedSlices[i].first) + ".wav");
        juce::AudioBuffer<float> audio;
        double rate = 0;
        ASSERT_TRUE (test::readAudioFile (eightOhEights[(int) i], audio, rate));
        EXPECT_EQ (audio.getNumSamples(), c.expectedSlices[i].second);
        EXPECT_EQ (audio.getNumChannels(), 2);
    }
}

// A slice runs to the next onset or to the end of the 66150 frames. Onsets at 0.5 and 1.0 s are
// frames 22050 and 44100, which gives two slices of 22050. An onset at 2.0 s is frame 88200, past
// the end, so the slice from 0.0 keeps the full length.
INSTANTIATE_TEST_SUITE_P (Onsets, EightOhEightSlices,
                          ::testing::Values (EightOhEightCase { "two", { 0.5, 1.0 }, { { 1, 22050 }, { 2, 22050 } } },
                                             EightOhEightCase { "beyond", { 0.0, 2.0 }, { { 1, 66150 } } },
                                             EightOhEightCase { "none", {}, {} }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (FullSongBackend, ProcessWritesNo808sUnlessWanted)
{
    const auto result = service_.process (makeSong ("No Eights.wav"), request (true, false), "fullSong_");
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    for (const auto& file : result.files)
        EXPECT_FALSE (file.getFileName().startsWith ("808"));
    // Without the wish for 808s the analysis is not even run.
    EXPECT_EQ (analyses_, 0);
}

TEST_F (FullSongBackend, ProcessReportsASlicingFailureAlone)
{
    const auto song = makeSong ("Unsliceable.wav");
    const auto cacheFolder = cacheFolderFor (song);
    ASSERT_TRUE (cacheFolder.createDirectory());
    // A complete WAV with no frames: it counts as a cache hit, so the separation succeeds and the
    // slicer gets nothing to cut.
    ASSERT_TRUE (test::writeAudioFile (cacheFolder.getChildFile ("Unsliceable_Drums.wav"), test::makeSilence (2, 0), 44100.0));

    const auto result = service_.process (song, request(), "fullSong_");
    EXPECT_EQ (result.error, "Drum slicing failed: No slices produced");
    // After a slicing error the result holds the error alone, even though a drum stem was found.
    EXPECT_EQ (result.outputFolder, juce::File());
    EXPECT_TRUE (result.files.isEmpty());
    EXPECT_EQ (result.drumStem, juce::File());
}

} // namespace
} // namespace tx5
