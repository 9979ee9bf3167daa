/*
 * Checks the cache that keeps a tempo result on disk under a key made from the audio. makeKey
 * hashes the buffer's counts, rate and first channel; save writes a JSON file named after that
 * key, and load reads it back or reports a miss. Some tests go through save and load, while others
 * write the file themselves to present old, damaged or out-of-range contents. These tests work in
 * the real folder that TempoCache reports, so each one uses a key that no other test here writes.
 */
#include "analysis/tempo/TempoCache.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace tx5
{
namespace
{
    // The pattern is the same on every run and differs between channels. Callers that save pass
    // different lengths, so their keys and files differ too.
    juce::AudioBuffer<float> makeRamp (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, (float) ((i * 7 + c * 13) % 101) / 101.0f);
        return buffer;
    }

    // Fills the unstored fields as well as the stored ones, so that a round trip can show which of
    // them were dropped.
    BPMResult makeFullResult()
    {
        BPMResult r;
        r.bpm = 128.5f;
        // 0.1 has no exact float form, so the digits in the file reveal how the value was widened.
        r.confidence = 0.1f;
        // The round trip loads with this 1.5, so fftBPM is not held to the limits that refuse a
        // bpm of 29.99.
        r.fftBPM = 1.5f;
        r.fftConfidence = 0.25f;
        r.dwtBPM = 128.25f;
        r.dwtConfidence = 0.75f;
        r.detectorSource = "DWT+IOI (merged)";
        r.lteBPM = 64.0f;
        r.lteScore = 0.5f;
        r.lteDetectedAsLoop = true;
        r.lteTooLong = true;
        r.odf = { 1.0f, 2.0f };
        r.odfFrameRate = 86.0;
        r.odfPeaks = { 1 };
        r.correctedBPM = 128.0f;
        r.octaveCorrected = true;
        r.ioiBPM = 128.0f;
        r.ioiConfidence = 0.9f;
        r.ioiOnsetCount = 20;
        r.ioiOnsetTimesSec = { 0.5, 1.0 };
        r.phaseSec = 0.02;
        r.phaseConfidence = 0.8f;
        r.btBPM = 127.9;
        r.btConfidence = 0.7;
        r.btUsedForFusion = true;
        r.btBeatTimesSec = { 0.1, 0.57 };
        r.btDownbeatTimesSec = { 0.1 };
        r.firstDownbeatSec = 0.1;
        r.btTrackerLoaded = true;
        return r;
    }

    // Gives the tests the file behind a key, so they can inspect or replace it without going
    // through save.
    juce::File cacheFileOf (const juce::String& key)
    {
        return TempoCache::getCacheFolder().getChildFile (key + ".json");
    }
} // namespace

// The hashed input is 4 + 4 + 8 + 4 = 20 bytes. Both counts are 1 here, so this case can't show
// which comes first; the 2 channels and 100000 samples of the next test do.
TEST (TempoCacheKey, PinsTheByteLayoutOfCountsRateAndSamples)
{
    juce::AudioBuffer<float> buffer (1, 1);
    buffer.setSample (0, 0, 0.25f);
    // SHA-256 of int32 1, int32 1, double 44100, float 0.25, all little-endian.
    EXPECT_EQ (TempoCache::makeKey (buffer, 44100.0), "9f78e4a802cd1355c8913be51957b52544dbf8c5e08cb8023ea1c40ee748f5dd");
}

TEST (TempoCacheKey, KeepsTheKeyOfALongStereoBuffer)
{
    // Keys name the files already in users' caches: the same bytes must give the same key forever.
    juce::AudioBuffer<float> buffer (2, 100000);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Whole numbers from -48 to 48 over 64 are exact floats between -0.75 and 0.75, so no
        // rounding can change the hashed bytes.
        buffer.setSample (0, i, (float) ((i % 97) - 48) / 64.0f);
        buffer.setSample (1, i, 0.5f);
    }
    EXPECT_EQ (TempoCache::makeKey (buffer, 48000.0), "a39f01af8bad8b5ec521919930f2c35041ff309cf00c5af9684680edbc984082");
}

// The key is 32 hash bytes in lower-case hex, hence 64 characters. Other channels leave it
// unchanged, but the channel count is hashed, so a mono copy of the same first channel gets
// another key.
TEST (TempoCacheKey, CoversAllOfChannelZeroButNoOtherChannel)
{
    const auto base = makeRamp (2, 50000);
    const auto key = TempoCache::makeKey (base, 44100.0);
    EXPECT_EQ (key.length(), 64);
    EXPECT_TRUE (key.containsOnly ("0123456789abcdef"));

    auto otherRight = base;
    // Ramp values are whole multiples of 1/101 and 0.9 is not one, so this is sure to change the
    // sample.
    otherRight.setSample (1, 100, 0.9f);
    EXPECT_EQ (TempoCache::makeKey (otherRight, 44100.0), key);

    // Stems of one song share length, silent head and tail; they must not share a tempo.
    auto otherMiddle = base;
    otherMiddle.setSample (0, 25000, 0.9f);
    EXPECT_NE (TempoCache::makeKey (otherMiddle, 44100.0), key);

    juce::AudioBuffer<float> mono (1, 50000);
    mono.copyFrom (0, 0, base, 0, 0, 50000);
    EXPECT_NE (TempoCache::makeKey (mono, 44100.0), key);
    EXPECT_NE (TempoCache::makeKey (base, 48000.0), key);
}

// An empty key is how makeKey says there is nothing to identify. Both save and load must accept
// it: save by writing no file, which the file count proves, and load by reporting a miss.
TEST (TempoCacheKey, EmptyBufferHasNoKeyAndNothingIsStored)
{
    EXPECT_TRUE (TempoCache::makeKey (juce::AudioBuffer<float> (0, 100), 44100.0).isEmpty());
    EXPECT_TRUE (TempoCache::makeKey (juce::AudioBuffer<float> (2, 0), 44100.0).isEmpty());

    const auto filesBefore = TempoCache::getCacheFolder().getNumberOfChildFiles (juce::File::findFiles);
    TempoCache::save ({}, makeFullResult());
    EXPECT_FALSE (TempoCache::load ({}).has_value());
    EXPECT_EQ (TempoCache::getCacheFolder().getNumberOfChildFiles (juce::File::findFiles), filesBefore);
}

// Comparisons are exact, so every stored number must survive the trip through decimal text. The
// onset, IOI and phase fields were set before saving and must come back as zero or empty, so a
// caller can't expect them from a cached result.
TEST (TempoCacheFile, RoundTripKeepsStoredFieldsAndDropsTheRest)
{
    const auto key = TempoCache::makeKey (makeRamp (1, 1000), 44100.0);
    const auto saved = makeFullResult();
    TempoCache::save (key, saved);

    const auto loaded = TempoCache::load (key);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_EQ (loaded->bpm, saved.bpm);
    EXPECT_EQ (loaded->confidence, saved.confidence);
    EXPECT_EQ (loaded->fftBPM, saved.fftBPM);
    EXPECT_EQ (loaded->fftConfidence, saved.fftConfidence);
    EXPECT_EQ (loaded->dwtBPM, saved.dwtBPM);
    EXPECT_EQ (loaded->dwtConfidence, saved.dwtConfidence);
    EXPECT_EQ (loaded->detectorSource, saved.detectorSource);
    EXPECT_EQ (loaded->lteBPM, saved.lteBPM);
    EXPECT_EQ (loaded->lteScore, saved.lteScore);
    EXPECT_TRUE (loaded->lteDetectedAsLoop);
    EXPECT_TRUE (loaded->lteTooLong);
    EXPECT_EQ (loaded->correctedBPM, saved.correctedBPM);
    EXPECT_TRUE (loaded->octaveCorrected);
    EXPECT_EQ (loaded->btBPM, saved.btBPM);
    EXPECT_EQ (loaded->btConfidence, saved.btConfidence);
    EXPECT_TRUE (loaded->btUsedForFusion);
    EXPECT_EQ (loaded->btBeatTimesSec, saved.btBeatTimesSec);
    EXPECT_EQ (loaded->btDownbeatTimesSec, saved.btDownbeatTimesSec);
    EXPECT_EQ (loaded->firstDownbeatSec, saved.firstDownbeatSec);
    EXPECT_TRUE (loaded->btTrackerLoaded);

    EXPECT_TRUE (loaded->odf.empty());
    EXPECT_EQ (loaded->odfFrameRate, 0.0);
    EXPECT_TRUE (loaded->odfPeaks.empty());
    EXPECT_EQ (loaded->ioiBPM, 0.0f);
    EXPECT_EQ (loaded->ioiConfidence, 0.0f);
    EXPECT_EQ (loaded->ioiOnsetCount, 0);
    EXPECT_TRUE (loaded->ioiOnsetTimesSec.empty());
    EXPECT_EQ (loaded->phaseSec, 0.0);
    EXPECT_EQ (loaded->phaseConfidence, 0.0f);
}

// Reads the raw bytes, because load would accept a different layout. The check pins the written
// format: key order, line endings and number precision.
TEST (TempoCacheFile, TextHasTheKeyOrderCrLfAndWidenedFloats)
{
    const auto key = TempoCache::makeKey (makeRamp (1, 2000), 44100.0);
    TempoCache::save (key, makeFullResult());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (cacheFileOf (key).loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_NE ((unsigned char) text[0], 0xef) << "no byte-order mark";
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once the CR LF pairs are gone, any line feed left over would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_TRUE (text.contains ("0.100000001490116")) << "0.1f is written with its single-precision error";

    const juce::StringArray order { "bpm", "confidence", "fftBPM", "fftConfidence", "dwtBPM", "dwtConfidence",
                                    "detectorSource", "lteBPM", "lteScore", "lteDetectedAsLoop", "lteTooLong",
                                    "correctedBPM", "octaveCorrected", "cachedAtMs", "btBPM", "btConfidence",
                                    "btUsedForFusion", "firstDownbeatSec", "btBeatTimesSec", "btDownbeatTimesSec",
                                    "btTrackerLoaded", "schemaVersion" };
    // Each name must be found after the one before it. A missing name gives -1, which fails as
    // well, since no position is below -1. The quotes and colon keep "bpm" from matching inside a
    // longer key.
    auto position = -1;
    for (const auto& name : order)
    {
        const auto next = text.indexOf ("\"" + name + "\":");
        EXPECT_GT (next, position) << name;
        position = next;
    }
    EXPECT_TRUE (text.contains ("\"schemaVersion\": 2"));
    // Only the opening quote is matched, so this covers odf, odfFrameRate and odfPeaks at once.
    EXPECT_FALSE (text.contains ("\"odf")) << "the onset function is not stored";
}

// An empty `logged` means the load must write no line with the cache's prefix, whether it hits or
// misses.
struct SchemaCase
{
    const char* json;
    bool loads;
    const char* logged;
};

class TempoCacheSchema : public ::testing::TestWithParam<SchemaCase>
{
};

// A version outside 1 and 2 is a logged miss, and an absent one reads as 0. Text that is no JSON
// object is a miss without a log line.
TEST_P (TempoCacheSchema, AcceptsVersionsOneAndTwoOnly)
{
    const auto& c = GetParam();
    // 64 hex digits, the shape of a real key. Every row reuses it and overwrites the file of the
    // row before.
    const auto key = juce::String::repeatedString ("ab", 32);
    ASSERT_TRUE (cacheFileOf (key).replaceWithText (c.json));

    test::LogCapture log;
    EXPECT_EQ (TempoCache::load (key).has_value(), c.loads);
    if (*c.logged != 0)
        EXPECT_TRUE (log.contains (c.logged)) << log.lines().joinIntoString ("\n");
    else
        EXPECT_FALSE (log.contains ("[TempoCache]"));
}

INSTANTIATE_TEST_SUITE_P (
    Versions, TempoCacheSchema,
    ::testing::Values (SchemaCase { "{\"bpm\": 100, \"schemaVersion\": 1}", true, "" },
                       SchemaCase { "{\"bpm\": 100, \"schemaVersion\": 2}", true, "" },
                       SchemaCase { "{\"bpm\": 100, \"schemaVersion\": 3}", false, "[TempoCache] schema mismatch (3); ignoring " },
                       SchemaCase { "{\"bpm\": 100}", false, "[TempoCache] schema mismatch (0); ignoring " },
                       SchemaCase { "[1, 2]", false, "" },
                       SchemaCase { "{ not json", false, "" },
                       SchemaCase { "", false, "" }));

// A cached tempo sizes the grids and mixes the pages make of it: one no user could type is a miss, logged.
// The rows that load are controls.
struct StoredNumberCase
{
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores; hence 0_05 for 0.05.
    const char* name;
    // A piece of JSON text, pasted into the object ahead of the schema version.
    const char* numbers;
    bool loads;
};

class TempoCacheNumbers : public ::testing::TestWithParam<StoredNumberCase>
{
};

TEST_P (TempoCacheNumbers, ATempoOutsideTheTypedTempiIsAMiss)
{
    const auto& c = GetParam();
    const auto key = juce::String::repeatedString ("ef", 32);
    const auto file = cacheFileOf (key);
    // The version is a valid 2, so only the numbers can decide whether the file loads.
    const auto text = juce::String ("{") + c.numbers + ", \"schemaVersion\": 2}";
    ASSERT_TRUE (file.replaceWithText (text));

    test::LogCapture log;
    EXPECT_EQ (TempoCache::load (key).has_value(), c.loads);
    // Holds in both directions: a refused file must be logged with its path, and an accepted one
    // must not be.
    EXPECT_EQ (log.contains ("; read as a miss: " + file.getFullPathName()), ! c.loads) << log.lines().joinIntoString ("\n");
    EXPECT_EQ (file.loadFileAsString(), text) << "the file is left as it is";
}

// 30 and 300 load while 29.99 does not, and 0 is accepted as "no tempo". The same check reaches
// dwtBPM and lteBPM even when bpm itself is good. A confidence of 1e308 is too large for a float
// and is refused, but a downbeat time of 1e300 loads, so anyone using that time can't assume it is
// near the audio.
INSTANTIATE_TEST_SUITE_P (
    Table, TempoCacheNumbers,
    ::testing::Values (StoredNumberCase { "Bpm0_05", "\"bpm\": 0.05", false },
                       StoredNumberCase { "Bpm1e9", "\"bpm\": 1e9", false },
                       StoredNumberCase { "Bpm1e308", "\"bpm\": 1e308", false },
                       StoredNumberCase { "BpmMinusOne", "\"bpm\": -1", false },
                       StoredNumberCase { "BpmJustBelow", "\"bpm\": 29.99", false },
                       StoredNumberCase { "DwtTempo1e9", "\"bpm\": 120, \"dwtBPM\": 1e9", false },
                       StoredNumberCase { "LteTempo0_05", "\"bpm\": 120, \"lteBPM\": 0.05", false },
                       StoredNumberCase { "Confidence1e308", "\"bpm\": 120, \"confidence\": 1e308", false },
                       StoredNumberCase { "Bpm30_Control", "\"bpm\": 30", true },
                       StoredNumberCase { "Bpm300_Control", "\"bpm\": 300, \"dwtBPM\": 0, \"lteBPM\": 150", true },
                       StoredNumberCase { "NoTempo_Control", "\"bpm\": 0", true },
                       StoredNumberCase { "FarDownbeat_Control", "\"bpm\": 120, \"firstDownbeatSec\": 1e300", true }),
    [] (const auto& info) { return std::string (info.param.name); });

// Covers files written before the tracker fields existed. They must still load, with the tracker's
// tempo and beats empty, and a first downbeat of -1, which can't be mistaken for one at 0 s.
TEST (TempoCacheFile, VersionOneFileWithoutTrackerKeysTakesDefaults)
{
    const auto key = juce::String::repeatedString ("cd", 32);
    ASSERT_TRUE (cacheFileOf (key).replaceWithText ("{\"confidence\": 0.5, \"detectorSource\": \"DWT\", \"schemaVersion\": 1}"));

    const auto loaded = TempoCache::load (key);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_EQ (loaded->bpm, 0.0f) << "a missing tempo reads as 0, not the default 120";
    EXPECT_EQ (loaded->confidence, 0.5f);
    EXPECT_EQ (loaded->detectorSource, "DWT");
    EXPECT_EQ (loaded->btBPM, 0.0);
    EXPECT_EQ (loaded->btConfidence, 0.0);
    EXPECT_FALSE (loaded->btUsedForFusion);
    EXPECT_TRUE (loaded->btBeatTimesSec.empty());
    EXPECT_TRUE (loaded->btDownbeatTimesSec.empty());
    EXPECT_EQ (loaded->firstDownbeatSec, -1.0);
    EXPECT_TRUE (loaded->btTrackerLoaded) << "files without the flag stay usable";
}

// A missing flag reads as true, so only a false written to the file can record that the tracker
// was absent. This checks that save writes it.
TEST (TempoCacheFile, RecordsThatTheTrackerWasMissing)
{
    const auto key = TempoCache::makeKey (makeRamp (1, 3000), 44100.0);
    auto result = makeFullResult();
    result.btTrackerLoaded = false;
    TempoCache::save (key, result);
    const auto loaded = TempoCache::load (key);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_FALSE (loaded->btTrackerLoaded);
}

TEST (TempoCacheFile, SaveReplacesTheWholeFile)
{
    const auto key = TempoCache::makeKey (makeRamp (1, 4000), 44100.0);
    // Puts 20000 bytes of junk where the new file will go. If save wrote over the start only, the
    // leftover tail would spoil the JSON.
    ASSERT_TRUE (cacheFileOf (key).replaceWithText (juce::String::repeatedString ("x", 20000)));
    BPMResult result;
    result.bpm = 90.0f;
    TempoCache::save (key, result);
    const auto loaded = TempoCache::load (key);
    ASSERT_TRUE (loaded.has_value());
    EXPECT_EQ (loaded->bpm, 90.0f);
    // The size check catches leftover bytes even if the parser were to ignore them.
    EXPECT_LT (cacheFileOf (key).getSize(), 2000);
}

} // namespace tx5
