/*
 * Round-trips the variation settings through a processor's saved state and checks the stored tree,
 * the live service, the bus event and the log lines. The first test fills the service of one
 * processor, saves it to bytes and loads these into a second processor. The second test writes the
 * state bytes by hand, so it can feed trees with missing settings and bad entries. Both reach the
 * service through the processor's registry, so they read and write the same object that saving and
 * restoring work on.
 */
#include "plugin/TX5AudioProcessor.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "variation/VariationService.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
VariationService& variationOf (TX5AudioProcessor& processor)
{
    auto* service = processor.getRegistry()->getAs<VariationService> ("variation");
    EXPECT_NE (service, nullptr);
    return *service;
}
} // namespace

TEST (VariationBinding, SavesAndRestoresTheFiveFields)
{
    TX5AudioProcessor first;
    auto& saved = variationOf (first);
    // 0.25 and 0.625 are exact in binary, so they survive the way from float to double and back
    // without rounding.
    saved.mutationRate = 0.25f;
    saved.mutationStrength = 0.625f;
    saved.preserveADSR = false;
    saved.defaultEngine = "impact";
    // The map has no order of its own; the sample order checked below must come from the saving
    // code.
    saved.perSampleEngines = { { 4, "creative" }, { 1, "simple" } };

    test::LogCapture log;
    juce::MemoryBlock state;
    first.getStateInformation (state);
    EXPECT_TRUE (log.contains ("[variation-binding] saved settings + 2 per-sample overrides"));

    const auto child = first.getAppState().getRoot().getChildWithName ("variation");
    EXPECT_EQ ((int) child["version"], 1);
    EXPECT_DOUBLE_EQ ((double) child["mutationRate"], 0.25);
    const auto perSample = child.getChildWithName ("perSample");
    ASSERT_EQ (perSample.getNumChildren(), 2);
    EXPECT_EQ ((int) perSample.getChild (0)["sample"], 1) << "saved in sample order";
    EXPECT_EQ (perSample.getChild (1)["engine"].toString(), "creative");

    TX5AudioProcessor second;
    std::vector<juce::var> announced;
    // Subscribed before the restore and checked without pumping messages, so the event has to
    // arrive within setStateInformation.
    second.getBus().subscribe ("tx5.variation.settings.changed", [&announced] (const juce::var& payload) { announced.push_back (payload); });
    auto& restored = variationOf (second);
    // Sample 9 is not in the saved state; a restore that merged would leave three entries instead
    // of two.
    restored.perSampleEngines = { { 9, "dynamic" } };
    test::LogCapture restoreLog; // after the second processor joined its log session
    second.setStateInformation (state.getData(), (int) state.getSize());

    EXPECT_FLOAT_EQ (restored.mutationRate, 0.25f);
    EXPECT_FLOAT_EQ (restored.mutationStrength, 0.625f);
    EXPECT_FALSE (restored.preserveADSR);
    EXPECT_EQ (restored.defaultEngine, "impact");
    EXPECT_EQ (restored.perSampleEngines, (std::unordered_map<int, juce::String> { { 4, "creative" }, { 1, "simple" } }))
        << "the saved map replaces the one in memory";
    // One restore sends one event for all fields together, and the assertion guards the index
    // below.
    ASSERT_EQ (announced.size(), 1u);
    EXPECT_EQ (announced[0]["defaultEngine"].toString(), "impact");
    EXPECT_DOUBLE_EQ ((double) announced[0]["mutationStrength"], 0.625);
    EXPECT_FALSE ((bool) announced[0]["preserveADSR"]);
    EXPECT_TRUE (restoreLog.contains ("[variation-binding] restored settings + 2 per-sample overrides"));
}

TEST (VariationBinding, AChildWithoutSettingsKeepsTheLoadedValuesAndBadEntriesAreSkipped)
{
    TX5AudioProcessor processor;
    auto& service = variationOf (processor);
    service.mutationRate = 0.5f;
    service.perSampleEngines = { { 3, "impact" } };

    juce::ValueTree root ("TX5AppState");
    root.setProperty ("version", 1, nullptr);
    juce::ValueTree empty ("variation");
    empty.setProperty ("version", 1, nullptr);
    root.appendChild (empty, nullptr);

    // Writes the layout the processor reads: a four-byte tag, a two-byte format version, then the
    // tree in JUCE's binary form.
    auto restoreFrom = [&processor] (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream stream;
        stream.write ("TXAS", 4);
        stream.writeShort ((short) AppState::formatVersion);
        tree.writeToStream (stream);
        processor.setStateInformation (stream.getData(), (int) stream.getDataSize());
    };

    test::LogCapture log;
    restoreFrom (root);
    EXPECT_TRUE (log.contains ("[variation-binding] no saved settings in state"));
    // A child holding only its version does not reset the service to defaults.
    EXPECT_FLOAT_EQ (service.mutationRate, 0.5f);
    EXPECT_EQ (service.perSampleEngines.size(), 1u);

    // Missing values take their defaults; entries without a sample are skipped, a later entry wins.
    auto child = root.getChildWithName ("variation");
    // A ValueTree is a handle to shared data, so changes to child show up in root.
    child.setProperty ("mutationRate", 0.75, nullptr);
    juce::ValueTree perSample ("perSample");
    // Only the first element names its type; the bare braces of the others convert to it. The -1
    // marks an entry written without a sample.
    for (const auto& [sample, engine] : { std::pair<int, const char*> { -1, "impact" }, { 2, "simple" }, { 2, "creative" } })
    {
        juce::ValueTree entry ("entry");
        if (sample >= 0)
            entry.setProperty ("sample", sample, nullptr);
        entry.setProperty ("engine", engine, nullptr);
        perSample.appendChild (entry, nullptr);
    }
    child.appendChild (perSample, nullptr);
    restoreFrom (root);

    // With one setting present the others no longer keep their old values, and the entry for
    // sample 3 is dropped too.
    EXPECT_FLOAT_EQ (service.mutationRate, 0.75f);
    EXPECT_FLOAT_EQ (service.mutationStrength, 0.3f);
    EXPECT_TRUE (service.preserveADSR);
    EXPECT_EQ (service.defaultEngine, "simple");
    EXPECT_EQ (service.perSampleEngines, (std::unordered_map<int, juce::String> { { 2, "creative" } }));
}

} // namespace tx5
