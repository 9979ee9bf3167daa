/*
 * Checks the root component's top button row, the hint bubble under it and the pages the buttons
 * lead to. The fixture gives each test an empty settings file, a service registry and an event bus
 * through the ServiceLocator, and a test adds the tutorial service only when it needs one. Clicks
 * and timer ticks are mostly made by calling the callbacks directly, and their effects are read
 * from bus events, log lines, component state and snapshots. Paths that go through the message
 * queue are pumped until the effect shows.
 */
#include "core/root/RootComponent.h"

#include "core/EventBus.h"
#include "core/InstanceServices.h"
#include "core/PluginUiState.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "pages/shell/MentorService.h"
#include "pages/shell/SettingsDialog.h"
#include "support/LogCapture.h"
#include "support/RecordingCommunityWebView.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tx5
{

namespace
{
// Every mentor event the root component publishes, in order, with its payload as text.
struct PublishedMentorEvents
{
    // The callbacks capture this, so the object has to stay at one address while it is subscribed.
    // Capturing the topic pointer by value is fine because it points to a string literal.
    explicit PublishedMentorEvents (EventBus& bus) : bus_ (bus)
    {
        // The ids are stored in the order of topics_, which the destructor relies on to pair each
        // id with its topic.
        for (const auto* topic : topics_)
            ids_.push_back (bus.subscribe (topic,
                                           [this, topic] (const juce::var& payload)
                                           { events.push_back (std::string (topic) + " " + juce::JSON::toString (payload, true).toStdString()); }));
    }

    // Without this, the next publish would call into a destroyed object; the tests make a new
    // recorder in each round of a loop on the same bus.
    ~PublishedMentorEvents()
    {
        for (size_t i = 0; i < ids_.size(); ++i)
            bus_.unsubscribe (topics_[i], ids_[i]);
    }

    std::vector<std::string> events;

private:
    static constexpr const char* topics_[] = { "mentor.openLesson", "mentor.setContextSection" };
    EventBus& bus_;
    std::vector<std::uint64_t> ids_;
};

// Owns the registry and the bus that the ServiceLocator points to, so both outlive the root
// components made inside a test body.
class WindowButtonsTest : public ::testing::Test
{
protected:
    // The settings go first, so completed lessons or a helper switch stored by an earlier run
    // cannot change what a test sees. The base address set here is also the one the community page
    // test expects in its URL.
    void SetUp() override
    {
        getSettingsFile (".settings").deleteFile();
        ServiceLocator::initialise (&registry_, &bus_);
        setWebServiceBaseUrl ("http://127.0.0.1:9");
    }

    // The tutorial service exists only in tests that registered it, hence the null check, and it
    // is shut down while the locator is still set up. The locator's shutdown can run a second time
    // here, because one test already calls it in its body.
    void TearDown() override
    {
        if (auto* service = registry_.getAs<MentorService> ("mentor"))
            service->shutdown();
        ServiceLocator::shutdown();
        getSettingsFile (".settings").deleteFile();
    }

    // The language is fixed before initialise, so the service starts in English whatever the
    // machine's locale is. Settings that the service should start with have to be stored before
    // this call.
    void registerTutorial()
    {
        registerMentorService (registry_, &bus_);
        auto* service = registry_.getAs<MentorService> ("mentor");
        service->systemLanguage = [] { return juce::String ("en"); };
        service->initialise();
    }

    // Saves at once, so code that opens the settings file afterwards reads the new value rather
    // than one still held in memory.
    static void storeSetting (const juce::String& key, const juce::String& value)
    {
        auto settings = openSettings (".settings");
        settings->setValue (key, value);
        settings->saveIfNeeded();
    }

    // A null record gives the root as the program shows it, and a record gives the plug-in's form
    // with fewer buttons. Setting the size runs the layout, so bounds can be checked without a
    // window on the desktop.
    static std::unique_ptr<RootComponent> makeRoot (int width = 1100, int height = 750, PluginUiState* record = nullptr)
    {
        auto root = std::make_unique<RootComponent> (test::locatorServicesWith (record));
        root->setSize (width, height);
        return root;
    }

    ServiceRegistry registry_;
    EventBus bus_;
};

// Records the main window's close request.
class RecordingWindow final : public juce::DocumentWindow
{
public:
    // Passing 0 leaves out the title bar buttons, so a close request counted here comes from the
    // root's own exit button.
    RecordingWindow() : juce::DocumentWindow ("probe", juce::Colours::black, 0) {}
    // Only counts; the window stays alive, so the test can go on using it and its content after
    // the click.
    void closeButtonPressed() override { ++closeRequests; }
    int closeRequests = 0;
};
} // namespace

TEST_F (WindowButtonsTest, ButtonRowAndNudgeLayoutInTheProgramAndThePlugIn)
{
    auto root = makeRoot();
    // Five 20 px buttons stand 26 px apart, from 488 to 612, which centres the row on 550, half of
    // the 1100 px width. The bubble is centred under the mentor button: 566 + 10 = 576 and 471 +
    // 105 = 576.
    EXPECT_EQ (root->getPinButton().getBounds(), juce::Rectangle<int> (488, 8, 20, 20));
    EXPECT_EQ (root->getSettingsButton().getBounds(), juce::Rectangle<int> (514, 8, 20, 20));
    EXPECT_EQ (root->getDragButton().getBounds(), juce::Rectangle<int> (540, 8, 20, 20));
    EXPECT_EQ (root->getMentorButton().getBounds(), juce::Rectangle<int> (566, 8, 20, 20));
    EXPECT_EQ (root->getExitButton().getBounds(), juce::Rectangle<int> (592, 8, 20, 20));
    EXPECT_EQ (root->getNotificationButton().getBounds(), juce::Rectangle<int> (1068, 8, 20, 20));
    ASSERT_NE (root->getMentorNudge(), nullptr);
    EXPECT_EQ (root->getMentorNudge()->getBounds(), juce::Rectangle<int> (471, 34, 210, 42));
    EXPECT_FALSE (root->getMentorNudge()->isVisible());
    for (auto* button : std::initializer_list<juce::Component*> { &root->getExitButton(), &root->getPinButton(), &root->getDragButton(),
                                                                  &root->getSettingsButton(), &root->getMentorButton() })
        EXPECT_TRUE (button->isVisible()) << button->getName();
    EXPECT_EQ (root->getPinButton().getTooltip(), "Toggle Always On Top");
    EXPECT_EQ (root->getDragButton().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

    // A narrow window keeps the bubble 8 px inside on both sides.
    root->setSize (200, 400);
    // The 210 px bubble cannot fit between two margins in 200 px, so the left margin is the one
    // that holds.
    EXPECT_EQ (root->getMentorNudge()->getX(), 8);
    // 226 is the width at which both margins just fit: 8 + 210 + 8.
    root->setSize (226, 400);
    EXPECT_EQ (root->getMentorNudge()->getRight(), 226 - 8);
    root.reset();

    // Declared outside the block so that it outlives the root that was given its address.
    PluginUiState record;
    {
        auto inPlugIn = makeRoot (1100, 750, &record);
        EXPECT_FALSE (inPlugIn->getExitButton().isVisible());
        EXPECT_FALSE (inPlugIn->getPinButton().isVisible());
        EXPECT_FALSE (inPlugIn->getDragButton().isVisible());
        EXPECT_TRUE (inPlugIn->getSettingsButton().isVisible());
        EXPECT_TRUE (inPlugIn->getMentorButton().isVisible());
        // A hidden button keeps its slot, so the buttons that remain do not move in the plug-in.
        EXPECT_EQ (inPlugIn->getExitButton().getBounds(), juce::Rectangle<int> (592, 8, 20, 20));
    }
}

TEST_F (WindowButtonsTest, MentorButtonOpensTheSectionOfEachPage)
{
    registerTutorial();
    // Pages without a section of their own (0, 4, 5 and 7 here) lead to getting_started.
    const std::pair<int, const char*> cases[] = { { 0, "getting_started" }, { 1, "drumstem" },     { 2, "fullsong" },
                                                  { 3, "samplebrowser" },   { 4, "getting_started" }, { 5, "getting_started" },
                                                  { 6, "waveeditor" },      { 7, "getting_started" }, { 9, "smode" } };
    auto root = makeRoot();
    auto* service = registry_.getAs<MentorService> ("mentor");
    for (const auto& [page, section] : cases)
    {
        root->switchTo (page);
        // Subscribed after the page switch, so the list holds only what the click publishes. The
        // comparison below also fixes the order: the lesson first, then the section.
        PublishedMentorEvents published (bus_);
        test::LogCapture capture;
        // Calling onClick directly runs the handler before the next line, whereas triggerClick
        // posts a message and needs pumping.
        root->getMentorButton().onClick();

        // No lesson is completed in the fresh settings, so the first uncompleted lesson is the
        // section's first one.
        const auto lesson = service->findSection (section)->lessons.getReference (0).id;
        EXPECT_EQ (published.events,
                   (std::vector<std::string> { "mentor.openLesson {\"sectionId\": \"" + std::string (section) + "\", \"lessonId\": \""
                                                   + lesson.toStdString() + "\"}",
                                               "mentor.setContextSection \"" + std::string (section) + "\"" }))
            << "page " << page;
        EXPECT_TRUE (capture.contains ("[MentorButton] clicked currentPage=" + juce::String (page) + " -> section=" + section));
        EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::mentorPage);

        // Pressed on the tutorial page it returns to the page the user came from.
        root->getMentorButton().onClick();
        // The same root serves every round, so this also shows that the remembered page is
        // replaced each time and not kept from the first click.
        EXPECT_EQ (root->getCurrentPage(), page);
        EXPECT_TRUE (capture.contains ("[MentorButton] toggle: returning to previousPage=" + juce::String (page)));
    }
}

TEST_F (WindowButtonsTest, MentorButtonOpensTheFirstUncompletedLessonOrTheFirstWhenAllAreDone)
{
    // The last row tells two rules apart: with only gs_tour done, the answer is gs_welcome, the
    // first gap in the section, and not the lesson after the one completed. With all three done it
    // starts again at gs_welcome.
    const std::pair<const char*, const char*> cases[] = { { "gs_welcome", "gs_tour" },
                                                          { "gs_welcome gs_tour gs_workflows", "gs_welcome" },
                                                          { "gs_tour", "gs_welcome" } };
    for (const auto& [completed, expected] : cases)
    {
        // Stored before the service is registered, so that it starts with this list of completed
        // lessons.
        storeSetting ("mentor.completedLessons", completed);
        registerTutorial();
        {
            auto root = makeRoot();
            PublishedMentorEvents published (bus_);
            root->openMentorForCurrentPage();
            // Asserted because front() on an empty vector is undefined.
            ASSERT_FALSE (published.events.empty());
            EXPECT_EQ (published.events.front(),
                       "mentor.openLesson {\"sectionId\": \"getting_started\", \"lessonId\": \"" + std::string (expected) + "\"}")
                << completed;
        }
        // The inner block has already destroyed the root and the recorder, so nothing made in this
        // round still uses the service when it shuts down and the next round registers another.
        registry_.getAs<MentorService> ("mentor")->shutdown();
    }
}

TEST_F (WindowButtonsTest, WithoutTutorialServiceOrBusTheButtonStillEndsTheHints)
{
    {
        // No tutorial service: no lesson, but the section and the page change.
        auto root = makeRoot();
        PublishedMentorEvents published (bus_);
        root->getMentorButton().onClick();
        EXPECT_EQ (published.events, (std::vector<std::string> { "mentor.setContextSection \"getting_started\"" }));
        EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::mentorPage);
        EXPECT_TRUE (root->isNudgeDismissed());
    }

    // From here a root is built with neither service nor bus. The click then leaves the page at 5,
    // yet it still dismisses the hints and stops their timer.
    ServiceLocator::shutdown();
    auto root = makeRoot();
    root->switchTo (5);
    root->getMentorButton().onClick();
    EXPECT_EQ (root->getCurrentPage(), 5);
    EXPECT_TRUE (root->isNudgeDismissed());
    EXPECT_FALSE (root->getNudgeTimer().isTimerRunning());
    // A tick called by hand after the timer has stopped stands for one that was already due; the
    // dismissal must keep the bubble hidden.
    root->getNudgeTimer().timerCallback();
    EXPECT_FALSE (root->getMentorNudge()->isVisible());
}

TEST_F (WindowButtonsTest, NudgeShowsPeriodicallyHidesAndEndsWithTheMentorButton)
{
    auto root = makeRoot();
    auto& timer = root->getNudgeTimer();
    auto* nudge = root->getMentorNudge();
    EXPECT_TRUE (timer.isTimerRunning());
    // The first hint has a delay of its own; the tick below moves the timer to the regular
    // interval.
    EXPECT_EQ (timer.getTimerInterval(), RootComponent::firstNudgeDelayMs);

    // Shortened before the tick, because showing the bubble is what schedules its hiding.
    root->nudgeHideDelayMs_ = 30;
    test::LogCapture capture;
    timer.timerCallback();
    EXPECT_TRUE (nudge->isVisible());
    // JUCE paints the last child on top, so this index means that no page or button covers the
    // bubble.
    EXPECT_EQ (root->getIndexOfChildComponent (nudge), root->getNumChildComponents() - 1);
    EXPECT_EQ (timer.getTimerInterval(), RootComponent::nudgeIntervalMs);
    EXPECT_TRUE (capture.contains ("[MentorNudge] showing periodic nudge"));
    EXPECT_TRUE (test::pumpUntil ([nudge] { return ! nudge->isVisible(); }, 2000));

    // A click hides it at once; the hints go on.
    timer.timerCallback();
    // No messages are pumped between the tick and the check below, so it is the click that hides
    // the bubble and not the delayed hide.
    nudge->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      nudge, nudge, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    EXPECT_FALSE (nudge->isVisible());
    EXPECT_TRUE (capture.contains ("[MentorNudge] dismissed by click"));
    EXPECT_TRUE (timer.isTimerRunning());

    // The tutorial's helper switch off: a tick shows nothing.
    storeSetting ("mentor.helperVisible", "0");
    // The switch is changed in the settings file while the root exists and nothing tells the root
    // about it, so the tick itself has to look the value up.
    timer.timerCallback();
    EXPECT_FALSE (nudge->isVisible());
    storeSetting ("mentor.helperVisible", "1");

    // A pending hide outlives the root component harmlessly.
    root->nudgeHideDelayMs_ = 20;
    // Shows the bubble again, so that the call below has something to hide and a delayed hide is
    // left pending.
    timer.timerCallback();
    root->openMentorForCurrentPage();
    EXPECT_FALSE (nudge->isVisible());
    EXPECT_FALSE (timer.isTimerRunning());
    timer.timerCallback();
    EXPECT_FALSE (nudge->isVisible());
    timer.startTimer (60000); // as if a tick were still due: it stops the timer and shows nothing
    timer.timerCallback();
    EXPECT_FALSE (timer.isTimerRunning());
    root->nudgeHideDelayMs_ = 20;
    // No messages have been pumped since the last tick that showed the bubble, so its 20 ms hide
    // is still due when the root goes. The 60 ms of pumping then lets it fire with the bubble
    // already deleted. The timer reference and the nudge pointer belong to the root and must not
    // be used after this.
    root.reset();
    test::pumpMessages (60);
}

TEST_F (WindowButtonsTest, ExitClosesTheDocumentWindowAboveAndSettingsGetsTheTopLevel)
{
    RecordingWindow window;
    auto* root = new RootComponent (InstanceServices::fromLocator());
    // The window takes ownership of the root here, which is why the test holds a raw pointer and
    // never deletes it.
    window.setContentOwned (root, false);
    window.setSize (1100, 750);

    root->getExitButton().triggerClick();
    // triggerClick only posts the click, so the request is counted once the message loop has run.
    EXPECT_TRUE (test::pumpUntil ([&window] { return window.closeRequests == 1; }, 2000));

    juce::Component* opened = nullptr;
    // Replaces the function that would open the dialog, so the test sees just the component handed
    // to it. That has to be the outermost one, the window, and not the root that holds the button.
    root->getSettingsButton().openSettings = [&opened] (juce::Component& top) { opened = &top; };
    root->getSettingsButton().triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&opened] { return opened != nullptr; }, 2000));
    EXPECT_EQ (opened, &window);
}

TEST_F (WindowButtonsTest, TheRootsSettingsButtonOpensTheSettingsDialog)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto root = makeRoot();
    root->getSettingsButton().triggerClick();

    // The dialog is a desktop window of its own and is not returned by the click, so it is
    // searched for among the top-level components and recognised by the type of its content.
    auto findDialog = []() -> juce::DialogWindow*
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                if (dynamic_cast<SettingsDialog*> (window->getContentComponent()) != nullptr)
                    return window;
        return nullptr;
    };
    ASSERT_TRUE (test::pumpUntil ([&findDialog] { return findDialog() != nullptr; }, 3000));
    // The assertion above guarantees that there is a dialog to find. Deleting it keeps it from
    // staying on the desktop for the tests that follow.
    delete findDialog();
}

TEST_F (WindowButtonsTest, PinMirrorsTheWindowsAlwaysOnTopState)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto root = makeRoot();
    // The pin mirrors a window's state, so the root is made a desktop window itself instead of
    // being placed in one.
    root->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    auto& pin = root->getPinButton();
    ASSERT_FALSE (root->isAlwaysOnTop());

    auto shot = [&root]
    {
        // The snapshot covers just the 20 x 20 button, so (10, 10) is its centre, where the dot is
        // drawn.
        return root->createComponentSnapshot (root->getPinButton().getBounds()).getPixelAt (10, 10);
    };
    EXPECT_LT (shot().getBrightness(), 0.3f) << "hollow dot when off";

    pin.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&pin] { return pin.getToggleState(); }, 2000));
    EXPECT_TRUE (root->isAlwaysOnTop());
    // On: the centre dot is filled green.
    const auto centre = shot();
    // The bounds are loose on purpose of the check: strong green with little red tells the filled
    // dot from the dark hollow one without tying the test to an exact colour.
    EXPECT_GT (centre.getGreen(), 0xc0);
    EXPECT_LT (centre.getRed(), 0x40);

    // The bubble and the row, pin on, for the record.
    root->getMentorNudge()->setVisible (true);
    // Covers the buttons (488 to 612) and the whole bubble (471 to 681, down to 76).
    const juce::Rectangle<int> row (440, 0, 260, 80);
    const auto shots = test::makeTempFolder ("shots");
    auto saveRow = [&root, &row] (const juce::File& png)
    {
        const auto image = root->createComponentSnapshot (row);
        // FileOutputStream appends to an existing file, so an older picture has to go first or the
        // new one would land behind it.
        png.deleteFile();
        juce::FileOutputStream out (png);
        return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    };
    EXPECT_TRUE (saveRow (shots.getChildFile ("window_buttons_pin_on.png")));

    pin.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&pin] { return ! pin.getToggleState(); }, 2000));
    EXPECT_FALSE (root->isAlwaysOnTop());
    EXPECT_TRUE (saveRow (shots.getChildFile ("window_buttons_pin_off.png")));
    root->removeFromDesktop();
}

TEST_F (WindowButtonsTest, CommunityPageIsPageSevenAndItsBackReturnsToThePageBefore)
{
    auto root = makeRoot();
    EXPECT_EQ (root->getPage (RootComponent::communityPage), &root->getCommunityPage());
    // The web view is created only when the page is first opened, so building the root loads
    // nothing.
    EXPECT_EQ (root->getCommunityPage().getWebView(), nullptr);

    // Gives the back button a page to return to that is neither the community page nor the one the
    // root starts on.
    root->switchTo (3);
    root->switchTo (RootComponent::communityPage);
    auto* view = dynamic_cast<test::RecordingCommunityWebView*> (root->getCommunityPage().getWebView());
    ASSERT_NE (view, nullptr);
    // Compares the whole call list, so opening the page must cause exactly one navigation, to the
    // base address from SetUp with the community path added.
    EXPECT_EQ (view->calls, juce::StringArray ({ "goToURL http://127.0.0.1:9/community" }));

    test::LogCapture capture;
    root->getCommunityPage().getBackButton().onClick();
    EXPECT_EQ (root->getCurrentPage(), 3);
    EXPECT_TRUE (capture.contains ("[Navigation] Returning from Community Hub to previous page"));
}

} // namespace tx5
