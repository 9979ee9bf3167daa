/*
 * Runs the learning panel against the process-wide classifier, hit database, category manager and
 * settings file, all kept in a sandbox user folder. The fixture empties these stores before and
 * after each test, because what one test records would otherwise show up in the next. A typical
 * test fills the stores, creates a panel, calls a handler directly and pumps messages until an
 * alert or a log line appears; it then clicks a button and compares stores, files, figures and the
 * recorded alert text. Retraining runs as a detached job, so its outcome has to be waited for,
 * even when the panel is already gone.
 */
#include "pages/shell/LearningModelPanel.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumMLClassifier.h"
#include "analysis/classify/DrumSignals.h"
#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/platform/UserFolders.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "pages/shell/LearningDataActions.h"
#include "pages/shell/LearningModelDrawing.h"
#include "pages/shell/SettingsDialog.h"
#include "pages/shell/SettingsTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace tx5
{

namespace
{
// Each hit gets a fresh id because these hits go into the database. A helper of the same name and
// signature exists in the drawing tests; the unnamed namespace keeps the two from clashing at link
// time.
LabeledHit hitWith (HitTags tags, std::array<float, 6> bands, float decay)
{
    LabeledHit hit;
    hit.id = juce::Uuid().toString();
    hit.userTags = tags;
    hit.fingerprint.bandEnergies = bands;
    hit.fingerprint.decayFactor = decay;
    return hit;
}

/** The process-wide learning stores of the sandbox user folder, emptied for each test. */
class LearningModelPanelTest : public ::testing::Test
{
protected:
    // The stores are emptied before the recorder is installed as the default look and feel, which
    // is how the alerts opened later reach alerts_.
    void SetUp() override
    {
        resetStores();
        juce::LookAndFeel::setDefaultLookAndFeel (&alerts_);
    }

    void TearDown() override
    {
        // Alerts close while the recorder is still the look and feel, and the default is restored
        // before alerts_ is destroyed with the fixture. Jobs must end, and the messages they
        // posted must run, before the stores are emptied; a late training could otherwise write
        // into the next test's stores.
        test::dismissAlerts();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        waitForDetachedJobs (10000);
        test::pumpMessages (20);
        resetStores();
    }

    static void resetStores()
    {
        const auto folder = getUserDataFolder();
        // A per-user copy in use, so nothing here touches the build folder's "data".
        folder.getChildFile ("labeled_hits.json").replaceWithText (R"({"version": "1.0", "hits": []})");
        // Loading comes after the file has been written, so the database in memory takes over the
        // empty list.
        LabeledHitDB::getInstance().load();
        classifier().clearTrainingData();
        // These values live in the singleton and outlast a test, so they are set back by hand; the
        // tests rely on 0.7 and the default interval as their starting point.
        classifier().confidenceThreshold = 0.7f;
        classifier().retrainInterval = DrumMLClassifier::defaultRetrainInterval;
        folder.getChildFile ("ml_training_data.json").deleteFile();
        folder.getChildFile ("drum_ml_model.json").deleteFile();
        CustomCategoryManager::getConfigFile().deleteFile();
        // The config file is already deleted here, so reloading drops the categories that an
        // earlier test left in memory.
        CustomCategoryManager::getInstance().loadCategories();
        const auto settings = openSettings (".settings");
        // Both classification keys and the stored interval go, since a panel or a new classifier
        // reads them back from this file.
        settings->removeValue ("sampleClassifications");
        settings->removeValue ("folderClassifications");
        settings->removeValue (DrumMLClassifier::retrainIntervalKey);
        settings->saveIfNeeded();
    }

    static DrumMLClassifier& classifier() { return DrumMLClassifier::getInstance(); }

    /** Kicks and hats from generated buffers, each under its own path. */
    void recordSamples (int count, HitTags kickTags = hitTag::kick)
    {
        // i restarts at 0 in each call, so a call begins with a kick and alternates: 6 gives three
        // of each, 9 gives five kicks and four hats. recorded_ runs on across calls and varies
        // both sound and path, so a later call adds new samples instead of repeating earlier ones.
        for (int i = 0; i < count; ++i, ++recorded_)
        {
            const auto kick = i % 2 == 0;
            const auto buffer = kick ? test::makeDrumTone (150.0 + recorded_, 50.0, 0.2, 10.0)
                                     : test::makeHatNoise (0.08, 40.0, recorded_);
            classifier().recordCorrectionWithTags (buffer, 44100.0, kick ? kickTags : hitTag::hiHat,
                                                   "/generated/" + juce::String (recorded_) + ".wav");
        }
    }

    juce::AlertWindow* waitForAlert (const juce::String& title)
    {
        // The lambda stores the alert it finds, so the last search is also the result. If the
        // title does not turn up before the timeout, the result is null and the caller has to
        // check it.
        juce::AlertWindow* alert = nullptr;
        test::pumpUntil ([&] { return (alert = test::findAlert (title)) != nullptr; }, 20000);
        return alert;
    }

    // The recorder keeps the messages of all alerts in the order they opened; this gives the
    // newest, or an empty string if there was none.
    juce::String lastMessage() const { return alerts_.messages.isEmpty() ? juce::String() : alerts_.messages[alerts_.messages.size() - 1]; }

    static void click (juce::AlertWindow& alert, const juce::String& button)
    {
        auto* found = test::findButtonIn (alert, button);
        // The assertion leaves only this helper, not the calling test. triggerClick() works
        // asynchronously, so the button's effect shows only after the caller has pumped messages.
        ASSERT_NE (found, nullptr) << button;
        found->triggerClick();
    }

    test::AlertRecorder alerts_;
    int recorded_ = 0;
};
} // namespace

TEST_F (LearningModelPanelTest, TheThresholdSelectorShowsAndOnlyItSetsTheThreshold)
{
    // Set to a value other than the default, so a panel that wrote its own default back would be
    // noticed.
    classifier().confidenceThreshold = 0.5f;
    {
        LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
        // The item id is the threshold in percent: 0.5 shows as 50, and choosing 90 sets 0.9.
        EXPECT_EQ (panel.getConfidenceSelector().getSelectedId(), 50);
        test::pumpMessages (150); // the first refresh comes and goes
        EXPECT_FLOAT_EQ (classifier().confidenceThreshold.load(), 0.5f);

        panel.getConfidenceSelector().setSelectedId (90, juce::sendNotificationAsync);
        // The notification is asynchronous, so the value arrives while messages are pumped. The
        // small tolerance allows for 0.9 not being exact in a float.
        ASSERT_TRUE (test::pumpUntil ([] { return std::abs (classifier().confidenceThreshold.load() - 0.9f) < 1.0e-6f; }));
    }
    LearningModelPanel reopened { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    EXPECT_EQ (reopened.getConfidenceSelector().getSelectedId(), 90);
}

TEST_F (LearningModelPanelTest, TheRetrainChoiceSetsTheIntervalAndOutlivesARestart)
{
    {
        LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
        auto& selector = panel.getRetrainSelector();
        // The item id is the interval itself, here the default that resetStores() put back.
        EXPECT_EQ (selector.getSelectedId(), 20);
        // A synchronous notification runs the handler before this call returns, so classifier and
        // settings can be checked at once.
        selector.setSelectedId (10, juce::sendNotificationSync);
        EXPECT_EQ (classifier().retrainInterval.load(), 10);
        EXPECT_EQ (openSettings (".settings")->getIntValue (DrumMLClassifier::retrainIntervalKey), 10);

        // A trained model is trained again after ten new corrections, not twenty.
        recordSamples (50);
        ASSERT_TRUE (classifier().isModelTrained());
        // Capturing starts after the first training, so the log covers just the ten corrections
        // that follow. The ninth must stay silent and the tenth must trigger the retraining.
        test::LogCapture logs;
        recordSamples (9);
        EXPECT_FALSE (logs.contains ("Retraining"));
        recordSamples (1);
        EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Retraining - 10 new corrections"));
    }

    LearningModelPanel reopened { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    EXPECT_EQ (reopened.getRetrainSelector().getSelectedId(), 10);

    // The next run's classifier starts from the stored choice; a stored value below one is not taken.
    EXPECT_EQ (DrumMLClassifier (test::makeTempFolder ("restart")).retrainInterval.load(), 10);
    updateSettings (".settings", [] (juce::PropertiesFile& settings) { settings.setValue (DrumMLClassifier::retrainIntervalKey, 0); });
    EXPECT_EQ (DrumMLClassifier (test::makeTempFolder ("restartZero")).retrainInterval.load(), DrumMLClassifier::defaultRetrainInterval);
}

TEST_F (LearningModelPanelTest, FiguresCountEverySampleOnce)
{
    recordSamples (6); // three kicks, three hats
    classifier().recordCorrectionWithTags (test::makeDrumTone (120.0, 50.0, 0.2, 10.0), 44100.0,
                                           hitTag::kick | hitTag::snare, "/generated/both.wav");
    const auto wav = test::makeTempFolder ("custom").getChildFile ("custom.wav");
    ASSERT_TRUE (test::writeAudioFile (wav, test::makeHatNoise (0.08, 40.0, 5), 44100.0));
    // The random id matches no stored category, so the sample still counts but appears in a row
    // named "[Deleted]".
    classifier().recordCustomCategoryCorrection (wav, juce::Uuid().toString()); // no such category
    LabeledHitDB::getInstance().addHit (hitWith (hitTag::clap, { 0, 0, 0, 0, 1, 1 }, 0.2f));
    LabeledHitDB::getInstance().addHit (hitWith (hitTag::kick | hitTag::snare, { 1, 0, 0, 0, 0, 0 }, 0.9f));
    LabeledHitDB::getInstance().addHit (hitWith (0, {}, 0.5f)); // untagged: not plotted

    LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    panel.refreshData();
    const auto& figures = panel.getFigures();
    // Six generated samples, the two-tag one and the custom one make 8. The labelled hits added
    // above are not training samples; they feed only the plotted points.
    EXPECT_EQ (figures.totalSamples, 8);
    // Seven built-in rows plus one for the unknown custom id.
    ASSERT_EQ (figures.rows.size(), 8u);
    EXPECT_EQ (figures.rows[0].name, "KICK");
    EXPECT_EQ (figures.rows[0].count, 3);
    EXPECT_EQ (figures.rows[1].count, 0); // the kick-and-snare sample sits in neither row
    EXPECT_EQ (figures.rows[2].count, 3);
    EXPECT_EQ (figures.rows[7].name, "[Deleted]");
    EXPECT_EQ (figures.rows[7].colour, 0xff555555u);
    // The model needs 50 samples, and 50 - 8 = 42.
    EXPECT_EQ (figures.statusText, "Need 42 more samples");

    ASSERT_EQ (figures.points.size(), 2u);
    // Points keep the order in which the hits were added. Clap has no built-in row and is grey;
    // kick with snare takes the kick's red.
    EXPECT_EQ (figures.points[0].colour, 0xff808090u);
    EXPECT_EQ (figures.points[1].colour, 0xffff4444u);
}

TEST_F (LearningModelPanelTest, RetrainNeedsTenSamplesAndReportsAFailedTraining)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    recordSamples (9);
    LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    // The button is found by its text, which changes during a retraining, so the pointer is
    // fetched first and kept.
    auto* retrain = test::findButtonIn (panel, "Force Retrain Now");
    ASSERT_NE (retrain, nullptr);

    panel.onForceRetrain();
    ASSERT_NE (waitForAlert ("Not Enough Data"), nullptr);
    EXPECT_EQ (lastMessage(), "Need at least 10 training samples to train the model.\nCurrent samples: 9");
    test::dismissAlerts();

    // Ten are enough to try; the model needs fifty, so the training fails and says so.
    recordSamples (1);
    panel.onForceRetrain();
    // The button must be disabled before onForceRetrain() returns. No messages have been pumped
    // yet, so a second click cannot start another job in between.
    EXPECT_FALSE (retrain->isEnabled());
    EXPECT_EQ (retrain->getButtonText(), "Retraining...");
    ASSERT_NE (waitForAlert ("Retrain Failed"), nullptr);
    EXPECT_EQ (lastMessage(), "The model could not be trained with 10 samples.");
    // A failed training must restore the button as well, or the user could not try again.
    EXPECT_TRUE (retrain->isEnabled());
    EXPECT_EQ (retrain->getButtonText(), "Force Retrain Now");
    EXPECT_EQ (test::findAlert ("Retrain Complete"), nullptr);
}

TEST_F (LearningModelPanelTest, RetrainReportsTheSamplesItTrainedOn)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // Recording 50 samples already trains the model once; the forced run trains on the same 50
    // again.
    recordSamples (50);
    LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    panel.onForceRetrain();
    ASSERT_NE (waitForAlert ("Retrain Complete"), nullptr);
    EXPECT_EQ (lastMessage(), "Model has been retrained with 50 samples.");
    EXPECT_TRUE (panel.getFigures().modelReady);
}

TEST_F (LearningModelPanelTest, ARetrainEndingAfterThePanelWentShowsNothing)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    recordSamples (50);
    test::LogCapture logs;
    {
        LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
        panel.onForceRetrain();
    }
    // The job has to finish first, then the pumping lets its posted callback run. Without the
    // pumping the missing alert would prove nothing.
    ASSERT_TRUE (waitForDetachedJobs (20000));
    test::pumpMessages (100);
    EXPECT_TRUE (logs.contains ("[DrumMLClassifier] Training complete!"));
    EXPECT_TRUE (alerts_.titles.isEmpty());
}

TEST_F (LearningModelPanelTest, EachConfirmationCancelsWithItsLineAlsoAfterThePanelWent)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        // A pointer to a member function lets one loop run all three handlers. The call needs the
        // extra parentheses because .* binds less tightly than the call itself.
        void (LearningModelPanel::*handler)();
        const char* title;
        const char* confirmText;
        const char* cancelLine;
    };
    const Case cases[] {
        { &LearningModelPanel::onClear, "Clear All Training Data", "Clear All", "[LearningModelPanel] Clear cancelled or panel destroyed" },
        { &LearningModelPanel::onClearManual, "Clear Manual Classifications", "Clear All", "[LearningModelPanel] Clear manual cancelled" },
        { &LearningModelPanel::onClearCustom, "Delete All Custom Categories", "Delete All", "[LearningModelPanel] Clear custom cancelled" },
    };
    recordSamples (3);
    for (const auto& c : cases)
    {
        test::LogCapture logs;
        // Held by pointer so that the second round can destroy the panel while its alert is still
        // open.
        auto panel = std::make_unique<LearningModelPanel> (ServiceLocator::getRegistry(), ServiceLocator::getBus());
        ((*panel).*c.handler)();
        auto* alert = waitForAlert (c.title);
        ASSERT_NE (alert, nullptr) << c.title;
        EXPECT_NE (test::findButtonIn (*alert, c.confirmText), nullptr);
        click (*alert, "Cancel");
        ASSERT_TRUE (test::pumpUntil ([&] { return logs.contains (c.cancelLine); })) << c.title;

        // Confirmed only once the panel is gone: nothing happens but the cancel line.
        logs.clear();
        ((*panel).*c.handler)();
        alert = waitForAlert (c.title);
        ASSERT_NE (alert, nullptr);
        panel.reset();
        click (*alert, c.confirmText);
        ASSERT_TRUE (test::pumpUntil ([&] { return logs.contains (c.cancelLine); })) << c.title;
        EXPECT_FALSE (logs.contains ("successfully"));
    }
    // Neither the cancelled nor the late confirmations removed any of the three recorded samples.
    EXPECT_EQ (classifier().getTrainingSampleCount(), 3);
}

TEST_F (LearningModelPanelTest, ClearingAllTrainingDataEmptiesFilesAndMemory)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    recordSamples (50); // trains and saves a model
    LabeledHitDB::getInstance().addHit (hitWith (hitTag::kick, { 1, 0, 0, 0, 0, 0 }, 0.5f));
    const auto folder = getUserDataFolder();
    ASSERT_TRUE (folder.getChildFile ("drum_ml_model.json").existsAsFile());

    LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    panel.refreshData();
    // The 50 recorded samples are not plotted; the one point is the labelled hit.
    ASSERT_EQ (panel.getFigures().points.size(), 1u);
    test::LogCapture logs;
    panel.onClear();
    click (*waitForAlert ("Clear All Training Data"), "Clear All");
    // A successful clear opens no further alert, so its closing log line is what the test waits
    // for.
    ASSERT_TRUE (test::pumpUntil ([&] { return logs.contains ("=== All training data cleared successfully ==="); }));

    EXPECT_TRUE (logs.contains ("[LearningModelPanel] Deleted: " + folder.getChildFile ("labeled_hits.json").getFullPathName()));
    EXPECT_TRUE (logs.contains ("[LearningModelPanel] Deleted: " + folder.getChildFile ("ml_training_data.json").getFullPathName()));
    EXPECT_TRUE (logs.contains ("[LearningModelPanel] Deleted: " + folder.getChildFile ("drum_ml_model.json").getFullPathName()));
    EXPECT_FALSE (folder.getChildFile ("ml_training_data.json").exists());
    EXPECT_FALSE (folder.getChildFile ("drum_ml_model.json").exists());
    EXPECT_TRUE (LabeledHitDB::getInstance().getAllHits().empty());
    EXPECT_EQ (classifier().getTrainingSampleCount(), 0);
    EXPECT_FALSE (classifier().isModelTrained());
    // The panel refreshes its own figures after clearing; the test does not call refreshData()
    // again.
    EXPECT_TRUE (panel.getFigures().points.empty());
    EXPECT_EQ (panel.getFigures().totalSamples, 0);
    EXPECT_TRUE (alerts_.titles == juce::StringArray ("Clear All Training Data")); // no box follows
}

TEST_F (LearningModelPanelTest, ManualClassificationsAreCountedAndCleared)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    {
        const auto settings = openSettings (".settings");
        settings->setValue ("sampleClassifications", "/a.wav\tKick\tff0000|/b.wav\tSnare\t00ff00||");
        settings->setValue ("folderClassifications", "/loops\tff0000");
        settings->setValue ("webServiceBaseUrl", "http://127.0.0.1:9");
        settings->saveIfNeeded();
    }
    LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    panel.setTab (LearningModelPanel::Manual);
    // Two non-empty entries count; the empty one after the doubled bar and the folder entry do
    // not.
    EXPECT_EQ (panel.getFigures().manualClassificationCount, 2);
    auto* button = test::findButtonIn (panel, "Clear All Manual Classifications");
    ASSERT_NE (button, nullptr);
    EXPECT_TRUE (button->isVisible());

    panel.onClearManual();
    click (*waitForAlert ("Clear Manual Classifications"), "Clear All");
    ASSERT_NE (waitForAlert ("Done"), nullptr);
    EXPECT_EQ (lastMessage(), "All manual classifications have been cleared.\n\nRestart the app or reload folders to see "
                              "samples revert to auto-classification.");
    EXPECT_EQ (panel.getFigures().manualClassificationCount, 0);
    // Opened anew, so the checks see what was saved rather than values held in memory.
    const auto settings = openSettings (".settings");
    EXPECT_FALSE (settings->containsKey ("sampleClassifications"));
    EXPECT_FALSE (settings->containsKey ("folderClassifications"));
    EXPECT_EQ (settings->getValue ("webServiceBaseUrl"), "http://127.0.0.1:9"); // other keys stay
}

TEST_F (LearningModelPanelTest, DeletingCustomCategoriesEmptiesTheStoreAndTheTable)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto& manager = CustomCategoryManager::getInstance();
    manager.addCategory ("Sub Boom", 20.0f, 250.0f, juce::Colours::orange, 1, "SB", DrumCategory::Kick);
    LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    // The size is set first because the button's position is calculated from the panel's bounds.
    panel.setSize (680, 390);
    panel.setTab (LearningModelPanel::Custom);
    ASSERT_EQ (panel.getFigures().customCategories.size(), 1u);
    auto* button = test::findButtonIn (panel, "Delete All Custom Categories");
    ASSERT_NE (button, nullptr);
    const auto content = learningDrawing::contentArea (panel.getLocalBounds());
    // The title block of 85 and the header of 22 make 107, one row adds 25, and the button sits 10
    // below.
    EXPECT_EQ (button->getY(), content.getY() + 107 + 25 + 10);

    panel.onClearCustom();
    click (*waitForAlert ("Delete All Custom Categories"), "Delete All");
    ASSERT_NE (waitForAlert ("Done"), nullptr);
    EXPECT_EQ (lastMessage(), "All custom categories have been deleted.\n\nRestart the app or reload folders to see the changes.");
    EXPECT_FALSE (CustomCategoryManager::getConfigFile().exists());
    EXPECT_TRUE (manager.getCategories().empty());
    EXPECT_TRUE (panel.getFigures().customCategories.empty());
    // Deleting has to lay the panel out again, not just repaint it: the button moves up from 142
    // to 120 below the content's top.
    EXPECT_EQ (button->getY(), content.getY() + 110 + 10);
}

// Root deletes and writes anything, so the refusals come through the seams of the deleter and the settings save.
TEST_F (LearningModelPanelTest, ClearsWhoseDeletesOrSaveFailAreShownAsFailures)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // The hooks are shared by the whole process. Clearing them in the destructor also covers an
    // ASSERT that leaves the test early; otherwise later tests would have their deletes and saves
    // refused too.
    struct Refusals
    {
        Refusals()
        {
            learningData::LearningDataTestHooks::deleteFile = [] (const juce::File&) { return false; };
            SettingsTestHooks::allowSave = [] (const juce::File&) { return false; };
        }
        ~Refusals()
        {
            learningData::LearningDataTestHooks::deleteFile = nullptr;
            SettingsTestHooks::allowSave = nullptr;
        }
    };
    recordSamples (50); // trains and saves a model
    LabeledHitDB::getInstance().addHit (hitWith (hitTag::kick, { 1, 0, 0, 0, 0, 0 }, 0.5f));
    CustomCategoryManager::getInstance().addCategory ("Sub Boom", 20.0f, 250.0f, juce::Colours::orange, 1, "SB", DrumCategory::Kick);
    updateSettings (".settings", [] (juce::PropertiesFile& s) { s.setValue ("sampleClassifications", "/a.wav\t0\t4294901862"); });
    const auto folder = getUserDataFolder();
    const auto hits = folder.getChildFile ("labeled_hits.json");
    const auto model = folder.getChildFile ("drum_ml_model.json");
    ASSERT_TRUE (model.existsAsFile());
    const auto customFile = CustomCategoryManager::getConfigFile();
    ASSERT_TRUE (customFile.existsAsFile());

    LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    test::LogCapture logs;
    // Created after the setup above, which still has to save settings and write files.
    const Refusals refusals;

    panel.onClear();
    click (*waitForAlert ("Clear All Training Data"), "Clear All");
    ASSERT_NE (waitForAlert ("Clear Failed"), nullptr);
    // The message lists one path per line with the hit file first, and the model file must appear
    // among those that follow.
    EXPECT_TRUE (lastMessage().startsWith ("Could not delete:\n" + hits.getFullPathName() + "\n")) << lastMessage();
    EXPECT_TRUE (lastMessage().contains ("\n" + model.getFullPathName())) << lastMessage();
    EXPECT_TRUE (logs.contains ("[LearningModelPanel] ERROR: Could not delete: " + model.getFullPathName()));
    EXPECT_FALSE (logs.contains ("[LearningModelPanel] Deleted: "));
    EXPECT_FALSE (logs.contains ("successfully"));
    // Memory must match the disk: since the file could not be deleted, the hit stays loaded. The
    // custom category is checked in the same way below.
    EXPECT_EQ (LabeledHitDB::getInstance().getAllHits().size(), 1u); // as the file that stayed holds them
    test::dismissAlerts();

    panel.onClearCustom();
    click (*waitForAlert ("Delete All Custom Categories"), "Delete All");
    ASSERT_NE (waitForAlert ("Delete Failed"), nullptr);
    EXPECT_EQ (lastMessage(), "Could not delete:\n" + customFile.getFullPathName());
    EXPECT_EQ (CustomCategoryManager::getInstance().getCategories().size(), 1u);
    test::dismissAlerts();

    panel.onClearManual();
    click (*waitForAlert ("Clear Manual Classifications"), "Clear All");
    ASSERT_NE (waitForAlert ("Clear Failed"), nullptr);
    EXPECT_EQ (lastMessage(), "Could not save the settings file:\n" + getSettingsFile (".settings").getFullPathName());
    // Read from the file again: the refused save must leave the stored classifications in place.
    EXPECT_TRUE (openSettings (".settings")->containsKey ("sampleClassifications"));
    EXPECT_FALSE (logs.contains ("Cleared sampleClassifications"));
    EXPECT_FALSE (logs.contains ("successfully"));
    // Covers all three clears, since the recorder keeps the titles of alerts already dismissed.
    EXPECT_FALSE (alerts_.titles.contains ("Done"));
}

TEST_F (LearningModelPanelTest, ExportAndImportReportTheirOutcome)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto& db = LabeledHitDB::getInstance();
    db.addHit (hitWith (hitTag::kick, { 1, 0, 0, 0, 0, 0 }, 0.5f));
    LearningModelPanel panel { ServiceLocator::getRegistry(), ServiceLocator::getBus() };
    const auto folder = test::makeTempFolder ("exchange");

    const auto exported = folder.getChildFile ("mine.json");
    panel.exportDatabaseTo (exported);
    ASSERT_NE (waitForAlert ("Export Complete"), nullptr);
    EXPECT_EQ (lastMessage(), "Database exported to:\n" + exported.getFullPathName());
    EXPECT_EQ (exported.loadFileAsString(), db.getDatabaseFile().loadFileAsString());
    // The next export opens an alert with the same title, so this one has to go first or the wait
    // would find it again.
    test::dismissAlerts();

    // Exporting onto the database's own file must succeed and leave its content whole; the
    // comparison after the failed import confirms that.
    panel.exportDatabaseTo (db.getDatabaseFile());
    ASSERT_NE (waitForAlert ("Export Complete"), nullptr);
    test::dismissAlerts();

    const auto broken = folder.getChildFile ("broken.json");
    ASSERT_TRUE (broken.replaceWithText ("not a database"));
    panel.importDatabaseFrom (broken);
    ASSERT_NE (waitForAlert ("Import Failed"), nullptr);
    EXPECT_EQ (lastMessage(), "Could not import the database.");
    // An unreadable file must not touch the database, neither by emptying it nor by replacing part
    // of it.
    EXPECT_EQ (db.getDatabaseFile().loadFileAsString(), exported.loadFileAsString());
    test::dismissAlerts();

    db.addHit (hitWith (hitTag::snare, { 0, 1, 0, 0, 0, 0 }, 0.5f));
    panel.importDatabaseFrom (exported);
    ASSERT_NE (waitForAlert ("Import Complete"), nullptr);
    EXPECT_EQ (lastMessage(), "Database imported successfully.");
    // The database held a kick and a snare, the exported file just the kick. One hit afterwards
    // shows that an import replaces the content; merging would have left two.
    EXPECT_EQ (db.getAllHits().size(), 1u);
    EXPECT_EQ (panel.getFigures().points.size(), 1u);
}

TEST_F (LearningModelPanelTest, ScreenshotsOfStatusAndVisual)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    recordSamples (12);
    LabeledHitDB::getInstance().addHit (hitWith (hitTag::kick, { 1, 0, 0, 0, 0, 0 }, 0.2f));
    LabeledHitDB::getInstance().addHit (hitWith (hitTag::hiHat, { 0, 0, 0, 0, 1, 1 }, 1.0f)); // (1, 0): top right

    // Inside the dialog, whose background the panel draws on.
    test::SettingsServices services (true);
    SettingsDialog dialog { InstanceServices::fromLocator() };
    auto& panel = *dialog.getLearningPanel();
    // The pixel positions below are relative to the panel, and this offset moves them into the
    // picture of the whole dialog.
    const auto at = panel.getPosition();
    const auto shots = test::makeTempFolder ("shots");
    // The pictures go to a temporary folder and are copied elsewhere only when the environment
    // variable names a folder.
    const auto keep = [&] (const juce::File& png)
    {
        if (const auto* folder = std::getenv ("TX5_KEEP_SCREENSHOTS"))
            png.copyFileTo (juce::File (juce::String (folder)).getChildFile (png.getFileName()));
    };

    const auto status = shots.getChildFile ("learning_status.png");
    ASSERT_TRUE (test::saveSnapshot (dialog, status));
    auto image = juce::ImageFileFormat::loadFrom (status);
    // The probes use component coordinates as pixel positions, so the picture must have the
    // dialog's own width and not a scaled one.
    ASSERT_EQ (image.getWidth(), 700);
    // KICK is the first row: its full bar (the largest count) in the Kick colour.
    const auto content = learningDrawing::contentArea (panel.getLocalBounds());
    const auto firstRowTop = content.getY() + 35 + 10 + 30 + 25 + 25 + 30 + 10;
    // Past the name column of 80 and a space of 10, the probe lies 20 into the bar and at half the
    // row height of 22. Twelve samples give six kicks and six hats, so the kick bar is full
    // length. More than eight rows could turn compact and shift these numbers.
    EXPECT_EQ (image.getPixelAt (at.x + content.getX() + 80 + 10 + 20, at.y + firstRowTop + 11).getARGB(), 0xffff4444u);
    keep (status);

    panel.setTab (LearningModelPanel::Visual);
    const auto visual = shots.getChildFile ("learning_visual.png");
    ASSERT_TRUE (test::saveSnapshot (dialog, visual));
    image = juce::ImageFileFormat::loadFrom (visual);
    const auto plot = learningDrawing::plotArea (content);
    const auto& points = panel.getFigures().points;
    ASSERT_EQ (points.size(), 2u);
    EXPECT_EQ (learningDrawing::pointCentre (plot, FeaturePoint { 1.0f, 0.0f, 0, 0 }), plot.getTopRight());
    const auto topRight = learningDrawing::pointCentre (plot, points[1]); // x just below 1
    // x is 2 / 2.001, about 0.9995. On a plot 540 wide that is 539.7, so the centre may fall one
    // pixel short of the right edge.
    EXPECT_LE (plot.getRight() - topRight.x, 1);
    EXPECT_EQ (topRight.y, plot.getY());
    // Probed one pixel inwards from the centre, which lies on the plot's corner.
    EXPECT_EQ (image.getPixelAt (at.x + topRight.x - 1, at.y + topRight.y + 1).getARGB(), 0xff44ff44u);
    const auto kick = learningDrawing::pointCentre (plot, points[0]);
    EXPECT_EQ (image.getPixelAt (at.x + kick.x, at.y + kick.y).getARGB(), 0xffff4444u);
    keep (visual);
}

} // namespace tx5
