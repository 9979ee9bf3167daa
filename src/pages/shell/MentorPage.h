#pragma once

#include "pages/shell/MentorSectionList.h"
#include "pages/shell/MentorStepView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tx5
{

class EventBus;
class MentorService;

/** Page 8, the tutorial: the lesson list on the left, the open step on the right and a top bar with
    Return, the language buttons, "Show all lessons" and the helper switch. Message thread; its bus
    handlers run inside the service's own calls. */
class MentorPage final : public juce::Component
{
public:
    MentorPage (MentorService& service, EventBus& bus);
    ~MentorPage() override;

    static constexpr int topBarHeight = 28;
    static constexpr int listWidth = 220;

    void paint (juce::Graphics& g) override;
    void resized() override;

    MentorSectionList& getSectionList() { return sectionList_; }
    juce::Viewport& getViewport() { return viewport_; }
    MentorStepView& getStepView() { return stepView_; }
    juce::TextButton& getReturnButton() { return returnButton_; }
    juce::ToggleButton& getHelperToggle() { return helperToggle_; }
    juce::ToggleButton& getShowAllToggle() { return showAllToggle_; }
    juce::TextButton& getEnButton() { return enButton_; }
    juce::TextButton& getEsButton() { return esButton_; }
    const juce::String& getContextSectionId() const { return contextSectionId_; }
    const std::vector<std::pair<std::string, std::uint64_t>>& getSubscriptions() const { return subscriptions_; }

private:
    void subscribe (const std::string& topic, std::function<void (const juce::var&)> handler);
    void followLanguage();
    void refreshAll();

    MentorService& service_;
    EventBus& bus_;
    std::vector<std::pair<std::string, std::uint64_t>> subscriptions_;
    MentorSectionList sectionList_;
    juce::Viewport viewport_;
    MentorStepView stepView_;
    juce::TextButton returnButton_ { juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90 Return")) };
    juce::ToggleButton helperToggle_ { "Show mentor helper on pages" };
    juce::ToggleButton showAllToggle_ { "Show all lessons" };
    juce::TextButton enButton_ { "EN" };
    juce::TextButton esButton_ { "ES" };
    juce::String contextSectionId_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MentorPage)
};

} // namespace tx5
