#include "core/root/RootComponent.h"

#include "core/EventBus.h"
#include "core/PluginUiState.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "pages/browser/SampleBrowserPage.h"
#include "support/AudioFixtures.h"
#include "support/LayoutChecks.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

struct WindowCase
{
    const char* name;
    int width;
    int height;
    bool plugIn;
};

void PrintTo (const WindowCase& c, std::ostream* out) { *out << c.name << " " << c.width << "x" << c.height; }

/** The browser in library mode with the sequencer enlarged, in a window on the desktop that the test clicks
    as a user does; the library holds one folder of samples, so the folder panel has items to show. */
class LibraryModeEnlargedSequencer : public ::testing::TestWithParam<WindowCase>
{
protected:
    static constexpr int largeWidth = 1100, largeHeight = 750; // the sequencer shows below the tiles

    void SetUp() override
    {
        library_ = test::makeTempFolder ("enlarged_library");
        for (const auto* name : { "Kicks/kick.wav", "Snares/snare.wav" })
        {
            library_.getChildFile (name).getParentDirectory().createDirectory();
            test::writeAudioFile (library_.getChildFile (name), test::makeSine (100.0, 44100.0, 0.05, 1), 44100.0);
        }
        storeLibraryFolders (library_.getFullPathName());
        ServiceLocator::initialise (&registry_, &bus_);
        setWebServiceBaseUrl ("http://127.0.0.1:9");
        root_ = std::make_unique<RootComponent> (test::locatorServicesWith (GetParam().plugIn ? &record_ : nullptr));
        root_->setSize (largeWidth, largeHeight);
        root_->addToDesktop (0);
        root_->setVisible (true);
        root_->switchTo (RootComponent::browserPage);
    }

    void TearDown() override
    {
        root_.reset();
        ServiceLocator::shutdown();
        storeLibraryFolders ({});
    }

    static void storeLibraryFolders (const juce::String& value)
    {
        updateSettings (".settings", [&value] (juce::PropertiesFile& settings) { settings.setValue ("libraryFolders", value); });
    }

    SampleBrowserPage& browser() { return *dynamic_cast<SampleBrowserPage*> (root_->getPage (RootComponent::browserPage)); }
    StepSequencerComponent& sequencer() { return *browser().getStepSequencer(); }

    /** A click through the window at a point of a component, in that component's coordinates. */
    void clickAt (juce::Component& component, juce::Point<int> point)
    {
        ASSERT_TRUE (test::clickThroughWindow (*root_, root_->getLocalPoint (&component, point)));
        test::pumpMessages (5);
    }

    void clickCentreOf (juce::Component& component) { clickAt (component, component.getLocalBounds().getCentre()); }

    /** The sequencer's strip at its top centre, which enlarges and shrinks it. */
    void clickEnlargeStrip() { clickAt (sequencer(), { sequencer().getWidth() / 2, 10 }); }

    std::vector<juce::Component*> folderPanel()
    {
        return { browser().getFolderTree(), &browser().getFolderPanelToggle(), &browser().getAddFolderButton() };
    }

    /** Populate and the first step of every row answer a click; the Tempo box shows a three-digit tempo whole. */
    void expectTheEnlargedSequencerTakesItsClicks()
    {
        auto& seq = sequencer();
        ASSERT_TRUE (seq.isShowing());
        for (auto* part : folderPanel())
            EXPECT_FALSE (part->isVisible()) << test::describe (*part) << " lies over the enlarged sequencer";

        int asked = 0;
        auto provider = seq.onRequestSampleForCategory;
        ASSERT_TRUE (provider);
        seq.onRequestSampleForCategory = [&asked, provider] (DrumCategory category)
        {
            ++asked;
            return provider (category);
        };
        ASSERT_TRUE (seq.getPopulateButton().isShowing());
        clickCentreOf (seq.getPopulateButton());
        EXPECT_EQ (asked, seq.getGrid().getNumRows()) << "Populate asks a sample for every unlocked row";
        seq.onRequestSampleForCategory = provider;

        for (int row = 0; row < seq.getGrid().getNumRows(); ++row)
        {
            const auto before = seq.isStepActive (row, 0);
            clickCentreOf (seq, seq.cellBounds (row, 0));
            EXPECT_NE (seq.isStepActive (row, 0), before) << "step 1 of row " << row;
        }

        browser().setDetectedBPM (137.0); // as after slicing a 137 BPM loop
        auto& tempoBox = seq.getTempoBox();
        ASSERT_TRUE (tempoBox.isShowing());
        EXPECT_EQ (tempoBox.getText(), "137.000");
        test::expectWholeTextShown (tempoBox);
    }

    void clickCentreOf (juce::Component& component, juce::Rectangle<int> area) { clickAt (component, area.getCentre()); }

    ServiceRegistry registry_;
    EventBus bus_;
    PluginUiState record_;
    std::unique_ptr<RootComponent> root_;
    juce::File library_;
};

TEST_P (LibraryModeEnlargedSequencer, NoControlOfTheSequencerLiesUnderTheFolderPanel)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const test::ProgramLookAndFeel lookAndFeel;

    // Enlarged first, where the sequencer shows; then the window at its size and the drum library.
    clickEnlargeStrip();
    ASSERT_TRUE (sequencer().isCollapsed()) << "enlarged";
    root_->setSize (GetParam().width, GetParam().height);
    clickCentreOf (browser().getLibraryModeButton());
    ASSERT_TRUE (browser().isLibraryMode());
    ASSERT_NE (browser().getFolderTree(), nullptr);
    ASSERT_GT (browser().getFolderTree()->getNumRowsInTree(), 0);
    expectTheEnlargedSequencerTakesItsClicks();
    EXPECT_TRUE (test::saveSnapshot (*root_, test::makeTempFolder ("shots").getChildFile (
                                                 juce::String ("library_enlarged_sequencer_") + GetParam().name + ".png")));

    // Shrunk, the panel comes back as it was: open.
    clickEnlargeStrip();
    ASSERT_FALSE (sequencer().isCollapsed());
    for (auto* part : folderPanel())
        EXPECT_TRUE (part->isVisible()) << test::describe (*part);

    // Collapsed to its toggle before the sequencer is enlarged: the toggle hides too, and comes back alone.
    clickCentreOf (browser().getFolderPanelToggle());
    ASSERT_TRUE (browser().isFolderPanelCollapsed());
    root_->setSize (largeWidth, largeHeight);
    clickEnlargeStrip();
    ASSERT_TRUE (sequencer().isCollapsed());
    root_->setSize (GetParam().width, GetParam().height);
    expectTheEnlargedSequencerTakesItsClicks();
    clickEnlargeStrip();
    EXPECT_TRUE (browser().getFolderPanelToggle().isVisible());
    EXPECT_FALSE (browser().getFolderTree()->isVisible());
    EXPECT_TRUE (browser().isFolderPanelCollapsed());
}

INSTANTIATE_TEST_SUITE_P (Windows, LibraryModeEnlargedSequencer,
                          ::testing::Values (WindowCase { "program", 1100, 750, false },
                                             WindowCase { "pluginSmallest", 800, 500, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
