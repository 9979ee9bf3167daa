#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tx5
{

/** The outermost frame of a worker thread or pool job: runs the body and catches whatever it throws
    (std::bad_alloc included), logs "<tag> <what> threw: <text>" and hands the text to onFailure, which puts
    the worker's state back and publishes its failure. An exception from onFailure is logged and dropped,
    so nothing leaves the thread. Returns true when the body ended normally. Any thread. */
bool runAtThreadBoundary (const juce::String& tag, const juce::String& what, const std::function<void()>& body,
                          const std::function<void (const juce::String& error)>& onFailure = {}) noexcept;

} // namespace tx5
