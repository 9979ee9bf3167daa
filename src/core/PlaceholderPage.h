#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** Stands in the root component for a page whose own class does not exist yet; shows its name. */
class PlaceholderPage : public juce::Component
{
public:
    explicit PlaceholderPage (const juce::String& pageName);
    ~PlaceholderPage() override;

    void paint (juce::Graphics& g) override;
};

} // namespace tx5
