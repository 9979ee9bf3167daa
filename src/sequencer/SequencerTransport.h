#pragma once

namespace tx5
{

class StepSequencerComponent;

/** Starting, stopping and stepping a step sequencer: audio-engine mode (the host's audio source plays and the
    timer follows its playhead) or timer mode (the sequencer steps with its own clock and asks the host for
    one-shots, with swing and rolls timed here). Message thread. */
class SequencerTransport
{
public:
    explicit SequencerTransport (StepSequencerComponent& sequencer) : sequencer_ (sequencer) {}

    void toggle();
    void tick();
    void triggerRowsAtStep (int step);

private:
    StepSequencerComponent& sequencer_;
};

} // namespace tx5
