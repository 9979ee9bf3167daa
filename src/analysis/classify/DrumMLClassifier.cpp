/*
 * Classifies drum samples by fixed rules and, once a model is trained, by that model when it is
 * confident enough. Corrections become feature samples in the store, which is saved before a
 * training may follow on the same thread; batches take the same path on a worker thread. A
 * training works on a copy of the samples and publishes a new model under the commit lock, unless
 * a clear came in between. Stamps of both files, taken at load and after writes, decide at exit
 * whether the model may be written again.
 */
#include "analysis/classify/DrumMLClassifier.h"

#include "analysis/classify/HannSpectrum.h"
#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

#include <sys/stat.h>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[DrumMLClassifier] " + text);
}

juce::String nameOrNoPath (const juce::String& path)
{
    // Just the file name goes to the log; a sample recorded without a source still gets a readable
    // entry.
    return path.isEmpty() ? juce::String ("(no path)") : juce::File (path).getFileName();
}
} // namespace

DrumMLClassifier& DrumMLClassifier::getInstance()
{
    // A function-local static is constructed once, even when several threads make the first call
    // together.
    static DrumMLClassifier instance (getUserDataFolder());
    return instance;
}

DrumMLClassifier::DrumMLClassifier (const juce::File& dataFolder) : dataFolder_ (dataFolder)
{
    log ("=== INITIALIZING ===");
    const auto stored = openSettings (".settings")->getIntValue (retrainIntervalKey, defaultRetrainInterval);
    // A stored value below 1 is ignored and the default of 20 stays in force.
    if (stored >= 1)
        retrainInterval = stored;
    store_ = std::make_unique<TrainingDataStore> (getTrainingFile());

    auto model = std::make_shared<GradientBoostingModel>();
    const auto modelFile = getModelFile();
    const auto json = UserFile::readJson (modelFile, UserFile::largeFileBytes);
    if (json.outcome == UserFileRead::read && model->fromJson (json.value))
    {
        log ("Loaded model from: " + modelFile.getFullPathName());
    }
    else if (json.outcome == UserFileRead::read)
    {
        // Saving replaces the file (the destructor saves even an untrained model): keep the user's first.
        model = std::make_shared<GradientBoostingModel>();
        UserFile::refuse (modelFile);
    }
    else
    {
        log (json.outcome == UserFileRead::missing ? "No saved model found" : "No saved model read");
    }
    model_ = std::move (model);
    // These stamps are the baseline for the exit check: a file that differs from them later was
    // changed by someone else.
    modelStamp_ = FileStamp::of (modelFile);
    trainingStamp_ = FileStamp::of (getTrainingFile());

    if (! workerRunning_)
    {
        stopRequested_ = false;
        workerRunning_ = true;
        // Started after the store and model are in place, because the worker's jobs use both.
        workerThread_ = std::thread ([this] { workerLoop(); });
        log ("Background training worker started");
    }

    log ("  Training samples: " + juce::String (store_->getSampleCount()));
    log ("  ML ready: " + juce::String (isModelTrained() ? "YES" : "NO"));

    if (! isModelTrained() && store_->hasEnoughSamples (minSamplesForTraining))
    {
        log ("Training data exists but no model - starting training on startup...");
        // Trains on the constructing thread, so with enough stored samples the constructor returns
        // only after that training has ended.
        checkRetrain();
    }
    log ("=== INITIALIZED ===");
}

DrumMLClassifier::~DrumMLClassifier()
{
    // The worker has to be joined first: saveModel below runs without commitMutex_, and a running
    // job still uses the store that is released last.
    stopWorker();
    if (const auto reason = whyNotSavedAtExit(); reason.isEmpty())
        saveModel (*currentModel());
    else
        log ("Model not saved at exit: " + reason);
    {
        std::lock_guard lock (queueMutex_);
        jobQueue_.clear();
    }
    store_.reset();
}

void DrumMLClassifier::stopWorker()
{
    if (! workerRunning_)
        return;
    log ("Stopping background training worker...");
    {
        std::lock_guard lock (queueMutex_);
        // Set under the queue lock so that the worker cannot test its wait condition, miss this
        // change and then sleep through the notification.
        stopRequested_ = true;
    }
    queueCondition_.notify_all();
    // The wait can be long: a batch looks at the stop flag between files, but a training already
    // begun runs to its end.
    if (workerThread_.joinable())
        workerThread_.join();
    workerRunning_ = false;
    log ("Background training worker stopped");
}

bool DrumMLClassifier::FileStamp::operator== (const FileStamp& other) const
{
    // Two missing files compare equal, as both stamps are all zero, so a file that was absent at
    // load and still is counts as unchanged.
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
}

DrumMLClassifier::FileStamp DrumMLClassifier::FileStamp::of (const juce::File& file)
{
    struct stat info;
    // Every stat failure gives the zero stamp, not just a missing file.
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    // Seconds and nanoseconds join into one number, so 2 s and 5 ns become 2000000005 and two
    // writes within the same second can still differ.
    return { (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino, (std::uint64_t) info.st_size,
             (std::uint64_t) info.st_mtim.tv_sec * 1000000000u + (std::uint64_t) info.st_mtim.tv_nsec };
}

juce::String DrumMLClassifier::whyNotSavedAtExit()
{
    std::lock_guard commit (commitMutex_);
    // A model that was merely loaded, or was cleared after training, is not written back.
    if (! trainedHere_)
        return "not trained in this run";
    // Another process's Clear All Training Data, or its own training, must not be undone.
    if (! (FileStamp::of (getModelFile()) == modelStamp_))
        return "the model file changed on disk";
    if (! (FileStamp::of (getTrainingFile()) == trainingStamp_))
        return "the training data file changed on disk";
    return {};
}

bool DrumMLClassifier::saveTrainingData()
{
    const auto saved = store_->save();
    std::lock_guard commit (commitMutex_);
    // Renewed after the store's own write, which would otherwise look like a foreign change at
    // exit and keep the model from being saved.
    trainingStamp_ = FileStamp::of (getTrainingFile());
    return saved;
}

juce::File DrumMLClassifier::getModelFile() const
{
    return dataFolder_.getChildFile ("drum_ml_model.json");
}

juce::File DrumMLClassifier::getTrainingFile() const
{
    return dataFolder_.getChildFile ("ml_training_data.json");
}

std::shared_ptr<const GradientBoostingModel> DrumMLClassifier::currentModel() const
{
    // The lock covers just the copy of the pointer. The caller's copy keeps its model alive even
    // if a training or a clear replaces it a moment later.
    std::lock_guard lock (modelMutex_);
    return model_;
}

DrumMLClassifier::Result DrumMLClassifier::classify (const juce::File& file) const
{
    Result result;
    if (! file.existsAsFile())
    {
        log ("File not found: " + file.getFileName());
        // A missing file returns the defaults: class 6, no confidence and modelReady false, even
        // if a model is trained.
        return result;
    }

    result.features = featureExtractor_.extractFromFile (file);
    result.ruleClass = classifyByRules (result.features);
    result.ruleConfidence = ruleConfidence;

    // One snapshot serves both the trained check and the prediction, so a swap in between cannot
    // mix two models.
    const auto model = currentModel();
    result.modelReady = model->isTrained;
    if (! result.modelReady)
    {
        log ("ML not ready, using rules: class " + juce::String (result.ruleClass));
        return result;
    }

    const auto prediction = model->predict (result.features);
    // Filled in even when the confidence turns out too low; usedModel tells which class counts. At
    // threshold 0.7, a confidence of 0.65 leaves usedModel false and the caller goes by ruleClass.
    result.predictedClass = prediction.predictedClass;
    result.confidence = prediction.confidence;
    if (prediction.confidence >= confidenceThreshold.load())
    {
        result.usedModel = true;
        log ("ML prediction: class " + juce::String (prediction.predictedClass) + " (conf="
             + juce::String (prediction.confidence, 2) + ")");
    }
    else
    {
        log ("ML low confidence (" + juce::String (prediction.confidence, 2) + "), using rules: class "
             + juce::String (result.ruleClass));
    }
    return result;
}

// The first matching rule wins, so the order matters. The results are DrumCategory values 0 to 5;
// 6 is never returned. F = 800, C = 1500 and S = 0.4 pass the first three tests and give 1, a
// snare; with S = 0.3 they give 3, a tom.
int DrumMLClassifier::classifyByRules (const DrumFeatures& features)
{
    const auto F = features.dominantFrequency;
    const auto C = features.transientCentroid;
    const auto S = features.spectralFlatness;
    // Either measure is enough: a centroid below 250 makes a kick even of a hit with a high
    // dominant frequency.
    if (F < 200.0f || C < 250.0f)
        return 0;
    if ((F > 4000.0f || C > 4000.0f) && S > 0.5f)
        return 2;
    // A bright but noisy hit passes on when its dominant frequency is low: F = 500, C = 3500 and S
    // = 0.6 fail here and end as a snare below.
    if (F > 3000.0f || (C > 3000.0f && S < 0.5f))
        return 4;
    if (F < 1000.0f)
        return S > 0.35f ? 1 : 3;
    if (F < 1500.0f)
        return S >= 0.4f ? 5 : 3;
    return 5;
}

bool DrumMLClassifier::recordCorrection (const juce::File& file, int drumClass)
{
    if (! file.existsAsFile())
        return true;
    const auto features = featureExtractor_.extractFromFile (file);
    log ("Recording correction: class " + juce::String (drumClass) + " for " + file.getFileName());
    store_->addSample (features, drumClass, file.getFullPathName());
    const auto saved = saveTrainingData();
    // May train before returning, so the call can take long. The outcome of that training is not
    // reported; the return value speaks of the save alone.
    checkRetrain();
    return saved;
}

bool DrumMLClassifier::recordCorrectionWithTags (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                 HitTags tags, const juce::String& sourcePath)
{
    // Works from audio in memory, so unlike the file variants it has no existence check, and the
    // path serves as a label that may be empty.
    const auto features = featureExtractor_.extract (buffer, sampleRate);
    log ("Recording correction with tags: " + tagMaskToString (tags) + " for " + nameOrNoPath (sourcePath));
    store_->addSampleWithTags (features, tags, sourcePath);
    const auto saved = saveTrainingData();
    checkRetrain();
    return saved;
}

bool DrumMLClassifier::recordCustomCategoryCorrection (const juce::File& file, const juce::String& categoryId)
{
    if (! file.existsAsFile())
        return true;
    const auto features = featureExtractor_.extractFromFile (file);
    recordCustomCategorySample (features, categoryId, file.getFullPathName());
    const auto saved = saveTrainingData();
    checkRetrain();
    return saved;
}

void DrumMLClassifier::recordCustomCategorySample (const DrumFeatures& features, const juce::String& categoryId,
                                                   const juce::String& filePath)
{
    log ("Recording custom category correction: " + categoryId + " for " + nameOrNoPath (filePath));
    store_->addCustomCategorySample (features, categoryId, filePath);
}

void DrumMLClassifier::checkRetrain()
{
    const auto fresh = store_->getNewSamplesSinceTraining();
    log ("New samples since training: " + juce::String (fresh));
    // The first training looks at the total count, not the new samples, so if it fails the next
    // correction tries again. A trained model waits for new ones: at an interval of 20, 19 do
    // nothing and the twentieth trains.
    if (! isModelTrained() && store_->hasEnoughSamples (minSamplesForTraining))
    {
        log ("First training - enough samples collected");
        trainModel();
    }
    else if (isModelTrained() && fresh >= retrainInterval.load())
    {
        log ("Retraining - " + juce::String (fresh) + " new corrections");
        trainModel();
    }
}

bool DrumMLClassifier::setRetrainInterval (int corrections)
{
    // Zero or a negative number becomes 1, which retrains after every new correction.
    retrainInterval = std::max (1, corrections);
    const int value = retrainInterval.load();
    return updateSettings (".settings",
                           [value] (juce::PropertiesFile& settings) { settings.setValue (retrainIntervalKey, value); });
}

bool DrumMLClassifier::trainModel()
{
    // Held for the whole training, while commitMutex_ is taken just briefly at both ends, so a
    // clear need not wait for the slow part.
    std::lock_guard training (trainingMutex_);
    log ("=== TRAINING MODEL ===");
    std::uint64_t generation = 0;
    {
        std::lock_guard commit (commitMutex_);
        // Must be read before the samples are copied; a clear that falls after this point is then
        // noticed at the commit.
        generation = dataGeneration_;
    }
    // Samples recorded while this training runs count towards the next one.
    const auto counted = store_->getNewSamplesSinceTraining();
    // Copied after the count: a sample arriving between the two is trained on and still counts as
    // new. The other order could write off a sample that no model has seen.
    const auto samples = store_->getAllSamples();

    auto model = std::make_shared<GradientBoostingModel>();
    // A failure leaves the current model and the count of new samples as they were.
    if (! model->train (samples))
    {
        log ("Training failed");
        return false;
    }

    std::lock_guard commit (commitMutex_);
    if (generation != dataGeneration_)
    {
        log ("Training data was cleared meanwhile: model dropped");
        return false;
    }
    {
        // modelMutex_ is taken inside commitMutex_, as in clearTrainingData; the reverse order
        // elsewhere could deadlock.
        std::lock_guard lock (modelMutex_);
        model_ = model;
    }
    store_->consumeNewSamples (counted);
    trainedHere_ = true;
    // Written while commitMutex_ is held, so a clear cannot slip between swap and save. A failed
    // write does not make the training fail, since the new model is already in use.
    saveModel (*model);
    log ("Training complete!");
    return true;
}

void DrumMLClassifier::clearTrainingData()
{
    std::lock_guard commit (commitMutex_);
    // Invalidates a training that has copied its samples but not yet committed. One that has
    // committed is undone by the replacement of the model below.
    ++dataGeneration_;
    // Keeps the destructor from writing the empty model.
    trainedHere_ = false;
    store_->clearAll();
    {
        std::lock_guard lock (modelMutex_);
        model_ = std::make_shared<GradientBoostingModel>();
    }
    log ("Training data and model cleared");
}

void DrumMLClassifier::saveModel (const GradientBoostingModel& model)
{
    const auto file = getModelFile();
    if (UserFile::write (file, juce::JSON::toString (model.toJson(), true, 15)))
    {
        log ("Saved model to: " + file.getFullPathName());
        // A failed write keeps the earlier stamp.
        modelStamp_ = FileStamp::of (file);
    }
}

void DrumMLClassifier::enqueue (TrainingJob job, const juce::String& logText)
{
    int pending = 0;
    {
        std::lock_guard lock (queueMutex_);
        jobQueue_.push_back (std::move (job));
        // Includes the job being processed, since the worker counts a job down after finishing it:
        // one running and one just queued log 2.
        pending = ++pendingJobs_;
    }
    queueCondition_.notify_one();
    log (logText + juce::String (pending));
}

void DrumMLClassifier::enqueueBatchTraining (const std::vector<std::pair<juce::File, int>>& items,
                                             std::function<void()> onSaveFailed)
{
    // With no files nothing is queued, so onSaveFailed is never called.
    if (items.empty())
        return;
    TrainingJob job;
    job.kind = TrainingJob::StandardBatch;
    job.items = items;
    job.onSaveFailed = std::move (onSaveFailed);
    enqueue (std::move (job), "Enqueued batch training: " + juce::String ((int) items.size()) + " files, pending jobs: ");
}

void DrumMLClassifier::enqueueCustomCategoryTraining (const std::vector<juce::File>& files,
                                                      const juce::String& categoryId, std::function<void()> onSaveFailed)
{
    if (files.empty())
        return;
    TrainingJob job;
    job.kind = TrainingJob::CustomCategoryBatch;
    job.files = files;
    job.onSaveFailed = std::move (onSaveFailed);
    job.categoryId = categoryId;
    enqueue (std::move (job), "Enqueued custom category training: " + juce::String ((int) files.size())
                                  + " files, category: " + categoryId + ", pending jobs: ");
}

void DrumMLClassifier::workerLoop()
{
    log ("Worker loop started");
    while (! stopRequested_)
    {
        TrainingJob job;
        {
            std::unique_lock lock (queueMutex_);
            // The condition is tested before sleeping and after each wake-up, so a job queued
            // earlier is found and a spurious wake-up does no harm.
            queueCondition_.wait (lock, [this] { return ! jobQueue_.empty() || stopRequested_; });
            // Stopping wins over waiting jobs, which stay in the queue for the destructor to
            // discard.
            if (stopRequested_)
                break;
            job = std::move (jobQueue_.front());
            jobQueue_.pop_front();
        }
        // Runs without the queue lock, so others can enqueue during a long batch.
        processJob (job);
        --pendingJobs_;
    }
    // This thread's FFT plans go now, while the plan lock they need still exists.
    detail::releaseThreadSpectrumCache();
    log ("Worker loop ended");
}

void DrumMLClassifier::processJob (TrainingJob& job)
{
    const auto custom = job.kind == TrainingJob::CustomCategoryBatch;
    const auto total = (int) (custom ? job.files.size() : job.items.size());
    if (custom)
        log ("[QUEUE] Processing custom category batch: " + juce::String (total) + " files, category: " + job.categoryId);
    else
        log ("[QUEUE] Processing standard batch: " + juce::String (total) + " files");

    int added = 0;
    for (int position = 1; position <= total; ++position)
    {
        if (stopRequested_)
            break;
        // Positions start at 1 for the progress log, hence the minus one for both lists.
        const auto& file = custom ? job.files[(size_t) position - 1] : job.items[(size_t) position - 1].first;
        // Missing files are skipped but stay in the total: 3 missing out of 100 end as 97/100 in
        // the log.
        if (file.existsAsFile())
        {
            const auto features = featureExtractor_.extractFromFile (file);
            if (custom)
                store_->addCustomCategorySample (features, job.categoryId, file.getFullPathName());
            else
                store_->addSample (features, job.items[(size_t) position - 1].second, file.getFullPathName());
            ++added;
        }
        if (position % 50 == 0)
            log ("[QUEUE] Progress: " + juce::String (position) + "/" + juce::String (total));
    }

    // One save and one training serve the whole batch. A stop skips both here, though the samples
    // added so far remain in the store.
    if (added > 0 && ! stopRequested_)
    {
        log ("[QUEUE] Saving " + juce::String (added) + (custom ? " custom samples..." : " samples..."));
        if (! saveTrainingData() && job.onSaveFailed)
            job.onSaveFailed();
        // Called directly, so the retrain interval does not apply: a single added file is enough
        // to start a training. It also runs when the save failed, as the samples are in memory.
        trainModel();
    }
    log (juce::String (custom ? "[QUEUE] Custom category batch complete: " : "[QUEUE] Standard batch complete: ")
         + juce::String (added) + "/" + juce::String (total));
}

int DrumMLClassifier::getTrainingSampleCount() const
{
    return store_->getSampleCount();
}

int DrumMLClassifier::getSamplesNeeded() const
{
    // Stays at 0 once the minimum is passed; with a minimum of 50, 30 samples give 20 and 60 give
    // 0.
    return juce::jmax (0, minSamplesForTraining - getTrainingSampleCount());
}

bool DrumMLClassifier::isModelTrained() const
{
    return currentModel()->isTrained;
}

juce::String DrumMLClassifier::makeStatusText (bool modelTrained, int sampleCount)
{
    // A trained model takes precedence over the count, so one loaded without samples reads "ML
    // Active (0 samples)". Untrained, 42 samples of 50 read "Need 8 more samples".
    if (modelTrained)
        return "ML Active (" + juce::String (sampleCount) + " samples)";
    if (sampleCount >= minSamplesForTraining)
        return "Ready to train";
    return "Need " + juce::String (minSamplesForTraining - sampleCount) + " more samples";
}

juce::String DrumMLClassifier::getStatusText() const
{
    // The two values are read one after the other, so a training or clear in between can pair an
    // older state with a newer count.
    return makeStatusText (isModelTrained(), getTrainingSampleCount());
}

std::map<HitTags, int> DrumMLClassifier::getClassCounts() const
{
    return store_->getClassCounts();
}

std::map<juce::String, int> DrumMLClassifier::getCustomCategoryCounts() const
{
    return store_->getCustomCategoryCounts();
}

int DrumMLClassifier::getNewSamplesSinceTraining() const
{
    return store_->getNewSamplesSinceTraining();
}

} // namespace tx5
