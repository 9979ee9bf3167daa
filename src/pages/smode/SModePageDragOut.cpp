/*
 * Exports stem segments as WAV files and hands them to the system's file drag. Each drag runs in
 * three stages: the audio is copied from the model on the message thread, a detached job writes
 * the files, and a message posted back starts the drag. The job works on its own captured values
 * and does not read the model. The page may be gone before the job ends, so the last stage goes
 * through a SafePointer and does nothing if the page no longer exists.
 */
#include "pages/smode/SModePage.h"

#include "audio/SequencerAudioSource.h"
#include "core/AudioFiles.h"
#include "core/DetachedJobs.h"
#include "core/platform/ExternalFileDrag.h"
#include "core/platform/UserFolders.h"
#include "separation/SModeService.h"

#include <cstdio>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// At 44100 Hz, 2 ms comes to 88 samples at each end of the segment.
constexpr double dragFadeMs = 2.0;
constexpr int dragBits = 24;

// One segment ready for writing. It is filled on the message thread and then only read by the job,
// which gets the whole list through a shared pointer.
struct DragRenderItem
{
    juce::String fileName;
    int numChannels = 0;
    double sampleRate = 0.0;
    std::shared_ptr<juce::AudioBuffer<float>> audio;
};

/** Writes through a private temporary sibling and renames it over the target, so two drags of one segment
    never hand out a half-written or a missing file. Worker thread: the name comes from a Uuid, whose seed is
    atomic, not from the unguarded system Random. */
bool writeDragFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // The sibling lies in the target's own folder, so the rename below stays within one file
    // system, which rename needs.
    const auto partial = target.getSiblingFile (target.getFileNameWithoutExtension() + ".part" + juce::Uuid().toString() + ".wav");
    if (! writeWavFile (partial, audio, sampleRate, dragBits))
    {
        partial.deleteFile();
        return false;
    }
    // rename(2) replaces the target in one step; moveFileTo and replaceFileIn may delete it first.
    if (std::rename (partial.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        // The target is untouched when the rename fails, so only the partial file has to be
        // cleared away.
        partial.deleteFile();
        return false;
    }
    return true;
}
} // namespace

juce::File SModePage::dragFolder()
{
    return getPrivateTempFolder();
}

// The note's name is used as the label if there is one, else the segment index: stem "Drums",
// segment 3 and no note give "Drums_3_seg3.wav". The index at the end keeps two segments of a stem
// apart when they share a note.
juce::String SModePage::dragFileName (const juce::String& stemName, int midiNote, int segment)
{
    const auto label = midiNote >= 0 ? StemWaveformComponent::noteName (midiNote) : juce::String (segment);
    return stemName + "_" + label + "_seg" + juce::String (segment) + ".wav";
}

void SModePage::applyMicroFade (juce::AudioBuffer<float>& buffer, double sampleRate, double fadeMs)
{
    const int length = buffer.getNumSamples();
    // A cleared buffer is silent already, so ramps would change nothing.
    if (! microFadeEnabled.load() || sampleRate <= 0.0 || length == 0 || buffer.hasBeenCleared())
        return;
    // Each ramp is held to half the buffer so that the two never overlap. With 100 samples at
    // 44100 Hz, the 88 asked for become 50; a single sample gives 0 and is left unfaded.
    const int fade = std::min ((int) (fadeMs * 0.001 * sampleRate), length / 2);
    if (fade < 1)
        return;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        buffer.applyGainRamp (ch, 0, fade, 0.0f, 1.0f);
        buffer.applyGainRamp (ch, length - fade, fade, 1.0f, 0.0f);
    }
}

// Returns null, and leaves fileName alone, if the model, the stem, the segment or its audio is
// missing. Called on the message thread, since it reads the model.
std::shared_ptr<juce::AudioBuffer<float>> SModePage::copySegmentForDrag (int stem, int segment, juce::String& fileName) const
{
    const auto* m = model();
    const auto* record = m != nullptr ? m->getStem (stem) : nullptr;
    const auto* seg = m != nullptr ? m->getSegment (stem, segment) : nullptr;
    auto copy = record != nullptr && seg != nullptr ? record->copySegment (*seg) : nullptr;
    if (copy == nullptr)
        return {};
    applyMicroFade (*copy, m->sampleRate, dragFadeMs);
    fileName = dragFileName (record->name, seg->midiNote, segment);
    return copy;
}

void SModePage::startFileDrag (const juce::StringArray& paths)
{
    ExternalFileDrag::get().dragFiles (paths, true, this, {});
}

void SModePage::dragOutSegment (int stem, int segment)
{
    juce::String fileName;
    auto audio = copySegmentForDrag (stem, segment, fileName);
    if (audio == nullptr)
        return;

    const auto target = dragFolder().getChildFile (fileName);
    juce::Component::SafePointer<SModePage> self (this);
    // The model cannot be null here, because copySegmentForDrag has just returned audio. The rate
    // is captured by value so that the job does not need the model.
    runDetached (registry_, [self, audio, target, rate = model()->sampleRate]
                 {
                     if (! writeDragFile (target, *audio, rate))
                     {
                         log ("[SModePage] Drag-out WAV not written: " + target.getFullPathName());
                         return;
                     }
                     // The drag is a user interface action and must start on the message thread,
                     // where the page pointer can also be tested without the page being deleted
                     // meanwhile.
                     juce::MessageManager::callAsync ([self, path = target.getFullPathName()]
                                                      {
                                                          if (self == nullptr)
                                                              return;
                                                          self->startFileDrag (juce::StringArray (path));
                                                          log ("[SModePage] Drag-out WAV ready: " + path);
                                                      });
                 });
}

// Both arguments are ignored: what is dragged depends on the selected flags across all stems, not
// on the segment under the mouse.
void SModePage::dragOutSelectedSegments (int, int)
{
    const auto* m = model();
    if (m == nullptr)
        return;

    std::vector<std::pair<int, int>> selected;
    for (int stem = 0; stem < m->getNumStems(); ++stem)
        for (int k = 0; k < m->getNumSegments (stem); ++k)
            if (m->stems[(size_t) stem].segments[(size_t) k].selected)
                selected.emplace_back (stem, k);
    if (selected.empty())
    {
        log (juce::String::fromUTF8 ("[SModePage] Multi-drag: no selected segments \xe2\x80\x94 nothing to drag"));
        return;
    }
    log ("[SModePage] Multi-drag: rendering " + juce::String ((int) selected.size()) + " segment(s)");

    auto items = std::make_shared<std::vector<DragRenderItem>>();
    for (const auto& [stem, k] : selected)
    {
        DragRenderItem item;
        item.audio = copySegmentForDrag (stem, k, item.fileName);
        // A selected segment without audio is left out, and the others still go; the drag is given
        // up only when none remains.
        if (item.audio == nullptr)
            continue;
        item.numChannels = item.audio->getNumChannels();
        item.sampleRate = m->sampleRate;
        items->push_back (std::move (item));
    }
    if (items->empty())
    {
        log (juce::String::fromUTF8 ("[SModePage] Multi-drag: all selected segments empty \xe2\x80\x94 abort"));
        return;
    }

    juce::Component::SafePointer<SModePage> self (this);
    // The folder is looked up now, on the message thread, and passed to the job as a value.
    runDetached (registry_, [self, items, folder = dragFolder()]
                 {
                     juce::StringArray paths;
                     for (const auto& item : *items)
                     {
                         const auto target = folder.getChildFile (item.fileName);
                         // A file that could not be written is dropped from the list, so the drag
                         // offers just those that exist in full.
                         if (writeDragFile (target, *item.audio, item.sampleRate))
                             paths.add (target.getFullPathName());
                     }
                     if (paths.isEmpty())
                     {
                         log ("[SModePage] Multi-drag: no files written");
                         return;
                     }
                     juce::MessageManager::callAsync ([self, paths]
                                                      {
                                                          if (self == nullptr)
                                                              return;
                                                          self->startFileDrag (paths);
                                                          log ("[SModePage] Multi-drag-out: " + juce::String (paths.size()) + " file(s)");
                                                      });
                 });
}

} // namespace tx5
