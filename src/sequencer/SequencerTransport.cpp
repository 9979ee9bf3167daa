/*
 * Starts, stops and advances playback for a step sequencer whose state it changes directly. toggle
 * chooses between the host's audio engine and the sequencer's own clock; tick, meant to run from
 * the timer that toggle starts, then either copies the engine's step and phase or counts elapsed
 * time and fires each step through triggerRowsAtStep. Both paths share the current step, the phase
 * and the playing flag, and tick also sets the timer rate, fades the row highlights and requests
 * at most one repaint.
 */
#include "sequencer/SequencerTransport.h"

#include "audio/SequencerAudioSource.h"
#include "sequencer/StepSequencerComponent.h"

namespace tx5
{

namespace
{
// Thins out repaints of every sequencer that follows an audio engine.
int enginePollCounter = 0;
} // namespace

void SequencerTransport::toggle()
{
    if (sequencer_.isPlaying_)
    {
        if (sequencer_.usesAudioEngine())
        {
            juce::Logger::writeToLog ("[StepSequencer] Stopping AUDIO ENGINE playback");
            sequencer_.onAudioEngineStop();
        }
        sequencer_.isPlaying_ = false;
        // The timer keeps running after a stop, so that tick can finish fading the row highlights.
        sequencer_.startTimerHz (30);
        sequencer_.stepPhase_ = 0.0;
        sequencer_.updateTransportButtons();
        sequencer_.repaint();
        return;
    }

    // Samples are handed over before playback starts, and a file used by two rows is listed once.
    if (sequencer_.onPreloadSamples)
    {
        juce::Array<juce::File> files;
        for (int row = 0; row < (int) sequencer_.grid_.getRowFiles().size(); ++row)
            if (const auto file = sequencer_.getRowPlayFile (row); file.existsAsFile())
                files.addIfNotAlreadyThere (file);
        if (! files.isEmpty())
            sequencer_.onPreloadSamples (files);
    }

    if (sequencer_.usesAudioEngine())
    {
        juce::Logger::writeToLog ("[StepSequencer] Starting AUDIO ENGINE playback");
        // The sync comes before the start, so the engine begins with the current pattern.
        sequencer_.onSyncToAudioEngine();
        sequencer_.onAudioEngineStart();
        sequencer_.isPlaying_ = true;
        sequencer_.currentStep_ = 0;
        sequencer_.startTimerHz (30);
    }
    else
    {
        juce::Logger::writeToLog ("[StepSequencer] Starting LEGACY Timer playback");
        sequencer_.isPlaying_ = true;
        sequencer_.currentStep_ = 0;
        // The step length must be set before the trigger below, which spreads rolls over it. Step
        // 0 is fired here because tick fires only the steps it advances to.
        sequencer_.currentStepDurationMs_ = sequencer_.legacyWaitAfter (0);
        sequencer_.lastStepTimeMs_ = sequencer_.nowMs_();
        triggerRowsAtStep (0);
        sequencer_.startTimerHz (60);
    }
    sequencer_.stepPhase_ = 0.0;
    sequencer_.updateTransportButtons();
}

void SequencerTransport::triggerRowsAtStep (int step)
{
    if (! sequencer_.onTriggerSample)
        return;

    // Once one row is soloed, rows without the flag stay silent.
    const bool anySolo = sequencer_.grid_.anyRowSoloed();
    const int totalSteps = sequencer_.grid_.getTotalSteps();

    for (int k = 0; k < sequencer_.grid_.getNumRows(); ++k)
    {
        if (! sequencer_.grid_.isStepActive (k, step) || k >= (int) sequencer_.grid_.getRowFiles().size())
            continue;
        if (anySolo && ! sequencer_.grid_.isRowSoloed (k))
            continue;
        const auto file = sequencer_.getRowPlayFile (k);
        if (! file.existsAsFile())
            continue;

        const float gain = sequencer_.getRowGain (k);
        const auto& d = sequencer_.grid_.getStepData (k, step);

        if (! d.hasRoll())
        {
            sequencer_.onTriggerSample (k, file, gain, 0.5f);
            continue;
        }

        // A roll keeps the length it had on the grid it was made for. Made at 16 steps and played
        // at 32 with 125 ms steps, it spans 32 * 125 / 16 = 250 ms.
        int spanMs = sequencer_.currentStepDurationMs_;
        if (d.sourceStepCount != 0 && d.sourceStepCount != totalSteps)
            spanMs = totalSteps * spanMs / d.sourceStepCount;

        for (const auto& hit : generateRollHits (d.rollStyle, d.rollCount, d.velocity, d.velocityShape, d.rollIntensity))
        {
            // Hit positions are fractions of the span, cut to whole milliseconds: 0.25 of 125 ms
            // waits 31 ms. A hit with no delay fires at once rather than through the timer.
            const int delay = (int) (hit.first * (float) spanMs);
            if (delay <= 0)
            {
                sequencer_.onTriggerSample (k, file, gain, 0.5f);
                continue;
            }
            // The lambda holds copies, so a later change of file or volume does not alter hits
            // already scheduled.
            sequencer_.callAfterDelay_ (delay, [trigger = sequencer_.onTriggerSample, k, file, gain]
            {
                trigger (k, file, gain, 0.5f);
            });
        }
    }
}

void SequencerTransport::tick()
{
    const double now = sequencer_.nowMs_();
    bool repaintDue = false;

    if (sequencer_.pollsAudioEngine())
    {
        if (sequencer_.isAudioEnginePlaying())
        {
            const int step = sequencer_.getAudioEngineStep();
            const float phase = sequencer_.getAudioEngineStepPhase();
            if (step != sequencer_.currentStep_)
            {
                sequencer_.currentStep_ = step;
                repaintDue = true;
            }
            sequencer_.stepPhase_ = phase;
            // The engine can be started from elsewhere, so the playing flag follows it here, and
            // is dropped below when it stops.
            if (! sequencer_.isPlaying_)
            {
                sequencer_.isPlaying_ = true;
                repaintDue = true;
            }
            if ((++enginePollCounter % 2) == 0)
                repaintDue = true;
        }
        else if (sequencer_.isPlaying_)
        {
            sequencer_.isPlaying_ = false;
            sequencer_.stepPhase_ = 0.0;
            repaintDue = true;
        }
    }
    else if (sequencer_.isPlaying_)
    {
        const int totalSteps = sequencer_.grid_.getTotalSteps();
        if (totalSteps > 0)
        {
            // A length below 1 means there is none yet, so the current step is timed afresh from
            // now.
            if (sequencer_.currentStepDurationMs_ < 1)
            {
                sequencer_.currentStepDurationMs_ = sequencer_.legacyWaitAfter (sequencer_.currentStep_);
                sequencer_.lastStepTimeMs_ = now;
            }

            double elapsed = now - sequencer_.lastStepTimeMs_;
            bool advanced = false;
            // A late tick catches up step by step. With 125 ms steps and 260 ms elapsed, two steps
            // fire and 10 ms carry over; adding the ended wait to the start time, instead of using
            // now, keeps lateness from building up.
            while (elapsed >= sequencer_.currentStepDurationMs_)
            {
                const int endedWait = sequencer_.currentStepDurationMs_;
                sequencer_.currentStep_ = (sequencer_.currentStep_ + 1) % totalSteps;
                triggerRowsAtStep (sequencer_.currentStep_);
                sequencer_.lastStepTimeMs_ += endedWait;
                sequencer_.currentStepDurationMs_ = sequencer_.legacyWaitAfter (sequencer_.currentStep_);
                elapsed = now - sequencer_.lastStepTimeMs_;
                advanced = true;
            }
            sequencer_.stepPhase_ = sequencer_.currentStepDurationMs_ >= 1 ? juce::jlimit (0.0, 1.0, elapsed / sequencer_.currentStepDurationMs_) : 0.0;
            repaintDue = repaintDue || advanced;
        }
        // At 120 Hz a step starts at most about 8 ms late if the timer keeps pace.
        sequencer_.startTimerHz (120);
    }
    else
    {
        sequencer_.startTimerHz (15);
        if ((++sequencer_.stoppedTickCount_ % 2) == 0)
            repaintDue = true;
    }

    // The fade is per tick, so its speed follows the timer rate: a full highlight takes 17 ticks,
    // about 0.14 s at 120 Hz and 1.1 s at 15 Hz.
    for (auto& level : sequencer_.rowHighlight_)
    {
        if (level > 0.0f)
        {
            level = juce::jmax (0.0f, level - 0.06f);
            repaintDue = true;
        }
    }

    if (repaintDue)
        sequencer_.repaint();
}

} // namespace tx5
