/*
 * Pins down the steps around the beat model: mixing channels, resampling to 22050 Hz, opening the
 * model and running it on raw samples. The helpers are checked on small arrays with exact results.
 * Failures are compared by message text, because construction and processing put different
 * prefixes before the cause. A small test model stands in the place of the real one, so a working
 * engine can be built.
 */
#include "analysis/tempo/BeatThisEngine.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
    std::string contractModel()
    {
        return juce::File (TX5_TEST_MODELS_DIR).getChildFile ("beat_tracker_band_energy.onnx").getFullPathName().toStdString();
    }

    // Turns the outcome of a call into a string, so success and failure can both be compared with
    // EXPECT_EQ. Exceptions not derived from std::exception pass through and fail the test.
    std::string errorOf (const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "no error";
    }
} // namespace

TEST (BeatThisEngine, ResamplesLinearlyTo22050)
{
    const std::vector<float> ramp { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    EXPECT_EQ (resampleTo22050 (ramp, 22050), ramp);
    // 44101 samples at half the rate make 22050.5, and the half sample is dropped.
    EXPECT_EQ (resampleTo22050 (std::vector<float> (44101, 0.0f), 44100).size(), 22050u);
    EXPECT_EQ (resampleTo22050 (ramp, 44100), (std::vector<float> { 0.0f, 2.0f, 4.0f }));

    // Upsampling interpolates and holds the last sample past the end.
    const auto up = resampleTo22050 ({ 0.0f, 1.0f }, 11025);
    // Output samples fall at input positions 0, 0.5, 1 and 1.5; the last lies past the end and
    // repeats 1.0.
    EXPECT_EQ (up, (std::vector<float> { 0.0f, 0.5f, 1.0f, 1.0f }));

    // A rate no device plays would size the output by a header's claim (1 Hz: 22050 times the input).
    for (const auto& [samples, rate] : { std::pair { std::vector<float> {}, 44100 }, { ramp, 0 }, { ramp, -8000 }, { ramp, 1 },
                                         { ramp, 999 }, { ramp, 768001 } })
        EXPECT_EQ (errorOf ([&, &s = samples, r = rate] { resampleTo22050 (s, r); }), "Failed to resample audio");
}

TEST (BeatThisEngine, MixesInterleavedChannels)
{
    const std::vector<float> stereo { 1.0f, 3.0f, -2.0f, 0.0f, 0.5f };
    EXPECT_EQ (mixInterleavedToMono (stereo, 1), stereo);
    // Five samples hold two whole stereo frames, (1, 3) and (-2, 0); the leftover 0.5 is ignored.
    EXPECT_EQ (mixInterleavedToMono (stereo, 2), (std::vector<float> { 2.0f, -1.0f }));
    EXPECT_THROW (mixInterleavedToMono (stereo, 0), std::invalid_argument);
}

TEST (BeatThisEngine, ConstructionErrorsNameTheirCause)
{
    const auto folder = test::makeTempFolder ("engine");
    const auto missing = folder.getChildFile ("absent.onnx").getFullPathName().toStdString();
    EXPECT_EQ (errorOf ([&] { BeatThisEngine engine (missing); }), "ONNX model file not found: " + missing);

    const auto text = folder.getChildFile ("beat_this.onnx");
    // The file exists, so construction gets past the missing-file check and fails inside the
    // runtime. The rest of that message is the runtime's own wording, hence the prefix comparison.
    ASSERT_TRUE (text.replaceWithText ("not a model"));
    EXPECT_TRUE (juce::String (errorOf ([&] { BeatThisEngine engine (text.getFullPathName().toStdString()); }))
                     .startsWith ("ONNX Runtime error: "));

    // A UTF-8 path beyond ASCII reaches the runtime intact.
    const auto accented = folder.getChildFile (juce::String::fromUTF8 ("Modell \xc3\xa4\xc3\xb6.onnx"));
    ASSERT_TRUE (juce::File (contractModel()).copyFileTo (accented));
    EXPECT_EQ (errorOf ([&] { BeatThisEngine engine (accented.getFullPathName().toStdString()); }), "no error");
}

TEST (BeatThisEngine, ProcessingErrorsCarryTheirPrefix)
{
    const BeatThisEngine engine (contractModel());
    const std::vector<float> second (22050, 0.0f);
    // The resampler's own message, seen bare in the resampling test, arrives here behind the
    // prefix that process() adds.
    EXPECT_EQ (errorOf ([&] { engine.process (second, 0, 1); }), "Processing error: Failed to resample audio");
    EXPECT_EQ (errorOf ([&] { engine.process ({}, 44100, 1); }), "Processing error: Failed to resample audio");
    // Too short for the spectrogram's edge reflection after resampling: an error, not a read outside the buffer.
    EXPECT_TRUE (juce::String (errorOf ([&] { engine.process (std::vector<float> (1024, 0.1f), 44100, 1); }))
                     .startsWith ("Processing error: "));
    // Resampling halves the count: 1100 samples leave 550, which is enough, while the 1024 above
    // leave 512, which is not.
    EXPECT_EQ (errorOf ([&] { engine.process (std::vector<float> (1100, 0.1f), 44100, 1); }), "no error");
}

} // namespace tx5
