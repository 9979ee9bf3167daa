#pragma once

#include "editor/AudioThreadHandover.h"
#include "editor/PreviewEffectChain.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace tx5::tx4juce
{

/** The wave editor's preview source: plays the loaded sample (or its processed preview) between the trim
    positions with gain and fades, and runs the effect chain over the blocks while no preview exists.

    Threads: getNextAudioBlock runs on the audio thread and never waits. The scalar fields below are atomics
    that any thread reads and writes whole. Buffers are replaced on the message thread and reach the audio
    thread as new objects swapped in at its next block; the chain does the same (PreviewEffectChain). The audio
    thread's status lines are queued and written to standard output by the message thread (a 100 ms timer,
    or writeAudioThreadLines). */
class BufferSource : public juce::AudioSource, private juce::Timer
{
public:
    /** Message thread. */
    BufferSource();
    ~BufferSource() override;

    /** Set by the editor whenever it renders the preview; the preview plays while it also has samples. */
    std::atomic<bool> previewMode { false };
    /** Samples already played inside the play region. A value written while a block plays wins over that
        block's advance (and its stop at the region's end). */
    std::atomic<int> position { 0 };
    /** The loaded audio's rate, at which the chain runs; the outlet's rate (behind the resampler) never
        changes it. Written by the loads only. */
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<bool> playing { false };
    std::atomic<bool> looping { false };
    /** Linear playback factor. */
    std::atomic<float> gain { 1.0f };
    /** Edited and used for whole-sample renders on the message thread; its copies play on the audio thread. */
    PreviewEffectChain effects;
    /** Fractions of the play region: the end of the fade-in, the start of the fade-out. */
    std::atomic<float> fadeIn { 0.0f };
    std::atomic<float> fadeOut { 1.0f };
    /** The play region as fractions of the buffer being played. */
    std::atomic<float> trimStart { 0.0f };
    std::atomic<float> trimEnd { 1.0f };

    /** Rewinds and prepares the chain for the outlet's blocks and 2 channels, at the loaded audio's rate: the
        rate given is the outlet's, which is that of the audio only when the resampler's ratio already fits
        the file. Not the audio thread. */
    void prepareToPlay (int samplesPerBlockExpected, double newSampleRate) override;
    void releaseResources() override {}
    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Message thread: 2 identical channels of the samples; stores the rate (the chain is prepared again at
        a new one), rewinds, empties the preview. */
    void loadMonoAudio (const std::vector<float>& samples, int newSampleRate);
    /** Message thread: the first 1 or 2 channels of the audio (zeros when it is marked clear); as above. */
    void loadAudio (const juce::AudioBuffer<float>& audio, int newSampleRate);

    /** Message thread: the loaded audio and the preview, as last set there; valid until the next load or
        preview change. */
    const juce::AudioBuffer<float>& getBuffer() const { return *playSets_.latest()->source; }
    const juce::AudioBuffer<float>& getPreviewBuffer() const { return *playSets_.latest()->preview; }
    /** Message thread: the loaded audio, shared; it is never changed, a load replaces it by a new buffer. */
    std::shared_ptr<const juce::AudioBuffer<float>> getSharedBuffer() const { return playSets_.latest()->source; }

    /** Message thread: replaces the preview (the loaded audio after the chain). */
    void setPreviewBuffer (juce::AudioBuffer<float> preview);

    /** Message thread: writes the lines the audio thread has queued, in order. */
    void writeAudioThreadLines();

private:
    using Buffer = juce::AudioBuffer<float>;

    /** What the audio thread plays; a set shares the buffer that did not change with the set before it. */
    struct PlaySet
    {
        std::shared_ptr<const Buffer> source;
        std::shared_ptr<const Buffer> preview;
    };

    struct AudioThreadLine
    {
        enum class Kind { noAudio, status, realtime } kind = Kind::noAudio;
        bool previewMode = false;
        int length = 0;
        int sourceLength = 0;
        bool compressorOn = false;
        bool eqOn = false;
        float fadeIn = 0.0f;
        float fadeOut = 1.0f;
    };

    void timerCallback() override;
    void loadSource (Buffer source, int newSampleRate);
    void queueLine (const AudioThreadLine& line) noexcept; // audio thread

    AudioThreadHandover<PlaySet> playSets_; // publisher: the message thread

    static constexpr int lineCapacity = 256;
    juce::AbstractFifo lineFifo_ { lineCapacity };
    std::array<AudioThreadLine, lineCapacity> lines_ {};

    JUCE_DECLARE_NON_COPYABLE (BufferSource)
};

} // namespace tx5::tx4juce
