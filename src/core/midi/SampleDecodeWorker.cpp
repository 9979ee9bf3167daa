#include "core/midi/SampleDecodeWorker.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"

namespace tx5
{

SampleDecodeWorker::~SampleDecodeWorker()
{
    stop();
}

void SampleDecodeWorker::start()
{
    if (thread_.joinable())
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex_);
        stopping_ = false;
    }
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
            decoding_ = true;
        }

        Result result;
        result.job = job;
        if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (job.file) })
        {
            auto audio = std::make_shared<juce::AudioBuffer<float>>();
            readWholeFile (*reader, *audio);
            result.audio = std::move (audio);
            result.sampleRate = reader->sampleRate;
        }

        const std::lock_guard<std::mutex> lock (mutex_);
        results_.push_back (std::move (result));
        decoding_ = false;
    }
}

} // namespace tx5
