#include "editor/sections/PlayRequestDebounce.h"

namespace tx5::tx4juce
{

PlayRequestDebounce::Decision PlayRequestDebounce::request (std::int64_t nowMillis)
{
    Decision decision;
    if (lastAcceptedMillis_.has_value())
        decision.elapsedMillis = nowMillis - *lastAcceptedMillis_;

    // A wall clock set back (negative elapsed time) must not silence play until it catches up again.
    decision.accepted = ! lastAcceptedMillis_.has_value() || decision.elapsedMillis >= intervalMillis
                        || decision.elapsedMillis < 0;
    if (decision.accepted)
        lastAcceptedMillis_ = nowMillis;
    return decision;
}

PlayRequestDebounce& PlayRequestDebounce::shared()
{
    static PlayRequestDebounce instance;
    return instance;
}

} // namespace tx5::tx4juce
