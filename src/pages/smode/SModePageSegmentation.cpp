/*
 * Cuts the stems into segments, gives segments MIDI notes, and clears or deletes them. Grid cuts
 * are computed and stored at once, while the transient analysis and the audibility scan run on a
 * detached worker that sees only data captured beforehand and posts its result back with
 * callAsync. A SegmentCutsGuard taken before the launch is compared when the result arrives, so
 * cuts or indices computed for an earlier state of a stem are not applied. Undo snapshots are
 * pushed before segments are changed, except in deleteSegmentOnLinkedStems, which pushes none.
 */
#include "pages/smode/SModePage.h"

#include "core/DetachedJobs.h"
#include "pages/smode/SModeSegmentation.h"
#include "separation/SModeService.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// The order matters: entry i is menu id i + 1, the first three pair with autoModeBeats at the same
// index, and the fourth is the transient mode. The button's text is compared with these strings,
// so that text is where the chosen mode is kept.
const char* const autoModes[] = { "Auto: Beat", "Auto: Bar", "Auto: 2-Bar", "Auto: Transient" };
// A bar counts as four beats, so "Auto: 2-Bar" is 8.0.
constexpr double autoModeBeats[] = { 1.0, 4.0, 8.0 };
// Matches none of the mode names, so runAutoSegmentMode does nothing while the mode button shows
// it.
const juce::String analyzingText ("Analyzing...");

} // namespace

void SModePage::setUpSegmentationControls()
{
    autoModeButton_.onClick = [this] { runAutoSegmentMode(); };
    // JUCE reports hovering and releasing as state changes too, so the handler continues only
    // while the button is down with the right mouse button held.
    autoModeButton_.onStateChange = [this]
    {
        if (! autoModeButton_.isDown() || ! juce::ModifierKeys::currentModifiers.isRightButtonDown())
            return;
        // The menu answers later, possibly after the page is deleted. The SafePointer then reads
        // null and the choice is ignored.
        juce::Component::SafePointer<SModePage> self (this);
        buildAutoSegmentMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&autoModeButton_),
                                              [self] (int id)
                                              {
                                                  if (self != nullptr)
                                                      self->autoSegmentMenuChosen (id);
                                              });
    };
    quickAssignButton_.onClick = [this]
    {
        juce::Component::SafePointer<SModePage> self (this);
        buildQuickAssignMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&quickAssignButton_),
                                              [self] (int id)
                                              {
                                                  if (self != nullptr)
                                                      self->startQuickAssign (id);
                                              });
    };
    clearAllButton_.onClick = [this] { clearAllSegments(); };
}

void SModePage::runAutoSegmentMode()
{
    // With "Auto: Bar" on the button, i = 1 matches and autoSegment gets 4.0. Text that matches no
    // mode starts nothing.
    const auto text = autoModeButton_.getButtonText();
    for (int i = 0; i < 3; ++i)
        if (text == autoModes[i])
            return autoSegment (autoModeBeats[i]);
    if (text == autoModes[3])
        autoSegmentTransient();
}

juce::PopupMenu SModePage::buildAutoSegmentMenu() const
{
    juce::PopupMenu menu;
    // Ids start at 1 because PopupMenu reports 0 when it is dismissed. The entry equal to the
    // button's text gets the tick.
    for (int i = 0; i < 4; ++i)
        menu.addItem (i + 1, autoModes[i], true, autoModeButton_.getButtonText() == autoModes[i]);
    return menu;
}

// Only changes the mode shown; the cutting waits for a click on the button. Id 3 picks
// autoModes[2], and 0 from a dismissed menu falls outside the range.
void SModePage::autoSegmentMenuChosen (int id)
{
    if (id >= 1 && id <= 4)
        autoModeButton_.setButtonText (autoModes[id - 1]);
}

// Each view keeps its own bpm, so a tempo used for cutting has to be copied into the views before
// their grid is drawn again.
void SModePage::repaintStemViews (double bpm)
{
    for (auto* view : stemWaveforms_)
    {
        view->bpm = bpm;
        view->repaint();
    }
}

// Gives the stems that an edit on one stem should reach. If stems 0, 2 and 3 take part, stem 2
// yields all three in ascending order, while stem 1 yields only itself. A stem that takes no part
// is returned without a range check, so callers must look it up before using it.
std::vector<int> SModePage::linkedTargets (int stem) const
{
    std::vector<int> targets;
    const auto* m = model();
    if (m == nullptr)
        return targets;
    if (! takesPart (stem))
        return { stem };
    for (int i = 0; i < m->getNumStems(); ++i)
        if (takesPart (i))
            targets.push_back (i);
    return targets;
}

// Replaces the segments of every stem with an even grid, whatever the link state, and assigns no
// notes.
void SModePage::autoSegment (double beatsPerSegment)
{
    auto* m = model();
    if (m == nullptr)
        return;

    auto bpm = m->bpm;
    // Without a tempo a cell has no length, so 120 is used. It is stored in the model as well, so
    // later steps work from the same tempo as these cuts.
    if (bpm <= 0.0)
    {
        bpm = 120.0;
        m->bpm = bpm;
        bpmLabel_.setText ("BPM: 120 (default)", juce::dontSendNotification);
    }
    const auto rate = m->sampleRate;
    // The first view's grid offset serves all stems, so their cuts start from the same place;
    // without views the grid starts at 0.
    const auto offset = SModeSegmentation::offsetSamples (stemWaveforms_.isEmpty() ? 0.0 : stemWaveforms_[0]->gridOffset, rate);

    m->pushUndo ("Auto-segment");
    // The length is computed once for all stems. A bar at 120 BPM, for example, lasts 4 * 60 / 120
    // = 2 seconds.
    const auto length = SModeSegmentation::cellLength (bpm, beatsPerSegment, rate);
    for (int stem = 0; stem < m->getNumStems(); ++stem)
    {
        // The old segments have to go first, or the new cuts would be added on top of them.
        m->clearSegments (stem);
        for (const auto& [start, end] : SModeSegmentation::gridCuts (m->stems[(size_t) stem].getNumSamples(), offset, length, false))
            m->addSegment (stem, start, end);
    }
    log (juce::String::fromUTF8 ("\xe2\x9c\x85 [SModePage] Auto-segment: ") + juce::String (beatsPerSegment) + " beats/seg at "
         + juce::String (bpm, 1) + " BPM");
    repaintStemViews (bpm);
}

// Clears the stems at once, analyses them on a worker and adds the cuts when the result comes
// back. Until then the stems show no segments from this step.
void SModePage::autoSegmentTransient()
{
    auto* m = model();
    if (m == nullptr)
        return;

    // Taken before the clearing, so the snapshot still has the old segments. The cuts added later
    // push no step of their own and belong to this one.
    m->pushUndo ("Auto-segment transient");
    // Carries one stem's work both ways: the mono mix goes in and the cuts come out.
    struct Job
    {
        int stem;
        std::vector<float> mono;
        std::vector<SModeSegmentation::Range> cuts;
    };
    // Shared so that the worker and the posted callback see the same jobs. The worker writes the
    // cuts and posts only afterwards, so the two don't touch the vector at the same time.
    auto jobs = std::make_shared<std::vector<Job>>();
    SegmentCutsGuard guard;
    for (int stem = 0; stem < m->getNumStems(); ++stem)
    {
        const auto& record = m->stems[(size_t) stem];
        // A stem without samples gets no job and keeps the segments it has.
        if (record.getNumSamples() <= 0)
            continue;
        jobs->push_back ({ stem, SModeSegmentation::monoMix (*record.audio), {} });
        m->clearSegments (stem);
        // Taken after clearSegments on purpose: the guard must remember the emptied stem, or the
        // clearing itself would count as a change and the result would be dropped.
        guard.take (*m, stem);
    }
    // Keeps a second analysis from being started with this button while the first one is running.
    autoModeButton_.setEnabled (false);
    autoModeButton_.setButtonText (analyzingText);

    juce::Component::SafePointer<SModePage> self (this);
    // The sample rate is copied into the lambda so that the worker need not read the model.
    runDetached (registry_, [self, jobs, guard, rate = m->sampleRate]
                 {
                     // One try spans the whole loop: if a stem fails, the cuts found before it
                     // remain, and that stem and those after it have none. The result is posted in
                     // either case.
                     try
                     {
                         for (auto& job : *jobs)
                         {
                             job.cuts = SModeSegmentation::transientCuts (job.mono, rate);
                             // Frees the mix as soon as its cuts are found, so memory use falls
                             // stem by stem.
                             job.mono = {};
                         }
                     }
                     catch (const std::exception& e)
                     {
                         log ("[SModePage] Transient analysis failed: " + juce::String (e.what()));
                     }
                     catch (...)
                     {
                         log ("[SModePage] Transient analysis failed");
                     }
                     juce::MessageManager::callAsync ([self, jobs, guard]
                                                      {
                                                          auto* model = self != nullptr ? self->model() : nullptr;
                                                          if (model == nullptr)
                                                              return;
                                                          int dropped = 0;
                                                          for (const auto& job : *jobs)
                                                          {
                                                              // An undo, a redo or an edit since the start: these cuts would overlap.
                                                              if (! guard.unchanged (*model, job.stem))
                                                              {
                                                                  // Only the changed stem is skipped; the other stems
                                                                  // still get their cuts.
                                                                  ++dropped;
                                                                  continue;
                                                              }
                                                              for (const auto& [start, end] : job.cuts)
                                                                  model->addSegment (job.stem, start, end);
                                                          }
                                                          self->autoModeButton_.setEnabled (true);
                                                          // The mode name has to come back, because
                                                          // runAutoSegmentMode reads the mode from this text.
                                                          self->autoModeButton_.setButtonText (autoModes[3]);
                                                          if (dropped > 0)
                                                              self->reportDroppedResult ("Auto-segment transient", dropped);
                                                          log (juce::String::fromUTF8 ("\xe2\x9c\x85 [SModePage] Auto-segment: spectral flux transient detection (async)"));
                                                          for (auto* view : self->stemWaveforms_)
                                                              view->repaint();
                                                      });
                 });
}

// Cuts the stem, and those linked with it, into grid cells and gives the audible cells consecutive
// notes, all at once and without a worker.
void SModePage::gridQuickAssign (int stem, double beatsPerCell)
{
    auto* m = model();
    if (m == nullptr)
        return;

    const auto rate = m->sampleRate;
    // The fallback of 120 serves this cut and the views only; unlike autoSegment, it is not
    // written to the model.
    const auto bpm = m->bpm > 0.0 ? m->bpm : 120.0;
    const auto length = SModeSegmentation::cellLength (bpm, beatsPerCell, rate);
    m->pushUndo ("Grid quick-assign");

    const auto targets = linkedTargets (stem);
    // The chosen stem's grid offset applies to all targets, so linked stems are cut at matching
    // places. A stem without a view uses 0.
    const auto offset = SModeSegmentation::offsetSamples (
        juce::isPositiveAndBelow (stem, stemWaveforms_.size()) ? stemWaveforms_[stem]->gridOffset : 0.0, rate);

    // One counter runs through all targets, so no note is handed out twice. If the first stem has
    // three audible cells, the next stem starts at firstNote + 3.
    int note = SModeSegmentation::firstNote;
    for (const int target : targets)
    {
        m->clearSegments (target);
        const auto* record = m->getStem (target);
        if (record == nullptr || record->getNumSamples() <= 0)
            continue;
        for (const auto& [start, end] : SModeSegmentation::gridCuts (record->getNumSamples(), offset, length, true))
        {
            const int index = m->addSegment (target, start, end);
            // A silent cell stays a segment but uses up no note. Once lastNote has been given out,
            // further cells are still added, just without a note.
            if (index >= 0 && note <= SModeSegmentation::lastNote && SModeSegmentation::isAudible (*record->audio, start, end))
                m->assignMidiNote (target, index, note++);
        }
    }
    log (juce::String::fromUTF8 ("\xe2\x9c\x85 [SModePage] Grid Quick Assign: ") + juce::String (beatsPerCell) + " beats at "
         + juce::String (bpm, 1) + " BPM on " + juce::String ((int) targets.size()) + " stems");
    repaintStemViews (bpm);
}

juce::PopupMenu SModePage::buildQuickAssignMenu() const
{
    juce::PopupMenu menu;
    // Id 1 means all stems and 10 + i means stem i; startQuickAssign subtracts the same 10, so the
    // two must change together.
    menu.addItem (1, "All Stems");
    menu.addSeparator();
    const auto* m = model();
    // Without a model the menu still lists one entry per view, under plain numbered names.
    const int count = m != nullptr ? m->getNumStems() : stemWaveforms_.size();
    for (int i = 0; i < count; ++i)
    {
        const auto* record = m != nullptr ? m->getStem (i) : nullptr;
        menu.addItem (10 + i, record != nullptr ? record->name : "Stem " + juce::String (i));
    }
    return menu;
}

void SModePage::reportDroppedResult (const juce::String& action, int stems)
{
    log ("[SModePage] " + action + " dropped on " + juce::String (stems) + " stems: their segments changed meanwhile");
    showStatusMessage ("Dropped: " + action + " (segments changed)");
}

// Gives notes to the segments that already exist, without cutting anything. The audibility scan
// runs on a worker, and applyQuickAssign stores the outcome.
void SModePage::startQuickAssign (int menuId)
{
    auto* m = model();
    if (menuId == 0 || m == nullptr)
        return;

    std::vector<int> chosen;
    if (menuId == 1)
    {
        // The exclusion flag counts only for "All Stems"; a stem picked by itself is scanned even
        // when excluded. A stem without a view counts as included.
        for (int i = 0; i < m->getNumStems(); ++i)
            if (! juce::isPositiveAndBelow (i, stemWaveforms_.size()) || ! stemWaveforms_[i]->quickAssignExcluded)
                chosen.push_back (i);
    }
    else
    {
        // Id 12 becomes stem 2. An index that getStem does not know is skipped below.
        chosen.push_back (menuId - 10);
    }

    // The stems' audio is shared and never changed in place: the worker reads it through these references.
    struct Scan
    {
        int stem = 0;
        int segment = 0;
        // Holding the shared pointer keeps the buffer alive even if the model lets go of it during
        // the scan.
        std::shared_ptr<const juce::AudioBuffer<float>> audio;
        juce::int64 start = 0, end = 0;
    };
    auto scans = std::make_shared<std::vector<Scan>>();
    SegmentCutsGuard guard;
    for (const int stem : chosen)
    {
        const auto* record = m->getStem (stem);
        if (record == nullptr)
            continue;
        // Taken in the same pass that records the segment indices, so the guard describes exactly
        // the state those indices refer to.
        guard.take (*m, stem);
        for (int k = 0; k < (int) record->segments.size(); ++k)
            scans->push_back ({ stem, k, record->audio, record->segments[(size_t) k].startSample, record->segments[(size_t) k].endSample });
    }

    quickAssignButton_.setEnabled (false);
    quickAssignButton_.setButtonText (analyzingText);

    juce::Component::SafePointer<SModePage> self (this);
    runDetached (registry_, [self, scans, guard]
                 {
                     // Keeps the order of the scans, stem by stem and segment by segment.
                     // applyQuickAssign numbers the notes in that order.
                     std::vector<std::pair<int, int>> audible;
                     for (const auto& scan : *scans)
                         if (scan.audio != nullptr && SModeSegmentation::isAudible (*scan.audio, scan.start, scan.end))
                             audible.emplace_back (scan.stem, scan.segment);
                     juce::MessageManager::callAsync ([self, audible = std::move (audible), guard]
                                                      {
                                                          if (self != nullptr)
                                                              self->applyQuickAssign (audible, guard);
                                                      });
                 });
}

// Takes the scan result whole or not at all: a single changed stem drops it for every stem,
// whereas the transient result is dropped stem by stem.
void SModePage::applyQuickAssign (const std::vector<std::pair<int, int>>& audible, const SegmentCutsGuard& cutsAtScan)
{
    auto* m = model();
    if (m == nullptr)
        return;

    // Done before the check, so the button is usable again after a dropped result too.
    quickAssignButton_.setEnabled (true);
    quickAssignButton_.setButtonText ("Quick Assign");
    if (const int changed = cutsAtScan.countChanged (*m); changed > 0)
    {
        // The result names segments by index: on changed segments it would note the wrong ones.
        reportDroppedResult ("Quick Assign", changed);
        return;
    }

    // Comes after the check, so a dropped result leaves no empty undo step.
    m->pushUndo ("Quick-assign MIDI notes");
    int note = SModeSegmentation::firstNote;
    for (const auto& [stem, segment] : audible)
    {
        // When the notes run out, this loop leaves the remaining segments as they are.
        if (note > SModeSegmentation::lastNote)
            break;
        m->assignMidiNote (stem, segment, note++);
    }
    log (juce::String::fromUTF8 ("\xe2\x9c\x85 [SModePage] Quick Assign: ") + juce::String ((int) audible.size()) + " segments assigned");
    for (auto* view : stemWaveforms_)
        view->repaint();
}

// Repeats a deletion on the other stems that take part. It does not remove the segment from the
// given stem itself, and if that stem takes no part, only its view is repainted.
void SModePage::deleteSegmentOnLinkedStems (int stem, int segment)
{
    auto* m = model();
    if (m == nullptr)
        return;
    if (! takesPart (stem))
    {
        if (juce::isPositiveAndBelow (stem, stemWaveforms_.size()))
            stemWaveforms_[stem]->repaint();
        return;
    }

    for (auto* view : stemWaveforms_)
    {
        const int other = view->getStemIndex();
        if (other == stem || ! takesPart (other))
            continue;
        const int before = m->getNumSegments (other);
        // Linked stems may have different numbers of segments: index 5 is ignored on a stem that
        // has three.
        if (segment >= 0 && segment < before)
        {
            const auto prefix = "[SMode] deleteSegment-linked stem=" + juce::String (other) + " segIdx=" + juce::String (segment);
            log (prefix + " before=" + juce::String (before));
            m->removeSegment (other, segment);
            log (prefix + " after=" + juce::String (m->getNumSegments (other)));
        }
        view->repaint();
    }
}

// Empties every stem, whatever the link state, under a single undo step.
void SModePage::clearAllSegments()
{
    auto* m = model();
    if (m == nullptr)
        return;
    m->pushUndo ("Clear all segments");
    for (int stem = 0; stem < m->getNumStems(); ++stem)
        m->clearSegments (stem);
    for (auto* view : stemWaveforms_)
        view->repaint();
}

} // namespace tx5
