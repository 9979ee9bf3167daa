/*
 * Checks that the buttons the root lays over its pages leave the pages' own controls free, in four
 * windows down to 800 by 500. Each test opens a page, gathers its controls and passes them to one
 * shared check, which compares them with the root's visible buttons and tries the page's buttons
 * for reach. The layout helpers then check that the controls stay apart from each other and inside
 * the page. A picture of each case is saved as well.
 */
#include "core/root/RootComponent.h"

#include "core/EventBus.h"
#include "core/InstanceServices.h"
#include "core/PluginUiState.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "pages/browser/SampleBrowserPage.h"
#include "pages/smode/SModePage.h"
#include "support/LayoutChecks.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// The name becomes part of the test's name and of the picture's file name, so it must be unique
// and hold only letters, digits or underscores.
struct WindowCase
{
    const char* name;
    int width;
    int height;
    bool plugIn;
};

/** The root's buttons over the pages, at the program's and the plug-in editor's default size and at the
    editor's smallest. */
class RootButtonsOverPages : public ::testing::TestWithParam<WindowCase>
{
protected:
    void SetUp() override
    {
        // The locator and the web address are set before the root is built, so that the root and
        // its pages find them from the start.
        ServiceLocator::initialise (&registry_, &bus_);
        setWebServiceBaseUrl ("http://127.0.0.1:9");
        // A record is passed only for the plug-in cases; the program gets nullptr.
        root_ = std::make_unique<RootComponent> (test::locatorServicesWith (GetParam().plugIn ? &record_ : nullptr));
        root_->setSize (GetParam().width, GetParam().height);
        root_->setVisible (true); // clicks find only visible components
    }

    void TearDown() override
    {
        // The root goes while the locator is still up, since its pages may use services until they
        // are destroyed.
        root_.reset();
        ServiceLocator::shutdown();
    }

    std::vector<const juce::Component*> rootButtons() const
    {
        return { &root_->getPinButton(), &root_->getSettingsButton(), &root_->getDragButton(), &root_->getMentorButton(),
                 &root_->getExitButton(), &root_->getNotificationButton() };
    }

    /** Fails for each page control under one of the root's visible buttons, or that a click at its centre misses. */
    void expectClearOfTheRootsButtons (const std::vector<const juce::Component*>& pageControls)
    {
        for (auto* control : pageControls)
        {
            // Hidden root buttons cannot take a click, so they may share a place with a control.
            // The control's bounds are converted to the root's coordinates first, because its own
            // are relative to its parent.
            for (auto* button : rootButtons())
            {
                if (button->isVisible())
                {
                    EXPECT_FALSE (test::boundsIn (*control, *root_).intersects (button->getBounds()))
                        << button->getName() << " covers " << control->getName();
                }
            }
            // Labels need only be uncovered; the click test applies to buttons.
            if (dynamic_cast<const juce::Button*> (control) != nullptr)
                test::expectReachable (*root_, *control);
        }
    }

    ServiceRegistry registry_;
    EventBus bus_;
    PluginUiState record_;
    std::unique_ptr<RootComponent> root_;
};

TEST_P (RootButtonsOverPages, TheBrowsersBatchControlsTakeTheirClicks)
{
    const test::ProgramLookAndFeel lookAndFeel;
    root_->switchTo (RootComponent::browserPage);
    auto& browser = *dynamic_cast<SampleBrowserPage*> (root_->getPage (RootComponent::browserPage));
    // A two-digit total gives the label a long text for the fit check below.
    browser.getBatchLabel().setText ("Batch 1 of 12", juce::dontSendNotification);
    for (auto* control : std::initializer_list<juce::Component*> { &browser.getBatchLabel(), &browser.getSelectedLabel(),
                                                                  &browser.getPrevBatchButton(), &browser.getNextBatchButton(),
                                                                  &browser.getLibraryModeButton() })
        control->setVisible (true); // as with a folder of several batches loaded
    expectClearOfTheRootsButtons ({ &browser.getBatchLabel(), &browser.getSelectedLabel(), &browser.getPrevBatchButton(),
                                    &browser.getNextBatchButton(), &browser.getLibraryModeButton(),
                                    &browser.getPreviewLoopToggle(), &browser.getDawSyncToggle() });
    test::expectInside (browser, browser.getLocalBounds(), { &browser.getPreviewLoopToggle(), &browser.getDawSyncToggle() });
    // The voice and trigger buttons join here: they need not be checked against the root's
    // buttons, but must not overlap their neighbours.
    test::expectApart (browser, { &browser.getBatchLabel(), &browser.getSelectedLabel(), &browser.getPrevBatchButton(),
                                  &browser.getNextBatchButton(), &browser.getLibraryModeButton(),
                                  &browser.getVoiceModeButton(), &browser.getSampleTriggerButton(),
                                  &browser.getLoopTriggerButton(), &browser.getPreviewLoopToggle(),
                                  &browser.getDawSyncToggle() });
    test::expectTextsFit ({ &browser.getBatchLabel(), &browser.getLibraryModeButton() });
    EXPECT_TRUE (test::saveSnapshot (*root_, test::makeTempFolder ("shots").getChildFile (
                                                 juce::String ("root_over_browser_") + GetParam().name + ".png")));
}

TEST_P (RootButtonsOverPages, TheSModeTopBarTakesItsClicks)
{
    const test::ProgramLookAndFeel lookAndFeel;
    root_->switchTo (RootComponent::smodePage);
    auto& smode = *dynamic_cast<SModePage*> (root_->getPage (RootComponent::smodePage));
    auto* home = smode.findControl ("HOME");
    ASSERT_NE (home, nullptr);

    // Everything the page shows in its top rows: the bar, and the tempo row of narrow windows.
    std::vector<const juce::Component*> bar;
    // Picks controls by position, so a new one in the bar is covered without being listed. A child
    // at y 40 and 24 high is taken; one at y 40 and 200 high is a panel and is left out.
    for (auto* child : smode.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty() && child->getY() < 80 && child->getHeight() <= 30)
            bar.push_back (child);
    // Guards the filter: with too few controls found, the checks below would pass without testing
    // much.
    ASSERT_GE (bar.size(), 15u);
    expectClearOfTheRootsButtons (bar);
    test::expectApart (smode, bar);
    test::expectInside (smode, smode.getLocalBounds(), bar);

    // Where one row holds them all, the tempo controls stay in HOME's row.
    if (GetParam().width >= 1100)
    {
        // Runs for the two cases 1100 wide. At 950 and 800 the tempo controls may move to a row of
        // their own.
        for (auto* tempoControl : std::initializer_list<juce::Component*> { &smode.getGridDivisionBox(), &smode.getBpmEditor(),
                                                                           &smode.getTapButton() })
            EXPECT_EQ (tempoControl->getY(), home->getY()) << tempoControl->getName();
    }
    EXPECT_TRUE (test::saveSnapshot (*root_, test::makeTempFolder ("shots").getChildFile (
                                                 juce::String ("root_over_smode_") + GetParam().name + ".png")));
}

// Each test runs once per window, eight runs in all. The first two differ only in whether the root
// has a plug-in record, which separates its effect from that of the size.
INSTANTIATE_TEST_SUITE_P (Windows, RootButtonsOverPages,
                          ::testing::Values (WindowCase { "program", 1100, 750, false },
                                             WindowCase { "plugin", 1100, 750, true },
                                             WindowCase { "pluginNarrow", 950, 620, true },
                                             WindowCase { "pluginSmallest", 800, 500, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
