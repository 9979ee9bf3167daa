/*
 * Declares the dialog's content component, which holds its controls as members and is normally
 * created through launch(). The settings file is the source and the target of the values, while
 * the page is only told about them on OK. The getters hand out the live controls, so a change made
 * through them acts on the same state the user edits.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace tx5
{

class SampleBrowserPage;

/** The "Variation Options" dialog's content: engine, mutation, ADSR and the per-effect switches the
    variation service applies, read from and saved to the shared settings file. */
class OptionsComp : public juce::Component
{
public:
    struct EffectKey
    {
        const char* text;
        const char* key;
        int engineItem; // the engine combo item that shows it
    };
    // Index i here belongs to effectToggles_[i], so both arrays need the same length.
    static const std::array<EffectKey, 22> effectKeys;

    OptionsComp (SampleBrowserPage* page, juce::PropertiesFile& settings);

    void updateEffectVisibility();
    void updateAdvancedVisibility();
    void saveSettings();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ComboBox& getEngineCombo() noexcept { return engineCombo_; }
    // The index is not range-checked, here or in the two getters below; valid values are 0 to 21,
    // 0 to 2 and 0 to 3.
    juce::ToggleButton& getEffectToggle (int i) noexcept { return *effectToggles_[(size_t) i]; }
    juce::ToggleButton& getIntelligenceToggle (int i) noexcept { return *intelligenceToggles_[(size_t) i]; }
    juce::ToggleButton& getSmartToggle (int i) noexcept { return *smartToggles_[(size_t) i]; }
    juce::TextButton& getShowAdvancedButton() noexcept { return showAdvancedButton_; }
    juce::TextButton& getOkButton() noexcept { return okButton_; }
    juce::Slider& getReverbMixSlider() noexcept { return reverbMixSlider_; }
    juce::Slider& getIntelligenceSlider() noexcept { return intelligenceSlider_; }

    /** Opens the dialog for the page, asynchronously, owning a fresh OptionsComp. */
    static void launch (SampleBrowserPage& page);

private:
    void closeWindow();

    // Becomes null by itself when the page is deleted; saveSettings() checks it before publishing.
    juce::Component::SafePointer<SampleBrowserPage> page_;
    // Not owned, and it must outlive the dialog.
    juce::PropertiesFile& settings_;
    bool showAdvanced_ = false;

    juce::Label engineLabel_ { {}, "Engine:" };
    juce::ComboBox engineCombo_;
    juce::Label rateLabel_ { {}, "Mutation Rate" };
    juce::Slider rateSlider_;
    juce::Label strengthLabel_ { {}, "Mutation Strength" };
    juce::Slider strengthSlider_;
    juce::Label adsrLabel_ { {}, "Preserve ADSR" };
    juce::ComboBox adsrCombo_;
    juce::TextButton okButton_ { "OK" };
    juce::TextButton cancelButton_ { "Cancel" };
    juce::Label effectsHeading_ { {}, "Enabled Effects:" };
    juce::Viewport viewport_;
    juce::Component content_;
    // Declared after content_, so the toggles are destroyed first and can still detach themselves
    // from their parent.
    std::array<std::unique_ptr<juce::ToggleButton>, 22> effectToggles_;
    juce::Label reverbMixLabel_ { {}, "Reverb Mix:" };
    juce::Slider reverbMixSlider_;
    std::array<std::unique_ptr<juce::ToggleButton>, 3> intelligenceToggles_;
    juce::Label advancedHeading_ { {}, "Advanced Settings:" };
    juce::TextButton showAdvancedButton_ { "Show Advanced" };
    juce::Label intelligenceLabel_ { {}, "Intelligence Level:" };
    juce::Slider intelligenceSlider_;
    juce::Label smartLabel_ { {}, "Smart Mode (per effect):" };
    std::array<std::unique_ptr<juce::ToggleButton>, 4> smartToggles_;
};

} // namespace tx5
