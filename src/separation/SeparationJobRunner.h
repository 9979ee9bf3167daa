#pragma once

#include "audio/SeparationRequest.h"

#include <functional>
#include <memory>

namespace tx5
{

class EventBus;

/** Runs the separations of one job on the worker; the program's runner wraps one FullSongService per job
    (a batch loads the model once). Created, used and destroyed on the worker. */
class SeparationJobRunner
{
public:
    virtual ~SeparationJobRunner() = default;
    virtual SeparationResult separateDrums (const juce::File& song, const SeparationRequest& request,
                                            const juce::String& folderPrefix) = 0;
};

/** Makes a job's runner on the worker; tests replace it with a scripted one. */
using SeparationRunnerFactory = std::function<std::unique_ptr<SeparationJobRunner> (EventBus* bus,
                                                                                    std::function<bool()> isCancelled)>;

/** The program's runner: one FullSongService, initialised now and shut down with the runner; it polls
    isCancelled. */
std::unique_ptr<SeparationJobRunner> makeFullSongJobRunner (EventBus* bus, std::function<bool()> isCancelled);

} // namespace tx5
