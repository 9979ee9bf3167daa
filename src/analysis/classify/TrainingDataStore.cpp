/*
 * Keeps labelled drum hits in memory for training and mirrors them in a JSON file. Construction
 * loads that file and destruction saves it. The add methods go through one lookup that updates the
 * sample of a known path or appends a new one, and they count toward the new-sample total that
 * training later consumes. Public operations take the mutex themselves, while the helpers that
 * touch the list rely on their caller holding it. The store also remembers the list as last loaded
 * or saved, so a save can work out its own changes and merge them into the file as it stands then.
 */
#include "analysis/classify/TrainingDataStore.h"

#include "core/UserFile.h"
#include "core/StoredEntries.h"
#include "core/StoredNumbers.h"
#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[TrainingDataStore] " + text);
}
} // namespace

TrainingDataStore::TrainingDataStore (juce::File file) : file_ (std::move (file))
{
    load();
}

TrainingDataStore::~TrainingDataStore()
{
    save();
}

juce::File TrainingDataStore::getDefaultFile()
{
    return getUserDataFolder().getChildFile ("ml_training_data.json");
}

// Reduces a tag mask to one class; the order of the tests is the priority when several tags are
// set. A mask with both hiHat and crash gives 2, never 4. A mask with none of the six, such as
// custom alone, gives 6.
int TrainingDataStore::labelFromTags (HitTags tags)
{
    if ((tags & hitTag::kick) != 0)
        return 0;
    if ((tags & hitTag::snare) != 0)
        return 1;
    if ((tags & hitTag::hiHat) != 0)
        return 2;
    if ((tags & hitTag::tom) != 0)
        return 3;
    if ((tags & hitTag::crash) != 0)
        return 4;
    if ((tags & hitTag::percussion) != 0)
        return 5;
    return 6;
}

// Gives the key for class counts. A stored mask is used whole, so a hit tagged kick and snare
// counts under that combination and under neither single tag. Without tags the label is turned
// back into its tag; labels outside 0 to 5 share the key 0.
HitTags TrainingDataStore::tagKeyOf (const TrainingSample& sample)
{
    if (sample.tags != 0)
        return sample.tags;
    switch (sample.label)
    {
        case 0: return hitTag::kick;
        case 1: return hitTag::snare;
        case 2: return hitTag::hiHat;
        case 3: return hitTag::tom;
        case 4: return hitTag::crash;
        case 5: return hitTag::percussion;
        default: return 0;
    }
}

TrainingSample* TrainingDataStore::findByPath (const juce::String& filePath)
{
    // An empty path matches nothing, so samples without a file each get an entry of their own
    // instead of overwriting one another.
    if (filePath.isEmpty())
        return nullptr;
    for (auto& sample : samples_)
        if (sample.filePath == filePath)
            return &sample;
    return nullptr;
}

// Finds or creates the entry for a path and stamps it; the caller fills in the rest. The mutex
// must be held, and the reference is good only until the list next grows or is cleared.
TrainingSample& TrainingDataStore::record (const juce::String& filePath, bool& updated)
{
    auto* existing = findByPath (filePath);
    updated = existing != nullptr;
    if (existing == nullptr)
    {
        samples_.emplace_back();
        existing = &samples_.back();
        existing->filePath = filePath;
    }
    existing->timestamp = juce::Time::currentTimeMillis();
    // Updates count as well: labelling the same file twice adds 2 here but only one entry to the
    // list.
    ++newSamplesSinceTraining_;
    return *existing;
}

void TrainingDataStore::addSample (const DrumFeatures& features, int label, const juce::String& filePath)
{
    std::lock_guard lock (mutex_);
    bool updated = false;
    auto& sample = record (filePath, updated);
    sample.features = features;
    sample.label = label;
    // With no tags, tagKeyOf falls back to the label, so label 2 is counted together with samples
    // tagged hiHat alone.
    sample.tags = 0;
    if (updated)
        log ("Updated sample for: " + filePath);
    else
        log ("Added sample #" + juce::String ((int) samples_.size()) + " (class " + juce::String (label) + ")");
}

void TrainingDataStore::addSampleWithTags (const DrumFeatures& features, HitTags tags, const juce::String& filePath)
{
    std::lock_guard lock (mutex_);
    bool updated = false;
    auto& sample = record (filePath, updated);
    sample.features = features;
    sample.tags = tags;
    sample.label = labelFromTags (tags);
    if (updated)
        log ("Updated sample with tags: " + tagMaskToString (tags) + " for: " + filePath);
    else
        log ("Added sample #" + juce::String ((int) samples_.size()) + " with tags: " + tagMaskToString (tags));
}

void TrainingDataStore::addCustomCategorySample (const DrumFeatures& features, const juce::String& categoryId,
                                                 const juce::String& filePath)
{
    std::lock_guard lock (mutex_);
    bool updated = false;
    auto& sample = record (filePath, updated);
    sample.features = features;
    sample.tags = hitTag::custom;
    // Lies outside the 0 to 6 that labelFromTags returns, so a custom sample is not mistaken for a
    // built-in class.
    sample.label = -1;
    sample.customCategoryId = categoryId;
    if (updated)
        log ("Updated custom category sample: " + categoryId + " for: " + filePath);
    else
        log ("Added custom category sample #" + juce::String ((int) samples_.size()) + " category: " + categoryId);
}

std::vector<TrainingSample> TrainingDataStore::getAllSamples() const
{
    std::lock_guard lock (mutex_);
    return samples_;
}

int TrainingDataStore::getSampleCount() const
{
    std::lock_guard lock (mutex_);
    return (int) samples_.size();
}

bool TrainingDataStore::hasEnoughSamples (int minimum) const
{
    // The lock is taken inside getSampleCount, so none is held here.
    return getSampleCount() >= minimum;
}

std::map<HitTags, int> TrainingDataStore::getClassCounts() const
{
    std::lock_guard lock (mutex_);
    std::map<HitTags, int> counts;
    for (const auto& sample : samples_)
        ++counts[tagKeyOf (sample)];
    return counts;
}

std::map<juce::String, int> TrainingDataStore::getCustomCategoryCounts() const
{
    std::lock_guard lock (mutex_);
    std::map<juce::String, int> counts;
    for (const auto& sample : samples_)
        if ((sample.tags & hitTag::custom) != 0 && sample.customCategoryId.isNotEmpty())
            ++counts[sample.customCategoryId];
    return counts;
}

int TrainingDataStore::getNewSamplesSinceTraining() const
{
    std::lock_guard lock (mutex_);
    return newSamplesSinceTraining_;
}

void TrainingDataStore::consumeNewSamples (int count)
{
    std::lock_guard lock (mutex_);
    // Subtracts rather than resets, so samples added while a training ran stay counted: 10 new
    // minus 8 used leaves 2. The floor at 0 covers a clearAll in between.
    newSamplesSinceTraining_ = juce::jmax (0, newSamplesSinceTraining_ - count);
}

// Reads the list without locking, so the caller must hold the mutex. The result serves both as
// file content and as the state that save compares against.
juce::Array<juce::var> TrainingDataStore::samplesToJson() const
{
    juce::Array<juce::var> list;
    for (const auto& sample : samples_)
    {
        auto* features = new juce::DynamicObject();
        // Features are stored by name, not position. fromJson looks up the same names, so a
        // renamed feature would read as 0 from older files.
        for (int i = 0; i < DrumFeatures::numFeatures; ++i)
            features->setProperty (DrumFeatures::getName (i), (double) sample.features.get (i));

        auto* object = new juce::DynamicObject();
        object->setProperty ("features", juce::var (features));
        object->setProperty ("label", sample.label);
        object->setProperty ("tags", (int) sample.tags);
        object->setProperty ("filePath", sample.filePath);
        object->setProperty ("timestamp", sample.timestamp);
        if (sample.customCategoryId.isNotEmpty())
            object->setProperty ("customCategoryId", sample.customCategoryId);
        list.add (juce::var (object));
    }
    return list;
}

bool TrainingDataStore::fromJson (const juce::var& document)
{
    if (document.getDynamicObject() == nullptr) // var::isObject() holds for arrays as well
        return false;
    const auto version = storedInt (document.getProperty ("version", 0));
    if (version != 1 && version != 2)
    {
        log ("Unknown version: " + juce::String (version));
        return false;
    }
    log ("Loading version " + juce::String (version) + " data");

    // Nothing is dropped until the version is accepted, so a refused document leaves the list and
    // its base as they were.
    clear();
    base_.clear();
    const auto* list = document.getProperty ("samples", {}).getArray();
    // A document without a samples array is still valid and gives an empty store.
    if (list == nullptr)
        return true;

    for (const auto& element : *list)
    {
        if (element.getDynamicObject() == nullptr)
        {
            log ("Skipping a training sample that is not an object");
            continue;
        }
        const auto features = element.getProperty ("features", {});
        if (features.isArray())
        {
            // Made-up default features under a real label would teach the model a wrong hit.
            log ("Skipping a training sample whose features are an array");
            continue;
        }
        TrainingSample sample;
        if (features.getDynamicObject() != nullptr)
        {
            for (int i = 0; i < DrumFeatures::numFeatures; ++i)
                sample.features.set (i, (float) (double) features.getProperty (DrumFeatures::getName (i), 0.0));
        }
        else if (! features.isVoid())
        {
            log ("Training sample features are not an object: default features kept");
        }
        sample.label = storedInt (element.getProperty ("label", 0));
        sample.tags = (HitTags) storedInt64 (element.getProperty ("tags", 0));
        sample.filePath = element.getProperty ("filePath", juce::String()).toString();
        sample.timestamp = storedInt64 (element.getProperty ("timestamp", 0));
        sample.customCategoryId = element.getProperty ("customCategoryId", juce::String()).toString();
        samples_.push_back (sample);
    }
    // Built from the parsed samples rather than the raw document, so defaults filled in above do
    // not look like changes at the next save.
    base_ = samplesToJson();
    return true;
}

// Takes no lock because fromJson calls it while load holds the mutex. It leaves base_ alone: after
// clearAll the next save can still tell which entries were removed here.
void TrainingDataStore::clear()
{
    samples_.clear();
}

void TrainingDataStore::clearAll()
{
    std::lock_guard lock (mutex_);
    clear();
    newSamplesSinceTraining_ = 0;
}

void TrainingDataStore::load()
{
    std::lock_guard lock (mutex_);
    log ("Loading from: " + file_.getFullPathName());
    const auto json = UserFile::readJson (file_, UserFile::largeFileBytes);
    if (json.outcome == UserFileRead::missing || json.outcome == UserFileRead::unreadable)
    {
        log (json.outcome == UserFileRead::missing ? "No existing training data file"
                                                   : "ERROR: Cannot read the training data; left as it is");
        return;
    }
    if (json.outcome == UserFileRead::read && fromJson (json.value))
    {
        log ("Loaded " + juce::String ((int) samples_.size()) + " samples");
        return;
    }
    log ("ERROR: Failed to parse training data");
    // Only a file that was read but whose content was rejected is refused; other failures are just
    // logged.
    if (json.outcome == UserFileRead::read)
        UserFile::refuse (file_);
}

bool TrainingDataStore::save()
{
    // Held until the file is written, so adding or reading samples on another thread waits for the
    // disk.
    std::lock_guard lock (mutex_);
    auto mine = samplesToJson();
    log ("Saving " + juce::String ((int) samples_.size()) + " samples to: " + file_.getFullPathName());
    // The program and a plug-in share the file: only this side's changes go over the file as it is now.
    const auto written = withSettingsLock ([&]
    {
        auto* root = new juce::DynamicObject();
        root->setProperty ("version", 2);
        root->setProperty ("samples", StoredEntries::merge (base_, mine, StoredEntries::read (file_, "samples", UserFile::largeFileBytes),
                                                            StoredEntries::byProperty ("filePath")));
        return UserFile::write (file_, juce::JSON::toString (juce::var (root), true, 15));
    });
    if (! written)
    {
        log ("ERROR: Could not open file for writing");
        return false;
    }
    // Moved only after a successful write; after a failure the old base keeps the changes pending
    // for the next save. It takes this store's own list, not the merged one, because entries from
    // another process are in the file but not in samples_ and would otherwise look deleted here.
    base_ = std::move (mine);
    log ("Save complete");
    return true;
}

} // namespace tx5
