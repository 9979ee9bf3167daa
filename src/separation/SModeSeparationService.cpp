/*
 * Runs one song separation at a time on a worker thread and hands its outcome back to the message
 * thread. startSeparation raises running_ and launches run, which wraps separate so that a thrown
 * error still ends the job. The worker reports through post, and the last posted call of a job
 * lowers running_, so the flag outlasts the thread's real work until that call is delivered.
 * Cancelling only sets a flag that the runner can poll; the join then waits for the worker to
 * return.
 */
#include "separation/SModeSeparationService.h"

#include "core/EventBus.h"
#include "core/ThreadBoundary.h"
#include "separation/SModeLogText.h"
#include "separation/StemDiscovery.h"

namespace tx5
{

using smodeLog::write;

namespace
{
const juce::String tag = "[SModeSeparation] ";
} // namespace

SModeSeparationService::SModeSeparationService (EventBus* bus) : bus_ (bus), runnerFactory_ (makeFullSongJobRunner)
{
    // Here, not in the initialiser list: the weak-reference master is the last member to be constructed.
    self_ = this;
}

SModeSeparationService::~SModeSeparationService()
{
    // The worker's lambda holds a plain this, so the thread has to end before the members go.
    // After an earlier shutdown() worker_ is already null and the join does nothing.
    cancelAndJoin();
}

void SModeSeparationService::initialise()
{
    write (smodeLog::music() + tag + "=== initialise ===");
}

void SModeSeparationService::shutdown()
{
    write (smodeLog::music() + tag + "=== shutdown ===");
    cancelAndJoin();
}

void SModeSeparationService::cancelAndJoin()
{
    // Only the flag depends on running_. The join is done either way, because a thread whose final
    // call was already delivered still has to be joined before its std::thread is destroyed.
    if (running_)
    {
        write (smodeLog::music() + tag + "Cancel requested");
        cancelRequested_ = true;
    }
    joinWorker();
}

void SModeSeparationService::joinWorker()
{
    // Blocks the caller until the worker returns; null when no job was started or the last one was
    // already joined.
    if (worker_ != nullptr && worker_->joinable())
        worker_->join();
    worker_.reset();
}

void SModeSeparationService::post (std::function<void (SModeSeparationService&)> call)
{
    // The copy travels with the message and is resolved only on delivery, on the message thread,
    // so a call that outlives the service is dropped instead of reaching a dead pointer.
    auto weak = self_;
    juce::MessageManager::callAsync ([weak, call = std::move (call)] {
        if (auto* service = weak.get())
            call (*service);
    });
}

void SModeSeparationService::publish (const char* topic, const juce::var& payload)
{
    // Without a bus the events vanish, but the callers' state changes, such as lowering running_,
    // still take place.
    if (bus_ != nullptr)
        bus_->publish (topic, payload);
}

bool SModeSeparationService::startSeparation (const juce::File& song)
{
    if (running_)
    {
        write (smodeLog::failed() + tag + "Already separating, ignoring request");
        return false;
    }

    running_ = true;
    // A flag left over from an earlier cancel would otherwise end the new job as "Cancelled".
    cancelRequested_ = false;
    stemFiles.clear();

    write (smodeLog::music() + tag + "=== startSeparation ===");
    write (smodeLog::folder() + tag + "Source: " + song.getFullPathName());
    write (smodeLog::music() + tag + "Model: htdemucs.onnx (4 stems)");

    publish ("smode.separation.progress", 0);
    publish ("smode.separation.message", "Queued");

    // The previous job's result is already delivered; only its clean-up may still run.
    joinWorker();
    // Assigning over a std::thread that is still joinable would terminate the process, hence the
    // join just before. The song is captured by value because the caller's reference may be gone
    // while the worker runs.
    worker_ = std::make_unique<std::thread> ([this, song] { run (song); });
    return true;
}

void SModeSeparationService::run (const juce::File& song)
{
    // Whatever the separation throws ends the job as an error.
    runAtThreadBoundary ("[SModeSeparation]", "separation", [this, &song] { separate (song); },
                         [this] (const juce::String& error) {
                             // An exception thrown after a cancel request is reported as
                             // "Cancelled", not as a failure. Both texts go through postError,
                             // which is what lowers running_ on this path.
                             postError (cancelRequested_ ? juce::String ("Cancelled") : "Separation failed: " + error);
                         });
}

void SModeSeparationService::separate (const juce::File& song)
{
    write (smodeLog::music() + tag + "Background thread started");
    auto runner = runnerFactory_ (bus_, [this] { return cancelRequested_.load(); });

    SeparationRequest request;
    request.drumsOnly = false; // all four stems are needed
    request.onProgress = [this] (int percentage, const juce::String& text) {
        // The values are copied into the call, as the runner's text may not live until delivery.
        post ([percentage, text] (SModeSeparationService& s) {
            if (! s.running_)
                return;
            s.publish ("smode.separation.progress", percentage);
            s.publish ("smode.separation.message", text);
            write (smodeLog::music() + tag + "Progress: " + juce::String (percentage) + "% - " + text);
        });
    };

    write (smodeLog::music() + tag + "Calling FullSongService::separateDrums (all stems mode)...");
    const auto result = runner->separateDrums (song, request, "smode_");
    runner.reset();

    // Tested before result.error, so a cancelled job reads "Cancelled" whatever error the runner
    // returned. A cancel that arrives after this test no longer changes the outcome.
    if (cancelRequested_)
    {
        write (smodeLog::music() + tag + "Cancelled during separation");
        postError ("Cancelled");
        return;
    }
    if (result.error.isNotEmpty())
    {
        write (smodeLog::failed() + tag + "Separation failed: " + result.error);
        postError (result.error);
        return;
    }

    write (smodeLog::music() + tag + "Separation done, scanning for stem files...");
    write (smodeLog::folder() + tag + "Output dir: " + result.outputFolder.getFullPathName());
    const auto stems = collectStems (result);
    if (stems.isEmpty())
    {
        write (smodeLog::failed() + tag + "No stem files found in output");
        postError ("No stems produced");
        return;
    }

    write (smodeLog::done() + tag + "Found " + juce::String (stems.size()) + " stems:");
    juce::Array<juce::var> paths;
    for (const auto& stem : stems)
    {
        write ("   " + stem.getFileName());
        paths.add (stem.getFullPathName());
    }

    // State first, events second: a subscriber called from publish finds isRunning() false and
    // stemFiles filled, and may start the next job.
    post ([stems, paths] (SModeSeparationService& s) {
        s.running_ = false;
        s.stemFiles = stems;
        s.publish ("smode.separation.progress", 100);
        s.publish ("smode.separation.message", "Stems ready");
        s.publish ("smode.separation.complete", paths);
    });
}

// Falls back to a plain listing when no name matched but the drum stem exists on disk. With three
// unmatched files findStemFiles returns nothing, as it wants four, and the three are returned
// here; with a single file the result stays empty and separate reports "No stems produced".
juce::Array<juce::File> SModeSeparationService::collectStems (const SeparationResult& result) const
{
    auto stems = findStemFiles (result.outputFolder);
    if (! stems.isEmpty() || ! result.drumStem.existsAsFile())
        return stems;

    write (smodeLog::warning() + tag + "Only drums stem found, checking output dir more broadly...");
    const auto all = stemDiscovery::listAudioFilesBelow (result.outputFolder);
    write (smodeLog::music() + tag + "Found " + juce::String (all.size()) + " audio stem files total:");
    for (const auto& file : all)
        write ("   " + file.getFileName());
    return all.size() > 1 ? all : stems;
}

void SModeSeparationService::postError (const juce::String& error)
{
    // The flag drops before the event, so a handler of the error can start another separation at
    // once.
    post ([error] (SModeSeparationService& s) {
        s.running_ = false;
        s.publish ("smode.separation.error", error);
    });
}

// The result follows the order of stemNames(), not the folder's listing. A name without a file
// leaves no gap, so with one stem missing the later ones move up, and a position alone does not
// tell which stem it is.
juce::Array<juce::File> SModeSeparationService::findStemFiles (const juce::File& folder)
{
    write (smodeLog::music() + tag + "Scanning for stems in: " + folder.getFullPathName());
    const auto files = stemDiscovery::listAudioFilesBelow (folder);
    write (smodeLog::music() + tag + "Total audio stem files found: " + juce::String (files.size()));

    juce::Array<juce::File> found;
    for (const auto& name : stemDiscovery::stemNames())
    {
        // Aliases are tried in turn over the whole listing, so a "Melody" file wins over an
        // "Other" file even when it is listed later.
        juce::StringArray aliases { name };
        if (name == "Melody")
            aliases.add ("Other");

        juce::File match;
        for (const auto& alias : aliases)
        {
            for (const auto& file : files)
            {
                // A file already taken by an earlier name is not taken twice ("Song_Drums_Mix_Bass" is the bass).
                if (! found.contains (file) && stemDiscovery::nameMatches (file.getFileNameWithoutExtension(), alias))
                {
                    match = file;
                    break;
                }
            }
            if (match != juce::File())
                break;
        }

        // A default-constructed File stands for no match.
        if (match != juce::File())
        {
            found.add (match);
            write ("  " + smodeLog::done() + name + smodeLog::arrow() + match.getFileName());
        }
        else
        {
            write ("  " + smodeLog::failed() + name + smodeLog::dash() + "not found");
        }
    }

    // Applies only when not one name matched; a single match is enough to return the partial list
    // instead.
    if (found.isEmpty() && files.size() >= 4)
    {
        write (smodeLog::warning() + tag + "Name matching failed, using all " + juce::String (files.size()) + " files in order");
        return files;
    }
    return found;
}

} // namespace tx5
