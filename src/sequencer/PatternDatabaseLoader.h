#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

class StepSequencerComponent;

/** Loads the genre pattern database for a sequencer on its own thread behind a modal "Loading" window with an
    endless busy bar and no cancel button; when done it posts the continuation and deletes itself. The
    sequencer detaches it when it goes first. Created and completed on the message thread. */
class PatternDatabaseLoader final : public juce::ThreadWithProgressWindow
{
public:
    PatternDatabaseLoader (StepSequencerComponent& owner, std::function<void()> continuation);

    /** Waits for the load to end and forgets the owner: the completion then only deletes the loader. */
    void detach();

    void run() override;
    void threadComplete (bool userPressedCancel) override;

private:
    StepSequencerComponent* owner_;
    std::function<void()> continuation_;
};

} // namespace tx5
