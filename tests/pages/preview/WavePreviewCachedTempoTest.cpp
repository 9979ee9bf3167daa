#include "WavePreviewTempoFixture.h"

#include "analysis/tempo/TempoCache.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

// The loop's cached tempo rewritten as a damaged file may hold it. One no user could type would lay a beat per
// 60 / bpm seconds over the loop: it is a miss, and the grid is the detected one. The in-range row is a control.
struct PreviewCachedTempoCase
{
    const char* name;
    double bpm;
    bool hit;
};

class WavePreviewCachedTempo : public WavePreviewTempoTest, public ::testing::WithParamInterface<PreviewCachedTempoCase>
{
};

TEST_P (WavePreviewCachedTempo, OutsideTheTypedTempiLaysTheDetectedGrid)
{
    const auto& row = GetParam();
    const auto cache = TempoCache::getCacheFolder();
    cache.deleteRecursively();
    loadAndWaitForAnalyses();
    const auto files = TempoCache::getCacheFolder().findChildFiles (juce::File::findFiles, false, "*.json");
    ASSERT_EQ (files.size(), 1);
    auto stored = juce::JSON::parse (files[0]);
    ASSERT_NE (stored.getDynamicObject(), nullptr);
    stored.getDynamicObject()->setProperty ("bpm", row.bpm);
    ASSERT_TRUE (files[0].replaceWithText (juce::JSON::toString (stored)));

    test::LogCapture logs;
    loadAndWaitForAnalyses();
    EXPECT_EQ (logs.contains ("tempo cache HIT"), row.hit);
    EXPECT_EQ (logs.contains ("[TempoCache] bpm="), ! row.hit);
    const auto& grid = page_->currentBeatGrid_;
    EXPECT_GE (grid.bpmResult.bpm, BPMResult::minTypedBpm);
    EXPECT_LE (grid.bpmResult.bpm, BPMResult::maxTypedBpm);
    // Eight seconds hold 40 beats at the highest typed tempo.
    EXPECT_LE (grid.beats.size(), 41u);
    EXPECT_GT (grid.beats.size(), 0u);
    cache.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Table, WavePreviewCachedTempo,
                          ::testing::Values (PreviewCachedTempoCase { "Bpm0_05", 0.05, false },
                                             PreviewCachedTempoCase { "Bpm1e9", 1.0e9, false },
                                             PreviewCachedTempoCase { "Bpm97_Control", 97.0, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
