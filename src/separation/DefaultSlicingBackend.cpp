/*
 * Runs each slicing, separation and tempo job with the project's analysis classes. Only separation
 * uses state that outlasts a call: start() creates the FullSongService with the bus,
 * separateDrums() hands it one job at a time, and stop() shuts it down. Drum slicing, tempo
 * estimation and loop detection build a new worker object per call, so they work without start().
 */
#include "separation/DefaultSlicingBackend.h"

#include "analysis/tempo/LoopDetector.h"
#include "analysis/tempo/MiniBPM.h"
#include "audio/DrumSliceService.h"
#include "separation/FullSongService.h"

namespace tx5
{

namespace
{
constexpr double lowestTempo = 50.0;
constexpr double highestTempo = 200.0;
} // namespace

// Defined here because the header only forward-declares FullSongService, and unique_ptr needs the
// complete type to delete it.
DefaultSlicingBackend::DefaultSlicingBackend() = default;

DefaultSlicingBackend::~DefaultSlicingBackend()
{
    stop();
}

void DefaultSlicingBackend::start (EventBus& bus)
{
    // A second start() shuts the old service down before the new one is constructed.
    stop();
    fullSongService_ = std::make_unique<FullSongService> (&bus);
    fullSongService_->initialise();
}

void DefaultSlicingBackend::stop()
{
    if (fullSongService_ != nullptr)
    {
        // Resetting the pointer alone would skip shutdown(); the null it leaves makes a repeated
        // stop() harmless.
        fullSongService_->shutdown();
        fullSongService_.reset();
    }
}

DrumSliceResult DefaultSlicingBackend::sliceDrums (const juce::File& input, const juce::String& folderPrefix, VizCallback viz)
{
    DrumSliceService slicer;
    slicer.vizCallback_ = std::move (viz);
    return slicer.sliceFile (input, DrumSliceOptions {}, folderPrefix);
}

SeparationResult DefaultSlicingBackend::separateDrums (const juce::File& input, const juce::String& folderPrefix,
                                                      ProgressCallback progress, VizCallback viz,
                                                      std::function<bool()> isCancelled)
{
    if (fullSongService_ == nullptr)
        return { "Separation backend not started", {}, {}, {} };

    SeparationRequest request;
    request.modelFileName = "htdemucs.onnx";
    request.drumsOnly = true;
    request.sliceOptions = DrumSliceOptions {};
    request.onProgress = std::move (progress);
    request.wants808s = false;

    // Both callbacks live on the service, so each job overwrites them, even with empty ones, and
    // none is left from the job before.
    fullSongService_->onViz_ = std::move (viz);
    fullSongService_->isCancelled_ = std::move (isCancelled);
    return fullSongService_->process (input, request, folderPrefix);
}

double DefaultSlicingBackend::estimateTempo (const std::vector<float>& mono, double sampleRate, juce::Array<double>& candidates)
{
    MiniBPM estimator ((float) sampleRate);
    estimator.setBpmRange (lowestTempo, highestTempo);
    const auto estimate = estimator.estimateTempo (mono.data(), (int) mono.size());
    // Candidates are appended, so entries already in the caller's array stay in front.
    for (const auto candidate : estimator.getCandidates())
        candidates.add (candidate);
    return estimate;
}

LoopSections DefaultSlicingBackend::detectLoops (const std::vector<float>& mono, double sampleRate, double bpm)
{
    LoopDetector detector;
    auto result = detector.detectLoops (mono.data(), (juce::int64) mono.size(), sampleRate, bpm);
    return { std::move (result.loopStarts), std::move (result.onsets) };
}

} // namespace tx5
