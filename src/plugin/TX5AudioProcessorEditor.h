#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tx5
{

class RootComponent;
class TX5AudioProcessor;

/** The plug-in's window content: once it is in a window, points the process-wide pointers at its
    processor and shows the same root component as the program's main window, built with its processor's
    services. An editor that never reaches a window (a host asking whether there is one) builds nothing.
    Message thread. */
class TX5AudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int defaultWidth = 1100;
    static constexpr int defaultHeight = 750;

    explicit TX5AudioProcessorEditor (TX5AudioProcessor& processor);
    ~TX5AudioProcessorEditor() override;

    void visibilityChanged() override;
    void resized() override;
    void broughtToFront() override;
    void parentHierarchyChanged() override;

    /** Null until the editor was first in a window. */
    RootComponent* getRootComponent() const noexcept { return rootComponent_.get(); }

private:
    void open();
    std::unique_ptr<RootComponent> createRootComponent();

    TX5AudioProcessor& processor_;
    std::unique_ptr<RootComponent> rootComponent_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TX5AudioProcessorEditor)
};

} // namespace tx5
