#pragma once

#include "core/midi/DecodedSampleSource.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace tx5
{

/** Least-recently-used memory cache of decoded audio files with one background loader thread.
    Every public member may be called from any thread, except the listener members (message thread). */
class SamplePreviewCache : public DecodedSampleSource,
                           private juce::Thread
{
public:
    // juce::Thread has a Listener of its own.
    using Listener = DecodedSampleSource::Listener;

    struct Config
    {
        std::int64_t maxCacheBytes = 512LL * 1024 * 1024;
        int maxSampleLengthMs = DecodedSampleSource::maxSampleLengthMs;
    };

    /** A private copy of a cached file's audio. */
    struct CachedSample
    {
        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
    };

    /** The format manager must outlive the cache. */
    SamplePreviewCache (juce::AudioFormatManager& formatManager, Config config);
    ~SamplePreviewCache() override;

    void addListener (Listener* listener) override;
    void removeListener (Listener* listener) override;

    void cacheBuffer (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);
    std::unique_ptr<CachedSample> getCachedBuffer (const juce::File& file);
    SharedSample getSharedBuffer (const juce::File& file) override;
    bool isCached (const juce::File& file) const;
    void invalidate (const juce::File& file);

    /** Queues files for the loader; a priority batch goes ahead of everything, in reverse order. */
    void queuePreload (const juce::Array<juce::File>& files, bool priority) override;

    std::uint64_t getCurrentBytes() const;
    int getNumEntries() const;

private:
    struct Entry
    {
        std::shared_ptr<const juce::AudioBuffer<float>> buffer;
        double sampleRate = 0.0;
        std::list<juce::String>::iterator recencyNode;
        std::uint64_t cost = 0;
    };

    struct ListenerHub
    {
        juce::ListenerList<Listener> listeners;
    };

    void run() override;

    /** Loader thread only; true when the file's audio was inserted. */
    bool loadIntoCache (const juce::File& file);

    /** Cache mutex held. */
    void evictLeastRecentlyUsed (std::uint64_t bytesNeeded);
    void insertEntry (const juce::String& key, std::shared_ptr<const juce::AudioBuffer<float>> buffer,
                      double sampleRate, std::uint64_t cost);
    void removeEntry (std::map<juce::String, Entry>::iterator entry);

    void postSampleCached (const juce::File& file);
    void postBatchLoaded (int count);

    static juce::String makeKey (const juce::File& file);

    juce::AudioFormatManager& formatManager_;
    const std::uint64_t maxCacheBytes_;
    const int maxSampleLengthMs_;

    mutable std::mutex cacheMutex_;
    std::map<juce::String, Entry> entries_;
    std::list<juce::String> recency_;
    std::uint64_t currentBytes_ = 0;

    std::mutex queueMutex_;
    std::deque<juce::File> queue_;
    juce::WaitableEvent wakeUp_;

    // Posted notifications hold a weak reference, so those delivered after destruction are dropped.
    std::shared_ptr<ListenerHub> hub_ = std::make_shared<ListenerHub>();

    JUCE_DECLARE_NON_COPYABLE (SamplePreviewCache)
};

} // namespace tx5
