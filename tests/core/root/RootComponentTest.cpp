/*
 * Exercises a complete root component through its public calls: page building, one-step history,
 * navigation events, debug mode, file drags, delayed calls and teardown. The fixture owns a
 * registry and a bus and installs them in the ServiceLocator before a test body runs; the body
 * then builds its roots from services taken from that locator. Effects are read back through
 * accessors, child components, or log lines caught by a LogCapture that has to exist before the
 * logging begins. Roots are locals of the test bodies, so they are gone before the fixture shuts
 * the locator down.
 */
#include "core/root/RootComponent.h"

#include "core/DebugMode.h"
#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "core/InstanceServices.h"
#include "core/PluginUiState.h"
#include "core/ProcessLogger.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "pages/shell/MentorPage.h"
#include "pages/shell/MentorService.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>


namespace tx5
{

namespace
{
// Returns the index of the showing page, or -1 if none shows. The loop runs to the end instead of
// stopping at the first hit, so a second visible page fails the test; the later index is returned
// then. isVisible reads the component's own flag, so no window on the desktop is needed.
int visiblePage (const RootComponent& root)
{
    int visible = -1;
    for (int i = 0; i < RootComponent::numPages; ++i)
    {
        if (root.getPage (i)->isVisible())
        {
            EXPECT_EQ (visible, -1) << "two pages visible";
            visible = i;
        }
    }
    return visible;
}

// Calls keyPressed directly, without a window or keyboard focus. No messages are pumped between
// the presses, so the root's timer cannot fire among them and they all fall into one counting
// window.
void pressF1 (RootComponent& root, int times)
{
    for (int i = 0; i < times; ++i)
        root.keyPressed (juce::KeyPress (juce::KeyPress::F1Key));
}

// The registry and the bus are fixture members, so they outlive each root a test body creates.
class RootComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before a root is built, because InstanceServices::fromLocator() takes the
        // services from here.
        ServiceLocator::initialise (&registry_, &bus_);
        setWebServiceBaseUrl ("http://127.0.0.1:9"); // the home page's banner fetch fails at once
    }
    void TearDown() override
    {
        ServiceLocator::shutdown();
        // The flag is shared by the whole process. A test that ends with debug mode on, as the F1
        // window test does, would otherwise pass that state to the next test.
        debugModeFlag() = false;
    }

    ServiceRegistry registry_;
    EventBus bus_;
};
} // namespace

TEST_F (RootComponentTest, BuildsThePagesInOrderAndDestroysThemInReverse)
{
    // Starts before the root is built, since the pages write the lines examined here in their
    // constructors.
    test::LogCapture capture;
    auto* const processLogger = juce::Logger::getCurrentLogger();
    auto root = std::make_unique<RootComponent> (InstanceServices::fromLocator());

    // Each page's first log line names it.
    const std::pair<const char*, const char*> pageFirstLines[] = { { "[CommunityBanner] === CONSTRUCTOR START ===", "Initial" },
                                                                   { "[AudioEngine:WavePreviewPage] Created", "Preview" },
                                                                   { "[ProcessingPage] Creating enhanced processing page", "Processing" },
                                                                   { "[SampleBrowserPage] Sample preview cache initialized", "Browser" },
                                                                   { "[AudioEngine:EngineLabPage] Created", "Engine Lab" },
                                                                   { "[CommunityPage] === CONSTRUCTOR START ===", "Community" } };
    // Names are added in log order, so the list shows the construction order. A page built twice
    // would appear twice and fail the comparison as well.
    juce::StringArray built;
    for (const auto& line : capture.lines())
    {
        for (const auto& [firstLine, page] : pageFirstLines)
            if (line == firstLine)
                built.add (page);
        // Matched by its ending, so text in front of the tag does not matter.
        if (line.endsWith ("[SModePage] === constructor ==="))
            built.add ("S-Mode");
    }
    EXPECT_EQ (built, juce::StringArray ({ "Initial", "Preview", "Processing", "Browser", "Engine Lab",
                                           "Community", "S-Mode" }));
    // No mentor service is registered in this test, so the mentor page is a bare component: it has
    // no entry in the table above and no children below.
    EXPECT_TRUE (capture.lines().contains ("[RootComponent] WARNING: MentorService not registered - mentor page will be empty placeholder"));

    // The casts tie the page constants to the page types: if the pages moved and the constants did
    // not, a cast would give null.
    EXPECT_NE (dynamic_cast<WaveEditorView*> (root->getPage (RootComponent::editorPage)), nullptr);
    EXPECT_NE (dynamic_cast<WaveEditorView*> (root->getPage (RootComponent::juceEditorPage)), nullptr);
    EXPECT_NE (dynamic_cast<ProcessingPage*> (root->getPage (RootComponent::processingPage)), nullptr);
    EXPECT_NE (dynamic_cast<EngineLabPage*> (root->getPage (RootComponent::engineLabPage)), nullptr);
    EXPECT_EQ (root->getPage (RootComponent::mentorPage)->getNumChildComponents(), 0);
    EXPECT_EQ (visiblePage (*root), 0);

    root.reset();
    EXPECT_EQ (juce::Logger::getCurrentLogger(), processLogger);
}

// History is a single slot: a switch stores the page being left. Going back is itself a switch, so
// it swaps the current and the previous page instead of walking further back.
TEST_F (RootComponentTest, SwitchKeepsOneStepOfHistoryAndIgnoresBadIndices)
{
    RootComponent root { InstanceServices::fromLocator() };
    root.setSize (1100, 750);

    root.switchTo (3);
    EXPECT_EQ (visiblePage (root), 3);
    EXPECT_EQ (root.getPreviousPage(), 0);

    root.switchTo (3); // same page: history unchanged
    EXPECT_EQ (root.getPreviousPage(), 0);
    EXPECT_EQ (root.getCurrentPage(), 3);

    // From 3 to 7 stores 3. The first back shows 3 and stores 7, so the second back shows 7 again.
    root.switchTo (7);
    root.switchTo (root.getPreviousPage());
    EXPECT_EQ (root.getCurrentPage(), 3);
    root.switchTo (root.getPreviousPage());
    EXPECT_EQ (root.getCurrentPage(), 7); // two backs alternate

    // One index below the range and two above it. Both the stored index and the visible page are
    // checked, as a half-done switch could change one without the other.
    for (const auto bad : { -1, 10, 42 })
    {
        root.switchTo (bad);
        EXPECT_EQ (root.getCurrentPage(), 7) << bad;
        EXPECT_EQ (visiblePage (root), 7) << bad;
    }
}

namespace
{
// Counts messages and drops their text. The counter is atomic because the worker thread raises it
// while the test thread reads it.
class CountingLogger final : public juce::Logger
{
public:
    void logMessage (const juce::String&) override { lines.fetch_add (1); }
    std::atomic<int> lines { 0 };
};

// Searches the root's direct children by type. The result is null if there is no console, so the
// test asserts on it before the first use.
DebugConsole* consoleOf (RootComponent& root)
{
    for (auto* child : root.getChildren())
        if (auto* console = dynamic_cast<DebugConsole*> (child))
            return console;
    return nullptr;
}

// Flushes the pending lines at each poll, so the text read next includes what other threads have
// logged so far. Returns false if the line has not appeared when the pump gives up.
bool consoleShows (DebugConsole& console, const juce::String& line)
{
    return test::pumpUntil ([&]
                            {
                                console.flushPendingLines();
                                return console.getText().contains (line);
                            });
}
} // namespace

// Two plug-in editors made and closed while a worker logs: JUCE's current logger is never written again, the
// log file's logger stays, and each console shows the lines while its root lives.
TEST_F (RootComponentTest, TwoRootComponentsMadeAndClosedWhileAWorkerLogsLeaveTheProcessLoggerAlone)
{
    CountingLogger file;
    // Installed before the current logger is read, so the pointer kept below is the one that must
    // still be in place after both roots are gone.
    setProcessLogger (&file);
    auto* const processLogger = juce::Logger::getCurrentLogger();
    std::atomic<bool> stop { false };
    // Logs without a pause, so that log calls overlap with the building and destroying of both
    // roots.
    std::thread worker ([&stop]
                        {
                            while (! stop.load())
                            {
                                juce::Logger::writeToLog ("[Tempo] worker line");
                                std::this_thread::yield();
                            }
                        });

    auto first = std::make_unique<RootComponent> (InstanceServices::fromLocator());
    auto second = std::make_unique<RootComponent> (InstanceServices::fromLocator());
    // Taken after the second root is built: whatever default look-and-feel is in force then must
    // survive the first root's destruction.
    auto* secondLookAndFeel = &juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_NE (consoleOf (*first), nullptr);
    ASSERT_NE (consoleOf (*second), nullptr);
    EXPECT_TRUE (consoleShows (*consoleOf (*first), "[Tempo] worker line"));

    waitForDetachedJobs (5000);
    first.reset();
    auto* secondConsole = consoleOf (*second);
    // The console already holds worker lines. After clearing it, only lines flushed since the
    // first root went can satisfy the next check.
    secondConsole->clear();
    EXPECT_TRUE (consoleShows (*secondConsole, "[Tempo] worker line"));
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), secondLookAndFeel);

    waitForDetachedJobs (5000);
    second.reset();
    const auto linesBefore = file.lines.load();
    // The worker is still logging and both roots are gone, so a growing count shows that the
    // file's logger still receives the lines.
    EXPECT_TRUE (test::pumpUntil ([&] { return file.lines.load() > linesBefore; })) << "the log file's logger was dropped";

    // The worker logs into `file`, a local of this test, so it is joined before the logger is
    // taken out and destroyed.
    stop = true;
    worker.join();
    EXPECT_EQ (juce::Logger::getCurrentLogger(), processLogger);
    EXPECT_EQ (getProcessLogger(), &file);
    // Removes the process-wide pointer before `file` goes out of scope, so that it does not
    // dangle.
    clearProcessLoggerIf (&file);
}

// The record is declared outside the inner scope because the root writes to it while being
// destroyed. The path 0 to 3 to 7 leaves 7 as the current page and 3 as the previous one.
TEST_F (RootComponentTest, DestructorWritesThePagesIntoThePluginRecord)
{
    PluginUiState record;
    {
        RootComponent root { test::locatorServicesWith (&record) };
        root.switchTo (3);
        root.switchTo (7);
    }

    EXPECT_TRUE (record.saved);
    EXPECT_EQ (record.currentPage, 7);
    EXPECT_EQ (record.previousPage, 3);
}

// The page is read straight after each publish with no message pumping, so the handler has to run
// inside publish. An unknown target leaves the page as it is.
TEST_F (RootComponentTest, NavigateTopicOpensMentorGoesBackAndIgnoresOthers)
{
    auto root = std::make_unique<RootComponent> (InstanceServices::fromLocator());
    root->switchTo (3);

    bus_.publish ("ui.navigate", "mentor");
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::mentorPage);
    bus_.publish ("ui.navigate", "back");
    EXPECT_EQ (root->getCurrentPage(), 3);
    bus_.publish ("ui.navigate", "somewhere");
    EXPECT_EQ (root->getCurrentPage(), 3);

    // Bus ids rise by one per subscription, and this topic is the last one the root subscribes to.
    // If the probe gets the very next number, nothing subscribed in between, neither the root
    // later on nor a handler run by the publish after its end.
    const auto lastConstructionId = root->getSubscriptionId ("update.available");
    root.reset();
    bus_.publish ("ui.navigate", "mentor"); // reaches no handler of the destroyed root component
    EXPECT_EQ (bus_.subscribe ("probe", {}), lastConstructionId + 1);
}

// The mentor service has to be registered before the root is built, as the root chooses between
// tutorial and placeholder in its constructor. The settings file is deleted first so that the
// service does not start from stored settings.
TEST_F (RootComponentTest, PageEightIsTheTutorialWhenTheMentorServiceIsRegistered)
{
    getSettingsFile (".settings").deleteFile();
    registerMentorService (registry_, &bus_);
    registry_.getAs<MentorService> ("mentor")->initialise();

    test::LogCapture capture;
    auto root = std::make_unique<RootComponent> (InstanceServices::fromLocator());
    auto* page = dynamic_cast<MentorPage*> (root->getPage (RootComponent::mentorPage));
    ASSERT_NE (page, nullptr);
    EXPECT_FALSE (capture.lines().contains ("[RootComponent] WARNING: MentorService not registered - mentor page will be empty placeholder"));

    // The mentor button's three events: the page follows the lesson before it is shown.
    auto* lesson = new juce::DynamicObject();
    lesson->setProperty ("sectionId", "smode");
    lesson->setProperty ("lessonId", "sm_stems");
    // The var holds a counted reference to the raw object, so the object is freed with the last
    // var that refers to it.
    bus_.publish ("mentor.openLesson", juce::var (lesson));
    bus_.publish ("mentor.setContextSection", "smode");
    bus_.publish ("ui.navigate", "mentor");
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::mentorPage);
    // The header shows that the requested lesson is open at its first step, not just that the page
    // is in front.
    EXPECT_EQ (page->getStepView().getHeaderLabel().getText(), "STEP 1 OF 6");
    EXPECT_EQ (page->getSectionList().getRows().size(), 7);

    // The root goes before the service is shut down, because its mentor page works with that
    // service.
    root.reset();
    registry_.getAs<MentorService> ("mentor")->shutdown();
    getSettingsFile (".settings").deleteFile();
}

// The locator is emptied before the root asks it for services, so the root is built with neither
// bus nor registry. The mentor page must still exist under its name, which keeps the page indices
// the same as with services.
TEST_F (RootComponentTest, WithoutBusOrRegistryItStillBuildsAndNavigates)
{
    ServiceLocator::shutdown();
    RootComponent root { InstanceServices::fromLocator() };
    root.switchTo (5);
    EXPECT_EQ (visiblePage (root), 5);
    EXPECT_EQ (root.getPage (RootComponent::mentorPage)->getName(), "Mentor");
}

TEST_F (RootComponentTest, TenF1PressesWithinTheWindowToggleDebugModeAndLayout)
{
    RootComponent root { InstanceServices::fromLocator() };
    root.setSize (1100, 750);
    auto* container = root.getPage (0)->getParentComponent();
    // A margin of 4 px on each side: 1100 - 8 = 1092 and 750 - 8 = 742.
    EXPECT_EQ (container->getBounds(), juce::Rectangle<int> (4, 4, 1092, 742));

    pressF1 (root, 9);
    EXPECT_FALSE (root.isDebugModeOn());
    EXPECT_TRUE (root.keyPressed (juce::KeyPress (juce::KeyPress::F1Key))); // the tenth press is consumed
    EXPECT_TRUE (root.isDebugModeOn());
    EXPECT_TRUE (debugModeFlag().load());

    // The list takes a 180 px column, the console the bottom 180 px.
    EXPECT_EQ (container->getBounds(), juce::Rectangle<int> (184, 4, 912, 562));
    // The container now starts at 4 + 180 = 184 and measures 1092 - 180 = 912 by 742 - 180 = 562.
    // Page bounds are relative to the container and so start at 0, 0. Page 3 is hidden here, which
    // shows that hidden pages are laid out too.
    EXPECT_EQ (root.getPage (3)->getBounds(), juce::Rectangle<int> (0, 0, 912, 562));
    // Leaves out the page container and the root's buttons, so what remains visible is the list
    // and the console.
    int shownDebugParts = 0;
    for (auto* child : root.getChildren())
        if (child != container && dynamic_cast<juce::Button*> (child) == nullptr && child->isVisible())
            ++shownDebugParts;
    EXPECT_EQ (shownDebugParts, 2);

    // The count restarts after a toggle, so it takes ten more presses to leave debug mode, and the
    // layout returns to the full area.
    pressF1 (root, 10);
    EXPECT_FALSE (root.isDebugModeOn());
    EXPECT_FALSE (debugModeFlag().load());
    EXPECT_EQ (container->getBounds(), juce::Rectangle<int> (4, 4, 1092, 742));
}

// Calls the timer callback by hand instead of waiting. The nine presses before it are forgotten: 1
// + 8 = 9 in the new window changes nothing, and the next press is the tenth.
TEST_F (RootComponentTest, F1WindowEndingRestartsTheCount)
{
    RootComponent root { InstanceServices::fromLocator() };
    pressF1 (root, 9);
    root.timerCallback(); // the 4 s window ends
    pressF1 (root, 1);
    EXPECT_FALSE (root.isDebugModeOn());
    pressF1 (root, 8);
    EXPECT_FALSE (root.isDebugModeOn()); // nine in the new window
    pressF1 (root, 1);
    EXPECT_TRUE (root.isDebugModeOn());

    // Other keys are reported as not consumed, so they can travel on to another handler.
    EXPECT_FALSE (root.keyPressed (juce::KeyPress ('a')));
}

// 150 - 8 leaves 142 px, less than the 180 px list column. The remaining width has to stop at zero
// and not turn negative.
TEST_F (RootComponentTest, NarrowWindowInDebugModeLeavesThePagesNoWidth)
{
    RootComponent root { InstanceServices::fromLocator() };
    root.setSize (150, 400);
    pressF1 (root, 10);
    auto* container = root.getPage (0)->getParentComponent();
    EXPECT_EQ (container->getWidth(), 0);
}

// Debug mode is switched on first because the navigation list belongs to it. The link is checked
// both ways: selecting a row switches the page, and switching the page by call moves the
// selection.
TEST_F (RootComponentTest, NavigationListSelectionSwitchesPages)
{
    RootComponent root { InstanceServices::fromLocator() };
    root.setSize (1100, 750);
    pressF1 (root, 10);
    juce::ListBox* list = nullptr;
    for (auto* child : root.getChildren())
        if (auto* asList = dynamic_cast<juce::ListBox*> (child))
            list = asList;
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getName(), "Pages");
    EXPECT_EQ (list->getRowHeight(), RootComponent::navRowHeight);

    list->selectRow (4);
    EXPECT_EQ (visiblePage (root), 4);
    root.switchTo (6);
    EXPECT_EQ (list->getSelectedRow(), 6);
}

TEST_F (RootComponentTest, FileDragsReachTheHomePageOnlyWhileItShows)
{
    test::LogCapture capture;
    RootComponent root { InstanceServices::fromLocator() };

    const juce::StringArray files { "/tmp/song.wav" };
    EXPECT_TRUE (root.isInterestedInFileDrag (files)); // the home page wants audio files
    root.filesDropped (files, 10, 10);
    EXPECT_TRUE (capture.lines().contains ("[RootComponent] isInterestedInFileDrag called - forwarding to InitialPage"));
    EXPECT_TRUE (capture.lines().contains ("[RootComponent] filesDropped called - forwarding to InitialPage"));

    root.switchTo (3);
    // Drops the forwarding lines of the first half, so that the loop below judges only calls made
    // while another page shows.
    capture.clear();
    EXPECT_FALSE (root.isInterestedInFileDrag (files));
    root.filesDropped (files, 10, 10);
    for (const auto& line : capture.lines())
        EXPECT_FALSE (line.contains ("forwarding")) << line;
}

namespace
{
// The description is a function, so each use builds its own object and no reference-counted object
// is shared between copies of a case.
struct DragCase
{
    const char* name;
    std::function<juce::var()> description;
    bool leaves;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of its raw bytes.
void PrintTo (const DragCase& c, std::ostream* os)
{
    *os << c.name;
}

// The returned var owns the object. Callers can add further properties through getDynamicObject().
juce::var objectWith (const juce::String& key, const juce::var& value)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (key, value);
    return juce::var (object);
}

class ExternalDragCases : public ::testing::TestWithParam<DragCase>
{
};

} // namespace

TEST_P (ExternalDragCases, OnlyADescriptionWithAFileLeavesTheWindowAsACopy)
{
    juce::StringArray files;
    // Starts as true, so that a false afterwards must come from the call.
    bool canMove = true;
    EXPECT_EQ (RootComponent::filesForExternalDrag (GetParam().description(), files, canMove), GetParam().leaves);
    if (GetParam().leaves)
    {
        EXPECT_EQ (files, juce::StringArray ("/tmp/kick.wav"));
        EXPECT_FALSE (canMove);
    }
    else
    {
        EXPECT_TRUE (files.isEmpty());
    }
}

// A description qualifies by a non-empty "file" property, and other properties beside it do no
// harm. A bare path string is refused although it names a file, because it is not an object with
// that property. The names become part of the test names, so they keep to letters and digits.
INSTANTIATE_TEST_SUITE_P (
    Descriptions, ExternalDragCases,
    ::testing::Values (DragCase { "TileWithFile",
                                  []
                                  {
                                      auto d = objectWith ("file", "/tmp/kick.wav");
                                      d.getDynamicObject()->setProperty ("tileIndex", 3);
                                      return d;
                                  },
                                  true },
                       DragCase { "EmptyFile", [] { return objectWith ("file", ""); }, false },
                       DragCase { "NoFileProperty", [] { return objectWith ("tileIndex", 3); }, false },
                       DragCase { "PlainString", [] { return juce::var ("/tmp/kick.wav"); }, false },
                       DragCase { "Nothing", [] { return juce::var(); }, false }),
    [] (const auto& info) { return std::string (info.param.name); });

// Checks the same rule through the virtual function that JUCE asks when a drag leaves the window.
TEST_F (RootComponentTest, ADragLeavingTheWindowIsHandedToTheSystemAsACopy)
{
    RootComponent root { InstanceServices::fromLocator() };
    juce::DragAndDropTarget::SourceDetails details (objectWith ("file", "/tmp/kick.wav"), &root, {});
    juce::StringArray files;
    bool canMove = true;
    EXPECT_TRUE (root.shouldDropFilesWhenDraggedExternally (details, files, canMove));
    EXPECT_EQ (files, juce::StringArray ("/tmp/kick.wav"));
    EXPECT_FALSE (canMove);

    juce::DragAndDropTarget::SourceDetails noFile (objectWith ("tileIndex", 3), &root, {});
    // The first call filled the list, so it is emptied to show that a refused drag adds nothing.
    files.clear();
    EXPECT_FALSE (root.shouldDropFilesWhenDraggedExternally (noFile, files, canMove));
    EXPECT_TRUE (files.isEmpty());
}

TEST_F (RootComponentTest, ADraggedOutSampleLeavesAsTheSoundItPlaysWhileTheDragKeepsTheSample)
{
    {
        RootComponent root { InstanceServices::fromLocator() };
        auto* browser = dynamic_cast<SampleBrowserPage*> (root.getPage (RootComponent::browserPage));
        ASSERT_NE (browser, nullptr);
        const auto folder = test::makeTempFolder ("drag_out");
        // Creates a file whose content is its own name; the drag needs a path here and no real
        // audio.
        const auto file = [&folder] (const char* name)
        {
            const auto f = folder.getChildFile (name);
            EXPECT_TRUE (f.replaceWithText (name));
            return f;
        };
        const auto kick = file ("kick.wav");
        const auto kickEdit = file ("kick_edited.wav");
        const auto snare = file ("snare.wav");
        const auto hat = file ("hat.wav");
        const auto hatEdit = file ("hat_edited.wav");
        browser->getEditedSamples().set (kick, kickEdit);
        browser->getEditedSamples().set (hat, hatEdit);
        // Deleted after it was recorded as the edit, so the entry for the hat now points to a
        // missing file.
        ASSERT_TRUE (hatEdit.deleteFile());

        // The kick has an edit on disk and leaves as that edit. The snare has none and leaves as
        // itself. The hat's edit is gone, so the sample itself leaves.
        const struct
        {
            juce::File sample;
            juce::File leaves;
        } cases[] = { { kick, kickEdit }, { snare, snare }, { hat, hat } };
        for (const auto& c : cases)
        {
            auto description = objectWith ("file", c.sample.getFullPathName());
            description.getDynamicObject()->setProperty ("tileIndex", 0);
            juce::DragAndDropTarget::SourceDetails details (description, &root, {});
            juce::StringArray files;
            bool canMove = true;
            EXPECT_TRUE (root.shouldDropFilesWhenDraggedExternally (details, files, canMove));
            EXPECT_EQ (files, juce::StringArray (c.leaves.getFullPathName())) << c.sample.getFileName();
            EXPECT_EQ (details.description["file"].toString(), c.sample.getFullPathName()) << "a drop inside still names the sample";
        }
    }
}

// One capture covers both roots. The first is destroyed with its two calls still pending, and
// pumping messages for a while afterwards must not run them.
TEST_F (RootComponentTest, DelayedCallsRunOnlyWhileTheRootComponentLives)
{
    test::LogCapture capture;
    {
        RootComponent root { InstanceServices::fromLocator() };
        EXPECT_EQ (root.getPendingDelayedCalls(), 2) << "the GIF preload and the S-Mode reconnect";
    }
    test::pumpMessages (400);
    EXPECT_FALSE (capture.contains ("Deferred: preloading")) << "a call left when its root component went ran";

    auto kept = std::make_unique<RootComponent> (InstanceServices::fromLocator());
    EXPECT_TRUE (test::pumpUntil ([&] { return capture.lines().contains ("[RootComponent] Deferred: ProcessingPage GIF preloaded"); }, 2000));
    // Counts exact matches over the whole capture, so a late call from the destroyed root would
    // raise the count to 2.
    int preloads = 0;
    for (const auto& line : capture.lines())
        preloads += line == "[RootComponent] Deferred: preloading ProcessingPage GIF..." ? 1 : 0;
    EXPECT_EQ (preloads, 1); // from the living root component only
    EXPECT_TRUE (capture.lines().contains ("[ProcessingPage] GIF background preloaded"));
    EXPECT_TRUE (test::pumpUntil ([&] { return kept->getPendingDelayedCalls() == 0; }, 1000));
    kept.reset();
}

} // namespace tx5
