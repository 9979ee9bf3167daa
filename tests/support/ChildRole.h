#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tx5::test
{

/** A part this test program plays in a child process a test starts, on the same per-user folder: the program
    beside a plug-in, say. Registered at static scope by the tests that start it. */
struct ChildRole
{
    /** Returns the child's exit code (0 for success). */
    using Body = std::function<int (const juce::StringArray& args)>;
    ChildRole (const char* name, Body body);
};

/** When the command line asks for a role, plays it on the parent's sandbox and returns its exit code; else -1.
    Called from main before anything else. */
int runChildRoleIfAsked (int argc, char** argv);

/** Starts this test program as a child playing the role with these arguments; its output is dropped. */
bool startChildRole (juce::ChildProcess& child, const juce::String& name, const juce::StringArray& args);

/** Waits (a watchdog, not a measure) for the child to end and returns whether it ended with exit code 0. */
bool childSucceeded (juce::ChildProcess& child);

} // namespace tx5::test
