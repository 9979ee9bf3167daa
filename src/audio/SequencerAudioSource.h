#pragma once

#include "audio/StepData.h"
#include "core/MicroFade.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tx5
{

/** Hit offsets of one step's roll in fractions of a step; empty for a count below 1 or an unknown style. */
std::vector<float> generateRollOffsets (std::uint8_t rollStyle, int rollCount);

/** (offset, velocity) pairs of one step's roll in rising offset order; one hit (0, velocity) without a roll. */
std::vector<std::pair<float, float>> generateRollHits (std::uint8_t rollStyle, int rollCount, float velocity,
                                                        std::uint8_t velocityShape, float rollIntensity);

/** One sequencer row as the audio source plays it. */
struct SequencerRow
{
    std::vector<bool> steps;
    std::vector<StepData> stepData; // may be shorter than steps
    std::shared_ptr<const juce::AudioBuffer<float>> sample;
    double sampleRate = 44100.0; // 0 or less: the device rate
    bool muted = false;
    bool soloed = false;
    float volume = 1.0f;
    float pan = 0.5f; // 0 left, 0.5 centre, 1 right
};

struct SequencerTiming
{
    int stepsPerBar = 16;
    int beatsPerBar = 4;
    int bars = 1;
    double swing = 0.0; // percent; delays odd steps
};

/** Plays the step sequencer's pattern sample-exactly with up to 32 voices.

    The message thread (setPattern, setRowVolume, setTempo, start, stop) builds an immutable snapshot of rows and
    schedule and hands it over through an atomic pointer; the audio thread never takes a lock and frees nothing.
    Snapshots (and the sample buffers their rows share) are deleted on the message thread once the audio thread
    reports that neither it nor any voice still uses them. */
class SequencerAudioSource final : public juce::AudioSource
{
public:
    static constexpr int numVoices = 32;

    struct Trigger
    {
        int position = 0; // sample within the loop
        int row = 0;
    };

    /** What one voice holds; for tests and diagnostics while no audio thread runs. */
    struct VoiceInfo
    {
        int row = -1;
        double position = 0.0;
        double increment = 1.0;
        bool active = false;
        float gain = 1.0f;
        float pan = 0.5f;
    };

    SequencerAudioSource();
    ~SequencerAudioSource() override;

    // Called by the audio device or host before playback, not concurrently with getNextAudioBlock.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;

    /** Audio thread. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Message thread.
    void setPattern (const std::vector<SequencerRow>& rows, const SequencerTiming& timing);
    void setRowVolume (int row, float gain);
    void setTempo (double bpm);
    void start();
    void stop();

    // Any thread.
    int getCurrentStep() const noexcept { return currentStep_.load(); }
    float getCurrentStepPhase() const noexcept { return stepPhase_.load(); }
    bool isPlaying() const noexcept { return playing_.load(); }

    // Message thread: the schedule of the newest snapshot.
    std::vector<Trigger> getSchedule() const;
    int getLoopLengthSamples() const;
    int getSamplesPerStep() const;
    double getTempo() const;

    /** Deletes snapshots the audio thread has let go of. Message thread; also done by every change. */
    void collectGarbage();

    /** Only while no audio thread runs. */
    VoiceInfo getVoice (int index) const;

private:
    struct RowPlayback
    {
        std::shared_ptr<const juce::AudioBuffer<float>> sample;
        double increment = 1.0;
        float gain = 1.0f;
        float pan = 0.5f;
        bool muted = false;
        bool soloed = false;
    };

    struct Snapshot
    {
        std::uint64_t generation = 0;
        std::vector<RowPlayback> rows;
        std::vector<Trigger> schedule;
        int loopLengthSamples = 0;
        int samplesPerStep = 0;
        int totalSteps = 0;
        bool anySolo = false;
        double deviceRate = 44100.0;
    };

    struct Voice
    {
        int row = -1;
        double position = 0.0;
        double increment = 1.0;
        const juce::AudioBuffer<float>* sample = nullptr;
        std::uint64_t generation = 0;
        bool active = false;
        float gain = 1.0f;
        float pan = 0.5f;
    };

    void publishSnapshot (bool logRowRates);            // build lock held
    std::unique_ptr<Snapshot> buildSnapshot (bool logRowRates) const;
    void adoptSnapshot (const Snapshot* snapshot) noexcept;
    void triggerRow (int row) noexcept;
    void mixVoices (const juce::AudioSourceChannelInfo& info, int from, int to) noexcept;
    void freeVoices() noexcept;
    void reportUse() noexcept;

    // Inputs, guarded by buildMutex_ (never taken by the audio thread).
    mutable std::mutex buildMutex_;
    std::vector<SequencerRow> rows_;
    SequencerTiming timing_;
    double tempo_ = 120.0;
    double sampleRate_ = 44100.0;
    int blockSize_ = 512;
    std::uint64_t nextGeneration_ = 1;
    std::deque<std::unique_ptr<Snapshot>> snapshots_; // oldest first

    // Hand-over.
    std::atomic<Snapshot*> pending_ { nullptr };
    std::atomic<std::uint64_t> releasedBelow_ { 0 };
    std::atomic<bool> playing_ { false };
    std::atomic<bool> startRequested_ { false };
    std::atomic<bool> stopRequested_ { false };
    std::atomic<int> currentStep_ { 0 };
    std::atomic<float> stepPhase_ { 0.0f };

    // Audio thread.
    const Snapshot* current_ = nullptr;
    juce::int64 position_ = 0;
    size_t nextTrigger_ = 0;
    Voice voices_[numVoices];
};

} // namespace tx5
