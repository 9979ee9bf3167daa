/*
 * Builds the top-level component, keeps its pages as children of one container and moves between
 * them. The constructor adds the pages in index order, subscribes to the bus, shows the home page
 * or an S-Mode session that already holds audio, and schedules two delayed calls. Page callbacks,
 * navigation messages and the debug list lead to switchTo, which keeps the page history, stops
 * browser work and saves the page record. Bus handlers share the alive_ flag, which the destructor
 * clears before it unsubscribes. The rest lays out the window, counts F1 presses and passes file
 * drags in and out.
 */
#include "core/root/RootComponent.h"

#include "core/DebugMode.h"
#include "core/EventBus.h"
#include "core/LogFile.h"
#include "core/PluginUiState.h"
#include "core/ServiceRegistry.h"
#include "pages/shell/MentorPage.h"
#include "pages/shell/MentorService.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

const char* yesNo (bool value)
{
    return value ? "YES" : "NO";
}

constexpr int pageInset = 4;
constexpr int processingGifPreloadDelayMs = 300;
constexpr int smodeReconnectDelayMs = 100;

/** The looks of the root components alive, in the order they came (message thread): the process-wide
    default look is the newest one's, and goes back to the one before when that root goes. */
std::vector<juce::LookAndFeel*>& liveRootLooks()
{
    static std::vector<juce::LookAndFeel*> looks;
    return looks;
}

// Does no harm for a look that was never added, so the constructor's catch blocks can call it at
// whatever point the failure came. With roots A then B open, closing B makes A's look the default
// again, while closing A first leaves B's in place. After the last one, null brings back JUCE's
// own default.
void forgetRootLook (juce::LookAndFeel& look)
{
    auto& looks = liveRootLooks();
    looks.erase (std::remove (looks.begin(), looks.end(), &look), looks.end());
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &look)
        juce::LookAndFeel::setDefaultLookAndFeel (looks.empty() ? nullptr : looks.back());
}

// Removal order of every topic the root component may hold.
constexpr const char* subscriptionRemovalOrder[] = {
    "ui.navigate",
    "wave_editor.open",
    "processing.viz",
    "processing.progress",
    "processing.result",
    "processing.error",
    "fullSong.separation.progress",
    "fullSong.separation.message",
    "fullSong.separation.complete",
    "smode.separation.progress",
    "smode.separation.message",
    "fullSong.separation.error",
    "fullSong.separation.batch.complete",
    "update.available",
    "state.restored",
    "smode.workflow.ready",
    "smode.workflow.error",
};
} // namespace

// The names stand in the order of the Page enum, because a row number is used directly as a page
// index: row 3 is "Browser" and browserPage is 3.
RootComponent::NavModel::NavModel (RootComponent& owner)
    : owner_ (owner),
      names_ ({ "Initial", "Preview", "Processing", "Browser", "Editor", "Engine Lab", "JUCE Editor", "Community", "Mentor",
                "S-Mode" })
{
}

int RootComponent::NavModel::getNumRows()
{
    return names_.size();
}

void RootComponent::NavModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    g.fillAll (selected ? juce::Colour (0xff555555) : juce::Colour (0x00000000));
    // JUCE may ask for rows past the end of the list to fill the visible area; those get the
    // background only.
    if (juce::isPositiveAndBelow (row, names_.size()))
    {
        g.setColour (juce::Colour (0xffffffff));
        g.drawText (names_[row], 6, 0, width - 12, height, juce::Justification::centredLeft, true);
    }
}

void RootComponent::NavModel::selectedRowsChanged (int lastRowSelected)
{
    // With nothing selected the row is -1, which switchTo rejects by its range check.
    owner_.switchTo (lastRowSelected);
}

RootComponent::RootComponent (const InstanceServices& services, EditedSamples* instanceEdits)
    : services_ (services), instanceEdits_ (instanceEdits)
{
    registry_ = services_.registry;
    bus_ = services_.bus;

    try
    {
        setWantsKeyboardFocus (true);
        grabKeyboardFocus();

        // The look joins the list before it becomes the default, so forgetRootLook can fall back
        // to it when a newer root goes.
        liveRootLooks().push_back (&lookAndFeel_);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel_);

        addAndMakeVisible (navList_);
        navList_.setModel (&navModel_);
        navList_.setRowHeight (navRowHeight);
        navList_.setVisible (debugMode_);

        addAndMakeVisible (pagesContainer_);
        pagesContainer_.addAndMakeVisible (initial_);
        pagesContainer_.setWantsKeyboardFocus (false);
        // Child order is the page index, since getPage and switchTo address pages by their
        // position in the container. With initial_ at 0, this list fills 1 to 7 (preview to
        // community), the mentor page takes 8 and S-Mode 9. A page added elsewhere shifts all
        // those after it.
        for (auto* page : std::initializer_list<juce::Component*> { &preview_, &processing_, &browser_, &editorView_, &engineLab_,
                                                                    &juceEditor_, &community_ })
            pagesContainer_.addChildComponent (page);

        mentor_ = makeMentorPage();
        pagesContainer_.addChildComponent (mentor_.get());

        if (bus_ != nullptr)
        {
            subscribe ("ui.navigate", [this] (const juce::var& payload) { handleNavigate (payload); });
            subscribeSeparationTopics();
        }

        if (registry_ != nullptr)
            resumeFullSongSeparation();

        // Must come before the switch below: with only nine children in the container, switchTo
        // would reject index 9.
        pagesContainer_.addChildComponent (smodePage_);
        smodePage_.onBack = [this] { resetSModeOnBack(); };

        if (auto* session = liveSModeSession())
        {
            log (juce::String::fromUTF8 ("[RootComponent] S-Mode already active with audio \xe2\x80\x94 restoring UI"));
            // The session lives in the registry's service and not in this component, so a newly
            // built root can pick it up with its stems already loaded.
            smodeService_ = session;
            smodePage_.onStemsReady (session);
            switchTo (smodePage);
        }
        else
        {
            log ("[RootComponent] Switching to initial page");
            switchTo (initialPage);
        }

        addWindowButtons();

        addAndMakeVisible (notificationButton_);
        notificationButton_.onClick = [this]
        {
            log ("[RootComponent] NotificationButton clicked");
            showUpdateDialog();
        };

        if (bus_ != nullptr)
            subscribeUpdateAvailable();

        addChildComponent (debugConsole_);
        multiLogger_ = std::make_unique<MultiLogger> (debugConsole_);
        log ("[MainWindow] MultiLogger set. Log file: " + getLogFile().getFullPathName());

        installPageCallbacks();
        browser_.logMLStatus();

        // Preloading waits until the constructor has returned, so it does not hold up the building
        // of the window. The reconnect scheduled after it has the shorter delay (100 ms against
        // 300 ms) and is due first.
        delayedCalls_.callAfter (processingGifPreloadDelayMs,
                                 [this]
                                 {
                                     log ("[RootComponent] Deferred: preloading ProcessingPage GIF...");
                                     processing_.preloadGifBackground();
                                     log ("[RootComponent] Deferred: ProcessingPage GIF preloaded");
                                 });
        delayedCalls_.callAfter (smodeReconnectDelayMs, [this] { reconnectSModeSession(); });

        log ("[RootComponent] Constructor SUCCESS");
    }
    catch (const std::exception& e)
    {
        log ("[RootComponent] EXCEPTION in constructor: " + juce::String (e.what()));
        // A constructor that throws never reaches its destructor, so the look has to be withdrawn
        // here, or the process-wide default would point into a destroyed object.
        forgetRootLook (lookAndFeel_);
        throw;
    }
    catch (...)
    {
        log ("[RootComponent] UNKNOWN EXCEPTION in constructor");
        forgetRootLook (lookAndFeel_);
        throw;
    }
}

RootComponent::~RootComponent()
{
    log ("[RootComponent] Destructor - saving UI state and unsubscribing bus handlers");
    delete settingsWindow_.getComponent(); // an open settings window must not outlive this instance's services
    // Saved while the pages still hold their folders and the page indices are intact.
    saveUiState();
    if (auto* state = pluginUiState())
        log ("[RootComponent] UI state saved: page=" + juce::String (state->currentPage) + " folder=" + state->loadedFolder
             + " libraryMode=" + (state->libraryMode ? "YES" : "NO") + " libraryFolder=" + state->libraryFolder);
    // Another root component (another plug-in editor) may have installed its own meanwhile; while one is
    // open, its pages keep their look.
    forgetRootLook (lookAndFeel_);
    // Cleared before unsubscribing, so a handler the bus still calls from here on finds the flag
    // false and does nothing.
    alive_->store (false);
    stopTimer();
    unsubscribeAll();
    log ("[RootComponent] Destructor complete");
    multiLogger_.reset(); // before the console it writes to
    navList_.setModel (nullptr);
}

// The page is built from references to both the service and the bus, so both must be there.
// Otherwise a plain component takes its place, which keeps index 8 filled and S-Mode at 9.
std::unique_ptr<juce::Component> RootComponent::makeMentorPage()
{
    auto* service = registry_ != nullptr ? registry_->getAs<MentorService> ("mentor") : nullptr;
    if (service != nullptr && bus_ != nullptr)
        return std::make_unique<MentorPage> (*service, *bus_);

    log ("[RootComponent] WARNING: MentorService not registered - mentor page will be empty placeholder");
    return std::make_unique<juce::Component> ("Mentor");
}

void RootComponent::installPageCallbacks()
{
    initial_.onShowProcessing = [this] { switchTo (processingPage); };
    initial_.onGoToBrowser = [this] { switchTo (browserPage); };
    initial_.onBrowseLibrary = [this]
    {
        browser_.enterLibraryMode();
        switchTo (browserPage);
    };
    initial_.onOpenCommunity = [this]
    {
        log ("[Navigation] Opening Community Hub from Initial page");
        switchTo (communityPage);
    };
    community_.onBack = [this]
    {
        log ("[Navigation] Returning from Community Hub to previous page");
        // Read at the time of the click: opened from the browser (3), the community page finds
        // previousPage_ at 3 and returns there.
        switchTo (previousPage_);
    };
    processing_.onHome = [this] { switchTo (previewPage); };
    browser_.onHome = [this] { switchTo (initialPage); };
    installEditorCallbacks();
    installWorkflowCallbacks();
}

// Needs a non-null bus_. The wrapper holds its own share of alive_, so the flag can still be read
// after this component is gone. A topic has one id in the map: subscribing again replaces the
// stored id without unsubscribing the old one, so call removeSubscription first when the topic may
// be held.
void RootComponent::subscribe (const std::string& topic, std::function<void (const juce::var&)> handler)
{
    subscriptionIds_[topic] = bus_->subscribe (topic,
                                               [alive = alive_, handler = std::move (handler)] (const juce::var& payload)
                                               {
                                                   if (alive->load())
                                                       handler (payload);
                                               });
}

void RootComponent::unsubscribeAll()
{
    if (bus_ == nullptr)
        return;

    // Only topics named in the array are unsubscribed, and the map is cleared afterwards, so a
    // newly subscribed topic must be added to the array too. An id of 0 means no subscription is
    // held.
    for (const auto* topic : subscriptionRemovalOrder)
    {
        const auto it = subscriptionIds_.find (topic);
        if (it != subscriptionIds_.end() && it->second != 0)
            bus_->unsubscribe (topic, it->second);
    }
    subscriptionIds_.clear();
}

// Knows two targets, "mentor" and "back"; other text is logged and changes nothing.
void RootComponent::handleNavigate (const juce::var& payload)
{
    const auto target = payload.toString();
    log ("[Navigation] ui.navigate received: " + target);
    if (target == "mentor")
        switchTo (mentorPage);
    else if (target == "back")
        switchTo (previousPage_);
}

juce::Component* RootComponent::getPage (int index) const
{
    return pagesContainer_.getChildComponent (index);
}

// An index outside the container's children is logged and ignored. History moves only on a real
// change: from 0, switchTo(3) gives previous 0 and current 3, and a second switchTo(3) leaves both
// alone, so "back" still leads to 0. As going back is itself a switch, repeated "back" alternates
// between two pages.
void RootComponent::switchTo (int index)
{
    log ("[Navigation] switchTo(" + juce::String (index) + ") called, from page " + juce::String (currentPage_));

    const auto pageCount = pagesContainer_.getNumChildComponents();
    if (index < 0 || index >= pageCount)
    {
        log ("[Navigation] IGNORED invalid index " + juce::String (index) + " (valid range: 0-" + juce::String (pageCount - 1)
             + ")");
        return;
    }

    if (index != currentPage_)
    {
        previousPage_ = currentPage_;
        currentPage_ = index;
        log ("[Navigation] Updated history: previousPage=" + juce::String (previousPage_)
             + ", currentPage=" + juce::String (currentPage_));
    }

    // Read before the visibility loop below, while it still tells whether the browser is the page
    // being left.
    const auto browserVisible = browser_.isVisible();
    log (juce::String ("[Navigation] browserVisible=") + yesNo (browserVisible) + " targetNotBrowser=" + yesNo (index != browserPage));
    if (browserVisible && index != browserPage)
    {
        log ("[Navigation] Leaving Sample Browser - stopping background work");
        browser_.stopBackgroundWork();
    }

    // Runs after the history update, because the reset compares previousPage_ with currentPage_ to
    // decide whether to keep a session.
    if (index == initialPage)
        resetSModeOnReturnHome();

    for (int i = 0; i < pageCount; ++i)
        pagesContainer_.getChildComponent (i)->setVisible (i == index);

    // Selecting a new row calls back through NavModel into switchTo with the same index. That
    // inner call finds the history up to date and the row already selected, so it goes no deeper.
    navList_.selectRow (index);

    // The flag starts false, which keeps page switches made during start-up from overwriting the
    // record saved by an earlier editor.
    if (uiStateReady_ && pluginUiState() != nullptr)
        saveUiState();

    log ("[Navigation] switchTo(" + juce::String (index) + ") completed");
}

PluginUiState* RootComponent::pluginUiState() const
{
    // The plug-in editor's instance's record; null in the program.
    return services_.uiState;
}

void RootComponent::saveUiState()
{
    auto* state = pluginUiState();
    if (state == nullptr)
        return;

    state->currentPage = currentPage_;
    state->previousPage = previousPage_;
    // A default File means no folder is loaded; the path that could not be restored is then
    // written again, so it is not lost from the record.
    const auto shownOr = [] (const juce::File& shown, const juce::String& unloaded)
    {
        return shown != juce::File() ? shown.getFullPathName() : unloaded;
    };
    state->loadedFolder = shownOr (browser_.getCurrentFolder(), unloadedFolder_);
    state->libraryMode = browser_.isLibraryMode();
    state->libraryFolder = shownOr (browser_.getCurrentLibraryFolder(), unloadedLibraryFolder_);
    state->saved = true;
}

// Ten F1 presses within one window of f1WindowMs_ (4000 ms) toggle debug mode. The window starts
// at the first press and later presses do not extend it. Presses one to nine return false, leaving
// the key unconsumed; the tenth returns true.
bool RootComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::F1Key)
        return false;

    if (f1PressCount_ == 0)
        startTimer (f1WindowMs_);
    ++f1PressCount_;

    if (f1PressCount_ < 10)
        return false;

    f1PressCount_ = 0;
    stopTimer();
    toggleDebugMode();
    return true;
}

void RootComponent::timerCallback()
{
    f1PressCount_ = 0;
    // A JUCE timer repeats until stopped, and this one is meant to fire once per window.
    stopTimer();
}

void RootComponent::toggleDebugMode()
{
    debugMode_ = ! debugMode_;
    debugModeFlag().exchange (debugMode_);
    navList_.setVisible (debugMode_);
    debugConsole_.setVisible (debugMode_);
    // Comes last, since the layout reads debugMode_ and the list's visibility, both set above.
    resized();
}

// Cuts the console strip off the bottom first, then the list column off the left, and leaves the
// rest to the pages. In debug mode at 1000 x 700, the strip is 180 high, the list gets 172 x 512
// at (4, 4) and the pages 812 x 512 at (184, 4). The jmin and jmax calls keep sizes from going
// negative in a tiny window.
void RootComponent::resized()
{
    auto work = getLocalBounds();
    const auto consoleStrip = work.removeFromBottom (debugMode_ ? juce::jmin (consoleHeight, work.getHeight()) : 0);

    if (navList_.isVisible())
    {
        const auto column = work.removeFromLeft (juce::jmin (work.getWidth(), navColumnWidth));
        navList_.setBounds (column.getX() + pageInset, column.getY() + pageInset, juce::jmax (0, column.getWidth() - 2 * pageInset),
                            juce::jmax (0, column.getHeight() - 2 * pageInset));
    }
    else
    {
        navList_.setBounds ({});
    }

    pagesContainer_.setBounds (work.getX() + pageInset, work.getY() + pageInset, juce::jmax (0, work.getWidth() - 2 * pageInset),
                               juce::jmax (0, work.getHeight() - 2 * pageInset));

    layoutWindowButtons();

    const auto pageBounds = pagesContainer_.getLocalBounds();
    // Hidden pages are sized as well, so switchTo only has to change visibility.
    for (auto* page : pagesContainer_.getChildren())
        page->setBounds (pageBounds);

    debugConsole_.setBounds (consoleStrip);
}

// Null on every page but the home page, which is how the four drag methods below ignore files
// dragged over other pages.
juce::FileDragAndDropTarget* RootComponent::homePageDropTarget()
{
    return currentPage_ == initialPage ? &initial_ : nullptr;
}

bool RootComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    auto* home = homePageDropTarget();
    if (home == nullptr)
        return false;
    log ("[RootComponent] isInterestedInFileDrag called - forwarding to InitialPage");
    return home->isInterestedInFileDrag (files);
}

void RootComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    if (auto* home = homePageDropTarget())
    {
        log ("[RootComponent] fileDragEnter called - forwarding to InitialPage");
        home->fileDragEnter (files, x, y);
    }
}

void RootComponent::fileDragExit (const juce::StringArray& files)
{
    if (auto* home = homePageDropTarget())
    {
        log ("[RootComponent] fileDragExit called - forwarding to InitialPage");
        home->fileDragExit (files);
    }
}

void RootComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (auto* home = homePageDropTarget())
    {
        log ("[RootComponent] filesDropped called - forwarding to InitialPage");
        home->filesDropped (files, x, y);
    }
}

// A description that is not an object, or has an empty "file", returns false and leaves both
// outputs untouched. Otherwise exactly one path is added, and canMoveFiles is false so that the
// receiver may not take the original away.
bool RootComponent::filesForExternalDrag (const juce::var& description, juce::StringArray& files, bool& canMoveFiles)
{
    const auto path = description.isObject() ? description["file"].toString() : juce::String();
    if (path.isEmpty())
        return false;

    files.add (path);
    canMoveFiles = false;
    return true;
}

bool RootComponent::shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                                          juce::StringArray& files, bool& canMoveFiles)
{
    // Works on local copies, so the caller's list and flag change only when the drag is accepted.
    // Paths that are not absolute skip the edit lookup, because juce::File expects an absolute
    // path.
    juce::StringArray outgoing;
    bool canMove = false;
    if (! filesForExternalDrag (details.description, outgoing, canMove))
        return false;

    // The description names the sample; what leaves the window is the sound it plays, its edit while it has one.
    for (auto& path : outgoing)
        if (juce::File::isAbsolutePath (path))
            path = browser_.getEditedSamples().soundOf (juce::File (path)).getFullPathName();

    log ("[RootComponent] External drag: " + outgoing[0]);
    files.addArray (outgoing);
    canMoveFiles = canMove;
    return true;
}

} // namespace tx5
