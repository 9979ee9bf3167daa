#pragma once

#include "analysis/classify/CustomCategory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tx5
{

/** The "Add Category" window: a standard drum sound, a new named sub-category of a base category (usually
    saved to the custom-category store) or a saved one. Hands one Result to its opener and never touches the
    opener's pattern. Message thread only. */
class AddCategoryDialog final : public juce::Component
{
public:
    struct Result
    {
        bool confirmed = false;
        DrumCategory category = DrumCategory::Perc;
        juce::String name;
        juce::String subcategoryName;
        bool isSubcategory = false;
        juce::Colour colour;
        juce::Uuid customCategoryId = juce::Uuid::null();
    };

    struct StandardChip
    {
        DrumCategory category;
        juce::String name;
        juce::String label;
        juce::Colour colour;
    };

    /** An entry of the CUSTOM tab's base list. */
    struct BaseCategory
    {
        juce::String name;
        DrumCategory category;
        float minHz;
        float maxHz;
        juce::String letter;
    };

    struct SavedGroup
    {
        DrumCategory category;
        juce::String name;
        juce::Colour colour;
        bool expanded = false;
        std::vector<CustomCategory> items;
    };

    /** Hit areas of one line of the SAVED tab; itemIndex is -1 for a group line. */
    struct SavedRow
    {
        juce::Rectangle<int> disclosureArea, nameArea, addArea, deleteArea;
        int groupIndex = -1;
        int itemIndex = -1;
    };

    enum Tab
    {
        quickAddTab = 0,
        customTab = 1,
        savedTab = 2
    };

    /** Opens the window centred on the component (may be null) and returns at once. The callback gets the
        result once, when the user chose, created or cancelled; closing by the title bar or Escape calls
        nothing. The window is deleted once its modal state ends, however it ends. */
    static void showDialog (juce::Component* centreAround, std::function<void (const Result&)> onResult);

    AddCategoryDialog();
    ~AddCategoryDialog() override;

    /** Called when the dialog is finished: true after a choice or creation, false on Cancel or Close. */
    std::function<void (bool)> onComplete;

    void setActiveTab (int tab);
    void createSubcategory();
    void confirmDeleteSavedCategory (int groupIndex, int itemIndex);
    void loadSavedSubcategories();
    juce::String getPreviewText() const;

    /** The question asked before a saved category is deleted: "Delete" answers 1. */
    static juce::MessageBoxOptions deleteConfirmation (const juce::String& categoryName);

    static const std::vector<StandardChip>& standardChips();
    static const std::vector<BaseCategory>& baseCategories();

    /** The saved groups of the stored categories: enabled ones, by name prefix or by the group's range rule. */
    static std::vector<SavedGroup> groupSavedCategories (const std::vector<CustomCategory>& stored);

    const Result& getResult() const noexcept { return result_; }
    int getActiveTab() const noexcept { return activeTab_; }
    int getSelectedBaseIndex() const noexcept { return selectedBaseIndex_; }
    void setSelectedBaseIndex (int index) noexcept { selectedBaseIndex_ = index; }
    std::vector<SavedGroup>& getSavedGroups() noexcept { return savedGroups_; }
    const std::vector<SavedRow>& getSavedRows() const noexcept { return savedRows_; }
    const std::vector<juce::Rectangle<int>>& getStandardChipBounds() const noexcept { return standardChipBounds_; }
    const std::vector<juce::Rectangle<int>>& getRecentChipBounds() const noexcept { return recentChipBounds_; }
    const juce::StringArray& getRecentCategoryNames() const noexcept { return recentCategoryNames_; }
    int getHoveredRecentChip() const noexcept { return hoveredRecentChip_; }
    const std::vector<juce::Rectangle<int>>& getBaseChipBounds() const noexcept { return baseChipBounds_; }
    int getHoveredStandardChip() const noexcept { return hoveredStandardChip_; }
    int getHoveredSavedRow() const noexcept { return hoveredSavedRow_; }
    int getHoveredAddRow() const noexcept { return hoveredAddRow_; }
    int getHoveredDeleteRow() const noexcept { return hoveredDeleteRow_; }
    juce::TextButton& getTabButton (int tab) noexcept { return *tabButtons_[(size_t) tab]; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor_; }
    juce::ToggleButton& getSaveToLibraryToggle() noexcept { return saveToLibraryToggle_; }
    juce::TextButton& getAddCategoryButton() noexcept { return addCategoryButton_; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton_; }
    juce::TextButton& getCloseButton() noexcept { return closeButton_; }

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Rectangle<int> paintArea() const;
    void paintQuickAdd (juce::Graphics& g, juce::Rectangle<int> area);
    void paintCustom (juce::Graphics& g, juce::Rectangle<int> area);
    void paintSaved (juce::Graphics& g, juce::Rectangle<int> area);
    void paintChip (juce::Graphics& g, juce::Rectangle<int> chip, bool hovered, juce::Colour dot, const juce::String& label);
    void chooseStandardChip (int index);
    void chooseRecentChip (int index);
    /** A stored custom category was picked: it goes first in the recent list. */
    void rememberPick (const juce::String& name);
    void chooseSavedItem (int groupIndex, int itemIndex);
    void deleteSavedCategory (const CustomCategory& item);
    void cancel();

    int activeTab_ = quickAddTab;
    std::array<std::unique_ptr<juce::TextButton>, 3> tabButtons_;

    std::vector<juce::Rectangle<int>> standardChipBounds_, recentChipBounds_;
    int hoveredStandardChip_ = -1, hoveredRecentChip_ = -1;
    juce::StringArray recentCategoryNames_;

    int selectedBaseIndex_ = 0;
    std::vector<juce::Rectangle<int>> baseChipBounds_;
    juce::TextEditor nameEditor_;
    juce::ToggleButton saveToLibraryToggle_ { "Save to library" };
    juce::TextButton addCategoryButton_ { "+ Add Category" };
    juce::TextButton cancelButton_ { "Cancel" };

    std::vector<SavedGroup> savedGroups_;
    std::vector<SavedRow> savedRows_;
    int hoveredSavedRow_ = -1, hoveredAddRow_ = -1, hoveredDeleteRow_ = -1;

    juce::TextButton closeButton_ { "Close" };
    Result result_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AddCategoryDialog)
};

} // namespace tx5
