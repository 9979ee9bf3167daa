/*
 * Shows the service's current step and passes Back and Next clicks to the service. Nothing about
 * the lesson is cached except the progress fraction: refresh() reads the service again, fills the
 * children and lays them out. The view does not listen to the bus itself, so a change made
 * elsewhere appears only once refresh() is called. Separately, a timer counts idle time and then
 * drives a short glow on the Next button through setPulse().
 */
#include "pages/shell/MentorStepView.h"

#include "pages/shell/MentorService.h"

#include <cmath>

namespace tx5
{

namespace
{
// Glow levels run from 0 to 1, and a change smaller than this is not worth a repaint.
constexpr float pulseRepaintStep = 0.001f;
} // namespace

MentorStepView::MentorStepView (MentorService& service) : service_ (service)
{
    headerLabel_.setFont (juce::Font (12.0f));
    headerLabel_.setColour (juce::Label::textColourId, juce::Colour (0xff9aa0a6));
    headerLabel_.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (headerLabel_);

    titleLabel_.setFont (juce::Font (24.0f, juce::Font::bold));
    titleLabel_.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel_.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel_);

    // The strip starts hidden, as does the progress bar below; refresh() shows them when there is
    // a step to display.
    addChildComponent (propsStrip_);

    bodyEditor_.setReadOnly (true);
    bodyEditor_.setMultiLine (true, true);
    bodyEditor_.setReturnKeyStartsNewLine (true);
    bodyEditor_.setScrollbarsShown (true);
    bodyEditor_.setCaretVisible (false);
    bodyEditor_.setJustification (juce::Justification::topLeft);
    bodyEditor_.setPopupMenuEnabled (true);
    bodyEditor_.setFont (juce::Font (16.0f));
    bodyEditor_.setIndents (20, 16);
    bodyEditor_.setBorder ({ 0, 0, 0, 0 });
    bodyEditor_.setLineSpacing (1.35f);
    bodyEditor_.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff232323));
    bodyEditor_.setColour (juce::TextEditor::textColourId, juce::Colour (0xffe6e6e6));
    bodyEditor_.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    bodyEditor_.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    bodyEditor_.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff3a86ff).withAlpha (0.35f));
    addAndMakeVisible (bodyEditor_);

    progressBar_.setPercentageDisplay (false);
    progressBar_.setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff333333));
    progressBar_.setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff3a86ff));
    addChildComponent (progressBar_);

    addAndMakeVisible (backButton_);
    addAndMakeVisible (nextButton_);

    backButton_.onClick = [this]
    {
        juce::Logger::writeToLog ("[MentorStepView] Back clicked (idx=" + juce::String (service_.getCurrentStepIndex()) + ")");
        service_.prevStep();
        // The service has already moved when prevStep() returns, so this picks up the new step.
        refresh();
    };
    nextButton_.onClick = [this]
    {
        juce::Logger::writeToLog ("[MentorStepView] Next clicked (idx=" + juce::String (service_.getCurrentStepIndex()) + ")");
        service_.nextStep();
        refresh();
    };

    // Runs before the timer starts, so the first tick finds Next already enabled or disabled to
    // match the service.
    refresh();
    // A phase of -1 means no glow is running; 0 or more is the time in milliseconds since it
    // began.
    pulsePhaseMs_ = -1;
    idleMs_ = 0;
    startTimer (tickMs);
}

MentorStepView::~MentorStepView()
{
    // Stops the ticks before the members they use are destroyed.
    stopTimer();
}

void MentorStepView::refresh()
{
    const auto index = service_.getCurrentStepIndex();
    const auto& sectionId = service_.getCurrentSectionId();
    const auto& lessonId = service_.getCurrentLessonId();
    const auto* lesson = sectionId.isNotEmpty() && lessonId.isNotEmpty() ? service_.findLesson (sectionId, lessonId) : nullptr;
    const auto total = lesson != nullptr ? lesson->steps.size() : 0;
    const auto* step = service_.getCurrentStep();

    backButton_.setEnabled (index > 0);
    nextButton_.setEnabled (lesson != nullptr);
    // On the last step Next stays enabled as "Finish", because nextStep() is what completes the
    // lesson.
    nextButton_.setButtonText (lesson != nullptr && index + 1 >= total ? "Finish" : "Next");

    if (step != nullptr)
    {
        progressBar_.setVisible (true);
        headerLabel_.setText ("STEP " + juce::String (index + 1) + " OF " + juce::String (total), juce::dontSendNotification);
        titleLabel_.setText (service_.localisedStepTitle (*step), juce::dontSendNotification);
        bodyEditor_.setText (service_.localisedStepBody (*step), false);
        // Puts a long text back at its beginning instead of at the place reached in the previous
        // step.
        bodyEditor_.moveCaretToTop (false);
        propsStrip_.setProps (service_.localisedStepProps (*step));
        // A strip without height is hidden, and resized() then gives its space to the text.
        propsStrip_.setVisible (propsStrip_.getPreferredHeight() > 0);
        // The progress bar holds a reference to progress_ and polls it, so assigning is enough.
        // Index 2 of 5 steps shows "STEP 3 OF 5" and a progress of 0.6.
        progress_ = total > 0 ? (double) (index + 1) / (double) total : 0.0;
    }
    else
    {
        headerLabel_.setText ({}, juce::dontSendNotification);
        titleLabel_.setText ("Select a lesson to begin", juce::dontSendNotification);
        bodyEditor_.setText ("Pick any lesson from the list on the left to get started. You can toggle 'Show all lessons' above "
                             "to see every workflow's lessons at once.",
                             false);
        bodyEditor_.moveCaretToTop (false);
        propsStrip_.setProps ({});
        propsStrip_.setVisible (false);
        progress_ = 0.0;
        progressBar_.setVisible (false);
    }

    // Called directly because the strip may have appeared, vanished or changed height although the
    // view's own size is the same.
    resized();
    repaint();
}

void MentorStepView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1b1b));
}

void MentorStepView::resized()
{
    auto area = getLocalBounds().reduced (32, 24);
    headerLabel_.setBounds (area.removeFromTop (16));
    area.removeFromTop (4);
    titleLabel_.setBounds (area.removeFromTop (34));
    area.removeFromTop (6);
    // The bar's space is reserved even while it is hidden, so the parts below do not shift.
    progressBar_.setBounds (area.removeFromTop (4));
    area.removeFromTop (16);

    if (propsStrip_.isVisible() && propsStrip_.getPreferredHeight() > 0)
    {
        // Props that do not fit in one row wrap to further rows.
        propsStrip_.setBounds (area.removeFromTop (propsStrip_.heightFor (area.getWidth())));
        area.removeFromTop (10);
    }

    // The button row is taken from the bottom before the text gets its bounds, so the text shrinks
    // first in a low view.
    auto buttonRow = area.removeFromBottom (38);
    const auto back = buttonRow.withWidth (juce::jmin (96, buttonRow.getWidth())).withHeight (juce::jmin (32, buttonRow.getHeight()));
    backButton_.setBounds (back);
    const auto nextX = back.getRight() + 8;
    // Back keeps its width first and Next takes what is left. In a view 200 wide the row spans x
    // 32 to 168, Back ends at 128 and Next gets 168 - 136 = 32. The lower limit of 0 covers a row
    // with no space left.
    nextButton_.setBounds (nextX, buttonRow.getY(), juce::jlimit (0, 96, buttonRow.getRight() - nextX), back.getHeight());

    area.removeFromBottom (14);
    bodyEditor_.setBounds (area);
}

void MentorStepView::setPulse (float level)
{
    // The comparison is with the last stored level, so several tiny changes add up until they
    // reach the step.
    const auto moved = std::abs (level - nextButton_.pulse) >= pulseRepaintStep;
    // A level that barely moved is not stored, but the end of a glow always goes back to exactly 0.
    if (moved || level == 0.0f)
        nextButton_.pulse = level;
    if (! moved)
        return;
    ++pulseRepaints_;
    nextButton_.repaint();
}

void MentorStepView::timerCallback()
{
    if (! nextButton_.isEnabled())
    {
        // While Next is disabled both counters are held at their start, so enabling it begins a
        // full idle period.
        pulsePhaseMs_ = -1;
        idleMs_ = 0;
        setPulse (0.0f);
        return;
    }

    if (pulsePhaseMs_ >= 0)
    {
        pulsePhaseMs_ += tickMs;
        if (pulsePhaseMs_ < pulseLengthMs)
        {
            // Half a sine wave: 0 at the start, 1 at 600 ms and 0 again at 1200 ms. The divisor
            // must equal pulseLengthMs for the glow to fade out fully. With 33 ms ticks the last
            // level comes at 1188 ms, and the next tick, at 1221, ends the glow.
            const auto level = std::sin (juce::MathConstants<double>::pi * pulsePhaseMs_ / 1200.0);
            setPulse ((float) juce::jlimit (0.0, 1.0, level));
        }
        else
        {
            pulsePhaseMs_ = -1;
            idleMs_ = 0;
            setPulse (0.0f);
        }
        return;
    }

    idleMs_ += tickMs;
    // 303 ticks make 9999 ms, so the glow is armed on tick 304; its first visible level follows
    // one tick later, at phase 33.
    if (idleMs_ >= pulseIdleMs)
    {
        pulsePhaseMs_ = 0;
        idleMs_ = 0;
    }
}

} // namespace tx5
