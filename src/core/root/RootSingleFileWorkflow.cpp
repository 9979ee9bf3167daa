/*
 * Takes audio exported from the preview through processing and on to the browser. An export is
 * combined with the preview's grid, slice points and selection into a plan, which sets up the
 * processing page and the job given to the coordinator. Progress, result, visualisation and error
 * payloads then come back through the handlers here. batchFinalActive_ decides whether a result
 * goes to the batch bookkeeping or is loaded into the browser as a single file.
 */
#include "core/root/RootComponent.h"

#include "audio/ProcessingCoordinatorService.h"
#include "core/ServiceRegistry.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Formats the points for the log with three decimals: 0.5 and 1.25 become "0.500, 1.250".
juce::String pointList (const GridSlicePoints& points)
{
    juce::StringArray texts;
    for (const auto point : points)
        texts.add (juce::String (point, 3));
    return texts.joinIntoString (", ");
}
} // namespace

// Looked up afresh on each call, not cached. Returns null without a registry, and callers must
// expect null when the service is not registered.
ProcessingCoordinatorService* RootComponent::processingCoordinator() const
{
    return registry_ != nullptr ? registry_->getAs<ProcessingCoordinatorService> ("processing.coordinator") : nullptr;
}

void RootComponent::onExportSelection (const juce::File& exported)
{
    log ("[TRACE] onExportSelection: " + exported.getFullPathName());

    processing_.reset();
    processing_.currentFile = exported;
    processing_.repaint();

    // Read again from the initial page at export time, so a mode changed since the file was picked
    // takes effect here.
    currentProcessMode_ = initial_.getProcessMode();

    auto input = readPreviewHandOff();
    input.drumStemFromSeparation = drumStemFromSeparation_;
    input.processMode = currentProcessMode_;
    const auto plan = planSliceHandOff (input);

    // The page was reset just above, so it takes the grid and the points.
    processing_.processingMode = plan.mode;
    processing_.beatGrid = input.beatGrid;
    // The page gets the converted points and the job gets jobSlicePoints. Outside grid slicing the
    // page is given no points.
    if (plan.mode == ProcessingCoordinatorService::gridSlice)
        processing_.gridSlicePoints = plan.convertedSlicePoints;

    log ("[TRACE] process mode " + juce::String (currentProcessMode_) + ", drum stem from separation "
         + (drumStemFromSeparation_ ? "YES" : "NO") + ", job mode " + juce::String (plan.mode));

    if (auto* coordinator = processingCoordinator())
    {
        // Having points is what selects the grid slice job, whatever plan.mode says. With no
        // points, the planned mode and grid are enqueued alone.
        if (! plan.jobSlicePoints.empty())
        {
            log ("[GRIDSLICE] " + juce::String ((int) plan.jobSlicePoints.size()) + " slice points, offset "
                 + juce::String (plan.jobGrid.selectionOffset, 3) + " s: " + pointList (plan.jobSlicePoints));
            coordinator->enqueue (exported, ProcessingCoordinatorService::gridSlice, plan.jobGrid, plan.jobSlicePoints);
        }
        else
        {
            coordinator->enqueue (exported, plan.mode, plan.jobGrid);
        }
    }
    else
    {
        log ("[MainWindow] ERROR: ProcessingCoordinatorService not registered - nothing enqueued");
    }

    // Reached even without a coordinator, in which case the page is shown with no job behind it.
    switchTo (processingPage);
}

void RootComponent::handleProcessingProgress (const juce::var& payload)
{
    // A payload without "pct" is dropped whole, so a "msg" sent on its own does not reach the
    // status text.
    if (! payload.isObject() || ! payload.hasProperty ("pct"))
        return;

    processing_.setProgress (static_cast<double> (payload["pct"]));
    if (payload.hasProperty ("msg"))
    {
        processing_.statusText = payload["msg"].toString();
        processing_.repaint();
    }
}

void RootComponent::handleProcessingResult (const juce::var& payload)
{
    // Payloads that are not objects yield an empty path and a BPM of 0.0. The empty path then
    // fails the absolute path check below.
    const auto outputPath = payload.isObject() ? payload["outputDir"].toString() : juce::String();
    const double bpm = payload.isObject() && payload.hasProperty ("bpm") ? static_cast<double> (payload["bpm"]) : 0.0;

    if (! juce::File::isAbsolutePath (outputPath))
    {
        log ("[MainWindow] processing.result without an output folder - staying on the processing page");
        return;
    }

    const juce::File outputDir (outputPath);
    // Batch results leave before the BPM and browser steps, so a file of a batch neither sets the
    // detected BPM nor loads its folder from here.
    if (batchFinalActive_)
    {
        onBatchFileProcessed (outputDir);
        return;
    }

    // A missing "bpm" reads as 0.0, so the browser keeps whatever BPM it has instead of being
    // given zero.
    if (bpm > 0.0)
    {
        log ("[MainWindow] Passing detected BPM to browser: " + juce::String (bpm, 2));
        browser_.setDetectedBPM (bpm);
    }

    // Installed before loadFolder, so the signal is not missed if the grid is ready before that
    // call returns. It clears itself after one use, so later folder loads do not force a switch to
    // the browser.
    browser_.onGridReady = [this, alive = alive_]
    {
        if (! alive->load())
            return;
        log ("[MainWindow] Browser grid ready - showing the browser");
        switchTo (browserPage);
        browser_.onGridReady = nullptr; // the browser calls a copy, so clearing it here is safe
    };
    log ("[MainWindow] Loading slices into the browser: " + outputDir.getFullPathName());
    browser_.loadFolder (outputDir, false);
}

void RootComponent::handleProcessingViz (const juce::var& payload)
{
    // Indexing a var that is not an object gives a void value, so such a payload has an empty type
    // and ends at the log line below.
    const auto type = payload["type"].toString();

    if (type == "phase_complete" && payload["phase"].toString() == "supervision")
    {
        log ("[MainWindow] Supervision complete");
        // The batch flag is tested when the event arrives, not when the delay ends. For a single
        // file this is a second way to the browser page, besides the grid-ready callback.
        if (! batchFinalActive_)
            delayedCalls_.callAfter (supervisionSwitchDelayMs, [this] { switchTo (browserPage); });
        return;
    }

    if (type == "peak_detected")
    {
        log ("[MainWindow] Peak at sample " + payload["sample_position"].toString() + " (" + payload["peak_count"].toString()
             + " peaks, onset " + payload["onset_time"].toString() + " s)");
        repaint();
        return;
    }

    log ("[MainWindow] processing.viz: " + type);
}

void RootComponent::handleProcessingError (const juce::var& payload)
{
    // A plain string payload is accepted as the message itself; its code is then logged as empty.
    const auto message = payload.isObject() ? payload["msg"].toString() : payload.toString();
    log ("[MainWindow] processing.error: " + payload["code"].toString() + " - " + message);

    // A failed batch file must not leave later single results routed to the batch bookkeeping.
    batchFinalActive_ = false;
    showWorkflowWarning ("Processing Failed", message);
}

// What the root component reads from and hands to the wave preview page.

void RootComponent::installPreviewCallbacks()
{
    preview_.onExportSelection = [this] (const juce::File& exported) { onExportSelection (exported); };
    preview_.onHome = [this] { switchTo (initialPage); };
    preview_.onBatchExport = [this] (const std::vector<WavePreviewPage::BatchExportItem>& items)
    {
        startBatchFinalProcessing (items);
    };
}

void RootComponent::openInPreview (const juce::File& file)
{
    preview_.loadFile (file);
}

// Copies the list because the preview takes a std::vector while the workflows pass a juce::Array.
void RootComponent::openAllInPreview (const juce::Array<juce::File>& files)
{
    preview_.loadMultipleFiles (std::vector<juce::File> (files.begin(), files.end()));
}

// Reads the grid, points, slice mode, selection start and speed together from the preview page.
// The caller adds the process mode and the stem origin before planning.
SliceHandOffInput RootComponent::readPreviewHandOff()
{
    SliceHandOffInput input;
    input.beatGrid = preview_.currentBeatGrid_;
    input.activeSlicePoints = preview_.getActiveSlicePoints();
    input.sliceModeAuto = preview_.sliceModeAuto_;
    // The export covers the whole file unless a selection is locked.
    const auto locked = preview_.selectionLocked_ && preview_.lockedSelectionEnd_ > preview_.lockedSelectionStart_;
    // A locked selection from 2.0 to 4.0 starts at 2.0. One from 2.0 to 2.0 has no length, so it
    // counts as unlocked and the start is 0.0.
    input.selectionStartSec = locked ? preview_.lockedSelectionStart_ : 0.0;
    input.tempoScale = preview_.getSpeedSlider().getValue();
    return input;
}

} // namespace tx5
