// The service's note slots: placing, locking and restoring samples, and resolving their audio from the cache.

#include "core/midi/MidiMappingService.h"

namespace tx5
{

namespace
{
constexpr auto tag = "[MidiMappingService] ";

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

void MidiMappingService::setSamplePreviewCache (DecodedSampleSource* cache, const SampleSounds* sounds)
{
    // Leaves the old cache before taking the new one, so only one cache at a time reports to the
    // service. Slots that have audio keep it; the new cache is asked when a slot is next resolved.
    if (cache_ != nullptr)
        cache_->removeListener (this);

    cache_ = cache;
    sounds_ = sounds;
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
    // A decode still running for the old content carries the old number, so its result is turned
    // away when it arrives.
    ++slot.generation;
}

// The caller holds slotMutex_. The mutex is not recursive, so neither this method nor the helpers
// it calls may lock it again.
void MidiMappingService::placeFile (int note, const juce::File& file, bool locked)
{
    auto& slot = slots_[(size_t) note];
    slot.file = file;
    slot.sample.reset();
    // A missing file leaves the slot unoccupied and silent, but its path and lock stay, so the
    // note remains reserved for it.
    slot.occupied = file.existsAsFile();
    slot.locked = locked;
    // Must come before the resolve below, which stamps its decode job with the new number.
    ++slot.generation;
    resolveSlotBuffer (note);
}

std::shared_ptr<const SlotSample> MidiMappingService::makeSample (const juce::File& file,
                                                                  std::shared_ptr<const juce::AudioBuffer<float>> audio,
                                                                  double sampleRate)
{
    // A null sample is how a slot says it has no audio yet, so missing audio must not be wrapped
    // in an object.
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

// Without a sounds table, the sample's own file is what gets played.
juce::File MidiMappingService::soundOf (const juce::File& sample) const
{
    return sounds_ != nullptr ? sounds_->soundOf (sample) : sample;
}

// Fills the slot at once when the cache has the audio. Otherwise it asks the cache and the decode
// worker alike, and whichever is first fills the slot, through sampleCached() or
// installDecodedSamples(). The later one finds a sample in place and leaves it. The caller holds
// the slot lock.
void MidiMappingService::resolveSlotBuffer (int note)
{
    auto& slot = slots_[(size_t) note];
    if (! slot.occupied || cache_ == nullptr)
    {
        slot.sample.reset();
        return;
    }

    // The slot keeps the sample's path; its audio is the sample's sound.
    const auto sound = soundOf (slot.file);
    const auto shared = cache_->getSharedBuffer (sound);
    if (shared.buffer != nullptr)
    {
        // The sample is labelled with the slot's path and not the sound's, because that label is
        // the file path published with pad events.
        slot.sample = makeSample (slot.file, shared.buffer, shared.sampleRate);
        log (juce::String (tag) + "  Buffer resolved from cache: " + sound.getFileName());
        return;
    }

    juce::Array<juce::File> files;
    files.add (sound);
    cache_->queuePreload (files, true);
    log (juce::String (tag) + "  Requested preload: " + sound.getFileName());

    // Decoded on the worker, never under the slot lock: a page change must not stall pad presses.
    decodeWorker_.enqueue ({ note, sound, slot.generation });
}

// Placing the file again drops the old audio and raises the generation, so a decode of the earlier
// sound cannot land any more. Each slot keeps its lock flag, and it is silent until the new sound
// is resolved.
void MidiMappingService::soundChanged (const juce::File& sample)
{
    const std::lock_guard<std::mutex> lock (slotMutex_);
    for (int note = 0; note < numNotes; ++note)
        if (slots_[(size_t) note].occupied && slots_[(size_t) note].file == sample)
            placeFile (note, sample, slots_[(size_t) note].locked);
}

// Locks because it runs beside the message thread. A slot that the cache has filled in the
// meantime no longer needs the decode, even though its generation is the same.
bool MidiMappingService::isDecodeWanted (const SampleDecodeWorker::Job& job) const
{
    const std::lock_guard<std::mutex> lock (slotMutex_);
    const auto& slot = slots_[(size_t) job.note];
    // The job's file is the slot's sound (an edit, perhaps), not its path: the generation tells a changed slot.
    return slot.generation == job.generation && slot.sample == nullptr;
}

void MidiMappingService::installDecodedSamples()
{
    auto results = decodeWorker_.takeResults();
    // The timer comes here every 10 ms, so an idle tick leaves without touching the slot lock:
    // note handlers only try that lock, and one that finds it taken plays no slot sample.
    if (results.empty())
        return;

    using Outcome = SampleDecodeWorker::Outcome;
    const std::lock_guard<std::mutex> lock (slotMutex_);
    for (auto& result : results)
    {
        auto& slot = slots_[(size_t) result.job.note];
        // A job stamped 7 is dropped once the slot is at 8. The last test covers a sound that has
        // been replaced while the generation stood still.
        if (slot.generation != result.job.generation || slot.sample != nullptr || soundOf (slot.file) != result.job.file)
            continue; // the slot changed meanwhile, or the cache was faster

        const auto name = result.job.file.getFileName();
        // A sample that is too long or fails to load leaves the slot occupied without audio, so
        // sampleCached() can still fill it later.
        if (result.outcome == Outcome::tooLong)
        {
            log (juce::String (tag) + "  Sample too long, note stays silent: " + name + " ("
                 + juce::String (result.lengthSeconds, 1) + "s)");
            continue;
        }
        if (result.outcome != Outcome::decoded)
        {
            log (juce::String (tag) + "  Fallback load FAILED: " + name);
            continue;
        }

        slot.sample = makeSample (slot.file, std::move (result.audio), result.sampleRate);
        log (juce::String (tag) + "  Fallback load OK: " + name);
    }
}

void MidiMappingService::autoMapBrowserPage (const std::vector<juce::File>& files)
{
    log (juce::String (tag) + "autoMapBrowserPage: " + juce::String ((int) files.size()) + " samples");
    const std::lock_guard<std::mutex> lock (slotMutex_);

    // Gathered from all 128 slots, not just the browser's, so a file locked to note 90 is not
    // mapped a second time on the page.
    juce::Array<juce::File> lockedFiles;
    for (const auto& slot : slots_)
        if (slot.locked && slot.file.existsAsFile())
            lockedFiles.addIfNotAlreadyThere (slot.file);

    // Clears every unlocked browser note, including those the new page does not reach: with 5
    // files, 48 to 52 are filled and 53 to 67 stay empty.
    for (int note = firstBrowserNote; note < firstBrowserNote + numBrowserNotes; ++note)
        if (! slots_[(size_t) note].locked)
            clearSlot (slots_[(size_t) note]);

    const auto count = std::min ((int) files.size(), numBrowserNotes);
    for (int i = 0; i < count; ++i)
    {
        // The position on the page fixes the note, and a skipped one is not closed up. If the
        // fourth file is locked elsewhere, note 51 stays empty and the fifth file still goes to
        // 52. If note 50 is itself locked, the third file gets no note.
        const auto note = firstBrowserNote + i;
        if (slots_[(size_t) note].locked || lockedFiles.contains (files[(size_t) i]))
            continue;

        placeFile (note, files[(size_t) i], false);
    }
}

int MidiMappingService::registerSampleAtNextFreeNote (const juce::File& file)
{
    // Unused slots hold an empty file too, so an empty argument would match the first of them in
    // the search below.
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

    // Runs under the lock taken above. The note is returned even when the file is missing and the
    // slot stays silent.
    auto take = [&] (int note)
    {
        placeFile (note, file, false);
        log (juce::String (tag) + "Auto-registered " + file.getFileName() + " at note " + juce::String (note) + " ("
             + getNoteName (note) + ")");
        return note;
    };

    // Notes 48 to 67 are passed over even when free, because the next browser page would clear an
    // unlocked sample there.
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

    // A file is locked to one note at a time, so its earlier lock is cleared along with its slot.
    // Unlocked slots with the same file are left alone.
    for (int other = 0; other < numNotes; ++other)
    {
        auto& slot = slots_[(size_t) other];
        if (other != note && slot.locked && slot.file == file)
        {
            log (juce::String (tag) + "  Unlocking previous note " + juce::String (other));
            clearSlot (slot);
        }
    }

    // Replaces whatever the note held, even another locked file.
    placeFile (note, file, true);
}

void MidiMappingService::unlockNote (int note)
{
    if (! isNote (note))
        return;

    log (juce::String (tag) + "UNLOCK note " + juce::String (note));
    const std::lock_guard<std::mutex> lock (slotMutex_);
    // Empties the whole slot, not just the lock flag: the note is silent afterwards and free to be
    // given out again.
    clearSlot (slots_[(size_t) note]);
}

int MidiMappingService::getLockedNoteForFile (const juce::File& file) const
{
    const std::lock_guard<std::mutex> lock (slotMutex_);
    // Tests the lock and not occupied, so a locked file that is missing from disk is still found.
    for (int note = 0; note < numNotes; ++note)
        if (slots_[(size_t) note].locked && slots_[(size_t) note].file == file)
            return note;
    return -1;
}

int MidiMappingService::getNoteForFile (const juce::File& file) const
{
    // A slot can be restored as occupied with an empty path, which an empty argument would
    // otherwise match.
    if (file == juce::File())
        return -1;

    const std::lock_guard<std::mutex> lock (slotMutex_);
    // The lowest note wins when the file sits in several slots.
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
        // Shares the audio without copying it; the caller's pointer keeps it alive after the slot
        // has moved on. Without audio the buffer stays null and the rate keeps its default of
        // 44100.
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
            // A restored slot may have no path and could not be found again from saved state, so
            // it is left out. The 44100 stands in while no audio is there to give the real rate.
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
        // Set without looking at the disk, unlike placeFile(), so a restored sample plays even if
        // its file is gone. A null buffer leaves the slot silent, and no preload or decode is
        // requested for it here.
        slot.occupied = true;
        slot.locked = locked;
        // Turns away a decode that was still under way for the slot's previous content.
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
    // Integer division gives the octave and the remainder the name: 70 / 12 - 2 is 3 and 70 % 12
    // is 10, so note 70 is "A#3".
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

void MidiMappingService::sampleCached (const juce::File& file)
{
    const std::lock_guard<std::mutex> lock (slotMutex_);
    for (int note = 0; note < numNotes; ++note)
    {
        auto& slot = slots_[(size_t) note];
        // The cache reports the sound it loaded, which may be an edit, so it is compared with the
        // slot's sound and not its path. Slots that already have audio are left as they are.
        if (! slot.occupied || slot.sample != nullptr || soundOf (slot.file) != file)
            continue;

        resolveSlotBuffer (note);
        // Checked again because the cache may no longer hold the buffer; the call above has then
        // queued a new preload and decode.
        if (slot.sample != nullptr)
            log (juce::String (tag) + "Late-resolved buffer for note " + juce::String (note) + ": " + file.getFileName());
    }
}

} // namespace tx5
