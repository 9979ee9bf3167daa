/*
 * Keeps labelled hits in memory, stores them as JSON and finds those nearest to a fingerprint. The
 * file lies either beside the program or in the user's data folder, and the user's copy is
 * preferred once it exists. base_ is the list as last loaded or saved; save compares it with hits_
 * to put only this side's changes into a file that another process may have altered. mutex_ guards
 * the lists and dirty_, and loadLocked expects it to be held. Where both locks are needed, mutex_
 * comes first and the settings lock second.
 */
#include "analysis/classify/LabeledHitDB.h"

#include "core/StoredEntries.h"
#include "core/StoredNumbers.h"
#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[LabeledHitDB] " + text);
}

// The property names must match those in fingerprintFromJson, which reads a missing one as 0.
juce::var fingerprintToJson (const HitFingerprint& f)
{
    juce::Array<juce::var> bands;
    for (const auto energy : f.bandEnergies)
        bands.add (energy);

    auto* object = new juce::DynamicObject();
    object->setProperty ("bandEnergies", bands);
    object->setProperty ("transientStrength", f.transientStrength);
    object->setProperty ("spectralCentroid", f.spectralCentroid);
    object->setProperty ("attackTimeMs", f.attackTimeMs);
    object->setProperty ("crestFactor", f.crestFactor);
    object->setProperty ("zeroCrossingRate", f.zeroCrossingRate);
    object->setProperty ("decayFactor", f.decayFactor);
    object->setProperty ("temporalCentroid", f.temporalCentroid);
    return juce::var (object);
}

HitFingerprint fingerprintFromJson (const juce::var& v)
{
    HitFingerprint f;
    // A shorter list leaves the remaining bands at their defaults and a longer one is cut at six.
    if (const auto* bands = v.getProperty ("bandEnergies", {}).getArray())
        for (int i = 0; i < juce::jmin (6, bands->size()); ++i)
            f.bandEnergies[(size_t) i] = (float) bands->getReference (i);
    f.transientStrength = (float) v.getProperty ("transientStrength", 0.0);
    f.spectralCentroid = (float) v.getProperty ("spectralCentroid", 0.0);
    f.attackTimeMs = (float) v.getProperty ("attackTimeMs", 0.0);
    f.crestFactor = (float) v.getProperty ("crestFactor", 0.0);
    f.zeroCrossingRate = (float) v.getProperty ("zeroCrossingRate", 0.0);
    f.decayFactor = (float) v.getProperty ("decayFactor", 0.0);
    f.temporalCentroid = (float) v.getProperty ("temporalCentroid", 0.0);
    return f;
}

juce::var hitToJson (const LabeledHit& hit)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", hit.id);
    object->setProperty ("fingerprint", fingerprintToJson (hit.fingerprint));
    object->setProperty ("userTags", (int) hit.userTags);
    object->setProperty ("timeSeconds", hit.timeSeconds);
    object->setProperty ("strength", hit.strength);
    object->setProperty ("sourceFile", hit.sourceFile);
    object->setProperty ("labeledAt", hit.labeledAt);
    return juce::var (object);
}

LabeledHit hitFromJson (const juce::var& v)
{
    LabeledHit hit;
    hit.id = v.getProperty ("id", juce::String()).toString();
    hit.fingerprint = fingerprintFromJson (v.getProperty ("fingerprint", {}));
    hit.userTags = (HitTags) storedInt64 (v.getProperty ("userTags", 0));
    hit.timeSeconds = (float) v.getProperty ("timeSeconds", 0.0);
    hit.strength = (float) v.getProperty ("strength", 0.0);
    hit.sourceFile = v.getProperty ("sourceFile", juce::String()).toString();
    hit.labeledAt = storedInt64 (v.getProperty ("labeledAt", 0));
    return hit;
}

} // namespace

// Built on the first call, which also loads the file. As a function-local static it is constructed
// once even if several threads arrive together, and it is destroyed at exit, where the destructor
// saves.
LabeledHitDB& LabeledHitDB::getInstance()
{
    static LabeledHitDB instance (defaultInstallFile(), getUserDataFolder().getChildFile ("labeled_hits.json"));
    return instance;
}

juce::File LabeledHitDB::defaultInstallFile()
{
    // For a plug-in, JUCE gives the plug-in's own binary here where it can, not the host program.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile ("data")
        .getChildFile ("labeled_hits.json");
}

LabeledHitDB::LabeledHitDB (juce::File installFile, juce::File userCopyFile)
    : installFile_ (std::move (installFile)), userCopyFile_ (std::move (userCopyFile))
{
    load();
}

// A last attempt for changes that an earlier save could not write; without any, save returns at
// once.
LabeledHitDB::~LabeledHitDB()
{
    save();
}

// Decided afresh on each call, so the choice moves to the user's copy as soon as save, importFrom
// or clear has created it.
juce::File LabeledHitDB::getDatabaseFile() const
{
    return userCopyFile_.existsAsFile() ? userCopyFile_ : installFile_;
}

bool LabeledHitDB::load()
{
    std::lock_guard lock (mutex_);
    return loadLocked();
}

// False only when the document is not an object, and then the output list is untouched. An object
// without a "hits" array is valid and gives an empty list.
bool LabeledHitDB::parseHits (const juce::var& parsed, std::vector<LabeledHit>& hits)
{
    // getDynamicObject, not isObject: var::isObject() holds for arrays as well.
    if (parsed.getDynamicObject() == nullptr)
        return false;
    hits.clear();
    if (const auto* list = parsed.getProperty ("hits", {}).getArray())
        for (const auto& element : *list)
            hits.push_back (hitFromJson (element));
    return true;
}

bool LabeledHitDB::loadLocked()
{
    const auto file = getDatabaseFile();
    const auto json = UserFile::readJson (file, UserFile::largeFileBytes);
    // No file is the normal state of a first start, not an error.
    if (json.outcome == UserFileRead::missing)
    {
        log ("No database file found, starting fresh");
        hits_.clear();
        base_.clear();
        return true;
    }

    // Parsed into a local list, so a broken file leaves the hits in memory as they were.
    std::vector<LabeledHit> hits;
    if (! parseHits (json.value, hits))
    {
        log ("ERROR: Failed to parse database JSON");
        // The file is the user's data: keep it aside before a later save replaces it.
        if (json.outcome == UserFileRead::read)
            UserFile::refuse (file);
        return false;
    }
    hits_ = std::move (hits);
    // Made from the parsed hits rather than taken from the file, as save makes its own list the
    // same way. An untouched hit then looks the same in both lists.
    base_ = toJson (hits_);
    dirty_ = false;
    log ("Loaded " + juce::String ((int) hits_.size()) + " hits from database");
    return true;
}

juce::Array<juce::var> LabeledHitDB::toJson (const std::vector<LabeledHit>& hits)
{
    juce::Array<juce::var> list;
    for (const auto& hit : hits)
        list.add (hitToJson (hit));
    return list;
}

juce::String LabeledHitDB::toText (const juce::Array<juce::var>& list)
{
    auto* root = new juce::DynamicObject();
    root->setProperty ("version", "1.0");
    root->setProperty ("hits", list);
    // Written on one line, with up to 15 decimal places.
    return juce::JSON::toString (juce::var (root), true, 15) + "\r\n";
}

bool LabeledHitDB::save()
{
    std::lock_guard lock (mutex_);
    // Nothing to write counts as success, and the file is not touched.
    if (! dirty_)
        return true;

    // Made once, so that the list merged into the file is exactly the one that becomes base_
    // afterwards.
    auto mine = toJson (hits_);
    juce::File target;
    // The program and a plug-in may share the file: only this side's changes go over the file as it is now.
    const auto written = withSettingsLock ([&]
    {
        // Chosen under the settings lock, because another process may have created the user's copy
        // since the last load.
        target = getDatabaseFile();
        // Entries are matched by id. If base_ holds A and B, this side added C and the file has
        // gained D from elsewhere, the written list holds all four.
        const auto text = toText (StoredEntries::merge (base_, mine, StoredEntries::read (target, "hits", UserFile::largeFileBytes),
                                                        StoredEntries::byProperty ("id")));
        // Where the install folder cannot be written, the per-user copy takes over from now on.
        if (writeTo (target, text))
            return true;
        // Only the install file has a fallback; if the user's copy cannot be written there is
        // nowhere else to go.
        if (target != installFile_)
            return false;
        target = userCopyFile_;
        return writeTo (target, text);
    });
    // dirty_ stays set, so the next save or the destructor tries again.
    if (! written)
    {
        log ("ERROR: Failed to save database");
        return false;
    }
    // This side's list, not the merged one. An entry that another process added is not in hits_,
    // so having it in base_ would make it look deleted here at the next save.
    base_ = std::move (mine);
    dirty_ = false;
    log ("Saved " + juce::String ((int) hits_.size()) + " hits to " + target.getFullPathName());
    return true;
}

// The order matters: the target's folder is created only after the source has been read
// successfully.
bool LabeledHitDB::copyInto (const juce::File& source, const juce::File& target) const
{
    const auto bytes = UserFile::readChosen (source, UserFile::largeFileBytes);
    return bytes.outcome == UserFileRead::read && target.getParentDirectory().createDirectory()
           && UserFile::write (target, bytes.data);
}

// Copies the stored file, not the list in memory. Exporting onto the database file itself succeeds
// without copying; with no file on disk the result is false.
bool LabeledHitDB::exportTo (const juce::File& target) const
{
    std::lock_guard lock (mutex_);
    const auto file = getDatabaseFile();
    if (target == file)
        return true;
    return file.existsAsFile() && copyInto (file, target);
}

// Replaces the current hits by those of the chosen file; nothing is merged. Choosing the database
// file itself just reloads it.
bool LabeledHitDB::importFrom (const juce::File& source)
{
    std::lock_guard lock (mutex_);
    auto target = getDatabaseFile();
    if (source == target)
        return loadLocked();

    // A chosen file may be a fifo or a device: checked without blocking, and never read past the bound. It
    // must parse before anything is written; the write replaces the previous file only once complete.
    const auto chosen = UserFile::readChosen (source, UserFile::largeFileBytes);
    std::vector<LabeledHit> hits;
    if (chosen.outcome != UserFileRead::read)
    {
        log ("ERROR: Could not copy " + source.getFullPathName());
        return false;
    }
    if (! parseHits (UserFile::parseJson (chosen.data.toString(), UserFile::largeFileBytes), hits))
    {
        log ("ERROR: Failed to parse database JSON");
        return false;
    }
    // Writes the chosen bytes as they are instead of a new rendering of the parsed hits.
    const auto write = [&chosen] (const juce::File& file)
    { return file.getParentDirectory().createDirectory() && UserFile::write (file, chosen.data); };
    if (! write (target))
    {
        // As in save, only a failed write to the install file falls back to the user's copy, which
        // getDatabaseFile then prefers.
        if (target != installFile_ || ! write (userCopyFile_))
        {
            log ("ERROR: Could not copy " + source.getFullPathName());
            return false;
        }
    }
    // Memory changes only after a successful write, so a failed import leaves the old hits in
    // place.
    hits_ = std::move (hits);
    base_ = toJson (hits_);
    dirty_ = false;
    log ("Loaded " + juce::String ((int) hits_.size()) + " hits from database");
    return true;
}

LabeledHitDB::Cleared LabeledHitDB::clear (const std::function<bool (const juce::File&)>& deleteFile)
{
    std::lock_guard lock (mutex_);
    Cleared result;
    // Under the lock another process's save takes, so that save cannot write back what it read before.
    const auto deletedInPlace = withSettingsLock ([&]
    {
        const auto file = getDatabaseFile();
        if (file.existsAsFile())
        {
            result.file = file;
            // Without a callback the file is deleted directly; with one, its return value decides
            // whether the file counts as deleted.
            result.deleted = deleteFile ? deleteFile (file) : file.deleteFile();
            // An install file that stays is covered by the empty copy below; the user's own copy is not.
            if (! result.deleted && file != installFile_)
                return false;
        }
        // With the per-user copy gone, the install file would be read again.
        if (installFile_.existsAsFile())
            result.cleared = writeTo (userCopyFile_, toText ({}));
        return true;
    });
    // The user's copy is still there, so the hits in memory stay as well and match it.
    if (! deletedInPlace)
    {
        log ("ERROR: Could not delete " + result.file.getFullPathName());
        result.cleared = false;
        return result;
    }
    hits_.clear();
    // Emptied together with hits_, or the next save would see every old hit as removed on this
    // side.
    base_.clear();
    dirty_ = false;
    log (result.cleared ? juce::String ("Cleared all hits") : "ERROR: Could not write the empty " + userCopyFile_.getFullPathName());
    return result;
}

bool LabeledHitDB::writeTo (const juce::File& file, const juce::String& text) const
{
    return file.getParentDirectory().createDirectory() && UserFile::write (file, text);
}

void LabeledHitDB::addHit (const LabeledHit& hit)
{
    {
        std::lock_guard lock (mutex_);
        hits_.push_back (hit);
        dirty_ = true;
        log ("Added hit: " + drumTagsToString (hit.userTags) + " from " + hit.sourceFile);
    }
    // save locks mutex_ itself, so the block above has to release it first.
    save();
}

int LabeledHitDB::countTaggedHits() const
{
    std::lock_guard lock (mutex_);
    return (int) std::count_if (hits_.begin(), hits_.end(), [] (const LabeledHit& h) { return h.userTags != 0; });
}

// Returns a copy, which the caller can use without the lock while hits are being added.
std::vector<LabeledHit> LabeledHitDB::getAllHits() const
{
    std::lock_guard lock (mutex_);
    return hits_;
}

// Weighted Euclidean distance in which each band counts fully and the other measures count less.
// The values are not rescaled here, so a field with a wide range dominates. If only one band
// differs, by 0.3, and the attack differs by 0.5, the sum is 0.09 + 0.8 * 0.25 = 0.29 and the
// distance about 0.54.
float LabeledHitDB::distance (const HitFingerprint& a, const HitFingerprint& b)
{
    const auto sq = [] (float d) { return d * d; };
    float sum = 0.0f;
    for (size_t i = 0; i < a.bandEnergies.size(); ++i)
        sum += sq (a.bandEnergies[i] - b.bandEnergies[i]);
    sum += 0.5f * sq (a.transientStrength - b.transientStrength);
    sum += 0.3f * sq (a.spectralCentroid - b.spectralCentroid);
    sum += 0.8f * sq (a.attackTimeMs - b.attackTimeMs);
    sum += 0.7f * sq (a.crestFactor - b.crestFactor);
    sum += 0.6f * sq (a.zeroCrossingRate - b.zeroCrossingRate);
    sum += 0.5f * sq (a.decayFactor - b.decayFactor);
    sum += 0.4f * sq (a.temporalCentroid - b.temporalCentroid);
    return std::sqrt (sum);
}

std::vector<std::pair<float, LabeledHit>> LabeledHitDB::findNearest (const HitFingerprint& fingerprint, int k) const
{
    std::vector<std::pair<float, LabeledHit>> nearest;
    {
        std::lock_guard lock (mutex_);
        // Untagged hits are left out because they say nothing about what a similar hit might be.
        // The rest are copied, so sorting can run after the lock is released.
        for (const auto& hit : hits_)
            if (hit.userTags != 0)
                nearest.emplace_back (distance (fingerprint, hit.fingerprint), hit);
    }
    // Nearest first; the stable sort keeps hits at equal distance in the order they were stored.
    std::stable_sort (nearest.begin(), nearest.end(),
                      [] (const auto& a, const auto& b) { return a.first < b.first; });
    // A negative k is treated as 0. If there are only three tagged hits and k is 5, all three are
    // returned.
    if ((int) nearest.size() > juce::jmax (0, k))
        nearest.resize ((size_t) juce::jmax (0, k));
    return nearest;
}

} // namespace tx5
