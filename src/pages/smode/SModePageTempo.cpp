// The S-mode page's tempo: detection on the drum stem, typed and tapped tempo, the grid lock, DAW sync and the grid division.

#include "pages/smode/SModePage.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "core/DetachedJobs.h"
#include "core/EventBus.h"

#include <cmath>
#include <vector>

namespace tx5
{

namespace
{
const juce::Colour tempoButton { 0xff21262d };
const juce::Colour lockedColour { 0xffb35900 };
const juce::Colour tapFlashColour { 0xff4a9d4a };
// A longer pause starts a new series. Taps exactly 2000 ms apart still count, so 60000 / 2000 = 30
// BPM is the slowest tempo that can be tapped, before the limits apply.
constexpr double tapResetMs = 2000.0;
// Eight taps span seven intervals, so the average follows a change of pace within a few beats.
constexpr size_t maxTaps = 8;
constexpr int tapFlashMs = 100;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String twoDecimals (double value)
{
    return juce::String (value, 2);
}
} // namespace

// Tempo detection -----------------------------------------------------------------------------------------

void SModePage::detectBpm()
{
    auto* m = model();
    if (m == nullptr)
        return;
    // A tempo the model already has is applied again rather than detected anew, which brings the
    // fields and views in line with it.
    if (m->bpm > 0.0)
    {
        log ("[SModePage] BPM restored from cache: " + twoDecimals (m->bpm));
        applyBpm (m->bpm);
        return;
    }

    // The first stem with "drum" in its name wins, in upper or lower case. Failing that, index 2
    // is taken if there are at least three stems, otherwise index 0; with no stems at all, the
    // lookup below finds nothing and the field shows N/A.
    int chosen = -1;
    for (int i = 0; i < m->getNumStems() && chosen < 0; ++i)
        if (m->stems[(size_t) i].name.containsIgnoreCase ("drum"))
            chosen = i;
    if (chosen < 0)
        chosen = m->getNumStems() >= 3 ? 2 : 0;

    const auto* stem = m->getStem (chosen);
    if (stem == nullptr || stem->getNumSamples() <= 0)
    {
        log ("[SModePage] No drum stem audio for BPM detection");
        bpmEditor_.setText ("N/A", juce::dontSendNotification);
        return;
    }
    log ("[SModePage] Running BPM detection on stem: " + stem->name + " (index " + juce::String (chosen) + ")");
    bpmEditor_.setText ("...", juce::dontSendNotification);

    // The stem audio is never changed in place: the shared buffer is the worker's copy.
    std::shared_ptr<const juce::AudioBuffer<float>> audio = stem->audio;
    const double rate = m->sampleRate;
    juce::Component::SafePointer<SModePage> self (this);
    runDetached (registry_, [self, audio, rate, chosen, bus = bus_]
                 {
                     if (bus == nullptr)
                         return;
                     BPMResult result;
                     try
                     {
                         // The service is created, used and shut down inside the job, so detection
                         // shares no analysis object with the page.
                         BeatAnalysisService analysis (bus);
                         analysis.initialise();
                         result = analysis.detectBPM (*audio, rate);
                         analysis.shutdown();
                     }
                     catch (const std::exception& e)
                     {
                         // The page still gets an answer: the empty result stands for 120.
                         log (juce::String ("[SModePage] BPM detection failed: ") + e.what());
                         result = {};
                     }
                     catch (...)
                     {
                         log ("[SModePage] BPM detection failed");
                         result = {};
                     }
                     juce::MessageManager::callAsync ([self, result, chosen, audio]
                                                      {
                                                          if (self != nullptr)
                                                              self->handleBpmResult (result, chosen, audio.get());
                                                      });
                 });
}

void SModePage::handleBpmResult (const BPMResult& result, int stem, const juce::AudioBuffer<float>* analysed)
{
    auto* m = model();
    if (m == nullptr)
        return;
    // The analysed buffer lives until this call, so no later song's stem can have its address.
    const auto* record = m->getStem (stem);
    // The index alone can't tell songs apart, since another song may have a stem in the same
    // place, so the buffer itself is compared.
    if (record == nullptr || record->audio.get() != analysed)
    {
        log ("[SModePage] BPM result dropped: it belongs to an earlier song");
        return;
    }
    const double bpm = result.bpm > 0.0 ? result.bpm : 120.0;
    log (juce::String::fromUTF8 ("\xe2\x9c\x85 [SModePage] BPM detected: ") + twoDecimals (bpm));
    applyBpm (bpm);
}

// Tempo ---------------------------------------------------------------------------------------------------

int SModePage::transposeSemitones (double bpm, double lockedBpm)
{
    // An octave is a doubling of tempo, twelve semitones. Locked at 120, a tempo of 240 gives +12
    // and 90 gives 12 * log2(0.75) = -4.98, rounded to -5. Both tempos must be above zero.
    return (int) std::round (12.0 * std::log2 (bpm / lockedBpm));
}

// Detected, typed, stepped, tapped and host tempos all end here. Unlocked, the new tempo goes to
// the model and the views and moves the grid. Locked, the grid stays and the tempo change becomes
// a pitch shift on the segments. Either way it pushes an undo step first if there is a model.
void SModePage::applyBpm (double bpm)
{
    auto* m = model();
    // The locked tempo is the divisor of the ratio, so a lock taken without a tempo falls back to
    // a plain tempo change.
    const bool transpose = gridLocked_ && lockedBpm_ > 0.0;
    if (m != nullptr)
        m->pushUndo (transpose ? "BPM transpose" : "BPM change");

    if (transpose)
    {
        const int semitones = transposeSemitones (bpm, lockedBpm_);
        log ("[SModePage] Grid LOCKED transpose: ratio=" + juce::String (bpm / lockedBpm_, 4) + " semitones="
             + juce::String (semitones));
        if (m != nullptr)
        {
            // Sets the same pitch on every segment, replacing any pitch set singly. The shift is
            // measured from the locked tempo, not the previous one, so repeated changes do not add
            // up.
            for (int s = 0; s < m->getNumStems(); ++s)
                for (int k = 0; k < m->getNumSegments (s); ++k)
                {
                    // The whole parameter set is read, changed and written back, which keeps the
                    // segment's other settings.
                    auto params = m->getSegmentParams (s, k);
                    params.pitchSemitones = semitones;
                    m->setSegmentParams (s, k, params);
                }
        }
        // Only the page's own tempo follows. The model's and the views' bpm keep their values,
        // because they define the locked grid.
        bpm_ = bpm;
        bpmEditor_.setText (twoDecimals (bpm), juce::dontSendNotification);
        // Going from 120 to 128 shows "BPM: 128.00 (T+1st)". Negative shifts bring their own sign
        // and zero has none.
        bpmLabel_.setText ("BPM: " + twoDecimals (bpm) + " (T" + (semitones > 0 ? "+" : "") + juce::String (semitones) + "st)",
                           juce::dontSendNotification);
        for (auto* view : stemWaveforms_)
            view->repaint();
        return;
    }

    bpm_ = bpm;
    bpmEditor_.setText (twoDecimals (bpm), juce::dontSendNotification);
    bpmLabel_.setText ("BPM: " + twoDecimals (bpm), juce::dontSendNotification);
    if (m != nullptr)
        m->bpm = bpm;
    for (auto* view : stemWaveforms_)
    {
        view->bpm = bpm;
        view->repaint();
    }
    log ("[SModePage] BPM applied: " + juce::String (bpm));
}

// The caller decides whether the step is allowed; the new tempo is not checked against the limits
// here.
void SModePage::stepTempo (double newBpm, bool allowed)
{
    if (allowed)
        applyBpm (newBpm);
}

void SModePage::applyTempoEntry()
{
    const auto text = bpmEditor_.getText().trim();
    // Signs, letters and commas are refused, so the "N/A" that detectBpm may leave in the field is
    // never read as a tempo.
    if (text.isEmpty() || ! text.containsOnly ("0123456789."))
        return;
    const double value = text.getDoubleValue();
    // Both limits are valid entries. A value outside them is ignored, whereas a tapped tempo is
    // pulled to the nearest limit.
    if (value >= minBpm && value <= maxBpm)
        applyBpm (value);
}

void SModePage::toggleGridLock()
{
    // Pushed before the flag flips, so the step is taken with the old lock state.
    if (auto* m = model())
        m->pushUndo ("Grid lock");
    gridLocked_ = ! gridLocked_;
    gridLockButton_.setButtonText (gridLocked_ ? "LOCKED" : "LOCK");
    gridLockButton_.setColour (juce::TextButton::buttonColourId, gridLocked_ ? lockedColour : tempoButton);
    // The tempo at the moment of locking becomes the reference for transposeSemitones. Unlocking
    // leaves it in place, which has no effect because applyBpm looks at gridLocked_ first.
    if (gridLocked_)
        lockedBpm_ = bpm_;
    log ("[SModePage] Grid lock: " + juce::String (gridLocked_ ? "LOCKED" : "UNLOCKED") + " at " + twoDecimals (lockedBpm_)
         + " BPM");
}

// Adds the tap to the caller's list and returns the average tempo, or 0.0 while there is only one
// tap to go by.
double SModePage::tempoFromTaps (std::vector<double>& tapTimes, double nowMs)
{
    if (! tapTimes.empty() && nowMs - tapTimes.back() > tapResetMs)
        tapTimes.clear();
    tapTimes.push_back (nowMs);
    // At most one tap is added per call, so removing the oldest one is enough to keep the limit.
    if (tapTimes.size() > maxTaps)
        tapTimes.erase (tapTimes.begin());
    if (tapTimes.size() < 2)
        return 0.0;
    // The first and last tap are enough for the average, as the times between cancel out. Taps at
    // 0, 500, 1000 and 1500 ms give 1500 / 3 = 500 ms, which is 120 BPM.
    const double interval = (tapTimes.back() - tapTimes.front()) / (double) (tapTimes.size() - 1);
    return juce::jlimit (minBpm, maxBpm, 60000.0 / interval);
}

void SModePage::tapTempo()
{
    const double tempo = tempoFromTaps (tapTimes_, juce::Time::getMillisecondCounterHiRes());
    // From the second tap of a series on, every tap applies a tempo at once. The first only
    // flashes the button.
    if (tempo > 0.0)
    {
        applyBpm (tempo);
        log ("[SModePage] Tap tempo: " + juce::String (tempo, 1) + " BPM (" + juce::String ((int) tapTimes_.size()) + " taps)");
    }
    tapButton_.setColour (juce::TextButton::buttonColourId, tapFlashColour);
    delayedCalls_.callAfter (tapFlashMs, [this] { tapButton_.setColour (juce::TextButton::buttonColourId, tempoButton); });
}

void SModePage::toggleDawTempoSync()
{
    const bool on = dawSyncToggle_.getToggleState();
    log ("[SModePage] DAW tempo sync: " + juce::String (on ? "ON" : "OFF"));
    auto* bus = bus_;
    if (bus == nullptr)
    {
        log ("[SModePage] DAW sync: no event bus!");
        return;
    }
    if (on)
    {
        // An earlier subscription is ended first, or each host tempo would be applied once per
        // handler.
        if (hostTempoSubscription_ != 0 && hostTempoBus_ != nullptr)
            hostTempoBus_->unsubscribe ("host.tempo", hostTempoSubscription_);
        // The bus is kept beside the id, because the id means something only to the bus that
        // issued it; unsubscribing goes there even if bus_ has changed.
        hostTempoBus_ = bus;
        hostTempoSubscription_ = bus->subscribe ("host.tempo", [this] (const juce::var& payload)
        {
            const double tempo = payload;
            log ("[SModePage] host.tempo received: " + juce::String (tempo, 3));
            // A void payload converts to 0 and is ignored, so it cannot wipe out the tempo.
            if (tempo > 0.0)
                applyBpm (tempo);
        });
        // Sent after subscribing, so that an answer given straight away finds the handler in
        // place.
        bus->publish ("host.tempo.request", juce::var());
        log ("[SModePage] DAW sync: subscribed to host.tempo, requested re-publish");
    }
    else if (hostTempoSubscription_ != 0)
    {
        if (hostTempoBus_ != nullptr)
            hostTempoBus_->unsubscribe ("host.tempo", hostTempoSubscription_);
        // Zero marks that there is no subscription, which is what both branches test.
        hostTempoSubscription_ = 0;
        hostTempoBus_ = nullptr;
    }
}

void SModePage::setGridDivision (int division)
{
    // Any other value, such as 0 or 3, becomes 4.
    if (division != 1 && division != 2 && division != 4 && division != 8 && division != 16)
        division = 4;
    // Both the field and the box have to match before the work is skipped. If only the box
    // differs, the code below corrects it without pushing an undo step.
    if (division == gridDivision_ && gridDivisionBox_.getSelectedId() == division)
        return;
    const bool changed = division != gridDivision_;
    if (changed)
    {
        if (auto* m = model())
            m->pushUndo ("Grid division");
    }
    gridDivision_ = division;
    for (auto* view : stemWaveforms_)
    {
        view->gridDivision = division;
        view->repaint();
    }
    // Set without a notification, so the box does not report this change as a new choice.
    gridDivisionBox_.setSelectedId (division, juce::dontSendNotification);
    if (changed)
        log ("[SModePage] Grid division set to 1/" + juce::String (division));
}

} // namespace tx5
