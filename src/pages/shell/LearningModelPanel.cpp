/*
 * Runs a tabbed panel that shows the state of the drum classifier and lets the user tune, retrain,
 * export, import and clear its data. Painting reads only the cached figures_, which the refresh
 * methods fill from the classifier, the hit database, the category manager and the settings; a
 * two-second timer renews the classifier part, while the manual count and the custom categories
 * are read when their tab opens or after a clear. Long or modal work finishes in callbacks that
 * hold a SafePointer, because the panel may be gone by then, and each callback ends in a method
 * that refreshes the figures or reports the outcome.
 */
#include "pages/shell/LearningModelPanel.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumMLClassifier.h"
#include "analysis/classify/LabeledHitDB.h"
#include "core/DetachedJobs.h"
#include "core/platform/UserFolders.h"
#include "pages/shell/LearningDataActions.h"
#include "pages/shell/LearningModelDrawing.h"
#include "pages/shell/SettingsPalette.h"
#include "pages/shell/LearningModelLog.h"

namespace tx5
{

namespace palette = settingsPalette;

namespace
{
// The dialog text in onForceRetrain spells this number out, so the two have to change together.
constexpr int minSamplesToRetrain = 10;

// Returns at once without waiting for the user, so callers carry on with their next line while the
// box is still open.
void showInfo (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message);
}

void showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

void styleLabel (juce::Label& label, juce::Font font, juce::Colour colour)
{
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
}
} // namespace

// Builds the controls first and selects a tab last, because setTab sets the visibility and bounds
// of everything created before it. A std::exception ends the setup at the step that threw: it is
// logged, and the later steps are skipped.
LearningModelPanel::LearningModelPanel (ServiceRegistry* registry, EventBus* bus) : registry_ (registry), bus_ (bus)
{
    logLearningModel ("=== CONSTRUCTOR START ===");
    try
    {
        const juce::StringArray tabNames { "Status", "Visual", "Config", "Data", "Manual", "Custom" };
        for (int i = 0; i < (int) tabButtons_.size(); ++i)
        {
            auto& button = tabButtons_[(size_t) i];
            button.setButtonText (tabNames[i]);
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (learningColours::tabButton));
            // Only the tabs before Manual get the palette's text colour; Manual and Custom keep
            // the default one.
            if (i < Manual)
                button.setColour (juce::TextButton::textColourOffId, palette::text);
            button.onClick = [this, i] { setTab (i); };
            addAndMakeVisible (button);
        }

        styleLabel (confidenceLabel_, juce::Font (14.0f, juce::Font::bold), palette::text);
        // The percentage doubles as the item id, so an id converts directly to a threshold and
        // back. Ids must not be 0, which a ComboBox uses for "nothing selected".
        for (const int percent : { 30, 50, 70, 90 })
            confidenceSelector_.addItem (juce::String (percent) + "%", percent);
        // Shows the threshold the classifier holds; only a choice made here changes it.
        confidenceSelector_.setSelectedId (
            juce::roundToInt (DrumMLClassifier::getInstance().confidenceThreshold.load() * 100.0f),
            juce::dontSendNotification);
        confidenceSelector_.onChange = [this]
        {
            // Id 70 stores 70 * 0.01 = 0.7, which the rounding above turns back into 70. An id of
            // 0 means no item is selected and leaves the threshold alone.
            if (const auto id = confidenceSelector_.getSelectedId(); id > 0)
                DrumMLClassifier::getInstance().confidenceThreshold = (float) id * 0.01f;
        };
        styleLabel (confidenceHint_, juce::Font (11.0f, juce::Font::plain), palette::secondaryText);

        styleLabel (retrainLabel_, juce::Font (14.0f, juce::Font::bold), palette::text);
        for (const int corrections : { 10, 20, 50, 100 })
            retrainSelector_.addItem (juce::String (corrections) + " corrections", corrections);
        // Shows the interval the classifier holds (kept in the settings across runs); a choice here sets it.
        auto& classifier = DrumMLClassifier::getInstance();
        retrainSelector_.setSelectedId (classifier.retrainInterval.load(), juce::dontSendNotification);
        // The capture refers to the classifier object itself, not to the local reference, so it
        // stays usable after the constructor returns.
        retrainSelector_.onChange = [this, &classifier]
        {
            const auto id = retrainSelector_.getSelectedId();
            // The order matters: setRetrainInterval is called only for a real choice, and a false
            // result is logged without a dialog or a change to the selector.
            if (id > 0 && ! classifier.setRetrainInterval (id))
                logLearningModel ("ERROR: Could not save the retrain interval");
        };
        styleLabel (retrainHint_, juce::Font (11.0f, juce::Font::plain), palette::secondaryText);

        // Sets colour and click handler only; the button texts are not set here.
        const auto setUp = [this] (juce::TextButton& button, juce::uint32 colour, std::function<void()> handler)
        {
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
            button.onClick = std::move (handler);
        };
        setUp (forceRetrainButton_, 0xff3a5a3a, [this] { onForceRetrain(); });
        setUp (exportButton_, 0xff3a3a5a, [this] { onExportDatabase(); });
        setUp (importButton_, 0xff3a3a5a, [this] { onImportDatabase(); });
        setUp (clearButton_, 0xff553333, [this] { onClear(); });
        setUp (clearManualButton_, 0xff553333, [this] { onClearManual(); });
        setUp (clearCustomButton_, 0xff553333, [this] { onClearCustom(); });

        // addChildComponent adds the controls without showing them, unlike addAndMakeVisible for
        // the tab buttons. setTab then reveals those that belong to the chosen tab, so a new
        // control has to be listed both here and there.
        for (auto* child : std::initializer_list<juce::Component*> {
                 &confidenceLabel_, &confidenceSelector_, &confidenceHint_, &retrainLabel_, &retrainSelector_,
                 &retrainHint_, &forceRetrainButton_, &exportButton_, &importButton_, &clearButton_,
                 &clearManualButton_, &clearCustomButton_ })
            addChildComponent (child);

        // Asks for a first set of figures early, since the timer's first tick comes only after two
        // seconds. Until then the panel paints the defaults of LearningFigures.
        delayedCalls_.callAfter (100, [this] { refreshData(); });
        startTimer (2000);

        setTab (Status);
        logLearningModel ("=== CONSTRUCTOR END ===");
    }
    catch (const std::exception& e)
    {
        logLearningModel ("EXCEPTION: " + juce::String (e.what()));
    }
}

LearningModelPanel::~LearningModelPanel()
{
    // Ends the ticks before the members that refreshData writes to are destroyed.
    stopTimer();
}

void LearningModelPanel::paint (juce::Graphics& g)
{
    learningDrawing::drawPanel (g, getLocalBounds(), currentTab_, figures_);
}

// The layout depends on the number of custom categories as well as on the panel size. Code that
// changes figures_.customCategories therefore has to call this afterwards, as setTab and
// clearCustomConfirmed do; a repaint alone would leave the controls at their old places.
void LearningModelPanel::resized()
{
    const auto layout = learningDrawing::computeLayout (getLocalBounds(), (int) figures_.customCategories.size());
    for (size_t i = 0; i < tabButtons_.size(); ++i)
        tabButtons_[i].setBounds (layout.tabButtons[i]);
    confidenceLabel_.setBounds (layout.confidenceLabel);
    confidenceSelector_.setBounds (layout.confidenceSelector);
    confidenceHint_.setBounds (layout.confidenceHint);
    retrainLabel_.setBounds (layout.retrainLabel);
    retrainSelector_.setBounds (layout.retrainSelector);
    retrainHint_.setBounds (layout.retrainHint);
    forceRetrainButton_.setBounds (layout.forceRetrain);
    exportButton_.setBounds (layout.exportButton);
    importButton_.setBounds (layout.importButton);
    clearButton_.setBounds (layout.clearAll);
    clearManualButton_.setBounds (layout.clearManual);
    clearCustomButton_.setBounds (layout.deleteCustom);
}

// Single point where the current tab changes: it recolours the tab buttons, swaps the visible
// controls, reloads what the tab shows and then lays out and repaints. The Status and Visual tabs
// have no controls of their own, so for them everything below the strip is painted.
void LearningModelPanel::setTab (int tab)
{
    currentTab_ = tab;
    for (size_t i = 0; i < tabButtons_.size(); ++i)
        tabButtons_[i].setColour (juce::TextButton::buttonColourId,
                                  juce::Colour ((int) i == tab ? learningColours::tabSelected : learningColours::tabButton));

    for (auto* control : std::initializer_list<juce::Component*> { &confidenceLabel_, &confidenceSelector_,
                                                                   &confidenceHint_, &retrainLabel_, &retrainSelector_,
                                                                   &retrainHint_, &forceRetrainButton_ })
        control->setVisible (tab == Config);
    for (auto* control : std::initializer_list<juce::Component*> { &exportButton_, &importButton_, &clearButton_ })
        control->setVisible (tab == Data);
    clearManualButton_.setVisible (tab == Manual);
    clearCustomButton_.setVisible (tab == Custom);

    // These two figures are not part of the timer's refresh, so they are read each time their tab
    // is opened. This has to come before resized(), which uses the number of custom categories
    // just loaded.
    if (tab == Manual)
        refreshManualClassificationCount();
    if (tab == Custom)
        refreshCustomCategories();
    resized();
    repaint();
}

// Reloads the figures that come from the classifier and the hit database, from the timer and after
// a retrain, an import or a full clear. The assignments run in order, so if one source throws, the
// figures before it are new and the rest keep their previous values.
void LearningModelPanel::refreshData()
{
    try
    {
        auto& classifier = DrumMLClassifier::getInstance();
        // The categories are fetched afresh to name the custom rows and are not kept in
        // figures_.customCategories, which has its own refresh.
        figures_.rows = buildCategoryRows (classifier.getClassCounts(), classifier.getCustomCategoryCounts(),
                                           CustomCategoryManager::getInstance().getCategories());
        figures_.totalSamples = classifier.getTrainingSampleCount();
        figures_.modelReady = classifier.isModelTrained();
        figures_.statusText = classifier.getStatusText();
        figures_.points = buildFeaturePoints (LabeledHitDB::getInstance().getAllHits());
    }
    catch (...)
    {
        // Catches everything, so that a failing source costs one update and not the timer
        // callback; the next tick tries again.
        logLearningModel ("Exception in refreshData");
    }
    repaint();
}

// Neither lays out nor repaints; the caller does both, since the new count can move controls.
void LearningModelPanel::refreshCustomCategories()
{
    figures_.customCategories = CustomCategoryManager::getInstance().getCategories();
    logLearningModel ("Custom categories: " + juce::String ((int) figures_.customCategories.size()));
}

// Changes only the cached number, so the caller repaints. The count plays no part in the layout,
// which is why no resized() is needed for it.
void LearningModelPanel::refreshManualClassificationCount()
{
    figures_.manualClassificationCount = learningData::readManualClassificationCount();
    logLearningModel ("Manual classification count: " + juce::String (figures_.manualClassificationCount));
}

void LearningModelPanel::timerCallback()
{
    refreshData();
}

// Starts a training job and returns while it is pending. The button is the only sign of progress:
// it stays disabled until onRetrainComplete or the catch block below restores it, so each way out
// after disabling it must reach one of them.
void LearningModelPanel::onForceRetrain()
{
    logLearningModel ("Force retrain requested");
    const auto count = DrumMLClassifier::getInstance().getTrainingSampleCount();
    // 9 samples end here with a message, 10 go on to the training.
    if (count < minSamplesToRetrain)
    {
        showInfo ("Not Enough Data", "Need at least 10 training samples to train the model.\nCurrent samples: "
                                         + juce::String (count));
        return;
    }

    // Disabled before the job starts, so a second click cannot queue another training on top of
    // this one.
    forceRetrainButton_.setEnabled (false);
    forceRetrainButton_.setButtonText ("Retraining...");
    try
    {
        // The job captures a SafePointer instead of this, because the panel can be closed while
        // the training runs.
        runDetached (registry_, [self = juce::Component::SafePointer<LearningModelPanel> (this)]
                     {
                         auto& classifier = DrumMLClassifier::getInstance();
                         // Read again just before training, so the final message names the count
                         // at that moment and not the one checked at the click.
                         const auto samples = classifier.getTrainingSampleCount();
                         auto trained = false;
                         // A std::exception from the training only leaves trained false. The
                         // result is still posted below, which is what gives the user a message
                         // and the button back.
                         try
                         {
                             trained = classifier.trainModel();
                         }
                         catch (const std::exception& e)
                         {
                             logLearningModel ("Retraining failed: " + juce::String (e.what()));
                         }
                         // Components may be touched only on the message thread, so the outcome is
                         // posted there. The pointer is tested there too, where the panel cannot
                         // be deleted between the test and the call.
                         juce::MessageManager::callAsync ([self, samples, trained]
                                                          {
                                                              if (auto* panel = self.getComponent())
                                                                  panel->onRetrainComplete (samples, trained);
                                                          });
                     });
    }
    catch (const std::exception& e)
    {
        // The job did not start, so no onRetrainComplete will follow and the button has to be
        // restored here.
        logLearningModel ("Could not start the retraining: " + juce::String (e.what()));
        forceRetrainButton_.setEnabled (true);
        forceRetrainButton_.setButtonText ("Force Retrain Now");
    }
}

// Runs on the message thread when the training job has ended, whether it succeeded or not. The
// figures are refreshed before the message opens, so the panel behind it already shows the new
// state.
void LearningModelPanel::onRetrainComplete (int sampleCount, bool trained)
{
    forceRetrainButton_.setEnabled (true);
    forceRetrainButton_.setButtonText ("Force Retrain Now");
    refreshData();
    if (trained)
        showInfo ("Retrain Complete", "Model has been retrained with " + juce::String (sampleCount) + " samples.");
    else
        showWarning ("Retrain Failed", "The model could not be trained with " + juce::String (sampleCount) + " samples.");
}

// Shared by export and import; forSaving picks both the dialog mode and the method that receives
// the chosen file.
void LearningModelPanel::launchChooser (const juce::String& title, bool forSaving)
{
    // The chooser has to be a member: launchAsync returns at once, and a local object would be
    // destroyed while its dialog is still open. Assigning a new one destroys the chooser of an
    // earlier call.
    chooser_ = std::make_unique<juce::FileChooser> (title, juce::File(), "*.json", true);
    const auto flags = (forSaving ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode)
                       | juce::FileBrowserComponent::canSelectFiles;
    chooser_->launchAsync (flags,
                           [self = juce::Component::SafePointer<LearningModelPanel> (this), forSaving] (const juce::FileChooser& chooser)
                           {
                               const auto chosen = chooser.getResult();
                               // A cancelled dialog yields an empty File, and the panel may have
                               // been deleted in the meantime; both end here before a member is
                               // touched.
                               if (self == nullptr || chosen == juce::File())
                                   return;
                               if (forSaving)
                                   self->exportDatabaseTo (chosen);
                               else
                                   self->importDatabaseFrom (chosen);
                           });
}

void LearningModelPanel::onExportDatabase()
{
    launchChooser ("Export Database", true);
}

void LearningModelPanel::onImportDatabase()
{
    launchChooser ("Import Database", false);
}

// Reached only with a file the user picked. A failed export warns and returns, so the log and the
// message below appear only for success.
void LearningModelPanel::exportDatabaseTo (const juce::File& target)
{
    if (! LabeledHitDB::getInstance().exportTo (target))
    {
        showWarning ("Export Failed", "Could not export the database.");
        return;
    }
    logLearningModel ("Exported database to: " + target.getFullPathName());
    showInfo ("Export Complete", "Database exported to:\n" + target.getFullPathName());
}

// The refresh follows only a successful import and makes the counts and plotted points change at
// once instead of at the next tick.
void LearningModelPanel::importDatabaseFrom (const juce::File& source)
{
    if (! LabeledHitDB::getInstance().importFrom (source))
    {
        showWarning ("Import Failed", "Could not import the database.");
        return;
    }
    refreshData();
    logLearningModel ("Imported database from: " + source.getFullPathName());
    showInfo ("Import Complete", "Database imported successfully.");
}

// Asks before a destructive action and returns immediately; the action runs later from the
// dialog's callback. It takes the panel as an argument, so callers can pass lambdas that capture
// nothing and cannot hold a stale this.
void LearningModelPanel::confirm (const juce::String& startLine, const juce::String& title, const juce::String& message,
                                  const juce::String& confirmText, const juce::String& cancelLine,
                                  std::function<void (LearningModelPanel&)> action)
{
    logLearningModel (startLine);
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (confirmText)
                                      .withButton ("Cancel"),
                                  [self = juce::Component::SafePointer<LearningModelPanel> (this), cancelLine,
                                   action = std::move (action)] (int result)
                                  {
                                      // The button added first reports 1, so the confirm button
                                      // has to stay ahead of Cancel above. Any other result, or a
                                      // panel that no longer exists, skips the action and logs the
                                      // cancel line.
                                      if (result == 1 && self != nullptr)
                                          action (*self);
                                      else
                                          logLearningModel (cancelLine);
                                  });
}

// Like the two handlers after it, this only opens the question; the work is in the matching
// Confirmed method, which must not be reached without the user's consent.
void LearningModelPanel::onClear()
{
    confirm ("=== onClear START ===", "Clear All Training Data",
             "This will delete ALL training data and the trained model.\n\nThis action cannot be undone. Are you sure?",
             "Clear All", "Clear cancelled or panel destroyed", [] (LearningModelPanel& panel) { panel.clearAllConfirmed(); });
}

void LearningModelPanel::onClearManual()
{
    confirm ("=== onClearManual START ===", "Clear Manual Classifications",
             "This will remove ALL per-file category overrides.\n\nSamples will revert to automatic ML/rule-based "
             "classification.\nThis action cannot be undone.",
             "Clear All", "Clear manual cancelled", [] (LearningModelPanel& panel) { panel.clearManualConfirmed(); });
}

void LearningModelPanel::onClearCustom()
{
    confirm ("=== onClearCustom START ===", "Delete All Custom Categories",
             "This will delete ALL custom category definitions.\n\nSamples previously classified with custom "
             "categories will need to be reclassified.\nThis action cannot be undone.",
             "Delete All", "Clear custom cancelled", [] (LearningModelPanel& panel) { panel.clearCustomConfirmed(); });
}

// Clears the training data and reports by the list of files that could not be deleted, where an
// empty list means success.
void LearningModelPanel::clearAllConfirmed()
{
    logLearningModel ("User confirmed clear - clearing all data");
    const auto notDeleted = learningData::clearAllTrainingData();
    // Done before the result is examined, so that after a partial clear the panel shows what the
    // classifier and the database still hold.
    refreshData();
    if (notDeleted.isEmpty())
    {
        logLearningModel ("=== All training data cleared successfully ===");
        return;
    }
    // One path per line: with two files left over, the dialog lists both and the log reports "2
    // file(s)".
    juce::StringArray paths;
    for (const auto& file : notDeleted)
        paths.add (file.getFullPathName());
    showWarning ("Clear Failed", "Could not delete:\n" + paths.joinIntoString ("\n"));
    logLearningModel ("=== Training data not cleared: " + juce::String (notDeleted.size()) + " file(s) could not be deleted ===");
}

void LearningModelPanel::clearManualConfirmed()
{
    logLearningModel ("Clearing all manual classifications");
    const auto cleared = learningData::clearManualClassifications (bus_);
    if (cleared)
        logLearningModel ("Cleared sampleClassifications and folderClassifications from settings");
    // The count is read back instead of being set to 0, so a failed save does not make the tab
    // claim that the entries are gone.
    refreshManualClassificationCount();
    repaint();
    if (! cleared)
    {
        showWarning ("Clear Failed", "Could not save the settings file:\n" + getSettingsFile (".settings").getFullPathName());
        logLearningModel ("=== Manual classifications not cleared: the settings file could not be saved ===");
        return;
    }
    showInfo ("Done", "All manual classifications have been cleared.\n\nRestart the app or reload folders to see "
                      "samples revert to auto-classification.");
    logLearningModel ("=== Manual classifications cleared successfully ===");
}

// Deletes the custom categories and reloads the list before reporting, whatever the result, so the
// table matches what the manager holds.
void LearningModelPanel::clearCustomConfirmed()
{
    logLearningModel ("Deleting all custom categories");
    const auto deleted = learningData::deleteAllCustomCategories();
    // The order is needed: the layout uses the reloaded count, and the repaint then draws the
    // table next to controls that have already moved. The count rows of the Status figures are not
    // rebuilt here and follow at the next timer tick.
    refreshCustomCategories();
    resized();
    repaint();
    if (! deleted)
    {
        showWarning ("Delete Failed", "Could not delete:\n" + CustomCategoryManager::getConfigFile().getFullPathName());
        logLearningModel ("=== Custom categories not deleted ===");
        return;
    }
    showInfo ("Done", "All custom categories have been deleted.\n\nRestart the app or reload folders to see the changes.");
    logLearningModel ("=== Custom categories cleared successfully ===");
}

} // namespace tx5
