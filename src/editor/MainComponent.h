#pragma once

#include "editor/ChainRenderWorker.h"
#include "editor/EffectDefaultParameters.h"
#include "editor/FinalEdit.h"
#include "editor/WaveEditorState.h"
#include "editor/sections/WaveformSection.h"
#include "editor/viewer/EditFractions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace tx5::tx4juce
{

class BufferSource;
class EffectsSection;
class ParameterPanel;
class PresetManager;

/** The wave editor panel: the waveform section, the effects row and the parameter panel of the selected
    effect, wired to the chain of the page's BufferSource. It keeps every effect instance's values, re-renders
    the effected preview after each change of the chain, keeps the edits of a sample in its edit session, and
    on leaving renders the final edit (chain, trim, fades) and hands it to the page.
    Message thread. Whole-sample renders run on a worker of its own; their results arrive as posted calls. */
class MainComponent : public juce::Component
{
public:
    using EditsCallback = std::function<void (const juce::AudioBuffer<float>& edited, const juce::String& samplePath,
                                              int sampleIndex)>;

    /** Builds the sections and restores the autosaved editor session. */
    MainComponent();
    ~MainComponent() override;

    /** Receives the rendered edit (empty when nothing changed), the sample path and index (empty and -1 unless
        set). */
    EditsCallback onEditsApplied;
    /** When set, Escape calls it instead of applyEditsAndReturn: the page leaves as its HOME does. */
    std::function<void()> onEscapePressed;

    /** Not owned. Rows restored before a source was attached go into its chain now. The page hands the same
        source to the two sections itself. */
    void setBufferSource (BufferSource* source);
    BufferSource* getBufferSource() const { return bufferSource_; }

    /** The sample whose edit session loadSession and saveSession use (page 6 only). */
    void setSampleInfo (const juce::String& samplePath, int sampleIndex);
    const juce::String& getSamplePath() const { return samplePath_; }
    int getSampleIndex() const { return sampleIndex_; }

    /** Set by the page, with the file's name, while its last open failed: the loaded audio is then another
        sample's, so the viewer shows "Could not read audio file: " and the name in its place, no effect can be
        added and nothing is handed back for the sample set. An empty name: the loaded audio is the sample's. */
    void setUnreadableFile (const juce::String& fileName);
    bool isSampleAudioMissing() const { return sampleAudioMissing_; }

    /** Renders the loaded audio through the chain, trims and fades it, saves the edit session and calls
        onEditsApplied (once the render is back). Edits still as the sample's session brought them, or as the
        last hand-back left them, render and write nothing: onEditsApplied gets an empty buffer at once, so the
        sample keeps its sound. A call while one is rendering, or while the sample's audio is missing, is
        ignored. */
    void applyEditsAndReturn();
    /** Renders the loaded audio through the chain into the viewer and the source's preview (once back). */
    void refreshEffectedWaveform();

    /** Restores the sample's edit session, or resets every edit when it has none. */
    void loadSession();
    /** Writes the viewer's positions into the session state and saves it as the sample's session file. */
    void saveSession();

    /** Rebuilds the parameter panel for the type and restores the selected instance's stored values. */
    void showEffectParameters (const juce::String& effectType);
    /** The effect-added step: default map (also shown by the panel when it shows the instance), session
        state, chain (enabled, starting from the values the panel shows), re-render. The defaults are those of
        the effects row the callbacks were installed on. */
    void addEffectWithDefaults (const juce::String& instanceId, const juce::String& effectType);

    WaveformSection& getWaveformSection() { return waveformSection_; }
    EffectsSection* getEffectsSection() const { return effectsSection_.get(); }
    ParameterPanel* getParameterPanel() const { return parameterPanel_.get(); }
    WaveEditorState* getSessionState() const { return sessionState_.get(); }
    PresetManager* getPresetManager() const { return presetManager_.get(); }
    const juce::String& getSelectedEffectId() const { return selectedEffectId_; }
    const juce::String& getSelectedEffectType() const { return selectedEffectType_; }
    /** The stored values of an instance, or null when it has none. */
    const std::map<juce::String, float>* findEffectParameters (const juce::String& instanceId) const;
    /** Whether a preview or a final edit is still being rendered or on its way back. */
    bool isRenderPending() const;

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    enum class CallbackSet
    {
        construction,
        afterSessionLoad,
    };

    void installEffectsCallbacks (EffectsSection& section, CallbackSet set);
    /** The effects row and the panel take input only while the loaded audio is the sample's. */
    void enableEditing();
    void removeEffect (const juce::String& instanceId);
    void changeBypass (const juce::String& instanceId, bool bypassed, CallbackSet set);
    juce::var getParametersOf (const juce::String& instanceId) const;
    void applyParameters (const juce::String& instanceId, const juce::var& parameters);
    void parameterChanged (const juce::String& parameterId, float value);

    void restoreAutosavedSession();
    /** Enables the instance unless bypassed and sets what the panel shows for it (the stored values over the
        defaults), on the source's chain. */
    void setUpChainInstance (const juce::String& instanceId, const juce::String& effectType, bool bypassed,
                             const std::map<juce::String, float>& stored);
    /** The values the panel shows for the instance, into its session entry. */
    void recordShownParameters (const juce::String& instanceId, const juce::String& effectType,
                                const std::map<juce::String, float>& stored);
    /** A row of a restored session: the section's row, the instance's map, its session entry and chain. */
    void restoreEffectRow (const WaveEditorState::EffectState& effect);
    void loadSessionOfSample();
    void resetAllEdits();
    void restoreSession (const juce::File& sessionFile);
    void setViewerPositions (const EditFractions& positions);
    EditFractions getViewerPositions() const;
    void saveSession (const EditFractions& positions);

    void showRenderedPreview (std::uint64_t generation, const BufferSource* source,
                              const std::shared_ptr<const juce::AudioBuffer<float>>& audio,
                              const juce::AudioBuffer<float>* rendered);
    void finishEdits (const FinalEditInputs& edits, int effectCount, const juce::AudioBuffer<float>* rendered);
    FinalEditInputs currentEdits() const;

    WaveformSection waveformSection_;
    std::unique_ptr<EffectsSection> effectsSection_;
    std::unique_ptr<ParameterPanel> parameterPanel_;
    BufferSource* bufferSource_ = nullptr;
    juce::String selectedEffectType_;
    juce::String selectedEffectId_;
    std::unordered_map<std::string, std::map<juce::String, float>> effectParameters_;
    std::unique_ptr<WaveEditorState> sessionState_;
    std::unique_ptr<PresetManager> presetManager_;
    juce::String samplePath_;
    int sampleIndex_ = -1;
    bool sampleAudioMissing_ = false;
    // The edits the sample's sound already holds: those its session loaded with, or the last handed back.
    // Unknown until the sample's session loads.
    std::optional<FinalEditInputs> editsInSound_;

    DefaultParameterTable defaultTable_ = DefaultParameterTable::Initial;
    std::uint64_t previewRequested_ = 0;
    std::uint64_t previewDelivered_ = 0;
    bool applyingEdits_ = false;
    // Last: its destructor waits for a render in progress before the rest goes.
    ChainRenderWorker renderWorker_;

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};

} // namespace tx5::tx4juce
