#pragma once

#include "analysis/tempo/BeatTracker.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace tx5
{

class BeatThisEngine;

/** The neural beat and downbeat tracker "beat_this.onnx": found and loaded once per instance, never
    retried, and its beats turned into a tempo with a confidence. run() never throws. */
class BeatThis final : public BeatTracker
{
public:
    /** Loads nothing yet. An empty file means the model is searched for (findModelFile). */
    explicit BeatThis (juce::File modelFile = {});
    ~BeatThis() override;

    /** Makes the one load attempt if none was made; concurrent callers wait for it. Any thread. */
    bool isReady() override;

    /** Tempo, beats and downbeats of the buffer's mixed channels. Any thread, also concurrently. */
    Result run (const juce::AudioBuffer<float>& audio, double sampleRate) override;

    /** Text of the failed load, empty otherwise; read it after isReady() or run() returned. */
    juce::String getLastError() const;

    /** The first existing model file of modelCandidates for the running program; the first candidate when
        none exists. */
    static juce::File findModelFile();

    /** "models/beat_this.onnx" and "beat_this.onnx" beside the program (in the plug-in its library),
        "models/beat_this.onnx" under the resources root, "third_party/beat_this/models/beat_this.onnx" under
        the working directory, then "models/beat_this.onnx" in the per-user folder. */
    static juce::Array<juce::File> modelCandidates (const juce::File& programFolder, const juce::File& resourcesRoot,
                                                    const juce::File& workingDirectory, const juce::File& userFolder);

    /** The tempo of beat times: median interval, or the mean over the inliers when they agree; valid
        strictly between 30 and 300 BPM. The lists are kept in the result. */
    static Result tempoFromBeats (std::vector<double> beatTimesSec, std::vector<double> downbeatTimesSec);

private:
    void ensureLoaded();
    void load();

    juce::File modelFile_;
    std::unique_ptr<BeatThisEngine> engine_;
    std::once_flag loadOnce_;
    bool ready_ = false;
    juce::String lastError_;

    JUCE_DECLARE_NON_COPYABLE (BeatThis)
};

} // namespace tx5
