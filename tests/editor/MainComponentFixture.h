#pragma once

#include "editor/BufferSource.h"
#include "editor/EditSessionFiles.h"
#include "editor/MainComponent.h"
#include "editor/WaveEditorState.h"
#include "editor/panel/ParameterPanel.h"
#include "editor/sections/EffectsSection.h"
#include "editor/viewer/WaveformViewer.h"
#include "support/TestEnvironment.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace tx5::test
{

// The factory's twenty type ids.
inline const char* const allEffectTypes[] = { "compressor", "eq",         "eq6",      "limiter",     "delay",
                                              "reverb",     "chorus",     "flanger",  "phaser",      "bitcrusher",
                                              "voviri",     "distortion", "tremolo",  "pitch_shift", "stutter",
                                              "tapestop",   "reverse",    "noise_gate", "highpass_filter", "lowpass_filter" };

/** An editor on a real buffer source, as the page wires them, with no edit session or autosave file left
    from an earlier test. Records what the edits callback receives. */
class MainComponentFixture : public ::testing::Test
{
public:
    static void forgetStoredSessions()
    {
        tx4juce::getEditSessionFolder().deleteRecursively();
        tx4juce::WaveEditorState::getDefaultSessionFile().deleteFile();
    }

protected:
    struct HandedBack
    {
        juce::AudioBuffer<float> audio;
        juce::String path;
        int index = 0;
    };

    TraceCapture trace;
    tx4juce::BufferSource source;
    std::unique_ptr<tx4juce::MainComponent> editor;
    std::vector<HandedBack> handedBack;

    void SetUp() override
    {
        forgetStoredSessions();
        editor = makeEditor();
    }

    std::unique_ptr<tx4juce::MainComponent> makeEditor (bool attach = true)
    {
        auto made = std::make_unique<tx4juce::MainComponent>();
        made->setSize (1000, 800);
        made->onEditsApplied = [this] (const juce::AudioBuffer<float>& audio, const juce::String& path, int index)
        { handedBack.push_back ({ audio, path, index }); };
        if (attach)
            attachSource (*made);
        return made;
    }

    /** As the page does: the editor, then its two sections. */
    void attachSource (tx4juce::MainComponent& target)
    {
        target.setBufferSource (&source);
        target.getWaveformSection().setBufferSource (&source);
        target.getEffectsSection()->setBufferSource (&source);
    }

    /** Loads the channels through the waveform section, as the page does when it opens a file. */
    void load (const std::vector<std::vector<float>>& channels, int sampleRate = 44100)
    {
        editor->getWaveformSection().loadExternalStereo (channels, sampleRate, "test");
    }

    void settle()
    {
        ASSERT_TRUE (pumpUntil ([this] { return ! editor->isRenderPending(); }, 10000));
    }

    /** HOME, then waits for the edit; nullopt when none came. */
    std::optional<HandedBack> applyAndWait()
    {
        const auto before = handedBack.size();
        editor->applyEditsAndReturn();
        pumpUntil ([&] { return ! editor->isRenderPending(); }, 10000);
        if (handedBack.size() != before + 1)
            return std::nullopt;
        return handedBack.back();
    }

    tx4juce::WaveformViewer& viewer() { return editor->getWaveformSection().getWaveformViewer(); }
    tx4juce::EffectsSection& effects() { return *editor->getEffectsSection(); }
    tx4juce::ParameterPanel& panel() { return *editor->getParameterPanel(); }

    /** The value text of a control of the panel's one group; empty when there is no such control. */
    juce::String shownText (const juce::String& parameterId)
    {
        if (panel().getNumGroups() != 1)
            return {};
        auto* control = panel().getGroup (0).findControl (parameterId);
        return control != nullptr ? control->getValueLabel().getText() : juce::String();
    }

    /** The chain the source would render now: (id, type, enabled) in order. */
    std::vector<std::tuple<std::string, std::string, bool>> chainEntries()
    {
        std::vector<std::tuple<std::string, std::string, bool>> entries;
        const auto copy = source.effects.makeRenderCopy();
        for (const auto& entry : copy->getEntries())
            entries.emplace_back (entry.instanceId.toStdString(), entry.type.toStdString(),
                                  entry.processor != nullptr && entry.processor->isEnabled());
        return entries;
    }

    float chainParameter (const juce::String& instanceId, const juce::String& parameterId)
    {
        const auto copy = source.effects.makeRenderCopy();
        for (const auto& entry : copy->getEntries())
            if (entry.instanceId == instanceId && entry.processor != nullptr)
                return entry.processor->getParameter (parameterId);
        return -12345.0f;
    }

    static std::vector<std::vector<float>> constant (int channels, int length, float value = 1.0f)
    {
        return std::vector<std::vector<float>> ((size_t) channels, std::vector<float> ((size_t) length, value));
    }
};

} // namespace tx5::test
