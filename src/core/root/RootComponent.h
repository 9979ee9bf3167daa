#pragma once

#include "core/DebugConsole.h"
#include "core/DelayedCalls.h"
#include "core/InstanceServices.h"
#include "core/MentorNudge.h"
#include "core/MultiLogger.h"
#include "core/NotificationButton.h"
#include "core/Tx5LookAndFeel.h"
#include "core/UpdateDialog.h"
#include "core/WindowButtons.h"
#include "core/root/SliceHandOff.h"
#include "editor/WaveEditorView.h"
#include "pages/browser/SampleBrowserPage.h"
#include "pages/preview/WavePreviewPage.h"
#include "pages/shell/CommunityPage.h"
#include "pages/shell/InitialPage.h"
#include "pages/shell/ProcessingPage.h"
#include "pages/smode/SModePage.h"
#include "variation/EngineLabPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tx5
{

class EventBus;
class FullSongSeparationService;
class ProcessingCoordinatorService;
class ServiceRegistry;
class SModeService;
struct PluginUiState;

/** The one top-level component: owns the ten pages and shows one at a time, the debug navigation list
    and console, and the logger that feeds the console. Its pages use the instance's services it is built
    with, and it keeps only that instance's page record. Message thread only, but for the atomic flags. */
class RootComponent final : public juce::Component,
                            public juce::DragAndDropContainer,
                            public juce::FileDragAndDropTarget,
                            private juce::Timer
{
public:
    /** The browser keeps its edits in instanceEdits when given (an instance that outlives its window). */
    explicit RootComponent (const InstanceServices& services, EditedSamples* instanceEdits = nullptr);
    ~RootComponent() override;

    enum Page
    {
        initialPage = 0,
        previewPage,
        processingPage,
        browserPage,
        editorPage,
        engineLabPage,
        juceEditorPage,
        communityPage,
        mentorPage,
        smodePage,
        numPages
    };

    /** Called by the owner right after construction, before the root component is shown. */
    void attachEventBus();

    /** The one operation that changes the page. */
    void switchTo (int index);

    int getCurrentPage() const { return currentPage_; }
    int getPreviousPage() const { return previousPage_; }
    bool isDebugModeOn() const { return debugMode_; }
    juce::Component* getPage (int index) const;

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** The F1 counting window ended before the tenth press. */
    void timerCallback() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** A drag whose pointer left the window: a tile's sound goes on as the system's drag, as a copy. */
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    /** The drag-out rule: a description object with a non-empty "file" leaves the window as a copy. */
    static bool filesForExternalDrag (const juce::var& description, juce::StringArray& files, bool& canMoveFiles);

    // Workflows from the home page to the browser. Message thread.

    /** One file accepted by the home page: separation, preview or S-Mode by the home page's mode. */
    void startWorkflowForFile (const juce::File& file);
    /** Several files accepted by the home page. */
    void startBatchForFiles (const juce::Array<juce::File>& files);
    /** The stem selection dialog's answer for a song. */
    void onStemSelectionAnswer (const juce::File& song, bool proceed, bool wants808s);
    /** The wave preview page exported its locked selection: hand it to the processing coordinator. */
    void onExportSelection (const juce::File& exported);

    /** Asks for a samples folder, loads it into the browser, then asks for one file in it to preview. */
    void openSamplesFolder();
    /** What the two choosers of openSamplesFolder do with their results. */
    void samplesFolderChosen (const juce::File& folder);
    void previewFileChosen (const juce::File& file);

    // Message-thread halves of the bus subscriptions.
    void handleProcessingProgress (const juce::var& payload);
    void handleProcessingResult (const juce::var& payload);
    void handleProcessingViz (const juce::var& payload);
    void handleProcessingError (const juce::var& payload);
    void handleSeparationProgress (int percent);
    void handleSeparationMessage (const juce::String& message);
    void handleSeparationComplete (const juce::String& drumStemPath);
    void handleSeparationError (const juce::String& error);

    int getCurrentProcessMode() const { return currentProcessMode_; }
    bool isDrumStemFromSeparation() const { return drumStemFromSeparation_; }
    bool isUiStateReady() const { return uiStateReady_; }
    /** Calls this root component has scheduled to run after a delay and not run yet. */
    int getPendingDelayedCalls() const { return delayedCalls_.pendingCount(); }
    /** The update dialog for the check's answer, or the box with the running version when no update is
        known. The notification button's click action. */
    void showUpdateDialog();
    NotificationButton& getNotificationButton() { return notificationButton_; }

    // Window buttons and the mentor hint.
    ExitButton& getExitButton() { return exitButton_; }
    PinButton& getPinButton() { return pinButton_; }
    SettingsButton& getSettingsButton() { return settingsButton_; }
    DragButton& getDragButton() { return dragButton_; }
    MentorButton& getMentorButton() { return mentorButton_; }
    MentorNudge* getMentorNudge() const { return mentorNudge_.get(); }
    NudgeTimer& getNudgeTimer() { return nudgeTimer_; }
    bool isNudgeDismissed() const { return nudgeDismissed_; }
    CommunityPage& getCommunityPage() { return community_; }

    /** Opens the tutorial at the lesson that fits the page on screen, and ends the hints. */
    void openMentorForCurrentPage();
    /** The tutorial section id for a page. */
    juce::String mentorSectionForPage (int page) const;

    static constexpr int firstNudgeDelayMs = 60000;
    static constexpr int nudgeIntervalMs = 180000;
    static constexpr int nudgeVisibleMs = 8000;
    /** How long a shown hint stays; tests shorten it. */
    int nudgeHideDelayMs_ = nudgeVisibleMs;
    UpdateDialog* getUpdateDialog() const { return updateDialog_.get(); }

    /** The id of the subscription held for a topic, 0 when none. */
    std::uint64_t getSubscriptionId (const std::string& topic) const;

    /** Delay between the supervision phase's end and the switch to the browser. */
    static constexpr int supervisionSwitchDelayMs = 1000;

    // Batch workflows. Message thread.

    /** The stem selection dialog's answer for a batch of songs. */
    void onBatchStemSelectionAnswer (const juce::Array<juce::File>& songs, bool proceed, bool wants808s);
    void dispatchBatchSeparation (const juce::Array<juce::File>& songs);
    /** The preview page's batch export: slices the items one after another. */
    void startBatchFinalProcessing (const std::vector<WavePreviewPage::BatchExportItem>& items);
    /** Copies every item's slices into one folder named after the run and opens it in the browser by song. */
    void combineBatchResults();
    const std::vector<WavePreviewPage::BatchExportItem>& getBatchItems() const { return batchItems_; }
    int getBatchIndex() const { return batchIndex_; }
    /** The combined folder of the last batch, once made. */
    const juce::File& getBatchCombinedFolder() const { return batchCombinedFolder_; }
    /** Delay between two batch slicing jobs. */
    static constexpr int batchJobGapMs = 200;

    /** Set and cleared by the batch workflows; the main window reads them before closing. */
    std::atomic<bool> batchSeparationActive_ { false };
    std::atomic<bool> batchFinalActive_ { false };

    static constexpr int navColumnWidth = 180;
    static constexpr int consoleHeight = 180;
    static constexpr int navRowHeight = 26;

private:
    class NavModel final : public juce::ListBoxModel
    {
    public:
        explicit NavModel (RootComponent& owner);

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        RootComponent& owner_;
        juce::StringArray names_;
    };

    void toggleDebugMode();
    void subscribe (const std::string& topic, std::function<void (const juce::var&)> handler);
    void unsubscribeAll();
    void handleNavigate (const juce::var& payload);
    void installPageCallbacks();
    void installWorkflowCallbacks();

    /** Runs body on the message thread later, unless this root component is gone by then. Message thread. */
    void post (std::function<void()> body);
    /** Subscribes a topic whose handler copies what it needs on the publisher's thread (makeCall) and
        runs the returned call on the message thread while this root component lives. */
    void subscribePosted (const std::string& topic, std::function<std::function<void()> (const juce::var&)> makeCall);
    void subscribeSeparationTopics();
    void subscribeUpdateAvailable();
    void subscribeProcessingTopics();
    void applySavedUiState (PluginUiState& state);
    void resumeFullSongSeparation();
    FullSongSeparationService* fullSongService();
    ProcessingCoordinatorService* processingCoordinator() const;
    void showWorkflowWarning (const juce::String& title, const juce::String& text);

    // Hand-offs to the wave preview page.
    void installPreviewCallbacks();
    void installEditorCallbacks();
    /** The editor pages' hand-back: the browser takes an edit of one of its samples, then the page changes. */
    void editsApplied (const juce::AudioBuffer<float>& edited, const juce::String& samplePath, int sampleIndex,
                       int nextPage);
    void openInPreview (const juce::File& file);
    void openAllInPreview (const juce::Array<juce::File>& files);
    SliceHandOffInput readPreviewHandOff();

    // Bodies that later workflows fill: S-Mode, batches, updates, the wave editor, the host's restore.
    void startSModeWorkflow (const juce::File& file);
    void handleBatchSeparationComplete (const juce::Array<juce::File>& drumStems);
    void handleUpdateAvailable();
    UpdateCheckService* updateCheckService() const;
    void updateNowChosen();
    void updateLaterChosen();
    void closeUpdateDialog();
    void handleWaveEditorOpen (const juce::File& file, int index);
    void handleStateRestored();
    /** Loads the stems of the session the host restored, or re-separates its source; false when neither can start.
        While a separation runs the session waits for its end (pendingSMode stays set). */
    bool restorePendingSModeSession (PluginUiState& state);
    void subscribeRestoreHandlers();
    /** A restore that came while an S-Mode separation ran is applied once that separation has ended. */
    void applyRestoreHeldBackBySeparation();

    // The S-Mode session: start, ready, failure, Back, reconnect and the reset on returning home.
    SModeService* lookUpSModeService() const;
    SModeService* liveSModeSession() const;
    void removeSubscription (const std::string& topic);
    void removeSModeWorkflowSubscriptions();
    void showSModeSession();
    void handleSModeWorkflowReady();
    void handleSModeWorkflowError (const juce::String& error);
    void resetSModeOnBack();
    void reconnectSModeSession();
    void resetSModeOnReturnHome();
    std::unique_ptr<juce::Component> makeMentorPage();
    void addWindowButtons();
    void mentorButtonClicked();
    void nudgeTick();
    void layoutWindowButtons();
    void saveUiState();
    PluginUiState* pluginUiState() const;
    juce::FileDragAndDropTarget* homePageDropTarget();

    const InstanceServices services_; // first: the pages are built with it
    EditedSamples* const instanceEdits_;
    NavModel navModel_ { *this };
    juce::ListBox navList_ { "Pages" };
    juce::Component pagesContainer_;

    // The pages by index.
    InitialPage initial_ { services_.registry };
    WavePreviewPage preview_ { services_ };
    ProcessingPage processing_ { services_.registry };
    SampleBrowserPage browser_ { services_, instanceEdits_ };
    WaveEditorView editorView_ { services_.registry };
    WaveEditorView juceEditor_ { services_.registry };
    EngineLabPage engineLab_ { services_ };
    CommunityPage community_;
    std::unique_ptr<juce::Component> mentor_;
    SModePage smodePage_ { services_ };

    DebugConsole debugConsole_;
    std::unique_ptr<MultiLogger> multiLogger_;
    bool debugMode_ = false;
    int f1PressCount_ = 0;
    int f1WindowMs_ = 4000;
    Tx5LookAndFeel lookAndFeel_;
    ExitButton exitButton_;
    PinButton pinButton_;
    SettingsButton settingsButton_;
    DragButton dragButton_;
    MentorButton mentorButton_;
    std::unique_ptr<MentorNudge> mentorNudge_;
    NudgeTimer nudgeTimer_;
    NotificationButton notificationButton_;
    std::unique_ptr<UpdateDialog> updateDialog_;
    juce::Component::SafePointer<juce::Component> settingsWindow_; // its panels use this instance's services

    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>> (true);
    bool uiStateReady_ = false;
    /** Restored folders that were not there to load (a drive not mounted): saved again until another loads. */
    juce::String unloadedFolder_, unloadedLibraryFolder_;
    /** Loads a restored browser or library folder, or keeps its path when it is not there. */
    void loadRestoredFolder (bool libraryMode, const juce::String& path);
    bool nudgeDismissed_ = false;
    int previousPage_ = 0;
    int currentPage_ = 0;
    EventBus* bus_ = nullptr;
    ServiceRegistry* registry_ = nullptr;
    std::map<std::string, std::uint64_t> subscriptionIds_;

    // Workflow state.
    int currentProcessMode_ = 1;
    bool drumStemFromSeparation_ = false;
    FullSongSeparationService* fullSongService_ = nullptr;
    SModeService* smodeService_ = nullptr;
    std::unique_ptr<juce::FileChooser> folderChooser_;
    std::unique_ptr<juce::FileChooser> fileChooser_;
    std::vector<WavePreviewPage::BatchExportItem> batchItems_;
    int batchIndex_ = 0;
    std::vector<juce::String> batchOutputDirs_;
    juce::File batchCombinedFolder_;

    void processNextBatchFile();
    void onBatchFileProcessed (const juce::File& outputDir);

    DelayedCalls delayedCalls_; // last: its calls are cancelled before anything they use goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootComponent)
};

} // namespace tx5
