/*
 * Analyses a list of files in the background and keeps one record per file. reset fills the
 * records, startBackgroundProcessing queues their indices, and startNextWorkers launches jobs that
 * run processBatchFile and store the outcome through applyAnalysis. Each job then posts
 * workerFinished to the message thread, which frees its slot and starts the next file. Records and
 * a generation counter share one mutex; raising the counter makes running jobs stale, so their
 * results are discarded. The remaining static functions prepare export items and readiness texts
 * from records.
 */
#include "pages/preview/PreviewBatch.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"
#include "pages/preview/SpectralColours.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

// Used both for the colour analysis and as the slice width stored in the record; the two must
// agree for colours to line up with time.
constexpr double sliceSeconds = 0.01;
} // namespace

PreviewBatch::PreviewBatch (EventBus* bus, ServiceRegistry* registry) : bus_ (bus), registry_ (registry) {}

// Clearing the flag keeps callbacks already posted from touching this object, and the new
// generation tells running workers to stop. They can outlive the batch because they hold the
// shared state through their own pointer.
PreviewBatch::~PreviewBatch()
{
    alive_->store (false);
    std::lock_guard<std::mutex> lock (shared_->mutex);
    ++shared_->generation;
}

// The generation and the records change under one lock, so an old worker can't write into the new
// records. running_ is left alone: old workers hold their slots until they report back.
void PreviewBatch::reset (const std::vector<juce::File>& files)
{
    {
        std::lock_guard<std::mutex> lock (shared_->mutex);
        ++shared_->generation;
        shared_->records.clear();
        for (const auto& file : files)
        {
            BatchFileState record;
            record.file = file;
            shared_->records.push_back (std::move (record));
        }
    }
    files_ = files;
    active_ = true;
    queue_.clear();
}

void PreviewBatch::startBackgroundProcessing()
{
    if (! active_ || files_.empty())
    {
        log ("[Preview] startBackgroundProcessing skipped: no batch");
        return;
    }
    queue_.clear();
    for (int i = 0; i < (int) files_.size(); ++i)
        queue_.push_back (i);
    startNextWorkers();
}

void PreviewBatch::clear()
{
    {
        std::lock_guard<std::mutex> lock (shared_->mutex);
        ++shared_->generation;
        shared_->records.clear();
    }
    files_.clear();
    queue_.clear();
    active_ = false;
}

int PreviewBatch::size() const
{
    std::lock_guard<std::mutex> lock (shared_->mutex);
    return (int) shared_->records.size();
}

// Returns a copy, so the caller can keep it without the lock; a bad index gives a default record
// with no file.
BatchFileState PreviewBatch::copyRecord (int index) const
{
    std::lock_guard<std::mutex> lock (shared_->mutex);
    if (index < 0 || index >= (int) shared_->records.size())
        return {};
    return shared_->records[(size_t) index];
}

std::vector<BatchFileState> PreviewBatch::copyRecords() const
{
    std::lock_guard<std::mutex> lock (shared_->mutex);
    return shared_->records;
}

// The edit runs while the mutex is held, and that mutex is not recursive, so it must not call back
// into size, copyRecord or other members that lock.
bool PreviewBatch::editRecord (int index, const std::function<void (BatchFileState&)>& edit)
{
    std::lock_guard<std::mutex> lock (shared_->mutex);
    if (index < 0 || index >= (int) shared_->records.size())
        return false;
    edit (shared_->records[(size_t) index]);
    return true;
}

// Holds the lock over the whole pass, so the batch can't change halfway; the limits on the
// callback are those of editRecord.
void PreviewBatch::editAll (const std::function<void (int, BatchFileState&)>& edit)
{
    std::lock_guard<std::mutex> lock (shared_->mutex);
    for (size_t i = 0; i < shared_->records.size(); ++i)
        edit ((int) i, shared_->records[i]);
}

// Failed files do not count as ready: 5 files with 4 complete and 1 failed read "5 files (4/5
// ready) [1 errors]".
juce::String PreviewBatch::infoText() const
{
    int total = 0, ready = 0, errors = 0;
    {
        std::lock_guard<std::mutex> lock (shared_->mutex);
        total = (int) shared_->records.size();
        for (const auto& r : shared_->records)
        {
            ready += r.processingStatus == BatchFileState::complete ? 1 : 0;
            errors += r.processingStatus == BatchFileState::failed ? 1 : 0;
        }
    }
    auto text = juce::String (total) + " files";
    if (ready < total)
        text << " (" << ready << "/" << total << " ready)";
    if (errors > 0)
        text << " [" << errors << " errors]";
    return text;
}

void PreviewBatch::startNextWorkers()
{
    while (running_ < maxConcurrentWorkers && ! queue_.empty())
    {
        const int index = queue_.front();
        queue_.pop_front();
        juce::File file;
        int generation = 0;
        {
            std::lock_guard<std::mutex> lock (shared_->mutex);
            // A queued index without a record is dropped before running_ is raised, so it takes no
            // slot.
            if (index >= (int) shared_->records.size())
                continue;
            shared_->records[(size_t) index].processingStatus = BatchFileState::processing;
            file = shared_->records[(size_t) index].file;
            // Read under the same lock as the file, so the worker is tied to the batch its file
            // came from.
            generation = shared_->generation;
        }
        ++running_;
        // The worker gets its own references to the shared state and the alive flag. It uses self
        // only inside the posted callback, after checking the flag.
        auto shared = shared_;
        auto alive = alive_;
        auto* self = this;
        runDetached (registry_, [shared, alive, self, bus = bus_, file, generation, index]
        {
            // A batch replaced, cleared or destroyed stops its workers.
            const auto stale = [&shared, generation]
            {
                std::lock_guard<std::mutex> lock (shared->mutex);
                return shared->generation != generation;
            };
            BatchAnalysis analysis;
            try
            {
                analysis = processBatchFile (file, bus, stale);
            }
            catch (const std::exception& e)
            {
                analysis = {};
                analysis.error = e.what();
            }
            catch (...)
            {
                analysis = {};
                analysis.error = "Unknown error";
            }
            {
                std::lock_guard<std::mutex> lock (shared->mutex);
                // Check and write share one lock; otherwise a reset between them could put this
                // result into another batch's record.
                if (shared->generation == generation && index < (int) shared->records.size())
                {
                    auto& record = shared->records[(size_t) index];
                    if (analysis.ok)
                    {
                        applyAnalysis (record, analysis);
                    }
                    else
                    {
                        record.errorMessage = analysis.error;
                        record.processingStatus = BatchFileState::failed;
                    }
                }
            }
            if (! analysis.ok)
                log ("[Preview] Batch file failed: " + file.getFileName() + " - " + analysis.error);
            // Posted for failed and stale workers too, because running_ is lowered only in
            // workerFinished; a missing call would lose a slot for good.
            juce::MessageManager::callAsync ([alive, self, generation, index]
            {
                // The batch is destroyed on the message thread, so the flag cannot change under this call.
                if (alive->load())
                    self->workerFinished (generation, index);
            });
        });
    }
}

// Frees the slot and refills it before looking at the generation, because slots belong to the
// object and not to a batch. If reset comes while two old workers run, the new batch can't start
// until one of them arrives here.
void PreviewBatch::workerFinished (int generation, int index)
{
    --running_;
    int current = 0;
    {
        std::lock_guard<std::mutex> lock (shared_->mutex);
        current = shared_->generation;
    }
    startNextWorkers();
    if (generation != current)
        return;
    if (queue_.empty() && running_ == 0)
        log ("[Preview] All batch files processed");
    // Also called for files that failed, so the listener must read the record's status.
    if (onFileAnalysed)
        onFileAnalysed (index);
}

// ok stays false until the last step, so each early return is a failure with its reason in error.
// Without a bus the tempo part is skipped, and colours and duration are still found.
BatchAnalysis PreviewBatch::processBatchFile (const juce::File& file, EventBus* bus, const std::function<bool()>& shouldStop)
{
    BatchAnalysis out;
    const auto stopped = [&shouldStop, &out]
    {
        // An empty shouldStop means the run can't be stopped; it is tested first because calling
        // an empty function throws.
        if (! shouldStop || ! shouldStop())
            return false;
        out.error = "Stopped";
        return true;
    };
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
    {
        out.error = "Failed to read audio file";
        return out;
    }
    out.sampleRate = reader->sampleRate;

    BPMResult tempo;
    if (bus != nullptr)
    {
        juce::AudioBuffer<float> mono;
        if (! readMonoSection (*reader, 0, reader->lengthInSamples, mono, DecodeBudget::loop(), file))
        {
            out.error = "Failed to read audio file";
            return out;
        }
        if (stopped())
            return out;

        BeatAnalysisService service (bus);
        service.initialise();
        tempo = service.detectBPM (mono, out.sampleRate);
        service.shutdown();
        // The default result's tempo is no detection: shown as failed, with no grid laid at it.
        if (! BeatAnalysisService::foundTempo (tempo))
        {
            log ("[Preview] Batch BPM detection failed: " + file.getFileName());
            tempo.bpm = 0.0f;
        }
    }
    else
    {
        log ("[Preview] WARNING: no event bus - batch file without tempo: " + file.getFileName());
    }

    // The colour walk gets shouldStop as well, and the check after it discards whatever it
    // returned if the batch went stale meanwhile.
    out.colours = spectralColours::analyse (*reader, sliceSeconds, shouldStop);
    if (stopped())
        return out;
    // The walk read the file to where its audio ends: the reader's length is what the file holds.
    out.duration = (double) reader->lengthInSamples / reader->sampleRate;
    if (reader->lengthInSamples <= 0)
    {
        out.error = "Failed to read audio file"; // no audio at all
        return out;
    }

    if (bus != nullptr)
    {
        // rebuildBeats takes no arguments, so tempo, length, downbeat and measure have to be set
        // before it.
        out.beatGrid.bpmResult = tempo;
        out.beatGrid.audioLengthSec = out.duration;
        out.beatGrid.downbeatTime = 0.0;
        out.beatGrid.beatsPerBar = 4;
        out.beatGrid.rebuildBeats();
        out.tempos.tempo1Bpm = tempo.dwtBPM;
        out.tempos.tempo1Confidence = tempo.dwtConfidence;
        // Without an LTE tempo the second candidate falls back to the overall tempo, and its
        // confidence switches with it so the pair stays matched.
        out.tempos.tempo2Bpm = tempo.lteBPM > 0.0f ? tempo.lteBPM : tempo.bpm;
        out.tempos.tempo2Confidence = tempo.lteBPM > 0.0f ? tempo.lteScore : tempo.confidence;
        // Set even when detection found no tempo; without a bus it stays false, so applyAnalysis
        // leaves the record open for a later tempo.
        out.tempoComplete = true;
    }
    out.ok = true;
    return out;
}

// Takes no lock itself: the worker calls it with the mutex held, and other callers must protect
// the record in the same way.
void PreviewBatch::applyAnalysis (BatchFileState& record, const BatchAnalysis& analysis)
{
    record.sampleRate = analysis.sampleRate;
    record.duration = analysis.duration;
    // A tempo the user set (or an earlier result) stays.
    if (! record.tempoComplete)
    {
        record.beatGrid = analysis.beatGrid;
        record.tempos = analysis.tempos;
        record.tempoComplete = analysis.tempoComplete;
    }
    record.spectralColours = analysis.colours;
    record.spectralSliceWidth = sliceSeconds;
    record.spectralColorsReady = ! analysis.colours.empty();
    record.processingStatus = BatchFileState::complete;
    record.hasSavedState = true;
    // A negative end stands for "up to the end" until the length is known: with a duration of
    // 12.5, both ends become 12.5.
    if (record.selectAllPending())
    {
        record.selectionEnd = analysis.duration;
        record.lockedSelectionEnd = analysis.duration;
    }
}

BatchExportItem PreviewBatch::makeItem (const BatchFileState& record, int index, const juce::File& exported, double speed)
{
    BatchExportItem item;
    item.exportedFile = exported;
    item.sourceFile = record.file;
    item.index = index;
    item.name = record.file.getFileNameWithoutExtension();
    item.beatGrid = record.beatGrid;
    item.beatGrid.selectionOffset = record.lockedSelectionStart;
    // Speeds within 0.01 of 1 count as unchanged, so 1.005 leaves the points unscaled.
    const bool scaled = std::abs (speed - 1.0) > 0.01;
    for (int i = 0; i < (int) record.slicePoints.size(); ++i)
    {
        // Erased entries are positions in the full slicePoints list, so the test uses i and not
        // the position in the item's shorter list.
        if (std::find (record.erasedSliceIndices.begin(), record.erasedSliceIndices.end(), i) != record.erasedSliceIndices.end())
            continue;
        // With a locked start of 2.0 and speed 2, a point at 6.0 becomes (6 - 2) / 2 = 2.0.
        const double relative = record.slicePoints[(size_t) i] - record.lockedSelectionStart;
        item.slicePoints.push_back (scaled ? relative / speed : relative);
    }
    // Decided after erased points are left out, so a record with all its points erased gets the
    // same mode as one without points.
    item.mode = item.slicePoints.empty() ? 3 : 4;
    return item;
}

// Looks at the step the user reached, not at processingStatus, so this count can differ from the
// one in infoText.
int PreviewBatch::countReady (const std::vector<BatchFileState>& records)
{
    int ready = 0;
    for (const auto& r : records)
        ready += (r.currentStep == 2 || r.currentStep == 3) ? 1 : 0;
    return ready;
}

juce::String PreviewBatch::notReadyMessage (int ready, int total)
{
    return juce::String (total - ready) + " file(s) have not reached Step 3 (Gate/Comp/Limit).\n\n"
           + "Please complete the workflow for all files before processing.\n\n" + "Files ready: " + juce::String (ready)
           + "/" + juce::String (total);
}

} // namespace tx5
