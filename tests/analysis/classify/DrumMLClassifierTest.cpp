/*
 * Tests the classifier that learns from the user's corrections, from its fixed rules to its
 * shutdown. Corrections go into a training file, enough of them train a model, and classify
 * answers with that model when it is confident enough and with the rules otherwise. Batches run on
 * a background worker, so those tests wait for log lines, while single corrections and direct
 * training finish before the call returns. Training file, model file and classifier share one
 * folder, and making a second classifier on it plays the part of a restart. Much is checked
 * through the log, so the capture usually has to exist before the classifier does.
 */
#include "analysis/classify/DrumMLClassifier.h"

#include "analysis/classify/DrumSignals.h"
#include "support/LogCapture.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "core/FileUtils.h"
#include "core/platform/UserFolders.h"

#include <cmath>
#include <thread>

namespace tx5
{

namespace
{
// A kick with random variation: it glides from 120 to 200 Hz down to 45 to 60 Hz, and the last
// argument lies between 8 and 15. The random generator belongs to the caller and moves on with
// each call, so two kicks in a row differ.
juce::AudioBuffer<float> makeKick (juce::Random& random)
{
    return test::makeDrumTone (120.0 + 80.0 * random.nextDouble(), 45.0 + 15.0 * random.nextDouble(), 0.3,
                               8.0 + 7.0 * random.nextDouble());
}

// Class numbers as the classifier uses them: 0 is a kick, 1 a snare, and any other number makes a
// hat, for which the tests use 2.
juce::AudioBuffer<float> makeHit (int drumClass, juce::Random& random)
{
    switch (drumClass)
    {
        case 0: return makeKick (random);
        case 1: return test::makeSnare (0.25, random.nextInt (100000));
        default: return test::makeHatNoise (0.1, 30.0 + 30.0 * random.nextDouble(), random.nextInt (100000));
    }
}

// Gives each test its own folder, so no model or training data carries over from another test.
class DrumMLClassifierTest : public ::testing::Test
{
protected:
    juce::File folder_ = test::makeTempFolder ("ml");
    // Built from folder_, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    juce::File audio_ = folder_.getChildFile ("audio");
    // A fixed seed gives each test the same sequence of hits on every run.
    juce::Random random_ { 17 };

    // The folder is the only thing passed in. A classifier made later on the same folder therefore
    // starts from the files the earlier one left.
    std::unique_ptr<DrumMLClassifier> makeClassifier() { return std::make_unique<DrumMLClassifier> (folder_); }

    juce::File writeHit (const juce::String& name, const juce::AudioBuffer<float>& buffer)
    {
        // The audio folder is not there at first. Creating it again for later files does no harm.
        audio_.createDirectory();
        const auto file = audio_.getChildFile (name + ".wav");
        EXPECT_TRUE (test::writeAudioFile (file, buffer, 44100.0));
        return file;
    }

    // A training file of kicks and hats with made-up, well separated features.
    void seedTrainingData (int count)
    {
        // The store is a local object, so it is closed before the test makes its classifier. Seed
        // first and construct second, since the classifier reads the data when it starts.
        TrainingDataStore store (folder_.getChildFile ("ml_training_data.json"));
        for (int i = 0; i < count; ++i)
        {
            DrumFeatures f;
            // Even numbers are kicks of class 0 and odd ones hats of class 2, so a count of 49
            // gives 25 kicks and 24 hats. Each gets a path of its own, because samples with the
            // same path count as one.
            const auto isKick = i % 2 == 0;
            f.dominantFrequency = isKick ? 60.0f + (float) i : 8000.0f + (float) i;
            f.spectralFlatness = isKick ? 0.05f : 0.8f;
            store.addSample (f, isKick ? 0 : 2, "/seed/" + juce::String (i) + ".wav");
        }
    }

    // Waits until the log contains the fragment and returns false after the timeout, so callers
    // wrap it in ASSERT_TRUE. A line logged earlier satisfies it at once, which is why tests clear
    // the log before waiting for a second batch.
    static bool waitFor (const test::LogCapture& logs, const juce::String& fragment, int timeoutMs = 20000)
    {
        return test::pumpUntil ([&] { return logs.contains (fragment); }, timeoutMs);
    }
};
} // namespace

// One row of the rule table: dominant frequency, transient centroid and flatness, then the
// expected class.
struct RuleCase
{
    float F, C, S;
    int drumClass;
};

class DrumMLRules : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P (DrumMLRules, FirstMatchingRuleDecides)
{
    const auto c = GetParam();
    // Only the three features from the row are set. The others keep their initial values, so a
    // rule that began to use one of them would see the same value in every row.
    DrumFeatures f;
    f.dominantFrequency = c.F;
    f.transientCentroid = c.C;
    f.spectralFlatness = c.S;
    EXPECT_EQ (DrumMLClassifier::classifyByRules (f), c.drumClass);
}

INSTANTIATE_TEST_SUITE_P (Table, DrumMLRules,
                          ::testing::Values (RuleCase { 150, 5000, 0.9f, 0 }, RuleCase { 5000, 300, 0.6f, 2 },
                                             RuleCase { 5000, 300, 0.4f, 4 }, RuleCase { 800, 500, 0.38f, 1 },
                                             RuleCase { 1200, 500, 0.38f, 3 }, RuleCase { 1200, 500, 0.4f, 5 },
                                             RuleCase { 2000, 500, 0.2f, 5 }, RuleCase { 2000, 3500, 0.2f, 4 },
                                             RuleCase { 800, 500, 0.35f, 3 }, RuleCase { 300, 240, 0.9f, 0 }));

TEST (DrumMLStatus, Texts)
{
    // Fifty samples are needed, so 12 leave 38 to go. Exactly 50 is already enough, as the third
    // case shows.
    EXPECT_EQ (DrumMLClassifier::makeStatusText (false, 12), "Need 38 more samples");
    EXPECT_EQ (DrumMLClassifier::makeStatusText (false, 60), "Ready to train");
    EXPECT_EQ (DrumMLClassifier::makeStatusText (false, 50), "Ready to train");
    EXPECT_EQ (DrumMLClassifier::makeStatusText (true, 60), "ML Active (60 samples)");
}

TEST_F (DrumMLClassifierTest, UntrainedClassifierAnswersByRules)
{
    test::LogCapture logs;
    // The capture comes first because the constructor itself logs that it found no model.
    auto classifier = makeClassifier();
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] No saved model found"));
    EXPECT_EQ (classifier->getStatusText(), "Need 50 more samples");
    EXPECT_EQ (classifier->getSamplesNeeded(), 50);

    const auto file = writeHit ("kick", makeKick (random_));
    const auto result = classifier->classify (file);
    EXPECT_FALSE (result.modelReady);
    EXPECT_FALSE (result.usedModel);
    // Class 6 with confidence 0 stands for "no answer from the model". The answer to use is then
    // the rule's class, which comes with a fixed confidence of 0.6.
    EXPECT_EQ (result.predictedClass, 6);
    EXPECT_FLOAT_EQ (result.confidence, 0.0f);
    EXPECT_EQ (result.ruleClass, 0);
    EXPECT_EQ (result.ruleClass, DrumMLClassifier::classifyByRules (result.features));
    EXPECT_FLOAT_EQ (result.ruleConfidence, 0.6f);
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] ML not ready, using rules: class 0"));

    // For a missing file the rules are not applied either: the class is 6 with confidence 0.5, and
    // the features keep their defaults, such as 1000 Hz.
    const auto missing = classifier->classify (audio_.getChildFile ("gone.wav"));
    EXPECT_EQ (missing.ruleClass, 6);
    EXPECT_FLOAT_EQ (missing.ruleConfidence, 0.5f);
    EXPECT_FLOAT_EQ (missing.features.dominantFrequency, 1000.0f);
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] File not found: gone.wav"));

    // Corrections of missing files are skipped.
    classifier->recordCorrection (audio_.getChildFile ("gone.wav"), 1);
    classifier->recordCustomCategoryCorrection (audio_.getChildFile ("gone.wav"), "abc");
    EXPECT_EQ (classifier->getTrainingSampleCount(), 0);
}

TEST_F (DrumMLClassifierTest, FiftiethSampleTrainsAndTwentyMoreRetrain)
{
    // One short of the 50 needed, so starting up does not train and the next correction does.
    seedTrainingData (49);
    test::LogCapture logs;
    auto classifier = makeClassifier();
    EXPECT_FALSE (classifier->isModelTrained());
    EXPECT_FALSE (logs.contains ("starting training on startup"));

    // The training runs inside this call, which is why the following lines can check its outcome
    // without waiting.
    classifier->recordCorrection (writeHit ("kick", makeKick (random_)), 0);
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] New samples since training: 1"));
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] First training - enough samples collected"));
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Training complete!"));
    EXPECT_TRUE (classifier->isModelTrained());
    // Training sets the count back to 0, so the next round of 20 starts from here.
    EXPECT_EQ (classifier->getNewSamplesSinceTraining(), 0);
    EXPECT_TRUE (classifier->getModelFile().existsAsFile());
    EXPECT_EQ (classifier->getStatusText(), "ML Active (50 samples)");

    // Nineteen updates of one hit do not retrain; the twentieth does.
    logs.clear();
    // The same path is used for all twenty corrections. Each counts as a new correction towards
    // retraining, but they remain one sample in the store.
    const auto hat = test::makeHatNoise (0.05, 40.0, 3);
    for (int i = 0; i < 19; ++i)
        classifier->recordCorrectionWithTags (hat, 44100.0, hitTag::hiHat, "/tagged/hat.wav");
    EXPECT_FALSE (logs.contains ("Retraining"));
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Recording correction with tags: H for hat.wav"));
    classifier->recordCorrectionWithTags (hat, 44100.0, hitTag::hiHat, "/tagged/hat.wav");
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Retraining - 20 new corrections"));
    EXPECT_EQ (classifier->getNewSamplesSinceTraining(), 0);
    // 49 seeded, one kick and one hat make 51. The twenty corrections of the hat did not add
    // twenty samples.
    EXPECT_EQ (classifier->getTrainingSampleCount(), 51);

    // Without a path the correction is still accepted, and the log says so in place of a file
    // name.
    classifier->recordCorrectionWithTags (hat, 44100.0, hitTag::custom, {});
    EXPECT_TRUE (logs.contains ("Recording correction with tags: CUSTOM for (no path)"));
    classifier.reset();
}

TEST_F (DrumMLClassifierTest, TrainModelTellsWhetherAModelCameOfIt)
{
    seedTrainingData (49);
    auto classifier = makeClassifier();
    test::LogCapture logs;
    // With 49 samples the training gives up, returns false and leaves no model file behind.
    EXPECT_FALSE (classifier->trainModel());
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Training failed"));
    EXPECT_FALSE (classifier->isModelTrained());
    EXPECT_FALSE (classifier->getModelFile().existsAsFile());

    // The first classifier is closed before the data grows, so that the next one finds the larger
    // training file when it starts.
    classifier.reset();
    seedTrainingData (60);
    classifier = makeClassifier(); // trains on start-up
    EXPECT_TRUE (classifier->trainModel());
    EXPECT_TRUE (classifier->isModelTrained());
    // Closes the classifier while the log capture still exists. The capture was declared later and
    // would otherwise be destroyed first, with the worker still able to log.
    classifier.reset();
}

TEST_F (DrumMLClassifierTest, ClearingForgetsSamplesAndModelInMemory)
{
    seedTrainingData (60);
    auto classifier = makeClassifier();
    ASSERT_TRUE (classifier->isModelTrained());

    // Samples, model, class counts and the count of new corrections must go together. A model left
    // behind would keep answering from data the user has cleared.
    classifier->clearTrainingData();
    EXPECT_EQ (classifier->getTrainingSampleCount(), 0);
    EXPECT_FALSE (classifier->isModelTrained());
    EXPECT_TRUE (classifier->getClassCounts().empty());
    EXPECT_EQ (classifier->getNewSamplesSinceTraining(), 0);
    EXPECT_EQ (classifier->getStatusText(), "Need 50 more samples");

    // The next correction writes only itself back.
    ASSERT_TRUE (folder_.getChildFile ("ml_training_data.json").deleteFile());
    classifier->recordCorrectionWithTags (test::makeHatNoise (0.05, 40.0, 3), 44100.0, hitTag::hiHat, "/tagged/hat.wav");
    // Closes the classifier before the file is opened by a second store, so that two owners do not
    // use it at once.
    classifier.reset();
    TrainingDataStore reread (folder_.getChildFile ("ml_training_data.json"));
    // One sample shows that the 60 cleared ones were gone from memory. Had they stayed there, this
    // save would have brought them back.
    EXPECT_EQ (reread.getSampleCount(), 1);
}

TEST_F (DrumMLClassifierTest, ATrainingThatOverlapsAClearPublishesNothingAfterIt)
{
    // More data makes each training longer and so an overlap with the clear more likely.
    seedTrainingData (400);
    auto classifier = makeClassifier();
    test::LogCapture logs;
    std::thread trainer ([&] { classifier->trainModel(); });
    // Either side may come first. If the clear wins, the training finds no samples and fails. If
    // the training is under way, its model must be thrown away, and if it has finished, the clear
    // removes the model. All of these end untrained and empty.
    classifier->clearTrainingData();
    trainer.join();

    EXPECT_FALSE (classifier->isModelTrained());
    EXPECT_EQ (classifier->getTrainingSampleCount(), 0);
    const auto lines = logs.lines();
    const auto cleared = lines.indexOf ("[DrumMLClassifier] Training data and model cleared");
    // Without this check a missing line would give -1, and the loop below would start at an index
    // that is not in the list.
    ASSERT_GE (cleared, 0);
    // A training that completed before the clear is fine, so the search begins at the clear's own
    // line.
    for (int i = cleared; i < lines.size(); ++i)
        EXPECT_NE (lines[i], "[DrumMLClassifier] Training complete!");
    classifier.reset();
}

TEST_F (DrumMLClassifierTest, StartupTrainsWhenDataExistsWithoutAModel)
{
    seedTrainingData (60);
    test::LogCapture logs;
    auto classifier = makeClassifier();
    // Sixty samples are enough and no model file exists, so the constructor trains before it
    // returns.
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Training data exists but no model - starting training on startup..."));
    EXPECT_TRUE (classifier->isModelTrained());
    // The first run has to end before the second begins, as both work on the same files.
    classifier.reset();

    // The saved model is read back on the next start.
    logs.clear();
    auto again = makeClassifier();
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Loaded model from: "));
    EXPECT_TRUE (again->isModelTrained());
    EXPECT_FALSE (logs.contains ("starting training on startup"));
}

TEST_F (DrumMLClassifierTest, ThresholdDecidesWhetherTheModelIsUsed)
{
    seedTrainingData (60);
    // The constructor trains and logs, so the capture must be in place beforehand and outlive the
    // classifier.
    test::LogCapture logs; // before the classifier: its worker logs from the start
    auto classifier = makeClassifier();
    ASSERT_TRUE (classifier->isModelTrained());
    const auto file = writeHit ("probe", makeKick (random_));
    const auto first = classifier->classify (file);
    ASSERT_TRUE (first.modelReady);

    // A confidence equal to the threshold is enough, so the comparison includes the limit.
    classifier->confidenceThreshold = first.confidence;
    EXPECT_TRUE (classifier->classify (file).usedModel);

    logs.clear();
    // The smallest float above the confidence, the 2.0 merely giving the direction. Together with
    // the line above it pins down the limit exactly, whatever confidence this model happens to
    // reach.
    classifier->confidenceThreshold = std::nextafter (first.confidence, 2.0f);
    const auto low = classifier->classify (file);
    EXPECT_FALSE (low.usedModel);
    // The model's own class is still reported when it is not used, so a caller can show both
    // answers.
    EXPECT_EQ (low.predictedClass, first.predictedClass);
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] ML low confidence (" + juce::String (first.confidence, 2)
                                + "), using rules: class " + juce::String (low.ruleClass)));
    classifier.reset();
}

TEST_F (DrumMLClassifierTest, UnreadableOrNewerModelFileIsKeptAside)
{
    // One text that is no JSON, and one that parses but carries version 2, which this code does
    // not read. Both must be treated as "no usable model" without losing the file.
    for (const juce::String content : { "{ broken", R"({"version": 2, "isTrained": true})" })
    {
        const auto modelFile = folder_.getChildFile ("drum_ml_model.json");
        ASSERT_TRUE (modelFile.replaceWithText (content));
        {
            auto classifier = makeClassifier();
            EXPECT_FALSE (classifier->isModelTrained());
        } // trained nothing: writes nothing over the place of the kept file
        // The file has been moved aside, not copied, and closing the classifier did not put a new
        // one in its place.
        EXPECT_FALSE (modelFile.existsAsFile());
        juce::Array<juce::File> backups;
        folder_.findChildFiles (backups, juce::File::findFiles, false, "*.bak*");
        bool kept = false;
        // In the second round the backup from the first is still in the folder, so every backup is
        // compared and one match is enough.
        for (const auto& backup : backups)
            kept = kept || backup.loadFileAsString() == content;
        EXPECT_TRUE (kept) << content;
    }
}

// The model at exit, while another process (here: the test) clears or trains meanwhile. Only a model trained in
// this run goes back, and only over the files as this run left them. The last row passes today: a control.
struct ExitCase
{
    const char* name;
    bool trainedHere;   // false: the model was read at start, not trained
    int otherProcess;   // 0 nothing, 1 "Clear All Training Data", 2 its own training wrote the model
    bool writtenAtExit;
};

// The fixture already derives from the test base class, so the parameter comes from the interface
// class and not from TestWithParam, which would bring in that base a second time.
class DrumMLModelAtExit : public DrumMLClassifierTest, public ::testing::WithParamInterface<ExitCase>
{
};

TEST_P (DrumMLModelAtExit, IsWrittenOnlyWhenTrainedHereAndUnchangedOnDisk)
{
    const auto& row = GetParam();
    seedTrainingData (60);
    // Running and closing a classifier first leaves a model file, so the next one reads it and
    // does not train. Without this step the next one trains on start-up, which is the other case.
    if (! row.trainedHere)
        makeClassifier().reset(); // an earlier run trains and saves
    auto classifier = makeClassifier();
    ASSERT_TRUE (classifier->isModelTrained());
    const auto modelFile = classifier->getModelFile();
    const auto trainingFile = folder_.getChildFile ("ml_training_data.json");
    ASSERT_TRUE (modelFile.existsAsFile());

    // Valid, but untrained and so different from anything this run writes. If the exit wrote over
    // it, the comparison below would notice.
    const juce::String othersModel = R"({"version": 1, "isTrained": false})";
    if (row.otherProcess == 1)
    {
        // Both files are deleted under one settings lock, so that nothing using the same lock sees
        // one gone and the other still there.
        ASSERT_TRUE (withSettingsLock ([&] { return trainingFile.deleteFile() && modelFile.deleteFile(); }));
    }
    else if (row.otherProcess == 2)
    {
        ASSERT_TRUE (writeFileAtomically (modelFile, othersModel));
    }
    // Taken after the other process has acted and before the exit. It is empty when the model was
    // deleted.
    const auto before = modelFile.loadFileAsString();

    test::LogCapture logs;
    // This is the exit being tested: the destructor decides whether the model goes to disk and
    // logs one of the two outcomes.
    classifier.reset();
    EXPECT_EQ (logs.contains ("[DrumMLClassifier] Saved model to: "), row.writtenAtExit);
    EXPECT_EQ (logs.contains ("[DrumMLClassifier] Model not saved at exit: "), ! row.writtenAtExit);
    if (row.otherProcess == 1)
    {
        EXPECT_FALSE (modelFile.existsAsFile()) << "the clear stands";
    }
    else if (! row.writtenAtExit)
    {
        EXPECT_EQ (modelFile.loadFileAsString(), before) << "the file on disk stands";
    }
    if (row.writtenAtExit)
    {
        EXPECT_TRUE (juce::JSON::parse (modelFile.loadFileAsString())["isTrained"]);
    }
}

// Only the last row writes. A model read at start is not written back even when nothing has
// changed, and one trained here gives way both to a clear and to a newer model on disk.
INSTANTIATE_TEST_SUITE_P (Table, DrumMLModelAtExit,
                          ::testing::Values (ExitCase { "ReadAtStartThenClearedElsewhere", false, 1, false },
                                             ExitCase { "ReadAtStartNothingChanged", false, 0, false },
                                             ExitCase { "TrainedHereThenClearedElsewhere", true, 1, false },
                                             ExitCase { "TrainedHereThenTrainedElsewhere", true, 2, false },
                                             ExitCase { "TrainedHereNothingChanged_Control", true, 0, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (DrumMLClassifierTest, BatchLogsProgressAndSkipsMissingFiles)
{
    // Of 120 items only number 7 exists. Missing files are skipped without ending the batch, so
    // the worker must still go through all of them.
    std::vector<std::pair<juce::File, int>> items;
    for (int i = 0; i < 120; ++i)
        items.emplace_back (audio_.getChildFile ("missing" + juce::String (i) + ".wav"), 1);
    items[7].first = writeHit ("present", makeKick (random_));

    test::LogCapture logs;
    auto classifier = makeClassifier();
    classifier->enqueueBatchTraining (items);
    // The first number counts the files that gave a sample and the second those in the batch,
    // hence 1/120. Progress lines count every item, missing or not, and come at 50 and 100 but not
    // at the end.
    ASSERT_TRUE (waitFor (logs, "[DrumMLClassifier] [QUEUE] Standard batch complete: 1/120"));
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] [QUEUE] Processing standard batch: 120 files"));
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] [QUEUE] Progress: 50/120"));
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] [QUEUE] Progress: 100/120"));
    EXPECT_FALSE (logs.contains ("Progress: 120/120"));
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] [QUEUE] Saving 1 samples..."));
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Training failed")); // one sample is not enough
    EXPECT_EQ (classifier->getTrainingSampleCount(), 1);

    // Nothing there at all: no save, no training.
    items[7].first = audio_.getChildFile ("also-missing.wav");
    // Needed so that the saving and training lines of the first batch are not taken for the
    // second's.
    logs.clear();
    classifier->enqueueBatchTraining (items);
    ASSERT_TRUE (waitFor (logs, "[DrumMLClassifier] [QUEUE] Standard batch complete: 0/120"));
    EXPECT_FALSE (logs.contains ("=== TRAINING MODEL ==="));
    EXPECT_FALSE (logs.contains ("[QUEUE] Saving"));

    // An empty list is not queued at all: since the log was cleared, just the one batch before it
    // has been announced.
    classifier->enqueueBatchTraining ({});
    EXPECT_EQ (logs.count ("Enqueued batch training"), 1);
    classifier.reset();
}

TEST_F (DrumMLClassifierTest, BatchesRunInOrderOnTheOneWorker)
{
    const auto hit = writeHit ("hit", makeKick (random_));
    // Three hundred entries keep the worker busy, so the second job is queued while the first is
    // still pending and the log says two.
    std::vector<std::pair<juce::File, int>> first (300, { hit, 0 });
    const auto customHit = writeHit ("custom", test::makeHatNoise (0.05, 40.0, 9));

    test::LogCapture logs;
    auto classifier = makeClassifier();
    classifier->enqueueBatchTraining (first);
    classifier->enqueueCustomCategoryTraining ({ customHit }, "c0ffee");
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Enqueued custom category training: 1 files, category: c0ffee, pending jobs: 2"));
    // Waiting for the second batch is enough. One worker takes the jobs in turn, so the first must
    // be complete by then.
    ASSERT_TRUE (waitFor (logs, "[DrumMLClassifier] [QUEUE] Custom category batch complete: 1/1"));

    const auto lines = logs.lines();
    const auto firstDone = lines.indexOf ("[DrumMLClassifier] [QUEUE] Standard batch complete: 300/300");
    const auto secondStart = lines.indexOf ("[DrumMLClassifier] [QUEUE] Processing custom category batch: 1 files, category: c0ffee");
    // A missing line has index -1, and any found line would then count as "later", so the first
    // index is checked on its own.
    ASSERT_GE (firstDone, 0);
    EXPECT_GT (secondStart, firstDone);
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] [QUEUE] Saving 1 custom samples..."));

    // One path, recorded 300 times, is one sample; the custom one is the second.
    EXPECT_EQ (classifier->getTrainingSampleCount(), 2);
    // Custom categories are counted by their id, apart from the built-in classes. A missing key
    // would make at() throw, which also fails the test.
    EXPECT_EQ (classifier->getCustomCategoryCounts().at ("c0ffee"), 1);
    EXPECT_EQ (classifier->getClassCounts().at (hitTag::kick), 1);
    classifier.reset();
}

TEST_F (DrumMLClassifierTest, ExitDropsQueuedJobsAndStopsARunningOne)
{
    const auto hit = writeHit ("hit", makeKick (random_));
    test::LogCapture logs;
    auto classifier = makeClassifier();
    // Long enough to be still running when the exit comes. The second job holds one file, so its
    // log line can be told apart from this one's.
    classifier->enqueueBatchTraining (std::vector<std::pair<juce::File, int>> (5000, { hit, 0 }));
    classifier->enqueueBatchTraining ({ { hit, 1 } });
    // Shows that the worker is in the middle of the first batch. Closing before this point could
    // test a job that had not begun.
    ASSERT_TRUE (waitFor (logs, "[QUEUE] Progress: 50/5000"));
    // The destructor waits for the worker to end, so the log is complete when the checks below
    // read it.
    classifier.reset();

    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Background training worker stopped"));
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Worker loop ended"));
    EXPECT_FALSE (logs.contains ("Processing standard batch: 1 files"));
    // A batch that is stopped half-way is neither saved nor used for training, so what it had
    // gathered is dropped.
    EXPECT_FALSE (logs.contains ("[QUEUE] Saving"));
    EXPECT_FALSE (logs.contains ("=== TRAINING MODEL ==="));
    EXPECT_FALSE (logs.contains ("Standard batch complete: 5000/5000"));
}

TEST_F (DrumMLClassifierTest, LearnsGeneratedKicksSnaresAndHats)
{
    std::vector<std::pair<juce::File, int>> training;
    // Twenty-five hits of each class make 75, which is above the 50 needed for a model.
    for (int i = 0; i < 75; ++i)
    {
        const auto drumClass = i % 3;
        training.emplace_back (writeHit ("train" + juce::String (i), makeHit (drumClass, random_)), drumClass);
    }

    test::LogCapture logs;
    auto classifier = makeClassifier();
    classifier->enqueueBatchTraining (training);
    // The line comes after the batch's training, so the model can be checked straight away.
    ASSERT_TRUE (waitFor (logs, "[DrumMLClassifier] [QUEUE] Standard batch complete: 75/75"));
    ASSERT_TRUE (classifier->isModelTrained());

    int correct = 0;
    const int unseen = 30;
    for (int i = 0; i < unseen; ++i)
    {
        const auto drumClass = i % 3;
        // The hits are drawn further along the same random sequence, so they are new ones and not
        // copies of the training files.
        const auto result = classifier->classify (writeHit ("test" + juce::String (i), makeHit (drumClass, random_)));
        ASSERT_TRUE (result.modelReady);
        // This counts the model's own class, even where its confidence is too low to be used. Of
        // 30 hits, ten per class, guessing would get about 10 right, and the test asks for 26.
        correct += result.predictedClass == drumClass ? 1 : 0;
    }
    // Chance is one in three.
    EXPECT_GE (correct, 26) << correct << " of " << unseen;
    classifier.reset();
}

TEST_F (DrumMLClassifierTest, ClassifyWhileTrainingSeesAWholeModel)
{
    seedTrainingData (400);
    auto classifier = makeClassifier();
    ASSERT_TRUE (classifier->isModelTrained());
    const auto file = writeHit ("probe", makeKick (random_));

    std::atomic<bool> stop { false };
    // Trains three times over while the main thread keeps classifying. The flag is set after the
    // last training, which ends the loop below.
    std::thread trainer ([&]
                         {
                             for (int i = 0; i < 3; ++i)
                                 classifier->trainModel();
                             stop = true;
                         });
    int answers = 0;
    while (! stop)
    {
        const auto result = classifier->classify (file);
        // The old model must stay in use until the new one is complete. If training emptied it
        // first, some answers in between would come back as not ready.
        EXPECT_TRUE (result.modelReady);
        EXPECT_GE (result.predictedClass, 0);
        // Seven classes, 0 to 6. A half-written model could give a number outside them.
        EXPECT_LT (result.predictedClass, 7);
        ++answers;
    }
    // The thread uses the classifier, so it has to end before the classifier is destroyed.
    trainer.join();
    // Makes sure the loop ran at least once, since without an answer the checks inside it would
    // have proved nothing.
    EXPECT_GT (answers, 0);
    classifier.reset();
}

} // namespace tx5
