#pragma once

#include "audio/SlicingBackend.h"

#include <memory>

namespace tx5
{

class FullSongService;

/** The program's own drum slicer, separation and tempo analysis behind the coordinator's jobs. */
class DefaultSlicingBackend : public SlicingBackend
{
public:
    DefaultSlicingBackend();
    ~DefaultSlicingBackend() override;

    /** Creates the separation backend with the bus, and shuts it down again. */
    void start (EventBus& bus) override;
    void stop() override;

    DrumSliceResult sliceDrums (const juce::File& input, const juce::String& folderPrefix, VizCallback viz) override;
    SeparationResult separateDrums (const juce::File& input, const juce::String& folderPrefix, ProgressCallback progress,
                                    VizCallback viz, std::function<bool()> isCancelled) override;
    double estimateTempo (const std::vector<float>& mono, double sampleRate, juce::Array<double>& candidates) override;
    LoopSections detectLoops (const std::vector<float>& mono, double sampleRate, double bpm) override;

private:
    std::unique_ptr<FullSongService> fullSongService_;
};

} // namespace tx5
