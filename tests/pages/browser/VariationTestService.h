/*
 * Answers variation requests on an event bus with generated sine files, so a test can follow a
 * request through to its result. The subscription records each payload and, unless answering is
 * off, starts a thread that publishes either one error or a progress event per file and then
 * ready. One mutex guards the recorded requests and the thread list. The threads use the bus and
 * the service's members, so both must live until the threads are joined.
 */
#pragma once

#include "core/EventBus.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tx5::test
{

/** Stands in for the variation service on a real bus: each "tx5.variation.requested" gets, from a thread of
    its own, `files` generated WAVs in "variations_tx5/<session>" with a progress event per file and then
    ready, or an error when `errorText` is set. */
class VariationTestService
{
public:
    explicit VariationTestService (EventBus& bus, int files = 10) : bus_ (bus), files_ (files)
    {
        root_ = makeTempFolder ("variations").getChildFile ("variations_tx5");
        // Comes after root_ is set, because the handler reads root_ and a request may arrive once
        // the subscription stands.
        id_ = bus_.subscribe ("tx5.variation.requested", [this] (const juce::var& payload) { onRequest (payload); });
    }

    ~VariationTestService()
    {
        // Unsubscribing comes before joining: a thread added after the join would stay joinable,
        // and destroying a joinable std::thread ends the process.
        bus_.unsubscribe ("tx5.variation.requested", id_);
        joinAll();
    }

    // Takes the list under the lock but joins outside it, so a request or a call of requests()
    // that comes in meanwhile does not wait for the threads. Threads started after the swap are
    // not waited for.
    void joinAll()
    {
        std::vector<std::thread> threads;
        {
            const std::lock_guard<std::mutex> lock (mutex_);
            threads.swap (threads_);
        }
        for (auto& thread : threads)
            thread.join();
    }

    // Returns a copy made under the lock, so the caller can walk it while more requests are
    // recorded.
    std::vector<juce::var> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        return requests_;
    }

    // Read together with seconds and answer when a request arrives, without a lock on the writer's
    // side, so set them before publishing. A running thread keeps the copies it was given.
    juce::String errorText;
    double seconds = 0.05;
    /** When false a request is only recorded. */
    bool answer = true;

private:
    void onRequest (const juce::var& payload)
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        requests_.push_back (payload);
        if (! answer)
            return;
        const auto session = payload.getProperty ("sessionId", {}).toString();
        const auto folder = root_.getChildFile (session);
        const auto error = errorText;
        const auto length = seconds;
        threads_.emplace_back ([this, session, folder, error, length]
        {
            auto* bus = &bus_;
            if (error.isNotEmpty())
            {
                // The var takes a counted reference to the object, which frees it with the last
                // var that holds it.
                auto* object = new juce::DynamicObject();
                object->setProperty ("sessionId", session);
                object->setProperty ("error", error);
                bus->publish ("tx5.variation.error", juce::var (object));
                return;
            }
            folder.createDirectory();
            juce::Array<juce::var> paths;
            for (int i = 0; i < files_; ++i)
            {
                const auto file = folder.getChildFile ("variation_" + juce::String (i + 1) + ".wav");
                // Each file has its own pitch, 110 Hz for the first and 1100 Hz for the tenth, so
                // their contents differ.
                writeAudioFile (file, makeSine (110.0 * (i + 1), 22050.0, length, 1, 0.5f), 22050.0);
                paths.add (file.getFullPathName());
                auto* progress = new juce::DynamicObject();
                progress->setProperty ("sessionId", session);
                // Counts from 1 and is sent once the file is written: 1 of 10 up to 10 of 10.
                progress->setProperty ("current", i + 1);
                progress->setProperty ("total", files_);
                bus->publish ("tx5.variation.progress", juce::var (progress));
            }
            auto* ready = new juce::DynamicObject();
            ready->setProperty ("sessionId", session);
            ready->setProperty ("files", paths);
            ready->setProperty ("engine", "simple");
            bus->publish ("tx5.variation.ready", juce::var (ready));
        });
    }

    EventBus& bus_;
    int files_;
    juce::File root_;
    std::uint64_t id_ = 0;
    mutable std::mutex mutex_;
    std::vector<juce::var> requests_;
    std::vector<std::thread> threads_;
};

} // namespace tx5::test
