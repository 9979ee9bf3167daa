/*
 * Shows one group of controls for the selected effect, or an empty placeholder group, inside a
 * scrolling viewport. showParameters and clearParameters both throw the old groups away, build a
 * new one and call resized to give it bounds. Changes climb from control to group to
 * onParameterChanged, while setParameterValue goes the other way through findControl.
 */
#include "editor/panel/ParameterPanel.h"

#include "editor/panel/ParameterWidgets.h"

namespace tx5::tx4juce
{
namespace
{
constexpr int margin = 12;
constexpr int minimumGroupHeight = 140;

// Picks the smallest grid that has a cell for each control: 5 controls give mode 3 with six cells,
// and 9 or more go into one column.
int layoutModeFor (size_t count)
{
    if (count <= 2)
        return 1;
    if (count <= 4)
        return 2;
    if (count <= 6)
        return 3;
    if (count <= 8)
        return 4;
    return 0;
}
} // namespace

ParameterPanel::ParameterPanel()
{
    viewport_.setViewedComponent (&content_, false);
    viewport_.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport_);
    showPlaceholder();
}

void ParameterPanel::showParameters (const juce::String& effectType, const std::vector<ParameterDescriptor>& descriptors)
{
    removeGroups();
    effectType_ = effectType;
    showingEffect_ = true;
    createParameterGroup (effectType, descriptors);
    resized();
}

void ParameterPanel::clearParameters()
{
    removeGroups();
    effectType_.clear();
    // Must be false before showPlaceholder, which returns at once while an effect is showing.
    showingEffect_ = false;
    showPlaceholder();
    resized();
}

void ParameterPanel::setParameterValue (const juce::String& parameterId, float value)
{
    for (auto& group : groups_)
        if (auto* control = group->findControl (parameterId))
            control->setValue (value, true);
}

void ParameterPanel::removeGroups()
{
    // content_ does not own the groups, so they are detached from it before groups_ destroys them.
    // References from getGroup end here.
    content_.removeAllChildren();
    groups_.clear();
}

void ParameterPanel::createParameterGroup (const juce::String& effectType, const std::vector<ParameterDescriptor>& descriptors)
{
    auto group = std::make_unique<ParameterGroup> (effectType.toUpperCase() + " PARAMETERS");
    // Set before the controls are added, because addParameter lays the group out with the stored
    // mode.
    group->setLayoutMode (layoutModeFor (descriptors.size()));
    for (const auto& descriptor : descriptors)
        group->addParameter (descriptor);
    group->onParameterChanged = [this] (const juce::String& parameterId, float value)
    {
        if (onParameterChanged)
            onParameterChanged (parameterId, value);
    };
    content_.addAndMakeVisible (*group);
    groups_.push_back (std::move (group));
}

void ParameterPanel::showPlaceholder()
{
    if (showingEffect_)
        return;
    removeGroups();
    auto group = std::make_unique<ParameterGroup> ("No Effect Selected");
    content_.addAndMakeVisible (*group);
    groups_.push_back (std::move (group));
}

void ParameterPanel::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().reduced (margin);
    if (area.isEmpty())
        return;
    // The cast picks the 0 to 255 form of withAlpha, where 60 is about 24 percent opacity.
    g.setColour (juce::Colour (panelColours::cyan).withAlpha ((juce::uint8) 60));
    g.drawRoundedRectangle (area.toFloat(), 12.0f, 1.1f);
}

void ParameterPanel::resized()
{
    viewport_.setBounds (getLocalBounds().reduced (margin));
    const auto width = viewport_.getWidth();
    const auto height = viewport_.getHeight();
    // A single group fills the viewport but is kept at 140 or more: in a viewport 100 high it
    // stays 140 and the content scrolls.
    const auto groupHeight = juce::jmax (minimumGroupHeight, height - ((int) groups_.size() - 1) * margin);

    int y = 0;
    for (auto& group : groups_)
    {
        group->setBounds (0, y, width, groupHeight);
        y += groupHeight + margin;
    }
    content_.setSize (width, juce::jmax (y, height));
}

} // namespace tx5::tx4juce
