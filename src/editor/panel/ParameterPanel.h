#pragma once

#include "editor/panel/ParameterGroup.h"

#include <functional>
#include <memory>
#include <vector>

namespace tx5::tx4juce
{

/** The controls of the selected effect in a scrolling list of groups, or the placeholder group
    "No Effect Selected". Message thread. */
class ParameterPanel final : public juce::Component
{
public:
    ParameterPanel();

    /** Called with the id and value of every change of a control, by the user or by setParameterValue. */
    std::function<void (const juce::String& parameterId, float value)> onParameterChanged;

    /** Replaces the groups by one group of the effect's parameters. */
    void showParameters (const juce::String& effectType, const std::vector<ParameterDescriptor>& descriptors);
    /** Back to the placeholder. */
    void clearParameters();
    /** Sets the control of this id in every group, with notification; unknown ids are ignored. */
    void setParameterValue (const juce::String& parameterId, float value);

    int getNumGroups() const { return (int) groups_.size(); }
    ParameterGroup& getGroup (int index) { return *groups_[(size_t) index]; }
    const juce::String& getEffectType() const { return effectType_; }
    bool isShowingEffect() const { return showingEffect_; }
    const juce::Viewport& getViewport() const { return viewport_; }
    const juce::Component& getContent() const { return content_; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void removeGroups();
    void createParameterGroup (const juce::String& effectType, const std::vector<ParameterDescriptor>& descriptors);
    void showPlaceholder();

    juce::Viewport viewport_;
    juce::Component content_;
    std::vector<std::unique_ptr<ParameterGroup>> groups_;
    juce::String effectType_;
    bool showingEffect_ = false;

    JUCE_DECLARE_NON_COPYABLE (ParameterPanel)
};

} // namespace tx5::tx4juce
