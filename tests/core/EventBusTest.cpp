/*
 * Runs EventBus through a table of short scripts, then under several threads. A script gets a
 * fresh bus and a trace, subscribes handlers that write to the trace and publishes; the finished
 * trace must equal the expected one. Together the scripts pin down delivery: handlers run inside
 * publish, in subscription order, and a publish calls the handlers that were subscribed when it
 * began. The last test subscribes and publishes from inside a handler on four threads at once.
 */
#include "core/EventBus.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace tx5
{

namespace
{
// Each case drives a fresh bus and records what the handlers saw; the trace must match exactly.
struct BusCase
{
    // Becomes part of the test's name through the generator at the end of the table, so it must be
    // unique and made of letters and digits.
    const char* name;
    std::function<void (EventBus&, juce::StringArray& trace)> script;
    juce::StringArray expectedTrace;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo (const BusCase& c, std::ostream* os)
{
    *os << c.name;
}

// The trace is held by reference and must outlive every publish that can reach the handler; the
// name is copied, so a temporary will do. A void payload turns into empty text, which gives
// "name=".
EventBus::Handler recorder (juce::StringArray& trace, const juce::String& name)
{
    return [&trace, name] (const juce::var& payload) { trace.add (name + "=" + payload.toString()); };
}

class EventBusCases : public ::testing::TestWithParam<BusCase>
{
};
} // namespace

TEST_P (EventBusCases, DeliversAsTheRulesSay)
{
    EventBus bus;
    juce::StringArray trace;
    GetParam().script (bus, trace);
    EXPECT_EQ (trace, GetParam().expectedTrace);
}

// The last braces of a row hold the exact trace, order included; an empty list means that nothing
// may be recorded.
INSTANTIATE_TEST_SUITE_P (
    Bus, EventBusCases,
    ::testing::Values (
        BusCase { "UnsubscribedTopicDoesNothing", [] (EventBus& bus, juce::StringArray&) { bus.publish ("nobody.listens", 1); }, {} },
        BusCase { "IdsStartAtOneAndCountAcrossTopics",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      // Empty handlers will do, as nothing is published here. The second "a" gets
                      // 3, not 2, because the count is shared by all topics.
                      trace.add (juce::String (bus.subscribe ("a", {})));
                      trace.add (juce::String (bus.subscribe ("b", {})));
                      trace.add (juce::String (bus.subscribe ("a", {})));
                  },
                  { "1", "2", "3" } },
        BusCase { "SubscriptionOrderAndPayload",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      bus.subscribe ("t", recorder (trace, "first"));
                      bus.subscribe ("t", recorder (trace, "second"));
                      bus.subscribe ("other", recorder (trace, "other"));
                      bus.publish ("t", "hello");
                  },
                  { "first=hello", "second=hello" } },
        BusCase { "SecondStillReceivesAfterFirstLeaves",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      const auto first = bus.subscribe ("t", recorder (trace, "first"));
                      bus.subscribe ("t", recorder (trace, "second"));
                      bus.unsubscribe ("t", first);
                      bus.publish ("t", 7);
                  },
                  { "second=7" } },
        BusCase { "WrongTopicLeavesSubscription",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      const auto id = bus.subscribe ("t", recorder (trace, "kept"));
                      bus.subscribe ("u", recorder (trace, "u"));
                      // The id is real but belongs to "t". The next two calls try an unknown topic
                      // and an unknown id; none of the three may throw or remove the handler on
                      // "t".
                      bus.unsubscribe ("u", id);
                      bus.unsubscribe ("missing.topic", id);
                      bus.unsubscribe ("t", 999);
                      bus.publish ("t", 1);
                  },
                  { "kept=1" } },
        BusCase { "SelfUnsubscribeWithinPublish",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      // The handler needs its own id, which is known only once subscribe has
                      // returned, so it reads it through a shared pointer that is filled in
                      // afterwards.
                      auto id = std::make_shared<std::uint64_t> (0);
                      *id = bus.subscribe ("t",
                                           [&bus, &trace, id] (const juce::var& payload)
                                           {
                                               trace.add ("once=" + payload.toString());
                                               // Removing the handler that is running must not
                                               // disturb the publish that called it; the next
                                               // publish finds nobody.
                                               bus.unsubscribe ("t", *id);
                                           });
                      bus.publish ("t", 1);
                      bus.publish ("t", 2);
                  },
                  { "once=1" } },
        BusCase { "RemovedByEarlierHandlerStillCalledByRunningPublish",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      // The remover is subscribed first, so it takes the victim out before the
                      // victim's turn. The running publish still calls it, as its handlers were
                      // settled at the start; only the second publish leaves it out.
                      auto victim = std::make_shared<std::uint64_t> (0);
                      bus.subscribe ("t",
                                     [&bus, &trace, victim] (const juce::var& payload)
                                     {
                                         trace.add ("remover=" + payload.toString());
                                         bus.unsubscribe ("t", *victim);
                                     });
                      *victim = bus.subscribe ("t", recorder (trace, "victim"));
                      bus.publish ("t", 1);
                      bus.publish ("t", 2);
                  },
                  { "remover=1", "victim=1", "remover=2" } },
        BusCase { "AddedDuringPublishWaitsForNextPublish",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      // The flag makes the handler add "late" once and not on each publish. "late"
                      // misses payload 1, during which it was added, and receives 2.
                      auto added = std::make_shared<bool> (false);
                      bus.subscribe ("t",
                                     [&bus, &trace, added] (const juce::var& payload)
                                     {
                                         trace.add ("adder=" + payload.toString());
                                         if (! *added)
                                             bus.subscribe ("t", recorder (trace, "late"));
                                         *added = true;
                                     });
                      bus.publish ("t", 1);
                      bus.publish ("t", 2);
                  },
                  { "adder=1", "adder=2", "late=2" } },
        BusCase { "NestedPublishCompletesBeforeNextHandler",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      bus.subscribe ("outer",
                                     [&bus, &trace] (const juce::var&)
                                     {
                                         trace.add ("outer.first");
                                         // This returns only when the inner handler has run. If
                                         // nested events were queued instead, "inner=x" would come
                                         // after "outer.second=".
                                         bus.publish ("inner", "x");
                                     });
                      bus.subscribe ("outer", recorder (trace, "outer.second"));
                      bus.subscribe ("inner", recorder (trace, "inner"));
                      bus.publish ("outer", {});
                  },
                  { "outer.first", "inner=x", "outer.second=" } },
        BusCase { "ThrowingHandlerStopsPublishAndReachesCaller",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      bus.subscribe ("t", recorder (trace, "before"));
                      // The exception leaves publish here, so "after" is not called: one failing
                      // handler costs the later ones this event.
                      bus.subscribe ("t", [] (const juce::var&) { throw std::runtime_error ("boom"); });
                      bus.subscribe ("t", recorder (trace, "after"));
                      try
                      {
                          bus.publish ("t", 1);
                      }
                      catch (const std::runtime_error& e)
                      {
                          trace.add (juce::String ("caught=") + e.what());
                      }
                      // The bus stays usable after the exception.
                      bus.publish ("t.other", 0);
                  },
                  { "before=1", "caught=boom" } },
        BusCase { "EmptyHandlerRaisesBadFunctionCall",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      // An empty handler is accepted without complaint; the error appears only
                      // when a publish calls it.
                      bus.subscribe ("t", {});
                      try
                      {
                          bus.publish ("t", 1);
                      }
                      catch (const std::bad_function_call&)
                      {
                          trace.add ("bad_function_call");
                      }
                  },
                  { "bad_function_call" } },
        BusCase { "ObjectPayloadReachesHandler",
                  [] (EventBus& bus, juce::StringArray& trace)
                  {
                      bus.subscribe ("processing.progress",
                                     [&trace] (const juce::var& payload) { trace.add (payload["msg"].toString() + ":" + payload["pct"].toString()); });
                      // Reference counted: the var made below takes hold of the object and frees
                      // it with the last reference, so there is no delete.
                      auto* object = new juce::DynamicObject();
                      object->setProperty ("pct", 5);
                      object->setProperty ("msg", "Queued");
                      bus.publish ("processing.progress", juce::var (object));
                  },
                  { "Queued:5" } }),
    [] (const auto& info) { return std::string (info.param.name); });

// Handlers run with the lock released: publishers on several threads that subscribe and unsubscribe from
// inside their handlers neither deadlock nor lose deliveries to the long-lived subscriber.
TEST (EventBus, ConcurrentPublishersWithReentrantHandlers)
{
    EventBus bus;
    // Handlers run on the publishing threads, so several can add to this at the same moment.
    std::atomic<int> delivered { 0 };
    bus.subscribe ("t",
                   [&] (const juce::var&)
                   {
                       // Threads share the inner topic, so a publish there may also call handlers
                       // that other threads added. That is why the inner handler does nothing and
                       // is not counted, and why each thread removes just the id it was given.
                       const auto id = bus.subscribe ("t.inner", [] (const juce::var&) {});
                       bus.publish ("t.inner", {});
                       bus.unsubscribe ("t.inner", id);
                       ++delivered;
                   });

    constexpr int threads = 4;
    constexpr int publishesPerThread = 500;
    std::vector<std::thread> publishers;
    for (int t = 0; t < threads; ++t)
        publishers.emplace_back ([&] {
            for (int i = 0; i < publishesPerThread; ++i)
                bus.publish ("t", i);
        });
    for (auto& publisher : publishers)
        publisher.join();

    // 4 threads with 500 publishes each must give exactly 2000 deliveries.
    EXPECT_EQ (delivered.load(), threads * publishesPerThread);
}

} // namespace tx5
