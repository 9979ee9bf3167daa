/*
 * Checks a gain curve with one value per sample that is lowered around a strong hit. The curve
 * falls from 1 along a half cosine during the 100 samples before the start, holds at 1 minus the
 * strength until the end, and is back at 1 after 200 more. The tests probe single samples at the
 * corners and midpoints, then the strengths, the cases that leave the curve flat, and hits near
 * the buffer's edges.
 */
#include "variation/TransientShield.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{

namespace
{
TransientInfo strongHit (int start, int end)
{
    TransientInfo transient;
    transient.start = start;
    transient.end = end;
    transient.strong = true;
    return transient;
}

// The expected fall: t = 0 gives 1 and t = 1 gives 1 - strength. Halfway at strength 0.7 the
// cosine is 0, so 1 - 0.35 = 0.65.
float dip (float strength, float t)
{
    return 1.0f - strength * (1.0f - std::cos (3.1415927f * t)) / 2.0f;
}
} // namespace

TEST (TransientShield, DipsOverTheAttack)
{
    const test::LogCapture capture;
    const auto curve = TransientShield::computeShieldCurve (3000, strongHit (500, 1000), TransientShield::distortion);
    ASSERT_EQ (curve.size(), 3000u);
    EXPECT_EQ (curve[0], 1.0f);
    EXPECT_EQ (curve[399], 1.0f);
    EXPECT_FLOAT_EQ (curve[400], 1.0f); // F
    EXPECT_FLOAT_EQ (curve[450], dip (0.7f, 0.5f));
    EXPECT_FLOAT_EQ (curve[500], 0.3f); // start
    EXPECT_FLOAT_EQ (curve[1000], 0.3f);
    EXPECT_FLOAT_EQ (curve[1100], 0.3f + 0.7f * 0.5f);
    EXPECT_FLOAT_EQ (curve[1200], 1.0f); // R
    EXPECT_EQ (curve[2999], 1.0f);
    EXPECT_TRUE (capture.lines().contains ("[SHIELD] [TransientShield] Shielding attack phase: samples 500-1000, strength=0.70"));
}

TEST (TransientShield, StrengthByEffectKind)
{
    // The kinds sit at the borders where the strength changes. Sample 250 lies inside the hit, 200
    // to 300, where the curve is at its lowest.
    for (const auto& [kind, strength] : std::vector<std::pair<int, float>> { { 0, 0.7f }, { 3, 0.7f }, { 4, 0.5f },
                                                                              { 7, 0.5f }, { 8, 0.2f }, { 9, 0.2f } })
        EXPECT_FLOAT_EQ (TransientShield::computeShieldCurve (800, strongHit (200, 300), kind)[250], 1.0f - strength)
            << kind;
}

TEST (TransientShield, AWeakHitOrAnUnknownKindIsAllOnesAndSilent)
{
    const test::LogCapture capture;
    auto weak = strongHit (200, 300);
    weak.strong = false;
    // Kinds 10 and -1 lie just outside the accepted range of 0 to 9.
    for (const auto& curve : { TransientShield::computeShieldCurve (800, weak, 0),
                               TransientShield::computeShieldCurve (800, strongHit (200, 300), 10),
                               TransientShield::computeShieldCurve (800, strongHit (200, 300), -1) })
    {
        ASSERT_EQ (curve.size(), 800u);
        EXPECT_EQ (std::count (curve.begin(), curve.end(), 1.0f), 800);
    }
    EXPECT_TRUE (capture.lines().isEmpty());
}

TEST (TransientShield, EdgesOfTheBuffer)
{
    // Start 40: the dip starts at sample 0. End near the end: the release is cut at the last sample.
    const auto early = TransientShield::computeShieldCurve (1000, strongHit (40, 100), 0);
    EXPECT_FLOAT_EQ (early[0], 1.0f);
    EXPECT_FLOAT_EQ (early[20], dip (0.7f, 0.5f));
    EXPECT_FLOAT_EQ (early[40], 0.3f);

    const auto late = TransientShield::computeShieldCurve (1100, strongHit (900, 1000), 0);
    EXPECT_FLOAT_EQ (late[1000], 0.3f);
    // The release still reaches 1, but in the 99 samples left instead of 200.
    EXPECT_FLOAT_EQ (late[1099], 1.0f);
    EXPECT_LT (late[1050], 1.0f);

    // Indices past a shortened buffer are cut too.
    const auto cut = TransientShield::computeShieldCurve (950, strongHit (900, 1000), 0);
    EXPECT_FLOAT_EQ (cut[949], 0.3f);
    EXPECT_TRUE (TransientShield::computeShieldCurve (0, strongHit (0, 10), 0).empty());
}

} // namespace tx5
