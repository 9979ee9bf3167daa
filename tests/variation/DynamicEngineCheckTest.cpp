#include "EngineCheck.h"

#include "DynamicTestSignals.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
test::EngineExpectations dynamicExpectations()
{
    // A stereo kick with a strong attack, so the constraints and the shield take part.
    test::EngineExpectations expected;
    expected.engineName = "dynamic";
    expected.target = test::makeKick (44100.0, 0.3, 2);
    expected.count = 8;
    expected.channels = 2;
    expected.length = expected.target.getNumSamples(); // no archetype sets a time stretch
    // Effects run by chance, and a pitch within 5 % of unity is quantised to none: a variation may be the
    // kick at another level.
    expected.everyVariationChanges = false;
    return expected;
}
} // namespace

TEST (EngineCheck, DynamicEngineWithIntelligentNormalization)
{
    auto expected = dynamicExpectations();
    expected.peakLimit = 0.96f; // gains within 1 % of unity are skipped
    test::checkEngine (expected);
}

TEST (EngineCheck, DynamicEngineWithBasicNormalization)
{
    auto expected = dynamicExpectations();
    expected.toggles.intelligentNormalization = false;
    expected.peakLimit = 1.0f;
    test::checkEngine (expected);
}

} // namespace tx5
