#pragma once

#include "audio/AudioEngine.h"
#include "audio/BufferAudioSource.h"
#include "core/AppState.h"
#include "core/InstanceServices.h"
#include "variation/EngineLabParameters.h"
#include "variation/VariationExpansionGrid.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace tx5
{

/** The debug page that tries every variation engine on one audio file: picks an engine by name, sets the count,
    the mutation settings and (for "simple") fifteen overrides and a reverse switch, asks the variation service
    through the bus and auditions the results in a variation grid. In the plug-in it keeps its file and engine
    in the binding "engineLab". Message thread only; the audio thread pulls the preview source, which plays
    the decoded file from memory. */
class EngineLabPage final : public juce::Component
{
public:
    explicit EngineLabPage (const InstanceServices& services);
    ~EngineLabPage() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Opens the asynchronous chooser; its result goes to fileChosen. */
    void chooseFile();
    /** The chooser's result: an existing file becomes the input and its name shows; anything else changes nothing. */
    void fileChosen (const juce::File& file);

    /** Publishes the settings, shows placeholders and requests the variations of the input file. */
    void generateVariations();

    /** Plays the file from its start, or stops it when it is the one playing. A file the grid has not decoded
        is decoded on a thread first and then plays, unless another preview was asked for meanwhile; one that
        cannot be read stays silent. */
    void previewFile (const juce::File& file);

    /** Shows the simple-engine panel only while "simple" is selected, and lays out again. */
    void onEngineChanged();

    void saveState (juce::ValueTree& node) const;
    void restoreState (const juce::ValueTree& node);

    static constexpr const char* bindingId = "engineLab";

    // The controls and the preview, for tests.
    juce::Label& getTitleLabel() noexcept { return titleLabel_; }
    juce::TextButton& getLoadButton() noexcept { return loadButton_; }
    juce::Label& getFileLabel() noexcept { return fileLabel_; }
    juce::ComboBox& getEngineBox() noexcept { return engineBox_; }
    juce::Slider& getCountSlider() noexcept { return countSlider_; }
    juce::Label& getCountLabel() noexcept { return countLabel_; }
    juce::Slider& getRateSlider() noexcept { return rateSlider_; }
    juce::Label& getRateLabel() noexcept { return rateLabel_; }
    juce::Slider& getStrengthSlider() noexcept { return strengthSlider_; }
    juce::Label& getStrengthLabel() noexcept { return strengthLabel_; }
    juce::ToggleButton& getPreserveAdsrToggle() noexcept { return preserveAdsrToggle_; }
    juce::TextButton& getGenerateButton() noexcept { return generateButton_; }
    juce::Component& getSimpleParamsPanel() noexcept { return simpleParamsPanel_; }
    juce::Slider& getParameterSlider (int index) { return parameterSliders_.at ((size_t) index); }
    juce::Label& getParameterLabel (int index) { return parameterLabels_.at ((size_t) index); }
    juce::ToggleButton& getReverseToggle() noexcept { return reverseToggle_; }
    VariationExpansionGrid& getVariationGrid() noexcept { return *variationGrid_; }
    BufferAudioSource& getPreviewSource() noexcept { return previewSource_; }
    AudioEngine& getAudioEngine() noexcept { return audioEngine_; }
    const juce::File& getCurrentFile() const noexcept { return currentFile_; }

private:
    const InstanceServices services_; // first: the audio engine is built with it
    void setUpSimpleParameterControls();
    void layOutSimpleParameterControls();
    void showVariations (const std::vector<juce::File>& files, VariationEngineId engine);
    void startPreview (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

    juce::Label titleLabel_ { {}, "Engine Lab (Debug)" };
    juce::TextButton loadButton_ { "Load Audio" };
    juce::Label fileLabel_ { {}, "No file loaded" };
    juce::ComboBox engineBox_;
    juce::Slider countSlider_;
    juce::Label countLabel_ { {}, "Count" };
    juce::Slider rateSlider_;
    juce::Label rateLabel_ { {}, "Mutation Rate" };
    juce::Slider strengthSlider_;
    juce::Label strengthLabel_ { {}, "Mutation Strength" };
    juce::ToggleButton preserveAdsrToggle_ { "Preserve ADSR" };
    juce::TextButton generateButton_ { "Generate" };

    juce::Component simpleParamsPanel_;
    std::array<juce::Slider, engineLabParameterCount> parameterSliders_;
    std::array<juce::Label, engineLabParameterCount> parameterLabels_;
    juce::ToggleButton reverseToggle_ { "Reverse" };

    std::unique_ptr<VariationExpansionGrid> variationGrid_;
    BufferAudioSource previewSource_;
    int previewRequest_ = 0;
    AudioEngine audioEngine_ { "EngineLabPage", services_.registry };
    juce::File currentFile_;
    std::unique_ptr<AppState::ScopedBinding> binding_;
    std::unique_ptr<juce::FileChooser> chooser_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineLabPage)
};

} // namespace tx5
