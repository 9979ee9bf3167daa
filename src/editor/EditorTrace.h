#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <sstream>
#include <string>

namespace tx5::tx4juce
{

/** Receives one trace line, without its newline. */
using TraceSink = std::function<void (const std::string& line)>;

/** Writes one line of the editor's trace to standard output, or to the sink installed by a ScopedTraceSink
    (called under a lock: a sink must not trace).
    Any thread but the audio thread. */
void traceLine (const std::string& line);

/** Streams the parts into one trace line with the stream's default number formatting (bools as 1 or 0). */
template <typename... Parts>
void trace (const Parts&... parts)
{
    std::ostringstream stream;
    (stream << ... << parts);
    traceLine (stream.str());
}

/** Sends the trace to its own sink while it lives; the previous sink returns afterwards. */
class ScopedTraceSink
{
public:
    explicit ScopedTraceSink (TraceSink sink);
    ~ScopedTraceSink();

    ScopedTraceSink (const ScopedTraceSink&) = delete;
    ScopedTraceSink& operator= (const ScopedTraceSink&) = delete;

private:
    TraceSink previous_;
};

/** Drops the trace lines of this thread while it lives: for work that repeats what already wrote its lines,
    such as building a copy of the effect chain. */
class ScopedTraceMute
{
public:
    ScopedTraceMute();
    ~ScopedTraceMute();

    ScopedTraceMute (const ScopedTraceMute&) = delete;
    ScopedTraceMute& operator= (const ScopedTraceMute&) = delete;

private:
    bool previous_;
};

} // namespace tx5::tx4juce
