/*
 * Measures single steps of an audio buffer, compares them and records confirmed ones as labelled
 * examples. setGrid has to come first, because without a grid every step counts as out of range.
 * computeFingerprintForStep overwrites one shared fingerprint, which predictionText classifies and
 * saveStepToClassifier stores. applyToSimilar uses that same fingerprint for each step it
 * compares, so it works from a copy and puts it back at the end.
 */
#include "patterns/PatternStepAnalysis.h"

#include "analysis/classify/DrumMLClassifier.h"

#include <limits>
#include <tuple>

namespace tx5
{

PatternStepAnalysis::PatternStepAnalysis (std::shared_ptr<const juce::AudioBuffer<float>> source, double sampleRate,
                                          juce::String sourceName)
    : source_ (std::move (source)), sampleRate_ (sampleRate), sourceName_ (std::move (sourceName))
{
}

void PatternStepAnalysis::setGrid (float durationSeconds, int gridSize) noexcept
{
    durationSeconds_ = durationSeconds;
    gridSize_ = gridSize;
}

float PatternStepAnalysis::stepDuration() const noexcept
{
    // Two seconds over 16 steps give 0.125 s, so step 3 starts at 0.375 s. An unset grid gives 0
    // instead of a division by zero.
    return gridSize_ > 0 ? durationSeconds_ / (float) gridSize_ : 0.0f;
}

float PatternStepAnalysis::stepStartSeconds (int step) const noexcept
{
    return (float) step * stepDuration();
}

void PatternStepAnalysis::computeFingerprintForStep (int step)
{
    const int total = source_->getNumSamples();
    if (step < 0 || step >= gridSize_ || total == 0)
        return;
    const auto segment = stepFingerprint::segmentOf (step, stepDuration(), sampleRate_, total);
    if (const auto fingerprint = stepFingerprint::ofSegment (spectrum_, *source_, sampleRate_, segment))
        fingerprint_ = *fingerprint;
}

juce::String PatternStepAnalysis::predictionText() const
{
    const auto prediction = sharedClassificationService().classify (fingerprint_);
    // A confidence of exactly 0.3 still counts as uncertain.
    if (prediction.confidence <= 0.3f)
        return "Prediction: uncertain (train more samples)";
    const auto method = prediction.method == 0 ? " (KNN)" : prediction.method == 2 ? " (Hybrid)" : " (Heuristic)";
    // The cast cuts the fraction off, so a confidence of 0.839 reads 83%.
    return "Prediction: " + ClassificationService::tagsToString (prediction.tags) + " ("
           + juce::String ((int) (prediction.confidence * 100.0f)) + "% conf)" + method;
}

// The shared fingerprint must already be that of the selected step: it is taken as the reference
// without being computed again.
int PatternStepAnalysis::applyToSimilar (std::vector<PatternCategoryRow>& rows, int selectedStep)
{
    const auto logLine = [] (const juce::String& text) { juce::Logger::writeToLog ("[ApplyToSimilar] " + text); };
    if (selectedStep < 0 || selectedStep >= gridSize_)
    {
        logLine ("ERROR: No step selected");
        return 0;
    }
    // Rows with a hit at the selected step are the ones that receive hits. A row too short to have
    // that step is left out.
    std::vector<size_t> activeRows;
    for (size_t r = 0; r < rows.size(); ++r)
        if (selectedStep < (int) rows[r].steps.size() && rows[r].steps[(size_t) selectedStep] != 0)
            activeRows.push_back (r);
    if (activeRows.empty())
    {
        logLine ("ERROR: No hits at selected step - nothing to apply");
        return 0;
    }
    if (source_->getNumSamples() == 0)
    {
        logLine ("ERROR: No source audio loaded");
        return 0;
    }

    // A copy, because the loop below overwrites fingerprint_ for every step it compares.
    const auto reference = fingerprint_;
    int applied = 0, skipped = 0, closestStep = -1;
    float closest = std::numeric_limits<float>::max();
    for (int j = 0; j < gridSize_; ++j)
    {
        if (j == selectedStep)
            continue;
        computeFingerprintForStep (j);
        const float d = fingerprintDistance (reference, fingerprint_);
        // Tracked before the threshold test, so the log also tells how near the best step came
        // when none was close enough.
        if (d < closest)
            std::tie (closest, closestStep) = std::pair (d, j);
        // A distance equal to the threshold is already too far: 0.34 passes, 0.35 does not.
        if (d >= similarityThreshold)
            continue;
        for (const auto r : activeRows)
        {
            auto& steps = rows[r].steps;
            if (j >= (int) steps.size())
                continue;
            // A set cell keeps its value, so one at 90 stays 90 and is not recorded again.
            if (steps[(size_t) j] != 0)
            {
                ++skipped;
                continue;
            }
            steps[(size_t) j] = 127;
            saveStepToClassifier (j, rows[r], selectedStep);
            ++applied;
        }
    }
    // From here getFingerprint and predictionText describe the selected step again.
    fingerprint_ = reference;

    // The step is logged counting from 1; it reads 0 when the grid had no other step to compare.
    logLine ("Applied " + juce::String (applied) + ", skipped " + juce::String (skipped) + " set cells; closest step "
             + juce::String (closestStep + 1) + " at distance " + juce::String (closest, 3) + " (threshold "
             + juce::String (similarityThreshold, 2) + ")");
    if (applied == 0)
        logLine ("WARNING: No similar steps found! Threshold may be too strict or audio too varied.");
    return applied;
}

void PatternStepAnalysis::saveStepToClassifier (int step, const PatternCategoryRow& row, int selectedStep)
{
    if (step < 0 || step >= gridSize_)
        return;
    const auto tag = patternGrid::tagForRowCategory (row.category);
    // For the selected step the shared fingerprint is used as it stands, so it must already be
    // computed. For another step it is overwritten and not restored here.
    if (step != selectedStep)
        computeFingerprintForStep (step);

    const float start = stepStartSeconds (step);
    const auto& source = *source_;
    const auto slice = stepFingerprint::trainingSlice (start, stepDuration(), sampleRate_, source.getNumSamples());
    // An empty slice only drops the audio example; the labelled hit at the end is added either
    // way.
    if (slice.isEmpty())
    {
        juce::Logger::writeToLog ("[PatternPreviewDialog] WARNING: Could not extract audio slice for step "
                                  + juce::String (step + 1));
    }
    else
    {
        // The hit gets a buffer of its own, with all the source's channels, in which the slice
        // starts at sample 0.
        juce::AudioBuffer<float> hit (source.getNumChannels(), slice.getLength());
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            hit.copyFrom (ch, 0, source, ch, slice.getStart(), slice.getLength());
        DrumMLClassifier::getInstance().recordCorrectionWithTags (hit, sampleRate_, tag,
                                                                  sourceName_ + "_step" + juce::String (step));
    }
    sharedClassificationService().addLabeledHit (fingerprint_, tag, sourceName_, start);
}

ClassificationService& sharedClassificationService()
{
    // C++ builds a local static once, even when several threads make the first call together. That
    // covers its construction, not later calls on the service.
    static ClassificationService service;
    return service;
}

} // namespace tx5
