/*
 * Runs one separation job at a time on a worker thread and hands its outcome back to the message
 * thread. A start call joins the previous thread, resets the shared fields, sets state_ to Running
 * and launches the worker. The worker gets a runner from runnerFactory_, passes it each song with
 * a request, stores files and texts under lock_, then sets the final state and posts the matching
 * event. The take functions copy the result out and turn Done back into Idle.
 */
#include "separation/FullSongSeparationService.h"

#include "core/EventBus.h"
#include "core/ThreadBoundary.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

} // namespace

FullSongSeparationService::FullSongSeparationService (EventBus* bus)
    : bus_ (bus),
      runnerFactory_ (makeFullSongJobRunner)
{
    // Here, not in the initialiser list: the weak-reference master is the last member to be constructed.
    self_ = this;
}

FullSongSeparationService::~FullSongSeparationService()
{
    log ("[FullSongSep] === dtor START ===");
    // The worker's lambdas capture this, so the thread has to end before any member is destroyed.
    cancelAndJoin();
    log ("[FullSongSep] === dtor END ===");
}

void FullSongSeparationService::initialise()
{
    log ("[FullSongSep] === initialise ===");
}

void FullSongSeparationService::shutdown()
{
    log ("[FullSongSep] === shutdown START ===");
    cancelAndJoin();
    log ("[FullSongSep] === shutdown END ===");
}

// Blocks until the worker has ended. The flag is only polled, by the runner through its callable
// and by the batch loop between songs, so the wait can last as long as the runner takes to notice
// it.
void FullSongSeparationService::cancelAndJoin()
{
    cancelRequested_ = true;
    joinWorker();
}

// Waits without asking the job to stop, so during a job it blocks until the job's normal end. It
// must not be called from the worker, which would then wait for itself.
void FullSongSeparationService::joinWorker()
{
    // A thread that has finished is still joinable, and destroying a joinable std::thread
    // terminates the process.
    if (worker_ != nullptr && worker_->joinable())
    {
        log ("[FullSongSep] joinWorker: waiting for worker to exit...");
        worker_->join();
        log ("[FullSongSep] joinWorker: worker joined");
    }
    worker_.reset();
}

void FullSongSeparationService::post (std::function<void (FullSongSeparationService&)> call)
{
    // The weak reference is copied now but tested on the message thread, when the call is
    // delivered.
    auto weak = self_;
    juce::MessageManager::callAsync ([weak, call = std::move (call)] {
        if (auto* service = weak.get())
            call (*service);
    });
}

void FullSongSeparationService::publish (const char* topic, const juce::var& payload)
{
    // Without a bus the jobs still run and keep their state; only the events are lost.
    if (bus_ != nullptr)
        bus_->publish (topic, payload);
}

bool FullSongSeparationService::startSeparation (const juce::File& song)
{
    log ("[FullSongSep] === startSeparation ===");
    log ("[FullSongSep]   source: " + song.getFullPathName());
    // Tested before joinWorker(), which would otherwise block the message thread until the running
    // job ended.
    if (state_ == State::Running)
    {
        log ("[FullSongSep]   ALREADY RUNNING - request ignored");
        return false;
    }
    // The final state is set before the worker has quite finished: it may still be posting its
    // event or releasing the runner. Joining here keeps two workers from overlapping.
    joinWorker();

    {
        // The old stem has to be cleared here, because the failure branch of separateSingle() sets
        // only the source and the error.
        const juce::ScopedLock sl (lock_);
        currentSource_ = song;
        statusMessage_ = "Starting separation...";
        resultSource_ = juce::File();
        resultDrumStem_ = juce::File();
        resultError_.clear();
    }
    // An earlier shutdown() leaves the flag set, and the new worker would take that as its own
    // cancellation.
    cancelRequested_ = false;
    singleResultConsumed_ = false;
    progress_ = 0;
    state_ = State::Running;

    // Queued before the worker exists, so these two events come ahead of any the worker posts.
    post ([] (FullSongSeparationService& s) {
        s.publish ("fullSong.separation.progress", 0);
        s.publish ("fullSong.separation.message", "Starting separation...");
    });
    worker_ = std::make_unique<std::thread> ([this, song] { runSingle (song); });
    log ("[FullSongSep]   worker thread launched");
    return true;
}

bool FullSongSeparationService::startBatchSeparation (const juce::Array<juce::File>& songs)
{
    log ("[FullSongSep] === startBatchSeparation === (" + juce::String (songs.size()) + " files)");
    // Refusing an empty list here means separateBatch() always has at least one song.
    if (songs.isEmpty())
    {
        log ("[FullSongSep]   empty source list - ignored");
        return false;
    }
    if (state_ == State::Running)
    {
        log ("[FullSongSep]   ALREADY RUNNING - request ignored");
        return false;
    }
    joinWorker();

    {
        const juce::ScopedLock sl (lock_);
        currentSource_ = songs.getFirst();
        statusMessage_ = "Starting batch separation...";
        resultSource_ = juce::File();
        resultDrumStem_ = juce::File();
        resultError_.clear();
        batchSources_ = songs;
        batchResults_.clear();
    }
    cancelRequested_ = false;
    // Marked as consumed so that a batch reaching Done is not taken for a single result, since
    // both kinds of job share state_.
    singleResultConsumed_ = true;
    batchResultConsumed_ = false;
    isBatch_ = true;
    batchIndex_ = 0;
    batchTotal_ = songs.size();
    progress_ = 0;
    state_ = State::Running;

    post ([] (FullSongSeparationService& s) {
        s.publish ("fullSong.separation.progress", 0);
        s.publish ("fullSong.separation.message", "Starting batch separation...");
    });
    worker_ = std::make_unique<std::thread> ([this, songs] { runBatch (songs); });
    log ("[FullSongSep]   batch worker thread launched");
    return true;
}

SeparationRequest FullSongSeparationService::makeRequest (std::function<void (int, const juce::String&)> onProgress) const
{
    SeparationRequest request;
    request.modelFileName = "htdemucs.onnx";
    request.sliceOptions = DrumSliceOptions();
    request.drumsOnly = true;
    // Read when the request is made, which a batch does once per song, so a change during a batch
    // applies from the next song on.
    request.wants808s = wants808s_;
    request.onProgress = std::move (onProgress);
    return request;
}

void FullSongSeparationService::reportProgress (int percentage, const juce::String& text)
{
    // Once a stop is requested, the stored percentage and text stay as they were.
    if (cancelRequested_)
        return;
    progress_ = percentage;
    {
        const juce::ScopedLock sl (lock_);
        statusMessage_ = text;
    }
    post ([percentage, text] (FullSongSeparationService& s) {
        // Tested again at delivery: if the worker posts 90 and sets Done before the message thread
        // gets here, the 90 is dropped and listeners go straight to the final 100.
        if (s.state_ != State::Running)
            return;
        s.publish ("fullSong.separation.progress", percentage);
        s.publish ("fullSong.separation.message", text);
    });
}

void FullSongSeparationService::runSingle (juce::File song)
{
    // An exception leaving a std::thread's function would terminate the process, so the job's body
    // runs inside this boundary and its error text goes to endWithException().
    runAtThreadBoundary ("[FullSongSep]", "[worker]", [this, &song] { separateSingle (song); },
                         [this, &song] (const juce::String& error) { endWithException (song, error); });
}

void FullSongSeparationService::runBatch (juce::Array<juce::File> songs)
{
    // The error is stored with an empty source, as it ends the whole batch and not one song.
    runAtThreadBoundary ("[FullSongSep]", "[batch worker]", [this, &songs] { separateBatch (songs); },
                         [this] (const juce::String& error) { endWithException ({}, error); });
}

void FullSongSeparationService::endWithException (const juce::File& song, const juce::String& exceptionText)
{
    singleResultConsumed_ = true;
    batchResultConsumed_ = true;
    // An exception after a stop request counts as the cancellation, so no error text is stored or
    // published.
    if (cancelRequested_)
    {
        state_ = State::Cancelled;
        post ([] (FullSongSeparationService& s) { s.publish ("fullSong.separation.cancelled", {}); });
        return;
    }

    const auto error = "Separation failed: " + exceptionText;
    {
        // Stored before state_ changes, so a reader that sees Failed also finds the error that
        // belongs to it.
        const juce::ScopedLock sl (lock_);
        resultSource_ = song;
        resultDrumStem_ = juce::File();
        resultError_ = error;
    }
    state_ = State::Failed;
    post ([error] (FullSongSeparationService& s) { s.publish ("fullSong.separation.error", error); });
}

void FullSongSeparationService::separateSingle (const juce::File& song)
{
    log ("[FullSongSep] [worker] thread started");
    auto runner = runnerFactory_ (bus_, [this] { return cancelRequested_.load(); });
    const auto request = makeRequest ([this] (int percentage, const juce::String& text) { reportProgress (percentage, text); });

    log ("[FullSongSep] [worker] calling FullSongService::separateDrums...");
    const auto result = runner->separateDrums (song, request, "fullSong_");
    log ("[FullSongSep] [worker] separateDrums returned");

    // Comes before the result is looked at, so a stem that was finished despite the stop request
    // is not offered.
    if (cancelRequested_)
    {
        log ("[FullSongSep] [worker] cancelled");
        state_ = State::Cancelled;
        singleResultConsumed_ = true;
        post ([] (FullSongSeparationService& s) { s.publish ("fullSong.separation.cancelled", {}); });
    }
    else if (result.error.isEmpty() && result.drumStem.existsAsFile())
    {
        // Success needs both an empty error and a stem that exists on disk.
        log ("[FullSongSep] [worker] SUCCESS - drum stem: " + result.drumStem.getFullPathName());
        {
            const juce::ScopedLock sl (lock_);
            resultSource_ = song;
            resultDrumStem_ = result.drumStem;
            resultError_.clear();
        }
        progress_ = 100;
        state_ = State::Done;
        singleResultConsumed_ = false;
        const auto path = result.drumStem.getFullPathName();
        post ([path] (FullSongSeparationService& s) {
            s.publish ("fullSong.separation.progress", 100);
            s.publish ("fullSong.separation.complete", path);
        });
    }
    else
    {
        // A runner that reports no error but leaves no file gets this fixed text, so a failure
        // always carries a message.
        const auto error = result.error.isNotEmpty() ? result.error : juce::String ("Drum stem file missing after separation");
        log ("[FullSongSep] [worker] FAILED: " + error);
        {
            const juce::ScopedLock sl (lock_);
            resultSource_ = song;
            resultError_ = error;
        }
        state_ = State::Failed;
        singleResultConsumed_ = true;
        post ([error] (FullSongSeparationService& s) { s.publish ("fullSong.separation.error", error); });
    }
    // Released on the worker thread, while the members its cancel callable reads still exist.
    runner.reset();
}

void FullSongSeparationService::separateBatch (const juce::Array<juce::File>& songs)
{
    const auto count = songs.size();
    log ("[FullSongSep] [batch worker] thread started, " + juce::String (count) + " files");
    auto runner = runnerFactory_ (bus_, [this] { return cancelRequested_.load(); });
    juce::Array<juce::File> stems;
    stems.ensureStorageAllocated (count);

    for (int i = 0; i < count && ! cancelRequested_; ++i)
    {
        const auto& song = songs.getReference (i);
        batchIndex_ = i;
        {
            const juce::ScopedLock sl (lock_);
            currentSource_ = song;
        }
        // batchIndex_ counts from 0 and the text from 1, so index 0 of 4 songs reads "File 1 of
        // 4".
        const auto message = "File " + juce::String (i + 1) + " of " + juce::String (count) + ": " + song.getFileName();
        post ([message] (FullSongSeparationService& s) {
            if (s.state_ == State::Running)
                s.publish ("fullSong.separation.message", message);
        });

        const auto request = makeRequest ([this, i, count] (int percentage, const juce::String& text) {
            // Gives each song an equal share of the bar: 50 percent of the second of 4 songs is
            // (50 + 100) / 4 = 37 in whole numbers.
            reportProgress ((percentage + 100 * i) / juce::jmax (count, 1), text);
        });
        log ("[FullSongSep] [batch worker] file " + juce::String (i + 1) + "/" + juce::String (count) + ": " + song.getFileName());
        // The index in the prefix tells songs of one batch apart, even when their file names are
        // equal.
        const auto result = runner->separateDrums (song, request, "batch_" + juce::String (i) + "_");
        if (cancelRequested_)
            break;

        // A failed song is logged and skipped, and the batch goes on. If the second of 3 songs
        // fails, the list holds 2 stems in input order and its index 1 belongs to the third song,
        // so positions don't match batchSources_.
        if (result.error.isNotEmpty() || ! result.drumStem.existsAsFile())
            log ("[FullSongSep] [batch worker] file " + juce::String (i + 1) + " FAILED: " + result.error);
        else
        {
            stems.add (result.drumStem);
            log ("[FullSongSep] [batch worker] file " + juce::String (i + 1) + " ok: " + result.drumStem.getFileName());
        }
    }
    runner.reset();

    // Stems already made are not stored after a cancellation; batchResults_ stays empty, as the
    // start left it.
    if (cancelRequested_)
    {
        log ("[FullSongSep] [batch worker] cancelled");
        state_ = State::Cancelled;
        batchResultConsumed_ = true;
        post ([] (FullSongSeparationService& s) { s.publish ("fullSong.separation.cancelled", {}); });
        return;
    }

    {
        const juce::ScopedLock sl (lock_);
        batchResults_ = stems;
    }
    progress_ = 100;
    // One stem is enough for Done; the batch fails only when no song produced any.
    if (stems.isEmpty())
    {
        log ("[FullSongSep] [batch worker] no stems produced");
        state_ = State::Failed;
        batchResultConsumed_ = true;
        post ([] (FullSongSeparationService& s) {
            s.publish ("fullSong.separation.error", "No drum stems were extracted from the batch.");
        });
        return;
    }

    state_ = State::Done;
    batchResultConsumed_ = false;
    log ("[FullSongSep] [batch worker] DONE - " + juce::String (stems.size()) + " stems extracted");
    juce::Array<juce::var> paths;
    for (const auto& stem : stems)
        paths.add (stem.getFullPathName());
    post ([paths] (FullSongSeparationService& s) {
        s.publish ("fullSong.separation.progress", 100);
        s.publish ("fullSong.separation.batch.complete", paths);
    });
}

// Copies the result without clearing it, so a second call returns the same values until another
// job replaces them.
FullSongSeparationService::SingleResult FullSongSeparationService::takeSingleResult()
{
    SingleResult result;
    {
        const juce::ScopedLock sl (lock_);
        result = { resultSource_, resultDrumStem_, resultError_ };
    }
    singleResultConsumed_ = true;
    auto done = State::Done;
    // Only Done becomes Idle: Failed and Cancelled stay readable, and a job that is running keeps
    // its state.
    state_.compare_exchange_strong (done, State::Idle);
    return result;
}

juce::Array<juce::File> FullSongSeparationService::takeBatchResults()
{
    juce::Array<juce::File> results;
    {
        const juce::ScopedLock sl (lock_);
        results = batchResults_;
    }
    batchResultConsumed_ = true;
    auto done = State::Done;
    state_.compare_exchange_strong (done, State::Idle);
    isBatch_ = false;
    return results;
}

bool FullSongSeparationService::hasPendingSingleResult() const
{
    // Failed jobs are not pending here; their text reaches listeners with the error event and
    // callers through takeSingleResult().
    return state_ == State::Done && ! singleResultConsumed_;
}

bool FullSongSeparationService::hasPendingBatchResult() const
{
    return isBatch_ && state_ == State::Done && ! batchResultConsumed_;
}

juce::Array<juce::File> FullSongSeparationService::getBatchSources() const
{
    const juce::ScopedLock sl (lock_);
    // The copy is made while the lock is held, so the caller gets a list that a later start cannot
    // change.
    return batchSources_;
}

juce::String FullSongSeparationService::getStatusMessage() const
{
    const juce::ScopedLock sl (lock_);
    return statusMessage_;
}

juce::File FullSongSeparationService::getCurrentSource() const
{
    const juce::ScopedLock sl (lock_);
    return currentSource_;
}

} // namespace tx5
