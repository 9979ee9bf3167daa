#pragma once

#include "core/EventBus.h"
#include "core/IService.h"
#include "core/SampleSounds.h"
#include "core/midi/DecodedSampleSource.h"
#include "core/midi/ReleasePool.h"
#include "core/midi/SModePlaybackSource.h"
#include "core/midi/SampleDecodeWorker.h"
#include "core/midi/VoiceEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tx5
{

/** The service "midi.mapping": 128 note slots that hold samples, 16 voices that play them, MIDI learn, the
    S-Mode segment triggering and transport, MIDI input and the computer keyboard.

    Threads: slot, learn, keyboard, transport and S-Mode calls run on the message thread; handleNoteOn and
    handleNoteOff on any thread (MIDI input, audio, message); the AudioSource calls on the audio side. Note
    handlers only try the slot lock and hand voice work to the audio thread through a lock-free queue; every
    event is published on the message thread. */
class MidiMappingService final : public IService,
                                 public juce::AudioSource,
                                 public juce::MidiInputCallback,
                                 public DecodedSampleSource::Listener,
                                 private juce::Timer
{
public:
    static constexpr int numNotes = 128;
    static constexpr int firstBrowserNote = 48;
    static constexpr int numBrowserNotes = 20;

    /** A copy of one note slot. */
    struct NoteSlot
    {
        juce::File file;
        std::shared_ptr<const juce::AudioBuffer<float>> buffer;
        double sampleRate = 44100.0;
        bool occupied = false;
        bool locked = false;
    };

    struct SlotMeta
    {
        int note = 0;
        juce::File file;
        double sampleRate = 44100.0;
        bool locked = false;
    };

    explicit MidiMappingService (EventBus* bus);
    ~MidiMappingService() override;

    void initialise() override;
    void shutdown() override;

    // Note slots (message thread) ---------------------------------------------------------------------------

    /** The browser page's cache and where its samples' sounds are read from (a slot keeps the sample's path
        and plays its sound), or nulls when the page goes. */
    void setSamplePreviewCache (DecodedSampleSource* cache, const SampleSounds* sounds = nullptr);

    /** The sample's sound changed (a new edit, a trim, its edit gone): slots that hold it take the new audio. */
    void soundChanged (const juce::File& sample);

    /** Maps the first 20 files to notes 48 to 67, keeping locked notes and files locked elsewhere. */
    void autoMapBrowserPage (const std::vector<juce::File>& files);

    /** The note already holding the file, or a free note from 68 up, then from 0 up; -1 when all are taken. */
    int registerSampleAtNextFreeNote (const juce::File& file);

    void lockNote (int note, const juce::File& file);
    void unlockNote (int note);
    int getLockedNoteForFile (const juce::File& file) const;
    int getNoteForFile (const juce::File& file) const;
    NoteSlot getSlot (int note) const;

    /** Occupied slots with a file, in note order (the plug-in's saved state). */
    std::vector<SlotMeta> getOccupiedSlotsMeta() const;

    /** Puts an already decoded sample in a slot (the plug-in's restored state). */
    void restoreSlot (int note, const juce::File& file, std::shared_ptr<const juce::AudioBuffer<float>> buffer,
                      double sampleRate, bool locked);

    /** "C3" for note 60, "C-2" for 0, "G8" for 127. */
    static juce::String getNoteName (int note);

    // MIDI learn (message thread) ---------------------------------------------------------------------------

    void beginMidiLearnForFile (const juce::File& file);
    void beginMidiLearnForSMode();
    void endMidiLearn();
    bool isLearning() const noexcept { return learning_.load(); }

    // Notes (any thread) ------------------------------------------------------------------------------------

    void handleNoteOn (int channel, int note, float velocity);
    void handleNoteOff (int channel, int note);

    // Playback and S-Mode (message thread) ------------------------------------------------------------------

    void playBufferDirect (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sourceSampleRate, float gain,
                           bool loop);
    void stopAllVoices();

    /** Attaches an S-Mode document (not owned; detach with null before it goes) or detaches with a hard reset. */
    void setSModeModel (SModePlaybackSource* model);
    SModePlaybackSource* getSModeModel() const noexcept { return smodeModel_; }

    void startTransport (double seconds);
    void stopTransport();
    double getTransportPositionSeconds() const;

    // AudioSource (audio side) ------------------------------------------------------------------------------

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // MIDI devices ------------------------------------------------------------------------------------------

    /** Message thread: becomes the manager's MIDI input callback and plays through it. */
    void connectToDeviceManager (juce::AudioDeviceManager* deviceManager);
    void disconnectFromDeviceManager();

    /** MIDI input thread. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** Message thread: 0 passes every channel, 1 to 16 that channel only; other values are clamped. */
    void setChannelFilter (int channel);
    int getChannelFilter() const noexcept { return channelFilter_.load(); }

    // Computer keyboard (message thread) --------------------------------------------------------------------

    /** Z S X D C V G B H N J M play 48 to 59, Q 2 W 3 E R 5 T 6 Y 7 U play 60 to 71; -1 for other keys. */
    static int noteForKeyCode (const juce::KeyPress& key);

    /** True when the key is a note key (also for its auto-repeat, which plays nothing). */
    bool handleComputerKeyDown (const juce::KeyPress& key);

    /** Releases held note keys that are up again; true when a note-off was sent. */
    bool pollComputerKeyUps();

    /** Releases every held note key, up or not: the page that heard them is left. */
    void releaseComputerKeys();

    /** Asks whether a key is down; tests replace it. */
    std::function<bool (int keyCode)> isKeyDown = [] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); };

    // DecodedSampleSource::Listener (message thread) --------------------------------------------------------

    void sampleCached (const juce::File& file) override;

    /** Message thread: publishes what the audio and note threads reported and installs finished decodes. The
        service's timer calls it; tests may call it directly. */
    void deliverPendingEvents();

    /** Voices for tests and meters (audio thread, or while nothing renders). */
    const VoiceEngine& getVoiceEngine() const noexcept { return engine_; }

private:
    VoiceEngine engine_;

public:
    /** Voice modes and transport flags; pages write them directly. */
    std::atomic<bool>& monoMode;
    std::atomic<bool>& sampleGate;
    std::atomic<bool>& loopGate;
    std::atomic<bool>& transportPlaying;
    std::atomic<bool>& transportLooping;
    std::atomic<bool> computerKeyboardEnabled { true };

private:
    struct Slot
    {
        juce::File file;
        std::shared_ptr<const SlotSample> sample; // null when no decoded audio is available
        bool occupied = false;
        bool locked = false;
        std::uint64_t generation = 0; // changes whenever the slot's content does
    };

    static constexpr bool isNote (int note) noexcept { return note >= 0 && note < numNotes; }

    void timerCallback() override;

    /** Slot lock held. */
    void clearSlot (Slot& slot);
    void placeFile (int note, const juce::File& file, bool locked);
    void resolveSlotBuffer (int note);
    juce::File soundOf (const juce::File& sample) const;
    std::shared_ptr<const SlotSample> makeSample (const juce::File& file, std::shared_ptr<const juce::AudioBuffer<float>> audio,
                                                  double sampleRate);

    void installDecodedSamples();
    /** The decode worker's thread: whether the job's slot still waits for that file. */
    bool isDecodeWanted (const SampleDecodeWorker::Job& job) const;
    void publishEvent (VoiceEngine::Event& event);
    void completeLearn (int note);
    void refreshSModeSnapshotIfStale();
    void sendSModeSnapshot();
    void publish (const juce::String& topic, const juce::var& payload = {});

    EventBus* bus_;
    std::uint64_t pageSubscription_ = 0;
    DecodedSampleSource* cache_ = nullptr;
    const SampleSounds* sounds_ = nullptr;
    SModePlaybackSource* smodeModel_ = nullptr;
    std::uint64_t smodeRevision_ = 0;

    mutable std::mutex slotMutex_;
    std::array<Slot, numNotes> slots_ {};

    std::atomic<bool> learning_ { false };
    std::atomic<bool> learningForSMode_ { false };
    juce::File learnTarget_;

    juce::AudioSourcePlayer player_;
    juce::AudioDeviceManager* deviceManager_ = nullptr;
    std::atomic<int> channelFilter_ { 0 };
    std::array<std::atomic<bool>, numNotes> keyDown_ {};
    std::atomic<bool> shutDown_ { false };

    ReleasePool releasePool_;
    SampleDecodeWorker decodeWorker_ { DecodedSampleSource::maxSampleLengthMs };
    int timerTicks_ = 0;

    JUCE_DECLARE_NON_COPYABLE (MidiMappingService)
};

} // namespace tx5
