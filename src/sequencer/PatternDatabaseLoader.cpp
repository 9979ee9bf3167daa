/*
 * Runs the owner's database load on a worker thread and finishes on the message thread. An
 * exception from the load clears the owner's loaded flag, and the completion posts the
 * continuation in either case.
 */
#include "sequencer/PatternDatabaseLoader.h"

#include "sequencer/StepSequencerComponent.h"

namespace tx5
{

PatternDatabaseLoader::PatternDatabaseLoader (StepSequencerComponent& owner, std::function<void()> continuation)
    : juce::ThreadWithProgressWindow ("Loading", true, false, 10000, {}, nullptr),
      owner_ (&owner),
      continuation_ (std::move (continuation))
{
    // An endless busy bar, set here: the bar reads the value on the message thread.
    setProgress (-1.0);
}

void PatternDatabaseLoader::detach()
{
    // The wait must come first: run() reaches through the owner pointer on the worker thread.
    waitForThreadToExit (-1);
    owner_ = nullptr;
}

void PatternDatabaseLoader::run()
{
    try
    {
        owner_->initializeRhythmicPatternDatabase();
    }
    catch (const std::exception& e)
    {
        owner_->rhythmicDbLoaded_ = false;
        juce::Logger::writeToLog ("[StepSequencer] ERROR: pattern database load failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        owner_->rhythmicDbLoaded_ = false;
        juce::Logger::writeToLog ("[StepSequencer] ERROR: pattern database load failed");
    }
}

void PatternDatabaseLoader::threadComplete (bool)
{
    if (owner_ != nullptr)
    {
        // The owner drops its pointer here because the loader is about to delete itself.
        owner_->databaseLoader_ = nullptr;
        owner_->rhythmicDbLoading_ = false;
        juce::Logger::writeToLog (juce::String ("[StepSequencer] Async database load complete, rhythmicDbLoaded_=")
                                  + (owner_->rhythmicDbLoaded_ ? "true" : "false"));
        if (continuation_)
            juce::MessageManager::callAsync (std::move (continuation_));
    }
    // Must stay last, and needs a loader made with new; the posted continuation was moved out, so
    // it does not depend on this object.
    delete this;
}

} // namespace tx5
