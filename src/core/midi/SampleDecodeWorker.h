#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tx5
{

/** Decodes whole audio files on its own thread for note slots, so no slot waits for a decode. The results
    are collected by the owner (the message thread) and matched to their slot by note and generation. */
class SampleDecodeWorker
{
public:
    struct Job
    {
        int note = -1;
        juce::File file;
        std::uint64_t generation = 0;
    };

    struct Result
    {
        Job job;
        std::shared_ptr<const juce::AudioBuffer<float>> audio; // null when the file could not be read
        double sampleRate = 0.0;
    };

    SampleDecodeWorker() = default;
    ~SampleDecodeWorker();

    /** Message thread. Stopping sets a flag, wakes the thread and joins it; calling it twice is harmless. */
    void start();
    void stop();

    /** Any thread. */
    void enqueue (Job job);
    std::vector<Result> takeResults();

    /** Any thread: true while jobs wait or one is being decoded. */
    bool isBusy() const;

private:
    void run();

    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::vector<Result> results_;
    bool stopping_ = false;
    bool decoding_ = false;
};

} // namespace tx5
