/*
 * Builds the tutorial page and connects its controls with the mentor service and the event bus. A
 * lesson click or an open-lesson message goes to the service, while the step view and the lesson
 * list are refreshed by the handlers of the mentor topics. The context section decides which
 * lessons the list shows until "Show all lessons" overrides it. The language buttons mirror the
 * service's language, and the helper switch is kept in the settings file.
 */
#include "pages/shell/MentorPage.h"

#include "core/EventBus.h"
#include "core/Fonts.h"
#include "core/WindowButtons.h"
#include "core/platform/UserFolders.h"
#include "pages/shell/MentorService.h"

namespace tx5
{

namespace
{
const char* const helperVisibleKey = "mentor.helperVisible";
// One shared group id makes the two language buttons exclusive: switching one on switches the
// other off.
constexpr int languageRadioGroup = 7421;
} // namespace

MentorPage::MentorPage (MentorService& service, EventBus& bus)
    : service_ (service), bus_ (bus), sectionList_ (service), stepView_ (service)
{
    // The false leaves ownership here: the list is a member, so the viewport must not delete it.
    viewport_.setViewedComponent (&sectionList_, false);
    viewport_.setScrollBarsShown (true, false);
    viewport_.setScrollBarThickness (12);
    viewport_.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x80ffffff));
    viewport_.getVerticalScrollBar().setColour (juce::ScrollBar::trackColourId, juce::Colour (0x33ffffff));
    viewport_.getVerticalScrollBar().setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xff181818));

    addAndMakeVisible (viewport_);
    addAndMakeVisible (stepView_);
    addAndMakeVisible (returnButton_);
    returnButton_.onClick = [this]
    {
        juce::Logger::writeToLog ("[MentorPage] Return clicked");
        bus_.publish ("ui.navigate", "back");
    };

    addAndMakeVisible (helperToggle_);
    // The helper counts as visible when the settings hold no value yet. Loading the state sends no
    // notification, so it does not count as a click.
    helperToggle_.setToggleState (openSettings (".settings")->getBoolValue (helperVisibleKey, true), juce::dontSendNotification);
    helperToggle_.onClick = [this]
    {
        const auto visible = helperToggle_.getToggleState();
        updateSettings (".settings", [visible] (juce::PropertiesFile& settings) { settings.setValue (helperVisibleKey, visible); });
        if (auto* top = getTopLevelComponent())
            top->repaint();
    };

    for (auto* button : { &enButton_, &esButton_ })
    {
        addAndMakeVisible (*button);
        button->setClickingTogglesState (true);
        button->setRadioGroupId (languageRadioGroup);
    }
    enButton_.onClick = [this]
    {
        service_.setLanguage (0);
        // The click has already flipped the buttons; reading the language back makes them show
        // what the service holds.
        followLanguage();
    };
    esButton_.onClick = [this]
    {
        service_.setLanguage (1);
        followLanguage();
    };
    followLanguage();

    addAndMakeVisible (showAllToggle_);
    showAllToggle_.setToggleState (false, juce::dontSendNotification);
    // An empty filter shows every section. Switching the toggle off returns to the context
    // section, which is empty until a message has set one, so until then both states show the full
    // list.
    showAllToggle_.onClick = [this] { sectionList_.setFilter (showAllToggle_.getToggleState() ? juce::String() : contextSectionId_); };

    sectionList_.onLessonClicked = [this] (const juce::String& sectionId, const juce::String& lessonId)
    { service_.openLesson (sectionId, lessonId); };

    subscribe ("mentor.stepChanged", [this] (const juce::var&) { stepView_.refresh(); });
    subscribe ("mentor.lessonOpened", [this] (const juce::var&) { refreshAll(); });
    subscribe ("mentor.lessonCompleted", [this] (const juce::var&) { refreshAll(); });
    subscribe ("mentor.openLesson",
               [this] (const juce::var& payload)
               {
                   // A payload that is not an object has no ids to read and is ignored.
                   if (payload.getDynamicObject() != nullptr)
                       service_.openLesson (payload["sectionId"].toString(), payload["lessonId"].toString());
               });
    subscribe ("mentor.setContextSection",
               [this] (const juce::var& payload)
               {
                   contextSectionId_ = payload.toString();
                   // Set without a notification, so the toggle's click handler does not run and
                   // the filter has to be set here as well.
                   showAllToggle_.setToggleState (false, juce::dontSendNotification);
                   sectionList_.setFilter (contextSectionId_);
               });
    subscribe ("mentor.languageChanged",
               [this] (const juce::var&)
               {
                   // The list keeps the titles as text in its rows, so a new language shows there
                   // only after a rebuild.
                   refreshAll();
                   followLanguage();
               });
}

MentorPage::~MentorPage()
{
    // The handlers capture this page, so they must leave the bus before its members are destroyed.
    for (const auto& [topic, id] : subscriptions_)
        bus_.unsubscribe (topic, id);
    subscriptions_.clear();
}

void MentorPage::subscribe (const std::string& topic, std::function<void (const juce::var&)> handler)
{
    // Unsubscribing takes both the topic and the id, so they are stored as a pair.
    subscriptions_.emplace_back (topic, bus_.subscribe (topic, std::move (handler)));
}

void MentorPage::followLanguage()
{
    // Language 1 lights ES; any other value lights EN.
    const auto spanish = service_.getLanguage() == 1;
    enButton_.setToggleState (! spanish, juce::dontSendNotification);
    esButton_.setToggleState (spanish, juce::dontSendNotification);
}

void MentorPage::refreshAll()
{
    stepView_.refresh();
    sectionList_.rebuild();
    repaint();
}

void MentorPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff181818));
}

void MentorPage::resized()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromTop (topBarHeight);
    // The four controls on the left take 96 + 32 + 32 + 140 = 300 in all, so the helper toggle
    // would start at x 308, after its margin of 8.
    returnButton_.setBounds (bar.removeFromLeft (96).reduced (4, 2));
    enButton_.setBounds (bar.removeFromLeft (32).reduced (2));
    esButton_.setBounds (bar.removeFromLeft (32).reduced (2));
    showAllToggle_.setBounds (bar.removeFromLeft (140).reduced (4, 2));
    // The root's window buttons lie over the middle of this bar: the helper toggle takes the width its text
    // needs, right of them where they would cover it.
    auto helper = bar.reduced (8, 2);
    helper.setWidth (juce::jmin (helper.getWidth(), fonts::toggleWidthFor (helperToggle_.getButtonText(), helper.getHeight())));
    const auto windowButtons = WindowButtonPlaces::group (getLocalBounds());
    // The toggle moves only when it would overlap the buttons. The intersection then cuts off what
    // would run past the bar's right end, which can leave it narrower than its text.
    if (windowButtons.intersects (helper))
        helper = helper.withX (windowButtons.getRight() + 8).getIntersection (bar);
    helperToggle_.setBounds (helper);

    viewport_.setBounds (area.removeFromLeft (listWidth));
    // The viewport needs its bounds first, because the visible width and height are read from it.
    // A short list is stretched to the viewport's height, a long one keeps its content height and
    // scrolls.
    sectionList_.setSize (viewport_.getMaximumVisibleWidth(), juce::jmax (viewport_.getHeight(), sectionList_.contentHeight()));
    stepView_.setBounds (area);
}

} // namespace tx5
