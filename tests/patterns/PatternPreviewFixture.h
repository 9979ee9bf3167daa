#pragma once

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumMLClassifier.h"
#include "analysis/classify/LabeledHitDB.h"
#include "core/platform/UserFolders.h"
#include "patterns/PatternPreviewDialog.h"
#include "support/DesktopWindows.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tx5::test
{

/** An extraction as the extractor would give it for a loop of that many bars at 120 BPM. */
inline MultiBandExtractor::Result makeExtraction (int bars = 2, int gridSteps = 32)
{
    MultiBandExtractor::Result r;
    r.success = true;
    r.bpm = 120.0f;
    r.bars = bars;
    r.gridSteps = gridSteps;
    r.durationSec = 2.0f * (float) bars;
    for (int i = 0; i < 4 * bars; ++i)
        r.hits.push_back ({ 0.5f * (float) i, (int) (i % 2 == 0 ? DrumCategory::Kick : DrumCategory::Snare), 0.8f, {} });
    return r;
}

/** Decaying 60 Hz bursts on every beat at 120 BPM, at a low rate to stay small. */
/** The loop as the dialog takes it: shared. */
inline std::shared_ptr<const juce::AudioBuffer<float>> shared (juce::AudioBuffer<float> audio)
{
    return std::make_shared<const juce::AudioBuffer<float>> (std::move (audio));
}

inline juce::AudioBuffer<float> makeLoopAudio (double rate, float seconds)
{
    juce::AudioBuffer<float> audio (1, (int) (rate * seconds));
    audio.clear();
    const int beat = (int) (rate * 0.5);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = (double) (i % beat) / rate;
        audio.setSample (0, i, 0.8f * (float) (std::exp (-t * 30.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t)));
    }
    return audio;
}

/** Every test starts and ends with an empty "custom_categories.json", no training data and an empty per-user
    copy of the labelled hits (so nothing writes the build folder's "data") in the sandbox per-user folder. */
class PatternPreviewFixture : public ::testing::Test
{
protected:
    void SetUp() override { resetStore(); }
    void TearDown() override { resetStore(); }

    static void resetStore()
    {
        CustomCategoryManager::getConfigFile().deleteFile();
        CustomCategoryManager::getInstance().loadCategories();
        const auto folder = getUserDataFolder();
        folder.getChildFile ("labeled_hits.json").replaceWithText (R"({"version": "1.0", "hits": []})");
        LabeledHitDB::getInstance().load();
        DrumMLClassifier::getInstance().clearTrainingData();
        folder.getChildFile ("ml_training_data.json").deleteFile();
        folder.getChildFile ("drum_ml_model.json").deleteFile();
    }

    static int labelledHits() { return (int) LabeledHitDB::getInstance().getAllHits().size(); }
    static int trainingSamples() { return DrumMLClassifier::getInstance().getTrainingSampleCount(); }

    std::unique_ptr<PatternPreviewDialog> makeDialog (const juce::String& sourceName = "Loop.take2", int bars = 2,
                                                      int gridSteps = 32)
    {
        auto dialog = std::make_unique<PatternPreviewDialog> (nullptr, makeExtraction (bars, gridSteps), sourceName,
                                                              shared (makeLoopAudio (rate, 2.0f * (float) bars)), rate);
        dialog->setSize (PatternPreviewDialog::windowWidthForSteps (gridSteps), PatternPreviewDialog::windowHeight);
        return dialog;
    }

    static constexpr double rate = 8000.0;
};

} // namespace tx5::test
