#include "EngineCheck.h"

#include "DynamicTestSignals.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
test::EngineExpectations creativeExpectations (int channels)
{
    // A kick with a strong attack, so the target ranges and the shield take part.
    test::EngineExpectations expected;
    expected.engineName = "creative";
    expected.target = test::makeKick (44100.0, 0.3, channels);
    expected.count = 8;
    expected.channels = channels;
    expected.length = expected.target.getNumSamples();
    return expected;
}
} // namespace

TEST (EngineCheck, CreativeEngineWithCreativeNormalization)
{
    auto expected = creativeExpectations (2);
    expected.peakLimit = 0.93f; // gains within 1 % of unity are skipped
    test::checkEngine (expected);
}

TEST (EngineCheck, CreativeEngineWithConservativeNormalization)
{
    auto expected = creativeExpectations (1);
    expected.toggles.intelligentNormalization = false;
    expected.toggles.creativeChorus = false;
    expected.toggles.creativeReverb = false;
    expected.peakLimit = 0.95f;
    test::checkEngine (expected);
}

} // namespace tx5
