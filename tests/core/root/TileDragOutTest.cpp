// Drags made with the X server's own pointer: a browser tile and the sequencer's MIDI file carried out of the
// window onto another program's drop target, and tiles that stay inside onto a sequencer row and a folder.

#include "core/root/RootComponent.h"

#include "core/EventBus.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "pages/browser/DroppableTreeView.h"
#include "pages/browser/SampleBrowserPage.h"
#include "pages/browser/SampleBrowserTile.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"
#include "support/XdndDropTarget.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using test::pumpUntil;

/** What the root's window and its children saw of the pointer: the last position and the presses. */
struct PointerTrace final : public juce::MouseListener
{
    void mouseMove (const juce::MouseEvent& e) override { last = e.getScreenPosition(); }
    void mouseDrag (const juce::MouseEvent& e) override { last = e.getScreenPosition(); }
    void mouseDown (const juce::MouseEvent& e) override
    {
        last = e.getScreenPosition();
        ++downs;
    }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }

    juce::Point<int> last { -1, -1 };
    int downs = 0, ups = 0;
};

/** The program's window at the left of the screen with the drum library open (two kicks and a folder of
    snares), and another program's drop target beside it. */
class TileDragOut : public ::testing::Test
{
protected:
    static constexpr int width = 1100, height = 750;

    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        if (! pointer_.isAvailable())
            GTEST_SKIP() << "the X server has no XTest";

        library_ = test::makeTempFolder ("drag_library");
        for (const auto* name : { "Kicks/kick.wav", "Kicks/kick_b.wav", "Snares/snare.wav" })
        {
            library_.getChildFile (name).getParentDirectory().createDirectory();
            ASSERT_TRUE (test::writeAudioFile (library_.getChildFile (name), test::makeSine (100.0, 44100.0, 0.1, 1), 44100.0));
        }
        edit_ = test::makeTempFolder ("drag_edits").getChildFile ("kick_edited.wav");
        ASSERT_TRUE (test::writeAudioFile (edit_, test::makeSine (300.0, 44100.0, 0.1, 1), 44100.0));
        storeLibraryFolders (library_.getFullPathName());

        ServiceLocator::initialise (&registry_, &bus_);
        setWebServiceBaseUrl ("http://127.0.0.1:9");
        root_ = std::make_unique<RootComponent> (test::locatorServicesWith (nullptr));
        root_->setBounds (0, 0, width, height);
        root_->addToDesktop (0);
        root_->setVisible (true);
        root_->toFront (false);
        root_->addMouseListener (&trace_, true);
        root_->switchTo (RootComponent::browserPage);
        browser().enterLibraryMode();
        browser().loadLibraryFolder (kicks());
        ASSERT_TRUE (pumpUntil ([this] { return browser().getNumTiles() == 2 && ! browser().isProgressiveBuildActive()
                                                && target_.isReady() && root_->isShowing(); },
                                10000));
        ASSERT_TRUE (browser().getFolderTree() != nullptr && browser().getFolderTree()->isShowing());

        // The window takes the pointer once the server has mapped it: until then a move reaches nobody.
        ASSERT_TRUE (moveTo (root_->getScreenBounds().getCentre()));
    }

    void TearDown() override
    {
        if (root_ != nullptr)
        {
            pointer_.release();
            // A system drag holds the pointer until its drop has ended: the next test starts without one.
            EXPECT_TRUE (seenAt (at_, [this] { return pointer_.isPointerFree(); }));
            root_->removeMouseListener (&trace_);
            root_.reset();
            ServiceLocator::shutdown();
            storeLibraryFolders ({});
        }
    }

    static void storeLibraryFolders (const juce::String& value)
    {
        updateSettings (".settings", [&value] (juce::PropertiesFile& settings) { settings.setValue ("libraryFolders", value); });
    }

    SampleBrowserPage& browser() { return *dynamic_cast<SampleBrowserPage*> (root_->getPage (RootComponent::browserPage)); }
    StepSequencerComponent& sequencer() { return *browser().getStepSequencer(); }
    juce::File kicks() const { return library_.getChildFile ("Kicks"); }
    juce::File kick() const { return kicks().getChildFile ("kick.wav"); }

    SampleBrowserPage::Tile& tileOf (const juce::File& sample)
    {
        for (int i = 0; i < browser().getNumTiles(); ++i)
            if (browser().getTile (i)->file_ == sample)
                return *browser().getTile (i);
        ADD_FAILURE() << "no tile for " << sample.getFullPathName();
        return *browser().getTile (0);
    }

    static juce::Point<int> onScreen (juce::Component& component, juce::Point<int> local)
    {
        return component.localPointToGlobal (local);
    }

    /** Waits until the window has seen what the pointer did at p. JUCE reads the X queue when its socket wakes
        it, so an event that one of its round trips read waits for the next one: each second without it, the
        pointer moves a pixel off p and back. */
    bool seenAt (juce::Point<int> p, const std::function<bool()>& seen)
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            if (attempt > 0)
            {
                pointer_.moveTo (p + juce::Point<int> (0, 1));
                pointer_.moveTo (p);
            }
            if (pumpUntil (seen, 1000))
                return true;
        }
        return false;
    }

    /** Moves the pointer and waits until the window has seen it there. */
    bool moveTo (juce::Point<int> p)
    {
        pointer_.moveTo (p);
        at_ = p;
        if (seenAt (p, [this, p] { return trace_.last == p; }))
            return true;
        ADD_FAILURE() << "the window saw the pointer last at " << trace_.last.toString() << ", not at " << p.toString();
        return false;
    }

    /** Moves in even steps, each one seen before the next, as a hand drags. */
    bool glide (juce::Point<int> from, juce::Point<int> to, int steps)
    {
        for (int i = 1; i <= steps; ++i)
            if (! moveTo (from + (to - from) * i / steps))
                return false;
        return true;
    }

    /** Presses the button at p and drags 12 pixels right, waiting for each to be seen. A press the window never
        sees (seen under AddressSanitizer, the first case of a run) is let go and made again, as a hand would. */
    bool pressAndStartDrag (juce::Point<int> p)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            if (! moveTo (p - juce::Point<int> (4, 4)) || ! moveTo (p))
                return false;
            const auto downs = trace_.downs;
            pointer_.press();
            if (seenAt (p, [this, downs] { return trace_.downs > downs; }))
                return glide (p, p + juce::Point<int> (12, 0), 3);
            pointer_.release();
            test::pumpMessages (200);
        }
        return false;
    }

    /** Keeps the pointer moving a little around p (a hand never holds still) until the condition holds. */
    bool hoverUntil (juce::Point<int> p, const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        for (int k = 0; ! condition(); ++k)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return condition();
            moveTo (p + juce::Point<int> ((k % 2) * 2 - 1, (k / 2) % 2));
            test::pumpMessages (20);
        }
        return true;
    }

    bool release()
    {
        const auto ups = trace_.ups;
        pointer_.release();
        return seenAt (at_, [this, ups] { return trace_.ups > ups; });
    }

    /** Drags from p onto the drop target and lets go there once it has answered the drag; the files it got. */
    juce::StringArray dragOntoTarget (juce::Point<int> p)
    {
        const auto onTarget = target_.getBounds().getCentre();
        EXPECT_TRUE (glide (p + juce::Point<int> (12, 0), onTarget, 20));
        // Two positions answered: the source has read the target's acceptance, so the release drops.
        EXPECT_TRUE (hoverUntil (onTarget, [this] { return target_.getNumPositions() >= 2; }))
            << "the drag never reached the other program's window";
        EXPECT_TRUE (release());
        seenAt (onTarget, [this] { return ! target_.getDroppedFiles().isEmpty(); });
        return target_.getDroppedFiles();
    }

    ServiceRegistry registry_;
    EventBus bus_;
    test::XTestPointer pointer_;
    test::XdndDropTarget target_ { { width + 20, 60, 150, 420 } };
    PointerTrace trace_;
    juce::Point<int> at_; // where the pointer was moved last
    std::unique_ptr<RootComponent> root_;
    juce::File library_, edit_;
};

struct OutCase
{
    const char* name;
    bool edited;
};

class TileDraggedOut : public TileDragOut, public ::testing::WithParamInterface<OutCase>
{
};

TEST_P (TileDraggedOut, ReachesTheOtherProgramAsTheSoundTheTilePlays)
{
    if (GetParam().edited)
        browser().getEditedSamples().set (kick(), edit_);
    const auto expected = GetParam().edited ? edit_ : kick();
    const test::LogCapture log;

    auto& tile = tileOf (kick());
    const auto start = onScreen (tile, tile.getLocalBounds().getCentre());
    ASSERT_TRUE (pressAndStartDrag (start));
    ASSERT_TRUE (root_->isDragAndDropActive());
    EXPECT_EQ (dragOntoTarget (start).joinIntoString ("\n").toStdString(), expected.getFullPathName().toStdString());
    EXPECT_EQ (target_.getLastAction().toStdString(), "XdndActionCopy") << "offered as a copy, never a move";
    EXPECT_EQ (log.count ("[RootComponent] External drag: " + expected.getFullPathName()), 1);
    EXPECT_FALSE (root_->isDragAndDropActive());
    EXPECT_TRUE (kick().existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (Sounds, TileDraggedOut,
                          ::testing::Values (OutCase { "Sample", false }, OutCase { "ItsEdit", true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (TileDragOut, TheSequencersMidiFileReachesTheSameProgram)
{
    sequencer().setStep (0, 0, true, true);
    const juce::File midi (sequencer().getLastMidiPath());
    ASSERT_TRUE (midi.existsAsFile());
    auto& area = sequencer().getMidiDragArea();
    ASSERT_TRUE (area.isShowing());

    const auto start = onScreen (area, area.getLocalBounds().getCentre());
    ASSERT_TRUE (pressAndStartDrag (start));
    EXPECT_EQ (dragOntoTarget (start).joinIntoString ("\n").toStdString(), midi.getFullPathName().toStdString());
}

struct InsideCase
{
    const char* name;
    bool ontoRow;
};

class TileDroppedInside : public TileDragOut, public ::testing::WithParamInterface<InsideCase>
{
};

TEST_P (TileDroppedInside, AfterAPauseOverTheGridStaysAnInternalDrop)
{
    browser().getEditedSamples().set (kick(), edit_); // a drop through the system would carry the edit
    const test::LogCapture log;
    pointer_.clearDragSelection();

    const int row = 1;
    juce::Point<int> dropAt;
    if (GetParam().ontoRow)
    {
        ASSERT_TRUE (sequencer().isShowing());
        dropAt = onScreen (sequencer(), sequencer().cellBounds (row, 2).getCentre());
    }
    else
    {
        auto& tree = *browser().getFolderTree();
        auto* item = tree.getItemOnRow (0);
        ASSERT_NE (item, nullptr);
        dropAt = onScreen (tree, item->getItemPosition (true).getCentre());
    }
    ASSERT_TRUE (root_->getScreenBounds().reduced (2).contains (dropAt));

    auto& tile = tileOf (kick());
    auto& other = tileOf (kicks().getChildFile ("kick_b.wav"));
    const auto start = onScreen (tile, tile.getLocalBounds().getCentre());
    const auto overGrid = onScreen (other, other.getLocalBounds().getCentre());
    ASSERT_TRUE (pressAndStartDrag (start));
    ASSERT_TRUE (glide (start + juce::Point<int> (12, 0), overGrid, 8));
    test::pumpMessages (900); // the user's pause over the grid, off every drop target
    ASSERT_TRUE (glide (overGrid, dropAt, 12));
    ASSERT_TRUE (moveTo (dropAt + juce::Point<int> (1, 0)) && moveTo (dropAt));
    ASSERT_TRUE (release());

    if (GetParam().ontoRow)
    {
        EXPECT_TRUE (pumpUntil ([this, row] { return sequencer().getRowFile (row) == kick(); }, 5000))
            << "the row holds " << sequencer().getRowFile (row).getFullPathName();
    }
    else
    {
        EXPECT_TRUE (pumpUntil ([this] { return library_.getChildFile ("kick.wav").existsAsFile(); }, 5000));
        EXPECT_FALSE (kick().existsAsFile()) << "moved, not copied";
    }
    EXPECT_FALSE (pointer_.dragSelectionWasTaken()) << "a system drag started";
    EXPECT_EQ (log.count ("[RootComponent] External drag: "), 0);
    EXPECT_EQ (target_.getNumEnters(), 0);
}

INSTANTIATE_TEST_SUITE_P (Targets, TileDroppedInside,
                          ::testing::Values (InsideCase { "OntoARow", true }, InsideCase { "OntoATreeFolder", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
