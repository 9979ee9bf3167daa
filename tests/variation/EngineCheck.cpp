#include "EngineCheck.h"

#include "VariationTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "variation/EngineSeed.h"
#include "variation/GeneratorService.h"
#include "variation/VariationEngineFactory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5::test
{

namespace
{
void expectWellFormed (const juce::AudioBuffer<float>& variation, const EngineExpectations& expected, size_t index)
{
    SCOPED_TRACE ("variation " + std::to_string (index));
    EXPECT_EQ (variation.getNumChannels(), expected.channels);
    if (expected.maxLength > expected.length)
    {
        EXPECT_GE (variation.getNumSamples(), expected.length);
        EXPECT_LE (variation.getNumSamples(), expected.maxLength);
    }
    else
    {
        EXPECT_EQ (variation.getNumSamples(), expected.length);
    }

    int bad = 0;
    float peak = 0.0f;
    for (int c = 0; c < variation.getNumChannels(); ++c)
        for (int i = 0; i < variation.getNumSamples(); ++i)
        {
            const auto x = variation.getSample (c, i);
            const auto kind = std::fpclassify (x);
            bad += (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL) ? 1 : 0;
            if (std::isfinite (x))
                peak = std::max (peak, std::abs (x));
        }
    EXPECT_EQ (bad, 0) << "NaN, infinite or subnormal samples";
    EXPECT_LE (peak, expected.peakLimit);
}

// Runs one job through a generator of its own and returns the bytes of its files.
std::vector<juce::MemoryBlock> renderFiles (const EngineExpectations& expected, const juce::File& input,
                                            const juce::String& sessionId)
{
    EventBus bus;
    VariationEventLog log (bus);
    GeneratorService generator (&bus);
    generator.initialise();

    VariationJob job;
    job.samplePath = input.getFullPathName();
    job.engine = expected.engineName;
    job.count = expected.count;
    job.sessionId = sessionId;
    job.mutationRate = expected.mutationRate;
    job.mutationStrength = expected.mutationStrength;
    job.toggles = expected.toggles;
    generator.enqueue (job);
    const auto ended = log.waitForEnds (1);
    generator.shutdown();

    std::vector<juce::MemoryBlock> files;
    EXPECT_TRUE (ended);
    const auto ready = log.of ("tx5.variation.ready");
    EXPECT_EQ (ready.size(), 1u);
    if (ready.size() != 1)
        return files;
    for (const auto& path : *ready[0].payload["files"].getArray())
    {
        juce::MemoryBlock bytes;
        juce::File (path.toString()).loadFileAsData (bytes);
        files.push_back (bytes);
    }
    return files;
}
} // namespace

void checkEngine (const EngineExpectations& expected)
{
    SCOPED_TRACE ("engine " + expected.engineName.toStdString());
    const auto id = findVariationEngineId (expected.engineName);
    ASSERT_TRUE (id.has_value());
    auto engine = createVariationEngine (*id);
    ASSERT_NE (engine, nullptr);

    engine->setTarget (expected.target, expected.sampleRate);
    if (engineReadsEffectToggles (*id))
        engine->setEffectToggles (expected.toggles);
    const auto variations = engine->generate (expected.count, expected.mutationRate, expected.mutationStrength);
    EXPECT_EQ ((int) variations.size(), expected.count);
    for (size_t i = 0; i < variations.size(); ++i)
        expectWellFormed (variations[i], expected, i);

    const auto input = makeTempFolder ("engine_check").getChildFile ("target.wav");
    ASSERT_TRUE (writeAudioFile (input, expected.target, expected.sampleRate, FixtureFormat::wav, 24));

    std::vector<juce::MemoryBlock> first, second, other;
    {
        const ScopedRandomSeed seed (1234);
        first = renderFiles (expected, input, "check_a");
    }
    {
        const ScopedRandomSeed seed (1234);
        second = renderFiles (expected, input, "check_b");
    }
    {
        const ScopedRandomSeed seed (4321);
        other = renderFiles (expected, input, "check_c");
    }
    ASSERT_EQ ((int) first.size(), expected.count);
    EXPECT_TRUE (first == second) << "one fixed seed, identical files";
    EXPECT_FALSE (first == other) << "another seed, other files";
}

} // namespace tx5::test
