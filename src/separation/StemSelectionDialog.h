#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** Asks which stems to take from a dropped song: the drums always, the 808s of the bass stem optionally.
    Message thread. */
class StemSelectionDialog final : public juce::Component
{
public:
    using ResultCallback = std::function<void (bool proceed, bool wants808s)>;

    StemSelectionDialog();
    ~StemSelectionDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Opens the dialog asynchronously as a modal window centred on the component; the window owns the
        dialog. OK and Cancel answer through the callback; closing the window answers nothing. */
    static void launchAsModal (juce::Component* centreAround, ResultCallback callback);

    ResultCallback onResult;

    static constexpr int contentWidth = 360;
    static constexpr int contentHeight = 200;

private:
    void finish (bool proceed, bool wants808s, int modalResult);

    juce::Label titleLabel_;
    juce::ToggleButton drumsToggle_ { "Drums" };
    juce::ToggleButton eightOhEightToggle_ { "808s (bass)" };
    juce::TextButton okButton_ { "OK" };
    juce::TextButton cancelButton_ { "Cancel" };
};

} // namespace tx5
