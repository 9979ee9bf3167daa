#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace tx5
{

/** What the MIDI mapping needs of a cache of decoded audio files: the cached audio of a file, a preload of the
    files it maps and word when a file arrives. The preview cache implements it. */
class DecodedSampleSource
{
public:
    /** The cached audio itself; stays valid while held, even after the entry leaves the cache. */
    struct SharedSample
    {
        std::shared_ptr<const juce::AudioBuffer<float>> buffer;
        double sampleRate = 0.0;
    };

    /** Called on the message thread only. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sampleCached (const juce::File& file) = 0;
        /** The loader finished a batch in which count files (at least 1) really loaded. */
        virtual void batchLoaded (int count) {}
    };

    /** The longest sample the preview cache decodes; a note slot takes none longer either. */
    static constexpr int maxSampleLengthMs = 60000;

    virtual ~DecodedSampleSource() = default;

    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;
    virtual SharedSample getSharedBuffer (const juce::File& file) = 0;

    /** Queues files for loading; a priority batch goes ahead of everything, in reverse order. */
    virtual void queuePreload (const juce::Array<juce::File>& files, bool priority) = 0;
};

} // namespace tx5
