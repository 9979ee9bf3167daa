/*
 * Runs a single background thread that turns queued files into sample buffers. Jobs enter under
 * mutex_ and wake the thread, which takes them in order, asks the wanted check, decodes without
 * holding the lock and puts the outcome under the same lock into a list the owner empties with
 * takeResults(). Jobs queued before start() wait for it; after stop() new ones are dropped until
 * start() runs again.
 */
#include "core/midi/SampleDecodeWorker.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/ThreadBoundary.h"

namespace tx5
{

SampleDecodeWorker::~SampleDecodeWorker()
{
    stop();
}

void SampleDecodeWorker::start (WantedCheck isWanted)
{
    if (thread_.joinable())
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex_);
        stopping_ = false;
    }
    // Set before the thread exists, so the worker reads it without the lock.
    isWanted_ = std::move (isWanted);
    thread_ = std::thread ([this] { run(); });
}

void SampleDecodeWorker::stop()
{
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();

    if (thread_.joinable())
        thread_.join();

    // Decodes for a service that has shut down are never installed.
    const std::lock_guard<std::mutex> lock (mutex_);
    // Cleared after the join, because a decode under way when the flag was set still runs to its
    // end and publishes.
    results_.clear();
}

void SampleDecodeWorker::enqueue (Job job)
{
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        if (stopping_)
            return;
        jobs_.push_back (std::move (job));
    }
    wake_.notify_one();
}

std::vector<SampleDecodeWorker::Result> SampleDecodeWorker::takeResults()
{
    const std::lock_guard<std::mutex> lock (mutex_);
    return std::exchange (results_, {});
}

bool SampleDecodeWorker::isBusy() const
{
    const std::lock_guard<std::mutex> lock (mutex_);
    return decoding_ || ! jobs_.empty();
}

SampleDecodeWorker::Result SampleDecodeWorker::decode (juce::AudioFormatManager& formats, const Job& job) const
{
    Result result;
    result.job = job;
    std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (job.file) };
    if (reader == nullptr)
        return result;

    // Sized by the length the file claims only once that is known to be within the bound.
    auto budget = DecodeBudget::oneShot();
    // Milliseconds to seconds: a limit of 1500 gives 1.5.
    budget.maxSeconds = maxLengthMs_ / 1000.0;
    if (budget.refuses (*reader))
    {
        result.outcome = Outcome::tooLong;
        result.lengthSeconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;
        return result;
    }

    auto audio = std::make_shared<juce::AudioBuffer<float>>();
    if (! readWholeFile (*reader, *audio, budget, job.file))
        return result;
    result.outcome = Outcome::decoded;
    result.audio = std::move (audio);
    result.sampleRate = reader->sampleRate;
    return result;
}

void SampleDecodeWorker::run()
{
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);

    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> lock (mutex_);
            wake_.wait (lock, [this] { return stopping_ || ! jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move (jobs_.front());
            jobs_.pop_front();
            // Set under the same lock that takes the job off the queue, so isBusy() never sees an
            // empty queue while the job is pending.
            decoding_ = true;
        }

        const auto publish = [this] (Result result)
        {
            const std::lock_guard<std::mutex> lock (mutex_);
            results_.push_back (std::move (result));
        };
        runAtThreadBoundary (
            "[MidiMappingService]", "Sample decode",
            [&]
            {
                if (isWanted_ == nullptr || isWanted_ (job))
                    publish (decode (formats, job));
            },
            [&] (const juce::String&)
            {
                // The job goes back with the failure, so the owner can still match it to its slot
                // by note and generation.
                Result failed;
                failed.job = job;
                failed.outcome = Outcome::failed;
                publish (std::move (failed));
            });

        // Cleared after publishing, so once isBusy() turns false the last result can already be
        // collected.
        const std::lock_guard<std::mutex> lock (mutex_);
        decoding_ = false;
    }
}

} // namespace tx5
