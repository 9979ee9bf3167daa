/*
 * Gives the coordinator tests an event recorder, a scriptable backend and a fixture that joins
 * them. The coordinator publishes on the bus, the recorder stores each event under a mutex and
 * wakes waiters, and a test blocks until the job has ended before it reads anything. The backend
 * answers from public members that a test sets beforehand, and its gate can hold a slicing call in
 * the middle so that a test can act while a job is running. The fixture opens that gate again
 * before it shuts the service down.
 */
#pragma once

#include "audio/ProcessingCoordinatorService.h"
#include "core/AudioFiles.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <new>
#include <stdexcept>

namespace tx5::test
{

/** Everything the coordinator publishes, in order, from whichever thread. */
class ProcessingEventLog
{
public:
    // Copying a payload that holds an object shares the object, so an event copied out of the log
    // is no deep snapshot.
    struct Event
    {
        juce::String topic;
        juce::var payload;
    };

    // The handlers capture the topic as a bare pointer, which is fine because it points to a
    // string literal. They may run as soon as they are subscribed; by then all members have been
    // built.
    explicit ProcessingEventLog (EventBus& bus) : bus_ (bus)
    {
        for (const auto* topic : { "processing.progress", "processing.result", "processing.error", "processing.viz" })
            ids_.push_back ({ topic, bus_.subscribe (topic, [this, topic] (const juce::var& payload) { add (topic, payload); }) });
    }

    // The handlers capture this log, so they have to leave the bus before its members go away.
    ~ProcessingEventLog()
    {
        for (const auto& [topic, id] : ids_)
            bus_.unsubscribe (topic, id);
    }

    /** Waits until a result or an error (of the given count) has arrived. */
    bool waitForEnd (int count = 1, int timeoutMs = 10000)
    {
        // The count covers the log's whole life, not the time since the call: to await a second
        // job on the same log, pass 2. An end that arrived earlier satisfies the wait immediately,
        // and a timeout returns false.
        std::unique_lock<std::mutex> lock (mutex_);
        return changed_.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this, count] { return endsLocked() >= count; });
    }

    // The condition runs with the mutex held and gets the events passed in. It must not call
    // events(), summary() or lastOf(), which would lock the same non-recursive mutex again.
    bool waitFor (const std::function<bool (const std::vector<Event>&)>& condition, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> lock (mutex_);
        return changed_.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return condition (events_); });
    }

    // Returns a copy, so callers can iterate without holding up the publishing thread.
    std::vector<Event> events() const
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        return events_;
    }

    /** "5 Queued", "85 tempo", ... for the progress events; "result" and "error <code>" for the others. */
    juce::StringArray summary() const
    {
        juce::StringArray lines;
        for (const auto& e : events())
        {
            // A tempo step is reduced to a fixed word, which keeps expected trails independent of
            // its message. Visualisation events match none of the branches and add no line.
            if (e.topic == "processing.progress")
                lines.add (e.payload["pct"].toString() + " " + (e.payload["step"] == "tempo" ? juce::String ("tempo")
                                                                                              : e.payload["msg"].toString()));
            else if (e.topic == "processing.result")
                lines.add ("result");
            else if (e.topic == "processing.error")
                lines.add ("error " + e.payload["code"].toString());
        }
        return lines;
    }

    // Searches from the newest event backwards and returns a void value if the topic never
    // occurred.
    juce::var lastOf (const juce::String& topic) const
    {
        const auto all = events();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->topic == topic)
                return it->payload;
        return {};
    }

private:
    void add (const juce::String& topic, const juce::var& payload)
    {
        // Notified under the lock: once a waiter sees the event, the publisher no longer touches this log.
        const std::lock_guard<std::mutex> lock (mutex_);
        events_.push_back ({ topic, payload });
        changed_.notify_all();
    }

    // Needs the mutex to be held by the caller; the wait predicate meets this because the
    // condition variable evaluates it under the lock.
    int endsLocked() const
    {
        int count = 0;
        for (const auto& e : events_)
            count += (e.topic == "processing.result" || e.topic == "processing.error") ? 1 : 0;
        return count;
    }

    EventBus& bus_;
    std::vector<std::pair<std::string, std::uint64_t>> ids_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

/** Stands in for the slicer, the separation and the tempo analysis with known answers. */
class FakeSlicingBackend : public SlicingBackend
{
public:
    // The gate starts open, so calls run straight through unless a test resets it.
    FakeSlicingBackend() { gate.signal(); }

    DrumSliceResult sliceDrums (const juce::File& input, const juce::String& folderPrefix, VizCallback viz) override
    {
        ++sliceCalls;
        // Signalled before the wait at the gate: a test that waits for this event knows the job is
        // inside the call and being held there.
        entered.signal();
        // Waits without a timeout, so whoever closes the gate has to open it again or the job
        // never ends.
        gate.wait (-1);
        throwIfAsked();
        if (viz)
            viz (juce::var ("slices"));
        if (sliceError.isNotEmpty())
            return { {}, {}, sliceError };
        // fetch_sub returns the value before the subtraction. Set to 2, the next two calls see 2
        // and 1 and fail, the third sees 0 and succeeds, and later ones see negative numbers and
        // succeed too. A set sliceError returns earlier and uses up none of them.
        if (failingCalls.fetch_sub (1) > 0)
            return { {}, {}, "No slices produced" };

        DrumSliceResult outcome;
        outcome.outputDir = makeTempFolder (folderPrefix + "job");
        // The hits are real, short WAV files, named sample_000.wav upwards, so the coordinator can
        // open them. A hitCount of 0 gives a success without files.
        for (int i = 0; i < hitCount; ++i)
        {
            const auto file = outcome.outputDir.getChildFile ("sample_" + juce::String (i).paddedLeft ('0', 3) + ".wav");
            writeAudioFile (file, makeClicks ({ 0.001 }, 44100.0, 0.05), 44100.0);
            outcome.files.add (file.getFullPathName());
        }
        return outcome;
    }

    SeparationResult separateDrums (const juce::File& input, const juce::String&, ProgressCallback progress,
                                    VizCallback viz, std::function<bool()>) override
    {
        // Reported before a requested exception is thrown, so a failing separation still leaves
        // one progress event behind.
        progress (40, "Separating...");
        throwIfAsked();
        if (viz)
            viz (juce::var ("separation"));
        if (separationError.isNotEmpty())
            return { separationError, {}, {}, {} };
        const auto folder = input.getParentDirectory();
        // The stem is only named, not written. A test whose job goes on to read it must put
        // drums.wav beside the input itself.
        return { {}, folder, { folder.getChildFile ("drums.wav") }, folder.getChildFile ("drums.wav") };
    }

    double estimateTempo (const std::vector<float>& mono, double sampleRate, juce::Array<double>& candidates) override
    {
        // Stored before a possible throw, so the audio passed in can be inspected even after a
        // failure.
        monoSeen = mono;
        throwIfAsked();
        candidates = tempoCandidates;
        return tempo;
    }

    // Keeps the tempo it was called with, which lets a test see which value the coordinator passed
    // on to loop detection.
    LoopSections detectLoops (const std::vector<float>&, double, double bpm) override
    {
        bpmSeenByLoopDetector = bpm;
        return sections;
    }

    /** "bad_alloc" or "runtime": every backend call throws that. */
    void throwIfAsked() const
    {
        if (throwing == "bad_alloc")
            throw std::bad_alloc();
        if (throwing == "runtime")
            throw std::runtime_error ("backend exploded");
    }

    std::string throwing;
    // Both events are manual-reset: once signalled they stay so for later calls until a test
    // resets them.
    juce::WaitableEvent gate { true };
    juce::WaitableEvent entered { true };
    std::atomic<int> sliceCalls { 0 };
    // A plain member, unlike the atomic counters around it, so set it before enqueuing and leave
    // it alone while a job runs.
    int hitCount = 3;
    std::atomic<int> failingCalls { 0 }; // the next calls that fail
    juce::String sliceError;
    juce::String separationError;
    double tempo = 0.0;
    juce::Array<double> tempoCandidates;
    LoopSections sections;
    std::vector<float> monoSeen;
    double bpmSeenByLoopDetector = 0.0;
};

/** A coordinator on its own bus with a fake backend, initialised, and a log of its events. */
struct CoordinatorFixture : ::testing::Test
{
    // The service owns the backend; the raw pointer kept here is valid only as long as the service
    // lives. The log has already subscribed, so events from initialise() are captured.
    CoordinatorFixture()
    {
        auto owned = std::make_unique<FakeSlicingBackend>();
        backend = owned.get();
        service = std::make_unique<ProcessingCoordinatorService> (bus, std::move (owned));
        service->initialise();
    }

    ~CoordinatorFixture() override
    {
        // Opened before the shutdown, because a job still held in sliceDrums could otherwise never
        // finish.
        backend->gate.signal();
        service->shutdown();
        // The hint is static and would carry over into the next test if it weren't cleared.
        ProcessingCoordinatorService::setEightOhEightStemHint ({});
    }

    juce::File writeInput (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate = 44100.0)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (writeAudioFile (file, audio, rate));
        return file;
    }

    /** Enqueues again while the previous job is still finishing (its busy flag clears just after its result). */
    void enqueueWhenIdle (const juce::File& input, int mode, const BeatGridInfo& grid = {},
                          std::optional<GridSlicePoints> points = std::nullopt)
    {
        // A refusal is recognised by a new "busy" error appearing during the call. With 1 ms of
        // sleep per attempt the loop gives up after roughly five seconds or more. Refused attempts
        // stay in the log and count as ends for waitForEnd().
        for (int attempt = 0; attempt < 5000; ++attempt)
        {
            const auto before = countErrors ("busy");
            // Absent points and an empty list are different requests, hence the separate calls.
            if (points.has_value())
                service->enqueue (input, mode, grid, *points);
            else
                service->enqueue (input, mode, grid);
            if (countErrors ("busy") == before)
                return;
            juce::Thread::sleep (1);
        }
        ADD_FAILURE() << "the coordinator stayed busy";
    }

    int countErrors (const juce::String& code) const
    {
        int count = 0;
        for (const auto& e : log.events())
            count += (e.topic == "processing.error" && e.payload["code"].toString() == code) ? 1 : 0;
        return count;
    }

    // If the file can't be opened, the buffer comes back empty and rate and bits keep the caller's
    // values.
    static juce::AudioBuffer<float> readBack (const juce::String& path, double& rate, int& bits)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
        juce::AudioBuffer<float> audio;
        if (reader == nullptr)
            return audio;
        rate = reader->sampleRate;
        bits = (int) reader->bitsPerSample;
        readWholeFile (*reader, audio, DecodeBudget::ownFile(), {});
        return audio;
    }

    // Reduces full paths to file names, as the temporary folder differs between runs. A payload
    // that is no array gives an empty list, so a missing result shows up as a failed comparison.
    static juce::StringArray namesOf (const juce::var& outputs)
    {
        juce::StringArray names;
        if (const auto* list = outputs.getArray())
            for (const auto& path : *list)
                names.add (juce::File (path.toString()).getFileName());
        return names;
    }

    EventBus bus;
    FakeSlicingBackend* backend = nullptr;
    std::unique_ptr<ProcessingCoordinatorService> service;
    ProcessingEventLog log { bus };
    juce::File folder = makeTempFolder ("processing");
};

} // namespace tx5::test
