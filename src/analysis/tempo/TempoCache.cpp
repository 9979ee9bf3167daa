/*
 * Stores tempo results as JSON files named after a hash of the audio and reads them back. A caller
 * gets a key from makeKey, tries load, and on a miss passes its own result to save under the same
 * key. load turns the file into a BPMResult with fromJson, which accepts almost anything, and then
 * lets whyUnusable reject what must not be applied. An empty key stands for "no key" throughout:
 * makeKey returns it on failure, load answers with a miss and save does nothing.
 */
#include "analysis/tempo/TempoCache.h"

#include "core/StoredNumbers.h"
#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tx5
{
namespace
{
    // Copies the value's bit pattern, so a double keeps its exact bits. The destination needs room
    // for sizeof (Value) bytes and no particular alignment, because memcpy does the writing.
    template <typename Value>
    void putLittleEndian (char* destination, Value value)
    {
        using Bits = std::conditional_t<sizeof (Value) == 8, juce::uint64, juce::uint32>;
        // Only 4-byte and 8-byte values pass: a 2-byte type would be paired with the 32-bit
        // integer and fail to compile here instead of reading past the value.
        static_assert (sizeof (Value) == sizeof (Bits));
        Bits bits;
        std::memcpy (&bits, &value, sizeof (bits));
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (destination, &bits, sizeof (bits));
    }

    juce::var toArray (const std::vector<double>& values)
    {
        juce::Array<juce::var> array;
        array.ensureStorageAllocated ((int) values.size());
        for (auto v : values)
            array.add (v);
        return array;
    }

    // Gives an empty list when the value is not an array. Elements are not checked here; each goes
    // through var's conversion to double, which makes a null 0.
    std::vector<double> fromArray (const juce::var& value)
    {
        std::vector<double> values;
        if (const auto* array = value.getArray())
            for (const auto& element : *array)
                values.push_back ((double) element);
        return values;
    }
} // namespace

// The rate and the counts are hashed along with the samples, so the same samples at 44100 and
// 48000 Hz get different keys. Channels after the first affect the key only through their number.
juce::String TempoCache::makeKey (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    if (numSamples <= 0 || numChannels <= 0)
        return {};

    // The samples are hashed as they lie in memory, which is their little-endian form.
    static_assert (! juce::ByteOrder::isBigEndian(), "the key hashes the samples' bytes in place");

    // All of channel 0 goes in: clips of equal length that share head and tail (stems of one song) must
    // not share a tempo. Everything little-endian; the samples are hashed where they lie, without a copy.
    char header[16];
    // Bytes 0 to 3 hold the sample count, 4 to 7 the channel count and 8 to 15 the rate, which
    // fills the 16 bytes exactly. Changing a type, the order or an offset changes the keys, and
    // files already on disk would no longer be found.
    putLittleEndian (header, numSamples);
    putLittleEndian (header + 4, numChannels);
    putLittleEndian (header + 8, sampleRate);

    // The deleter frees the context on each return below, the failing ones included.
    const std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The calls must run in this order, and || stops at the first that fails. The empty key
    // returned then turns caching off for this buffer instead of giving a wrong key.
    if (context == nullptr || EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) != 1
        || EVP_DigestUpdate (context.get(), header, sizeof (header)) != 1
        || EVP_DigestUpdate (context.get(), buffer.getReadPointer (0), (size_t) numSamples * sizeof (float)) != 1
        || EVP_DigestFinal_ex (context.get(), digest, &digestLength) != 1)
        return {};

    // Group size 0 leaves out the spaces between bytes, so the 32 bytes become 64 characters
    // usable as a file name.
    return juce::String::toHexString (digest, (int) digestLength, 0);
}

juce::File TempoCache::getCacheFolder()
{
    auto folder = getUserDataFolder().getChildFile ("tempo_cache");
    folder.createDirectory();
    return folder;
}

std::optional<BPMResult> TempoCache::load (const juce::String& key)
{
    if (key.isEmpty())
        return std::nullopt;

    const auto file = getCacheFolder().getChildFile (key + ".json");
    const auto json = UserFile::readJson (file, UserFile::smallFileBytes).value;
    if (json.getDynamicObject() == nullptr) // isObject() also holds for arrays
        return std::nullopt;

    // A file without the property is given 0 as its version. Version 1 is still accepted although
    // save writes 2, because fromJson fills in whatever a file lacks.
    const auto version = storedInt (json.getProperty ("schemaVersion", 0));
    if (version != 1 && version != 2)
    {
        juce::Logger::writeToLog ("[TempoCache] schema mismatch (" + juce::String (version) + "); ignoring "
                                  + file.getFullPathName());
        return std::nullopt;
    }
    // fromJson reports no errors, so damaged or edited values are caught only by the check that
    // follows.
    auto result = fromJson (json);
    if (const auto reason = whyUnusable (result); reason.isNotEmpty())
    {
        juce::Logger::writeToLog ("[TempoCache] " + reason + "; read as a miss: " + file.getFullPathName());
        return std::nullopt;
    }
    return result;
}

// Returns the first reason found, in the order tempi, other numbers, beat times; load puts the
// text in the log. An empty string means that all checks passed.
juce::String TempoCache::whyUnusable (const BPMResult& r)
{
    // A tempo sizes grids and mixes: 0 (none found) or one a user could type. fftBPM is carried only.
    const std::pair<const char*, double> tempi[] = {
        { "bpm", r.bpm }, { "dwtBPM", r.dwtBPM }, { "lteBPM", r.lteBPM }, { "correctedBPM", r.correctedBPM },
    };
    // The range test is written as a negated "inside" so that NaN fails too: NaN differs from 0
    // and makes both comparisons false, which the negation turns into a rejection. Infinity is
    // outside the range as well.
    for (const auto& [key, bpm] : tempi)
        if (bpm != 0.0 && ! (bpm >= BPMResult::minTypedBpm && bpm <= BPMResult::maxTypedBpm))
            return juce::String (key) + "=" + juce::String (bpm) + " is neither 0 nor within "
                   + juce::String (BPMResult::minTypedBpm) + ".." + juce::String (BPMResult::maxTypedBpm);

    // These need only be finite, not within a range. Infinity can arise from a file with plain
    // digits, since fromJson narrows several values to float and one such as 1e300 does not fit.
    const std::pair<const char*, double> numbers[] = {
        { "confidence", r.confidence }, { "fftBPM", r.fftBPM },   { "fftConfidence", r.fftConfidence },
        { "dwtConfidence", r.dwtConfidence }, { "lteScore", r.lteScore }, { "btBPM", r.btBPM },
        { "btConfidence", r.btConfidence }, { "firstDownbeatSec", r.firstDownbeatSec },
    };
    for (const auto& [key, value] : numbers)
        if (! std::isfinite (value))
            return juce::String (key) + " is not a finite number";
    // The list holds pointers, so the two vectors are checked without being copied.
    for (const auto* times : { &r.btBeatTimesSec, &r.btDownbeatTimesSec })
        if (! std::all_of (times->begin(), times->end(), [] (double t) { return std::isfinite (t); }))
            return "a beat time is not a finite number";
    return {};
}

void TempoCache::save (const juce::String& key, const BPMResult& result)
{
    if (key.isEmpty())
        return;

    // Written over several lines, with up to 15 decimal places so that tempi and beat times
    // survive the round trip.
    const auto text = juce::JSON::toString (toJson (result), false, 15);
    UserFile::write (getCacheFolder().getChildFile (key + ".json"), text);
}

juce::var TempoCache::toJson (const BPMResult& r)
{
    auto* object = new juce::DynamicObject();
    // The var takes shared ownership of the new object before any property is set, so nothing has
    // to delete it.
    juce::var json (object);
    // Widening a float to double is exact: 120.1f is stored as about 120.09999847 and narrows back
    // to the same float in fromJson.
    object->setProperty ("bpm", (double) r.bpm);
    object->setProperty ("confidence", (double) r.confidence);
    object->setProperty ("fftBPM", (double) r.fftBPM);
    object->setProperty ("fftConfidence", (double) r.fftConfidence);
    object->setProperty ("dwtBPM", (double) r.dwtBPM);
    object->setProperty ("dwtConfidence", (double) r.dwtConfidence);
    object->setProperty ("detectorSource", r.detectorSource);
    object->setProperty ("lteBPM", (double) r.lteBPM);
    object->setProperty ("lteScore", (double) r.lteScore);
    object->setProperty ("lteDetectedAsLoop", r.lteDetectedAsLoop);
    object->setProperty ("lteTooLong", r.lteTooLong);
    object->setProperty ("correctedBPM", (double) r.correctedBPM);
    object->setProperty ("octaveCorrected", r.octaveCorrected);
    // Informational only: fromJson does not read it, and load does not expire old entries.
    object->setProperty ("cachedAtMs", juce::Time::currentTimeMillis());
    object->setProperty ("btBPM", r.btBPM);
    object->setProperty ("btConfidence", r.btConfidence);
    object->setProperty ("btUsedForFusion", r.btUsedForFusion);
    object->setProperty ("firstDownbeatSec", r.firstDownbeatSec);
    object->setProperty ("btBeatTimesSec", toArray (r.btBeatTimesSec));
    object->setProperty ("btDownbeatTimesSec", toArray (r.btDownbeatTimesSec));
    object->setProperty ("btTrackerLoaded", r.btTrackerLoaded);
    object->setProperty ("schemaVersion", schemaVersion);
    return json;
}

// Property names must match those in toJson exactly, since a misspelt one reads as a missing value
// without any error.
BPMResult TempoCache::fromJson (const juce::var& json)
{
    BPMResult r;
    if (json.getDynamicObject() == nullptr) // isObject() also holds for arrays
        return r;

    // Read without a presence test: a missing number is 0, a missing flag false.
    r.bpm = (float) (double) json["bpm"];
    r.confidence = (float) (double) json["confidence"];
    r.fftBPM = (float) (double) json["fftBPM"];
    r.fftConfidence = (float) (double) json["fftConfidence"];
    r.dwtBPM = (float) (double) json["dwtBPM"];
    r.dwtConfidence = (float) (double) json["dwtConfidence"];
    r.detectorSource = json["detectorSource"].toString();
    r.lteBPM = (float) (double) json["lteBPM"];
    r.lteScore = (float) (double) json["lteScore"];
    r.lteDetectedAsLoop = (bool) json["lteDetectedAsLoop"];
    r.lteTooLong = (bool) json["lteTooLong"];
    r.correctedBPM = (float) (double) json["correctedBPM"];
    r.octaveCorrected = (bool) json["octaveCorrected"];
    r.btBPM = (double) json["btBPM"];
    r.btConfidence = (double) json["btConfidence"];
    r.btUsedForFusion = (bool) json["btUsedForFusion"];

    // When the property is absent, the default that BPMResult gives the field stays, not the 0 a
    // plain read would store.
    if (json.hasProperty ("firstDownbeatSec"))
        r.firstDownbeatSec = (double) json["firstDownbeatSec"];
    // A value that is not an array leaves the list as BPMResult creates it.
    if (json["btBeatTimesSec"].isArray())
        r.btBeatTimesSec = fromArray (json["btBeatTimesSec"]);
    if (json["btDownbeatTimesSec"].isArray())
        r.btDownbeatTimesSec = fromArray (json["btDownbeatTimesSec"]);

    // Files written before the flag existed say nothing about the tracker: keep them usable.
    r.btTrackerLoaded = json.hasProperty ("btTrackerLoaded") ? (bool) json["btTrackerLoaded"] : true;
    return r;
}

} // namespace tx5
