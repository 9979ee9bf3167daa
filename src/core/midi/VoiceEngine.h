#pragma once

#include "core/midi/BoundedMpmcQueue.h"
#include "core/midi/SModePlaybackSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace tx5
{

/** The decoded audio a note slot plays and the file it came from. Never changed once shared. */
struct SlotSample
{
    juce::File file;
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double sampleRate = 44100.0;
};

/** The audio thread's copy of an attached S-Mode document: stems and the segments of every note. Never
    changed once shared; a document edit makes a new one. */
struct SModePlaybackSnapshot
{
    struct Stem
    {
        std::shared_ptr<const juce::AudioBuffer<float>> audio;
        float gain = 1.0f;
        bool audible = true;
        bool silent = false; // the buffer is marked clear
    };

    struct SegmentRef
    {
        int stemIndex = 0;
        int segmentIndex = 0;
        juce::int64 startSample = 0;
        juce::int64 endSample = 0;
        bool loop = false;
    };

    double sampleRate = 44100.0; // as the document gives it; 0 or less when none was set
    std::vector<Stem> stems;
    std::array<std::vector<SegmentRef>, 128> segmentsByNote;

    /** Message thread: copies what playback needs of the document (the stem audio is shared, not copied). */
    static std::shared_ptr<const SModePlaybackSnapshot> capture (const SModePlaybackSource& source);
};

/** The 16 sample voices and the S-Mode transport. Other threads hand it commands through a lock-free queue
    that the audio thread drains at the start of each render; what the audio thread did comes back as
    events through a second lock-free queue. The audio thread never locks, allocates or frees: whoever posts
    a buffer keeps another reference to it until the engine lets go (see ReleasePool). */
class VoiceEngine
{
public:
    static constexpr int numVoices = 16;
    static constexpr int numNotes = 128;

    struct Voice
    {
        std::shared_ptr<const juce::AudioBuffer<float>> buffer;
        juce::int64 offset = 0; // first sample of the played range in buffer
        juce::int64 length = 0; // samples in the played range
        double position = 0.0;  // read position within the range
        double rate = 1.0;      // range samples per output sample
        float gain = 1.0f;
        bool active = false;
        bool looping = false;
        bool silent = false;
        int note = -1;          // -1 for direct playback
    };

    enum class CommandType
    {
        noteOn,
        noteOff,
        playDirect,
        stopAll,
        hardReset,
        setSnapshot
    };

    struct Command
    {
        CommandType type = CommandType::noteOn;
        int note = -1;
        float velocity = 0.0f;
        std::shared_ptr<const SlotSample> slot;                 // noteOn: the slot's sample, null when none
        std::shared_ptr<const juce::AudioBuffer<float>> buffer; // playDirect
        double sourceSampleRate = 44100.0;                      // playDirect
        bool loop = false;                                      // playDirect
        std::shared_ptr<const SModePlaybackSnapshot> snapshot;  // setSnapshot

        static Command of (CommandType type)
        {
            Command command;
            command.type = type;
            return command;
        }
    };

    enum class EventType
    {
        padTriggered,
        padStopped,
        segmentTriggered,
        segmentStopped,
        transportStopped,
        loopWrap,
        learnNote
    };

    struct Event
    {
        EventType type = EventType::padTriggered;
        int note = -1;
        int stemIndex = -1;
        int segmentIndex = -1;
        double durationSeconds = 0.0;
        int activeVoices = 0;
        bool mono = false;
        bool looping = false;
        juce::int64 samples = 0;
        std::shared_ptr<const SlotSample> slot;

        static Event of (EventType type)
        {
            Event event;
            event.type = type;
            return event;
        }
    };

    VoiceEngine();

    /** Any thread. False (and the command dropped) when the queue is full. */
    bool post (Command command);

    /** Any thread. False (and the event dropped) when the queue is full. */
    bool postEvent (Event event);

    /** The consumer of events (the message thread). */
    bool nextEvent (Event& event);

    /** Voice modes, written by any thread and read by the audio thread at each command or block. */
    std::atomic<bool> monoMode { false };
    std::atomic<bool> sampleGate { false };
    std::atomic<bool> loopGate { false };
    std::atomic<bool> transportLooping { false };

    /** Set by startTransport, cleared by stopTransport and by the audio thread at the end without looping. */
    std::atomic<bool> transportPlaying { false };

    /** Message thread: plays from the position (in samples of the document's rate) from the next block on. */
    void startTransport (double positionSamples);
    void stopTransport();

    /** Message thread: stops the transport and puts it at 0 (with a hardReset command for the audio side). */
    void resetTransport();

    /** Any thread: the transport position in document samples, as of the last block. */
    double getTransportPosition() const noexcept { return publishedTransportPosition_.load(); }

    /** Called while the audio thread does not render (device start, host prepare). */
    void prepare (double sampleRate, int blockSize);

    /** Called while the audio thread does not render: every voice off and its buffer dropped. */
    void release();

    /** Audio thread: runs the queued commands, then adds the voices and the transport into the block. */
    void render (const juce::AudioSourceChannelInfo& info) noexcept;

    double getDeviceSampleRate() const noexcept { return deviceSampleRate_; }
    int getBlockSize() const noexcept { return blockSize_; }

    /** Audio thread, or any thread while nothing renders (tests, meters of a stopped device). */
    const Voice& getVoice (int index) const noexcept { return voices_[(size_t) index]; }

private:
    void runCommand (Command& command) noexcept;
    void noteOn (Command& command) noexcept;
    void noteOff (Command& command) noexcept;
    void triggerSegments (int note, float velocity, const std::vector<SModePlaybackSnapshot::SegmentRef>& segments) noexcept;
    void playDirect (Command& command) noexcept;
    void silenceAll() noexcept;
    Voice& allocateVoice() noexcept;
    int countActiveVoices() const noexcept;

    void renderVoices (const juce::AudioSourceChannelInfo& info) noexcept;
    void renderTransport (const juce::AudioSourceChannelInfo& info) noexcept;

    std::array<Voice, numVoices> voices_ {};
    std::shared_ptr<const SModePlaybackSnapshot> snapshot_;
    double deviceSampleRate_ = 44100.0;
    int blockSize_ = 512;
    double transportPosition_ = 0.0;

    std::atomic<double> pendingTransportStart_ { -1.0 };
    std::atomic<double> publishedTransportPosition_ { 0.0 };

    BoundedMpmcQueue<Command> commands_ { 1024 };
    BoundedMpmcQueue<Event> events_ { 2048 };
};

} // namespace tx5
