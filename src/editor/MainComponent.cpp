/*
 * Connects the editor's waveform viewer, effects row and parameter panel to the effect chain of a
 * BufferSource. Each effect instance's values live in several places at once: a local map, the
 * session state, the chain and, for the selected instance, the panel; most methods here exist to
 * keep those in step. A change runs from a section callback into those stores and ends in
 * refreshEffectedWaveform, which submits a background render whose result comes back through
 * showRenderedPreview. Leaving the editor takes a similar path through applyEditsAndReturn and
 * finishEdits, ending in a saved session and the page's callback. For a sample, setSampleInfo has
 * to come before loadSession, and loadSession is what lets a later exit recognise unchanged edits.
 */
#include "editor/MainComponent.h"

#include "editor/BufferSource.h"
#include "editor/EditSessionFiles.h"
#include "editor/EditorTrace.h"
#include "editor/EffectParameterDescriptors.h"
#include "editor/FinalEdit.h"
#include "editor/PresetManager.h"
#include "editor/WaveEditorState.h"
#include "editor/panel/ParameterControl.h"
#include "editor/panel/ParameterGroup.h"
#include "editor/panel/ParameterPanel.h"
#include "editor/sections/EffectsSection.h"
#include "editor/viewer/WaveformViewer.h"

#include <algorithm>
#include <cmath>

namespace tx5::tx4juce
{
namespace
{
constexpr int outerMargin = 10;
// Taken off every side of the effects row and of the panel, so the two end up 12 pixels apart.
constexpr int sectionMargin = 6;
// Measured before sectionMargin is taken off: a row of 44 leaves the section itself 32 pixels
// high.
constexpr int minimumEffectsHeight = 44;

// The map of effect parameters is keyed by std::string, so every lookup, insertion and erase has
// to convert the id through here.
std::string keyOf (const juce::String& instanceId)
{
    return instanceId.toStdString();
}

// Gives x, y, width and height in that order, for example "10 10 780 290".
std::string boundsText (juce::Rectangle<int> bounds)
{
    return std::to_string (bounds.getX()) + " " + std::to_string (bounds.getY()) + " "
           + std::to_string (bounds.getWidth()) + " " + std::to_string (bounds.getHeight());
}

/** The rendered audio with its first one or two channels. */
juce::AudioBuffer<float> previewChannelsOf (const juce::AudioBuffer<float>& rendered)
{
    // A render of six channels gives a preview of two, and one without channels still gives a
    // single silent channel, so the preview has at least one channel to play.
    const auto channels = juce::jlimit (1, 2, rendered.getNumChannels());
    juce::AudioBuffer<float> preview (channels, rendered.getNumSamples());
    for (int channel = 0; channel < channels; ++channel)
    {
        // A new AudioBuffer holds undefined samples, so a channel that is not copied has to be
        // cleared. That covers a render without channels and one flagged as cleared, which is
        // known to be silence.
        if (channel < rendered.getNumChannels() && ! rendered.hasBeenCleared())
            preview.copyFrom (channel, 0, rendered, channel, 0, rendered.getNumSamples());
        else
            preview.clear (channel, 0, rendered.getNumSamples());
    }
    return preview;
}

/** What the panel shows for each of the type's parameters: the stored value, else the descriptor's default;
    a toggle as 1 or 0, a dropdown as its entry's index, the others within their range. Switches and choices
    come first, in panel order, then the rest: some set others when they change (the limiter's auto gain sets
    its gain), and the panel shows the values as they stand afterwards. */
std::vector<std::pair<juce::String, float>> shownParameterValues (const juce::String& effectType,
                                                                  const std::map<juce::String, float>& stored)
{
    // Two lists rather than one sorted list: each keeps descriptor order, and joining them at the
    // end puts every switch ahead of every ranged value.
    std::vector<std::pair<juce::String, float>> switches, ranged;
    for (const auto& descriptor : getEffectParameterDescriptors (effectType))
    {
        const auto found = stored.find (descriptor.paramId);
        const auto value = found != stored.end() ? found->second : descriptor.defaultValue;
        switch (descriptor.controlType)
        {
            case ParameterControlType::Button:
            case ParameterControlType::Toggle:
                // Stored toggles are floats, so the threshold settles values in between: 0.7
                // becomes 1 and 0.3 becomes 0.
                switches.emplace_back (descriptor.paramId, value >= 0.5f ? 1.0f : 0.0f);
                break;
            case ParameterControlType::Dropdown:
                // The cast cuts off the fraction instead of rounding, so 2.9 selects entry 2.
                switches.emplace_back (descriptor.paramId, (float) (int) value);
                break;
            case ParameterControlType::Slider:
            case ParameterControlType::Knob:
                // A stored value outside the range is pulled to the nearer end: with a range of 0
                // to 10, 12 becomes 10.
                ranged.emplace_back (descriptor.paramId, juce::jlimit (descriptor.minValue, descriptor.maxValue, value));
                break;
        }
    }
    switches.insert (switches.end(), ranged.begin(), ranged.end());
    return switches;
}
} // namespace

// The order matters: the session state exists before the callbacks that write to it, and the
// callbacks are installed before the autosaved rows are restored, because adding a row relies on
// them to fill the map and the session.
MainComponent::MainComponent()
{
    trace ("[MainComponent] ctor: begin");

    sessionState_ = std::make_unique<WaveEditorState>();
    trace ("[MainComponent] sessionState created successfully");
    presetManager_ = std::make_unique<PresetManager> (juce::String());
    trace ("[MainComponent] presetManager created successfully");

    addAndMakeVisible (waveformSection_);
    trace ("[MainComponent] waveform added");

    auto& viewer = waveformSection_.getWaveformViewer();
    // The value passed in is ignored. The session takes both fades as a pair, so either change
    // reads both back from the viewer, and one lambda serves both callbacks.
    const auto storeFades = [this] (float)
    {
        if (sessionState_ == nullptr)
            return;
        const auto& shown = waveformSection_.getWaveformViewer();
        sessionState_->setFadePositions (shown.getFadeIn(), shown.getFadeOut());
        sessionState_->scheduleAutosave();
    };
    viewer.onFadeInChanged = storeFades;
    viewer.onFadeOutChanged = storeFades;
    // Works as the fades do: both ends are read from the viewer and stored together, then the
    // autosave is scheduled.
    viewer.onTrimRangeChanged = [this] (float, float)
    {
        if (sessionState_ == nullptr)
            return;
        const auto& shown = waveformSection_.getWaveformViewer();
        sessionState_->setTrimPositions (shown.getTrimStart(), shown.getTrimEnd());
        sessionState_->scheduleAutosave();
    };

    effectsSection_ = std::make_unique<EffectsSection>();
    addAndMakeVisible (*effectsSection_);
    trace ("[MainComponent] effects added");

    if (parameterPanel_ == nullptr)
        parameterPanel_ = std::make_unique<ParameterPanel>();
    addAndMakeVisible (*parameterPanel_);
    trace ("[MainComponent] parameter panel added");

    trace ("[MainComponent] enabling effects callbacks");
    // The construction set selects the Initial table of defaults; restoreSession later installs
    // the other set on a new section.
    installEffectsCallbacks (*effectsSection_, CallbackSet::construction);
    trace ("[MainComponent] effects callbacks enabled");

    trace ("[MainComponent] before loadSession");
    restoreAutosavedSession();

    setWantsKeyboardFocus (true);
    trace ("[MainComponent] keyboard focus enabled");
    trace ("[MainComponent] ctor: end");
}

// Defined here because the header merely forward-declares the section, panel and preset manager
// types, and unique_ptr needs the complete types to delete them.
MainComponent::~MainComponent() = default;

// Has to run for every new EffectsSection before rows are added to it. The lambdas hold a plain
// this pointer, which is valid because the component owns the section.
void MainComponent::installEffectsCallbacks (EffectsSection& section, CallbackSet set)
{
    // Kept as a member because addEffectWithDefaults is public too and has to use the same table
    // as the current row.
    defaultTable_ = set == CallbackSet::construction ? DefaultParameterTable::Initial
                                                     : DefaultParameterTable::AfterSessionLoad;

    section.onEffectSelected = [this] (const juce::String& instanceId, const juce::String& type)
    {
        // The id has to be set before the panel is rebuilt, since showEffectParameters looks up
        // the stored values under selectedEffectId_.
        selectedEffectId_ = instanceId;
        selectedEffectType_ = type;
        showEffectParameters (type);
    };
    section.onEffectRemoved = [this] (const juce::String& instanceId) { removeEffect (instanceId); };
    // The set is captured by value, so a section keeps the tracing behaviour it was installed
    // with.
    section.onEffectBypassToggled = [this, set] (const juce::String& instanceId, const juce::String&, bool bypassed)
    { changeBypass (instanceId, bypassed, set); };
    section.onEffectAdded = [this] (const juce::String& instanceId, const juce::String& type)
    { addEffectWithDefaults (instanceId, type); };
    section.getEffectParameters = [this] (const juce::String& instanceId) { return getParametersOf (instanceId); };
    section.onPresetEffectLoaded = [this] (const juce::String& instanceId, const juce::String&,
                                           const juce::var& parameters)
    { applyParameters (instanceId, parameters); };
    section.getPresetManager = [this] { return presetManager_.get(); };
}

// Null detaches the source, after which changes no longer reach a chain and no preview is
// requested.
void MainComponent::setBufferSource (BufferSource* source)
{
    bufferSource_ = source;
    if (bufferSource_ == nullptr || effectsSection_ == nullptr || effectsSection_->getEffectItems().empty())
        return;

    // Rows restored before there was a source never reached its chain; they go in as a loaded session's do.
    std::map<juce::String, std::map<juce::String, float>> stored;
    // Gathered by instance id, so that each row finds its own values whatever order the session
    // lists them in.
    if (sessionState_ != nullptr)
        for (auto& effect : sessionState_->getEffects())
            stored.emplace (effect.id, std::move (effect.params));

    for (const auto& item : effectsSection_->getEffectItems())
    {
        // The instance has to be in the chain before setUpChainInstance addresses it by id. A row
        // without a session entry passes an empty map and so gets the descriptors' defaults.
        bufferSource_->effects.addEffect (item.instanceId, item.type);
        const auto found = stored.find (item.instanceId);
        setUpChainInstance (item.instanceId, item.type, item.isBypassed,
                            found != stored.end() ? found->second : std::map<juce::String, float>());
    }
    refreshEffectedWaveform();
}

void MainComponent::setSampleInfo (const juce::String& samplePath, int sampleIndex)
{
    samplePath_ = samplePath;
    sampleIndex_ = sampleIndex;
    // The previous sample's baseline says nothing about this one. While it is empty it compares
    // unequal to any edits, so applyEditsAndReturn renders until loadSession sets a new one.
    editsInSound_.reset();
    trace ("[MainComponent] Set sample info - path: ", samplePath_.toStdString(), ", index: ", sampleIndex_);
}

// The pointer refers into the map: it survives the insertion of other instances, but not the
// removal of this one or a clear of the map. Callers that may trigger such changes should copy the
// values.
const std::map<juce::String, float>* MainComponent::findEffectParameters (const juce::String& instanceId) const
{
    const auto found = effectParameters_.find (keyOf (instanceId));
    return found != effectParameters_.end() ? &found->second : nullptr;
}

bool MainComponent::isRenderPending() const
{
    // The two counters differ from the moment a preview is requested until the result of the
    // newest request arrives, whether that render succeeded or failed.
    return applyingEdits_ || previewDelivered_ != previewRequested_;
}

// Takes the instance out of the map, the chain and the session, and empties the panel if it was
// showing that instance. The closing render makes the preview drop the effect's sound.
void MainComponent::removeEffect (const juce::String& instanceId)
{
    effectParameters_.erase (keyOf (instanceId));
    if (instanceId == selectedEffectId_)
    {
        if (parameterPanel_ != nullptr)
            parameterPanel_->clearParameters();
        selectedEffectId_.clear();
        selectedEffectType_.clear();
    }
    if (bufferSource_ != nullptr)
        bufferSource_->effects.removeEffect (instanceId);
    if (sessionState_ != nullptr)
        sessionState_->removeEffect (instanceId);
    refreshEffectedWaveform();
}

void MainComponent::changeBypass (const juce::String& instanceId, bool bypassed, CallbackSet set)
{
    // The chain stores the opposite sense to the session: a bypassed effect is one that is not
    // enabled.
    if (bufferSource_ != nullptr)
        bufferSource_->effects.setEffectEnabled (instanceId, ! bypassed);
    if (sessionState_ != nullptr)
        sessionState_->setEffectBypassed (instanceId, bypassed);
    refreshEffectedWaveform();
    if (set == CallbackSet::construction)
        trace ("[MainComponent] Effect ", instanceId.toStdString(), " bypass changed to ", bypassed ? "ON" : "OFF",
               " - waveform updated");
}

void MainComponent::addEffectWithDefaults (const juce::String& instanceId, const juce::String& effectType)
{
    // The reference stays valid to the end of the method, since an unordered_map does not move its
    // elements when others are inserted. Existing values of the same id are replaced entirely.
    const auto& defaults = effectParameters_[keyOf (instanceId)] = getDefaultEffectParameters (effectType, defaultTable_);
    if (sessionState_ != nullptr)
        sessionState_->addEffect (instanceId, effectType, effectType);
    // Every value shown, not only the table's: a reopened session has other defaults.
    recordShownParameters (instanceId, effectType, defaults);

    // The panel, a saved chain and the sound agree from the start: the panel shows the defaults (it was built
    // for the new row before they existed), and the processor starts from what the panel shows, not from its
    // own initial values.
    if (instanceId == selectedEffectId_ && parameterPanel_ != nullptr && parameterPanel_->getNumGroups() == 1
        && parameterPanel_->getEffectType() == effectType)
        for (const auto& [parameterId, value] : defaults)
            if (auto* control = parameterPanel_->getGroup (0).findControl (parameterId))
                control->setValue (value, false);
    if (bufferSource_ != nullptr)
    {
        bufferSource_->effects.addEffect (instanceId, effectType);
        // The chain gets the full list of shown values with switches first, not just the table's
        // entries, so parameters missing from the table start from their descriptors' defaults.
        bufferSource_->effects.setEffectParameters (instanceId, shownParameterValues (effectType, defaults));
        bufferSource_->effects.setEffectEnabled (instanceId, true);
    }
    refreshEffectedWaveform();
}

void MainComponent::recordShownParameters (const juce::String& instanceId, const juce::String& effectType,
                                           const std::map<juce::String, float>& stored)
{
    if (sessionState_ == nullptr)
        return;
    // Goes by the type's descriptors: parameters missing from the stored map are written with
    // their defaults, while stored names without a descriptor are passed over.
    for (const auto& [parameterId, value] : shownParameterValues (effectType, stored))
        sessionState_->setEffectParameter (instanceId, parameterId, value);
}

// An instance with no map entry gives a void var. Otherwise the stored values are overlaid with
// the shown ones, so a toggle stored as 0.7 is returned as 1, and a stored name without a
// descriptor keeps its raw value.
juce::var MainComponent::getParametersOf (const juce::String& instanceId) const
{
    const auto* parameters = findEffectParameters (instanceId);
    if (parameters == nullptr)
        return {};
    // What the panel shows, so that a saved chain comes back as it sounded whatever defaults apply then.
    auto shown = *parameters;
    if (effectsSection_ != nullptr)
        for (const auto& item : effectsSection_->getEffectItems())
            if (item.instanceId == instanceId)
                for (const auto& [parameterId, value] : shownParameterValues (item.type, *parameters))
                    shown[parameterId] = value;
    // DynamicObject is reference counted, and the var returned below takes hold of it, so nothing
    // here has to delete it.
    auto* object = new juce::DynamicObject();
    for (const auto& [parameterId, value] : shown)
        object->setProperty (parameterId, (double) value);
    return juce::var (object);
}

void MainComponent::applyParameters (const juce::String& instanceId, const juce::var& parameters)
{
    // Anything but an object is ignored completely, without even a new render.
    auto* object = parameters.getDynamicObject();
    if (object == nullptr)
        return;

    // Copied: the panel's notifications below come back through parameterChanged.
    const auto properties = object->getProperties();
    // Values are merged into what the instance already has: a parameter the preset does not
    // mention keeps its current value.
    auto& stored = effectParameters_[keyOf (instanceId)];
    for (const auto& property : properties)
    {
        const auto parameterId = property.name.toString();
        const auto value = (float) property.value;
        stored[parameterId] = value;
        if (bufferSource_ != nullptr)
            bufferSource_->effects.setEffectParameter (instanceId, parameterId, value);
        // Kept in the session too, or the saved session would drop what the preset set.
        if (sessionState_ != nullptr)
            sessionState_->setEffectParameter (instanceId, parameterId, value);
    }
    // The panel follows once all stores hold the new values. An instance that is not selected must
    // not touch it, as the panel is showing another one's parameters.
    if (instanceId == selectedEffectId_ && parameterPanel_ != nullptr)
        for (const auto& property : properties)
            parameterPanel_->setParameterValue (property.name.toString(), (float) property.value);
    refreshEffectedWaveform();
}

// Entry point for changes made in the panel. Values are filed under selectedEffectId_, so the
// selection must already match what the panel shows. Without a source the change is not stored at
// all.
void MainComponent::parameterChanged (const juce::String& parameterId, float value)
{
    if (bufferSource_ == nullptr)
        return;
    effectParameters_[keyOf (selectedEffectId_)][parameterId] = value;
    bufferSource_->effects.setEffectParameter (selectedEffectId_, parameterId, value);
    if (sessionState_ != nullptr)
        sessionState_->setEffectParameter (selectedEffectId_, parameterId, value);
    refreshEffectedWaveform();
    trace ("[MainComponent] Parameter ", parameterId.toStdString(), " changed to ", value, " - waveform updated");
}

void MainComponent::showEffectParameters (const juce::String& effectType)
{
    const auto descriptors = getEffectParameterDescriptors (effectType);
    // A type without descriptors leaves the panel as it was instead of emptying it.
    if (descriptors.empty() || parameterPanel_ == nullptr)
        return;

    parameterPanel_->showParameters (effectType, descriptors);
    // Pushed while the callback of an earlier call is still in place; a copy, since that callback stores too.
    if (const auto* stored = findEffectParameters (selectedEffectId_))
        for (const auto& [parameterId, value] : std::map<juce::String, float> (*stored))
            parameterPanel_->setParameterValue (parameterId, value);
    // Installed after the values are pushed, so on the first call that push does not come back
    // through parameterChanged.
    parameterPanel_->onParameterChanged = [this] (const juce::String& parameterId, float value)
    { parameterChanged (parameterId, value); };
}

void MainComponent::refreshEffectedWaveform()
{
    // Returning before the counter goes up matters: a request counted without a job would never be
    // delivered, and isRenderPending would stay true.
    if (bufferSource_ == nullptr || bufferSource_->getBuffer().getNumSamples() == 0)
        return;

    // Numbers the request so that results can be told apart: if changes give requests 5, 6 and 7,
    // the results of 5 and 6 are dropped once 7 has been made.
    const auto generation = ++previewRequested_;
    auto audio = bufferSource_->getSharedBuffer();
    ChainRenderWorker::Job job;
    job.source = audio;
    // Taken at submission, so a change made while the worker is busy belongs to the next request,
    // which every such change makes itself.
    job.chain = bufferSource_->effects.makeRenderCopy();
    // SafePointer turns null if the editor is deleted before the result arrives. The source
    // pointer is compared but never dereferenced, and holding the audio keeps its address from
    // being reused by a newer buffer, so the later comparison is reliable.
    job.done = [safe = juce::Component::SafePointer<MainComponent> (this), generation, source = bufferSource_,
                audio] (const juce::AudioBuffer<float>* rendered)
    {
        if (safe != nullptr)
            safe->showRenderedPreview (generation, source, audio, rendered);
    };
    renderWorker_.submit (ChainRenderWorker::Kind::preview, std::move (job));
}

void MainComponent::showRenderedPreview (std::uint64_t generation, const BufferSource* source,
                                         const std::shared_ptr<const juce::AudioBuffer<float>>& audio,
                                         const juce::AudioBuffer<float>* rendered)
{
    // A newer render is on its way, or the audio it was made from has been replaced meanwhile.
    if (generation != previewRequested_)
        return;
    // Recorded before the remaining checks, so that a failed render, or one made from replaced
    // audio, still ends the pending state.
    previewDelivered_ = generation;
    if (bufferSource_ == nullptr || bufferSource_ != source || bufferSource_->getSharedBuffer() != audio)
        return;
    // On failure the viewer and the source keep the last preview they were given.
    if (rendered == nullptr)
    {
        trace ("[MainComponent] Failed to render the effected waveform");
        return;
    }

    waveformSection_.getWaveformViewer().displayProcessedAudio (*rendered);
    auto preview = previewChannelsOf (*rendered);
    // Read before the preview is moved from, since the moved buffer's size can no longer be relied
    // on.
    const auto length = preview.getNumSamples();
    bufferSource_->setPreviewBuffer (std::move (preview));
    // Keeps the play position inside the new preview: at 48000 with a length of 44100 it moves to
    // 44099, and with an empty preview it goes to 0.
    if (bufferSource_->position.load() >= length)
        bufferSource_->position = std::max (length - 1, 0);
    // Switched on last, when the buffer and the position already fit together.
    bufferSource_->previewMode = true;
}

void MainComponent::applyEditsAndReturn()
{
    if (bufferSource_ == nullptr || ! onEditsApplied)
    {
        trace ("[MainComponent] Cannot apply edits - missing buffer source or callback");
        return;
    }
    if (bufferSource_->getBuffer().getNumSamples() == 0)
    {
        trace ("[MainComponent] No audio data to process");
        return;
    }
    if (sampleAudioMissing_)
    {
        // Handed back, the audio still loaded would become the edit of the sample that failed to open.
        trace ("[MainComponent] The sample could not be opened - nothing handed back");
        return;
    }
    if (applyingEdits_)
        return;

    // A snapshot of the edits at the moment of leaving. The trim and fades of the render, the
    // saved positions and the next comparison all use it, even if the viewer is moved meanwhile.
    const auto edits = currentEdits();
    // The optional equals the edits only if it holds a value, so a sample whose session was not
    // loaded is rendered.
    if (editsInSound_ == edits)
    {
        // The sample already sounds so (or as it is): another render would only write a copy of it.
        trace ("[MainComponent] No edit changed - nothing rendered or handed back");
        onEditsApplied (juce::AudioBuffer<float>(), samplePath_, sampleIndex_);
        return;
    }

    // Raised before the job is submitted, so that a second Escape cannot start another render.
    // Both ways back in the done callback lower it again.
    applyingEdits_ = true;
    const auto effectCount = effectsSection_ != nullptr ? (int) effectsSection_->getEffectItems().size() : 0;
    ChainRenderWorker::Job job;
    job.source = bufferSource_->getSharedBuffer();
    job.chain = bufferSource_->effects.makeRenderCopy();
    // Captures the positions alone, not the component, so it does not depend on the editor while
    // the render runs.
    job.finish = [positions = edits.positions] (juce::AudioBuffer<float>& rendered) { applyTrimAndFades (rendered, positions); };
    job.done = [safe = juce::Component::SafePointer<MainComponent> (this), edits, effectCount,
                audio = job.source, path = samplePath_] (const juce::AudioBuffer<float>* rendered)
    {
        if (safe == nullptr)
            return;
        // A sample opened while its predecessor rendered: that edit belongs to neither.
        if (safe->bufferSource_ == nullptr || safe->bufferSource_->getSharedBuffer() != audio
            || safe->samplePath_ != path)
        {
            // Without this the flag would stay up after a sample change, and every later attempt
            // to leave would be ignored.
            safe->applyingEdits_ = false;
            trace ("[MainComponent] The sample changed while its edits rendered - nothing handed back");
            return;
        }
        safe->finishEdits (edits, effectCount, rendered);
    };
    renderWorker_.submit (ChainRenderWorker::Kind::finalEdit, std::move (job));
}

void MainComponent::finishEdits (const FinalEditInputs& edits, int effectCount,
                                 const juce::AudioBuffer<float>* rendered)
{
    // Lowered first, so that after a failed render the user can try again.
    applyingEdits_ = false;
    if (rendered == nullptr)
    {
        trace ("[MainComponent] Failed to render the edits - staying in the editor");
        return;
    }
    trace ("[MainComponent] Applied ", effectCount, " effects + fades/trims to audio");
    // Saves the positions that were rendered rather than the viewer's present ones, so the session
    // file matches the trim and fades in the sound.
    saveSession (edits.positions);
    // Set before the callback: should the page react by choosing another sample, setSampleInfo
    // clears this, and a later assignment would bring back the old sample's edits.
    editsInSound_ = edits;
    if (onEditsApplied)
        onEditsApplied (*rendered, samplePath_, sampleIndex_);
}

FinalEditInputs MainComponent::currentEdits() const
{
    // Effects come from the session state and positions from the viewer. The baseline and the
    // comparison on leaving both use this method, so they are compared like for like.
    return { sessionState_ != nullptr ? sessionState_->getEffects() : std::vector<WaveEditorState::EffectState>(),
             getViewerPositions() };
}

EditFractions MainComponent::getViewerPositions() const
{
    const auto& viewer = waveformSection_.getWaveformViewer();
    return { viewer.getFadeIn(), viewer.getFadeOut(), viewer.getTrimStart(), viewer.getTrimEnd() };
}

void MainComponent::setViewerPositions (const EditFractions& positions)
{
    auto& viewer = waveformSection_.getWaveformViewer();
    viewer.setFadeIn (positions.fadeIn);
    viewer.setFadeOut (positions.fadeOut);
    // The viewer keeps the start below the current end: a range past the current end gets its end first.
    if (positions.trimStart >= viewer.getTrimEnd())
    {
        viewer.setTrimEnd (positions.trimEnd);
        viewer.setTrimStart (positions.trimStart);
    }
    else
    {
        // Going from 0.4 to 0.6 to 0.1 to 0.2, the start has to move first, or the end would pass
        // below it.
        viewer.setTrimStart (positions.trimStart);
        viewer.setTrimEnd (positions.trimEnd);
    }
}

// Expects the instance to be in the chain already, and requests no render: callers do that once
// after all their rows.
void MainComponent::setUpChainInstance (const juce::String& instanceId, const juce::String& effectType, bool bypassed,
                                        const std::map<juce::String, float>& stored)
{
    if (bufferSource_ == nullptr)
        return;
    bufferSource_->effects.setEffectEnabled (instanceId, ! bypassed);
    bufferSource_->effects.setEffectParameters (instanceId, shownParameterValues (effectType, stored));
}

void MainComponent::restoreEffectRow (const WaveEditorState::EffectState& effect)
{
    // Adding the row gives the instance this table's defaults in the map, the state and the chain: the stored
    // values replace them, over the defaults the panel shows for what was not stored.
    effectsSection_->addEffect (effect.type, effect.name, effect.id, effect.bypassed);
    // Replaces the whole map rather than merging, so table defaults that were not stored do not
    // linger as if they had been.
    effectParameters_[keyOf (effect.id)] = effect.params;
    recordShownParameters (effect.id, effect.type, effect.params);
    setUpChainInstance (effect.id, effect.type, effect.bypassed, effect.params);
}

void MainComponent::restoreAutosavedSession()
{
    if (sessionState_ == nullptr || effectsSection_ == nullptr)
        return;

    // Holds its own copy of the effects, because restoring a row writes to the session state.
    std::vector<WaveEditorState::EffectState> effects;
    if (WaveEditorState::getDefaultSessionFile().existsAsFile())
    {
        sessionState_->loadFromFile (WaveEditorState::getDefaultSessionFile());
        effects = sessionState_->getEffects();
    }

    for (const auto& effect : effects)
    {
        restoreEffectRow (effect);
        // If adding the row selected it, the panel was filled while the defaults still applied;
        // showing it again puts in the stored values.
        if (effect.id == selectedEffectId_)
            showEffectParameters (effect.type);
    }
    trace ("Loaded session with ", effects.size(), " effects");
}

void MainComponent::loadSession()
{
    if (samplePath_.isEmpty() || sessionState_ == nullptr)
        return;
    loadSessionOfSample();
    // Read back from the session and the viewer, not from the file, so any rounding or limits
    // applied on the way in do not later count as a change. It runs after a reset or a failed load
    // as well.
    editsInSound_ = currentEdits();
}

void MainComponent::loadSessionOfSample()
{
    const auto sessionFile = getEditSessionFile (samplePath_);
    if (! sessionFile.existsAsFile())
    {
        trace ("[MainComponent] No previous edit session found for sample: ", samplePath_.toStdString());
        sessionState_->useAutosaveFile();
        resetAllEdits();
        refreshEffectedWaveform();
        trace ("[MainComponent] Reset ALL edit state (fade/trim/effects) for new sample");
        return;
    }

    if (! sessionState_->loadFromFile (sessionFile))
    {
        trace ("[MainComponent] Failed to load session file: ", sessionFile.getFullPathName().toStdString());
        sessionState_->useAutosaveFile();
        setViewerPositions ({});
        sessionState_->setFadePositions (0.0, 1.0);
        sessionState_->setTrimPositions (0.0, 1.0);
        return;
    }

    restoreSession (sessionFile);
}

void MainComponent::resetAllEdits()
{
    setViewerPositions ({});
    // Written to the session directly, so the reset does not depend on the viewer reporting its
    // new positions.
    sessionState_->setFadePositions (0.0, 1.0);
    sessionState_->setTrimPositions (0.0, 1.0);

    // currentEdits takes its effects from the session, so an entry left here would count as an
    // edit of the new sample.
    for (const auto& effect : sessionState_->getEffects())
        sessionState_->removeEffect (effect.id);
    if (bufferSource_ != nullptr)
        bufferSource_->effects.clear();
    if (effectsSection_ != nullptr)
        effectsSection_->clearEffects();
    effectParameters_.clear();
    if (parameterPanel_ != nullptr)
        parameterPanel_->clearParameters();
    selectedEffectId_.clear();
    selectedEffectType_.clear();
}

// Expects the session state to hold the loaded file already. It builds a new effects row, refills
// the chain and the map from that state, and then restores the selection and positions.
void MainComponent::restoreSession (const juce::File& sessionFile)
{
    // The assignment deletes the previous section, which removes itself from its parent, so
    // pointers obtained earlier from getEffectsSection become invalid.
    effectsSection_ = std::make_unique<EffectsSection>();
    addAndMakeVisible (*effectsSection_);
    effectsSection_->setBufferSource (bufferSource_);
    installEffectsCallbacks (*effectsSection_, CallbackSet::afterSessionLoad);
    // A new component starts out enabled, so the missing-audio state has to be applied to it
    // again.
    enableEditing();

    // Emptied before the rows are added, since adding them puts their instances into the chain;
    // clearing afterwards would silence the restored effects.
    if (bufferSource_ != nullptr)
        bufferSource_->effects.clear();
    effectParameters_.clear();

    // A copy, because restoreEffectRow changes the session's effects while the loop runs.
    const auto effects = sessionState_->getEffects();
    for (const auto& effect : effects)
        restoreEffectRow (effect);

    if (! effects.empty())
    {
        selectedEffectId_ = effects.front().id;
        selectedEffectType_ = effects.front().type;
        showEffectParameters (selectedEffectType_);
    }

    const auto [fadeIn, fadeOut] = sessionState_->getFadePositions();
    const auto [trimStart, trimEnd] = sessionState_->getTrimPositions();
    // The session keeps doubles and the viewer works in floats; brace initialisation rejects that
    // narrowing without the casts.
    setViewerPositions ({ (float) fadeIn, (float) fadeOut, (float) trimStart, (float) trimEnd });

    // Adding the rows may have requested previews while they still had defaults. This request
    // makes those outdated and renders the stored values.
    refreshEffectedWaveform();
    trace ("[MainComponent] Loaded previous edit session for sample: ", samplePath_.toStdString());
    trace ("[MainComponent] Session file: ", sessionFile.getFullPathName().toStdString());
    // The new section has empty bounds until a layout pass places it, and the component's own size
    // has not changed to cause one.
    resized();
}

void MainComponent::saveSession()
{
    saveSession (getViewerPositions());
}

void MainComponent::saveSession (const EditFractions& positions)
{
    if (samplePath_.isEmpty())
        return;

    const auto folder = getEditSessionFolder();
    if (! folder.isDirectory())
        folder.createDirectory();
    const auto sessionFile = getEditSessionFile (samplePath_);
    if (sessionState_ == nullptr)
        return;

    // The state has to take the positions before it is written out, or the file would carry
    // whatever it held earlier.
    sessionState_->setFadePositions (positions.fadeIn, positions.fadeOut);
    sessionState_->setTrimPositions (positions.trimStart, positions.trimEnd);
    if (sessionState_->saveToFile (sessionFile))
        trace ("[MainComponent] Saved edit session for sample: ", samplePath_.toStdString());
    else
        trace ("[MainComponent] Failed to save edit session for sample: ", samplePath_.toStdString());
    trace ("[MainComponent] Session file: ", sessionFile.getFullPathName().toStdString());
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Returning false lets JUCE offer other keys to the parent components; returning true below
    // marks Escape as handled.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    trace ("[MainComponent] ESC key pressed - applying edits and returning to browser");
    if (onEscapePressed)
        onEscapePressed();
    else
        applyEditsAndReturn();
    return true;
}

void MainComponent::setUnreadableFile (const juce::String& fileName)
{
    // The flag also makes applyEditsAndReturn refuse to hand anything back, and an empty name
    // clears both the flag and the message.
    sampleAudioMissing_ = fileName.isNotEmpty();
    waveformSection_.getWaveformViewer().showMessage (sampleAudioMissing_ ? "Could not read audio file: " + fileName
                                                                          : juce::String());
    enableEditing();
}

// Called when the flag changes and again when the effects section is replaced, so the controls
// follow the flag in both cases.
void MainComponent::enableEditing()
{
    waveformSection_.getWaveformViewer().setEnabled (! sampleAudioMissing_);
    if (effectsSection_ != nullptr)
        effectsSection_->setEnabled (! sampleAudioMissing_);
    if (parameterPanel_ != nullptr)
        parameterPanel_->setEnabled (! sampleAudioMissing_);
}

void MainComponent::resized()
{
    auto inner = getLocalBounds().reduced (outerMargin);
    const auto waveformHeight = std::min (inner.getHeight(), (int) std::lround (inner.getHeight() * 0.5));
    waveformSection_.setBounds (inner.removeFromTop (waveformHeight));
    if (effectsSection_ == nullptr)
        return;

    auto rest = inner;
    if (parameterPanel_ != nullptr)
    {
        // A quarter of the remaining height, but at least the minimum and at most what is there:
        // 120 gives 44 instead of 30, and 30 gives 30, leaving the panel nothing.
        const auto effectsHeight = std::min (rest.getHeight(),
                                             std::max (minimumEffectsHeight, (int) std::lround (rest.getHeight() * 0.25)));
        effectsSection_->setBounds (rest.removeFromTop (effectsHeight).reduced (sectionMargin));
        parameterPanel_->setBounds (rest.reduced (sectionMargin));
        trace ("[MainComponent] effects bounds: ", boundsText (effectsSection_->getBounds()));
        trace ("[MainComponent] parameters bounds: ", boundsText (parameterPanel_->getBounds()));
        return;
    }
    effectsSection_->setBounds (rest.reduced (sectionMargin));
    trace ("[MainComponent] effects only bounds: ", boundsText (effectsSection_->getBounds()));
}

} // namespace tx5::tx4juce
