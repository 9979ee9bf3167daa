#pragma once

#include "audio/BeatGridInfo.h"
#include "audio/PreSliceParams.h"
#include "pages/preview/TempoResultApply.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tx5
{

class ServiceRegistry;

class EventBus;

/** One batch file's state on the wave preview page: its analysis and, once the user left it, the page's
    state for it. No decoded audio: restoring reads the file again. */
struct BatchFileState
{
    enum Status
    {
        idle = 0,
        processing = 1,
        complete = 2,
        failed = 3
    };

    juce::File file;
    bool hasSavedState = false;
    double sampleRate = 44100.0;
    double duration = 0.0;
    double selectionStart = 0.0, selectionEnd = 0.0;
    double lockedSelectionStart = 0.0, lockedSelectionEnd = 0.0;
    bool selectionLocked = false;
    BeatGridInfo beatGrid;
    TempoCandidates tempos;
    bool tempoComplete = false;
    bool gridLocked = false;
    std::vector<std::pair<double, double>> loopRanges;
    std::vector<juce::Colour> spectralColours;
    double spectralSliceWidth = 0.01;
    bool spectralColorsReady = false;
    PreSliceParams preSliceParams;
    bool hasProcessedAudio = false;
    int presetId = 0;
    std::vector<double> slicePoints;
    std::vector<int> erasedSliceIndices;
    bool sliceModeAuto = true;
    int granularityIndex = 2;
    int currentStep = 0;
    float zoomLevel = 1.0f;
    double zoomAnchorTime = 0.0;
    int processingStatus = idle;
    juce::String errorMessage;

    /** A "Select All (All Songs)" that waits for this file's duration. */
    bool selectAllPending() const noexcept { return selectionLocked && selectionEnd < 0.0; }
};

/** One file of a batch handed to the root component for slicing. */
struct BatchExportItem
{
    juce::File exportedFile;
    juce::File sourceFile;
    int index = 0;
    juce::String name;
    BeatGridInfo beatGrid;
    std::vector<double> slicePoints;
    int mode = 3;
};

/** What a batch worker found for one file. */
struct BatchAnalysis
{
    bool ok = false;
    juce::String error;
    double sampleRate = 44100.0;
    double duration = 0.0;
    BeatGridInfo beatGrid;
    TempoCandidates tempos;
    bool tempoComplete = false;
    std::vector<juce::Colour> colours;
};

/** The wave preview page's batch: one record per file and a bounded set of analysis workers. The records
    sit behind one mutex; everything else is message thread. A worker's result reaches the records and then
    onFileAnalysed only while the batch it was started for is still the current one and this object lives. */
class PreviewBatch
{
public:
    /** Workers running at once; the rest wait in order. */
    static constexpr int maxConcurrentWorkers = 2;

    /** Its workers analyse with the bus and belong to the registry. */
    PreviewBatch (EventBus* bus, ServiceRegistry* registry);
    ~PreviewBatch();

    /** Message thread, with the index of a file of the current batch whose worker ended. */
    std::function<void (int index)> onFileAnalysed;

    /** Replaces the batch with fresh records; the earlier batch's running workers' results are dropped. */
    void reset (const std::vector<juce::File>& files);
    /** Queues every file's analysis; at most maxConcurrentWorkers run at once. */
    void startBackgroundProcessing();
    /** Drops the batch. */
    void clear();

    bool isActive() const noexcept { return active_; }
    int size() const;
    const std::vector<juce::File>& files() const noexcept { return files_; }
    int runningWorkers() const noexcept { return running_; }

    BatchFileState copyRecord (int index) const;
    std::vector<BatchFileState> copyRecords() const;
    /** Runs edit on the record under the lock; false for an invalid index. */
    bool editRecord (int index, const std::function<void (BatchFileState&)>& edit);
    void editAll (const std::function<void (int, BatchFileState&)>& edit);

    /** "5 files (3/5 ready) [1 errors]". */
    juce::String infoText() const;

    /** Decodes the file and finds its tempo (with a private service on the bus, when there is one), its
        colours and its duration, as far as its audio really goes. Gives up, not ok, once shouldStop says so.
        Any thread. */
    static BatchAnalysis processBatchFile (const juce::File& file, EventBus* bus, const std::function<bool()>& shouldStop = {});
    /** Writes a finished analysis into a record: the audio's facts always, the grid and tempos only where
        no tempo is set yet, and completes a pending Select All. */
    static void applyAnalysis (BatchFileState& record, const BatchAnalysis& analysis);
    /** The file's item: points not erased, relative to its locked start, divided by speed when it is not 1. */
    static BatchExportItem makeItem (const BatchFileState& record, int index, const juce::File& exported, double speed);
    /** Records in PROCESS or SLICE. */
    static int countReady (const std::vector<BatchFileState>& records);
    /** The "Not All Files Ready" text. */
    static juce::String notReadyMessage (int ready, int total);

private:
    EventBus* const bus_;
    ServiceRegistry* const registry_;

    struct Shared
    {
        std::mutex mutex;
        std::vector<BatchFileState> records;
        int generation = 0;
    };

    void startNextWorkers();
    void workerFinished (int generation, int index);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<juce::File> files_;
    std::deque<int> queue_;
    int running_ = 0;
    bool active_ = false;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>> (true);
};

} // namespace tx5
