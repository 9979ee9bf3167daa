/*
 * Mixes triggered samples and the stem transport into audio blocks. Other threads post commands;
 * render() drains them first, so a note starts at the top of the block that picks it up, then adds
 * voices and transport onto what the buffer already holds. A note plays its segments from the
 * current snapshot or else the slot sample carried by the command, and each start takes a voice
 * from a fixed set. What happened goes back as events. The transport shares the snapshot but keeps
 * its own position, which reaches the other threads through atomics.
 */
#include "core/midi/VoiceEngine.h"

#include "core/MicroFade.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
// Only the first few wraps in the life of the process are reported.
std::atomic<int> loopWrapReports { 0 };
constexpr int maxLoopWrapReports = 3;

constexpr double defaultDocumentRate = 44100.0;
} // namespace

// Files each segment under its MIDI note, so a note-on finds its segments by index without a
// search. Segments with a note outside 0 to 127, including -1 for none, are left out, while their
// stem is still copied for the transport.
std::shared_ptr<const SModePlaybackSnapshot> SModePlaybackSnapshot::capture (const SModePlaybackSource& source)
{
    auto snapshot = std::make_shared<SModePlaybackSnapshot>();
    snapshot->sampleRate = source.getSampleRate();

    const auto numStems = source.getNumStems();
    snapshot->stems.resize ((size_t) std::max (0, numStems));

    for (int stemIndex = 0; stemIndex < numStems; ++stemIndex)
    {
        auto& stem = snapshot->stems[(size_t) stemIndex];
        stem.audio = source.getStemAudio (stemIndex);
        stem.gain = source.getStemGain (stemIndex);
        stem.audible = source.isStemAudible (stemIndex);
        // A cleared buffer holds only zeros, so rendering can skip mixing it while still advancing
        // through its length.
        stem.silent = stem.audio != nullptr && stem.audio->hasBeenCleared();

        for (int segmentIndex = 0; segmentIndex < source.getNumSegments (stemIndex); ++segmentIndex)
        {
            const auto segment = source.getPlaybackSegment (stemIndex, segmentIndex);
            if (segment.midiNote >= 0 && segment.midiNote < VoiceEngine::numNotes)
                snapshot->segmentsByNote[(size_t) segment.midiNote].push_back (
                    { stemIndex, segmentIndex, segment.startSample, segment.endSample, segment.loop });
        }
    }

    return snapshot;
}

VoiceEngine::VoiceEngine() = default;

bool VoiceEngine::post (Command command)
{
    return commands_.push (command);
}

bool VoiceEngine::postEvent (Event event)
{
    return events_.push (event);
}

bool VoiceEngine::nextEvent (Event& event)
{
    return events_.pop (event);
}

void VoiceEngine::startTransport (double positionSamples)
{
    // The position is stored before the flag, so a block that sees the flag also sees the position.
    pendingTransportStart_.store (positionSamples);
    publishedTransportPosition_.store (positionSamples);
    transportPlaying.store (true);
}

void VoiceEngine::stopTransport()
{
    transportPlaying.store (false);
}

// Storing -1 cancels a start the audio thread has not yet taken. transportPosition_ belongs to the
// audio thread, so it is zeroed there by the hardReset command and not here.
void VoiceEngine::resetTransport()
{
    transportPlaying.store (false);
    pendingTransportStart_.store (-1.0);
    publishedTransportPosition_.store (0.0);
    post (Command::of (CommandType::hardReset));
}

// Drains the queue in order while nothing renders. Snapshot and reset commands run as they would
// in render(); the others are discarded along with the references they carry.
void VoiceEngine::prepare (double sampleRate, int blockSize)
{
    deviceSampleRate_ = sampleRate > 0.0 ? sampleRate : 44100.0;
    blockSize_ = blockSize;
    for (auto& voice : voices_)
        voice.active = false;

    // Notes played while no device ran are stale now; the document and reset commands still apply.
    Command command;
    while (commands_.pop (command))
    {
        if (command.type == CommandType::setSnapshot || command.type == CommandType::hardReset)
            runCommand (command);
        command = {};
    }
}

// Drops the buffer references so the voices no longer keep that audio alive. The snapshot stays,
// so segments can be triggered again after the next prepare().
void VoiceEngine::release()
{
    for (auto& voice : voices_)
    {
        voice.active = false;
        voice.buffer.reset();
    }
}

// Commands run even when the block has no usable buffer, so the queue keeps draining and note-offs
// and resets still take effect.
void VoiceEngine::render (const juce::AudioSourceChannelInfo& info) noexcept
{
    Command command;
    while (commands_.pop (command))
        runCommand (command);

    if (info.buffer == nullptr || info.numSamples <= 0 || info.buffer->getNumChannels() == 0)
        return;

    renderVoices (info);
    renderTransport (info);
}

void VoiceEngine::runCommand (Command& command) noexcept
{
    switch (command.type)
    {
        case CommandType::noteOn:      noteOn (command); break;
        case CommandType::noteOff:     noteOff (command); break;
        case CommandType::playDirect:  playDirect (command); break;
        case CommandType::stopAll:     silenceAll(); break;
        // Voices hold their own reference to the stem audio, so those started from the previous
        // snapshot play on after the swap.
        case CommandType::setSnapshot: snapshot_ = std::move (command.snapshot); break;
        case CommandType::hardReset:
            for (auto& voice : voices_)
            {
                voice.active = false;
                voice.buffer.reset();
                voice.note = -1;
            }
            transportPosition_ = 0.0;
            break;
    }

    // Lets go of whatever the handler did not move out, so a used command holds no sample, buffer
    // or snapshot.
    command = {};
}

// Cuts the voices without a fade. Their buffers stay referenced until the voice is reused, reset
// or released.
void VoiceEngine::silenceAll() noexcept
{
    for (auto& voice : voices_)
        voice.active = false;
}

// Returns the first idle voice, or else takes one over. The voice still carries the values of its
// last use, so the caller must set every playback field before making it active.
VoiceEngine::Voice& VoiceEngine::allocateVoice() noexcept
{
    for (auto& voice : voices_)
        if (! voice.active)
            return voice;

    // Steal the voice that has played longest; ties keep the lower index.
    auto* chosen = &voices_[0];
    // Starts below zero so that a voice still at position 0 can be chosen. Positions count source
    // samples and return to 0 on a loop wrap, so a looping voice is ranked by its current pass.
    double largest = -1.0;
    for (auto& voice : voices_)
    {
        if (voice.buffer != nullptr && voice.position > largest)
        {
            largest = voice.position;
            chosen = &voice;
        }
    }

    chosen->active = false;
    return *chosen;
}

int VoiceEngine::countActiveVoices() const noexcept
{
    return (int) std::count_if (voices_.begin(), voices_.end(), [] (const Voice& voice) { return voice.active; });
}

// Looks for segments of the note first and uses the slot sample the command brought along only
// when there are none. Notes outside 0 to 127 are ignored, which also keeps the segment lookup
// within its array.
void VoiceEngine::noteOn (Command& command) noexcept
{
    const auto note = command.note;
    if (note < 0 || note >= numNotes)
        return;

    if (snapshot_ != nullptr && ! snapshot_->segmentsByNote[(size_t) note].empty())
    {
        // A note that has segments never falls back to its slot, even when none of them can sound.
        triggerSegments (note, command.velocity, snapshot_->segmentsByNote[(size_t) note]);
        return;
    }

    if (command.slot == nullptr || command.slot->audio == nullptr)
        return;

    // Read once, so the event reports the same mode that was acted on even if another thread
    // switches it meanwhile.
    const auto mono = monoMode.load();
    if (mono)
        silenceAll();

    const auto& sample = *command.slot;
    auto& voice = allocateVoice();
    voice.buffer = sample.audio;
    voice.offset = 0;
    voice.length = sample.audio->getNumSamples();
    voice.position = 0.0;
    // Source samples per output sample: a 44100 Hz sample on a 48000 Hz device advances by 0.91875
    // each step.
    voice.rate = sample.sampleRate / deviceSampleRate_;
    voice.gain = command.velocity;
    voice.note = note;
    voice.looping = loopGate.load();
    voice.silent = false;
    voice.active = true;

    Event event;
    event.type = EventType::padTriggered;
    event.note = note;
    // Uses the sample's own rate, so 22050 samples at 44100 Hz give 0.5 seconds; an empty sample
    // or an unset rate gives 1 second.
    event.durationSeconds = voice.length > 0 && sample.sampleRate > 0.0 ? (double) voice.length / sample.sampleRate : 1.0;
    // Counted after the voice became active, so the new voice is included.
    event.activeVoices = countActiveVoices();
    event.mono = mono;
    event.slot = std::move (command.slot);
    postEvent (std::move (event));
}

// Starts one voice for each playable segment of the note. Mono mode silences the older voices
// once, before the loop, so segments that share a note still sound together. With more playable
// segments than voices, the later ones take over voices started earlier in the same loop.
void VoiceEngine::triggerSegments (int note, float velocity, const std::vector<SModePlaybackSnapshot::SegmentRef>& segments) noexcept
{
    const auto& snapshot = *snapshot_;
    const auto documentRate = snapshot.sampleRate > 0.0 ? snapshot.sampleRate : defaultDocumentRate;

    if (monoMode.load())
        silenceAll();

    for (const auto& segment : segments)
    {
        if (segment.stemIndex < 0 || segment.stemIndex >= (int) snapshot.stems.size())
            continue;

        const auto& stem = snapshot.stems[(size_t) segment.stemIndex];
        if (segment.endSample - segment.startSample <= 0 || stem.audio == nullptr || stem.audio->getNumSamples() <= 0
            || ! stem.audible)
            continue;

        const auto stemLength = (juce::int64) stem.audio->getNumSamples();
        // Fits the range into the audio that exists: with a stem of 1000 samples, 900 to 1500
        // becomes 900 to 1000 and plays 100 samples, while 1200 to 1500 collapses to nothing and
        // is skipped. renderVoices() relies on this, since it checks positions against the range
        // and not against the buffer.
        const auto start = juce::jlimit<juce::int64> (0, stemLength, segment.startSample);
        const auto end = juce::jlimit<juce::int64> (start, stemLength, segment.endSample);
        const auto length = end - start;
        if (length <= 0)
            continue;

        auto& voice = allocateVoice();
        voice.buffer = stem.audio;
        voice.offset = start;
        voice.length = length;
        voice.position = 0.0;
        voice.rate = documentRate / deviceSampleRate_;
        voice.gain = velocity;
        voice.note = note;
        voice.looping = segment.loop;
        voice.silent = stem.silent;
        voice.active = true;

        Event event;
        event.type = EventType::segmentTriggered;
        event.note = note;
        event.stemIndex = segment.stemIndex;
        event.segmentIndex = segment.segmentIndex;
        event.durationSeconds = (double) length / documentRate;
        postEvent (std::move (event));
    }
}

// The two gates decide separately whether a release stops looping voices and one-shots; with both
// off, the note-off does nothing. An event goes out only if a voice actually stopped. It is a
// segment event for every segment the current snapshot has on that note, or a single pad event
// when it has none.
void VoiceEngine::noteOff (Command& command) noexcept
{
    const auto stopsOneShots = sampleGate.load();
    const auto stopsLoops = loopGate.load();
    if (! stopsOneShots && ! stopsLoops)
        return;

    bool stoppedAny = false;
    for (auto& voice : voices_)
    {
        // The gate is picked by how the voice was started, so with only loopGate on a looping
        // voice stops and a one-shot of the same note plays to its end.
        if (voice.active && voice.note == command.note && (voice.looping ? stopsLoops : stopsOneShots))
        {
            voice.active = false;
            stoppedAny = true;
        }
    }

    if (! stoppedAny)
        return;

    if (snapshot_ != nullptr && command.note >= 0 && command.note < numNotes
        && ! snapshot_->segmentsByNote[(size_t) command.note].empty())
    {
        for (const auto& segment : snapshot_->segmentsByNote[(size_t) command.note])
        {
            Event event;
            event.type = EventType::segmentStopped;
            event.note = command.note;
            event.stemIndex = segment.stemIndex;
            event.segmentIndex = segment.segmentIndex;
            postEvent (std::move (event));
        }
        return;
    }

    Event event;
    event.type = EventType::padStopped;
    event.note = command.note;
    event.slot = std::move (command.slot);
    postEvent (std::move (event));
}

// Plays a buffer that belongs to no note. Mono mode is not consulted, so other voices keep
// sounding unless one has to be taken over, and note -1 keeps note-offs for 0 to 127 from stopping
// it.
void VoiceEngine::playDirect (Command& command) noexcept
{
    if (command.buffer == nullptr || command.buffer->getNumSamples() <= 0)
        return;

    auto& voice = allocateVoice();
    // Read before the next line moves the buffer out of the command.
    voice.length = command.buffer->getNumSamples();
    voice.buffer = std::move (command.buffer);
    voice.offset = 0;
    voice.position = 0.0;
    voice.rate = command.sourceSampleRate / deviceSampleRate_;
    voice.gain = command.velocity;
    voice.note = -1;
    voice.looping = command.loop;
    voice.silent = false;
    voice.active = true;
}

// Adds each active voice to the block, reading between samples by linear interpolation and
// advancing by the voice's rate. A one-shot switches itself off at the end of its range and a loop
// starts over. Output channels beyond the second are left as they are.
void VoiceEngine::renderVoices (const juce::AudioSourceChannelInfo& info) noexcept
{
    auto& output = *info.buffer;
    auto* out0 = output.getWritePointer (0, info.startSample);
    auto* out1 = output.getNumChannels() > 1 ? output.getWritePointer (1, info.startSample) : nullptr;

    // Two milliseconds' worth of samples at the device rate, 96 at 48000 Hz, later compared with
    // the position in the source range.
    const auto fadeSamples = (juce::int64) (deviceSampleRate_ * 0.002);
    const auto fadeOn = microFadeEnabled.load();

    for (auto& voice : voices_)
    {
        if (! voice.active || voice.buffer == nullptr)
            continue;

        const auto length = voice.length;
        if (length <= 0)
        {
            voice.active = false;
            continue;
        }

        const auto& source = *voice.buffer;
        const auto* left = source.getReadPointer (0) + voice.offset;
        const auto* right = source.getNumChannels() > 1 ? source.getReadPointer (1) + voice.offset : left;
        // Fades need room for both ends without overlap: with 96 fade samples the range must be
        // longer than 192. Loops are not faded, as that would dip the level at each wrap.
        const auto faded = ! voice.looping && fadeOn && fadeSamples > 0 && length > 2 * fadeSamples;

        for (int i = 0; i < info.numSamples; ++i)
        {
            // Compared before it converts: a position past the 64-bit range (or NaN) would convert to garbage.
            if (! (voice.position >= 0.0 && voice.position < (double) length))
            {
                if (! voice.looping)
                {
                    voice.active = false;
                    break;
                }

                voice.position = 0.0;
                // The plain load stops the counter from growing once the limit is reached; the
                // fetch_add then settles which callers get the remaining reports if several
                // engines wrap at once.
                if (loopWrapReports.load (std::memory_order_relaxed) < maxLoopWrapReports
                    && loopWrapReports.fetch_add (1) < maxLoopWrapReports)
                {
                    Event event;
                    event.type = EventType::loopWrap;
                    event.samples = length;
                    postEvent (std::move (event));
                }
            }

            const auto k = (juce::int64) voice.position;
            if (! voice.silent)
            {
                // Stays on the last sample of the range, so interpolation never reads beyond it.
                // At position 2.25, samples of 0.4 and 0.8 at indices 2 and 3 give 0.5.
                const auto next = std::min (k + 1, length - 1);
                const auto frac = (float) (voice.position - (double) k);
                const auto l = left[k] + (left[next] - left[k]) * frac;
                const auto r = right[k] + (right[next] - right[k]) * frac;

                auto fade = 1.0f;
                if (faded)
                {
                    // With 96 fade samples, position 24 gives 0.25 on the way in; in a range of
                    // 1000, position 952 has 48 samples left and gives 0.5 on the way out.
                    if (voice.position < (double) fadeSamples)
                        fade = (float) (voice.position / (double) fadeSamples);
                    else if (voice.position > (double) (length - fadeSamples))
                        fade = juce::jlimit (0.0f, 1.0f, (float) (((double) length - voice.position) / (double) fadeSamples));
                }

                out0[i] += l * voice.gain * fade;
                if (out1 != nullptr)
                    out1[i] += r * voice.gain * fade;
            }

            // Advances for silent voices too, so they end or wrap when an audible one would.
            voice.position += voice.rate;
        }
    }
}

// Adds the audible stems from one shared position, then moves that position on by the block.
// Without a snapshot or a document rate it returns early, leaving the playing flag and any pending
// start in place until both are there.
void VoiceEngine::renderTransport (const juce::AudioSourceChannelInfo& info) noexcept
{
    if (! transportPlaying.load() || snapshot_ == nullptr || snapshot_->sampleRate <= 0.0)
        return;

    // Taking the value and putting back -1 in one step makes each start request apply once; later
    // blocks carry on from transportPosition_.
    const auto pendingStart = pendingTransportStart_.exchange (-1.0);
    if (pendingStart >= 0.0)
        transportPosition_ = pendingStart;

    auto& output = *info.buffer;
    auto* out0 = output.getWritePointer (0, info.startSample);
    auto* out1 = output.getNumChannels() > 1 ? output.getWritePointer (1, info.startSample) : nullptr;

    const auto ratio = snapshot_->sampleRate / deviceSampleRate_;
    const auto start = transportPosition_;
    const auto n = info.numSamples;
    juce::int64 longest = 0;

    for (const auto& stem : snapshot_->stems)
    {
        if (stem.audio == nullptr || ! stem.audible || stem.audio->getNumSamples() <= 0)
            continue;

        const auto& audio = *stem.audio;
        const auto stemLength = (juce::int64) audio.getNumSamples();
        // Measured before silent stems are skipped, so a cleared stem still keeps the transport
        // running for its length. Muted stems do not count.
        longest = std::max (longest, stemLength);
        if (stem.silent)
            continue;

        const auto* c0 = audio.getReadPointer (0);
        const auto* c1 = audio.getNumChannels() > 1 ? audio.getReadPointer (1) : c0;

        for (int j = 0; j < n; ++j)
        {
            // Worked out from the block start for each sample, so rounding errors do not add up
            // and all stems stay aligned. The fraction is cut off, not interpolated: start 10 with
            // ratio 0.5 gives 11.5 at j = 3 and reads index 11.
            const auto position = (double) j * ratio + start;
            if (! (position < (double) stemLength))
                break;
            const auto index = (juce::int64) position;

            out0[j] += stem.gain * c0[index];
            if (out1 != nullptr)
                out1[j] += stem.gain * c1[index];
        }
    }

    // Where the next block begins: 512 output samples at 44100 over 48000 move the position on by
    // 470.4.
    const auto end = (double) n * ratio + start;
    if (end < (double) longest)
    {
        transportPosition_ = end;
    }
    else if (transportLooping.load())
    {
        // Keeps the overshoot, so an end of 1010 in a length of 1000 continues at 10. With nothing
        // audible the length is 0, and the check avoids a division by zero that would give NaN.
        transportPosition_ = longest > 0 ? std::fmod (end, (double) longest) : 0.0;
    }
    else
    {
        // The position stays where this block started.
        transportPlaying.store (false);
        postEvent (Event::of (EventType::transportStopped));
    }

    // Published once per block, after any wrap, so other threads never read the audio thread's own
    // non-atomic position.
    publishedTransportPosition_.store (transportPosition_);
}

} // namespace tx5
