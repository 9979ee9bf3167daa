/*
 * Holds decoded audio in memory under a byte limit, dropping the entries used longest ago to make
 * room. Audio comes in through cacheBuffer, or through queuePreload, whose files the loader thread
 * decodes one at a time. entries_, recency_ and currentBytes_ describe the same set of samples and
 * change together under cacheMutex_; queue_ has a mutex of its own. Each stored sample is
 * announced to listeners by a call posted to the message thread.
 */
#include "audio/SamplePreviewCache.h"

#include "core/AudioFiles.h"

#include <algorithm>
#include <limits>

namespace tx5
{

namespace
{
constexpr std::uint64_t bytesPerSample = sizeof (float);

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[SamplePreviewCache] " + text);
}

// Counts sample data only, not the map and list nodes. Two channels of 48000 samples cost 2 *
// 48000 * 4 = 384000 bytes. Widening before the multiplication keeps long files from overflowing
// an int.
std::uint64_t costOf (int numChannels, juce::int64 numSamples)
{
    return (std::uint64_t) numChannels * (std::uint64_t) numSamples * bytesPerSample;
}
} // namespace

SamplePreviewCache::SamplePreviewCache (juce::AudioFormatManager& formatManager, Config config)
    : juce::Thread ("SamplePreviewCacheLoader"),
      formatManager_ (formatManager),
      maxCacheBytes_ ((std::uint64_t) juce::jmax<std::int64_t> (0, config.maxCacheBytes)),
      maxSampleLengthMs_ (config.maxSampleLengthMs)
{
    log ("=== INITIALIZED ===");
    log ("Max cache size: " + juce::String ((juce::int64) (maxCacheBytes_ / (1024 * 1024))) + " MB");
    // Started last, when the members that run() uses are all constructed.
    startThread (juce::Thread::Priority::low);
}

SamplePreviewCache::~SamplePreviewCache()
{
    log ("=== SHUTTING DOWN ===");
    // The exit flag must be set before the event is signalled: a loader woken first could find no
    // flag and no work, and go back to a wait that nothing ends.
    signalThreadShouldExit();
    wakeUp_.signal();
    // A load in progress is bounded by the length limit; wait for it rather than kill the thread.
    waitForThreadToExit (-1);

    {
        const std::lock_guard<std::mutex> lock (cacheMutex_);
        const auto count = entries_.size();
        entries_.clear();
        recency_.clear();
        currentBytes_ = 0;
        if (count > 0)
            log ("Cleared all (" + juce::String ((int) count) + " samples)");
    }
    // Reset only after the loader has stopped, because its notifications read hub_ to take their
    // weak reference.
    hub_.reset();
    log ("Shutdown complete");
}

void SamplePreviewCache::addListener (Listener* listener)
{
    if (listener != nullptr)
        hub_->listeners.add (listener);
}

void SamplePreviewCache::removeListener (Listener* listener)
{
    hub_->listeners.remove (listener);
}

juce::String SamplePreviewCache::makeKey (const juce::File& file)
{
    // Linux paths differ by letter case, so the key is the exact full path.
    return file.getFullPathName();
}

// Stores a private copy, so the caller may go on changing its own buffer. Replaces an entry the
// file already has.
void SamplePreviewCache::cacheBuffer (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    log ("=== cacheBuffer START === file: " + file.getFullPathName());
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
    {
        log ("ERROR: Empty buffer, cannot cache");
        return;
    }

    const auto cost = costOf (buffer.getNumChannels(), buffer.getNumSamples());
    log ("Buffer: " + juce::String (buffer.getNumChannels()) + " ch, " + juce::String (buffer.getNumSamples())
         + " samples, " + juce::String (sampleRate) + " Hz, " + juce::String ((juce::int64) (cost / 1024)) + " KB");

    const auto key = makeKey (file);
    {
        const std::lock_guard<std::mutex> lock (cacheMutex_);
        // The old entry goes before the space check, so its bytes count as free for the new
        // buffer.
        if (auto existing = entries_.find (key); existing != entries_.end())
        {
            removeEntry (existing);
            log ("Replaced existing cache entry");
        }

        if (currentBytes_ + cost > maxCacheBytes_)
            evictLeastRecentlyUsed (cost);
        // After eviction this holds only when the buffer alone is larger than the limit.
        if (currentBytes_ + cost > maxCacheBytes_)
        {
            log ("Not enough cache space for buffer");
            return;
        }

        auto copy = std::make_shared<juce::AudioBuffer<float>> (buffer.getNumChannels(), buffer.getNumSamples());
        // A new AudioBuffer has uninitialised samples, so either branch must write all of it.
        if (buffer.hasBeenCleared())
            copy->clear();
        else
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                copy->copyFrom (channel, 0, buffer, channel, 0, buffer.getNumSamples());

        insertEntry (key, std::move (copy), sampleRate, cost);
        log (juce::String::fromUTF8 ("\xe2\x9c\x85 Cached buffer for: ") + file.getFileName() + " (total cache: "
             + juce::String ((juce::int64) (currentBytes_ / (1024 * 1024))) + " MB)");
    }
    // Reached only when the buffer was stored; the early returns above notify nobody.
    postSampleCached (file);
}

// Copies the audio while holding the lock, so the caller owns the result and may modify it. For
// reading only, getSharedBuffer avoids the copy. Returns null when the file is not cached.
std::unique_ptr<SamplePreviewCache::CachedSample> SamplePreviewCache::getCachedBuffer (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (cacheMutex_);
    const auto found = entries_.find (makeKey (file));
    if (found == entries_.end())
        return nullptr;

    // Moves the entry to the front, the most recently used end. splice relinks the node without
    // copying it, so the stored recencyNode stays valid.
    recency_.splice (recency_.begin(), recency_, found->second.recencyNode);
    auto sample = std::make_unique<CachedSample>();
    sample->buffer.makeCopyOf (*found->second.buffer);
    sample->sampleRate = found->second.sampleRate;
    log ("CACHE HIT: " + file.getFileName());
    return sample;
}

// Hands out the entry's own buffer pointer instead of copying samples. A caller that still holds
// it keeps the audio in memory after eviction, though currentBytes_ no longer counts it.
SamplePreviewCache::SharedSample SamplePreviewCache::getSharedBuffer (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (cacheMutex_);
    const auto found = entries_.find (makeKey (file));
    if (found == entries_.end())
        return {};

    recency_.splice (recency_.begin(), recency_, found->second.recencyNode);
    return { found->second.buffer, found->second.sampleRate };
}

// Does not count as a use: the entry keeps its place in the eviction order.
bool SamplePreviewCache::isCached (const juce::File& file) const
{
    const std::lock_guard<std::mutex> lock (cacheMutex_);
    return entries_.count (makeKey (file)) > 0;
}

// Drops the stored entry only. A file still waiting in queue_ stays there and is loaded in its
// turn.
void SamplePreviewCache::invalidate (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (cacheMutex_);
    if (auto found = entries_.find (makeKey (file)); found != entries_.end())
    {
        removeEntry (found);
        log ("Invalidated: " + file.getFileName());
    }
}

void SamplePreviewCache::queuePreload (const juce::Array<juce::File>& files, bool priority)
{
    if (files.isEmpty())
        return;

    int queued = 0;
    {
        // Lock order: queue, then cache (through isCached).
        const std::lock_guard<std::mutex> lock (queueMutex_);
        for (const auto& file : files)
        {
            if (isCached (file))
                continue;

            const auto key = makeKey (file);
            // A file that is already waiting keeps its place, even when this call has priority.
            const auto alreadyQueued = std::any_of (queue_.begin(), queue_.end(),
                                                    [&key] (const juce::File& f) { return makeKey (f) == key; });
            if (alreadyQueued)
                continue;

            // Each file goes in front of the one before it: a priority batch of a, b with c
            // waiting gives b, a, c.
            if (priority)
                queue_.push_front (file);
            else
                queue_.push_back (file);
            ++queued;
        }
    }

    if (queued > 0)
    {
        log ("Queued " + juce::String (queued) + " files for preload (priority=" + (priority ? "true" : "false") + ")");
        wakeUp_.signal();
    }
}

std::uint64_t SamplePreviewCache::getCurrentBytes() const
{
    const std::lock_guard<std::mutex> lock (cacheMutex_);
    return currentBytes_;
}

int SamplePreviewCache::getNumEntries() const
{
    const std::lock_guard<std::mutex> lock (cacheMutex_);
    return (int) entries_.size();
}

// Decodes without holding cacheMutex_, so lookups from other threads are not blocked by a slow
// file; the lock is taken only to store the result.
bool SamplePreviewCache::loadIntoCache (const juce::File& file)
{
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
    if (reader == nullptr)
    {
        log ("Failed to create reader: " + file.getFileName());
        return false;
    }

    auto budget = DecodeBudget::oneShot();
    // Dividing by 1000.0 keeps fractions: 1500 ms becomes 1.5 s.
    budget.maxSeconds = maxSampleLengthMs_ / 1000.0;
    // The reader's length is 64-bit while AudioBuffer counts samples in int, so it is clamped, and
    // a negative length becomes 0.
    const auto length = (int) juce::jlimit<juce::int64> (0, std::numeric_limits<int>::max(), reader->lengthInSamples);
    const auto numChannels = budget.channelsFor (*reader);
    const auto rate = reader->sampleRate;
    if (budget.refuses (*reader))
    {
        // The seconds are only for the log; a rate of 0 must not be divided by.
        const auto seconds = rate > 0.0 ? (double) length / rate : 0.0;
        log ("Sample too long, skipping: " + file.getFileName() + " (" + juce::String (seconds, 1) + "s)");
        return false;
    }

    // The header's length and channels are claims: no entry is evicted for more than the audio a read gives.
    if (costOf (numChannels, length) > maxCacheBytes_)
    {
        log ("Not enough cache space for: " + file.getFileName());
        return false;
    }

    auto audio = std::make_shared<juce::AudioBuffer<float>>();
    if (! readWholeFile (*reader, *audio, budget, file))
    {
        log ("Failed to read audio: " + file.getFileName());
        return false;
    }

    // Counted again from the audio actually read, which may differ from what the header announced.
    const auto cost = costOf (audio->getNumChannels(), audio->getNumSamples());
    {
        const std::lock_guard<std::mutex> lock (cacheMutex_);
        if (currentBytes_ + cost > maxCacheBytes_)
            evictLeastRecentlyUsed (cost);
        if (currentBytes_ + cost > maxCacheBytes_)
        {
            log ("Not enough cache space for: " + file.getFileName());
            return false;
        }
        const auto key = makeKey (file);
        // Another thread may have cached the same file during the decode. Its entry is kept and
        // this audio dropped, and false keeps the file out of the batch count.
        if (entries_.count (key) > 0)
            return false;
        insertEntry (key, std::move (audio), rate, cost);
    }

    log ("Loaded: " + file.getFileName() + " (" + juce::String ((juce::int64) (cost / 1024)) + " KB, "
         + juce::String (juce::Time::getMillisecondCounterHiRes() - startMs, 1) + "ms)");
    postSampleCached (file);
    return true;
}

// Drops entries from the back of recency_ until bytesNeeded fits or nothing is left. With a limit
// of 100, 90 in use and 30 needed, it goes on until at most 70 are in use.
void SamplePreviewCache::evictLeastRecentlyUsed (std::uint64_t bytesNeeded)
{
    while (currentBytes_ + bytesNeeded > maxCacheBytes_ && ! recency_.empty())
    {
        // A copy, since the key is still needed for the log and its list node is removed at the
        // end of the pass.
        const auto key = recency_.back();
        if (auto found = entries_.find (key); found != entries_.end())
        {
            const auto cost = found->second.cost;
            currentBytes_ -= cost;
            entries_.erase (found);
            log ("LRU evicted: " + key + " (freed " + juce::String ((juce::int64) (cost / 1024)) + " KB)");
        }
        recency_.pop_back();
    }
}

// The key must not be present yet: overwriting an entry would leave its old recency node and its
// bytes behind. Both callers make sure of that under the same lock.
void SamplePreviewCache::insertEntry (const juce::String& key, std::shared_ptr<const juce::AudioBuffer<float>> buffer,
                                      double sampleRate, std::uint64_t cost)
{
    recency_.push_front (key);
    entries_[key] = Entry { std::move (buffer), sampleRate, recency_.begin(), cost };
    currentBytes_ += cost;
}

void SamplePreviewCache::removeEntry (std::map<juce::String, Entry>::iterator entry)
{
    currentBytes_ -= entry->second.cost;
    // The list node goes first, as its iterator is stored in the map entry erased next.
    recency_.erase (entry->second.recencyNode);
    entries_.erase (entry);
}

void SamplePreviewCache::run()
{
    log ("Background loader thread started");
    while (! threadShouldExit())
    {
        // The event resets itself when a wait returns, and one signal may stand for many files, so
        // the inner loop empties the whole queue. A signal sent meanwhile makes the next wait
        // return at once, perhaps to an empty queue, which is harmless.
        wakeUp_.wait (-1);
        if (threadShouldExit())
            break;

        int count = 0;
        while (! threadShouldExit())
        {
            juce::File file;
            {
                // Held just long enough to take one file, so queuePreload can add more while a
                // file is decoded; those join the current batch.
                const std::lock_guard<std::mutex> lock (queueMutex_);
                if (queue_.empty())
                    break;
                file = queue_.front();
                queue_.pop_front();
            }

            // Checked again here, since the file may have been deleted or cached by another route
            // after it was queued.
            if (file.existsAsFile() && ! isCached (file) && loadIntoCache (file))
                ++count;

            if (count % 3 == 0)
                juce::Thread::yield();
        }

        // Files that were skipped or failed are not counted, and a pass that loaded nothing sends
        // no notification.
        if (count > 0)
        {
            log ("Batch loaded: " + juce::String (count) + " samples");
            postBatchLoaded (count);
        }
    }
    log ("Background loader thread exiting");
}

// May run on the loader thread or on a caller's thread. The listener list is touched on the
// message thread alone, so the call is posted there with its own copy of the file.
void SamplePreviewCache::postSampleCached (const juce::File& file)
{
    std::weak_ptr<ListenerHub> hub = hub_;
    juce::MessageManager::callAsync ([hub, file]
                                     {
                                         if (auto alive = hub.lock())
                                             alive->listeners.call ([&file] (Listener& l) { l.sampleCached (file); });
                                     });
}

// Works as postSampleCached does, with one call for the whole batch after the calls for its files
// have been posted.
void SamplePreviewCache::postBatchLoaded (int count)
{
    std::weak_ptr<ListenerHub> hub = hub_;
    juce::MessageManager::callAsync ([hub, count]
                                     {
                                         if (auto alive = hub.lock())
                                             alive->listeners.call ([count] (Listener& l) { l.batchLoaded (count); });
                                     });
}

} // namespace tx5
