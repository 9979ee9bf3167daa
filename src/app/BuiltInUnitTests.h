#pragma once

namespace tx5
{

/** Registers the unit tests the program runs when "TX5_RUN_TESTS" is set (once; later calls do nothing).
    Message thread. */
void registerBuiltInUnitTests();

} // namespace tx5
