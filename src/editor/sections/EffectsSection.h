#pragma once

#include "editor/EffectChainPreset.h"
#include "editor/sections/BaseSection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tx5::tx4juce
{

class BufferSource;
class PresetManager;

/** The wave editor's effect row: one button per effect in chain order, and LOAD, SAVE and ADD. It keeps only
    what the row shows and reports every change through its callbacks; the chain is the owner's.
    Message thread; menu answers arrive later on it and do nothing once their item or section is gone. */
class EffectsSection : public BaseSection
{
public:
    struct EffectItem
    {
        juce::String instanceId;
        juce::String type;
        juce::String displayName;
        bool isBypassed = false;
        std::unique_ptr<juce::TextButton> button;
    };

    EffectsSection();
    ~EffectsSection() override;

    /** An item was added or its button clicked. */
    std::function<void (const juce::String& instanceId, const juce::String& type)> onEffectSelected;
    std::function<void (const juce::String& instanceId)> onEffectRemoved;
    std::function<void (const juce::String& instanceId, const juce::String& type, bool bypassed)> onEffectBypassToggled;
    /** Right after onEffectSelected. */
    std::function<void (const juce::String& instanceId, const juce::String& type)> onEffectAdded;
    /** SAVE asks for each item's parameters: an object of parameter id to number. */
    std::function<juce::var (const juce::String& instanceId)> getEffectParameters;
    /** LOAD hands over the stored parameters of an effect it added. */
    std::function<void (const juce::String& instanceId, const juce::String& type, const juce::var& parameters)>
        onPresetEffectLoaded;
    /** Not owned. */
    std::function<PresetManager*()> getPresetManager;

    /** Appends an item (an empty id gets a new one), selects it and reports it. */
    void addEffect (const juce::String& type, const juce::String& displayName, const juce::String& instanceId);
    /** The same, then shows the item bypassed or not; reports no bypass change. */
    void addEffect (const juce::String& type, const juce::String& displayName, const juce::String& instanceId,
                    bool bypassed);
    /** Empties the row without any callback. */
    void clearEffects();
    /** Not owned, not used by the row. */
    void setBufferSource (BufferSource* source) { bufferSource_ = source; }

    /** Turns on the item with the id and off every other, then reports it when it is still there. */
    void selectEffect (const juce::String& instanceId);

    void showAddEffectMenu();
    /** A chosen ADD menu id adds its effect; 0 (dismissed) or an unknown id does nothing. */
    void addEffectFromMenu (int itemId);
    void showEffectMenu (juce::TextButton* button);
    /** 1 bypass or un-bypass, 2 remove; nothing for a button no longer in the row or another result. */
    void handleEffectMenuResult (juce::TextButton* button, int result);
    void showLoadPresetMenu();
    /** The answer of a LOAD menu built from the list: replaces the row with the chosen preset. */
    void loadPresetFromMenu (int result, const std::vector<PresetMetadata>& presets, PresetManager* manager);
    void saveChainAsPreset();

    const std::vector<EffectItem>& getEffectItems() const { return effectItems_; }
    BufferSource* getBufferSource() const { return bufferSource_; }
    juce::Viewport& getViewport() const { return *viewport_; }
    juce::Component& getEffectsContainer() const { return *effectsContainer_; }
    juce::TextButton& getLoadButton() const { return *loadButton_; }
    juce::TextButton& getSaveButton() const { return *saveButton_; }
    juce::TextButton& getAddButton() const { return *addButton_; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    EffectItem* findItem (const juce::TextButton* button);
    PresetManager* presetManagerOrReport() const;
    void removeAllItems();

    std::unique_ptr<juce::Viewport> viewport_;
    std::unique_ptr<juce::Component> effectsContainer_;
    std::unique_ptr<juce::TextButton> loadButton_;
    std::unique_ptr<juce::TextButton> saveButton_;
    std::unique_ptr<juce::TextButton> addButton_;
    std::vector<EffectItem> effectItems_;
    BufferSource* bufferSource_ = nullptr;

    JUCE_DECLARE_NON_COPYABLE (EffectsSection)
};

} // namespace tx5::tx4juce
