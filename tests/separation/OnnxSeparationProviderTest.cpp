/*
 * Runs OnnxSeparationProvider on models from the test folder and compares the stem files it writes
 * with the song it was given. The fixture gives each test a temp folder, writes songs into its
 * "in" folder and reads stems back from its "out" folder. Where samples are compared, the expected
 * ones are read back from the written song, so rounding done while saving it is not counted as a
 * separation error. The other tests cover resampling, cancelling, rejected inputs and models, and
 * failed loads, mostly through the error text and what is left on disk.
 */
#include "separation/OnnxSeparationProvider.h"

#include "support/AudioFixtures.h"
#include "support/OnnxApiOverride.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{

const juce::File modelsDir (TX5_TEST_MODELS_DIR);
// One step of 16-bit audio at a full scale of 1.0, about 0.00003. The sample tolerances below are
// multiples of it.
constexpr float lsb = 1.0f / 32768.0f;

juce::File model (const char* name)
{
    return modelsDir.getChildFile (name);
}

/** A stereo song whose channels differ: a tone on the left, decaying noise hits on the right. */
juce::AudioBuffer<float> makeSong (double seconds, double rate = 44100.0)
{
    auto song = test::makeSine (220.0, rate, seconds, 2, 0.3f);
    const auto hits = test::makeNoiseBursts ({ 0.1, 2.0, 5.5, 7.9, 9.0 }, 0.2, rate, seconds, 1, 0.6f);
    // The right channel is half the tone plus the hits, so swapped or mixed channels show up in a
    // comparison. The clamp keeps the read in range if the two fixtures round their length
    // differently; the last hit sample then repeats.
    for (int i = 0; i < song.getNumSamples(); ++i)
        song.setSample (1, i, 0.5f * song.getSample (1, i) + hits.getSample (0, juce::jmin (i, hits.getNumSamples() - 1)));
    return song;
}

struct ProgressStep
{
    float fraction;
    juce::String text;
};

class SeparationProvider : public ::testing::Test
{
protected:
    juce::File folder_ = test::makeTempFolder ("separation");
    std::vector<ProgressStep> progress_;

    // The callback holds this fixture's pointer, so it must not be called after the test has
    // ended.
    OnnxSeparationProvider::ProgressCallback recorder()
    {
        return [this] (float fraction, const juce::String& text) { progress_.push_back ({ fraction, text }); };
    }

    juce::File writeSong (const juce::String& name, const juce::AudioBuffer<float>& buffer, double rate = 44100.0)
    {
        // Songs stay out of the output folder, because tests count the files there to find stray
        // or missing stems.
        const auto file = folder_.getChildFile ("in").getChildFile (name);
        // A gtest ASSERT returns without a value and does not compile in a function that returns
        // one, so the helpers use EXPECT and carry on.
        EXPECT_TRUE (test::writeAudioFile (file, buffer, rate));
        return file;
    }

    juce::AudioBuffer<float> read (const juce::String& path)
    {
        juce::AudioBuffer<float> buffer;
        double rate = 0;
        EXPECT_TRUE (test::readAudioFile (juce::File (path), buffer, rate));
        // Rate and channel count are checked on each stem a test reads, so the tests need not
        // repeat it.
        EXPECT_EQ (rate, 44100.0);
        EXPECT_EQ (buffer.getNumChannels(), 2);
        return buffer;
    }

    juce::File outputFolder() const { return folder_.getChildFile ("out"); }
};

// Gives the peak of |a - scale * b| over both channels. It runs over the length of a, so b must be
// at least that long, and any extra tail of b is not compared.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float scale = 1.0f)
{
    float largest = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - scale * b.getSample (c, i)));
    return largest;
}

// The parameter is the shift to force; a negative one leaves setShiftForTesting uncalled, so the
// provider uses its own.
class IdentityShift : public SeparationProvider, public ::testing::WithParamInterface<int>
{
};

TEST_P (IdentityShift, DrumStemEqualsTheSongWithinOneStepAndProgressFollowsTheChunks)
{
    const auto song = makeSong (10.0);
    const auto input = writeSong ("Song One.wav", song);
    juce::AudioBuffer<float> source;
    double rate = 0;
    ASSERT_TRUE (test::readAudioFile (input, source, rate));

    OnnxSeparationProvider provider (model ("separation_identity_drums.onnx"));
    ASSERT_TRUE (provider.isReady()) << provider.getLastError();
    // The provider name is pinned, so running these tests on another backend needs a change here.
    EXPECT_EQ (provider.getProviderName(), "CPU");
    if (GetParam() >= 0)
        provider.setShiftForTesting (GetParam());
    ASSERT_TRUE (provider.separate (input, outputFolder(), false, recorder(), {})) << provider.getLastError();

    const auto& paths = provider.getStemPaths();
    const juce::StringArray names { "Drums", "Bass", "Other", "Vocals" };
    for (int s = 0; s < 4; ++s)
    {
        EXPECT_EQ (juce::File (paths[(size_t) s]), outputFolder().getChildFile ("Song One_" + names[s] + ".wav"));
        // 10 s at 44100 Hz are 441000 frames: shifting and chunking must not change the length.
        EXPECT_EQ (read (paths[(size_t) s]).getNumSamples(), 441000) << names[s];
    }
    // One step for the rounding to 16 bits, with 1 % on top for float error in the comparison.
    EXPECT_LE (largestDifference (read (paths[0]), source), lsb * 1.01f);
    // The other sources are silent apart from the mean the de-normalisation adds back.
    EXPECT_LT (read (paths[1]).getMagnitude (0, 441000), 0.001f);
    EXPECT_EQ (outputFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 4) << "no partial files remain";

    // The chunk values fit a span from 0.05 to 0.9 divided by two chunks: 0.05 + 0.85 / 2 = 0.475,
    // then 0.05 + 0.85 = 0.9. They are the same for each shift tested.
    const std::vector<float> fractions { 0.02f, 0.475f, 0.9f, 0.92f, 0.96f, 1.0f };
    const juce::StringArray texts { "Loading audio", "Separating chunk 1 / 2", "Separating chunk 2 / 2",
                                    "Finalising stems", "Writing stems", "Done" };
    // Stops on a different count, since the loop indexes both lists with the same i.
    ASSERT_EQ (progress_.size(), fractions.size());
    for (size_t i = 0; i < fractions.size(); ++i)
    {
        EXPECT_FLOAT_EQ (progress_[i].fraction, fractions[i]);
        EXPECT_EQ (progress_[i].text, texts[(int) i]);
    }
}

// gtest allows only letters, digits and underscores in these names, so -1 is called "random"
// instead of "shift_-1".
INSTANTIATE_TEST_SUITE_P (Shifts, IdentityShift, ::testing::Values (0, 22049, 777, -1),
                          [] (const auto& info) { return info.param < 0 ? std::string ("random") : "shift_" + std::to_string (info.param); });

TEST_F (SeparationProvider, SourcesComeOutInTheOrderDrumsBassOtherVocals)
{
    // A zero-mean tone, so the added-back mean does not blur the scale of each source.
    const auto input = writeSong ("tone.wav", test::makeSine (441.0, 44100.0, 3.0, 2, 0.8f));
    juce::AudioBuffer<float> source;
    double rate = 0;
    ASSERT_TRUE (test::readAudioFile (input, source, rate));

    OnnxSeparationProvider provider (model ("separation_scaled_sources.onnx"));
    ASSERT_TRUE (provider.separate (input, outputFolder(), false, {}, {})) << provider.getLastError();
    // Each scale is half the one before. At a peak of 0.8 even the closest two, 0.25 and 0.125,
    // lie 0.1 apart, far beyond the two steps allowed, so stems in the wrong order fail.
    const float scales[] { 1.0f, 0.5f, 0.25f, 0.125f };
    for (int s = 0; s < 4; ++s)
        EXPECT_LE (largestDifference (read (provider.getStemPaths()[(size_t) s]), source, scales[s]), 2.0f * lsb) << s;
}

TEST_F (SeparationProvider, DrumsOnlyWritesOneStemAndMonoFeedsBothChannels)
{
    const auto mono = test::makeNoiseBursts ({ 0.2, 0.9 }, 0.3, 44100.0, 1.5, 1, 0.7f);
    const auto input = writeSong ("mono.wav", mono);
    juce::AudioBuffer<float> source;
    double rate = 0;
    ASSERT_TRUE (test::readAudioFile (input, source, rate));
    OnnxSeparationProvider provider (model ("separation_identity_drums.onnx"));
    ASSERT_TRUE (provider.separate (input, outputFolder(), true, {}, {})) << provider.getLastError();

    const auto& paths = provider.getStemPaths();
    // The list keeps its four places in drums-only mode; the stems not written have empty paths.
    EXPECT_TRUE (paths[1].isEmpty() && paths[2].isEmpty() && paths[3].isEmpty());
    EXPECT_EQ (outputFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
    const auto drums = read (paths[0]);
    ASSERT_EQ (drums.getNumSamples(), mono.getNumSamples());
    // ASSERT ends the test at the first bad sample instead of reporting tens of thousands of them.
    for (int i = 0; i < drums.getNumSamples(); ++i)
    {
        ASSERT_EQ (drums.getSample (0, i), drums.getSample (1, i));
        ASSERT_NEAR (drums.getSample (0, i), source.getSample (0, i), 1.01f * lsb);
    }
}

// expectedFrames is frames * 44100 / rate: 48000 frames at 48000 Hz become 44100, and 1000 at
// 22050 Hz become 2000.
struct RateCase
{
    double rate;
    int frames;
    int expectedFrames;
};

class ResampledInput : public SeparationProvider, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P (ResampledInput, IsBroughtTo44100)
{
    const auto c = GetParam();
    const auto input = writeSong ("rate.wav", test::makeSine (300.0, c.rate, c.frames / c.rate, 2, 0.5f), c.rate);
    OnnxSeparationProvider provider (model ("separation_identity_drums.onnx"));
    ASSERT_TRUE (provider.separate (input, outputFolder(), true, {}, {})) << provider.getLastError();
    const auto drums = read (provider.getStemPaths()[0]);
    EXPECT_EQ (drums.getNumSamples(), c.expectedFrames);
    // A resampled 300 Hz tone stays a 300 Hz tone: a zero crossing every 73.5 samples.
    int crossings = 0;
    // Adds one for each pair of neighbours with different signs; zero counts as positive.
    for (int i = 1; i < drums.getNumSamples(); ++i)
        crossings += (drums.getSample (0, i - 1) < 0.0f) != (drums.getSample (0, i) < 0.0f);
    // Two crossings per cycle make 600 a second: 600 for the one-second case, and 600 * 1000 /
    // 22050, about 27, for the short one. The margin of two covers the ends.
    EXPECT_NEAR (crossings, 600.0 * c.frames / c.rate, 2.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, ResampledInput,
                          ::testing::Values (RateCase { 48000.0, 48000, 44100 }, RateCase { 22050.0, 1000, 2000 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.rate) + "Hz"; });

TEST_F (SeparationProvider, CancellingBeforeTheFirstChunkWritesNothing)
{
    const auto input = writeSong ("cancel.wav", makeSong (2.0));
    OnnxSeparationProvider provider (model ("separation_identity_drums.onnx"));
    // The cancel callback says yes from its first call, so only the loading step gets reported.
    EXPECT_FALSE (provider.separate (input, outputFolder(), false, recorder(), [] { return true; }));
    EXPECT_EQ (provider.getLastError(), "Cancelled by user");
    ASSERT_EQ (progress_.size(), 1u);
    EXPECT_FLOAT_EQ (progress_[0].fraction, 0.02f);
    // This count includes folders but skips hidden entries; the next one includes hidden files, so
    // a hidden temporary file would be noticed too.
    EXPECT_EQ (outputFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_EQ (outputFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}

TEST_F (SeparationProvider, CancellingMidwayLeavesNoStemBehind)
{
    const auto input = writeSong ("late_cancel.wav", makeSong (10.0));
    OnnxSeparationProvider provider (model ("separation_identity_drums.onnx"));
    int asked = 0;
    // The first question gets a no and the second a yes. The 10 s song takes two chunks, so the
    // cancel arrives after work has begun.
    EXPECT_FALSE (provider.separate (input, outputFolder(), false, {}, [&] { return ++asked > 1; }));
    EXPECT_EQ (provider.getLastError(), "Cancelled by user");
    EXPECT_EQ (outputFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    EXPECT_TRUE (provider.getStemPaths()[0].isEmpty());
}

TEST_F (SeparationProvider, RejectsBadInputs)
{
    // One provider takes all four bad inputs, so a failure must leave it usable and replace the
    // previous error text.
    OnnxSeparationProvider provider (model ("separation_identity_drums.onnx"));
    const auto missing = folder_.getChildFile ("missing.wav");
    EXPECT_FALSE (provider.separate (missing, outputFolder(), true, {}, {}));
    EXPECT_EQ (provider.getLastError(), "Input audio not found: " + missing.getFullPathName());

    const auto text = folder_.getChildFile ("text.wav");
    // The file exists and has a .wav name, so it passes the existence check and fails only when it
    // is read.
    ASSERT_TRUE (text.replaceWithText ("nothing to hear"));
    EXPECT_FALSE (provider.separate (text, outputFolder(), true, {}, {}));
    EXPECT_EQ (provider.getLastError(), "Failed to read input audio (unsupported format?): " + text.getFullPathName());

    EXPECT_FALSE (provider.separate (writeSong ("empty.wav", test::makeSilence (2, 0)), outputFolder(), true, {}, {}));
    EXPECT_EQ (provider.getLastError(), "Input audio is empty");

    // One frame is not empty, yet still too short, so it gets its own message.
    EXPECT_FALSE (provider.separate (writeSong ("one.wav", test::makeSilence (2, 1)), outputFolder(), true, {}, {}));
    EXPECT_EQ (provider.getLastError(), "Audio too short");
}

TEST_F (SeparationProvider, RejectsModelsOutsideTheContract)
{
    const auto input = writeSong ("contract.wav", makeSong (1.0));

    OnnxSeparationProvider twoInputs (model ("separation_two_inputs.onnx"));
    // The model loads without error; the number of inputs and outputs is rejected only when
    // separate is called.
    ASSERT_TRUE (twoInputs.isReady()) << twoInputs.getLastError();
    EXPECT_FALSE (twoInputs.separate (input, outputFolder(), true, {}, {}));
    EXPECT_EQ (twoInputs.getLastError(),
               "Unexpected model contract: numIn=2 numOut=1 (expected 1/1 for plovek/htdemucs.onnx)");

    OnnxSeparationProvider shortOutput (model ("separation_short_output.onnx"));
    ASSERT_TRUE (shortOutput.isReady()) << shortOutput.getLastError();
    EXPECT_FALSE (shortOutput.separate (input, outputFolder(), false, {}, {}));
    // Only the start of the message is pinned.
    EXPECT_TRUE (shortOutput.getLastError().startsWith ("ONNX output too small at chunk 0")) << shortOutput.getLastError();
    EXPECT_EQ (outputFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}

TEST_F (SeparationProvider, AFailedConstructionKeepsItsError)
{
    const auto missing = folder_.getChildFile ("nowhere.onnx");
    OnnxSeparationProvider absent (missing);
    EXPECT_FALSE (absent.isReady());
    EXPECT_EQ (absent.getLastError(), "ONNX model not found: " + missing.getFullPathName());
    EXPECT_FALSE (absent.separate (writeSong ("a.wav", makeSong (0.5)), outputFolder(), true, {}, {}));
    // separate must give up without putting its own error over the reason the construction failed.
    EXPECT_EQ (absent.getLastError(), "ONNX model not found: " + missing.getFullPathName());

    const auto garbage = folder_.getChildFile ("garbage.onnx");
    ASSERT_TRUE (garbage.replaceWithText ("not a model"));
    OnnxSeparationProvider broken (garbage);
    EXPECT_FALSE (broken.isReady());
    EXPECT_TRUE (broken.getLastError().startsWith ("ONNX session init failed: ")) << broken.getLastError();
}

TEST_F (SeparationProvider, ARuntimeWithoutTheHeadersApiFailsTheLoadInsteadOfCrashing)
{
    using Runtime = test::ScopedOnnxApiOverride::Runtime;
    for (const auto runtime : { Runtime::missing, Runtime::older })
    {
        // Declared before the provider, so it is in force while the session is created and is
        // destroyed after the provider.
        const test::ScopedOnnxApiOverride override (runtime);
        OnnxSeparationProvider provider (model ("separation_identity_drums.onnx"));
        EXPECT_FALSE (provider.isReady());
        // Both cases give the same text, which names the API version of the headers this test was
        // compiled with.
        EXPECT_EQ (provider.getLastError(), "ONNX session init failed: ONNX Runtime has no API version "
                                                + juce::String (ORT_API_VERSION));
        EXPECT_FALSE (provider.separate (writeSong ("a.wav", makeSong (0.5)), outputFolder(), true, {}, {}));
    }
}

} // namespace
} // namespace tx5
