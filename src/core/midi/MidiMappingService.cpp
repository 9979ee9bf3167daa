/*
 * Turns notes from MIDI input and the computer keyboard into commands for the voice engine, and
 * the engine's reports back into bus topics. A note takes its slot's sample along in the command,
 * so the audio thread never has to look at the slot table. In the other direction a message-thread
 * timer installs finished decodes, sends a fresh S-Mode snapshot when the document has changed,
 * and then drains the engine's events. MIDI learn uses that same return path: the note thread only
 * reports the note, and the message thread assigns it. Audio objects handed to the engine are
 * first kept in a release pool, so their memory is freed by the timer and not while rendering.
 * initialise() starts the timer, the decode worker and the browser subscription, and shutdown()
 * undoes all three.
 */
#include "core/midi/MidiMappingService.h"

namespace tx5
{

namespace
{
constexpr auto tag = "[MidiMappingService] ";
constexpr int timerIntervalMs = 10;
// 20 ticks of 10 ms: the release pool is swept about every 200 ms.
constexpr int ticksBetweenReleases = 20;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

struct KeyNote
{
    char key;
    int note;
};

// In the order the key-up poll walks them.
constexpr std::array<KeyNote, 24> keyboardMap { {
    { 'Z', 48 }, { 'S', 49 }, { 'X', 50 }, { 'D', 51 }, { 'C', 52 }, { 'V', 53 },
    { 'G', 54 }, { 'B', 55 }, { 'H', 56 }, { 'N', 57 }, { 'J', 58 }, { 'M', 59 },
    { 'Q', 60 }, { '2', 61 }, { 'W', 62 }, { '3', 63 }, { 'E', 64 }, { 'R', 65 },
    { '5', 66 }, { 'T', 67 }, { '6', 68 }, { 'Y', 69 }, { '7', 70 }, { 'U', 71 },
} };

// Computer keys report no velocity, so their notes share this one.
constexpr float keyboardVelocity = 0.8f;
} // namespace

// The public flags are references to the engine's own atomics, so a page that writes one changes
// the engine directly. This needs engine_ declared before them in the class, as members are
// constructed in declaration order. The bus may be null; the service then runs without topics.
MidiMappingService::MidiMappingService (EventBus* bus)
    : monoMode (engine_.monoMode),
      sampleGate (engine_.sampleGate),
      loopGate (engine_.loopGate),
      transportPlaying (engine_.transportPlaying),
      transportLooping (engine_.transportLooping),
      bus_ (bus)
{
    log (juce::String (tag) + "Constructed");
}

MidiMappingService::~MidiMappingService()
{
    stopTimer();
    decodeWorker_.stop();
    disconnectFromDeviceManager();
    // Null once shutdown() has detached the cache, so the listener is not removed a second time.
    if (cache_ != nullptr)
        cache_->removeListener (this);
    log (juce::String (tag) + "Destroyed");
}

void MidiMappingService::initialise()
{
    log (juce::String (tag) + "=== initialise START ===");
    // Lets the service start again after a shutdown(); while the flag is set, MIDI input and
    // engine events are dropped.
    shutDown_.store (false);
    // The worker calls this from its own thread and the lambda holds a bare this, so the worker
    // has to be stopped before the service goes.
    decodeWorker_.start ([this] (const SampleDecodeWorker::Job& job) { return isDecodeWanted (job); });

    // A subscription id of 0 stands for "not subscribed", which keeps a second initialise() from
    // mapping each page twice.
    if (bus_ != nullptr && pageSubscription_ == 0)
    {
        pageSubscription_ = bus_->subscribe ("browser.page.changed", [this] (const juce::var& payload)
        {
            // A payload that is no array is ignored, while an empty array goes through and clears
            // the unlocked browser notes.
            const auto* list = payload.getArray();
            if (list == nullptr)
                return;

            std::vector<juce::File> files;
            files.reserve ((size_t) list->size());
            for (const auto& element : *list)
                files.emplace_back (element.toString());

            log (juce::String (tag) + "Auto-mapping " + juce::String ((int) files.size()) + " browser samples");
            autoMapBrowserPage (files);
        });
    }

    startTimer (timerIntervalMs);
    log (juce::String (tag) + "=== initialise END ===");
}

void MidiMappingService::shutdown()
{
    log (juce::String (tag) + "shutdown");
    // The flag goes up before anything is taken apart, so MIDI messages that still arrive are
    // turned away at the door.
    shutDown_.exchange (true);
    learning_.exchange (false);
    disconnectFromDeviceManager();

    if (bus_ != nullptr && pageSubscription_ != 0)
    {
        bus_->unsubscribe ("browser.page.changed", pageSubscription_);
        pageSubscription_ = 0;
    }

    if (cache_ != nullptr)
    {
        cache_->removeListener (this);
        cache_ = nullptr;
    }

    // The timer stops before the worker, so no tick asks for decode results while the worker is
    // being stopped.
    stopTimer();
    decodeWorker_.stop();
}

// MIDI learn ------------------------------------------------------------------------------------------------

void MidiMappingService::beginMidiLearnForFile (const juce::File& file)
{
    log (juce::String (tag) + "beginMidiLearnForFile: " + file.getFileName());
    learnTarget_ = file;
    learningForSMode_.store (false);
    // Raised last, when mode and target are in place: from here on handleNoteOn() reports notes
    // for learning and does not play them.
    learning_.store (true);
    publish ("midi.learn.waiting", file.getFileName());
}

void MidiMappingService::beginMidiLearnForSMode()
{
    log (juce::String (tag) + "beginMidiLearnForSMode");
    learnTarget_ = juce::File();
    learningForSMode_.store (true);
    learning_.store (true);
    publish ("smode.midi.learn.waiting");
}

// Serves both as cancel and as the last step of completeLearn(). It publishes nothing, so a
// cancelled learn shows up on the bus only through whoever cancelled it.
void MidiMappingService::endMidiLearn()
{
    log (juce::String (tag) + "endMidiLearn");
    learning_.store (false);
    learningForSMode_.store (false);
    learnTarget_ = juce::File();
}

// Runs on the message thread, from publishEvent(). Several notes can be queued before the first
// one ends the learn; the later ones then find no S-Mode flag and an empty target, and assign
// nothing. A target that has gone from disk also ends the learn without a lock or a topic.
void MidiMappingService::completeLearn (int note)
{
    if (learningForSMode_.load())
    {
        log (juce::String (tag) + "S-Mode MIDI learn: note " + juce::String (note) + " (" + getNoteName (note) + ")");
        // The var made from this pointer below takes shared ownership by reference count, so the
        // object is never deleted by hand.
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("noteNumber", note);
        payload->setProperty ("noteName", getNoteName (note));
        publish ("smode.midi.learn.assigned", juce::var (payload));
    }
    else if (learnTarget_.existsAsFile())
    {
        const auto target = learnTarget_;
        lockNote (note, target);
        log (juce::String (tag) + "MIDI learn locked: " + target.getFileName() + " -> note " + juce::String (note) + " ("
             + getNoteName (note) + ")");
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("noteNumber", note);
        payload->setProperty ("noteName", getNoteName (note));
        payload->setProperty ("file", target.getFullPathName());
        publish ("midi.learn.locked", juce::var (payload));
    }

    endMidiLearn();
}

// Notes -----------------------------------------------------------------------------------------------------

void MidiMappingService::handleNoteOn (int, int note, float velocity)
{
    // The note indexes slots_ below, so anything outside 0 to 127 stops here.
    if (! isNote (note))
        return;

    // Assigning a note locks the slot table and publishes, which belongs on the message thread.
    // The note is therefore only reported here, and it makes no sound while learning is on.
    if (learning_.load())
    {
        VoiceEngine::Event event;
        event.type = VoiceEngine::EventType::learnNote;
        event.note = note;
        engine_.postEvent (std::move (event));
        return;
    }

    // The S-Mode document may only be read on the message thread. A computer key pressed right
    // after an edit thus plays the edited segments; notes from other threads rely on the timer's
    // refresh.
    if (juce::MessageManager::existsAndIsCurrentThread())
        refreshSModeSnapshotIfStale();

    VoiceEngine::Command command;
    command.type = VoiceEngine::CommandType::noteOn;
    command.note = note;
    command.velocity = velocity;

    // Only tried: a note thread never waits for the message thread. A busy lock leaves the slot silent.
    if (slotMutex_.try_lock())
    {
        const auto& slot = slots_[(size_t) note];
        // Copies the shared pointer, so the sample outlives a slot that is cleared while the
        // command is still queued.
        if (slot.occupied)
            command.slot = slot.sample;
        slotMutex_.unlock();
    }

    // Posted even when the slot is empty or its lock was busy, so the engine can receive a note-on
    // with a null slot.
    engine_.post (std::move (command));
}

void MidiMappingService::handleNoteOff (int, int note)
{
    // Releases matter only to the gated modes. With both gates off a note-off is dropped here and
    // never reaches the engine.
    if (! isNote (note) || (! sampleGate.load() && ! loopGate.load()))
        return;

    VoiceEngine::Command command;
    command.type = VoiceEngine::CommandType::noteOff;
    command.note = note;

    if (slotMutex_.try_lock())
    {
        // The slot may have changed or been cleared since the note-on, so this need not be the
        // sample that is sounding; the note number is always sent.
        command.slot = slots_[(size_t) note].sample;
        slotMutex_.unlock();
    }

    engine_.post (std::move (command));
}

// Playback and S-Mode ---------------------------------------------------------------------------------------

void MidiMappingService::playBufferDirect (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sourceSampleRate,
                                           float gain, bool loop)
{
    // Null and empty buffers are dropped before they can take a voice.
    if (buffer == nullptr || buffer->getNumSamples() <= 0)
        return;

    // Kept before the buffer is moved into the command, so that the audio thread never drops the
    // last reference.
    releasePool_.keep (buffer);
    log ("[MidiMapping] playBufferDirect: samples=" + juce::String (buffer->getNumSamples()) + " looping="
         + (loop ? "YES" : "NO"));

    VoiceEngine::Command command;
    command.type = VoiceEngine::CommandType::playDirect;
    command.buffer = std::move (buffer);
    command.sourceSampleRate = sourceSampleRate;
    // A direct play has no key velocity; its gain travels in that field.
    command.velocity = gain;
    command.loop = loop;
    engine_.post (std::move (command));
}

// Only queues the request: the log line is written before the audio thread has acted on it.
void MidiMappingService::stopAllVoices()
{
    engine_.post (VoiceEngine::Command::of (VoiceEngine::CommandType::stopAll));
    log (juce::String (tag) + "stopAllVoices: killed all " + juce::String (VoiceEngine::numVoices) + " voices");
}

void MidiMappingService::setSModeModel (SModePlaybackSource* model)
{
    smodeModel_ = model;

    if (model != nullptr)
    {
        // Sent without comparing revisions, since smodeRevision_ may belong to the previous
        // document: an old and a new one both at revision 5 would look unchanged.
        sendSModeSnapshot();
        log (juce::String (tag) + "setSModeModel: wired to model with " + juce::String (model->getNumStems()) + " stems");
        return;
    }

    // smodeModel_ is already null here, so no later refresh can send the old document again. The
    // setSnapshot command is given nothing but its type, which takes the place of the last
    // snapshot.
    engine_.resetTransport();
    engine_.post (VoiceEngine::Command::of (VoiceEngine::CommandType::setSnapshot));
    log (juce::String (tag)
         + juce::String (juce::CharPointer_UTF8 ("setSModeModel(nullptr) \xe2\x80\x94 hard reset: voices killed, buffers released, transport stopped")));
}

// Needs a non-null smodeModel_, which its callers check. Capture and revision are read in one go
// on the message thread, so no edit can fall between them and be missed.
void MidiMappingService::sendSModeSnapshot()
{
    auto snapshot = SModePlaybackSnapshot::capture (*smodeModel_);
    smodeRevision_ = smodeModel_->getRevision();

    // The stems' audio is kept on its own as well as the snapshot, because voices may hold a stem
    // longer than the snapshot it came in.
    for (const auto& stem : snapshot->stems)
        releasePool_.keep (stem.audio);
    releasePool_.keep (snapshot);

    VoiceEngine::Command command;
    command.type = VoiceEngine::CommandType::setSnapshot;
    command.snapshot = std::move (snapshot);
    engine_.post (std::move (command));
}

// Called on every timer tick, so the usual case is one comparison of revision numbers and nothing
// is captured.
void MidiMappingService::refreshSModeSnapshotIfStale()
{
    if (smodeModel_ != nullptr && smodeModel_->getRevision() != smodeRevision_)
        sendSModeSnapshot();
}

void MidiMappingService::startTransport (double seconds)
{
    if (smodeModel_ == nullptr)
        return;

    // Sends pending edits first, so the transport does not start on an outdated snapshot.
    refreshSModeSnapshotIfStale();
    const auto rate = smodeModel_->getSampleRate() > 0.0 ? smodeModel_->getSampleRate() : 44100.0;
    // The engine counts in samples of the document's rate: 2.5 s at 44100 Hz starts at sample
    // 110250. A document without a rate is taken as 44100 Hz.
    engine_.startTransport (seconds * rate);
    log ("[MidiMapping] Transport START at " + juce::String (seconds, 2) + "s");
}

void MidiMappingService::stopTransport()
{
    engine_.stopTransport();
    log ("[MidiMapping] Transport STOP");
}

double MidiMappingService::getTransportPositionSeconds() const
{
    if (smodeModel_ == nullptr || smodeModel_->getSampleRate() <= 0.0)
        return 0.0;
    // The reverse of startTransport(): sample 96000 at 48000 Hz is 2.0 s. Without a valid rate the
    // answer above is 0, which also avoids a division by zero.
    return engine_.getTransportPosition() / smodeModel_->getSampleRate();
}

// AudioSource -----------------------------------------------------------------------------------------------

void MidiMappingService::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    log (juce::String (tag) + "prepareToPlay: sr=" + juce::String (sampleRate) + " blockSize="
         + juce::String (samplesPerBlockExpected));
    engine_.prepare (sampleRate, samplesPerBlockExpected);
}

void MidiMappingService::releaseResources()
{
    log (juce::String (tag) + "releaseResources");
    engine_.release();
}

void MidiMappingService::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    engine_.render (info);
}

// MIDI devices ----------------------------------------------------------------------------------------------

void MidiMappingService::connectToDeviceManager (juce::AudioDeviceManager* deviceManager)
{
    if (deviceManager == nullptr)
        return;

    // Leaves the earlier manager first, so connecting twice, even to the same one, never registers
    // the callbacks twice.
    disconnectFromDeviceManager();
    deviceManager_ = deviceManager;
    // An empty device identifier listens to every enabled MIDI input. The removal has to pass the
    // same empty identifier to match.
    deviceManager_->addMidiInputDeviceCallback ({}, this);
    // The source is set before the player joins the device, so the player has something to prepare
    // when it is told that the device starts.
    player_.setSource (this);
    deviceManager_->addAudioCallback (&player_);
    log (juce::String (tag) + "Connected to AudioDeviceManager for MIDI input + audio output");
}

void MidiMappingService::disconnectFromDeviceManager()
{
    if (deviceManager_ == nullptr)
        return;

    // Audio stops calling the player before its source is taken away, the reverse of the order in
    // which they were connected.
    deviceManager_->removeAudioCallback (&player_);
    player_.setSource (nullptr);
    deviceManager_->removeMidiInputDeviceCallback ({}, this);
    deviceManager_ = nullptr;
    log (juce::String (tag) + "Disconnected from AudioDeviceManager");
}

void MidiMappingService::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (shutDown_.load())
        return;

    // Loaded once, so both tests see the same value when the message thread changes the filter
    // meanwhile. Messages without a channel report 0 and fail any set filter.
    const auto filter = channelFilter_.load();
    if (filter > 0 && message.getChannel() != filter)
        return;

    // A note-on with velocity 0 is a release by MIDI convention: isNoteOn() rejects it and
    // isNoteOff (true) accepts it. Other messages, such as controllers, are ignored.
    if (message.isNoteOn())
        handleNoteOn (message.getChannel(), message.getNoteNumber(), message.getFloatVelocity());
    else if (message.isNoteOff (true))
        handleNoteOff (message.getChannel(), message.getNoteNumber());
}

void MidiMappingService::setChannelFilter (int channel)
{
    // Clamped into range: 17 becomes 16, and -1 becomes 0, which lets every channel through.
    channelFilter_.store (juce::jlimit (0, 16, channel));
    const auto stored = channelFilter_.load();
    log (juce::String (tag) + "Channel filter set to: " + (stored == 0 ? juce::String ("ALL") : juce::String (stored)));
}

// Computer keyboard -----------------------------------------------------------------------------------------

int MidiMappingService::noteForKeyCode (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    // Codes beyond ASCII, such as those of function keys, must go before the cast to char, which
    // could turn them into a letter.
    if (code <= 0 || code > 127)
        return -1;

    // The map holds capitals, so 'z' and 'Z' both give note 48.
    const auto upper = (char) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    for (const auto& entry : keyboardMap)
        if (entry.key == upper)
            return entry.note;
    return -1;
}

bool MidiMappingService::handleComputerKeyDown (const juce::KeyPress& key)
{
    if (! computerKeyboardEnabled.load())
        return false;

    const auto note = noteForKeyCode (key);
    if (note < 0)
        return false;

    // exchange() sets the held flag and returns the old one, so only the first press gets past.
    // The flag stays set until pollComputerKeyUps() or releaseComputerKeys() clears it.
    if (keyDown_[(size_t) note].exchange (true))
        return true; // the key's auto-repeat

    log (juce::String (tag) + "computer-keyboard keyDown note=" + juce::String (note) + " (dedup'd autorepeat)");
    // Goes straight to the note handler, so the MIDI channel filter does not apply to computer
    // keys.
    handleNoteOn (1, note, keyboardVelocity);
    return true;
}

bool MidiMappingService::pollComputerKeyUps()
{
    // Held flags stay as they are while the keyboard is off; releaseComputerKeys() can still clear
    // them.
    if (! computerKeyboardEnabled.load())
        return false;

    // Reads the state of all mapped keys first, then releases each note that is flagged as held
    // but whose key is up. The service's own timer does not do this, so whoever passes key-downs
    // on has to call it.
    std::array<bool, numNotes> down {};
    for (const auto& entry : keyboardMap)
        if (isKeyDown ((int) entry.key))
            down[(size_t) entry.note] = true;

    bool sentAny = false;
    for (int note = 0; note < numNotes; ++note)
    {
        if (! keyDown_[(size_t) note].load() || down[(size_t) note])
            continue;

        keyDown_[(size_t) note].store (false);
        log (juce::String (tag) + "computer-keyboard keyUp (polled) note=" + juce::String (note));
        handleNoteOff (1, note);
        sentAny = true;
    }

    return sentAny;
}

void MidiMappingService::releaseComputerKeys()
{
    // Also with keyboard notes switched off: a page that goes no longer hears the key-ups its held voices wait for.
    for (int note = 0; note < numNotes; ++note)
    {
        // Reads and clears the flag in one step, so a note already released is not released again.
        if (! keyDown_[(size_t) note].exchange (false))
            continue;
        log (juce::String (tag) + "computer-keyboard keyUp (page left) note=" + juce::String (note));
        handleNoteOff (1, note);
    }
}

// Events ----------------------------------------------------------------------------------------------------

void MidiMappingService::timerCallback()
{
    deliverPendingEvents();

    if (++timerTicks_ >= ticksBetweenReleases)
    {
        timerTicks_ = 0;
        releasePool_.releaseUnused();
    }
}

void MidiMappingService::deliverPendingEvents()
{
    // Decodes and S-Mode edits go in before the events are published, so a subscriber that reacts
    // to a topic finds the slots and the snapshot up to date.
    installDecodedSamples();
    refreshSModeSnapshotIfStale();

    VoiceEngine::Event event;
    while (engine_.nextEvent (event))
    {
        // After shutdown the queue is still emptied, but nothing is published any more.
        if (! shutDown_.load())
            publishEvent (event);
        // Blanks the event so that no field, the slot above all, is carried into the next one.
        event = {};
    }
}

void MidiMappingService::publishEvent (VoiceEngine::Event& event)
{
    using Type = VoiceEngine::EventType;
    // Empty for events that carry no slot.
    const auto path = event.slot != nullptr ? event.slot->file.getFullPathName() : juce::String();

    switch (event.type)
    {
        case Type::learnNote:
            completeLearn (event.note);
            break;

        case Type::padTriggered:
        {
            log ("[MidiMapping] noteOn=" + juce::String (event.note) + " mono=" + (event.mono ? "1" : "0")
                 + " activeVoices=" + juce::String (event.activeVoices) + " file=" + path);
            auto* payload = new juce::DynamicObject();
            // Counts from the first browser note: 48 gives 0 and 67 gives 19. Notes outside the
            // browser page give values beyond that range, such as -1 for 47 and 20 for 68.
            payload->setProperty ("padIndex", event.note - firstBrowserNote);
            payload->setProperty ("duration", event.durationSeconds);
            payload->setProperty ("filePath", path);
            publish ("midi.pad.triggered", juce::var (payload));
            break;
        }

        case Type::padStopped:
        {
            auto* payload = new juce::DynamicObject();
            payload->setProperty ("padIndex", event.note - firstBrowserNote);
            payload->setProperty ("filePath", path);
            publish ("midi.pad.stopped", juce::var (payload));
            break;
        }

        case Type::segmentTriggered:
        {
            log ("[MidiMapping] S-Mode trigger: stem=" + juce::String (event.stemIndex) + " seg="
                 + juce::String (event.segmentIndex) + " note=" + juce::String (event.note));
            auto* payload = new juce::DynamicObject();
            payload->setProperty ("stemIndex", event.stemIndex);
            payload->setProperty ("segmentIndex", event.segmentIndex);
            payload->setProperty ("noteNumber", event.note);
            payload->setProperty ("duration", event.durationSeconds);
            publish ("smode.segment.triggered", juce::var (payload));
            break;
        }

        case Type::segmentStopped:
        {
            auto* payload = new juce::DynamicObject();
            payload->setProperty ("stemIndex", event.stemIndex);
            payload->setProperty ("segmentIndex", event.segmentIndex);
            payload->setProperty ("noteNumber", event.note);
            publish ("smode.segment.stopped", juce::var (payload));
            break;
        }

        case Type::transportStopped:
            publish ("smode.transport.stopped");
            break;

        // Logged only; no topic goes out for a loop wrap.
        case Type::loopWrap:
            log ("[MidiMapping] LOOP WRAP at sample " + juce::String (event.samples));
            break;
    }
}

// Without a bus the topic is dropped quietly, so callers need no check of their own.
void MidiMappingService::publish (const juce::String& topic, const juce::var& payload)
{
    if (bus_ != nullptr)
        bus_->publish (topic.toStdString(), payload);
}

} // namespace tx5
