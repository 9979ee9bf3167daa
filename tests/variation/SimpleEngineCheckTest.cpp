#include "EngineCheck.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (EngineCheck, SimpleEngine)
{
    // A decaying stereo hit with a sharp attack, so every stage has something to shape.
    auto hit = test::makeClicks ({ 0.01 }, 44100.0, 0.5, 2, 0.9f, 8000);
    hit.addFrom (0, 0, test::makeSine (120.0, 44100.0, 0.5, 1, 0.4f, 0.01, 0.3), 0, 0, hit.getNumSamples());

    test::EngineExpectations expected;
    expected.engineName = "simple";
    expected.target = hit;
    expected.count = 6;
    expected.mutationRate = 1.0f;
    expected.mutationStrength = 1.0f;
    expected.channels = 2;
    expected.length = hit.getNumSamples();
    test::checkEngine (expected);
}

} // namespace tx5
