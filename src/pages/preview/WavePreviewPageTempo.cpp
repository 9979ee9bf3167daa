// The wave preview page's tempo detection: a background decode and analysis, applied back on the message thread.

#include "pages/preview/WavePreviewPage.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"
#include "core/ServiceRegistry.h"
#include "core/ThreadBoundary.h"
#include "pages/preview/OdfLoopSearch.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}
} // namespace

// Called on the message thread and returns before a tempo is known. A detached job decodes and
// asks the service, the service's answer starts a second job for the loop search, and that job
// posts applyDetectedTempo back. The load id travels through all of it, so an answer for an
// earlier file is dropped on arrival.
void WavePreviewPage::runBpmDetection (const juce::File& file)
{
    log ("[Preview] Starting ASYNC BPM detection for: " + file.getFileName());
    auto* service = findBeatAnalysisService();
    if (service == nullptr)
    {
        log ("[Preview] ERROR: BeatAnalysisService unavailable from ServiceRegistry - aborting BPM detection");
        return;
    }
    tempo_.bpmEditor.setText ("...", juce::dontSendNotification);

    // The jobs may outlive the page. The pointer becomes null when the page is destroyed, and it
    // is read solely inside the callbacks posted to the message thread.
    juce::Component::SafePointer<WavePreviewPage> page (this);
    const int loadId = loadId_;
    // The worker shares this value because it must not read the page's own loadId_. If load 7
    // starts while 6 is still decoding, the worker for 6 finds 7 here and stops before asking the
    // service.
    latestTempoRequest_->store (loadId);
    const auto path = file.getFullPathName();
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    // A decode that fails or a job that throws ends the detection without a tempo, so nothing waits for it.
    const auto failed = [page, loadId] (const juce::String&)
    {
        juce::MessageManager::callAsync ([page, loadId]
        {
            if (auto* p = page.getComponent())
                p->showTempoFailed (loadId);
        });
    };
    // The worker decodes and asks the service itself, so the cache key over the whole channel, the cache
    // read and the channel's copy stay off the message thread; the handle drops the request once the
    // service has shut down.
    runDetached (services_.registry, [owner = services_.registry, page, loadId, path, startMs, failed,
                                      requests = service->getRequestHandle(), latest = latestTempoRequest_]
    {
        runAtThreadBoundary ("[Preview]", "BPM background thread", [&]
        {
            // Shared ownership, because the result callback needs the samples after this job has
            // ended.
            auto audio = std::make_shared<juce::AudioBuffer<float>>();
            double rate = 0.0;
            const auto decoded = decodeForTempo (juce::File (path), *audio, rate);
            if (decoded == TempoDecode::noReader)
            {
                log ("[Preview] BPM background thread: ERROR - Could not create reader");
                juce::MessageManager::callAsync ([page, loadId]
                {
                    if (auto* p = page.getComponent())
                        p->showTempoError (loadId);
                });
                return;
            }
            if (decoded == TempoDecode::failed)
            {
                log ("[Preview] BPM background thread: ERROR - Could not decode " + juce::File (path).getFileName());
                failed ({});
                return;
            }
            if (latest->load() != loadId)
                return; // another file's tempo is asked for: this one would only queue before it

            // Frames over rate gives seconds: 441000 frames at 44100 Hz is 10. decodeForTempo
            // turns away a reader whose rate is zero or less before this division.
            const double duration = audio->getNumSamples() / rate;
            // The callback keeps the decoded audio for the onset-function loop search. It answers on the message
            // thread, so the search over the whole song, and the freeing of the song's buffer, go to a job.
            auto onResult = [owner, page, loadId, duration, startMs, audio, rate, failed] (BPMResult result) mutable
            {
                // Counted from the request, so the decode is included. The label in the log goes
                // by this time alone: 50 ms or more is written as a real scan.
                const double elapsed = juce::Time::getMillisecondCounterHiRes() - startMs;
                log ("[Preview] BPM result: " + juce::String (result.bpm, 2) + " conf=" + juce::String (result.confidence, 2) + " in "
                     + juce::String ((int) elapsed) + " ms" + (elapsed >= 50.0 ? " [REAL SCAN]" : " [CACHE HIT]"));
                // Must come before the loop search and the record, which both take this same
                // result.
                BeatAnalysisService::applyOctaveCorrection (result);
                // The audio and the result are moved into the job, so this callback is good for
                // one call.
                runDetached (owner, [page, loadId, duration, rate, failed, audio = std::move (audio),
                                     result = std::move (result)]() mutable
                {
                    runAtThreadBoundary ("[Preview]", "loop search", [&]
                    {
                        // The search reads both the result and the samples, so it has to finish
                        // before the audio is released and the result is moved into the record
                        // below.
                        auto odf = findOdfLoops (result, *audio, rate);
                        audio.reset();
                        TempoApplyRecord record { std::move (result), duration, std::move (odf) };
                        juce::MessageManager::callAsync ([page, loadId, record = std::move (record)]
                        {
                            if (auto* p = page.getComponent())
                                p->applyDetectedTempo (loadId, record);
                        });
                    }, failed);
                });
            };
            // The callback takes its share of the buffer along when it is moved in; this job's own
            // pointer keeps the samples alive during the call.
            if (! requests->detectBPMAsync (*audio, rate, std::move (onResult)))
                log ("[Preview] BPM background thread: BeatAnalysisService has shut down - no tempo");
        }, failed);
    });
}

// Runs on the worker and uses no page object, so it must not come to depend on page state. It
// tells a file that cannot be opened from one that opens but cannot be read through, since the
// caller reports the two differently.
WavePreviewPage::TempoDecode WavePreviewPage::decodeForTempo (const juce::File& file, juce::AudioBuffer<float>& audio,
                                                              double& rate)
{
    // When set, this hook replaces the whole decode, including the check of the sample rate.
    if (decodeForTempoForTests)
        return decodeForTempoForTests (file, audio, rate);
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return TempoDecode::noReader;
    // Set before reading, so the rate is filled in even when the outcome is failed.
    rate = reader->sampleRate;
    return readWholeFile (*reader, audio, DecodeBudget::loop(), file) ? TempoDecode::decoded : TempoDecode::failed;
}

// Returns null when there is no registry, so callers have to test the result as runBpmDetection
// does.
BeatAnalysisService* WavePreviewPage::findBeatAnalysisService() const
{
    auto* registry = services_.registry;
    return registry != nullptr ? registry->getAs<BeatAnalysisService> ("beatAnalysis") : nullptr;
}

void WavePreviewPage::showTempoError (int loadId)
{
    if (loadId == loadId_)
        tempo_.bpmEditor.setText ("ERR", juce::dontSendNotification);
}

// Ends the detection without a tempo but still marks it as finished, with 0 BPM, so that nothing
// goes on waiting. The flags are set before updateWorkflowState so that it sees the new state.
void WavePreviewPage::showTempoFailed (int loadId)
{
    if (loadId != loadId_)
        return;
    showNoTempo();
    tempoReady_ = true;
    detectedBpm_ = 0.0f;
    updateWorkflowState();
    repaint();
}

// Clears what an earlier tempo left in the grid, the editor, the three labels and the candidates.
// It leaves tempoReady_ and detectedBpm_ alone; both callers set those afterwards.
void WavePreviewPage::showNoTempo()
{
    // Zeroed before the rebuild, so the beats are not built again from the old tempo.
    currentBeatGrid_.bpmResult.bpm = 0.0f;
    currentBeatGrid_.rebuildBeats();
    tempo_.bpmEditor.setText ("--", juce::dontSendNotification);
    for (int i = 0; i < 3; ++i)
        tempo_.tempoLabels[(size_t) i]->setText ("Tempo " + juce::String (i + 1) + ": --", juce::dontSendNotification);
    tempoCandidates_ = {};
    log ("[Preview] BPM detection failed");
}

void WavePreviewPage::applyDetectedTempo (int loadId, const TempoApplyRecord& record)
{
    // Applied whether or not the page shows: a result dropped while minimised would leave TEMPO waiting.
    if (loadId != loadId_)
        return;

    // A value of zero or below means no usable tempo and leads to the same display as a failed
    // detection.
    const float tempo = tempoResultApply::applyToGrid (record, currentBeatGrid_, loopRanges_);
    if (tempo > 0.0f)
    {
        // The controls are set without notification, so showing a detected tempo does not set off
        // their change handlers as a user's edit would.
        tempo_.bpmEditor.setText (juce::String (tempo, 3), juce::dontSendNotification);
        tempo_.tempoSlider.setValue (tempo, juce::dontSendNotification);
        tempoCandidates_ = tempoResultApply::candidatesFor (record);
        if (record.result.ioiBPM > 160.0f)
            log ("[Preview] IOI octave correction: " + juce::String (record.result.ioiBPM, 2) + " -> "
                 + juce::String (tempoCandidates_.tempo3Bpm, 2));
        tempo_.tempoLabels[0]->setText (tempoResultApply::labelText (1, tempoCandidates_.tempo1Bpm, tempoCandidates_.tempo1Confidence),
                                  juce::dontSendNotification);
        tempo_.tempoLabels[1]->setText (tempoResultApply::labelText (2, tempoCandidates_.tempo2Bpm, tempoCandidates_.tempo2Confidence),
                                  juce::dontSendNotification);
        tempo_.tempoLabels[1]->setColour (juce::Label::textColourId, tempoResultApply::tempo2Colour (tempoCandidates_));
        tempo_.tempoLabels[2]->setText (tempoResultApply::labelText (3, tempoCandidates_.tempo3Bpm, tempoCandidates_.tempo3Confidence),
                                  juce::dontSendNotification);
        tempo_.tempoLabels[2]->setColour (juce::Label::textColourId, tempoResultApply::tempo3Colour (tempoCandidates_));
        // The overlay may not exist yet. When it does, it gets the updated grid and a range
        // covering the whole file.
        if (beatGridOverlay_ != nullptr)
        {
            beatGridOverlay_->setBeatGrid (currentBeatGrid_);
            beatGridOverlay_->setVisibleRange (0.0, record.durationSec);
        }
        if (! record.odf.loops.empty())
            log ("[Preview] Auto-loops populated: " + juce::String ((int) loopRanges_.size()) + " loops ready for Step 2");
    }
    else
    {
        showNoTempo();
    }

    // Reached with or without a tempo. The BPM is read back from the grid, so it must follow both
    // branches: after showNoTempo it is 0. The workflow update comes after both values are in
    // place.
    tempoReady_ = true;
    detectedBpm_ = currentBeatGrid_.bpmResult.bpm;
    log ("[Preview] Tempo detection COMPLETE: " + juce::String (detectedBpm_, 2) + " BPM");
    updateWorkflowState();
    repaint();
}

} // namespace tx5
