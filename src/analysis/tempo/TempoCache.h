#pragma once

#include "analysis/tempo/BPMResult.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace tx5
{

/** Tempo results on disk, one JSON file per audio content in "tempo_cache" under the per-user folder.
    Stateless; every operation may run on any thread. */
namespace TempoCache
{
    static constexpr int schemaVersion = 2;

    /** SHA-256 (64 lower-case hex characters) of the sample count, channel count, rate and all of channel 0.
        Hashed from the channel in place (about 25 ms for three minutes). Empty when the buffer has no samples
        or no channels. */
    juce::String makeKey (const juce::AudioBuffer<float>& buffer, double sampleRate);

    /** The cache folder, created when missing. */
    juce::File getCacheFolder();

    /** The cached result of the key; nothing when the file is missing, unreadable, not an object, of
        another schema version or not usable. */
    std::optional<BPMResult> load (const juce::String& key);

    /** Replaces the key's file with the result; does nothing for an empty key. Failures are silent. */
    void save (const juce::String& key, const BPMResult& result);

    juce::var toJson (const BPMResult& result);
    BPMResult fromJson (const juce::var& json);

    /** Why a result read from a file cannot be applied; empty when it can: every number finite, the tempo and
        each detector's tempo 0 (none) or within the typed tempi. */
    juce::String whyUnusable (const BPMResult& result);
}

} // namespace tx5
