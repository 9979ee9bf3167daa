/*
 * Drives a row of effect buttons through clicks, menu answers and presets, and checks what it
 * shows and reports. A fixture owns the section, turns its callbacks into strings in one ordered
 * list, and replaces menu display with a captured menu that the test answers through done. Items
 * enter by addEffect, by a menu answer or by loading a preset; selection, bypass and removal then
 * act on an item's button or instance id. A derived fixture adds a preset folder and manager. The
 * last test opens real menus instead.
 */
#include "editor/sections/EffectsSection.h"

#include "core/UserFile.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "core/WallClock.h"
#include "editor/PresetManager.h"
#include "editor/sections/SectionMenus.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{

/** The last menu a section showed, answered by the test. */
struct CapturedMenu
{
    juce::PopupMenu menu;
    juce::Component* target = nullptr;
    // The answer callback the section handed over. Calling it plays the user's choice: an item id,
    // or 0 for a dismissed menu. It stays callable after use, and the next menu overwrites it, so
    // a test that needs an older answer copies it first.
    std::function<void (int)> done;
    // Counts menus since the fixture was built and is not reset by the tests, so an unchanged
    // count proves that no menu opened.
    int shown = 0;

    /** (id, text) of the items of a menu, separators left out. */
    static std::vector<std::pair<int, juce::String>> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<int, juce::String>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                items.emplace_back (it.getItem().itemID, it.getItem().text);
        return items;
    }
};

// The three effects cover different load paths: one with two parameters, a bypassed one, and one
// without parameters that should produce no parameter report. effectCount is written by hand and
// has to follow the length of effects when a test shortens the list.
EffectChainPreset storedPreset (const juce::String& id, const juce::String& name)
{
    EffectChainPreset preset;
    preset.metadata.presetId = id;
    preset.metadata.name = name;
    PresetEffect compressor;
    compressor.effectType = "compressor";
    compressor.effectName = "Compressor";
    compressor.parameters = { { "threshold", -12.5f }, { "ratio", 4.0f } };
    PresetEffect delay;
    delay.effectType = "delay";
    delay.effectName = "Delay";
    delay.enabled = false;
    delay.bypassed = true;
    delay.parameters = { { "delay_ms", 250.0f } };
    PresetEffect reverse;
    reverse.effectType = "reverse";
    reverse.effectName = "Reverse";
    preset.effects = { compressor, delay, reverse };
    preset.metadata.effectCount = 3;
    return preset;
}

/** An 800 x 100 section whose callbacks are recorded and whose menus are captured. */
struct EffectsSectionFixture : ::testing::Test
{
    // Members are destroyed in reverse order, so the section goes first, while the list and the
    // captured menu its callbacks refer to still exist.
    test::TraceCapture trace;
    CapturedMenu captured;
    ScopedMenuPresenter presenter { [this] (const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                            std::function<void (int)> done)
                                    {
                                        // The menu is copied, since the reference need not outlive
                                        // this call, while tests read the items later.
                                        captured.menu = menu;
                                        captured.target = options.getTargetComponent();
                                        captured.done = std::move (done);
                                        ++captured.shown;
                                    } };
    std::vector<std::string> calls;
    // Held by pointer so that a test can destroy the section early and then answer a menu it left
    // open.
    std::unique_ptr<EffectsSection> section = std::make_unique<EffectsSection>();

    EffectsSectionFixture()
    {
        section->setSize (800, 100);
        section->onEffectSelected = [this] (const juce::String& id, const juce::String& type)
        { calls.push_back ("selected " + id.toStdString() + " " + type.toStdString()); };
        section->onEffectAdded = [this] (const juce::String& id, const juce::String& type)
        { calls.push_back ("added " + id.toStdString() + " " + type.toStdString()); };
        section->onEffectRemoved = [this] (const juce::String& id) { calls.push_back ("removed " + id.toStdString()); };
        section->onEffectBypassToggled = [this] (const juce::String& id, const juce::String& type, bool bypassed)
        { calls.push_back ("bypass " + id.toStdString() + " " + type.toStdString() + (bypassed ? " on" : " off")); };
        section->onPresetEffectLoaded = [this] (const juce::String& id, const juce::String& type, const juce::var& parameters)
        { calls.push_back ("parameters " + id.toStdString() + " " + type.toStdString() + " " + juce::JSON::toString (parameters, true).toStdString()); };
    }

    void addThree()
    {
        section->addEffect ("compressor", "Compressor", "a");
        section->addEffect ("delay", "Delay", "b");
        section->addEffect ("reverse", "Reverse", "c");
        // Each addition reports selected and added, so the six entries are dropped here and a test
        // sees just its own events.
        calls.clear();
        trace.clear();
    }

    // Looks the button up by current position: after the middle of a, b, c is removed, index 1
    // means c.
    juce::TextButton& buttonOf (int index) { return *section->getEffectItems()[(size_t) index].button; }

    std::vector<std::string> ids() const
    {
        std::vector<std::string> result;
        for (const auto& item : section->getEffectItems())
            result.push_back (item.instanceId.toStdString());
        return result;
    }

    void rightClick (juce::TextButton& button)
    {
        // The section is called directly, as the listener it is on its buttons. The event carries
        // the button as its component, which tells the section which item was meant.
        section->mouseUp (test::makeMouseEvent (button, { 5, 5 }, { 5, 5 }, juce::ModifierKeys::rightButtonModifier));
    }

    void leftClick (juce::TextButton& button)
    {
        // Button makes its mouse handlers protected, while Component has them public, so the calls
        // go through a base reference. The press has to come first, because a release counts as a
        // click for a button that is already down.
        juce::Component& component = button;
        component.mouseDown (test::makeMouseEvent (button, { 5, 5 }, { 5, 5 }));
        component.mouseUp (test::makeMouseEvent (button, { 5, 5 }, { 5, 5 }));
    }
};

TEST_F (EffectsSectionFixture, TheAddMenuOffersTwentyEffectsInFiveGroups)
{
    section->showAddEffectMenu();
    ASSERT_EQ (captured.shown, 1);
    EXPECT_EQ (captured.target, nullptr) << "at the mouse position";

    struct Expected
    {
        const char* group;
        std::vector<std::tuple<int, const char*, const char*>> effects;
    };
    const std::vector<Expected> expected {
        { "Dynamic Modules", { { 101, "Compressor", "compressor" }, { 102, "Limiter", "limiter" }, { 103, "Noise Gate", "noise_gate" } } },
        { "Tone Modules", { { 201, "3-Band EQ", "eq" }, { 202, "6-Band EQ", "eq6" }, { 203, "Low-Pass Filter", "lowpass_filter" },
                            { 204, "High-Pass Filter", "highpass_filter" }, { 205, "Distortion", "distortion" } } },
        { "Creative Modules", { { 301, "Chorus", "chorus" }, { 302, "Phaser", "phaser" }, { 303, "Flanger", "flanger" },
                                { 304, "Delay", "delay" }, { 305, "Reverb", "reverb" }, { 306, "VoViri+", "voviri" } } },
        { "Modulation", { { 401, "Tremolo", "tremolo" }, { 402, "Pitch Shift", "pitch_shift" } } },
        { "Special Effects", { { 501, "Bitcrusher", "bitcrusher" }, { 502, "Stutter", "stutter" }, { 503, "Tapestop", "tapestop" },
                               { 504, "Reverse", "reverse" } } },
    };

    size_t group = 0;
    // The size checks inside the loops stop a surplus entry before expected is indexed; the
    // equality checks after the loops catch a missing one.
    for (juce::PopupMenu::MenuItemIterator it (captured.menu); it.next(); ++group)
    {
        ASSERT_LT (group, expected.size());
        const auto& item = it.getItem();
        EXPECT_EQ (item.text, expected[group].group);
        ASSERT_NE (item.subMenu, nullptr);
        size_t index = 0;
        for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next(); ++index)
        {
            ASSERT_LT (index, expected[group].effects.size());
            const auto& [id, name, type] = expected[group].effects[index];
            EXPECT_EQ (sub.getItem().itemID, id);
            EXPECT_EQ (sub.getItem().text, name);
            EXPECT_TRUE (sub.getItem().isEnabled);
            EXPECT_FALSE (sub.getItem().isTicked);

            // Adding by the id just checked ties the menu entry to the type it creates. The menu
            // walked here is the test's copy, so the growing row does not disturb it. After 3 + 5
            // + 6 + 2 + 4 entries the row holds 20.
            section->addEffectFromMenu (id);
            const auto& added = section->getEffectItems().back();
            EXPECT_EQ (added.type, type);
            EXPECT_EQ (added.displayName, name);
            EXPECT_EQ (added.button->getButtonText(), name);
        }
        EXPECT_EQ (index, expected[group].effects.size());
    }
    EXPECT_EQ (group, expected.size());
    EXPECT_EQ (section->getEffectItems().size(), 20u);
}

TEST_F (EffectsSectionFixture, ChoosingSixBandEqAddsItWithANewIdSelectedThenAdded)
{
    section->showAddEffectMenu();
    captured.done (202);
    ASSERT_EQ (section->getEffectItems().size(), 1u);
    const auto& item = section->getEffectItems().front();
    EXPECT_EQ (item.displayName, "6-Band EQ");
    EXPECT_EQ (item.type, "eq6");
    EXPECT_EQ (item.instanceId.length(), 32);
    EXPECT_TRUE (item.instanceId.containsOnly ("0123456789abcdef"));
    EXPECT_FALSE (item.isBypassed);
    EXPECT_TRUE (item.button->getToggleState());
    EXPECT_EQ (item.button->getParentComponent(), &section->getEffectsContainer());
    const auto id = item.instanceId.toStdString();
    EXPECT_EQ (calls, (std::vector<std::string> { "selected " + id + " eq6", "added " + id + " eq6" }));

    section->addEffectFromMenu (202);
    EXPECT_NE (section->getEffectItems().back().instanceId.toStdString(), id);

    // Dismissed or unknown: nothing.
    calls.clear();
    section->showAddEffectMenu();
    captured.done (0);
    section->addEffectFromMenu (999);
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (section->getEffectItems().size(), 2u);
}

TEST_F (EffectsSectionFixture, AClickSelectsOneItemAndTurnsTheOthersOff)
{
    addThree();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (buttonOf (i).getToggleState()) << "additions leave earlier items on";

    leftClick (buttonOf (1));
    EXPECT_FALSE (buttonOf (0).getToggleState());
    EXPECT_TRUE (buttonOf (1).getToggleState());
    EXPECT_FALSE (buttonOf (2).getToggleState());
    EXPECT_EQ (calls, (std::vector<std::string> { "selected b delay" }));

    calls.clear();
    // An unknown id still clears the selection, but with no matching item nothing is reported.
    section->selectEffect ("gone");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (buttonOf (i).getToggleState());
    EXPECT_TRUE (calls.empty());
}

TEST_F (EffectsSectionFixture, BypassDimsTheItemAndUnBypassBringsItBack)
{
    addThree();
    rightClick (buttonOf (0));
    ASSERT_EQ (captured.shown, 1);
    EXPECT_EQ (captured.target, &buttonOf (0));
    EXPECT_EQ (CapturedMenu::itemsOf (captured.menu),
               (std::vector<std::pair<int, juce::String>> { { 1, "Bypass" }, { 2, "Remove" } }));
    captured.done (1);
    const auto& item = section->getEffectItems().front();
    EXPECT_TRUE (item.isBypassed);
    EXPECT_FALSE (item.button->getToggleState());
    EXPECT_FLOAT_EQ (item.button->getAlpha(), 0.6f);
    EXPECT_EQ (calls, (std::vector<std::string> { "bypass a compressor on" }));

    calls.clear();
    // The menu is opened again because its first entry depends on the state at opening time: a
    // bypassed item offers Un-bypass. Result 1 flips the state either way.
    rightClick (buttonOf (0));
    EXPECT_EQ (CapturedMenu::itemsOf (captured.menu),
               (std::vector<std::pair<int, juce::String>> { { 1, "Un-bypass" }, { 2, "Remove" } }));
    captured.done (1);
    EXPECT_FALSE (item.isBypassed);
    EXPECT_TRUE (item.button->getToggleState());
    EXPECT_FLOAT_EQ (item.button->getAlpha(), 1.0f);
    EXPECT_EQ (calls, (std::vector<std::string> { "bypass a compressor off" }));

    // A left release or one on another component shows nothing; results other than 1 and 2 do nothing.
    section->mouseUp (test::makeMouseEvent (buttonOf (0), { 5, 5 }, { 5, 5 }));
    section->mouseUp (test::makeMouseEvent (*section, { 5, 5 }, { 5, 5 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (captured.shown, 2);
    calls.clear();
    section->handleEffectMenuResult (&buttonOf (0), 0);
    section->handleEffectMenuResult (&buttonOf (0), 3);
    EXPECT_TRUE (calls.empty());
    EXPECT_FALSE (item.isBypassed);
}

// Through the window: the button's right release reaches the section as the button's mouse listener.
TEST_F (EffectsSectionFixture, ARightClickOnAnItemOnScreenOpensItsMenu)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    addThree();
    section->addToDesktop (0);
    section->setVisible (true);
    auto* peer = section->getPeer();
    ASSERT_NE (peer, nullptr);
    // Button bounds are relative to the container, so they are converted to section coordinates,
    // which for a component placed on the desktop are also the window's.
    const auto at = section->getLocalArea (&section->getEffectsContainer(), buttonOf (1).getBounds()).getCentre().toFloat();
    const auto send = [&] (juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    // First a move onto the button with nothing pressed, then the press, then the release. JUCE
    // delivers the release with the modifiers held before it, so the handler still sees the right
    // button.
    send ({});
    send (juce::ModifierKeys::rightButtonModifier);
    send ({});
    ASSERT_EQ (captured.shown, 1);
    EXPECT_EQ (captured.target, &buttonOf (1));
    captured.done (1);
    EXPECT_TRUE (section->getEffectItems()[1].isBypassed);
}

TEST_F (EffectsSectionFixture, RemovingTheMiddleItemKeepsTheOrder)
{
    addThree();
    auto* removed = &buttonOf (1);
    section->handleEffectMenuResult (removed, 2);
    EXPECT_EQ (ids(), (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ (calls, (std::vector<std::string> { "removed b" }));
    EXPECT_EQ (section->getEffectsContainer().getNumChildComponents(), 2);
    EXPECT_EQ (buttonOf (1).getX(), buttonOf (0).getRight() + 8) << "the later item moves up";
}

TEST_F (EffectsSectionFixture, AMenuAnswerForAGoneItemOrSectionDoesNothing)
{
    addThree();
    rightClick (buttonOf (2));
    // Kept because it belongs to the menu of item c, which is then removed while the answer is
    // still outstanding. Both results must be ignored: 1 would otherwise bypass and 2 remove an
    // item that no longer exists.
    auto staleAnswer = captured.done;
    section->handleEffectMenuResult (&buttonOf (2), 2); // removed meanwhile through another menu
    calls.clear();
    staleAnswer (1);
    staleAnswer (2);
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (ids(), (std::vector<std::string> { "a", "b" }));

    // A new item whose button might take the old one's place is not touched either.
    section->addEffect ("reverse", "Reverse", "d");
    calls.clear();
    // Memory freed with the old button can be handed to a new one, so comparing addresses alone
    // could let this answer remove d.
    staleAnswer (2);
    EXPECT_EQ (ids(), (std::vector<std::string> { "a", "b", "d" }));

    rightClick (buttonOf (0));
    auto itemAnswer = captured.done;
    section->showAddEffectMenu();
    auto addAnswer = captured.done;
    // Both menus outlive the section here. Their answers have to notice that it is gone before
    // touching it; calls belongs to the fixture and can still be read.
    section.reset();
    itemAnswer (2);
    addAnswer (202);
    EXPECT_TRUE (calls.empty());
}

TEST_F (EffectsSectionFixture, ClearAndBypassedAdditionsCallNothingBack)
{
    addThree();
    // Clearing reports through the trace and not through onEffectRemoved, unlike removal from the
    // menu or by loading a preset.
    section->clearEffects();
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[EffectsSection] Clearing all 3 effects from UI" }));
    EXPECT_TRUE (section->getEffectItems().empty());
    EXPECT_EQ (section->getEffectsContainer().getNumChildComponents(), 0);
    EXPECT_TRUE (calls.empty());

    // A bypassed addition is still reported as selected and added, although its button is off. An
    // empty instance id is replaced by a generated one of 32 characters.
    section->addEffect ("delay", "Delay", "x", true);
    section->addEffect ("reverse", "Reverse", "", false);
    const auto& bypassed = section->getEffectItems().front();
    EXPECT_TRUE (bypassed.isBypassed);
    EXPECT_FALSE (bypassed.button->getToggleState());
    EXPECT_FLOAT_EQ (bypassed.button->getAlpha(), 0.6f);
    EXPECT_EQ (section->getEffectItems().back().instanceId.length(), 32);
    EXPECT_EQ (calls.size(), 4u) << "selected and added twice, no bypass report";
}

/** A preset folder of its own, stored presets and a manager the section asks for. */
struct EffectsSectionPresets : EffectsSectionFixture
{
    // Searches the open modal components by window name and returns null when the box is not up,
    // which makes it usable as a wait condition.
    static juce::AlertWindow* saveFailedAlert()
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal->getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (i)); alert != nullptr
                && alert->getName() == "Save Failed")
                return alert;
        return nullptr;
    }

    static void closeSaveFailed()
    {
        // The box appears asynchronously, hence the wait. A failed ASSERT leaves this helper, not
        // the test that called it.
        ASSERT_TRUE (test::pumpUntil ([] { return saveFailedAlert() != nullptr; }, 2000));
        saveFailedAlert()->exitModalState (0);
        test::pumpUntil ([] { return saveFailedAlert() == nullptr; }, 2000);
        test::pumpMessages (100); // the dismissed box is deleted by a posted call
    }

    juce::File folder = test::makeTempFolder ("presets");
    PresetManager manager { folder.getFullPathName() };

    EffectsSectionPresets()
    {
        section->getPresetManager = [this] { return &manager; };
        trace.clear();
    }
};

TEST_F (EffectsSectionPresets, WithoutManagerOrPresetsLoadAndSaveOnlyReport)
{
    // Three states in turn: no callback at all, a callback that returns null, and a manager with
    // an empty list. The first two stop load and save with different messages, and the third opens
    // no menu.
    section->getPresetManager = nullptr;
    section->showLoadPresetMenu();
    section->saveChainAsPreset();
    section->getPresetManager = [] { return static_cast<PresetManager*> (nullptr); };
    section->showLoadPresetMenu();
    section->saveChainAsPreset();
    section->getPresetManager = [this] { return &manager; };
    section->showLoadPresetMenu();
    EXPECT_EQ (trace.lines(), (std::vector<std::string> { "[EffectsSection] ERROR: No preset manager available",
                                                          "[EffectsSection] ERROR: No preset manager available",
                                                          "[EffectsSection] ERROR: Preset manager is null",
                                                          "[EffectsSection] ERROR: Preset manager is null",
                                                          "[EffectsSection] No presets available to load" }));
    EXPECT_EQ (captured.shown, 0);
    EXPECT_TRUE (manager.getPresetList().empty());
}

TEST_F (EffectsSectionPresets, LoadReplacesTheRowAndReportsRemovalsBypassesAndParameters)
{
    ASSERT_TRUE (manager.savePreset (storedPreset ("bbbb", "Warm")));
    auto other = storedPreset ("aaaa", "Air");
    other.effects.resize (1);
    other.metadata.effectCount = 1;
    ASSERT_TRUE (manager.savePreset (other));
    section->addEffect ("eq", "3-Band EQ", "old1");
    section->addEffect ("limiter", "Limiter", "old2");
    calls.clear();
    trace.clear();

    section->showLoadPresetMenu();
    ASSERT_EQ (captured.shown, 1);
    EXPECT_EQ (captured.target, &section->getLoadButton());
    // Air comes first although it was stored second. Menu ids are the list position plus one,
    // leaving 0 for dismissal.
    EXPECT_EQ (CapturedMenu::itemsOf (captured.menu),
               (std::vector<std::pair<int, juce::String>> { { 1, "Air (1 effects)" }, { 2, "Warm (3 effects)" } }));

    // With two entries the valid answers are 1 and 2; 0 and 3 lie just outside and must leave the
    // old row standing.
    captured.done (0);
    captured.done (3);
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (ids(), (std::vector<std::string> { "old1", "old2" }));

    captured.done (2);
    const auto& items = section->getEffectItems();
    ASSERT_EQ (items.size(), 3u);
    // Loaded items get fresh instance ids, so the expected strings are put together from the row
    // itself.
    const auto id = [&] (int i) { return items[(size_t) i].instanceId.toStdString(); };
    // The old items are reported removed before the first new one arrives. Then each effect runs
    // through selected, added, bypass if it is bypassed, and parameters if it has some: reverse
    // has neither and ends after added. The JSON lists ratio before threshold because the
    // parameters sit in a map sorted by name.
    EXPECT_EQ (calls, (std::vector<std::string> {
                          "removed old1", "removed old2",
                          "selected " + id (0) + " compressor", "added " + id (0) + " compressor",
                          "parameters " + id (0) + " compressor {\"ratio\": 4.0, \"threshold\": -12.5}",
                          "selected " + id (1) + " delay", "added " + id (1) + " delay", "bypass " + id (1) + " delay on",
                          "parameters " + id (1) + " delay {\"delay_ms\": 250.0}",
                          "selected " + id (2) + " reverse", "added " + id (2) + " reverse" }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (items[(size_t) i].instanceId.length(), 32);
    EXPECT_TRUE (items[1].isBypassed);
    EXPECT_FALSE (items[1].button->getToggleState());
    EXPECT_FLOAT_EQ (items[1].button->getAlpha(), 0.6f);
    EXPECT_TRUE (items[2].button->getToggleState());
    EXPECT_EQ (section->getEffectsContainer().getNumChildComponents(), 3);
    EXPECT_EQ (trace.count ("[EffectsSection] Loaded preset: Warm with 3 effects"), 1);
}

TEST_F (EffectsSectionPresets, ALoadThatFailsOrArrivesTooLateChangesNothing)
{
    ASSERT_TRUE (manager.savePreset (storedPreset ("bbbb", "Warm")));
    section->addEffect ("eq", "3-Band EQ", "old1");
    calls.clear();

    section->showLoadPresetMenu();
    // The file disappears between opening the menu and answering it, so the load fails at the
    // answer. The old row survives, which requires the preset to be read before the row is
    // cleared.
    folder.getChildFile ("user/bbbb.json").deleteFile();
    captured.done (1);
    EXPECT_EQ (trace.count ("[EffectsSection] ERROR: Failed to load preset"), 1);
    EXPECT_EQ (ids(), (std::vector<std::string> { "old1" }));
    EXPECT_TRUE (calls.empty());

    ASSERT_TRUE (manager.savePreset (storedPreset ("bbbb", "Warm")));
    section->showLoadPresetMenu();
    section.reset();
    captured.done (1);
    EXPECT_TRUE (calls.empty());
}

TEST_F (EffectsSectionPresets, SaveStoresTheRowUnderTheTimeItWasSaved)
{
    const juce::Time savedAt (2024, 4, 6, 7, 8, 9, 0, true); // 6 May 2024, 07:08:09 local time
    // With the clock held still, the name, createdAt and modifiedAt can be compared exactly.
    ScopedFixedWallClock clock (savedAt.toMilliseconds());
    addThree();
    section->handleEffectMenuResult (&buttonOf (1), 1);
    // Three kinds of answer: an object for a, a bare number for b and an empty var for c. The
    // object yields stored parameters, its integer 3 becoming 3.0f, while the bare number yields
    // none. The returned var takes shared ownership of the new object, so nothing deletes it by
    // hand.
    section->getEffectParameters = [] (const juce::String& id) -> juce::var
    {
        if (id == "a")
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("threshold", -18.0);
            object->setProperty ("ratio", 3);
            return object;
        }
        return id == "b" ? juce::var (2.5) : juce::var();
    };
    trace.clear();
    section->saveChainAsPreset();
    EXPECT_EQ (trace.count ("[EffectsSection] Preset saved successfully: Effect Chain 20240506_070809"), 1);

    const auto list = manager.getPresetList();
    ASSERT_EQ (list.size(), 1u);
    const auto stored = manager.loadPreset (list.front().presetId);
    ASSERT_NE (stored, nullptr);
    const auto& metadata = stored->metadata;
    EXPECT_EQ (metadata.presetId.length(), 16);
    EXPECT_EQ (metadata.name, "Effect Chain 20240506_070809");
    EXPECT_EQ (metadata.description, "Saved effect chain with 3 effects");
    EXPECT_EQ (metadata.category, "user");
    EXPECT_EQ (metadata.author, "Tobrix");
    EXPECT_EQ (metadata.createdAt, savedAt);
    EXPECT_EQ (metadata.modifiedAt, savedAt);
    EXPECT_EQ (metadata.effectCount, 3);
    ASSERT_EQ (stored->effects.size(), 3u);
    EXPECT_EQ (stored->effects[0].effectType, "compressor");
    EXPECT_EQ (stored->effects[0].effectName, "Compressor");
    EXPECT_EQ (stored->effects[0].parameters, (std::map<juce::String, float> { { "ratio", 3.0f }, { "threshold", -18.0f } }));
    EXPECT_TRUE (stored->effects[1].bypassed);
    EXPECT_TRUE (stored->effects[1].parameters.empty()) << "not an object";
    EXPECT_FALSE (stored->effects[2].bypassed);
    for (const auto& effect : stored->effects)
        EXPECT_TRUE (effect.enabled);

    // An empty row is a preset without effects; a write that fails is reported.
    section->clearEffects();
    section->saveChainAsPreset();
    // The clock has not moved, so both presets carry the same name and time; the list still grows
    // to 2, so the second save did not overwrite the first.
    EXPECT_EQ (manager.getPresetList().size(), 2u);
    const auto userFolder = folder.getChildFile ("user");
    ASSERT_TRUE (userFolder.deleteRecursively());
    // A plain file under the folder's name blocks writing below it. The trace is then cleared so
    // that the earlier success lines do not count.
    ASSERT_TRUE (userFolder.replaceWithText ("not a folder"));
    trace.clear();
    section->saveChainAsPreset();
    EXPECT_EQ (trace.count ("[EffectsSection] ERROR: Failed to save preset"), 1);
    EXPECT_EQ (trace.count ("successfully"), 0);
    closeSaveFailed();
}

// Fails on the old code: a failed save left only a trace line.
TEST_F (EffectsSectionPresets, ASaveThatCannotBeWrittenTellsTheUserOnce)
{
    addThree();
    test::AlertRecorder alerts;
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    // Declared after alerts, so its destructor runs first and takes the recorder out of use as
    // default look and feel before the recorder is destroyed, also when an ASSERT ends the test
    // early.
    struct Reset
    {
        ~Reset() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    } reset;
    // The hook refuses whatever file it is asked about and is lifted right after the save, so
    // later writes are not affected.
    UserFileTestHooks::allowWrite = [] (const juce::File&) { return false; };
    section->saveChainAsPreset();
    UserFileTestHooks::allowWrite = nullptr;
    ASSERT_TRUE (test::pumpUntil ([] { return saveFailedAlert() != nullptr; }, 2000));
    ASSERT_EQ (alerts.messages.size(), 1) << "one message for the one save";
    EXPECT_TRUE (alerts.messages[0].contains (folder.getFullPathName()));
    EXPECT_TRUE (manager.getPresetList().empty());
    closeSaveFailed();
}

TEST_F (EffectsSectionFixture, LayoutPlacesTheRowAndTheThreeActionButtons)
{
    section->addEffect ("eq", "EQ", "short");
    section->addEffect ("eq", "A rather long effect name for a button", "long");
    EXPECT_EQ (section->getViewport().getBounds(), juce::Rectangle<int> (22, 20, 570, 60));
    // Column x 602, inner 608..782 in cells of 58: buttons of 50 centred on the area's middle (y 50).
    EXPECT_EQ (section->getLoadButton().getBounds(), juce::Rectangle<int> (612, 33, 50, 34));
    EXPECT_EQ (section->getSaveButton().getBounds(), juce::Rectangle<int> (670, 33, 50, 34));
    EXPECT_EQ (section->getAddButton().getBounds(), juce::Rectangle<int> (728, 33, 50, 34));
    // (60 - 34) / 2 = 13 centres the button in the row, and the next one starts 8 after its right
    // edge, at 104.
    EXPECT_EQ (buttonOf (0).getBounds(), juce::Rectangle<int> (0, 13, 96, 34)) << "a short text still gets 96";
    const auto longWidth = buttonOf (1).getBestWidthForHeight (34) + 20;
    EXPECT_GT (longWidth, 96);
    EXPECT_EQ (buttonOf (1).getBounds(), juce::Rectangle<int> (104, 13, longWidth, 34));
    EXPECT_EQ (section->getEffectsContainer().getBounds(), juce::Rectangle<int> (0, 0, 570, 60));

    // Narrow: the column takes what there is, buttons keep 48 at least, the row has no room.
    section->setSize (100, 50);
    EXPECT_EQ (section->getViewport().getWidth(), 0);
    EXPECT_EQ (section->getViewport().getHeight(), 10);
    // Cells of 22, 21 and 21 from x 18; a wider button overhangs its cell on both sides.
    EXPECT_EQ (section->getLoadButton().getBounds(), juce::Rectangle<int> (5, 8, 48, 34));
    EXPECT_EQ (section->getSaveButton().getBounds(), juce::Rectangle<int> (27, 8, 48, 34));
    EXPECT_EQ (section->getAddButton().getBounds(), juce::Rectangle<int> (48, 8, 48, 34));
}

TEST_F (EffectsSectionFixture, TenItemsWiderThanTheViewportAreClippedNotScrolled)
{
    for (int i = 0; i < 10; ++i)
        section->addEffect ("delay", "Delay " + juce::String (i), {});
    auto& viewport = section->getViewport();
    const auto& container = section->getEffectsContainer();
    EXPECT_GT (container.getWidth(), viewport.getWidth());
    EXPECT_EQ (container.getHeight(), viewport.getHeight());
    EXPECT_FALSE (viewport.isHorizontalScrollBarShown());
    EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());
    EXPECT_FALSE (viewport.getVerticalScrollBar().isVisible());

    const auto wheel = juce::MouseWheelDetails { 1.0f, 0.0f, false, false, false };
    viewport.mouseWheelMove (test::makeMouseEvent (viewport, { 10, 10 }, { 10, 10 }, {}), wheel);
    EXPECT_EQ (viewport.getViewPositionX(), 0);
    EXPECT_GT (buttonOf (9).getRight(), viewport.getWidth());
}

TEST_F (EffectsSectionFixture, ScreenshotOfThreeItemsOneBypassed)
{
    addThree();
    section->handleEffectMenuResult (&buttonOf (1), 1);
    // Selecting a switches b and c off. The two answers that follow un-bypass b, which switches it
    // on, and bypass it again, which must switch it off and dim it without touching a.
    section->selectEffect ("a");
    section->handleEffectMenuResult (&buttonOf (1), 1);
    section->handleEffectMenuResult (&buttonOf (1), 1); // bypassed again, after the selection

    const auto folder = test::makeTempFolder ("shots");
    EXPECT_TRUE (test::saveSnapshot (*section, folder.getChildFile ("effects_section.png")));
    const auto image = section->createComponentSnapshot (section->getLocalBounds());
    // A point near each button's top left corner, inside its rounding, away from the text.
    const auto near = [&] (int i)
    {
        const auto bounds = section->getLocalArea (&section->getEffectsContainer(), buttonOf (i).getBounds());
        return image.getPixelAt (bounds.getX() + 8, bounds.getY() + 4);
    };
    const auto selected = near (0);
    EXPECT_GT (selected.getGreen(), 150) << "the selected item is cyan";
    EXPECT_GT (selected.getBlue(), 150);
    // Both b and c are off here, so the 0.6 alpha is what makes b the darker one.
    const auto bypassed = near (1);
    const auto off = near (2);
    EXPECT_LT (bypassed.getGreen(), 100) << "off, dimmed";
    EXPECT_LT (bypassed.getBrightness(), off.getBrightness()) << "dimmer than the plain off item";
    EXPECT_EQ (image.getPixelAt (1, 50).getAlpha(), 0) << "outside the rounded panel";
}

} // namespace
} // namespace tx5::tx4juce

namespace tx5::tx4juce
{
namespace
{

TEST (EffectsSection, RealMenusOpenOnScreenAndADismissedOneAddsNothing)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    EffectsSection section;
    section.setSize (800, 100);
    section.addToDesktop (0);
    section.setVisible (true);
    section.addEffect ("delay", "Delay", "a");
    std::vector<juce::String> added;
    // Set after the first addition, so that one is not recorded and the list shows additions from
    // the menu alone.
    section.onEffectAdded = [&] (const juce::String& id, const juce::String&) { added.push_back (id); };

    section.showAddEffectMenu();
    section.showEffectMenu (section.getEffectItems().front().button.get());
    // The menus open asynchronously; dismissing answers each with 0.
    ASSERT_TRUE (test::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 2000));
    test::pumpMessages (50);
    // The earlier call returned true once a menu was open and told to close. After the messages
    // have run, false confirms that neither menu is left.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (added.empty());
    EXPECT_EQ (section.getEffectItems().size(), 1u);
    EXPECT_FALSE (section.getEffectItems().front().isBypassed);
}

} // namespace
} // namespace tx5::tx4juce
