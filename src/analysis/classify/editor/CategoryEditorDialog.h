#pragma once

#include "analysis/classify/CategoryBandScale.h"
#include "analysis/classify/CategoryPresetStore.h"
#include "analysis/classify/editor/CategoryRowComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tx5
{

class CustomCategoryManager;

/** The modal editor of category bands: built-in rows kept only in presets, custom rows that OK writes to
    the custom category store, a coverage strip whose band edges can be dragged, and named presets.
    Message thread. */
class CategoryEditorDialog final : public juce::Component,
                                   public juce::Button::Listener,
                                   public juce::ComboBox::Listener
{
public:
    explicit CategoryEditorDialog (CustomCategoryManager& manager);
    ~CategoryEditorDialog() override;

    /** Opens the editor asynchronously as a modal "Category Editor" window centred on the screen; returns
        at once. The window owns the dialog and is deleted when dismissed. */
    static bool showDialog (CustomCategoryManager& manager);

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    /** Shows a preset's rows and makes it current; "Default" takes its custom rows from the store. */
    void loadPreset (const juce::String& name);
    CategoryPreset gatherCurrentPreset() const;
    void refreshPresetList();

    void addCategoryRow();
    void deleteRow (CategoryRowComponent* row);
    bool isLetterAvailable (const juce::String& letters, CategoryRowComponent* excludedRow) const;
    void showColorPicker (CategoryRowComponent* row);
    /** Replaces the store's categories with the custom rows, keeping the identity of those they stand for.
        False when they could not be saved. */
    bool applyChanges();

    void loadPresets() { presets_.loadPresets(); }
    bool savePresets() { return presets_.savePresets (gatherCurrentPreset()); }
    void saveCurrentAsPreset (const juce::String& name) { presets_.saveCurrentAsPreset (name, gatherCurrentPreset()); }
    /** After the user confirmed: erases the preset, saves the file and shows "Default". */
    void deletePresetConfirmed (const juce::String& name);

    const CategoryPresetStore& getPresets() const { return presets_; }
    const std::vector<std::unique_ptr<CategoryRowComponent>>& getBuiltInRows() const { return builtInRows_; }
    const std::vector<std::unique_ptr<CategoryRowComponent>>& getCustomRows() const { return customRows_; }
    juce::Rectangle<float> getCoverageBars() const { return coverageBars_; }
    juce::ComboBox& getPresetSelector() { return presetSelector_; }

    static constexpr int dialogWidth = 600;
    static constexpr int dialogHeight = 550;

private:
    struct Edge
    {
        CategoryRowComponent* row = nullptr;
        bool isMin = true;
        bool operator!= (const Edge& other) const { return row != other.row || isMin != other.isMin; }
    };

    CategoryRowComponent& addRow (std::vector<std::unique_ptr<CategoryRowComponent>>& rows, const juce::String& name,
                                  float minHz, float maxHz, const juce::Colour& colour, bool isBuiltIn,
                                  const juce::String& letter);
    void removeAllRows();
    void layoutRows();
    Edge edgeAt (juce::Point<float> point) const;
    void paintCoverage (juce::Graphics& g) const;
    void showSavePresetWindow();
    void showDeletePresetBox();
    void closeWindow (int result);
    void updateDeleteButton();

    CustomCategoryManager& manager_;
    juce::Label titleLabel_ { {}, "Drum Category Editor" };
    juce::Label builtInHeading_ { {}, "Built-in Categories (editable)" };
    juce::Label presetLabel_ { {}, "Preset:" };
    juce::ComboBox presetSelector_;
    juce::TextButton saveButton_ { "Save" };
    juce::TextButton deletePresetButton_ { "Delete" };
    std::unique_ptr<juce::Viewport> viewport_;
    std::unique_ptr<juce::Component> content_;
    std::vector<std::unique_ptr<CategoryRowComponent>> builtInRows_;
    std::vector<std::unique_ptr<CategoryRowComponent>> customRows_;
    juce::TextButton addButton_ { "+ Add Category" };
    juce::TextButton okButton_ { "OK" };
    juce::TextButton cancelButton_ { "Cancel" };
    juce::Rectangle<int> coverageArea_;
    juce::Rectangle<float> coverageBars_;
    Edge drag_;
    Edge hover_;
    CategoryPresetStore presets_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoryEditorDialog)
};

} // namespace tx5
