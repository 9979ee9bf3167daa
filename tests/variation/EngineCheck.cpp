/*
 * Checks an engine in two ways: by calling it directly and by running it as a job of the generator
 * service. checkEngine looks the engine up by name, generates from the target in memory under a
 * fixed seed and passes each buffer to expectWellFormed. It then writes the target to a WAV file
 * and has renderFiles run three jobs, two under one seed and one under another, and compares the
 * bytes they wrote. Each seed lives in its own scope around the run it belongs to.
 */
#include "EngineCheck.h"

#include "VariationTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "variation/AudioQualityAnalyzer.h"
#include "variation/EngineSeed.h"
#include "variation/GeneratorService.h"
#include "variation/VariationEngineFactory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5::test
{

namespace
{
/** Where the sound starts: its first sample above a quarter of its peak, on any channel. */
int onsetOf (const juce::AudioBuffer<float>& audio)
{
    // The peak is shared by all channels, so a quiet channel is measured against the loudest one
    // and noise in it does not count as the onset.
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = std::max (peak, audio.getMagnitude (c, 0, audio.getNumSamples()));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            if (std::abs (audio.getSample (c, i)) > 0.25f * peak)
                return i;
    // The comparison is strict, so a silent buffer with a peak of 0 ends here. Its length lies
    // outside any window within the buffer, and the onset check fails.
    return audio.getNumSamples();
}

/** Checks one variation; returns whether it is more than the target at another gain. */
bool expectWellFormed (const juce::AudioBuffer<float>& variation, const EngineExpectations& expected, size_t index)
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
            // The class is read instead of calling isfinite alone, because a subnormal number is
            // finite. Zero has a class of its own and is accepted.
            const auto kind = std::fpclassify (x);
            bad += (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL) ? 1 : 0;
            // An infinity kept out of the peak is reported once, as a bad sample, and does not
            // hide the level of the rest.
            if (std::isfinite (x))
                peak = std::max (peak, std::abs (x));
        }
    EXPECT_EQ (bad, 0) << "NaN, infinite or subnormal samples";
    EXPECT_LE (peak, expected.peakLimit);

    // What the best single gain on the target leaves over, against the variation's energy: a level change
    // alone leaves nothing.
    const auto& target = expected.target;
    const auto overlap = std::min (variation.getNumSamples(), target.getNumSamples());
    double cross = 0.0, targetEnergy = 0.0, energy = 0.0;
    for (int c = 0; c < variation.getNumChannels(); ++c)
    {
        // A variation with more channels than the target has its extra ones compared with the
        // target's last channel. The target needs at least one channel here.
        const auto* t = target.getReadPointer (std::min (c, target.getNumChannels() - 1));
        const auto* v = variation.getReadPointer (c);
        for (int i = 0; i < variation.getNumSamples(); ++i)
        {
            // Samples past the target's end add to the energy but not to the correlation, so an
            // added tail counts as a change.
            energy += (double) v[i] * v[i];
            if (i < overlap)
            {
                cross += (double) v[i] * t[i];
                targetEnergy += (double) t[i] * t[i];
            }
        }
    }
    // This is the least-squares gain. For v = 2t with target energy E, cross is 2E, the gain 2 and
    // energy 4E, which leaves 4E - 2 * 2E = 0. One gain serves all channels, so a shifted balance
    // counts as a change.
    const auto gain = targetEnergy > 0.0 ? cross / targetEnergy : 0.0;
    const auto leftOver = energy - gain * cross; // the residual's energy, as v - gain * t is orthogonal to t
    // The comparison is strict, so a silent variation gives 0 > 0 and counts as unchanged.
    const auto changed = leftOver > 1.0e-3 * energy;
    if (expected.everyVariationChanges)
    {
        EXPECT_TRUE (changed) << "no more than a gain change of the target";
    }

    if (! expected.attackWindow.isEmpty())
    {
        const auto onset = onsetOf (variation);
        EXPECT_TRUE (expected.attackWindow.contains (onset))
            << "onset at " << onset << ", attack window " << expected.attackWindow.getStart() << " to "
            << expected.attackWindow.getEnd();
    }
    return changed;
}

// Runs one job through a generator of its own and returns the bytes of its files.
std::vector<juce::MemoryBlock> renderFiles (const EngineExpectations& expected, const juce::File& input,
                                            const juce::String& sessionId)
{
    EventBus bus;
    // The log is attached to the bus before the job is queued, so an early event is not missed.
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
    // These are EXPECT checks because an ASSERT can only return from a void function. The early
    // return below hands back an empty list instead.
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

juce::Range<int> attackOf (const juce::AudioBuffer<float>& target, double sampleRate)
{
    TransientInfo transient;
    AudioQualityAnalyzer::detectTransient (target, sampleRate, transient);
    return { transient.start, transient.end };
}

void checkEngine (const EngineExpectations& expected)
{
    SCOPED_TRACE ("engine " + expected.engineName.toStdString());
    const auto id = findVariationEngineId (expected.engineName);
    ASSERT_TRUE (id.has_value());
    {
        // Random mutations may now and then leave one variation close to the target (the simple engine does
        // in about one run of forty), so the form is checked on fixed draws.
        const ScopedRandomSeed seed (20261227);
        // The engine is created inside the seed's scope, so whatever it draws on construction or
        // later comes from the fixed sequence.
        auto engine = createVariationEngine (*id);
        ASSERT_NE (engine, nullptr);
        engine->setTarget (expected.target, expected.sampleRate);
        if (engineReadsEffectToggles (*id))
            engine->setEffectToggles (expected.toggles);
        const auto variations = engine->generate (expected.count, expected.mutationRate, expected.mutationStrength);
        EXPECT_EQ ((int) variations.size(), expected.count);
        int changed = 0;
        for (size_t i = 0; i < variations.size(); ++i)
            changed += expectWellFormed (variations[i], expected, i) ? 1 : 0;
        EXPECT_GT (changed, 0) << "every variation is the target at another gain";
    }

    const auto input = makeTempFolder ("engine_check").getChildFile ("target.wav");
    ASSERT_TRUE (writeAudioFile (input, expected.target, expected.sampleRate, FixtureFormat::wav, 24));

    std::vector<juce::MemoryBlock> first, second, other;
    {
        // The seed covers the whole job, as renderFiles waits for its end and shuts the generator
        // down before it returns.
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
    // This must stop the check, since two empty lists are equal and would pass as identical files.
    ASSERT_EQ ((int) first.size(), expected.count);
    EXPECT_TRUE (first == second) << "one fixed seed, identical files";
    EXPECT_FALSE (first == other) << "another seed, other files";
}

} // namespace tx5::test
