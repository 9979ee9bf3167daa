#include "core/midi/MidiMappingService.h"

namespace tx5
{

namespace
{
constexpr auto tag = "[MidiMappingService] ";
constexpr int timerIntervalMs = 10;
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

constexpr float keyboardVelocity = 0.8f;

bool isNote (int note)
{
    return note >= 0 && note < MidiMappingService::numNotes;
}
} // namespace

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
    if (cache_ != nullptr)
        cache_->removeListener (this);
    log (juce::String (tag) + "Destroyed");
}

void MidiMappingService::initialise()
{
    log (juce::String (tag) + "=== initialise START ===");
    shutDown_.store (false);
    decodeWorker_.start();

    if (bus_ != nullptr && pageSubscription_ == 0)
    {
        pageSubscription_ = bus_->subscribe ("browser.page.changed", [this] (const juce::var& payload)
        {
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

    stopTimer();
    decodeWorker_.stop();
}

// Note slots ------------------------------------------------------------------------------------------------

void MidiMappingService::setSamplePreviewCache (SamplePreviewCache* cache)
{
    if (cache_ != nullptr)
        cache_->removeListener (this);

    cache_ = cache;
    if (cache_ != nullptr)
        cache_->addListener (this);

    log (juce::String (tag) + "SamplePreviewCache set: " + (cache_ != nullptr ? "yes" : "null"));
}

void MidiMappingService::clearSlot (Slot& slot)
{
    slot.file = juce::File();
    slot.sample.reset();
    slot.occupied = false;
    slot.locked = false;
    ++slot.generation;
}

void MidiMappingService::placeFile (int note, const juce::File& file, bool locked)
{
    auto& slot = slots_[(size_t) note];
    slot.file = file;
    slot.sample.reset();
    slot.occupied = file.existsAsFile();
    slot.locked = locked;
    ++slot.generation;
    resolveSlotBuffer (note);
}

std::shared_ptr<const SlotSample> MidiMappingService::makeSample (const juce::File& file,
                                                                  std::shared_ptr<const juce::AudioBuffer<float>> audio,
                                                                  double sampleRate)
{
    if (audio == nullptr)
        return nullptr;

    auto sample = std::make_shared<SlotSample>();
    sample->file = file;
    sample->audio = std::move (audio);
    sample->sampleRate = sampleRate;

    // The audio thread may end up holding the last reference to either object; the pool frees them here.
    releasePool_.keep (sample->audio);
    releasePool_.keep (sample);
    return sample;
}

void MidiMappingService::resolveSlotBuffer (int note)
{
    auto& slot = slots_[(size_t) note];
    if (! slot.occupied || cache_ == nullptr)
    {
        slot.sample.reset();
        return;
    }

    const auto shared = cache_->getSharedBuffer (slot.file);
    if (shared.buffer != nullptr)
    {
        slot.sample = makeSample (slot.file, shared.buffer, shared.sampleRate);
        log (juce::String (tag) + "  Buffer resolved from cache: " + slot.file.getFileName());
        return;
    }

    juce::Array<juce::File> files;
    files.add (slot.file);
    cache_->queuePreload (files, true);
    log (juce::String (tag) + "  Requested preload: " + slot.file.getFileName());

    // Decoded on the worker, never under the slot lock: a page change must not stall pad presses.
    decodeWorker_.enqueue ({ note, slot.file, slot.generation });
}

void MidiMappingService::installDecodedSamples()
{
    auto results = decodeWorker_.takeResults();
    if (results.empty())
        return;

    const std::lock_guard<std::mutex> lock (slotMutex_);
    for (auto& result : results)
    {
        auto& slot = slots_[(size_t) result.job.note];
        if (slot.generation != result.job.generation || slot.sample != nullptr || slot.file != result.job.file)
            continue; // the slot changed meanwhile, or the cache was faster

        if (result.audio == nullptr)
        {
            log (juce::String (tag) + "  Fallback load FAILED: " + result.job.file.getFileName());
            continue;
        }

        slot.sample = makeSample (slot.file, std::move (result.audio), result.sampleRate);
        log (juce::String (tag) + "  Fallback load OK: " + result.job.file.getFileName());
    }
}

void MidiMappingService::autoMapBrowserPage (const std::vector<juce::File>& files)
{
    log (juce::String (tag) + "autoMapBrowserPage: " + juce::String ((int) files.size()) + " samples");
    const std::lock_guard<std::mutex> lock (slotMutex_);

    juce::Array<juce::File> lockedFiles;
    for (const auto& slot : slots_)
        if (slot.locked && slot.file.existsAsFile())
            lockedFiles.addIfNotAlreadyThere (slot.file);

    for (int note = firstBrowserNote; note < firstBrowserNote + numBrowserNotes; ++note)
        if (! slots_[(size_t) note].locked)
            clearSlot (slots_[(size_t) note]);

    const auto count = std::min ((int) files.size(), numBrowserNotes);
    for (int i = 0; i < count; ++i)
    {
        const auto note = firstBrowserNote + i;
        if (slots_[(size_t) note].locked || lockedFiles.contains (files[(size_t) i]))
            continue;

        placeFile (note, files[(size_t) i], false);
    }
}

int MidiMappingService::registerSampleAtNextFreeNote (const juce::File& file)
{
    if (file == juce::File())
        return -1;

    const std::lock_guard<std::mutex> lock (slotMutex_);

    // A file registered before keeps its note, also when it does not exist: repeats never fill the table.
    for (int note = 0; note < numNotes; ++note)
        if (slots_[(size_t) note].file == file)
            return note;

    // A slot that keeps a missing file is not free either, so that file keeps its note.
    auto isFree = [this] (int note)
    {
        const auto& slot = slots_[(size_t) note];
        return ! slot.occupied && ! slot.locked && slot.file == juce::File();
    };

    auto take = [&] (int note)
    {
        placeFile (note, file, false);
        log (juce::String (tag) + "Auto-registered " + file.getFileName() + " at note " + juce::String (note) + " ("
             + getNoteName (note) + ")");
        return note;
    };

    for (int note = firstBrowserNote + numBrowserNotes; note < numNotes; ++note)
        if (isFree (note))
            return take (note);

    for (int note = 0; note < firstBrowserNote; ++note)
        if (isFree (note))
            return take (note);

    log (juce::String (tag) + "registerSampleAtNextFreeNote: all slots full");
    return -1;
}

void MidiMappingService::lockNote (int note, const juce::File& file)
{
    if (! isNote (note))
        return;

    log (juce::String (tag) + "LOCK note " + juce::String (note) + " (" + getNoteName (note) + ") -> " + file.getFileName());
    const std::lock_guard<std::mutex> lock (slotMutex_);

    for (int other = 0; other < numNotes; ++other)
    {
        auto& slot = slots_[(size_t) other];
        if (other != note && slot.locked && slot.file == file)
        {
            log (juce::String (tag) + "  Unlocking previous note " + juce::String (other));
            clearSlot (slot);
        }
    }

    placeFile (note, file, true);
}

void MidiMappingService::unlockNote (int note)
{
    if (! isNote (note))
        return;

    log (juce::String (tag) + "UNLOCK note " + juce::String (note));
    const std::lock_guard<std::mutex> lock (slotMutex_);
    clearSlot (slots_[(size_t) note]);
}

int MidiMappingService::getLockedNoteForFile (const juce::File& file) const
{
    const std::lock_guard<std::mutex> lock (slotMutex_);
    for (int note = 0; note < numNotes; ++note)
        if (slots_[(size_t) note].locked && slots_[(size_t) note].file == file)
            return note;
    return -1;
}

int MidiMappingService::getNoteForFile (const juce::File& file) const
{
    if (file == juce::File())
        return -1;

    const std::lock_guard<std::mutex> lock (slotMutex_);
    for (int note = 0; note < numNotes; ++note)
        if (slots_[(size_t) note].occupied && slots_[(size_t) note].file == file)
            return note;
    return -1;
}

MidiMappingService::NoteSlot MidiMappingService::getSlot (int note) const
{
    if (! isNote (note))
        return {};

    const std::lock_guard<std::mutex> lock (slotMutex_);
    const auto& slot = slots_[(size_t) note];
    NoteSlot copy;
    copy.file = slot.file;
    copy.occupied = slot.occupied;
    copy.locked = slot.locked;
    if (slot.sample != nullptr)
    {
        copy.buffer = slot.sample->audio;
        copy.sampleRate = slot.sample->sampleRate;
    }
    return copy;
}

std::vector<MidiMappingService::SlotMeta> MidiMappingService::getOccupiedSlotsMeta() const
{
    std::vector<SlotMeta> list;
    {
        const std::lock_guard<std::mutex> lock (slotMutex_);
        for (int note = 0; note < numNotes; ++note)
        {
            const auto& slot = slots_[(size_t) note];
            if (slot.occupied && slot.file != juce::File())
                list.push_back ({ note, slot.file, slot.sample != nullptr ? slot.sample->sampleRate : 44100.0, slot.locked });
        }
    }

    log ("[MidiMapping] getOccupiedSlotsMeta: " + juce::String ((int) list.size()) + " slots");
    return list;
}

void MidiMappingService::restoreSlot (int note, const juce::File& file, std::shared_ptr<const juce::AudioBuffer<float>> buffer,
                                      double sampleRate, bool locked)
{
    if (! isNote (note))
        return;

    {
        const std::lock_guard<std::mutex> lock (slotMutex_);
        auto& slot = slots_[(size_t) note];
        slot.file = file;
        slot.sample = makeSample (file, std::move (buffer), sampleRate);
        slot.occupied = true;
        slot.locked = locked;
        ++slot.generation;
    }

    log ("[MidiMapping] Restored slot note=" + juce::String (note) + " file=" + file.getFullPathName()
         + " locked=" + (locked ? "YES" : "NO"));
}

juce::String MidiMappingService::getNoteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    if (! isNote (note))
        return {};
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

void MidiMappingService::sampleCached (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (slotMutex_);
    for (int note = 0; note < numNotes; ++note)
    {
        auto& slot = slots_[(size_t) note];
        if (! slot.occupied || slot.sample != nullptr || slot.file != file)
            continue;

        resolveSlotBuffer (note);
        if (slot.sample != nullptr)
            log (juce::String (tag) + "Late-resolved buffer for note " + juce::String (note) + ": " + file.getFileName());
    }
}

// MIDI learn ------------------------------------------------------------------------------------------------

void MidiMappingService::beginMidiLearnForFile (const juce::File& file)
{
    log (juce::String (tag) + "beginMidiLearnForFile: " + file.getFileName());
    learnTarget_ = file;
    learningForSMode_.store (false);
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

void MidiMappingService::endMidiLearn()
{
    log (juce::String (tag) + "endMidiLearn");
    learning_.store (false);
    learningForSMode_.store (false);
    learnTarget_ = juce::File();
}

void MidiMappingService::completeLearn (int note)
{
    if (learningForSMode_.load())
    {
        log (juce::String (tag) + "S-Mode MIDI learn: note " + juce::String (note) + " (" + getNoteName (note) + ")");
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
    if (! isNote (note))
        return;

    if (learning_.load())
    {
        VoiceEngine::Event event;
        event.type = VoiceEngine::EventType::learnNote;
        event.note = note;
        engine_.postEvent (std::move (event));
        return;
    }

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
        if (slot.occupied)
            command.slot = slot.sample;
        slotMutex_.unlock();
    }

    engine_.post (std::move (command));
}

void MidiMappingService::handleNoteOff (int, int note)
{
    if (! isNote (note) || (! sampleGate.load() && ! loopGate.load()))
        return;

    VoiceEngine::Command command;
    command.type = VoiceEngine::CommandType::noteOff;
    command.note = note;

    if (slotMutex_.try_lock())
    {
        command.slot = slots_[(size_t) note].sample;
        slotMutex_.unlock();
    }

    engine_.post (std::move (command));
}

// Playback and S-Mode ---------------------------------------------------------------------------------------

void MidiMappingService::playBufferDirect (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sourceSampleRate,
                                           float gain, bool loop)
{
    if (buffer == nullptr || buffer->getNumSamples() <= 0)
        return;

    releasePool_.keep (buffer);
    log ("[MidiMapping] playBufferDirect: samples=" + juce::String (buffer->getNumSamples()) + " looping="
         + (loop ? "YES" : "NO"));

    VoiceEngine::Command command;
    command.type = VoiceEngine::CommandType::playDirect;
    command.buffer = std::move (buffer);
    command.sourceSampleRate = sourceSampleRate;
    command.velocity = gain;
    command.loop = loop;
    engine_.post (std::move (command));
}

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
        sendSModeSnapshot();
        log (juce::String (tag) + "setSModeModel: wired to model with " + juce::String (model->getNumStems()) + " stems");
        return;
    }

    engine_.resetTransport();
    engine_.post (VoiceEngine::Command::of (VoiceEngine::CommandType::setSnapshot));
    log (juce::String (tag)
         + juce::String (juce::CharPointer_UTF8 ("setSModeModel(nullptr) \xe2\x80\x94 hard reset: voices killed, buffers released, transport stopped")));
}

void MidiMappingService::sendSModeSnapshot()
{
    auto snapshot = SModePlaybackSnapshot::capture (*smodeModel_);
    smodeRevision_ = smodeModel_->getRevision();

    for (const auto& stem : snapshot->stems)
        releasePool_.keep (stem.audio);
    releasePool_.keep (snapshot);

    VoiceEngine::Command command;
    command.type = VoiceEngine::CommandType::setSnapshot;
    command.snapshot = std::move (snapshot);
    engine_.post (std::move (command));
}

void MidiMappingService::refreshSModeSnapshotIfStale()
{
    if (smodeModel_ != nullptr && smodeModel_->getRevision() != smodeRevision_)
        sendSModeSnapshot();
}

void MidiMappingService::startTransport (double seconds)
{
    if (smodeModel_ == nullptr)
        return;

    refreshSModeSnapshotIfStale();
    const auto rate = smodeModel_->getSampleRate() > 0.0 ? smodeModel_->getSampleRate() : 44100.0;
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

    disconnectFromDeviceManager();
    deviceManager_ = deviceManager;
    deviceManager_->addMidiInputDeviceCallback ({}, this);
    player_.setSource (this);
    deviceManager_->addAudioCallback (&player_);
    log (juce::String (tag) + "Connected to AudioDeviceManager for MIDI input + audio output");
}

void MidiMappingService::disconnectFromDeviceManager()
{
    if (deviceManager_ == nullptr)
        return;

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

    const auto filter = channelFilter_.load();
    if (filter > 0 && message.getChannel() != filter)
        return;

    if (message.isNoteOn())
        handleNoteOn (message.getChannel(), message.getNoteNumber(), message.getFloatVelocity());
    else if (message.isNoteOff (true))
        handleNoteOff (message.getChannel(), message.getNoteNumber());
}

void MidiMappingService::setChannelFilter (int channel)
{
    channelFilter_.store (juce::jlimit (0, 16, channel));
    const auto stored = channelFilter_.load();
    log (juce::String (tag) + "Channel filter set to: " + (stored == 0 ? juce::String ("ALL") : juce::String (stored)));
}

// Computer keyboard -----------------------------------------------------------------------------------------

int MidiMappingService::noteForKeyCode (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    if (code <= 0 || code > 127)
        return -1;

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

    if (keyDown_[(size_t) note].exchange (true))
        return true; // the key's auto-repeat

    log (juce::String (tag) + "computer-keyboard keyDown note=" + juce::String (note) + " (dedup'd autorepeat)");
    handleNoteOn (1, note, keyboardVelocity);
    return true;
}

bool MidiMappingService::pollComputerKeyUps()
{
    if (! computerKeyboardEnabled.load())
        return false;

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
    installDecodedSamples();
    refreshSModeSnapshotIfStale();

    VoiceEngine::Event event;
    while (engine_.nextEvent (event))
    {
        if (! shutDown_.load())
            publishEvent (event);
        event = {};
    }
}

void MidiMappingService::publishEvent (VoiceEngine::Event& event)
{
    using Type = VoiceEngine::EventType;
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

        case Type::loopWrap:
            log ("[MidiMapping] LOOP WRAP at sample " + juce::String (event.samples));
            break;
    }
}

void MidiMappingService::publish (const juce::String& topic, const juce::var& payload)
{
    if (bus_ != nullptr)
        bus_->publish (topic.toStdString(), payload);
}

} // namespace tx5
