#pragma once

#include "core/InstanceServices.h"
#include "pages/shell/AudioSettingsPanel.h"
#include "pages/shell/LearningModelPanel.h"
#include "pages/shell/MidiSettingsPanel.h"

#include <array>
#include <memory>

namespace tx5
{

/** The settings window's content: a tab per panel ("Learning Model", "Audio" and, in the standalone program,
    "MIDI"). Each opening builds a new dialog with new panels. Message thread. */
class SettingsDialog final : public juce::Component
{
public:
    enum Tab
    {
        LearningModel = 0,
        Audio = 1,
        Midi = 2
    };

    /** Opens a new dialog in an asynchronous modal window centred on the component and returns at once with
        the window (null when it could not open), which deletes itself once closed. */
    static juce::DialogWindow* showDialog (juce::Component* centreAround, const InstanceServices& services);

    explicit SettingsDialog (const InstanceServices& services);
    ~SettingsDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setTab (int tab);
    /** Ends the modal state of the window holding the dialog, which deletes both. */
    void closeDialog();

    int getTab() const noexcept { return currentTab_; }
    bool isStandalone() const noexcept { return standaloneMode_; }
    juce::TextButton& getTabButton (int tab) noexcept { return tabButtons_[(size_t) tab]; }
    juce::TextButton& getCloseCross() noexcept { return closeCross_; }
    juce::TextButton& getCloseButton() noexcept { return closeButton_; }
    LearningModelPanel* getLearningPanel() const noexcept { return learningPanel_.get(); }
    AudioSettingsPanel* getAudioPanel() const noexcept { return audioPanel_.get(); }
    MidiSettingsPanel* getMidiPanel() const noexcept { return midiPanel_.get(); }

private:
    std::array<juce::Component*, 3> panels() const;
    int visibleTabCount() const noexcept { return standaloneMode_ ? 3 : 2; }

    juce::Label title_ { {}, "SETTINGS" };
    juce::TextButton closeCross_ { "X" };
    std::array<juce::TextButton, 3> tabButtons_;
    // Declared in tab order, so they go in reverse order.
    std::unique_ptr<LearningModelPanel> learningPanel_;
    std::unique_ptr<AudioSettingsPanel> audioPanel_;
    std::unique_ptr<MidiSettingsPanel> midiPanel_;
    bool standaloneMode_ = false;
    juce::TextButton closeButton_ { "Close" };
    int currentTab_ = LearningModel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDialog)
};

} // namespace tx5
