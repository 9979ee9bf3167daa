#pragma once

#include "editor/panel/ParameterControl.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tx5::tx4juce
{

/** A titled box laying its controls out in a grid. Message thread. */
class ParameterGroup final : public juce::Component
{
public:
    explicit ParameterGroup (const juce::String& title);

    /** Called with the id and value of every change of one of its controls. */
    std::function<void (const juce::String& parameterId, float value)> onParameterChanged;

    /** Grid of the controls: 1 one row, 2 two by two, 3 three by two, 4 four by two, 0 one column. */
    void setLayoutMode (int mode) { layoutMode_ = mode; }
    int getLayoutMode() const { return layoutMode_; }

    /** Appends a control for the descriptor; a repeated id moves the lookup to the new control. */
    void addParameter (const ParameterDescriptor& descriptor);

    const juce::String& getTitle() const { return title_; }
    int getNumControls() const { return (int) controls_.size(); }
    ParameterControl& getControl (int index) { return *controls_[(size_t) index]; }
    /** The control registered under the id, or nullptr. */
    ParameterControl* findControl (const juce::String& parameterId) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::String title_;
    int layoutMode_ = 0;
    std::vector<std::unique_ptr<ParameterControl>> controls_;
    std::map<juce::String, ParameterControl*> controlsById_;

    JUCE_DECLARE_NON_COPYABLE (ParameterGroup)
};

} // namespace tx5::tx4juce
