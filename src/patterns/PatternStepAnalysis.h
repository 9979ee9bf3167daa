#pragma once

#include "analysis/classify/ClassificationService.h"
#include "patterns/PatternGrid.h"
#include "patterns/StepFingerprint.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace tx5
{

/** The per-step analysis of the pattern-from-audio window: the fingerprint of the step looked at last (one
    shared value), its prediction, "Apply to Similar" over the rows, and recording a confirmed cell for the
    learning classifier and as a labelled hit. Message thread. */
class PatternStepAnalysis
{
public:
    static constexpr float similarityThreshold = 0.35f;

    PatternStepAnalysis (std::shared_ptr<const juce::AudioBuffer<float>> source, double sampleRate,
                         juce::String sourceName);

    /** The grid the steps are cut from. */
    void setGrid (float durationSeconds, int gridSize) noexcept;

    /** Overwrites the fingerprint; leaves it when the step is out of range, the source is empty or the
        step's audio is under 64 samples. */
    void computeFingerprintForStep (int step);
    const HitFingerprint& getFingerprint() const noexcept { return fingerprint_; }

    float stepStartSeconds (int step) const noexcept;
    float stepDuration() const noexcept;

    /** "Prediction: K (83% conf) (KNN)", or "Prediction: uncertain (train more samples)", for the fingerprint. */
    juce::String predictionText() const;

    /** Gives every step closer than the threshold to the selected step's fingerprint the selected step's hits
        (127, recorded) where its cell is empty, and puts the fingerprint back. Returns the cells applied. */
    int applyToSimilar (std::vector<PatternCategoryRow>& rows, int selectedStep);

    /** Records the step's audio (at most 50 ms) with the row's tag for the learning classifier and its
        fingerprint as a labelled hit. The fingerprint is recomputed for a step other than the selected one. */
    void saveStepToClassifier (int step, const PatternCategoryRow& row, int selectedStep);

private:
    std::shared_ptr<const juce::AudioBuffer<float>> source_;
    double sampleRate_;
    juce::String sourceName_;
    float durationSeconds_ = 0.0f;
    int gridSize_ = 0;
    HitFingerprint fingerprint_;
    BandSpectrum spectrum_;
};

/** The one classifier of the pattern dialogs, built on first use. Any thread. */
ClassificationService& sharedClassificationService();

} // namespace tx5
