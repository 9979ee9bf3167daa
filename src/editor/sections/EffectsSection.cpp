/*
 * Shows the effect chain as a row of buttons beside LOAD, SAVE and ADD, and turns clicks and menu
 * answers into callbacks for the owner. effectItems_ is the row's state: its order is the order
 * shown and saved, and its entries own their buttons, which resized attaches to the container and
 * places. Menus answer later through showSectionMenu, so their handlers look up the item or preset
 * again from the result. Loading a preset first empties the row and reports the removals, then
 * adds the stored effects under new instance ids.
 */
#include "editor/sections/EffectsSection.h"

#include "core/SaveFailure.h"
#include "core/WallClock.h"
#include "editor/EditorTrace.h"
#include "editor/PresetManager.h"
#include "editor/sections/SectionMenus.h"

#include <algorithm>

namespace tx5::tx4juce
{
namespace
{
// itemId must be unique across all groups, because findMenuEffect searches them as one list. type
// is what callbacks and saved presets carry, while displayName is only shown and stored beside it.
struct MenuEffect
{
    int itemId;
    const char* displayName;
    const char* type;
};

struct MenuGroup
{
    const char* name;
    std::vector<MenuEffect> effects;
};

const std::vector<MenuGroup>& addMenuGroups()
{
    // Built once and kept for the program's life, so the pointers that findMenuEffect hands out
    // stay valid.
    static const std::vector<MenuGroup> groups {
        { "Dynamic Modules", { { 101, "Compressor", "compressor" }, { 102, "Limiter", "limiter" },
                               { 103, "Noise Gate", "noise_gate" } } },
        { "Tone Modules", { { 201, "3-Band EQ", "eq" }, { 202, "6-Band EQ", "eq6" },
                            { 203, "Low-Pass Filter", "lowpass_filter" }, { 204, "High-Pass Filter", "highpass_filter" },
                            { 205, "Distortion", "distortion" } } },
        { "Creative Modules", { { 301, "Chorus", "chorus" }, { 302, "Phaser", "phaser" }, { 303, "Flanger", "flanger" },
                                { 304, "Delay", "delay" }, { 305, "Reverb", "reverb" }, { 306, "VoViri+", "voviri" } } },
        { "Modulation", { { 401, "Tremolo", "tremolo" }, { 402, "Pitch Shift", "pitch_shift" } } },
        { "Special Effects", { { 501, "Bitcrusher", "bitcrusher" }, { 502, "Stutter", "stutter" },
                               { 503, "Tapestop", "tapestop" }, { 504, "Reverse", "reverse" } } },
    };
    return groups;
}

// Returns nullptr for an id that is not in the table, which includes the 0 a dismissed popup menu
// gives.
const MenuEffect* findMenuEffect (int itemId)
{
    for (const auto& group : addMenuGroups())
        for (const auto& effect : group.effects)
            if (effect.itemId == itemId)
                return &effect;
    return nullptr;
}

constexpr int buttonHeight = 34;
constexpr int itemGap = 8;
constexpr int minItemWidth = 96;
constexpr float bypassedAlpha = 0.6f;
const juce::Colour cyan (0, 255, 255);

void styleButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a3a3a));
    button.setColour (juce::TextButton::buttonOnColourId, cyan.withAlpha ((juce::uint8) 200));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff5f5f5));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
}

// Sets the flag and the look together so they cannot drift apart: a bypassed effect is unlit and
// at 60 percent opacity. The toggle is silent because a notification would run onClick and so
// select the effect.
void showBypass (EffectsSection::EffectItem& item, bool bypassed)
{
    item.isBypassed = bypassed;
    item.button->setToggleState (! bypassed, juce::dontSendNotification);
    item.button->setAlpha (bypassed ? bypassedAlpha : 1.0f);
}

// Gives 32 lowercase hex digits without dashes.
juce::String newInstanceId()
{
    return juce::Uuid().toString().removeCharacters ("-").toLowerCase();
}
} // namespace

EffectsSection::EffectsSection()
    : BaseSection ({})
{
    setOpaque (false);
    trace ("[EffectsSection] ctor: begin");

    viewport_ = std::make_unique<juce::Viewport>();
    effectsContainer_ = std::make_unique<juce::Component>();
    // The false leaves ownership with effectsContainer_, which is why the destructor detaches the
    // container itself.
    viewport_->setViewedComponent (effectsContainer_.get(), false);
    viewport_->setScrollBarsShown (true, false, false, false);
    viewport_->setOpaque (false);
    effectsContainer_->setOpaque (false);
    addAndMakeVisible (*viewport_);
    trace ("[EffectsSection] viewport created successfully");

    const auto makeButton = [this] (const char* text, const char* tooltip, std::function<void()> onClick)
    {
        auto button = std::make_unique<juce::TextButton> (text, tooltip);
        button->onClick = std::move (onClick);
        addAndMakeVisible (*button);
        return button;
    };
    loadButton_ = makeButton ("LOAD", "Load effect chain preset", [this] { showLoadPresetMenu(); });
    saveButton_ = makeButton ("SAVE", "Save current effect chain as preset", [this] { saveChainAsPreset(); });
    addButton_ = makeButton ("ADD", "Add new effect", [this] { showAddEffectMenu(); });
    for (auto* button : { loadButton_.get(), saveButton_.get(), addButton_.get() })
        styleButton (*button);
    trace ("[EffectsSection] ctor: end");
}

EffectsSection::~EffectsSection()
{
    // The item buttons go first, while their parent still exists. The container is then taken out
    // of the viewport before it is destroyed, so the viewport is not left showing a deleted
    // component.
    effectItems_.clear();
    addButton_.reset();
    saveButton_.reset();
    loadButton_.reset();
    viewport_->setViewedComponent (nullptr, false);
    effectsContainer_.reset();
    viewport_.reset();
}

// An empty instanceId asks for a new one. The item joins the row and is laid out before the
// callbacks run, so a handler finds it in place.
void EffectsSection::addEffect (const juce::String& type, const juce::String& displayName,
                                const juce::String& instanceId)
{
    const auto id = instanceId.isNotEmpty() ? instanceId : newInstanceId();

    EffectItem item { id, type, displayName, false, std::make_unique<juce::TextButton> (displayName) };
    item.button->setClickingTogglesState (true);
    item.button->setToggleState (true, juce::dontSendNotification);
    styleButton (*item.button);
    // Captures the id and not the item, because items move when effectItems_ grows or an earlier
    // one is erased.
    item.button->onClick = [this, id] { selectEffect (id); };
    // Sends the button's mouse events to this section too, which is how mouseUp sees right clicks
    // on an effect.
    item.button->addMouseListener (this, false);
    effectItems_.push_back (std::move (item));
    resized();

    // For a new effect onEffectSelected runs before onEffectAdded, with the same id.
    if (onEffectSelected)
        onEffectSelected (id, type);
    if (onEffectAdded)
        onEffectAdded (id, type);
}

// The callbacks of the other addEffect have already run when the bypass is shown, and
// onEffectBypassToggled is not called here. A caller whose chain must follow has to report the
// bypass itself, as loadPresetFromMenu does.
void EffectsSection::addEffect (const juce::String& type, const juce::String& displayName,
                                const juce::String& instanceId, bool bypassed)
{
    addEffect (type, displayName, instanceId);
    // A handler run by addEffect may have cleared the row, and back() on an empty vector is
    // undefined.
    if (! effectItems_.empty())
        showBypass (effectItems_.back(), bypassed);
}

// Empties the row alone: onEffectRemoved is not run, so the owner is not told through this path.
void EffectsSection::clearEffects()
{
    trace ("[EffectsSection] Clearing all ", effectItems_.size(), " effects from UI");
    effectsContainer_->removeAllChildren();
    effectItems_.clear();
    resized();
    repaint();
}

// Leaves the layout to the caller; loadPresetFromMenu ends with resized.
void EffectsSection::removeAllItems()
{
    for (auto& item : effectItems_)
        effectsContainer_->removeChildComponent (item.button.get());
    effectItems_.clear();
}

// Clicking a button has already flipped its own toggle, so the state is set again on the whole
// row: a click on the lit button turns it off, and the loop lights it again. The sets are silent
// because a notification would call this method once more. An unknown id leaves the row unlit and
// runs no callback.
void EffectsSection::selectEffect (const juce::String& instanceId)
{
    const EffectItem* selected = nullptr;
    for (auto& item : effectItems_)
    {
        const auto isSelected = item.instanceId == instanceId;
        item.button->setToggleState (isSelected, juce::dontSendNotification);
        if (isSelected && selected == nullptr)
            selected = &item;
    }
    if (selected != nullptr && onEffectSelected)
    {
        const auto type = selected->type; // the callback may change the row
        onEffectSelected (instanceId, type);
    }
}

void EffectsSection::showAddEffectMenu()
{
    juce::PopupMenu menu;
    for (const auto& group : addMenuGroups())
    {
        juce::PopupMenu submenu;
        for (const auto& effect : group.effects)
            submenu.addItem (effect.itemId, effect.displayName, true, false);
        menu.addSubMenu (group.name, submenu);
    }

    // The answer can come after the section is deleted; the safe pointer is null by then and the
    // answer is dropped.
    juce::Component::SafePointer<EffectsSection> safe (this);
    showSectionMenu (menu, juce::PopupMenu::Options(), [safe] (int result)
                     {
                         if (safe != nullptr)
                             safe->addEffectFromMenu (result);
                     });
}

// An answer of 304 adds "delay" with the name "Delay", and the empty id makes addEffect create
// one. Results without a table entry do nothing.
void EffectsSection::addEffectFromMenu (int itemId)
{
    if (const auto* effect = findMenuEffect (itemId))
        addEffect (effect->type, effect->displayName, {});
}

// Compares addresses without using the button, so a null pointer or a button outside the row gives
// nullptr. The result is valid only until effectItems_ changes.
EffectsSection::EffectItem* EffectsSection::findItem (const juce::TextButton* button)
{
    if (button == nullptr)
        return nullptr;
    for (auto& item : effectItems_)
        if (item.button.get() == button)
            return &item;
    return nullptr;
}

void EffectsSection::mouseUp (const juce::MouseEvent& event)
{
    if (! event.mods.isRightButtonDown())
        return;
    // The section gets its own mouse events here as well; for those the cast gives nullptr and no
    // menu opens.
    if (auto* button = dynamic_cast<juce::TextButton*> (event.eventComponent))
        showEffectMenu (button);
}

void EffectsSection::showEffectMenu (juce::TextButton* button)
{
    const auto* item = findItem (button);
    if (item == nullptr)
        return;

    juce::PopupMenu menu;
    // The ids 1 and 2 must match the ones handleEffectMenuResult tests.
    menu.addItem (1, item->isBypassed ? "Un-bypass" : "Bypass");
    menu.addSeparator();
    menu.addItem (2, "Remove");

    // Both may be gone when the answer arrives: the section rebuilt, or the item removed meanwhile.
    juce::Component::SafePointer<EffectsSection> safe (this);
    juce::Component::SafePointer<juce::TextButton> safeButton (button);
    showSectionMenu (menu, juce::PopupMenu::Options().withTargetComponent (button), [safe, safeButton] (int result)
                     {
                         if (safe != nullptr)
                             safe->handleEffectMenuResult (safeButton.getComponent(), result);
                     });
}

void EffectsSection::handleEffectMenuResult (juce::TextButton* button, int result)
{
    // Searched again because the row may have changed while the menu was open; the button is null
    // if it was deleted.
    auto* item = findItem (button);
    if (item == nullptr || (result != 1 && result != 2))
        return;

    if (result == 1)
    {
        showBypass (*item, ! item->isBypassed);
        // Copied because the handler may change the row and with it this item. The flag passed
        // below is the new state, as showBypass has already flipped it.
        const auto id = item->instanceId;
        const auto type = item->type;
        if (onEffectBypassToggled)
            onEffectBypassToggled (id, type, item->isBypassed);
        return;
    }

    // The id is needed after the erase, which destroys the item it belongs to.
    const auto id = item->instanceId;
    // Vector elements lie in one block, so the distance from data() is the index: the third item
    // gives begin() + 2.
    const auto position = effectItems_.begin() + (item - effectItems_.data());
    effectsContainer_->removeChildComponent (position->button.get());
    effectItems_.erase (position);
    if (onEffectRemoved)
        onEffectRemoved (id);
    // Closes the gap by moving the later buttons to the left.
    resized();
}

// Covers both ways to have no manager, an unset getter and one that returns null. Each is traced,
// so callers can just return.
PresetManager* EffectsSection::presetManagerOrReport() const
{
    if (! getPresetManager)
    {
        trace ("[EffectsSection] ERROR: No preset manager available");
        return nullptr;
    }
    auto* manager = getPresetManager();
    if (manager == nullptr)
        trace ("[EffectsSection] ERROR: Preset manager is null");
    return manager;
}

void EffectsSection::showLoadPresetMenu()
{
    auto* manager = presetManagerOrReport();
    if (manager == nullptr)
        return;

    auto presets = manager->getPresetList();
    if (presets.empty())
    {
        trace ("[EffectsSection] No presets available to load");
        return;
    }

    juce::PopupMenu menu;
    // Ids start at 1 because 0 means the menu was dismissed; loadPresetFromMenu takes the 1 off
    // again.
    for (size_t i = 0; i < presets.size(); ++i)
        menu.addItem ((int) i + 1, presets[i].name + " (" + juce::String (presets[i].effectCount) + " effects)");

    juce::Component::SafePointer<EffectsSection> safe (this);
    // The list moves into the callback, so the answer indexes the same entries the menu showed
    // even if presets change meanwhile.
    showSectionMenu (menu, juce::PopupMenu::Options().withTargetComponent (loadButton_.get()),
                     [safe, presets = std::move (presets), manager] (int result)
                     {
                         if (safe != nullptr)
                             safe->loadPresetFromMenu (result, presets, manager);
                     });
}

void EffectsSection::loadPresetFromMenu (int result, const std::vector<PresetMetadata>& presets,
                                         PresetManager* manager)
{
    // Lets only 1 to size() through: with three presets, 3 reads presets[2], while 0 and 4 are
    // ignored.
    if (manager == nullptr || result < 1 || result > (int) presets.size())
        return;

    // Loaded before the row is touched, so a failed load leaves the present chain as it was.
    const auto preset = manager->loadPreset (presets[(size_t) result - 1].presetId);
    if (preset == nullptr)
    {
        trace ("[EffectsSection] ERROR: Failed to load preset");
        return;
    }

    // The owner drops the replaced effects from its chain and record, so none of them plays or is saved on.
    std::vector<juce::String> replacedIds;
    // The ids are copied first because removeAllItems destroys the items. The owner hears of the
    // removals once the row is already empty.
    for (const auto& item : effectItems_)
        replacedIds.push_back (item.instanceId);
    removeAllItems();
    if (onEffectRemoved)
        for (const auto& id : replacedIds)
            onEffectRemoved (id);

    for (const auto& effect : preset->effects)
    {
        // The order per effect is fixed: addEffect makes the id known to the owner, then bypass
        // and parameters are sent for that id. New ids also let the same preset be loaded twice
        // without a clash.
        addEffect (effect.effectType, effect.effectName, {});
        if (effectItems_.empty())
            continue;

        // Copied since the callbacks that follow may change the row.
        const auto id = effectItems_.back().instanceId;
        showBypass (effectItems_.back(), effect.bypassed);
        // The chain plays what the row shows only when it hears of the bypass too.
        if (effect.bypassed && onEffectBypassToggled)
            onEffectBypassToggled (id, effect.effectType, true);

        // An effect stored without parameters gets no onPresetEffectLoaded call.
        if (! effect.parameters.empty() && onPresetEffectLoaded)
        {
            // The object is reference counted, and the juce::var built below takes hold of it, so
            // nothing deletes it by hand.
            auto* parameters = new juce::DynamicObject();
            for (const auto& [parameterId, value] : effect.parameters)
                parameters->setProperty (parameterId, (double) value);
            onPresetEffectLoaded (id, effect.effectType, juce::var (parameters));
        }
    }

    // An empty preset runs no addEffect, so this call is what resets the container's size for an
    // empty row.
    resized();
    trace ("[EffectsSection] Loaded preset: ", preset->metadata.name.toStdString(), " with ",
           preset->metadata.effectCount, " effects");
}

void EffectsSection::saveChainAsPreset()
{
    auto* manager = presetManagerOrReport();
    if (manager == nullptr)
        return;

    // Read once, so the name and both time stamps agree.
    const juce::Time now (wallClockMillis());
    EffectChainPreset preset;
    auto& metadata = preset.metadata;
    metadata.presetId = PresetManager::generatePresetId();
    metadata.name = "Effect Chain " + now.formatted ("%Y%m%d_%H%M%S");
    metadata.description = "Saved effect chain with " + juce::String ((int) effectItems_.size()) + " effects";
    metadata.category = "user";
    metadata.author = "Tobrix";
    metadata.createdAt = now;
    metadata.modifiedAt = now;
    metadata.effectCount = (int) effectItems_.size();

    // Goes through the row from left to right, and loading adds the effects back in that order.
    for (const auto& item : effectItems_)
    {
        PresetEffect effect;
        effect.effectType = item.type;
        effect.effectName = item.displayName;
        effect.enabled = true;
        effect.bypassed = item.isBypassed;
        if (getEffectParameters)
        {
            // The local var keeps the object alive during the loop. If the getter is unset or its
            // result is not an object, the effect is saved without parameters.
            const auto parameters = getEffectParameters (item.instanceId);
            if (auto* object = parameters.getDynamicObject())
                for (const auto& property : object->getProperties())
                    effect.parameters[property.name.toString()] = (float) property.value;
        }
        preset.effects.push_back (std::move (effect));
    }

    if (manager->savePreset (preset))
    {
        trace ("[EffectsSection] Preset saved successfully: ", metadata.name.toStdString());
    }
    else
    {
        // A failed save goes both to the trace and to the user, with the folder that was tried.
        trace ("[EffectsSection] ERROR: Failed to save preset");
        showSaveFailure ("The effect chain preset \"" + metadata.name + "\" could not be written to "
                         + manager->getPresetsDirectory().getFullPathName() + ".");
    }
}

void EffectsSection::resized()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    // The right 186 pixels hold the three action buttons and the rest holds the row. A section of
    // 800 by 80 has an area of 776 by 56 at (12, 12), so the viewport becomes 570 by 40 at (22,
    // 20).
    const auto area = getLocalBounds().reduced (12);
    const auto width = std::max (0, area.getWidth());
    const auto height = std::max (0, area.getHeight());
    const auto column = std::min (width, 186);

    const juce::Rectangle<int> rowBounds (area.getX() + 10, area.getY() + 8, std::max (0, width - column - 20),
                                          std::max (0, height - 16));
    viewport_->setBounds (rowBounds);

    const auto inner = std::max (0, column - 12);
    auto cellX = area.getX() + width - column + 6;
    const auto centreY = area.getY() + height / 2;
    // Left to right as LOAD, SAVE, ADD.
    juce::TextButton* actions[] = { loadButton_.get(), saveButton_.get(), addButton_.get() };
    for (int k = 0; k < 3; ++k)
    {
        // Spreads the pixels left by the division over the first cells, so 176 gives 59, 59 and
        // 58. In the full column inner is 174, each cell is 58 wide and its button 50, centred
        // with 4 pixels on either side.
        const auto cellWidth = inner / 3 + (k < inner % 3 ? 1 : 0);
        const auto buttonWidth = std::min (72, std::max (48, cellWidth - 8));
        actions[k]->setBounds (cellX + (cellWidth - buttonWidth) / 2, centreY - buttonHeight / 2, buttonWidth,
                               buttonHeight);
        cellX += cellWidth;
    }

    const auto viewHeight = viewport_->getHeight();
    // Centres the buttons in the row: a view 40 high gives y = 3, and one lower than a button
    // gives 0 and not a negative offset.
    const auto y = (std::max (buttonHeight, viewHeight) - buttonHeight) / 2;
    auto x = 0;
    for (auto& item : effectItems_)
    {
        // New buttons get their parent here and not in addEffect. While the section has no size,
        // resized returns early and they stay unattached until the first real layout.
        if (item.button->getParentComponent() != effectsContainer_.get())
            effectsContainer_->addAndMakeVisible (*item.button);
        // The 20 extra pixels pad the name, and short names still get 96.
        const auto itemWidth = std::max (minItemWidth, item.button->getBestWidthForHeight (buttonHeight) + 20);
        item.button->setBounds (x, y, itemWidth, buttonHeight);
        x += itemWidth + itemGap;
    }
    // Takes off the gap after the last item: two items 96 wide end with x = 208, so the row is
    // 200.
    const auto rowWidth = effectItems_.empty() ? 0 : x - itemGap;
    // At least as large as the viewport, so a short row still fills it.
    effectsContainer_->setSize (std::max (rowWidth, viewport_->getWidth()), std::max (buttonHeight, viewHeight));
}

// Replaces the base class's paint without calling it, so its solid fill is not drawn. The section
// is not opaque, and the parent shows through around the rounded corners.
void EffectsSection::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (4.0f);
    juce::ColourGradient gradient (juce::Colour ((juce::uint8) 43, 43, 43, (juce::uint8) 240), bounds.getX(),
                                   bounds.getY(), juce::Colour ((juce::uint8) 28, 28, 28, (juce::uint8) 220),
                                   bounds.getX(), bounds.getBottom(), false);
    // The float form of alpha is used here: 0.82 is about 209 of 255, a little more transparent
    // than either end of the gradient.
    gradient.addColour (0.5, juce::Colour ((juce::uint8) 43, 43, 43, 0.82f));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (cyan.withAlpha ((juce::uint8) 70));
    g.drawRoundedRectangle (bounds, 12.0f, 1.3f);
}

} // namespace tx5::tx4juce
