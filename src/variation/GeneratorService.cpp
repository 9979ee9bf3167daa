/*
 * Runs variation jobs on a small pool of threads and reports progress and outcome on the event
 * bus. enqueue stores a copy in a queue; a worker takes it out, claims an active slot, decodes the
 * sample, renders variations with the chosen engine and writes them to the session folder. Two
 * flags steer the end: clearing running_ releases waiting workers, while stopping_ refuses new
 * jobs and doubles as the engine's cancel flag. queueMutex_ guards the queue and activeMutex_ the
 * claiming of slots. Queued jobs move only after initialise, and the workers must be joined before
 * the object goes.
 */
#include "variation/GeneratorService.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/EventBus.h"
#include "core/ThreadBoundary.h"
#include "core/platform/UserFolders.h"
#include "variation/SimpleVariationEngine.h"
#include "variation/VariationEngineFactory.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tx5
{

namespace
{
constexpr auto tag = "[GeneratorService] ";

void log (const juce::String& line)
{
    juce::Logger::writeToLog (juce::String (tag) + line);
}

// Integers and doubles as their value, booleans as 1 or 0, anything else (numeric strings too) as 0.
std::map<std::string, double> toOverrides (const juce::NamedValueSet& params)
{
    std::map<std::string, double> overrides;
    for (const auto& entry : params)
    {
        const auto& value = entry.value;
        double number = 0.0;
        if (value.isBool())
            number = (bool) value ? 1.0 : 0.0;
        else if (value.isInt() || value.isInt64() || value.isDouble())
            number = (double) value;
        overrides[entry.name.toString().toStdString()] = number;
    }
    return overrides;
}

// Gives the job's slot back however the job ends.
struct ActiveJobSlot
{
    std::atomic<int>& active;
    std::condition_variable& released;

    ~ActiveJobSlot()
    {
        const auto now = --active;
        released.notify_one();
        log ("Job completed (active: " + juce::String (now) + ")");
    }
};
} // namespace

GeneratorService::GeneratorService (EventBus* bus)
    : bus_ (bus)
{
}

GeneratorService::~GeneratorService()
{
    // A joinable thread may not be destroyed: stop the pool if the owner did not.
    if (! workers_.empty())
        shutdown();
}

int GeneratorService::workerCountFor (unsigned int hardwareConcurrency)
{
    // The minimum is taken while still unsigned, so a huge value cannot turn negative in the cast.
    // 16 gives 4, 2 stays 2, and 0 is raised to 1.
    return juce::jlimit (1, maxWorkers, (int) std::min (hardwareConcurrency, (unsigned int) maxWorkers));
}

void GeneratorService::initialise()
{
    if (! workers_.empty())
        return;
    // Runs while no worker exists, as does the second cleanup after the joins in shutdown, so no
    // job of this service is writing into a folder being deleted.
    cleanupOldSessions (sessionMaxAgeHours);
    // Must be set before the first thread starts: workerLoop tests running_ on entry and would
    // exit at once.
    running_ = true;
    stopping_ = false;

    const auto count = workerCountFor (std::thread::hardware_concurrency());
    for (int i = 0; i < count; ++i)
        workers_.emplace_back ([this] { runAtThreadBoundary ("[GeneratorService]", "worker", [this] { workerLoop(); }); });
    log ("Started " + juce::String (count) + " worker threads");
}

void GeneratorService::shutdown()
{
    log ("=== SHUTDOWN ===");
    stopping_ = true;
    running_ = false;
    {
        // Taking each lock once orders the flag change before any waiter's next check.
        const std::lock_guard<std::mutex> queueLock (queueMutex_);
    }
    queueCv_.notify_all();
    {
        const std::lock_guard<std::mutex> activeLock (activeMutex_);
    }
    activeCv_.notify_all();

    log ("Waiting for " + juce::String ((int) workers_.size()) + " workers to finish...");
    for (auto& worker : workers_)
    {
        // join can throw std::system_error. Catching it per worker lets the loop go on to the
        // others and keeps the exception from leaving the destructor.
        try
        {
            if (worker.joinable())
                worker.join();
        }
        catch (...)
        {
            log ("Exception during worker join - continuing shutdown");
        }
    }
    workers_.clear();
    {
        const std::lock_guard<std::mutex> queueLock (queueMutex_);
        // Jobs still waiting are discarded without an event, so their publishers hear neither
        // ready nor error.
        queue_.clear();
    }
    log ("All workers joined");
    cleanupOldSessions (sessionMaxAgeHours);
    log ("Shutdown complete");
}

void GeneratorService::enqueue (const VariationJob& job)
{
    // Only stopping_ is tested, so jobs sent before initialise are kept and run once workers
    // start. After shutdown the refusal lasts until the next initialise.
    if (stopping_)
    {
        log ("enqueue: Rejected - service is stopping");
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (queueMutex_);
        // At 100 waiting jobs one leaves and one enters, so the size stays at 100. The dropped job
        // gets a log line but no error event.
        if ((int) queue_.size() >= maxQueuedJobs)
        {
            log ("WARNING: Queue full (" + juce::String ((int) queue_.size()) + "/" + juce::String (maxQueuedJobs)
                 + "), dropping oldest job");
            queue_.pop_front();
        }
        queue_.push_back (job);
        log ("Job queued (queue size: " + juce::String ((int) queue_.size()) + ")");
    }
    queueCv_.notify_one();
}

std::vector<VariationJob> GeneratorService::getQueuedJobs() const
{
    const std::lock_guard<std::mutex> lock (queueMutex_);
    return { queue_.begin(), queue_.end() };
}

juce::File GeneratorService::getVariationsFolder()
{
    return getPrivateTempFolder().getChildFile ("variations_tx5");
}

juce::File GeneratorService::getSessionDir (const juce::String& sessionId)
{
    const auto root = getVariationsFolder();
    if (! root.isDirectory())
        root.createDirectory();
    const auto folder = root.getChildFile (sessionId);
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

bool GeneratorService::isSafeSessionId (const juce::String& sessionId)
{
    // Without separators the id is a single path component, so ".." need only be compared whole:
    // "take..2" is an ordinary folder name, while ".." would resolve to the parent.
    return sessionId != ".." && ! sessionId.startsWithChar ('~') && ! sessionId.containsChar ('/')
           && ! sessionId.containsChar ('\\');
}

void GeneratorService::cleanupOldSessions (int hours)
{
    const auto root = getVariationsFolder();
    if (! root.isDirectory())
        return;

    // The cast comes before the multiplication because 32-bit milliseconds overflow from 597 hours
    // on. 24 hours are 86400000 ms.
    const auto cutoff = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds ((juce::int64) hours * 3600000);
    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
    {
        if (folder.getLastModificationTime() < cutoff)
        {
            juce::Logger::writeToLog ("Cleaning old temp dir: " + folder.getFullPathName());
            folder.deleteRecursively();
        }
    }
}

void GeneratorService::workerLoop()
{
    log ("Worker thread started");
    while (running_)
    {
        std::unique_lock<std::mutex> lock (queueMutex_);
        queueCv_.wait (lock, [this] { return ! queue_.empty() || ! running_; });
        // With running_ false but jobs still queued the loop does not break here: it takes one
        // more job, which workerCopyJob drops on its own check, and then ends at the while test.
        if (! running_ && queue_.empty())
            break;

        // Copied out and unlocked before the job runs, so enqueue and the other workers are not
        // blocked while it renders.
        const auto job = queue_.front();
        queue_.pop_front();
        lock.unlock();
        runAtThreadBoundary ("[GeneratorService]", "job " + job.sessionId, [this, &job] { workerCopyJob (job); });
    }
    log ("Worker thread exiting");
}

void GeneratorService::workerCopyJob (const VariationJob& job)
{
    {
        std::unique_lock<std::mutex> lock (activeMutex_);
        // The test and the increment below share one lock; otherwise two workers could both see 3
        // and raise the count to 5. An abort returns before the increment, so it owes no slot, and
        // it publishes nothing.
        activeCv_.wait (lock, [this] { return activeJobs_ < maxActiveJobs || ! running_; });
        if (! running_)
        {
            log ("Worker shutting down, aborting job for: " + job.sessionId);
            return;
        }
        const auto now = ++activeJobs_;
        log ("Starting job (active: " + juce::String (now) + "/" + juce::String (maxActiveJobs) + ")");
    }

    // Declared outside the try block, so the slot is given back only after a catch handler has
    // published its error.
    const ActiveJobSlot slot { activeJobs_, activeCv_ };
    try
    {
        runJob (job);
    }
    catch (const std::exception& e)
    {
        publishError (job, "Generator exception: " + juce::String (e.what()));
    }
    catch (...)
    {
        publishError (job, "Unknown generator exception");
    }
}

void GeneratorService::runJob (const VariationJob& job)
{
    // Any publisher may send a session id: one that leaves "variations_tx5" creates nothing.
    if (! isSafeSessionId (job.sessionId))
    {
        publishError (job, "Invalid session id");
        return;
    }

    // juce::File expects an absolute path, so a relative one becomes the empty File and is
    // reported as not found.
    const auto input = juce::File::isAbsolutePath (job.samplePath) ? juce::File (job.samplePath) : juce::File();
    if (input == juce::File() || ! input.existsAsFile())
    {
        publishError (job, "Input file not found");
        return;
    }

    // Created only after the id and input checks, so a job refused by them leaves no folder
    // behind. Later failures, such as an unreadable format, do leave one.
    const auto folder = getSessionDir (job.sessionId);

    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
    {
        publishError (job, "Failed to open input reader");
        return;
    }

    const auto sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> target;
    if (! readWholeFile (*reader, target, DecodeBudget::oneShot(), input) || target.getNumChannels() < 1)
    {
        publishError (job, "Failed to read input samples");
        return;
    }
    reader.reset();

    const auto id = findVariationEngineId (job.engine);
    // An unknown engine name and a factory that returns null both end in the fallback below, which
    // writes job.count unchanged copies of the input.
    auto engine = id.has_value() ? createVariationEngine (*id) : nullptr;
    juce::StringArray files;

    if (engine != nullptr)
    {
        engine->setTarget (target, sampleRate);
        if (engineReadsEffectToggles (*id))
            engine->setEffectToggles (job.toggles);
        // For the other engines the cast gives null and job.params is ignored.
        if (auto* simple = dynamic_cast<SimpleVariationEngine*> (engine.get()); simple != nullptr && ! job.params.isEmpty())
            simple->setParameterOverrides (toOverrides (job.params));
        // The engine keeps no longer life than this call, and shutdown joins the worker, so the
        // flag outlives the pointer to it.
        engine->setCancelFlag (&stopping_);

        // All variations are held in memory before the first file is written, so no progress is
        // published while the engine renders.
        const auto variations = engine->generate (job.count, job.mutationRate, job.mutationStrength);
        engine.reset();
        if (stopping_)
        {
            log ("Aborted mid-generate on shutdown");
            return;
        }

        // Bounded by what the engine returned, which need not equal job.count, although progress
        // is still reported against job.count.
        for (int i = 0; i < (int) variations.size() && ! stopping_; ++i)
        {
            publishProgress (job, i, job.count);
            if (! writeOutput (job, folder, i, variations[(size_t) i], sampleRate, files))
                return;
        }
    }
    else
    {
        log ("Step 4: Using fallback copy-writer for engine='" + job.engine + "'");
        for (int j = 0; j < job.count && ! stopping_; ++j)
        {
            publishProgress (job, j, job.count);
            if (! writeOutput (job, folder, j, target, sampleRate, files))
                return;
        }
    }

    // The loops report an index before its file is written, so they stop short of the end: four
    // files give 0, 0.25, 0.5 and 0.75, and this call adds 1.0.
    publishProgress (job, job.count, job.count);
    publishReady (job, files);
}

bool GeneratorService::writeOutput (const VariationJob& job, const juce::File& folder, int index,
                                    const juce::AudioBuffer<float>& buffer, double sampleRate, juce::StringArray& files)
{
    // The index is padded to two digits but not cut: 7 gives var_07.wav and 100 gives var_100.wav.
    const auto file = folder.getChildFile (juce::String::formatted ("var_%02d.wav", index));

    // JUCE writes 32 bits per sample as IEEE float. A reused session id starts each file from empty.
    AudioWriteFailure failure = AudioWriteFailure::none;
    if (! writeWavFile (file, buffer, sampleRate, 32, &failure))
    {
        publishError (job, failure == AudioWriteFailure::cannotOpenFile ? "Failed to open output: " + file.getFullPathName()
                           : failure == AudioWriteFailure::noWriter     ? juce::String ("Failed to create WAV writer")
                                                                        : "Failed to write output: " + file.getFullPathName());
        return false;
    }

    files.add (file.getFullPathName());
    return true;
}

void GeneratorService::publishProgress (const VariationJob& job, int current, int total)
{
    if (bus_ == nullptr)
        return;
    // The juce::var built at the publish call takes shared ownership of the object, so it must not
    // be deleted here.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("sampleIndex", job.sampleIndex);
    payload->setProperty ("sessionId", job.sessionId);
    payload->setProperty ("current", current);
    payload->setProperty ("total", total);
    payload->setProperty ("progress", total > 0 ? (double) ((float) current / (float) total) : 0.0);
    // Assumes a tenth of a second per remaining file and truncates: 25 left gives 2, and 5 left
    // already gives 0.
    payload->setProperty ("etaSeconds", (int) ((float) (total - current) * 0.1f));
    bus_->publish ("tx5.variation.progress", juce::var (payload));
}

void GeneratorService::publishReady (const VariationJob& job, const juce::StringArray& files)
{
    if (bus_ == nullptr)
        return;
    juce::Array<juce::var> paths;
    for (const auto& path : files)
        paths.add (path);
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("sampleIndex", job.sampleIndex);
    payload->setProperty ("sessionId", job.sessionId);
    payload->setProperty ("engine", job.engine);
    payload->setProperty ("files", paths);
    bus_->publish ("tx5.variation.ready", juce::var (payload));
}

void GeneratorService::publishError (const VariationJob& job, const juce::String& message, bool recoverable)
{
    if (bus_ == nullptr)
        return;
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("sampleIndex", job.sampleIndex);
    payload->setProperty ("sessionId", job.sessionId);
    payload->setProperty ("error", message);
    payload->setProperty ("recoverable", recoverable);
    bus_->publish ("tx5.variation.error", juce::var (payload));
}

} // namespace tx5
