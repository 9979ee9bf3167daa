/*
 * Drives the home page through its public calls and checks its mode, recent lists, callbacks,
 * layout and drawn pixels. The fixture starts each test without a settings file, with a web
 * service address that refuses connections and with a folder for test files. Pages meet through
 * the settings file, so several tests build a second page to prove that a change was saved. Stored
 * values and the service address have to be in place before the page that uses them is
 * constructed.
 */
#include "pages/shell/InitialPage.h"

#include "core/ServiceLocator.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "support/LocalHttpServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
class InitialPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings outlive a page, so a mode or recent list left by an earlier test would
        // otherwise replace the defaults.
        getSettingsFile (".ini").deleteFile();
        // A closed local port: the banner's fetch fails at once.
        setWebServiceBaseUrl ("http://127.0.0.1:9");
        folder_ = test::makeTempFolder ("home");
    }

    // The content is one letter, not audio: these tests depend on a file's name and existence
    // alone. Repeating a name rewrites the same file.
    juce::File makeFile (const juce::String& name)
    {
        auto file = folder_.getChildFile (name);
        file.replaceWithText ("x");
        return file;
    }

    void writeSettings (const juce::String& key, const juce::String& value)
    {
        auto settings = openSettings (".ini");
        settings->setValue (key, value);
        // Writes to disk now, so that a page built next finds the value.
        settings->saveIfNeeded();
    }

    struct MenuEntry
    {
        juce::String text;
        int id;
        bool enabled;
        bool header;
    };

    // Copies the top level of a menu into a list that tests can index. Separators are left out, so
    // positions count headers and items only; submenus are not entered.
    static std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
    {
        std::vector<MenuEntry> result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (! item.isSeparator)
                result.push_back ({ item.text, item.itemID, item.isEnabled, item.isSectionHeader });
        }
        return result;
    }

    juce::File folder_;
};
} // namespace

TEST_F (InitialPageTest, FirstStartShowsFullSongAndTheChoiceSurvivesARestart)
{
    {
        // This page is destroyed at the end of the block, so the next one can learn the choice
        // only from the settings.
        InitialPage page { ServiceLocator::getRegistry() };
        EXPECT_EQ (page.getProcessMode(), 2);
        EXPECT_EQ (page.getDropZoneText(), "DROP FULL SONG OR CLICK TO BROWSE");
        EXPECT_TRUE (page.getModeButton (2).getToggleState());
        EXPECT_EQ (page.getModeButton (2).findColour (juce::TextButton::textColourOffId), juce::Colour (0xFF00FFFF));
        EXPECT_EQ (page.getModeButton (1).findColour (juce::TextButton::textColourOffId), juce::Colour (0xFFB0B0B0));

        page.getModeButton (3).triggerClick();
        // triggerClick() posts the click to the message loop, so it takes effect only while
        // messages are pumped. The restarted page below proves the result.
        test::pumpUntil ([&] { return page.getProcessMode() == 3; }, 1000);
        EXPECT_FALSE (page.getModeButton (3).getClickingTogglesState());
    }
    InitialPage restarted { ServiceLocator::getRegistry() };
    EXPECT_EQ (restarted.getProcessMode(), 3);
    EXPECT_EQ (restarted.getDropZoneText(), "DROP SONG FOR S-MODE OR CLICK TO BROWSE");
    EXPECT_TRUE (restarted.getModeButton (3).getToggleState());
    EXPECT_FALSE (restarted.getModeButton (2).getToggleState());

    restarted.selectProcessMode (1);
    EXPECT_EQ (restarted.getDropZoneText(), "DROP DRUM STEM OR CLICK TO BROWSE");
}

// Modes run from 1 to 3, so "0" and "4" test both edges. Each value is stored before its page is
// built, because the mode is checked right after construction.
TEST_F (InitialPageTest, StoredModesOutsideTheRangeLeaveFullSong)
{
    for (const auto* stored : { "0", "4", "abc", "-1", "" })
    {
        writeSettings ("processMode", stored);
        InitialPage page { ServiceLocator::getRegistry() };
        EXPECT_EQ (page.getProcessMode(), 2) << stored;
    }
}

// One path with an audio extension, in upper or lower case, is enough to accept a drag. A drop
// also requires each kept path to be an existing file. A single survivor goes to onFileSelected,
// several go together to onFilesSelected.
TEST_F (InitialPageTest, DragsAreJudgedByExtensionAndDropsKeepExistingAudioFiles)
{
    InitialPage page { ServiceLocator::getRegistry() };
    juce::Array<juce::File> selected;
    juce::File single;
    page.onFilesSelected = [&] (const juce::Array<juce::File>& files) { selected = files; };
    page.onFileSelected = [&] (const juce::File& file) { single = file; };

    const auto wav = makeFile ("loop.wav");
    const auto subfolder = folder_.getChildFile ("samples");
    subfolder.createDirectory();
    EXPECT_TRUE (page.isInterestedInFileDrag ({ subfolder.getFullPathName(), wav.getFullPathName() }));
    EXPECT_FALSE (page.isInterestedInFileDrag ({ subfolder.getFullPathName(), makeFile ("notes.txt").getFullPathName() }));
    EXPECT_TRUE (page.isInterestedInFileDrag ({ "/no/such/KICK.WAV" })); // the extension alone decides

    page.filesDropped ({ subfolder.getFullPathName(), wav.getFullPathName() }, 0, 0);
    EXPECT_EQ (single, wav);
    EXPECT_TRUE (selected.isEmpty());

    const auto a = makeFile ("a.wav");
    const auto b = makeFile ("B.FLAC");
    const auto c = makeFile ("c.Mp3");
    // Of the five paths, text.txt fails on its extension and missing.wav on existence; the other
    // three keep their order.
    page.filesDropped ({ a.getFullPathName(), makeFile ("text.txt").getFullPathName(), b.getFullPathName(), c.getFullPathName(),
                         folder_.getChildFile ("missing.wav").getFullPathName() },
                       0, 0);
    EXPECT_EQ (selected, juce::Array<juce::File> ({ a, b, c }));
    EXPECT_EQ (page.getRecentFiles()[0], c.getFullPathName());

    // Reset, so that the checks below show whether this drop called either callback.
    single = juce::File();
    selected.clear();
    page.filesDropped ({ makeFile ("readme.txt").getFullPathName() }, 0, 0);
    EXPECT_EQ (single, juce::File());
    EXPECT_TRUE (selected.isEmpty());
}

TEST_F (InitialPageTest, RecentFilesKeepFiveNewestFirst)
{
    InitialPage page { ServiceLocator::getRegistry() };
    // None of these files is created, as adding does not require existence. The sixth pushes out
    // f1, leaving f6, f5, f4, f3, f2.
    for (int i = 1; i <= 6; ++i)
        page.addRecentFile (folder_.getChildFile ("f" + juce::String (i) + ".wav"));
    ASSERT_EQ (page.getRecentFiles().size(), 5);
    EXPECT_TRUE (page.getRecentFiles()[0].endsWith ("f6.wav"));
    EXPECT_TRUE (page.getRecentFiles()[4].endsWith ("f2.wav"));

    // A known path moves to the front instead of being listed twice: f4, f6, f5, f3, f2.
    page.addRecentFile (folder_.getChildFile ("f4.wav"));
    EXPECT_EQ (page.getRecentFiles().size(), 5);
    EXPECT_TRUE (page.getRecentFiles()[0].endsWith ("f4.wav"));

    page.addRecentFile (folder_.getChildFile ("F4.wav"));
    EXPECT_TRUE (page.getRecentFiles()[0].endsWith ("F4.wav"));
    EXPECT_TRUE (page.getRecentFiles()[1].endsWith ("f4.wav")); // differs in case: another entry

    InitialPage reloaded { ServiceLocator::getRegistry() };
    EXPECT_EQ (reloaded.getRecentFiles(), page.getRecentFiles());
}

// Two editors (the program and a plug-in, or two plug-in windows) each with a home page: what one saves stays
// when the other, which read the settings before, saves its own change.
TEST_F (InitialPageTest, TwoPagesKeepEachOthersRecentFilesAndMode)
{
    // Both pages are built before either saves, so the second starts without the first one's file
    // and mode.
    InitialPage first { ServiceLocator::getRegistry() };
    InitialPage second { ServiceLocator::getRegistry() };
    first.addRecentFile (folder_.getChildFile ("first.wav"));
    first.selectProcessMode (InitialPage::sMode);
    // This save has to merge with what is stored by now; writing back only what the second page
    // read at its start would lose first.wav and the mode chosen above.
    second.addRecentFile (folder_.getChildFile ("second.wav"));

    const juce::StringArray both { folder_.getChildFile ("second.wav").getFullPathName(),
                                   folder_.getChildFile ("first.wav").getFullPathName() };
    EXPECT_EQ (second.getRecentFiles(), both);
    InitialPage reloaded { ServiceLocator::getRegistry() };
    EXPECT_EQ (reloaded.getRecentFiles(), both);
    EXPECT_EQ (reloaded.getProcessMode(), InitialPage::sMode);
}

TEST_F (InitialPageTest, SevenStoredRecentsShowFiveAndAreCutAtTheNextAddition)
{
    juce::StringArray seven;
    for (int i = 0; i < 7; ++i)
        seven.add (makeFile ("s" + juce::String (i) + ".wav").getFullPathName());
    // Lists are stored with one path per line. This one uses \r\n and the next \n, and both
    // endings must be understood.
    writeSettings ("recent_files", seven.joinIntoString ("\r\n"));
    writeSettings ("recent_folders", folder_.getFullPathName() + "\n/no/such/folder");

    InitialPage page { ServiceLocator::getRegistry() };
    // Loading neither shortens the list nor checks existence, so all seven files and the missing
    // folder are still there.
    EXPECT_EQ (page.getRecentFiles().size(), 7);
    EXPECT_EQ (page.getRecentFolders().size(), 2);
    const auto menu = entries (page.buildRecentMenu());
    // One header, five files and two commands; the last two stored files are not shown.
    ASSERT_EQ (menu.size(), 1u + 5u + 2u);
    EXPECT_TRUE (menu[0].header);
    EXPECT_EQ (menu[1].text, "s0.wav");
    // A file's id is 100 plus its index in the list, so 102, used below, means s2.wav.
    EXPECT_EQ (menu[1].id, 100);
    EXPECT_EQ (menu[5].id, 104);
    EXPECT_EQ (menu[6].text, "Refresh List");
    EXPECT_TRUE (menu[7].enabled);

    juce::File picked;
    page.onFileSelected = [&] (const juce::File& file) { picked = file; };
    page.handleRecentMenuResult (102);
    EXPECT_EQ (picked.getFullPathName(), seven[2]);
    // Picking a file counts as an addition: s2 moves to the front and the list is cut to s2, s0,
    // s1, s3, s4.
    EXPECT_EQ (page.getRecentFiles().size(), 5);
    EXPECT_EQ (page.getRecentFiles()[0], seven[2]);

    // s0 is still listed after the cut, so only the refresh can remove it.
    juce::File (seven[0]).deleteFile();
    page.handleRecentMenuResult (1); // refresh drops the missing file and folder
    EXPECT_FALSE (page.getRecentFiles().contains (seven[0]));
    EXPECT_EQ (page.getRecentFolders(), juce::StringArray (folder_.getFullPathName()));
}

TEST_F (InitialPageTest, EmptyMenuAndClearAll)
{
    InitialPage page { ServiceLocator::getRegistry() };
    auto menu = entries (page.buildRecentMenu());
    ASSERT_EQ (menu.size(), 3u);
    EXPECT_EQ (menu[0].text, "(No recent files)");
    EXPECT_FALSE (menu[0].enabled);
    EXPECT_EQ (menu[1].text, "Refresh List");
    EXPECT_EQ (menu[2].text, "Clear All");
    EXPECT_FALSE (menu[2].enabled);

    // The folder enters through the settings, before the page that has to read it is built. Result
    // 2 must then clear files and folders alike.
    writeSettings ("recent_folders", folder_.getFullPathName());
    InitialPage withFolder { ServiceLocator::getRegistry() };
    withFolder.addRecentFile (makeFile ("x.wav"));
    withFolder.handleRecentMenuResult (2);
    EXPECT_TRUE (withFolder.getRecentFiles().isEmpty());
    EXPECT_TRUE (withFolder.getRecentFolders().isEmpty());
}

TEST_F (InitialPageTest, ChosenFilesSkipMissingOnesAndPickTheCallback)
{
    InitialPage page { ServiceLocator::getRegistry() };
    juce::Array<juce::File> selected;
    juce::File single;
    page.onFilesSelected = [&] (const juce::Array<juce::File>& files) { selected = files; };
    page.onFileSelected = [&] (const juce::File& file) { single = file; };

    const auto a = makeFile ("a.txt"); // the chooser's own pattern filtered already: no extension check here
    // The callback is picked after missing files are dropped: two chosen files with one gone still
    // count as a single file.
    page.handleChosenFiles ({ a, folder_.getChildFile ("gone.wav") });
    EXPECT_EQ (single, a);
    const auto b = makeFile ("b.wav");
    page.handleChosenFiles ({ a, b });
    EXPECT_EQ (selected, juce::Array<juce::File> ({ a, b }));
}

TEST_F (InitialPageTest, LayoutAt1100By750)
{
    InitialPage page { ServiceLocator::getRegistry() };
    page.setSize (1100, 750);
    EXPECT_EQ (page.getBanner().getBounds(), juce::Rectangle<int> (190, 50, 720, 100));
    // Buttons 1 and 3 start 384 apart, twice a width of 180 plus a gap of 12. The third ends at
    // 652 + 180 = 832, where the library button (268 + 564) ends too.
    EXPECT_EQ (page.getModeButton (1).getBounds(), juce::Rectangle<int> (268, 166, 180, 36));
    EXPECT_EQ (page.getModeButton (3).getBounds(), juce::Rectangle<int> (268 + 384, 166, 180, 36));
    EXPECT_EQ (page.getDropZone().getBounds(), juce::Rectangle<int> (247, 218, 605, 454));
    EXPECT_EQ (page.getLibraryButton().getBounds(), juce::Rectangle<int> (268, 688, 564, 42));
    EXPECT_TRUE (page.getLibraryButton().hasBackdrop());
    EXPECT_EQ (page.getLibraryButton().getHalfBackdrop().getWidth(), 512);
    EXPECT_TRUE (page.hasBackgroundPicture()); // found in the source tree's "plugins" folder
}

TEST_F (InitialPageTest, LibraryButtonAndBannerCallTheOwner)
{
    InitialPage page { ServiceLocator::getRegistry() };
    page.setSize (1100, 750);
    int library = 0;
    int community = 0;
    page.onBrowseLibrary = [&] { ++library; };
    page.onOpenCommunity = [&] { ++community; };

    auto& button = page.getLibraryButton();
    const auto centre = button.getLocalBounds().getCentre().toFloat();
    // One hand-made event at the button's centre serves as both press and release. The page is
    // sized first, so that the centre comes from real bounds.
    const juce::MouseEvent up (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0, 0, 0, 0, &button, &button,
                               juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false);
    button.mouseDown (up);
    button.mouseUp (up);
    EXPECT_EQ (library, 1);

    CommunityBanner::FetchOutcome noLink;
    noLink.status = CommunityBanner::FetchOutcome::Status::slides;
    // The slide has a title but leaves the next three fields empty; a click on it must reach
    // onOpenCommunity.
    noLink.slides.push_back ({ "Local", {}, {}, {}, true });
    page.getBanner().applyFetchedSlides (noLink);
    page.getBanner().clickAt ({ 360, 40 });
    EXPECT_EQ (community, 1);
}

TEST_F (InitialPageTest, RunsItsAndTheBannersTimersOnlyWhileVisible)
{
    InitialPage page { ServiceLocator::getRegistry() };
    EXPECT_FALSE (page.isAnimating()); // built hidden
    EXPECT_FALSE (page.getBanner().isAnimating());
    // Goes through both states twice, so the timers must also restart after a stop. The banner is
    // not switched here itself: it has to follow the page.
    for (const bool visible : { true, false, true, false })
    {
        page.setVisible (visible);
        EXPECT_EQ (page.isAnimating(), visible);
        EXPECT_EQ (page.getBanner().isAnimating(), visible);
    }
}

TEST_F (InitialPageTest, BannerFetchStartsFromTheConfiguredService)
{
    // Declared before the page and so destroyed after it, which lets it answer for as long as the
    // page exists.
    test::LocalHttpServer server;
    server.serve ("/api/community/slides", R"({"slides":[{"title":"From the service"}]})");
    setWebServiceBaseUrl (server.getBaseUrl());

    InitialPage page { ServiceLocator::getRegistry() };
    // The page is neither sized nor shown, so the fetch must start without either. Messages are
    // pumped until the slide arrives or 5 seconds pass.
    ASSERT_TRUE (test::pumpUntil ([&] { return page.getBanner().getNumSlides() == 1; }, 5000));
    EXPECT_EQ (page.getBanner().getSlide (0).title, "From the service");
    // The server ends with this test, so its address is not left configured.
    setWebServiceBaseUrl ("http://127.0.0.1:9");
}

TEST_F (InitialPageTest, ScreenshotsOfEachMode)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    InitialPage page { ServiceLocator::getRegistry() };
    page.setSize (1100, 750);
    page.addRecentFile (makeFile ("recent.wav"));
    for (const int mode : { 1, 2, 3 })
    {
        page.selectProcessMode (mode);
        const auto png = test::makeTempFolder ("shots").getChildFile ("home_mode_" + juce::String (mode) + ".png");
        ASSERT_TRUE (test::saveSnapshot (page, png));
        const auto image = juce::ImageFileFormat::loadFrom (png);
        // Also stops the test if the file could not be decoded: a null image has width 0 and no
        // pixels to sample below.
        ASSERT_EQ (image.getWidth(), 1100);
        // The selected mode button carries its cyan outline.
        const auto& selected = page.getModeButton (mode).getBounds();
        // Samples halfway along the button, one pixel below its top edge: for mode 1 that is x =
        // 268 + 90 = 358, y = 166 + 1 = 167.
        const auto outline = image.getPixelAt (selected.getCentreX(), selected.getY() + 1);
        EXPECT_GT (outline.getBlue(), 200) << mode;
        EXPECT_GT (outline.getGreen(), 200) << mode;
        // The shots go to temporary folders; they are copied elsewhere only if this variable names
        // a folder.
        if (const auto* keep = std::getenv ("TX5_KEEP_SCREENSHOTS"))
            png.copyFileTo (juce::File (juce::String (keep)).getChildFile (png.getFileName()));
    }
}

} // namespace tx5
