#pragma once

#include "analysis/classify/HitTags.h"

#include <array>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tx5
{

/** The spectral fingerprint of a hit from the pattern extractor, compared as it comes. */
struct HitFingerprint
{
    std::array<float, 6> bandEnergies {}; // lowest band first
    float transientStrength = 0.0f;
    float spectralCentroid = 0.0f;
    float attackTimeMs = 0.0f;
    float crestFactor = 0.0f;
    float zeroCrossingRate = 0.0f;
    float decayFactor = 0.0f;
    float temporalCentroid = 0.0f;
};

struct LabeledHit
{
    juce::String id;
    HitFingerprint fingerprint;
    HitTags userTags = 0;
    float timeSeconds = 0.0f;
    float strength = 0.0f;
    juce::String sourceFile;
    juce::int64 labeledAt = 0; // milliseconds since 1970
};

/** The user's tagged hits, kept in "labeled_hits.json" in the "data" folder beside the program (or the
    plug-in's module). When that folder cannot be written the store saves a per-user copy and from then on
    reads that copy first. Every operation is thread-safe; the mutex is never held while saving from addHit. */
class LabeledHitDB
{
public:
    /** The process-wide store, loaded on first use and saved at exit. Any thread. */
    static LabeledHitDB& getInstance();

    /** A store on the given install file and per-user copy (the instance uses the program's ones). */
    LabeledHitDB (juce::File installFile, juce::File userCopyFile);
    ~LabeledHitDB();

    /** The file in use: the per-user copy once it exists, else the install file. */
    juce::File getDatabaseFile() const;

    /** Replaces the list from the file; false (list unchanged) when it does not parse. */
    bool load();

    /** Writes the list when it changed: this store's changes since its last load or save go over the file as it
        is now, under the per-user files' lock, so hits another process saved meanwhile stay. False when
        writing failed (it stays marked as changed). */
    bool save();

    /** Copies the database file to target: true at once when target is that file, false when there is no
        database file or the copy fails. */
    bool exportTo (const juce::File& target) const;

    /** Copies source where a save would write and loads it. A source that is no database leaves the list and
        the previous file as they were (false). */
    bool importFrom (const juce::File& source);

    /** What clear did. */
    struct Cleared
    {
        juce::File file;      // the file in use that existed, or a null File
        bool deleted = false; // that file is gone
        bool cleared = true;  // no hit comes back at the next load
    };

    /** Empties the list and deletes the file in use with deleteFile (File::deleteFile when empty). Where the
        install file remains, an empty per-user copy is written so its hits do not come back. When the
        per-user copy cannot be deleted, the list stays as that file holds it. */
    Cleared clear (const std::function<bool (const juce::File&)>& deleteFile = {});

    /** Appends a copy and saves. */
    void addHit (const LabeledHit& hit);

    int countTaggedHits() const;
    std::vector<LabeledHit> getAllHits() const;

    /** The k tagged hits nearest to the fingerprint by weighted distance, nearest first. */
    std::vector<std::pair<float, LabeledHit>> findNearest (const HitFingerprint& fingerprint, int k) const;

    static float distance (const HitFingerprint& a, const HitFingerprint& b);

private:
    static juce::File defaultInstallFile();
    bool writeTo (const juce::File& file, const juce::String& text) const;
    /** Mutex held. */
    bool loadLocked();
    static bool parseHits (const juce::var& parsed, std::vector<LabeledHit>& hits);
    static juce::Array<juce::var> toJson (const std::vector<LabeledHit>& hits);
    static juce::String toText (const juce::Array<juce::var>& list);
    bool copyInto (const juce::File& source, const juce::File& target) const;

    const juce::File installFile_;
    const juce::File userCopyFile_;
    mutable std::mutex mutex_;
    std::vector<LabeledHit> hits_;
    juce::Array<juce::var> base_; // the hits as last loaded or saved
    bool dirty_ = false;

    JUCE_DECLARE_NON_COPYABLE (LabeledHitDB)
};

} // namespace tx5
