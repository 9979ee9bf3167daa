/*
 * Lets the test executable start itself again as a child. The parent passes a flag, a role name
 * and its sandbox path; the child looks the name up in a registry filled by static objects,
 * switches to that sandbox and runs the role. Both sides rely on the same argument order.
 */
#include "support/ChildRole.h"

#include "support/TestEnvironment.h"

#include <cstring>
#include <map>

namespace tx5::test
{

namespace
{
constexpr const char* roleFlag = "--tx5-child-role";

std::map<juce::String, ChildRole::Body>& roles()
{
    // Built on first use, so static registrations in other source files find it ready whatever the
    // initialisation order.
    static std::map<juce::String, ChildRole::Body> registered;
    return registered;
}
} // namespace

ChildRole::ChildRole (const char* name, Body body)
{
    roles()[name] = std::move (body);
}

int runChildRoleIfAsked (int argc, char** argv)
{
    if (argc < 4 || std::strcmp (argv[1], roleFlag) != 0)
        return -1;
    const auto role = roles().find (argv[2]);
    if (role == roles().end())
        return 100;
    useSandbox (juce::File (juce::String (argv[3])));
    juce::StringArray args;
    for (int i = 4; i < argc; ++i)
        args.add (argv[i]);
    return role->second (args);
}

bool startChildRole (juce::ChildProcess& child, const juce::String& name, const juce::StringArray& args)
{
    juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                roleFlag, name, sandboxRoot().getFullPathName() };
    command.addArray (args);
    return child.start (command, 0);
}

bool childSucceeded (juce::ChildProcess& child)
{
    constexpr int watchdogMs = 120000;
    return child.waitForProcessToFinish (watchdogMs) && child.getExitCode() == 0;
}

} // namespace tx5::test
