#pragma once

#include "analysis/classify/DrumFeatures.h"
#include "analysis/classify/HitTags.h"

#include <map>
#include <mutex>
#include <vector>

namespace tx5
{

/** One labelled hit of the learning classifier's training set. */
struct TrainingSample
{
    DrumFeatures features;
    int label = 0; // 0 to 6 are the model's classes; -1 marks a custom-category sample
    HitTags tags = 0;
    juce::String filePath;
    juce::int64 timestamp = 0; // milliseconds since 1970 of the last recording
    juce::String customCategoryId;
};

/** The training set, kept in "ml_training_data.json" (version 2). A hit is identified by its file path:
    recording a known path replaces its sample in place. Every operation locks the store, file access
    included, so any thread may call it. */
class TrainingDataStore
{
public:
    /** Loads the file; one that cannot be read is moved aside under a unique ".bak" name. */
    explicit TrainingDataStore (juce::File file);
    /** Saves once more. */
    ~TrainingDataStore();

    static juce::File getDefaultFile();

    void addSample (const DrumFeatures& features, int label, const juce::String& filePath);
    void addSampleWithTags (const DrumFeatures& features, HitTags tags, const juce::String& filePath);
    void addCustomCategorySample (const DrumFeatures& features, const juce::String& categoryId,
                                  const juce::String& filePath);

    std::vector<TrainingSample> getAllSamples() const;
    int getSampleCount() const;
    bool hasEnoughSamples (int minimum) const;

    /** Samples per tag key: the tags, or for a sample recorded by class the tag of its class. */
    std::map<HitTags, int> getClassCounts() const;
    /** Custom-category samples per category id. */
    std::map<juce::String, int> getCustomCategoryCounts() const;

    /** Additions and updates since the last successful training. */
    int getNewSamplesSinceTraining() const;
    /** Takes back the given number of counted samples after a training that used them (never below 0). */
    void consumeNewSamples (int count);

    void load();
    /** Lays the changes since the last load or save over the file as it is now, under the per-user files'
        lock, so samples another process saved meanwhile stay. */
    bool save();

    /** Drops every sample and the count of new ones; the file is left as it is. */
    void clearAll();

    /** Label of a tag set: K 0, S 1, H 2, T 3, C 4, P 5 (first bit in that order), anything else 6. */
    static int labelFromTags (HitTags tags);
    /** The histogram key of a sample. */
    static HitTags tagKeyOf (const TrainingSample& sample);

private:
    juce::Array<juce::var> samplesToJson() const;
    bool fromJson (const juce::var& document);
    void clear();
    /** The sample recorded under that path, or a new one appended; null for an empty path. */
    TrainingSample* findByPath (const juce::String& filePath);
    TrainingSample& record (const juce::String& filePath, bool& updated);

    const juce::File file_;
    mutable std::mutex mutex_;
    std::vector<TrainingSample> samples_;
    juce::Array<juce::var> base_; // the samples as last loaded or saved
    int newSamplesSinceTraining_ = 0;

    JUCE_DECLARE_NON_COPYABLE (TrainingDataStore)
};

} // namespace tx5
