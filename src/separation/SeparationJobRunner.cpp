/*
 * Adapts FullSongService to the runner interface. One backend is initialised with the runner,
 * serves its separateDrums calls unchanged and is shut down with it, so what the backend holds can
 * be reused across the songs of a job.
 */
#include "separation/SeparationJobRunner.h"

#include "separation/FullSongService.h"

namespace tx5
{

namespace
{
class FullSongJobRunner final : public SeparationJobRunner
{
public:
    FullSongJobRunner (EventBus* bus, std::function<bool()> isCancelled) : backend_ (bus)
    {
        backend_.initialise();
        backend_.isCancelled_ = std::move (isCancelled);
    }

    // Runs while backend_ is still alive; the member itself is destroyed after this body.
    ~FullSongJobRunner() override { backend_.shutdown(); }

    SeparationResult separateDrums (const juce::File& song, const SeparationRequest& request,
                                    const juce::String& folderPrefix) override
    {
        return backend_.separateDrums (song, request, folderPrefix);
    }

private:
    FullSongService backend_;
};
} // namespace

std::unique_ptr<SeparationJobRunner> makeFullSongJobRunner (EventBus* bus, std::function<bool()> isCancelled)
{
    return std::make_unique<FullSongJobRunner> (bus, std::move (isCancelled));
}

} // namespace tx5
