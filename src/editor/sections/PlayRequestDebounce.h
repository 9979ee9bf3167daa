#pragma once

#include <cstdint>
#include <optional>

namespace tx5::tx4juce
{

/** Drops play requests that follow the last accepted one within 100 ms. Message thread. */
class PlayRequestDebounce
{
public:
    static constexpr std::int64_t intervalMillis = 100;

    struct Decision
    {
        std::int64_t elapsedMillis = 0; // since the last accepted request; 0 for the first
        bool accepted = false;
    };

    /** Decides on a request made at the time given (milliseconds) and records it when accepted. */
    Decision request (std::int64_t nowMillis);

    /** The record every waveform section shares. */
    static PlayRequestDebounce& shared();

private:
    std::optional<std::int64_t> lastAcceptedMillis_;
};

} // namespace tx5::tx4juce
