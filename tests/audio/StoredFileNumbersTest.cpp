#include "analysis/classify/CustomCategoryManager.h"
#include "audio/PreSliceProcessingService.h"
#include "audio/PresetManager.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tx5
{
namespace
{

constexpr double rate = 44100.0;

/** A user's file holding a number past what its use can take, loaded by its store, then used. */
struct StoredFileNumber
{
    const char* name;
    juce::File (*file)();
    const char* text;
    void (*loadAndUse)();
};

/** A preset's gate, loaded by name, over a loud second and a quiet one: the gain of the quiet second's end. */
float gateGainAtTheQuietEnd()
{
    const auto preset = PresetManager().loadPreset ("Stored Hold");
    EXPECT_EQ (preset.name, "Stored Hold");
    juce::AudioBuffer<float> buffer (1, 2 * (int) rate);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, i < (int) rate ? 0.5f : 0.005f);
    PreSliceProcessingService service;
    service.setParams (preset.params);
    service.processBuffer (buffer, rate, false);
    return buffer.getSample (0, buffer.getNumSamples() - 1) / 0.005f;
}

juce::File presetFile()
{
    return PresetManager::getPresetsFolder().getChildFile ("Stored Hold.json");
}

std::vector<StoredFileNumber> storedFileNumbers()
{
    return {
        // A hold past an int of samples converted with undefined behaviour, and the gate closed at once.
        { "preset_hold_1e30_holds", presetFile,
          R"({"name":"Stored Hold","gate":{"enabled":true,"threshold":-40,"attack":1,"release":50,"hold":1e30}})",
          [] { EXPECT_EQ (gateGainAtTheQuietEnd(), 1.0f); } },
        { "preset_hold_1e10_ms_holds", presetFile,
          R"({"name":"Stored Hold","gate":{"enabled":true,"threshold":-40,"attack":1,"release":50,"hold":1e10}})",
          [] { EXPECT_EQ (gateGainAtTheQuietEnd(), 1.0f); } },
        { "preset_hold_10_ms_releases", presetFile,
          R"({"name":"Stored Hold","gate":{"enabled":true,"threshold":-40,"attack":1,"release":50,"hold":10}})",
          [] { EXPECT_EQ (gateGainAtTheQuietEnd(), 0.0f); } },
        // Whole numbers past an int read as the field's fallback, not as whatever the conversion gave.
        { "custom_category_priority_3e9", CustomCategoryManager::getConfigFile,
          R"({"categories":[{"id":"{5a0c8a8e-8f0e-4a4c-9d55-0d6a7d9d6b11}","name":"Far","minFrequency":40,"maxFrequency":90,
              "color":"FF336699","letter":"F","priority":3e9,"enabled":true,"baseCategory":1e30}]})",
          []
          {
              auto& manager = CustomCategoryManager::getInstance();
              manager.loadCategories();
              const auto categories = manager.getCategories();
              ASSERT_EQ (categories.size(), 1u);
              EXPECT_EQ (categories.front().priority, 0);
              EXPECT_EQ (categories.front().baseCategory, DrumCategory::Perc);
              manager.replaceCategories ({});
          } },
    };
}

class StoredFileNumbers : public ::testing::TestWithParam<StoredFileNumber>
{
};

TEST_P (StoredFileNumbers, LoadWithinTheirUseAndWork)
{
    const auto& row = GetParam();
    const auto file = row.file();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (row.text));

    const auto started = std::chrono::steady_clock::now();
    const test::PeakMemoryGrowth peak;
    {
        const test::ScopedMemoryLimit limit (std::size_t (1) << 30);
        row.loadAndUse();
    }
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (30));
    EXPECT_LT (peak.bytes(), (std::size_t (100) << 20) * test::residentMemoryScale);
    file.deleteFile();
}

INSTANTIATE_TEST_SUITE_P (Files, StoredFileNumbers, ::testing::ValuesIn (storedFileNumbers()),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
