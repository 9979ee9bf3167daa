/*
 * Drives a MentorPage with bus events, button clicks and hand-made mouse events, then reads the
 * result from the page's child components or from the service behind it. The page and the tests
 * share one service and one bus from the base fixture, so a lesson opened on either side shows on
 * the other. Clicks made with triggerClick arrive later through the message queue and need
 * pumping, while publishes and service calls are checked as soon as they return. The last test
 * feeds the page an edited copy of the lessons and saves pictures of it.
 */
#include "MentorTestSupport.h"

#include "pages/shell/MentorPage.h"
#include "support/TestEnvironment.h"

#include <BinaryData.h>

namespace tx5
{
namespace
{

// Builds a single click without modifiers or dragging at x 20 and the given y. The component is
// both target and originator, so y counts from its own top edge, and a negative y or one past its
// height gives a position outside it.
juce::MouseEvent mouseAt (juce::Component& component, int y)
{
    const juce::Point<float> position (20.0f, (float) y);
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             {},
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             juce::Time::getCurrentTime(),
             position,
             juce::Time::getCurrentTime(),
             1,
             false };
}

class MentorPageTest : public test::MentorFixture
{
protected:
    void SetUp() override
    {
        // The base fixture has to run first because the page is built from its service and bus.
        MentorFixture::SetUp();
        page_ = std::make_unique<MentorPage> (*service_, bus_);
        page_->setSize (1100, 750);
    }

    void TearDown() override
    {
        // The page goes before the base fixture is torn down, so that its destructor can still
        // remove its subscriptions from a live bus.
        page_.reset();
        MentorFixture::TearDown();
    }

    // Returns the index of the first row with that lesson id, or -1 when the current filter leaves
    // the lesson out.
    int rowOf (const juce::String& lessonId) const
    {
        const auto& rows = page_->getSectionList().getRows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].lessonId == lessonId)
                return i;
        return -1;
    }

    // Adds up the heights of the rows above, 28 for a header and 26 for a lesson, so row 2 below
    // one header and one lesson starts at 54. The numbers repeat the list's own layout and have to
    // change with it.
    int topOf (int row) const
    {
        int y = 0;
        for (int i = 0; i < row; ++i)
            y += page_->getSectionList().getRows()[i].isHeader ? 28 : 26;
        return y;
    }

    std::unique_ptr<MentorPage> page_;
};

TEST_F (MentorPageTest, SubscribesSixTopicsInOrderAndRemovesThemOnDestruction)
{
    std::vector<std::string> topics;
    for (const auto& [topic, id] : page_->getSubscriptions())
        topics.push_back (topic);
    EXPECT_EQ (topics, (std::vector<std::string> { "mentor.stepChanged", "mentor.lessonOpened", "mentor.lessonCompleted",
                                                   "mentor.openLesson", "mentor.setContextSection", "mentor.languageChanged" }));

    // Taken before the page is destroyed, since the list of subscriptions goes with it.
    const auto lastId = page_->getSubscriptions().back().second;
    page_.reset();
    service_->openLesson ("getting_started", "gs_welcome"); // reaches no handler of the gone page
    bus_.publish ("mentor.setContextSection", "smode");
    // Ids count upwards, so getting the very next one shows that the page had subscribed nothing
    // beyond its recorded six topics.
    EXPECT_EQ (bus_.subscribe ("probe", {}), lastId + 1);
}

TEST_F (MentorPageTest, TopBarAndColumnsSitWhereTheyShould)
{
    EXPECT_EQ (page_->getReturnButton().getBounds(), juce::Rectangle<int> (4, 2, 88, 24));
    EXPECT_EQ (page_->getEnButton().getBounds(), juce::Rectangle<int> (98, 2, 28, 24));
    EXPECT_EQ (page_->getEsButton().getBounds(), juce::Rectangle<int> (130, 2, 28, 24));
    EXPECT_EQ (page_->getShowAllToggle().getBounds(), juce::Rectangle<int> (164, 2, 132, 24));
    // As wide as its text, right of the root's window buttons (488 to 612).
    EXPECT_EQ (page_->getHelperToggle().getBounds(), juce::Rectangle<int> (620, 2, 225, 24));
    // The top bar takes 28 of the 750 pixels, leaving 722 for both columns, and the 220 wide list
    // leaves 880 of 1100 for the step view.
    EXPECT_EQ (page_->getViewport().getBounds(), juce::Rectangle<int> (0, 28, 220, 722));
    EXPECT_EQ (page_->getStepView().getBounds(), juce::Rectangle<int> (220, 28, 880, 722));
    // Seven headers of 28 and 31 lessons of 26 make 196 + 806 = 1002.
    EXPECT_EQ (page_->getSectionList().getHeight(), 1002); // all sections, taller than the viewport
    EXPECT_EQ (page_->getReturnButton().getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90 Return")));
}

TEST_F (MentorPageTest, ContextSectionFiltersTheListAndAlwaysTurnsShowAllOff)
{
    auto& list = page_->getSectionList();
    bus_.publish ("mentor.setContextSection", "smode");
    EXPECT_EQ (page_->getContextSectionId(), "smode");
    // One header and the six lessons of the section, which gives the height below as 28 + 6 * 26 =
    // 184.
    EXPECT_EQ (list.getRows().size(), 7);
    EXPECT_TRUE (list.getRows()[0].isHeader);
    EXPECT_EQ (list.contentHeight(), 184);
    EXPECT_EQ (list.getHeight(), 184);

    // The synchronous notification runs the toggle's handler before the call returns, so the rows
    // can be counted on the next line.
    page_->getShowAllToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (list.getRows().size(), 38);
    EXPECT_EQ (list.getHeight(), 1002);
    page_->getShowAllToggle().setToggleState (false, juce::sendNotificationSync);
    // Switching the toggle off brings back the remembered context section, not an empty filter.
    EXPECT_EQ (list.getFilter(), "smode");

    // Already the filter: the toggle still goes off, silently.
    page_->getShowAllToggle().setToggleState (true, juce::dontSendNotification);
    bus_.publish ("mentor.setContextSection", "smode");
    EXPECT_FALSE (page_->getShowAllToggle().getToggleState());
    EXPECT_EQ (list.getFilter(), "smode");
}

TEST_F (MentorPageTest, OpenLessonEventNeedsAnObject)
{
    // Neither a plain string nor an array is taken as a lesson request, even when the array holds
    // a valid section and lesson id in order.
    bus_.publish ("mentor.openLesson", "getting_started");
    juce::Array<juce::var> array { "getting_started", "gs_tour" };
    bus_.publish ("mentor.openLesson", array);
    EXPECT_TRUE (service_->getCurrentLessonId().isEmpty());

    // The var made from this pointer takes a counted reference, so the object needs no delete.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("sectionId", "getting_started");
    payload->setProperty ("lessonId", "gs_tour");
    bus_.publish ("mentor.openLesson", juce::var (payload));
    EXPECT_EQ (service_->getCurrentLessonId(), "gs_tour");
    // The header counts from 1 while the service counts from 0, and the text also shows that the
    // page refreshed its step view on the event.
    EXPECT_EQ (page_->getStepView().getHeaderLabel().getText(), "STEP 1 OF 7");
}

TEST_F (MentorPageTest, ReleasingOverALessonRowOpensItAndNothingElseDoes)
{
    auto& list = page_->getSectionList();
    list.mouseUp (mouseAt (list, 5)); // the first header
    const auto bottom = list.contentHeight();
    list.mouseUp (mouseAt (list, bottom + 3)); // below the last row
    list.mouseUp (mouseAt (list, -1));
    EXPECT_TRUE (service_->getCurrentLessonId().isEmpty());

    const auto row = rowOf ("ds_step2_grid");
    // A missing row would be -1, for which topOf returns 0, and the release below would then land
    // on the first header.
    ASSERT_GE (row, 0);
    EXPECT_EQ (list.rowAt (topOf (row)), row);
    // Offset 25 is the last pixel of a 26 high row. With the rows in file order this row starts at
    // 240, below three headers and six lessons, so it covers 240 to 265.
    EXPECT_EQ (list.rowAt (topOf (row) + 25), row);
    list.mouseUp (mouseAt (list, topOf (row) + 13));
    EXPECT_EQ (service_->getCurrentSectionId(), "drumstem");
    EXPECT_EQ (service_->getCurrentLessonId(), "ds_step2_grid");

    list.mouseMove (mouseAt (list, topOf (row) + 1));
    EXPECT_EQ (list.getHoveredRow(), row);
    list.mouseExit (mouseAt (list, 0));
    EXPECT_EQ (list.getHoveredRow(), -1);
}

TEST_F (MentorPageTest, CompletingALessonMarksItsRowAtOnce)
{
    service_->openLesson ("fullsong", "fullsong_intro");
    const auto row = rowOf ("fullsong_intro");
    EXPECT_FALSE (page_->getSectionList().getRows()[row].isCompleted);
    // The lesson has three steps: two calls reach the last one and the third completes it. Its
    // section holds no other lesson, so nothing else opens.
    for (int i = 0; i < 3; ++i)
        service_->nextStep();
    EXPECT_TRUE (page_->getSectionList().getRows()[row].isCompleted);
}

TEST_F (MentorPageTest, LanguageButtonsFollowTheServiceAndSpanishChangesTheList)
{
    EXPECT_TRUE (page_->getEnButton().getToggleState());
    test::MentorEventRecorder events (bus_);

    // triggerClick only posts the click, so messages are pumped until the language has changed or
    // the time limit passes.
    page_->getEsButton().triggerClick();
    test::pumpUntil ([&] { return service_->getLanguage() == 1; }, 2000);
    EXPECT_EQ (events.topics(), (std::vector<std::string> { "mentor.languageChanged" }));
    EXPECT_TRUE (page_->getEsButton().getToggleState());
    EXPECT_FALSE (page_->getEnButton().getToggleState());
    EXPECT_EQ (page_->getSectionList().getRows()[0].text, "Primeros pasos");
    // The caption of this toggle stays English in both languages.
    EXPECT_EQ (page_->getShowAllToggle().getButtonText(), "Show all lessons");

    page_->getEsButton().triggerClick(); // already Spanish
    // No change is expected that could be waited for, so the queue gets a fixed time to deliver
    // the click before the events are counted.
    test::pumpMessages (50);
    EXPECT_EQ (events.events.size(), 1u);
    EXPECT_TRUE (page_->getEsButton().getToggleState());

    service_->setLanguage (0); // from elsewhere: the buttons follow the event
    EXPECT_TRUE (page_->getEnButton().getToggleState());
    EXPECT_EQ (page_->getSectionList().getRows()[0].text, "Getting Started");
}

TEST_F (MentorPageTest, ReturnNavigatesBackAndTheHelperToggleIsStored)
{
    juce::StringArray navigations;
    bus_.subscribe ("ui.navigate", [&] (const juce::var& payload) { navigations.add (payload.toString()); });
    page_->getReturnButton().triggerClick();
    test::pumpUntil ([&] { return ! navigations.isEmpty(); }, 2000);
    EXPECT_EQ (navigations, juce::StringArray ({ "back" }));

    EXPECT_TRUE (page_->getHelperToggle().getToggleState()); // default on
    page_->getHelperToggle().setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (storedValue ("mentor.helperVisible"), "0");
    // A second page on the same service starts from the stored value, so the choice outlives the
    // page that made it.
    MentorPage second (*service_, bus_);
    EXPECT_FALSE (second.getHelperToggle().getToggleState());
}

TEST_F (MentorPageTest, WithoutLessonsTheListIsEmptyAndTheStepViewWaits)
{
    service_->loadLessons (nullptr, 0);
    MentorPage page (*service_, bus_);
    EXPECT_TRUE (page.getSectionList().getRows().isEmpty());
    // An empty list keeps a height of 1, not 0.
    EXPECT_EQ (page.getSectionList().getHeight(), 1);
    EXPECT_EQ (page.getStepView().getTitleLabel().getText(), "Select a lesson to begin");
}

TEST_F (MentorPageTest, ScreenshotsWithEveryPropKindInEnglishAndSpanish)
{
    // The built-in lessons, with one step that shows every kind of prop of the lessons file.
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("mentor_lessons_json", size);
    auto json = juce::JSON::parse (juce::String::fromUTF8 (data, size));
    // A var holding an object shares it by reference, so setting the props through step also
    // changes the json tree that is written out below.
    auto step = json["sections"][2]["lessons"][0]["steps"][0];
    juce::Array<juce::var> props { "BTN:Continue", "DROPDOWN:Full Song|Drum Stem|S-Mode", "ICON:1", "CARD:Community",
                                   "STEM:all", "ZONE:Waveform", "MENU:Roll|Ratchet", "PANEL:Tempo", "SLIDER:Fade in",
                                   "TOGGLE:Snap", "PAGE:Tutorial" };
    step.getDynamicObject()->setProperty ("props", props);
    const auto text = juce::JSON::toString (json).toStdString();
    service_->loadLessons (text.data(), (int) text.size());
    service_->openLesson ("drumstem", "ds_overview");
    service_->markLessonCompleted();
    // Reopening a lesson restarts it, so its first step, the one with the edited props, is on
    // screen whatever completion left open.
    service_->openLesson ("drumstem", "ds_overview");

    page_->setSize (1280, 800);
    ASSERT_EQ (page_->getStepView().getPropsStrip().getProps().size(), 11);
    int right = 0;
    for (const auto& prop : page_->getStepView().getPropsStrip().getProps())
        right += MentorPropsStrip::advance (prop);
    // An advance includes the gap after its box, 10 for a button, so the sum may pass the strip's
    // width by the gap behind the last prop.
    EXPECT_LE (right, page_->getStepView().getPropsStrip().getWidth() + 10); // every prop fits

    // TX5_SCREENSHOT_DIR keeps the pictures after the sandbox is gone.
    const auto kept = juce::SystemStats::getEnvironmentVariable ("TX5_SCREENSHOT_DIR", {});
    // An empty or relative value falls back to a temporary folder, because juce::File expects an
    // absolute path.
    const auto shots = juce::File::isAbsolutePath (kept) ? juce::File (kept) : test::makeTempFolder ("mentor_shots");
    shots.createDirectory();
    EXPECT_TRUE (test::saveSnapshot (*page_, shots.getChildFile ("mentor_page_en.png")));

    service_->setLanguage (1);
    EXPECT_EQ (page_->getStepView().getTitleLabel().getText(), json["sections"][2]["lessons"][0]["steps"][0]["title_es"].toString());
    EXPECT_TRUE (test::saveSnapshot (*page_, shots.getChildFile ("mentor_page_es.png")));
}

} // namespace
} // namespace tx5
