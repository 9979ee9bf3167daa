#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tx5
{

/** Decodes audio files of at most maxLengthMs on its own thread for note slots, so no slot waits for a decode.
    The results are collected by the owner (the message thread) and matched to their slot by note and
    generation; a job its owner no longer wants is dropped before it is decoded. */
class SampleDecodeWorker
{
public:
    struct Job
    {
        int note = -1;
        juce::File file;
        std::uint64_t generation = 0;
    };

    enum class Outcome
    {
        decoded,
        unreadable, // no reader, or its read failed
        tooLong,
        failed      // the decode threw (out of memory)
    };

    struct Result
    {
        Job job;
        Outcome outcome = Outcome::unreadable;
        std::shared_ptr<const juce::AudioBuffer<float>> audio; // null unless decoded
        double sampleRate = 0.0;
        double lengthSeconds = 0.0; // what the file claims, for a sample too long
    };

    /** Called on the worker's thread before a job is decoded; false drops the job. */
    using WantedCheck = std::function<bool (const Job&)>;

    explicit SampleDecodeWorker (int maxLengthMs) : maxLengthMs_ (maxLengthMs) {}
    ~SampleDecodeWorker();

    /** Message thread. Stopping sets a flag, wakes the thread and joins it, and drops the jobs and results
        left; calling it twice is harmless. */
    void start (WantedCheck isWanted);
    void stop();

    /** Any thread. */
    void enqueue (Job job);
    std::vector<Result> takeResults();

    /** Any thread: true while jobs wait or one is being decoded. */
    bool isBusy() const;

private:
    void run();
    Result decode (juce::AudioFormatManager& formats, const Job& job) const;

    const int maxLengthMs_;
    WantedCheck isWanted_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Result> results_;
    bool stopping_ = false;
    bool decoding_ = false;
};

} // namespace tx5
