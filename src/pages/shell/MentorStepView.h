#pragma once

#include "pages/shell/MentorPropsStrip.h"
#include "pages/shell/PulsingTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

class MentorService;

/** The open lesson's current step: counter, title, progress, prop strip, text, Back and Next (which glows
    after a rest). Message thread. */
class MentorStepView final : public juce::Component,
                             public juce::Timer
{
public:
    explicit MentorStepView (MentorService& service);
    ~MentorStepView() override;

    /** Re-reads the service into every child. */
    void refresh();

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** One 33 ms step of the Next button's glow. */
    void timerCallback() override;

    static constexpr int tickMs = 33;
    static constexpr int pulseLengthMs = 1200;
    static constexpr int pulseIdleMs = 10000;

    juce::Label& getHeaderLabel() { return headerLabel_; }
    juce::Label& getTitleLabel() { return titleLabel_; }
    juce::TextEditor& getBodyEditor() { return bodyEditor_; }
    MentorPropsStrip& getPropsStrip() { return propsStrip_; }
    juce::ProgressBar& getProgressBar() { return progressBar_; }
    juce::TextButton& getBackButton() { return backButton_; }
    PulsingTextButton& getNextButton() { return nextButton_; }
    double getProgress() const { return progress_; }
    int getPulsePhaseMs() const { return pulsePhaseMs_; }
    int getIdleMs() const { return idleMs_; }
    /** How often the glow asked the Next button to repaint. */
    int getPulseRepaintCount() const { return pulseRepaints_; }

private:
    void setPulse (float level);

    MentorService& service_;
    juce::Label headerLabel_;
    juce::Label titleLabel_;
    MentorPropsStrip propsStrip_;
    juce::TextEditor bodyEditor_;
    double progress_ = 0.0;
    juce::ProgressBar progressBar_ { progress_ };
    juce::TextButton backButton_ { "Back" };
    PulsingTextButton nextButton_ { "Next" };

    int pulsePhaseMs_ = -1;
    int idleMs_ = 0;
    int pulseRepaints_ = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MentorStepView)
};

} // namespace tx5
