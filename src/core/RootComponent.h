#pragma once

#include "core/DebugConsole.h"
#include "core/MultiLogger.h"
#include "core/PlaceholderPage.h"
#include "core/Tx5LookAndFeel.h"
#include "pages/browser/SampleBrowserPage.h"
#include "pages/shell/InitialPage.h"
#include "pages/preview/WavePreviewPage.h"
#include "pages/shell/ProcessingPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tx5
{

class EventBus;
class ServiceRegistry;
struct PluginUiState;

/** The one top-level component: owns the ten pages and shows one at a time, the debug navigation list
    and console, and the logger that feeds the console. Message thread only, but for the atomic flags. */
class RootComponent final : public juce::Component,
                            public juce::DragAndDropContainer,
                            public juce::FileDragAndDropTarget,
                            private juce::Timer
{
public:
    RootComponent();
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

    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;

    /** The drag-out rule: a description object with a non-empty "file" leaves the window as a copy. */
    static bool filesForExternalDrag (const juce::var& description, juce::StringArray& files, bool& canMoveFiles);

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
    std::unique_ptr<juce::Component> makeMentorPage();
    void saveUiState();
    PluginUiState* pluginUiState() const;
    juce::FileDragAndDropTarget* homePageDropTarget();

    NavModel navModel_ { *this };
    juce::ListBox navList_ { "Pages" };
    juce::Component pagesContainer_;

    // The pages by index. A page whose class is not built yet is a placeholder, each swapped here for it.
    InitialPage initial_;
    WavePreviewPage preview_;
    ProcessingPage processing_;
    SampleBrowserPage browser_;
    PlaceholderPage editorView_ { "Editor" };
    PlaceholderPage juceEditor_ { "JUCE Editor" };
    PlaceholderPage engineLab_ { "Engine Lab" };
    PlaceholderPage community_ { "Community" };
    std::unique_ptr<juce::Component> mentor_;
    PlaceholderPage smodePage_ { "S-Mode" };

    DebugConsole debugConsole_;
    std::unique_ptr<MultiLogger> multiLogger_;
    bool debugMode_ = false;
    int f1PressCount_ = 0;
    int f1WindowMs_ = 4000;
    Tx5LookAndFeel lookAndFeel_;

    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>> (true);
    bool uiStateReady_ = false;
    int previousPage_ = 0;
    int currentPage_ = 0;
    EventBus* bus_ = nullptr;
    ServiceRegistry* registry_ = nullptr;
    std::map<std::string, std::uint64_t> subscriptionIds_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RootComponent)
};

} // namespace tx5
