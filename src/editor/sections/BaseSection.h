#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5::tx4juce
{

/** The wave editor's panel base: a dark fill with an optional title. Message thread. */
class BaseSection : public juce::Component
{
public:
    explicit BaseSection (const juce::String& titleText);

    const juce::String& getTitle() const { return title_; }

    void paint (juce::Graphics& g) override;

private:
    juce::String title_;

    JUCE_DECLARE_NON_COPYABLE (BaseSection)
};

} // namespace tx5::tx4juce
