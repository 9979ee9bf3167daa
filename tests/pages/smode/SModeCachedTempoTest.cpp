#include "SModePageTestSupport.h"

#include "analysis/tempo/TempoCache.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

// The drum stem's tempo as the cache holds it. A tempo no user could type (Play All's mix and the stem rows' grid
// are sized by it) is a miss: the page ends with the detected tempo. The in-range row is a control.
struct CachedTempoCase
{
    const char* name;
    const char* bpm;
    bool hit;
};

class SModeCachedTempo : public test::SModePageFixture, public ::testing::WithParamInterface<CachedTempoCase>
{
};

TEST_P (SModeCachedTempo, OutsideTheTypedTempiIsDetectedAgain)
{
    const auto& row = GetParam();
    SModeSegmentModel stems;
    test::fillFourStems (stems);
    const auto key = TempoCache::makeKey (*stems.getStem (2)->audio, stems.sampleRate);
    ASSERT_TRUE (key.isNotEmpty());
    const auto file = TempoCache::getCacheFolder().getChildFile (key + ".json");
    ASSERT_TRUE (file.replaceWithText (juce::String ("{\"bpm\": ") + row.bpm + ", \"schemaVersion\": 2}"));

    test::LogCapture logs;
    loadStems();
    const auto bpm = page->getBpm();
    EXPECT_GE (bpm, BPMResult::minTypedBpm);
    EXPECT_LE (bpm, BPMResult::maxTypedBpm);
    for (int i = 0; i < page->getNumStemViews(); ++i)
        EXPECT_EQ (page->getStemView (i)->bpm, bpm) << "the rows' grid";
    EXPECT_EQ (logs.contains ("tempo cache HIT (sync"), row.hit);
    if (row.hit)
    {
        EXPECT_DOUBLE_EQ (bpm, juce::String (row.bpm).getDoubleValue());
    }
    else
    {
        EXPECT_TRUE (logs.contains ("[TempoCache] bpm=")) << logs.lines().joinIntoString ("\n");
    }
    waitForColours();
    file.deleteFile();
}

INSTANTIATE_TEST_SUITE_P (Table, SModeCachedTempo,
                          ::testing::Values (CachedTempoCase { "Bpm0_05", "0.05", false },
                                             CachedTempoCase { "Bpm1e9", "1e9", false },
                                             CachedTempoCase { "Bpm97_Control", "97", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
