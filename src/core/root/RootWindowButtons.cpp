/*
 * Sets up and places the buttons of the root window, and drives the mentor button with its
 * periodic hint bubble. addWindowButtons creates the bubble and starts the timer,
 * layoutWindowButtons positions everything, and nudgeTick shows the bubble again and again until
 * nudgeDismissed_ is set. Opening the mentor sets that flag and publishes the lesson, the context
 * section and the navigation on the event bus.
 */
#include "core/root/RootComponent.h"

#include "core/EventBus.h"
#include "core/ServiceRegistry.h"
#include "core/platform/UserFolders.h"
#include "pages/shell/MentorService.h"
#include "pages/shell/SettingsDialog.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

constexpr int nudgeWindowMargin = 8;
} // namespace

void RootComponent::addWindowButtons()
{
    // The host owns the plug-in's window: no exit, pin or drag there.
    const bool plugIn = pluginUiState() != nullptr;
    const std::pair<juce::Component*, int> windowOnly[] { { &exitButton_, WindowButtonPlaces::exit },
                                                          { &pinButton_, WindowButtonPlaces::pin },
                                                          { &dragButton_, WindowButtonPlaces::drag } };
    for (const auto& [button, index] : windowOnly)
        if (WindowButtonPlaces::shows (index, plugIn))
            addAndMakeVisible (button);
    addAndMakeVisible (settingsButton_);
    settingsButton_.openSettings = [this] (juce::Component& topLevel)
    { settingsWindow_ = SettingsDialog::showDialog (&topLevel, services_); };

    addAndMakeVisible (mentorButton_);
    mentorButton_.onClick = [this] { mentorButtonClicked(); };

    mentorNudge_ = std::make_unique<MentorNudge>();
    addChildComponent (*mentorNudge_);
    // This callback only logs: nudgeDismissed_ stays false, so a click on the bubble does not end
    // the later nudges.
    mentorNudge_->onDismiss = [] { log ("[MentorNudge] dismissed by click"); };

    nudgeTimer_.onTick = [this] { nudgeTick(); };
    nudgeTimer_.startTimer (firstNudgeDelayMs);
}

void RootComponent::layoutWindowButtons()
{
    const auto pages = pagesContainer_.getBounds();
    int index = 0;
    // All five get bounds, including those a plug-in does not add, so the remaining buttons keep
    // their places there. The index follows this list: pin 0, settings 1, drag 2, mentor 3, exit
    // 4.
    for (auto* button : std::initializer_list<juce::Component*> { &pinButton_, &settingsButton_, &dragButton_,
                                                                 &mentorButton_, &exitButton_ })
        button->setBounds (WindowButtonPlaces::button (pages, index++));
    notificationButton_.setBounds (WindowButtonPlaces::notification (pages));

    if (mentorNudge_ != nullptr)
    {
        const auto mentor = mentorButton_.getBounds();
        // Centres the bubble under the mentor button, then keeps it inside the window. With a
        // bubble 200 wide, a window 800 wide and the button's centre at 780, the left edge 680 is
        // pulled back to 800 - 200 - 8 = 592. The outer jmax decides last, so a window that is too
        // narrow keeps the left margin.
        const auto left = juce::jmax (nudgeWindowMargin,
                                      juce::jmin (getWidth() - MentorNudge::bubbleWidth - nudgeWindowMargin,
                                                  mentor.getX() + mentor.getWidth() / 2 - MentorNudge::bubbleWidth / 2));
        mentorNudge_->setBounds (left, mentor.getBottom() + 6, MentorNudge::bubbleWidth, MentorNudge::bubbleHeight);
    }
}

void RootComponent::mentorButtonClicked()
{
    if (currentPage_ != mentorPage)
    {
        openMentorForCurrentPage();
        return;
    }

    log ("[MentorButton] toggle: returning to previousPage=" + juce::String (previousPage_));
    switchTo (previousPage_);
}

juce::String RootComponent::mentorSectionForPage (int page) const
{
    // The browser page maps to two sections, depending on its mode. A page without a case falls
    // back to the introduction.
    switch (page)
    {
        case previewPage: return "drumstem";
        case processingPage: return "fullsong";
        case browserPage: return browser_.isLibraryMode() ? "drumlib" : "samplebrowser";
        case juceEditorPage: return "waveeditor";
        case smodePage: return "smode";
        default: return "getting_started";
    }
}

void RootComponent::openMentorForCurrentPage()
{
    const auto section = mentorSectionForPage (currentPage_);
    log ("[MentorButton] clicked currentPage=" + juce::String (currentPage_) + " -> section=" + section);

    if (bus_ != nullptr)
    {
        auto* service = registry_ != nullptr ? registry_->getAs<MentorService> ("mentor") : nullptr;
        const auto* found = service != nullptr ? service->findSection (section) : nullptr;
        if (found != nullptr && ! found->lessons.isEmpty())
        {
            // The first lesson is the fallback: with lessons A, B and C and only A completed, B is
            // opened; with all three completed, A is opened again.
            auto lessonId = found->lessons.getReference (0).id;
            for (const auto& lesson : found->lessons)
            {
                if (! service->isLessonCompleted (lesson.id))
                {
                    lessonId = lesson.id;
                    break;
                }
            }

            // juce::var takes a counted reference to the DynamicObject, so nothing here deletes
            // it.
            auto* request = new juce::DynamicObject();
            request->setProperty ("sectionId", section);
            request->setProperty ("lessonId", lessonId);
            bus_->publish ("mentor.openLesson", juce::var (request));
        }

        // Published even when no lesson was found, so the page still opens without the mentor
        // service.
        bus_->publish ("mentor.setContextSection", section);
        bus_->publish ("ui.navigate", "mentor");
    }

    // Reached with or without a bus: opening the mentor ends the nudges and hides a bubble still
    // on show.
    nudgeDismissed_ = true;
    nudgeTimer_.stopTimer();
    if (mentorNudge_ != nullptr)
        mentorNudge_->setVisible (false);
}

void RootComponent::nudgeTick()
{
    if (nudgeDismissed_)
    {
        nudgeTimer_.stopTimer();
        return;
    }

    if (mentorNudge_ == nullptr)
        return;

    // The tutorial page's helper switch turns the hint off.
    if (openSettings (".settings")->getBoolValue ("mentor.helperVisible", true))
    {
        log ("[MentorNudge] showing periodic nudge");
        mentorNudge_->setVisible (true);
        mentorNudge_->toFront (false);
        // The bubble may be gone when the delayed call runs; the SafePointer then reads null and
        // nothing happens.
        delayedCalls_.callAfter (nudgeHideDelayMs_,
                                 [nudge = juce::Component::SafePointer<MentorNudge> (mentorNudge_.get())]
                                 {
                                     if (nudge != nullptr)
                                         nudge->setVisible (false);
                                 });
    }
    // Restarted even while the helper switch is off, so that switching it on takes effect at a
    // later tick. It also replaces the first delay by the regular interval.
    nudgeTimer_.startTimer (nudgeIntervalMs);
}

} // namespace tx5
