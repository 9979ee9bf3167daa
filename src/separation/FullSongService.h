#pragma once

#include "audio/SeparationRequest.h"
#include "core/IService.h"
#include "separation/EightOhEightAnalysis.h"

#include <functional>
#include <memory>

namespace tx5
{

class EventBus;
class OnnxSeparationProvider;

/** The separation backend: finds the model, keeps one ONNX provider, caches the stems of every song per
    user, keeps the 808 verdict of a song's stems and slices drum stems into hits.

    Not registered: its owner (the processing coordinator, or a separation job's worker) calls everything on
    one thread at a time; separateDrums and process block that thread and call the callbacks on it. */
class FullSongService final : public IService
{
public:
    explicit FullSongService (EventBus* bus);
    ~FullSongService() override;

    void initialise() override;
    void shutdown() override;

    /** Song in, stems out: the cache folder on a hit, else a fresh temporary folder. */
    SeparationResult separateDrums (const juce::File& song, const SeparationRequest& request, const juce::String& folderPrefix);

    /** separateDrums, then the drum stem sliced into hits (and 808 slices from the bass stem when wanted). */
    SeparationResult process (const juce::File& song, const SeparationRequest& request, const juce::String& folderPrefix);

    /** Replaces the 808 analysis (tests). */
    void setEightOhEightAnalysis (std::unique_ptr<EightOhEightAnalysis> analysis) { eightOhEight_ = std::move (analysis); }

    /** Provider creations so far (a ready provider is reused). */
    int getProviderCreationCount() const noexcept { return providerCreations_; }

    std::function<bool()> isCancelled_;
    std::function<void (const juce::var&)> onViz_;

private:
    bool locateModelFile (const juce::String& modelFileName, juce::String& error);
    SeparationResult runSeparation (const juce::File& song, const SeparationRequest& request, const juce::String& folderPrefix);
    SeparationResult processDrumStem (const juce::File& drumStem, const SeparationRequest& request, const juce::String& folderPrefix);
    void ensureEightOhEightAnalyzed (const juce::File& cacheFolder, const juce::File& bassStem, const juce::File& drumStem,
                                     bool wants808s);
    void exportEightOhEightSlices (const juce::File& drumStem, const SeparationRequest& request, SeparationResult& result);
    void reportProgress (int percentage, const juce::String& text, const SeparationRequest& request);

    EventBus* bus_ = nullptr;
    std::unique_ptr<OnnxSeparationProvider> provider_;
    std::unique_ptr<EightOhEightAnalysis> eightOhEight_;
    int providerCreations_ = 0;
};

} // namespace tx5
