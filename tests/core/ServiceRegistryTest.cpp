/*
 * Checks how ServiceRegistry owns its services and drives their life cycle, by letting the
 * services write what happens to them into a shared trace. Each scripted case runs on a registry
 * in an inner scope, and the trace is compared after that registry is gone, so the destructions
 * count as part of the result. A last test registers five services and checks the order of the
 * phases without relying on the order of the services.
 */
#include "core/ServiceRegistry.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace tx5
{

namespace
{
// Appends its name and the event to the trace, such as "audio.shutdown". It holds the trace by
// reference, and its destructor still writes there, so the trace must outlive the service.
class RecordingService final : public IService
{
public:
    RecordingService (juce::String name, juce::StringArray& trace) : name_ (std::move (name)), trace_ (trace) {}
    ~RecordingService() override { trace_.add (name_ + ".destroyed"); }

    void initialise() override { trace_.add (name_ + ".initialise"); }
    void shutdown() override { trace_.add (name_ + ".shutdown"); }

    // Readable from outside so that a script can tell which service a key leads to.
    const juce::String name_;

private:
    juce::StringArray& trace_;
};

// A service of another type, giving the downcast something to fail on. It writes nothing to the
// trace.
class OtherService final : public IService
{
public:
    void initialise() override {}
    void shutdown() override {}
};

struct RegistryCase
{
    const char* name;
    std::function<void (ServiceRegistry&, juce::StringArray&)> script;
    juce::StringArray expectedTrace;
};

void PrintTo (const RegistryCase& c, std::ostream* os)
{
    *os << c.name;
}

std::unique_ptr<IService> recording (const char* name, juce::StringArray& trace)
{
    return std::make_unique<RecordingService> (name, trace);
}

class ServiceRegistryCases : public ::testing::TestWithParam<RegistryCase>
{
};
} // namespace

TEST_P (ServiceRegistryCases, FollowsTheRegistryRules)
{
    juce::StringArray trace;
    {
        // Declared after the trace and in its own scope, so its destructor runs before the
        // comparison and can still write.
        ServiceRegistry registry;
        GetParam().script (registry, trace);
    }
    EXPECT_EQ (trace, GetParam().expectedTrace);
}

INSTANTIATE_TEST_SUITE_P (
    Registry, ServiceRegistryCases,
    ::testing::Values (
        RegistryCase { "EmptyRegistryInitialiseAndShutdownDoNothing",
                       [] (ServiceRegistry& r, juce::StringArray&)
                       {
                           r.initialiseAll();
                           r.shutdownAll();
                       },
                       {},
                       },
        RegistryCase { "LookupOfMissingKeyIsNull",
                       [] (ServiceRegistry& r, juce::StringArray& trace)
                       {
                           // Keys match as whole text and by case: neither "preview_audio" nor
                           // "Audio" finds "audio". The trace ends with a destruction but no
                           // shutdown, because the registry's destructor does not call shutdown on
                           // its services.
                           r.registerService ("audio", recording ("audio", trace));
                           trace.add (r.get ("preview_audio") == nullptr ? "preview_audio=null" : "preview_audio=found");
                           trace.add (r.get ("Audio") == nullptr ? "Audio=null" : "Audio=found");
                           trace.add (r.get ("audio") != nullptr ? "audio=found" : "audio=null");
                       },
                       { "preview_audio=null", "Audio=null", "audio=found", "audio.destroyed" },
                       },
        RegistryCase { "ReplacingDestroysEarlierWithoutShutdown",
                       [] (ServiceRegistry& r, juce::StringArray& trace)
                       {
                           r.registerService ("key", recording ("first", trace));
                           // The first service is destroyed inside this call, which is why
                           // "first.destroyed" comes before "replaced" in the trace. It gets no
                           // shutdown, so a caller who needs one must ask for it before replacing.
                           r.registerService ("key", recording ("second", trace));
                           trace.add ("replaced");
                           trace.add (r.getAs<RecordingService> ("key")->name_);
                       },
                       { "first.destroyed", "replaced", "second", "second.destroyed" },
                       },
        RegistryCase { "FailedDowncastReadsAsAbsent",
                       [] (ServiceRegistry& r, juce::StringArray& trace)
                       {
                           // The key exists but holds another type, so getAs returns null just as
                           // it would for a missing key.
                           r.registerService ("other", std::make_unique<OtherService>());
                           trace.add (r.getAs<RecordingService> ("other") == nullptr ? "cast=null" : "cast=found");
                       },
                       { "cast=null" },
                       },
        RegistryCase { "NullServiceEntryIsSkipped",
                       [] (ServiceRegistry& r, juce::StringArray& trace)
                       {
                           // A null service is accepted under its key, so both calls below have to
                           // step over it to reach the real one.
                           r.registerService ("empty", nullptr);
                           r.registerService ("real", recording ("real", trace));
                           r.initialiseAll();
                           r.shutdownAll();
                       },
                       { "real.initialise", "real.shutdown", "real.destroyed" },
                       }),
    [] (const auto& info) { return std::string (info.param.name); });

// The registry visits services in its hash order, so only the phases are checked: every initialise, then
// every shutdown, then every destruction.
TEST (ServiceRegistry, PhasesDoNotInterleave)
{
    juce::StringArray trace;
    {
        ServiceRegistry registry;
        for (const auto* key : { "a", "b", "c", "d", "e" })
            registry.registerService (key, recording (key, trace));
        registry.initialiseAll();
        registry.shutdownAll();
    }

    // Five services with three events each make 15. A different count ends the test, since the
    // index ranges below would no longer fit.
    ASSERT_EQ (trace.size(), 15);
    // Indices 0 to 4 must be initialises, 5 to 9 shutdowns and 10 to 14 destructions; entry 7, for
    // example, must end in ".shutdown".
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE (trace[i].endsWith (i < 5 ? ".initialise" : i < 10 ? ".shutdown" : ".destroyed")) << trace[i];
}

} // namespace tx5
