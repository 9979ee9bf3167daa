#pragma once

#include "core/ResourcesRoot.h"

#include "core/ServiceLocator.h"
#include "sequencer/GenreDatabaseFiles.h"
#include "sequencer/GenrePatternFixtures.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/SequencerTestSupport.h"
#include "sequencer/StepSequencerComponent.h"
#include "sequencer/UserPatternDatabase.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5::test
{

/** The hit positions of a row. */
inline std::vector<int> rowHits (const StepSequencerComponent& sequencer, int row)
{
    std::vector<int> hits;
    const auto& cells = sequencer.getGrid().getCells()[(size_t) row];
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i] != 0)
            hits.push_back ((int) i);
    return hits;
}

/** A set of the genre whose category patterns have length steps with the given hits. */
inline PatternSet patternSetOf (const juce::String& genre, int length,
                                std::initializer_list<std::pair<DrumCategory, std::initializer_list<int>>> patterns)
{
    PatternSet set;
    set.name = genre + " set";
    set.genre = genre;
    set.gridSize = length;
    for (const auto& [category, hits] : patterns)
        set.categoryPatterns[category].steps = stepsWithHitsAt (length, hits);
    return set;
}

/** The rock set: kick 0, 8, 10; snare 4, 12; hi-hat on even steps. */
inline PatternSet rockSet (int length = 16)
{
    return patternSetOf ("rock", length,
                         { { DrumCategory::Kick, { 0, 8, 10 } },
                           { DrumCategory::Snare, { 4, 12 } },
                           { DrumCategory::HiHat, { 0, 2, 4, 6, 8, 10, 12, 14 } } });
}

/** A fixture "data" folder behind the resources root with the genre file of "rock" (kick 0, 8, 10; snare 4,
    12, 14) and "rolls" (a kick on 0, 3, 8, 10 whose step 3 holds a three-hit T roll); the process-wide genre
    database loaded from it, an empty process-wide user store, and an 800 x 200 sequencer that counts its
    pushes to the host. */
class PatternActionsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root_ = makeTempFolder ("sequencer_root");
        data_ = root_.getChildFile ("data");
        ASSERT_TRUE (data_.createDirectory());
        const auto rolls = "\"rolls\":{\"kick\":{\"patterns\":["
                           + patternJson ("Rolls_Kick", 16, { 0, 3, 8, 10 },
                                          "\"rollData\":[{},{},{},{\"rollCount\":3,\"rollStyle\":2}]")
                           + "]}}";
        ASSERT_TRUE (data_.getChildFile ("patterns_with_rolls.json")
                         .replaceWithText ("{\"version\":\"2.0\",\"genres\":{" + rockGenreJson() + "," + rolls + "}}"));
        setResourcesRootOverride (root_);
        ASSERT_TRUE (GenreDatabaseFiles::loadMainFile (RhythmicPatternDatabase::getInstance(), data_));
        clearUserPatternInstance();

        sequencer.setSize (800, 200);
        sequencer.onSyncToAudioEngine = [this] { ++syncs; };
    }

    void TearDown() override
    {
        clearUserPatternInstance();
        setResourcesRootOverride ({});
    }

    /** Makes the sequencer take the loaded database as its own without a loader window. */
    void markDatabaseLoaded()
    {
        sequencer.initializeRhythmicPatternDatabase();
        ASSERT_TRUE (sequencer.isRhythmicDatabaseLoaded());
    }

    void setHits (int row, std::initializer_list<int> hits)
    {
        for (const int step : hits)
            sequencer.setStep (row, step, true, false);
    }

    juce::File sample (const juce::String& name)
    {
        const auto file = root_.getChildFile (name);
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (writeAudioFile (file, makeClicks ({ 0.0 }, 44100.0, 0.05, 1, 0.5f), 44100.0));
        }
        return file;
    }

    static StepData roll (std::uint8_t style, std::uint8_t count)
    {
        StepData data;
        data.rollStyle = style;
        data.rollCount = count;
        return data;
    }

    juce::File root_;
    juce::File data_;
    StepSequencerComponent sequencer { ServiceLocator::getRegistry() };
    int syncs = 0;
};

} // namespace tx5::test
