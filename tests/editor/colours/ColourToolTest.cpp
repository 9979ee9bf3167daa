/*
 * Plays the page's colour tool through hand-made mouse events and checks the menus, the overlay,
 * the live picker, the panel, the JSON export and the painted outlines. The fixture swaps the
 * view's showMenu for a lambda that keeps the items and the handler instead of opening a popup, so
 * a test picks an item by calling a stored handler with its id. The debug flag outlives a test:
 * SetUp raises it and TearDown lowers it again. Windows and dismissed boxes come and go through
 * the message loop, so they are waited for by pumping messages.
 */
#include "editor/WaveEditorView.h"

#include "../MainComponentFixture.h"
#include "core/DebugMode.h"
#include "core/ServiceLocator.h"
#include "editor/MainComponent.h"
#include "editor/colours/ColourPanels.h"
#include "support/AudioFixtures.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// One request for a popup, stored in place of showing it; calling the handler stands for the
// user's choice, with 0 meaning dismissed.
struct ShownMenu
{
    std::vector<std::pair<int, juce::String>> items;
    std::function<void (int)> handler;
};

/** Records the alert boxes opened while it is the default look-and-feel. */
class AlertTextRecorder final : public juce::LookAndFeel_V4
{
public:
    // Notes the text and then lets the base class build the real window, so an alert still opens
    // and has to be closed by the test.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& b1,
                                          const juce::String& b2, const juce::String& b3, juce::MessageBoxIconType icon,
                                          int numButtons, juce::Component* associated) override
    {
        texts.add (title + ": " + message);
        return LookAndFeel_V4::createAlertWindow (title, message, b1, b2, b3, icon, numButtons, associated);
    }
    juce::StringArray texts;
};

class ColourToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::MainComponentFixture::forgetStoredSessions();
        debugModeFlag() = true;
        view = std::make_unique<WaveEditorView> (ServiceLocator::getRegistry());
        view->setSize (900, 600);
        view->showMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> handler)
        {
            ShownMenu shown;
            // The menu is only borrowed for this call, so ids and texts are copied out; next() has
            // to run before the first getItem().
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                shown.items.emplace_back (it.getItem().itemID, it.getItem().text);
            shown.handler = std::move (handler);
            menus.push_back (std::move (shown));
        };
    }

    void TearDown() override
    {
        debugModeFlag() = false;
        view.reset();
        closeDesktopWindows();
    }

    static void closeDesktopWindows()
    {
        auto& desktop = juce::Desktop::getInstance();
        // Counting down keeps the remaining indices valid, as deleting a window takes it off the
        // desktop.
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                delete window;
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                alert->exitModalState (0);
        // exitModalState() finishes through the message loop, so the alerts need these messages to
        // go away.
        test::pumpMessages (20);
    }

    void press (juce::Component& target, juce::Point<int> at, juce::ModifierKeys mods)
    {
        target.mouseDown (test::makeMouseEvent (target, at, at, mods));
    }

    static std::vector<std::pair<int, juce::String>> toolMenu (bool painting)
    {
        return { { 1001, painting ? "Disable Paint UI Elements" : "Paint UI Elements" },
                 { 1003, "Open Colour Panel" },
                 { 1002, "Export UI Colours (JSON)" } };
    }

    static bool intercepts (juce::Component& component)
    {
        bool self = false, children = false;
        component.getInterceptsMouseClicks (self, children);
        return self && children;
    }

    template <typename Type>
    Type* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* match = dynamic_cast<Type*> (child))
                return match;
        return nullptr;
    }

    const juce::ModifierKeys right { juce::ModifierKeys::rightButtonModifier };
    const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
    std::unique_ptr<WaveEditorView> view;
    std::vector<ShownMenu> menus;
};

// The flag drops after SetUp has built the view with it on, so this shows that the flag is read
// when a click comes in, not just at construction.
TEST_F (ColourToolTest, WithTheDebugFlagOffNothingAnswers)
{
    debugModeFlag() = false;
    press (*view, { 50, 50 }, right);
    view->mouseUp (test::makeMouseEvent (*view, { 51, 50 }, { 51, 50 }, right));
    EXPECT_TRUE (menus.empty());
}

// A right press and its release each ask for a menu, so the first click leaves two, made with
// painting off. The first handler turns painting on, the overlay then brings a third, and the
// second handler turns it off again.
TEST_F (ColourToolTest, TheRightClickMenuSwitchesPaintingAndTheOverlayCoversThePage)
{
    press (*view, { 50, 50 }, left);
    EXPECT_TRUE (menus.empty()); // painting off, left button: nothing

    press (*view, { 50, 50 }, right);
    view->mouseUp (test::makeMouseEvent (*view, { 52, 50 }, { 52, 50 }, right));
    ASSERT_EQ (menus.size(), 2u);
    EXPECT_EQ (menus[0].items, toolMenu (false));
    EXPECT_EQ (menus[1].items, toolMenu (false));

    menus[0].handler (1001);
    ASSERT_TRUE (view->isPaintingUiElements());
    auto* overlay = view->getOverlay();
    EXPECT_EQ (overlay->getBounds(), view->getLocalBounds());
    EXPECT_EQ (view->getChildren().getLast(), overlay);
    EXPECT_FALSE (view->getUiElements().empty());
    for (const auto& record : view->getUiElements())
        EXPECT_NE (record.component.getComponent(), overlay);

    // The same event heard as the page's listener and forwarded by the overlay counts once.
    const auto event = test::makeMouseEvent (*overlay, { 60, 60 }, { 60, 60 }, right);
    overlay->mouseDown (event);
    view->mouseDown (event);
    ASSERT_EQ (menus.size(), 3u);
    EXPECT_EQ (menus[2].items, toolMenu (true));

    // The second menu, chosen after painting went on meanwhile, switches it off again.
    menus[1].handler (1001);
    EXPECT_FALSE (view->isPaintingUiElements());
    EXPECT_TRUE (view->getUiElements().empty());
    menus[2].handler (0); // dismissed
    EXPECT_FALSE (view->isPaintingUiElements());
}

TEST_F (ColourToolTest, ALeftClickWhilePaintingPicksTheNestedWidgetAndItsPickerChangesTheColourLive)
{
    // In the bottom bar right of HOME, where nothing else lies.
    juce::Component group;
    group.setName ("group");
    auto nested = std::make_unique<juce::Label>();
    view->addAndMakeVisible (group);
    // The group covers x 130 to 430 and y 562 to 598 of the page, and the label inside it starts
    // at 130 + 20 = 150 and 562 + 5 = 567. The click at (135, 565) hits the group alone, while
    // (160, 570) is the label's (10, 3). The overlay has the page's bounds, so its coordinates are
    // the same.
    group.setBounds (130, 562, 300, 36);
    group.addAndMakeVisible (*nested);
    nested->setBounds (20, 5, 100, 25);
    view->setPaintingUiElements (true);
    auto* overlay = view->getOverlay();

    // Inside the group only: the first match is a plain component with no colour, so no menu.
    press (*overlay, { 135, 565 }, left);
    EXPECT_TRUE (menus.empty());

    press (*overlay, { 160, 570 }, left);
    ASSERT_EQ (menus.size(), 1u);
    ASSERT_EQ (menus[0].items.size(), 3u);
    // Item ids are 2000 plus the place in the widget's colour list, so a label's three colours
    // take 2000 to 2002.
    EXPECT_EQ (menus[0].items[0], (std::pair<int, juce::String> { 2000, "Label: Text" }));
    EXPECT_EQ (menus[0].items[2], (std::pair<int, juce::String> { 2002, "Label: Outline" }));

    // 2003 is one past the last entry and 0 is a dismissal; neither may open a picker.
    menus[0].handler (2003); // outside the list
    menus[0].handler (0);
    EXPECT_EQ (findChild<juce::CallOutBox> (*view), nullptr);

    menus[0].handler (2000);
    auto* box = findChild<juce::CallOutBox> (*view);
    ASSERT_NE (box, nullptr);
    EXPECT_FALSE (intercepts (*overlay)); // clicks reach the widgets while it is open
    auto* host = findChild<ColourPickHost> (*box);
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getWidth(), 300);
    EXPECT_EQ (host->getHeight(), 320);

    host->getSelector().setCurrentColour (juce::Colour (0xff00ffff), juce::sendNotificationSync);
    test::pumpMessages (20);
    EXPECT_TRUE (nested->isColourSpecified (juce::Label::textColourId));
    EXPECT_EQ (nested->findColour (juce::Label::textColourId), juce::Colour (0xff00ffff));

    box->dismiss();
    // Dismissal completes later on the message loop, so the box is polled for; after that the
    // overlay takes clicks again.
    ASSERT_TRUE (test::pumpUntil ([&] { return findChild<juce::CallOutBox> (*view) == nullptr; }));
    EXPECT_TRUE (intercepts (*overlay));

    // A widget that is gone since the list was made is passed over: the group behind it has no colour.
    menus.clear();
    nested.reset();
    press (*overlay, { 161, 570 }, left);
    EXPECT_TRUE (menus.empty());
}

// The label has no colour of its own, so the row's start colour is the red set on the view. The
// row later writes that red into the label, which turns an inherited colour into its own.
TEST_F (ColourToolTest, TheColourPanelShowsOneRowPerWidgetForItsMainColour)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    juce::Label red;
    red.setName ("red");
    view->setColour (juce::Label::textColourId, juce::Colour (0xffff0000)); // inherited, not its own
    view->addAndMakeVisible (red);
    red.setBounds (10, 10, 60, 20);

    view->openColourPanel();
    EXPECT_TRUE (view->isPaintingUiElements());
    ColourPanelComp* panel = nullptr;
    // The window is looked up by its title on the desktop, over and over, since it may appear only
    // after some messages have run.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      auto& desktop = juce::Desktop::getInstance();
                                      for (int i = 0; i < desktop.getNumComponents(); ++i)
                                          if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                                              if (window->getName() == "Wave Editor Colours")
                                                  panel = dynamic_cast<ColourPanelComp*> (window->getContentComponent());
                                      return panel != nullptr;
                                  }));
    const auto& rows = panel->getRows();
    ASSERT_EQ (rows.size(), view->getUiElements().size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i]->label.getText(), view->getUiElements()[i].label);
        EXPECT_EQ (rows[i]->label.findColour (juce::Label::textColourId), juce::Colour (0xfff5f5f5));
        // Rows are 120 high with a gap of 4, so row 2 starts at 248, and they are at least 360
        // wide. The content height counts the gap after the last row too.
        EXPECT_EQ (rows[i]->getBounds(), juce::Rectangle<int> (0, 124 * (int) i, juce::jmax (360, panel->getWidth()), 120));
        EXPECT_EQ (rows[i]->colourId, mainColourIdFor (*rows[i]->target.getComponent()));
    }
    EXPECT_EQ (panel->getContent().getHeight(), 124 * (int) rows.size());

    // A row whose start differs from white writes that colour into its widget once the notification arrives.
    EXPECT_FALSE (red.isColourSpecified (juce::Label::textColourId));
    ASSERT_TRUE (test::pumpUntil ([&] { return red.isColourSpecified (juce::Label::textColourId); }, 2000));
    EXPECT_EQ (red.findColour (juce::Label::textColourId), juce::Colour (0xffff0000));
}

// The first export goes through the menu and must succeed; the second meets a blocked path and
// must fail. The recorder then has to hold exactly the two alerts, in that order.
TEST_F (ColourToolTest, TheExportGoesToTheDesktopAndAFailureSaysSo)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    AlertTextRecorder recorder;
    auto* previous = &juce::LookAndFeel::getDefaultLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel (&recorder);

    const auto file = uiColoursExportFile();
    file.deleteRecursively();
    file.getParentDirectory().createDirectory();
    view->getHomeButton().setColour (juce::TextButton::buttonColourId, juce::Colour (0xff123456));
    view->setPaintingUiElements (true);
    press (*view, { 50, 50 }, right);
    ASSERT_EQ (menus.size(), 1u);
    menus[0].handler (1002);
    test::pumpMessages (20);

    const auto parsed = juce::JSON::parse (file);
    auto* components = parsed["components"].getArray();
    ASSERT_NE (components, nullptr);
    EXPECT_EQ (components->getReference (0)["class"].toString(), "tx5::WaveEditorView");
    bool sawHome = false;
    for (const auto& object : *components)
    {
        // Painting is on during the export, so the overlay exists and has to be left out.
        EXPECT_NE (object["class"].toString(), "tx5::WaveEditorView::OverlayComp");
        if (object["name"].toString() == "HOME")
        {
            sawHome = true;
            EXPECT_EQ (object["TextButton::buttonColourId"].toString(), "FF123456");
        }
    }
    EXPECT_TRUE (sawHome);

    // A folder with something in it now sits at the export path, so the file cannot be written
    // there.
    file.deleteFile();
    file.createDirectory();
    file.getChildFile ("in the way").replaceWithText ("x");
    view->exportUiColoursJson();
    test::pumpMessages (20);
    // The alert windows go while the recorder is still the default look-and-feel; the recorder is
    // a local object and must be replaced before it ends.
    closeDesktopWindows();
    juce::LookAndFeel::setDefaultLookAndFeel (previous == &juce::LookAndFeel::getDefaultLookAndFeel() ? nullptr : previous);
    juce::StringArray expected;
    expected.add ("Exported UI Colours: Saved to: " + file.getFullPathName());
    expected.add ("Exported UI Colours: Could not save: " + file.getFullPathName());
    EXPECT_EQ (recorder.texts, expected);
    file.deleteRecursively();
}

// Takes the page twice, before and after painting is switched on, and reads both pictures back
// from disk, so the comparison also proves that the files are valid images.
TEST_F (ColourToolTest, ScreenshotsOfTheLoadedPageWithAndWithoutTheOverlay)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto shots = test::makeTempFolder ("shots");
    const auto hit = shots.getChildFile ("hit.wav");
    ASSERT_TRUE (test::writeAudioFile (hit, test::makeNoiseBursts ({ 0.0 }, 0.05, 44100.0, 0.5, 2), 44100.0));
    view->openFile (hit);
    ASSERT_TRUE (test::pumpUntil ([this] { return ! view->isLoading(); }));
    view->getEditor()->getEffectsSection(); // the strip shows with its add button
    test::pumpMessages (50);

    const auto plainShot = shots.getChildFile ("wave_editor_page.png");
    ASSERT_TRUE (test::saveSnapshot (*view, plainShot));
    view->setPaintingUiElements (true);
    const auto overlayShot = shots.getChildFile ("wave_editor_page_overlay.png");
    ASSERT_TRUE (test::saveSnapshot (*view, overlayShot));

    const auto plain = juce::ImageFileFormat::loadFrom (plainShot);
    const auto painted = juce::ImageFileFormat::loadFrom (overlayShot);
    ASSERT_TRUE (plain.isValid() && painted.isValid());
    // The picture is as wide as the view, so component coordinates can be used as pixel positions
    // below.
    EXPECT_EQ (plain.getWidth(), 900);
    // The overlay's outline of the HOME button is cyan over whatever lay there.
    const auto corner = view->getHomeButton().getBounds().getTopLeft();
    const auto outline = painted.getPixelAt (corner.x, corner.y);
    EXPECT_GT (outline.getGreen(), 180);
    EXPECT_GT (outline.getBlue(), 180);
    EXPECT_LT (outline.getRed(), 100);
    EXPECT_NE (plain.getPixelAt (corner.x, corner.y), outline);
}

} // namespace
} // namespace tx5
