#pragma once

#include "analysis/classify/FeatureExtractor.h"
#include "analysis/classify/GradientBoostingModel.h"
#include "analysis/classify/TrainingDataStore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tx5
{

/** The process-wide learning drum classifier: rule classes until a model is trained from the user's
    corrections (first at 50 samples, again after every retrainInterval new ones), batches of labelled files on a
    worker.

    classify and the status calls may run on any thread at once. Trainings run on their caller's thread, one at
    a time; each builds a new model that is swapped in, so a prediction never sees a half-built one. */
class DrumMLClassifier
{
public:
    struct Result
    {
        int predictedClass = 6;
        float confidence = 0.0f;
        bool modelReady = false;
        int ruleClass = 6;
        float ruleConfidence = 0.5f;
        bool usedModel = false;
        DrumFeatures features;
    };

    struct TrainingJob
    {
        enum Kind
        {
            StandardBatch = 0,
            CustomCategoryBatch = 1
        };

        int kind = StandardBatch;
        std::vector<std::pair<juce::File, int>> items;
        std::vector<juce::File> files;
        juce::String categoryId;
        std::function<void()> onSaveFailed; // on the worker, when the samples could not be written
    };

    static constexpr int minSamplesForTraining = GradientBoostingModel::minSamples;
    static constexpr float ruleConfidence = 0.6f;

    /** The instance on the per-user folder, built on first use. Any thread. */
    static DrumMLClassifier& getInstance();

    /** A classifier whose "ml_training_data.json" and "drum_ml_model.json" live in the given folder. */
    explicit DrumMLClassifier (const juce::File& dataFolder);
    /** Stops the worker (queued jobs are dropped), saves the model when this classifier trained it and neither
        the model file nor the training file changed on disk since it last read or wrote them (another process
        may have cleared or trained them), then saves the training data. */
    ~DrumMLClassifier();

    Result classify (const juce::File& file) const;

    /** Each records one sample, saves the training data and trains when due, on the calling thread. False when
        the training data could not be written (the sample stays in memory); true also when a missing file gave
        nothing to record. */
    bool recordCorrection (const juce::File& file, int drumClass);
    bool recordCorrectionWithTags (const juce::AudioBuffer<float>& buffer, double sampleRate, HitTags tags,
                                   const juce::String& sourcePath);
    bool recordCustomCategoryCorrection (const juce::File& file, const juce::String& categoryId);

    /** Queue a batch for the worker and return at once; onSaveFailed (when set) is called on the worker if its
        samples could not be written. */
    void enqueueBatchTraining (const std::vector<std::pair<juce::File, int>>& items,
                               std::function<void()> onSaveFailed = {});
    void enqueueCustomCategoryTraining (const std::vector<juce::File>& files, const juce::String& categoryId,
                                        std::function<void()> onSaveFailed = {});

    /** Trains now on the calling thread (after any training already running); false when no model came of
        it (too few samples, or the training data was cleared meanwhile). */
    bool trainModel();

    /** Forgets every training sample and the trained model in memory (the files are the caller's). A training
        running meanwhile publishes nothing. Any thread. */
    void clearTrainingData();

    int getTrainingSampleCount() const;
    int getSamplesNeeded() const;
    bool isModelTrained() const;
    juce::String getStatusText() const;
    std::map<HitTags, int> getClassCounts() const;
    std::map<juce::String, int> getCustomCategoryCounts() const;
    int getNewSamplesSinceTraining() const;

    juce::File getModelFile() const;
    juce::File getTrainingFile() const;

    static int classifyByRules (const DrumFeatures& features);
    static juce::String makeStatusText (bool modelTrained, int sampleCount);

    /** The model's class counts as confident from here up. Written by the settings tab, read anywhere. */
    std::atomic<float> confidenceThreshold { 0.7f };

    static constexpr int defaultRetrainInterval = 20;
    /** The setting of "Tobrix5.settings" that keeps retrainInterval across runs. */
    static constexpr const char* retrainIntervalKey = "mlRetrainInterval";

    /** New corrections after which a trained model is trained again; the stored setting at construction (20 when
        there is none). Read anywhere. */
    std::atomic<int> retrainInterval { defaultRetrainInterval };

    /** Sets retrainInterval (at least 1) and keeps it in the settings; false when the settings could not be saved
        (the interval holds for this run all the same). Message thread. */
    bool setRetrainInterval (int corrections);

private:
    /** A file on disk as it was at one moment: its device and inode (a write through a temporary sibling
        gives a new one), size and modification time in nanoseconds; all 0 when there is no file. */
    struct FileStamp
    {
        std::uint64_t device = 0, inode = 0, size = 0, modifiedNs = 0;
        bool operator== (const FileStamp& other) const;
        static FileStamp of (const juce::File& file);
    };

    std::shared_ptr<const GradientBoostingModel> currentModel() const;
    /** Saves the training data and notes the file as this classifier left it; false when the save failed. */
    bool saveTrainingData();
    /** Why the model is not written at exit; empty when it is. */
    juce::String whyNotSavedAtExit();
    void checkRetrain();
    /** Writes the model; notes the file as written. Under commitMutex_, or with no other thread left. */
    void saveModel (const GradientBoostingModel& model);
    void recordCustomCategorySample (const DrumFeatures& features, const juce::String& categoryId,
                                     const juce::String& filePath);
    void enqueue (TrainingJob job, const juce::String& logText);
    void workerLoop();
    void processJob (TrainingJob& job);
    void stopWorker();

    const juce::File dataFolder_;
    FeatureExtractor featureExtractor_;
    std::unique_ptr<TrainingDataStore> store_;

    mutable std::mutex modelMutex_; // guards the pointer only; a model is never changed once published
    std::shared_ptr<const GradientBoostingModel> model_;
    std::mutex trainingMutex_;      // one training at a time
    std::mutex commitMutex_;        // a finished training's swap and save against a clear
    std::uint64_t dataGeneration_ = 0; // changed by every clear; guarded by commitMutex_
    bool trainedHere_ = false;         // a model of this run's training is the current one; guarded by commitMutex_
    FileStamp modelStamp_, trainingStamp_; // the files as last read or written here; guarded by commitMutex_

    std::deque<TrainingJob> jobQueue_;
    std::mutex queueMutex_;
    std::condition_variable queueCondition_;
    std::thread workerThread_;
    std::atomic<bool> workerRunning_ { false };
    std::atomic<bool> stopRequested_ { false };
    std::atomic<int> pendingJobs_ { 0 };

    JUCE_DECLARE_NON_COPYABLE (DrumMLClassifier)
};

} // namespace tx5
