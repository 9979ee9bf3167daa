#include "core/StoredNumbers.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{
struct StoredNumberCase
{
    const char* json;
    int asInt;
    juce::int64 asInt64;
    std::uint8_t lowByte;
};
} // namespace

// Numbers as a stored file spells them: beyond a type's range they read as the fallback, never as
// whatever the conversion of an out-of-range double happens to give.
TEST (StoredNumbers, WholeNumbersReadWithinTheirRangeOrAsTheFallback)
{
    const StoredNumberCase cases[] {
        { "42", 42, 42, 42 },
        { "-7", -7, -7, 249 },
        { "257", 257, 257, 1 },
        { "12.9", 12, 12, 12 },
        { "3000000000", -1294967296, 3000000000, 0 }, // an int64 keeps the int's wrap-around of var
        { "3e9", 99, 3000000000, 0 },
        { "1e102", 99, 99, 0 },
        { "-5e40", 99, 99, 0 },
        { "\"17\"", 17, 17, 17 },
        { "true", 1, 1, 1 },
        { "null", 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto value = juce::JSON::fromString (c.json);
        EXPECT_EQ (storedInt (value, 99), c.asInt);
        EXPECT_EQ (storedInt64 (value, 99), c.asInt64);
        EXPECT_EQ (storedLowByte (value), c.lowByte);
    }
}

} // namespace tx5
