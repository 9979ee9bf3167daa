/*
 * Measures the layout of a complete root component in nineteen page states at six window cases.
 * SetUp builds the root with its services, show() brings one page into the wanted state through
 * the page's own calls and buttons, and the single parameterised test then checks the controls and
 * the places the page paints itself. A fatal assertion in a helper leaves only that helper, so its
 * callers ask HasFatalFailure() before they go on. TearDown destroys the root first, then waits
 * for background jobs, and takes the services and files away last.
 */
#include "core/root/RootComponent.h"

#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "core/PluginUiState.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "editor/MainComponent.h"
#include "editor/sections/WaveformSection.h"
#include "pages/browser/LibraryDialogs.h"
#include "pages/browser/SampleBrowserTile.h"
#include "pages/preview/TooltipOverlay.h"
#include "pages/shell/MentorPage.h"
#include "pages/shell/MentorService.h"
#include "pages/smode/SModePageTestSupport.h"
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

// Names a state, not a page: the four preview steps and the batch, for example, share the preview
// page. A new value needs a branch in show() and a PageCase in the list at the end, and an entry
// in paintedPlaces() if the page paints texts or bars itself.
enum class Shown
{
    home,
    previewLength,
    previewTempo,
    previewProcess,
    previewSlice,
    processing,
    browser,
    editor,
    juceEditor,
    engineLab,
    community,
    tutorial,
    smode,
    browserLibraryEnlarged, // the drum library with the sequencer enlarged
    // The pages as a producer has them in use.
    browserTiles,
    library,
    sequencer,
    previewBatch,
    engineLabFile
};

// The name goes into the test's name and the snapshot's file name, so it keeps to letters and
// digits.
struct PageCase
{
    const char* name;
    Shown shown;
};

// With plugIn set, the root is given a PluginUiState record; otherwise it gets null. Two sizes
// occur both with and without it, so the layouts of both hosts are checked at equal dimensions.
struct WindowCase
{
    const char* name;
    int width;
    int height;
    bool plugIn;
};

using Case = std::tuple<PageCase, WindowCase>;

/** Something a page paints itself, in the page's coordinates: a text or bar clear of the controls, or a
    frame that holds some of them. */
struct PaintedPlace
{
    juce::String name;
    juce::Rectangle<int> area;
    // A frame may hold controls, so it is spared the checks against controls and other places. It
    // must still lie inside the page and clear of the root's buttons.
    bool frame = false;
};

// GoogleTest finds these overloads by argument-dependent lookup when it prints a case's tuple.
void PrintTo (const PageCase& c, std::ostream* out) { *out << c.name; }
void PrintTo (const WindowCase& c, std::ostream* out) { *out << c.name << " " << c.width << "x" << c.height; }

/** A root component at one of the sizes the program's window and the plug-in's editor can have, with the
    tutorial service registered, showing one page as a producer uses it. */
class RootPagesLayout : public ::testing::TestWithParam<Case>
{
protected:
    static const PageCase& page() { return std::get<0> (GetParam()); }
    static const WindowCase& window() { return std::get<1> (GetParam()); }

    void SetUp() override
    {
        // Removed before the mentor service initialises, so that no stored state decides what the
        // tutorial shows.
        getSettingsFile (".settings").deleteFile();
        registerMentorService (registry_, &bus_);
        auto* mentor = registry_.getAs<MentorService> ("mentor");
        // Set before initialise(), so the texts that are measured do not depend on the language of
        // the machine running the test.
        mentor->systemLanguage = [] { return juce::String ("en"); };
        mentor->initialise();
        // The registry and the bus have to be in the locator before the root is built from it.
        ServiceLocator::initialise (&registry_, &bus_);
        setWebServiceBaseUrl ("http://127.0.0.1:9");
        root_ = std::make_unique<RootComponent> (test::locatorServicesWith (window().plugIn ? &record_ : nullptr));
        root_->setSize (window().width, window().height);
        root_->setVisible (true); // clicks find only visible components
        folder_ = test::makeTempFolder ("page_layout");
    }

    void TearDown() override
    {
        // The order matters. The root goes while its services still exist; then its detached jobs
        // may finish, and messages they posted are delivered before the locator and the registry
        // shut down. The folder goes last, as a job could still be reading a file in it.
        root_.reset();
        EXPECT_TRUE (waitForDetachedJobs (20000));
        test::pumpMessages (10);
        ServiceLocator::shutdown();
        registry_.shutdownAll();
        getSettingsFile (".settings").deleteFile();
        folder_.deleteRecursively();
    }

    juce::File writeClicks (const juce::String& name, double seconds)
    {
        // The same rate goes to the generator and the writer, so the file lasts `seconds`: 4.0 s
        // at 8000 Hz is 32000 samples per channel. The low rate keeps the files small and their
        // analysis short.
        const auto file = folder_.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeClickTrack (120.0, 8000.0, seconds, 2), 8000.0));
        return file;
    }

    /** The page in the state it has while a producer uses it. */
    void show (Shown shown)
    {
        // There is no default branch, so a compiler that checks enum switches can point out a
        // state that was forgotten here.
        switch (shown)
        {
            case Shown::home: root_->switchTo (RootComponent::initialPage); break;
            case Shown::previewLength:
            case Shown::previewTempo:
            case Shown::previewProcess:
            case Shown::previewSlice: showPreview (shown); break;
            case Shown::processing: showProcessing(); break;
            case Shown::browser: root_->switchTo (RootComponent::browserPage); break;
            case Shown::editor: showEditor (RootComponent::editorPage); break;
            case Shown::juceEditor: showEditor (RootComponent::juceEditorPage); break;
            case Shown::engineLab: root_->switchTo (RootComponent::engineLabPage); break;
            case Shown::community: root_->switchTo (RootComponent::communityPage); break;
            case Shown::tutorial: showTutorial(); break;
            case Shown::smode: showSMode(); break;
            case Shown::browserLibraryEnlarged: showBrowserLibraryEnlarged(); break;
            case Shown::browserTiles: showBrowserWithTiles(); break;
            case Shown::library: showLibrary(); break;
            case Shown::sequencer: showSequencer(); break;
            case Shown::previewBatch: showPreviewBatch(); break;
            case Shown::engineLabFile: showEngineLabWithAFile(); break;
        }
    }

    /** A folder of short drum hits, named as a sample pack names them. */
    juce::File writeHits (const juce::String& folderName, int count)
    {
        const auto folder = folder_.getChildFile (folderName);
        // Creates missing parent folders too, so a name such as "Drum Library/Acoustic Kit" makes
        // a kit inside the library.
        EXPECT_TRUE (folder.createDirectory());
        const auto hit = test::makeNoiseBursts ({ 0.0 }, 0.08, 22050.0, 0.5);
        // Numbers are padded to two digits: i = 0 gives "Kick Hard 01.wav".
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE (test::writeAudioFile (folder.getChildFile ("Kick Hard " + juce::String (i + 1).paddedLeft ('0', 2) + ".wav"),
                                               hit, 22050.0));
        return folder;
    }

    // Dereferences the cast without a check, relying on the browser index holding a
    // SampleBrowserPage. It returns a mutable page from a const method because the root is held by
    // pointer.
    SampleBrowserPage& browser() const { return *dynamic_cast<SampleBrowserPage*> (root_->getPage (RootComponent::browserPage)); }

    /** Waits until the browser shows its files in tiles and their analysis has coloured them and filled the
        filter bar. */
    void waitForBrowserTiles (int files)
    {
        auto& page = browser();
        ASSERT_TRUE (test::pumpUntil ([&]
        {
            // The file count alone would be too early: the tiles are built in steps, and the
            // analysis that colours them and fills the filter bar ends later still. Each condition
            // rules out one of those half-ready states.
            return page.getAllFiles().size() == files && ! page.isProgressiveBuildActive() && page.getNumTiles() > 0
                   && page.isAnalysisComplete() && ! page.isAnalysisRunning();
        }, 20000));
    }

    /** A folder of 24 hits opened in the browser: more than one batch of tiles. */
    void showBrowserWithTiles()
    {
        root_->switchTo (RootComponent::browserPage);
        browser().loadFolder (writeHits ("Drum Hits", 24), false);
        waitForBrowserTiles (24);
    }

    /** The drum library, added with the panel's button after browsing a folder, and one of its kits opened. */
    void showLibrary()
    {
        showBrowserWithTiles();
        // The assertion inside the helper returned only from the helper. Without this check the
        // library would be set up on a browser that never became ready.
        if (HasFatalFailure())
            return;
        const auto library = folder_.getChildFile ("Drum Library");
        for (const auto* kit : { "Acoustic Kit", "Electronic Kit" })
            ASSERT_TRUE (writeHits ("Drum Library/" + juce::String (kit), 6).isDirectory());
        auto& page = browser();
        // Keeps the native dialogs except for the folder chooser, which answers at once with the
        // library, so no system dialog opens and blocks the test. The folder is captured by value,
        // so the callback stays valid after this method returns.
        auto dialogs = LibraryDialogs::native();
        dialogs.chooseFolder = [library] (const juce::String&, std::function<void (const juce::File&)> chosen) { chosen (library); };
        page.setLibraryDialogs (dialogs);
        page.getLibraryModeButton().triggerClick();
        // The mode change is awaited before the panel's add button is pressed.
        ASSERT_TRUE (test::pumpUntil ([&] { return page.isLibraryMode(); }));
        page.getAddFolderButton().triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return page.getLibraryFolders().contains (library); }));
        // The kit holds 6 files and the folder browsed before held 24, so waiting for exactly 6
        // cannot be satisfied by the old listing.
        page.onLibraryFolderSelected (library.getChildFile ("Acoustic Kit"));
        waitForBrowserTiles (6);
    }

    /** The browser with tiles and its step sequencer enlarged. */
    void showSequencer()
    {
        root_->setSize (1100, 750); // where the sequencer shows before it is enlarged
        showBrowserWithTiles();
        if (! HasFatalFailure())
            enlargeSequencer();
    }

    /** A hit on the sequencer's first row and a click on its handle, which enlarges it, then the window at the
        case's size: at 800 x 500 the sequencer is hidden until it is enlarged, so it is reached that way. */
    void enlargeSequencer()
    {
        auto* sequencer = browser().getStepSequencer();
        ASSERT_NE (sequencer, nullptr);
        ASSERT_TRUE (sequencer->isVisible());
        sequencer->assignSampleToRow (0, browser().getAllFiles()[0]);
        // Half the width and 10 px below the top edge is a point on the handle.
        test::click (*sequencer, { sequencer->getWidth() / 2, 10 });
        // isCollapsed() is true in the enlarged state, whatever its name suggests.
        ASSERT_TRUE (sequencer->isCollapsed()) << "the handle's click enlarges the sequencer";
        // Changed only after enlarging, because the handle cannot be clicked at a size where the
        // sequencer is hidden. The messages pumped next let pending layout work finish before
        // visibility is checked.
        root_->setSize (window().width, window().height);
        test::pumpMessages (10);
        ASSERT_TRUE (sequencer->isVisible());
        ASSERT_TRUE (sequencer->getSidePanel().isVisible());
    }

    /** Three songs opened together: the batch's file box and label on the top bar, each song analysed. */
    void showPreviewBatch()
    {
        root_->switchTo (RootComponent::previewPage);
        auto& preview = *dynamic_cast<WavePreviewPage*> (root_->getPage (RootComponent::previewPage));
        preview.loadMultipleFiles ({ writeClicks ("First Song.wav", 3.0), writeClicks ("Second Song.wav", 3.0),
                                     writeClicks ("Third Song.wav", 3.0) });
        ASSERT_TRUE (preview.isBatchMode());
        ASSERT_TRUE (test::pumpUntil ([&]
        {
            // Statuses are compared by their order, so a record at `complete` or at a later value
            // counts as finished. The worker count is checked as well, so that no worker is still
            // busy when the page is measured.
            for (const auto& record : preview.getBatch().copyRecords())
                if (record.processingStatus < BatchFileState::complete)
                    return false;
            return preview.getBatch().runningWorkers() == 0;
        }, 20000));
        // An open introduction would lie over the page's controls and take their clicks.
        if (auto* overlay = preview.getTooltipOverlay(); overlay != nullptr && overlay->isShowingTooltip())
            overlay->getGotItButton().triggerClick();
        test::pumpMessages (10);
        ASSERT_TRUE (preview.getBatchInfoLabel().isVisible());
        ASSERT_TRUE (preview.getBatchInfoLabel().getText().startsWith ("3 files"));
    }

    void showEngineLabWithAFile()
    {
        root_->switchTo (RootComponent::engineLabPage);
        auto& lab = *dynamic_cast<EngineLabPage*> (root_->getPage (RootComponent::engineLabPage));
        const auto file = folder_.getChildFile ("Snare Top Room 01.wav");
        ASSERT_TRUE (test::writeAudioFile (file, test::makeNoiseBursts ({ 0.0 }, 0.1, 22050.0, 0.3), 22050.0));
        // Hands the file over as if it had been picked, without opening a chooser.
        lab.fileChosen (file);
        ASSERT_EQ (lab.getFileLabel().getText(), "Snare Top Room 01.wav");
    }

    // Walks through the steps in order, because each one is reached from the step before it by the
    // continue action, and returns as soon as the wanted step shows. The page's internal state is
    // set directly where a producer's gesture or a service would have set it.
    void showPreview (Shown step)
    {
        root_->switchTo (RootComponent::previewPage);
        auto& preview = *dynamic_cast<WavePreviewPage*> (root_->getPage (RootComponent::previewPage));
        preview.loadFile (writeClicks ("loop.wav", 4.0));
        // Waits for the spectral colours before the selection is set, so the loaded file has been
        // analysed and its waveform can be drawn in full.
        ASSERT_TRUE (test::pumpUntil ([&] { return preview.spectralColorsReady_; }, 10000));
        // The two seconds in the middle of the four-second loop.
        preview.selectionStart_ = 1.0;
        preview.selectionEnd_ = 3.0;
        // Each step's introduction is read and closed.
        const auto closeIntroduction = [&preview]
        {
            // Does nothing if the page has no overlay or the overlay shows no tooltip, so it can
            // be called after each step.
            if (auto* overlay = preview.getTooltipOverlay(); overlay != nullptr && overlay->isShowingTooltip())
                overlay->getGotItButton().triggerClick();
            test::pumpMessages (10);
        };
        closeIntroduction();
        if (step == Shown::previewLength)
            return;
        preview.onContinueClicked();
        closeIntroduction();
        if (step == Shown::previewTempo)
            return;
        preview.tempoReady_ = true; // no tempo service here
        preview.onContinueClicked();
        ASSERT_EQ (preview.currentStep_, WavePreviewPage::stepProcess);
        closeIntroduction();
        // The limiter on, and its render back: the waveform shows the processed audio under the limiter's line.
        preview.getStep25Controls().toggles[(size_t) Step25Controls::limiterToggle]->triggerClick();
        // Both conditions are needed: a place for the label shows that a processed render has
        // arrived, and the cleared flag shows that no render is still running.
        ASSERT_TRUE (test::pumpUntil ([&] { return ! preview.processedLabelPlace().isEmpty() && ! preview.processingInProgress_; },
                                      10000));
        if (step == Shown::previewProcess)
            return;
        preview.onExportSelection = nullptr; // the step as it shows before the root takes the selection
        preview.onContinueClicked();
        ASSERT_EQ (preview.currentStep_, WavePreviewPage::stepSlice);
        closeIntroduction();
    }

    void showProcessing()
    {
        // No separation runs. The page's fields are filled by hand and the progress arrives
        // through the root's own handlers, so the counter, file box, bar and texts all have
        // something to show.
        auto& processing = *dynamic_cast<ProcessingPage*> (root_->getPage (RootComponent::processingPage));
        // Comes before the fields are set, since a reset afterwards could take them back.
        processing.reset();
        processing.currentFile = writeClicks ("A Song With A Long Name.wav", 1.0);
        processing.processingMode = 2; // a batch of full-song separations
        processing.currentFileIndex = 2;
        processing.totalFiles = 3;
        root_->switchTo (RootComponent::processingPage);
        // Sent after the switch, so the page is already in front when the root passes the progress
        // and the message on.
        root_->handleSeparationProgress (40);
        root_->handleSeparationMessage ("Analyzing drum stem...");
    }

    void showEditor (int index)
    {
        root_->switchTo (index);
        // Both editor pages are WaveEditorViews, so one helper serves either index.
        auto& view = *dynamic_cast<WaveEditorView*> (root_->getPage (index));
        view.openFile (writeClicks ("hit_1.wav", 0.5));
        ASSERT_TRUE (test::pumpUntil ([&] { return ! view.isLoading(); }, 10000));
    }

    /** The mentor button pressed on the home page: the tutorial opens at that page's lesson. */
    void showTutorial()
    {
        root_->switchTo (RootComponent::initialPage);
        root_->getMentorButton().triggerClick();
        test::pumpMessages (10);
        ASSERT_EQ (root_->getCurrentPage(), RootComponent::mentorPage);
        // A current step proves that a lesson is open; the page index alone would also hold for an
        // empty tutorial.
        ASSERT_NE (registry_.getAs<MentorService> ("mentor")->getCurrentStep(), nullptr);
    }

    void showSMode()
    {
        root_->switchTo (RootComponent::smodePage);
        auto& smode = *dynamic_cast<SModePage*> (root_->getPage (RootComponent::smodePage));
        // The stems are filled into the fixture's own service object, which is handed to the page
        // directly, so no separation has to run.
        test::fillFourStems (smodeService_.model);
        smodeService_.sourceFile = juce::File ("/songs/song.wav");
        smode.onStemsReady (&smodeService_);
        // A tempo above zero marks the end of the page's analysis of the stems.
        ASSERT_TRUE (test::pumpUntil ([&] { return smode.getBpm() > 0.0; }, 20000));
        // With at least two lanes, controls of neighbouring lanes can be checked against each
        // other.
        while (smode.getNumLanes() < 2)
            smode.addLane();
    }

    /** The sequencer enlarged first (smaller windows hide it until then), then the drum library. */
    void showBrowserLibraryEnlarged()
    {
        // Leaves the window at the case's size with the sequencer enlarged; the library panel then
        // has to fit beside it.
        showSequencer();
        if (HasFatalFailure())
            return;
        browser().getLibraryModeButton().triggerClick();
        ASSERT_TRUE (test::pumpUntil ([this] { return browser().isLibraryMode(); }));
    }

    // The root's own buttons, which lie over the pages. The pointers stay valid as long as root_
    // lives. Hidden buttons are included, so the callers skip those themselves.
    std::vector<const juce::Component*> rootButtons() const
    {
        return { &root_->getPinButton(), &root_->getSettingsButton(), &root_->getDragButton(), &root_->getMentorButton(),
                 &root_->getExitButton(), &root_->getNotificationButton() };
    }

    /** Fails for each of the page's controls under one of the root's visible buttons. */
    void expectClearOfTheRootsButtons (const std::vector<const juce::Component*>& controls)
    {
        for (auto* button : rootButtons())
        {
            if (! button->isVisible())
                continue;
            for (auto* control : controls)
            {
                // The control's bounds are converted to the root's coordinates. A button's bounds
                // already are in them, as it is a direct child of the root. EXPECT lets one run
                // report all overlaps.
                EXPECT_FALSE (test::boundsIn (*control, *root_).intersects (button->getBounds()))
                    << button->getName() << " lies on " << test::describe (*control);
            }
        }
    }

    /** The tiles' own controls, which the page's list takes as one scrolling view: each select, variation and
        trim button the tile viewport shows whole lies inside its tile and apart from the others, clear of the
        root's buttons, takes its clicks and fits its text. */
    void expectTileButtonsUsableWhereTheViewportShowsThem()
    {
        auto& page = browser();
        auto& viewport = page.getTileViewport();
        // The maximum visible size leaves out the scroll bars, so a button behind a scroll bar
        // does not count as shown.
        const auto visible = test::boundsIn (viewport, *root_)
                                 .withSize (viewport.getMaximumVisibleWidth(), viewport.getMaximumVisibleHeight());
        std::vector<const juce::Component*> shown;
        for (int i = 0; i < page.getNumTiles(); ++i)
        {
            auto* tile = page.getTile (i);
            if (tile == nullptr || ! tile->isVisible())
                continue;
            const auto tileArea = test::boundsIn (*tile, *root_);
            for (juce::Component* button : std::initializer_list<juce::Component*> { &tile->getSelectBox(), &tile->getVariationButton(),
                                                                                   &tile->getTrimButton() })
            {
                // A button cut off by the viewport's edge is skipped: scrolling brings it into
                // view, so it is no layout error.
                if (! button->isVisible() || ! visible.contains (test::boundsIn (*button, *root_)))
                    continue;
                EXPECT_TRUE (tileArea.contains (test::boundsIn (*button, *root_)))
                    << test::describe (*button) << " leaves its tile at " << tileArea.toString();
                test::expectReachable (*root_, *button);
                shown.push_back (button);
            }
        }
        // With an empty list the checks below would pass without having looked at anything.
        ASSERT_FALSE (shown.empty()) << "the viewport shows no tile's buttons";
        test::expectApart (*root_, shown);
        std::vector<const juce::Component*> labelled;
        // Only buttons with a text go to the text check. The cast is used unchecked, so each
        // control collected above has to be a juce::Button.
        for (auto* button : shown)
            if (dynamic_cast<const juce::Button*> (button)->getButtonText().isNotEmpty())
                labelled.push_back (button);
        test::expectTextsFit (labelled, test::Narrowing::asDrawn);
        expectClearOfTheRootsButtons (shown);
    }

    /** Every step of every lesson in both languages: the boxes of its props lie inside their strip, and the
        step's text keeps room. */
    void expectEveryStepsPropsInTheirStrip()
    {
        // Steps through the lessons with the service's own calls and reads the view straight after
        // each one, without pumping messages, so the view has to follow the service at once. The
        // language is left at the last value, which is why this check comes at the end of the
        // test.
        auto& view = dynamic_cast<MentorPage*> (root_->getPage (RootComponent::mentorPage))->getStepView();
        auto& service = *registry_.getAs<MentorService> ("mentor");
        for (int language : { 0, 1 })
        {
            service.setLanguage (language);
            for (const auto& section : service.getSections())
                for (const auto& lesson : section.lessons)
                {
                    // Opening a lesson starts it at its first step. nextStep() is called only
                    // while another step follows, so the step number in the messages stays in line
                    // with the view.
                    service.openLesson (section.id, lesson.id);
                    for (int step = 0; step < lesson.steps.size(); ++step)
                    {
                        const auto& strip = view.getPropsStrip();
                        const auto where = lesson.id + " step " + juce::String (step + 1) + (language == 1 ? " (es)" : "");
                        // The strip shows only in steps that have props. Its box places are
                        // relative to the strip and are compared with its local bounds.
                        if (strip.isVisible())
                        {
                            EXPECT_TRUE (view.getLocalBounds().contains (strip.getBounds())) << where;
                            for (const auto& box : strip.boxPlaces (strip.getWidth(), strip.getHeight()))
                                EXPECT_TRUE (strip.getLocalBounds().contains (box))
                                    << where << ": a prop at " << box.toString() << " is cut by its strip " << strip.getBounds().toString();
                        }
                        const auto& body = view.getBodyEditor();
                        // The least height is the border, the top indent and one line of text,
                        // rounded up. With 2 px of border in all, an indent of 4 and a font 14.4
                        // px high, that is 2 + 4 + 15 = 21 px.
                        EXPECT_GE (body.getHeight(), body.getBorder().getTopAndBottom() + body.getTopIndent()
                                                         + (int) std::ceil (body.getFont().getHeight()))
                            << where << ": the text has no room for a line";
                        if (step + 1 < lesson.steps.size())
                            service.nextStep();
                    }
                }
        }
    }

    /** Places the page paints itself (texts, bars) and their names. */
    std::vector<PaintedPlace> paintedPlaces (Shown shown) const
    {
        // The places come from the page's own layout functions, not from numbers repeated here, so
        // the test follows the page when its layout changes. The caller skips empty areas, which
        // stand for things not painted in the current state.
        if (shown == Shown::processing)
        {
            const auto& processing = *dynamic_cast<ProcessingPage*> (root_->getPage (RootComponent::processingPage));
            const auto places = processing.places();
            return { { "counter", places.counter }, { "file box", places.fileBox }, { "progress bar", places.bar },
                     { "percentage", places.percent }, { "status", places.status }, { "hint", places.hint } };
        }
        if (shown == Shown::previewLength || shown == Shown::previewTempo || shown == Shown::previewProcess
            || shown == Shown::previewSlice)
        {
            const auto& preview = *dynamic_cast<WavePreviewPage*> (root_->getPage (RootComponent::previewPage));
            std::vector<PaintedPlace> places { { "the step's description", preview.descriptionInk() },
                                                                                { "PROCESSED", preview.processedLabelPlace() } };
            // The overlay gives its label boxes in its own coordinates; adding its position turns
            // them into the page's. A hidden overlay paints no labels and adds no places.
            if (const auto* overlay = preview.getThresholdOverlay(); overlay != nullptr && overlay->isVisible())
                for (int line : { ThresholdLineOverlay::gate, ThresholdLineOverlay::compressor, ThresholdLineOverlay::limiter })
                    places.push_back ({ "a level line's label", overlay->labelBox (line).translated (overlay->getX(), overlay->getY()) });
            return places;
        }
        if (shown == Shown::editor || shown == Shown::juceEditor)
        {
            // Uses the current index, so the same lines serve both editor pages. Without an open
            // editor there is no panel, and the list stays empty.
            auto* view = dynamic_cast<WaveEditorView*> (root_->getPage (root_->getCurrentPage()));
            if (auto* editor = view->getEditor())
                return { { "the waveform panel", test::boundsIn (editor->getWaveformSection(), *view), true } };
        }
        return {};
    }

    // Members are destroyed in reverse order, so the root goes before the record, the bus and the
    // registry even if TearDown has not reset it. The S-Mode service is given the bus's address
    // and therefore stands after the bus.
    ServiceRegistry registry_;
    EventBus bus_;
    SModeService smodeService_ { &bus_ };
    PluginUiState record_;
    std::unique_ptr<RootComponent> root_;
    juce::File folder_;
};

TEST_P (RootPagesLayout, EveryControlHasItsOwnPlaceInsideTheWindowAndTakesItsClicks)
{
    // Made before the page is shown and kept to the end of the test, as the drawn widths of texts
    // depend on the look-and-feel in force.
    const test::ProgramLookAndFeel lookAndFeel;
    show (page().shown);
    if (HasFatalFailure())
        return;

    auto* shownPage = root_->getPage (root_->getCurrentPage());
    ASSERT_NE (shownPage, nullptr);
    ASSERT_TRUE (shownPage->isVisible());
    const auto controls = test::controlsOf (*shownPage);
    // An empty list would let all the checks below pass without examining a control.
    ASSERT_FALSE (controls.empty());

    test::expectInside (*root_, root_->getLocalBounds(), controls);
    test::expectApart (*root_, controls);
    test::expectTextsFit (controls, test::Narrowing::asDrawn);
    expectClearOfTheRootsButtons (controls);
    // Only controls that take clicks are probed for them; labels and other parts just need a place
    // of their own.
    for (auto* control : controls)
        if (dynamic_cast<const juce::Button*> (control) != nullptr || dynamic_cast<const juce::ComboBox*> (control) != nullptr
            || dynamic_cast<const juce::Slider*> (control) != nullptr)
            test::expectReachable (*root_, *control);

    // What the page paints itself lies inside it and clear of the root's buttons; its texts and bars also lie
    // clear of its controls and of each other.
    const auto places = paintedPlaces (page().shown);
    for (size_t i = 0; i < places.size(); ++i)
    {
        const auto& [name, area, frame] = places[i];
        // An empty area means that this text or bar is not painted in the present state.
        if (area.isEmpty())
            continue;
        EXPECT_TRUE (shownPage->getLocalBounds().contains (area)) << name << " at " << area.toString() << " leaves the page";
        for (auto* button : rootButtons())
        {
            if (button->isVisible())
            {
                // The button's bounds are converted from the root's coordinates to the page's,
                // because the painted places are given in the latter.
                EXPECT_FALSE (shownPage->getLocalArea (root_.get(), button->getBounds()).intersects (area))
                    << button->getName() << " lies on " << name;
            }
        }
        if (frame)
            continue;
        for (auto* control : controls)
            EXPECT_FALSE (test::boundsIn (*control, *shownPage).intersects (area)) << test::describe (*control) << " lies on " << name;
        // Starting at i + 1 compares each pair once. The frame test on the second place matches
        // the `continue` above for the first, so a frame never counts as an overlap.
        for (size_t j = i + 1; j < places.size(); ++j)
            EXPECT_FALSE (! places[j].frame && places[j].area.intersects (area)) << places[j].name << " lies on " << name;
    }

    // Saves an image for looking at, for example page_home_program.png. It is written even if a
    // check above failed, because those checks do not end the test.
    EXPECT_TRUE (test::saveSnapshot (*root_, test::makeTempFolder ("shots").getChildFile (
                                                 juce::String ("page_") + page().name + "_" + window().name + ".png")));

    // These two go beyond the shown state and run after the snapshot, as the tutorial check leaves
    // another lesson, step and language on the page.
    if (page().shown == Shown::tutorial)
        expectEveryStepsPropsInTheirStrip();
    if (page().shown == Shown::browserTiles)
        expectTileButtonsUsableWhereTheViewportShowsThem();
}

// Combines each state with each window: 19 x 6 = 114 tests, with names such as home_program.
// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    PagesAndWindows, RootPagesLayout,
    ::testing::Combine (::testing::Values (PageCase { "home", Shown::home }, PageCase { "previewLength", Shown::previewLength },
                                           PageCase { "previewTempo", Shown::previewTempo },
                                           PageCase { "previewProcess", Shown::previewProcess },
                                           PageCase { "previewSlice", Shown::previewSlice },
                                           PageCase { "processing", Shown::processing }, PageCase { "browser", Shown::browser },
                                           PageCase { "editor", Shown::editor }, PageCase { "juceEditor", Shown::juceEditor },
                                           PageCase { "engineLab", Shown::engineLab }, PageCase { "community", Shown::community },
                                           PageCase { "tutorial", Shown::tutorial }, PageCase { "smode", Shown::smode },
                                           PageCase { "browserLibraryEnlarged", Shown::browserLibraryEnlarged },
                                           PageCase { "browserTiles", Shown::browserTiles },
                                           PageCase { "library", Shown::library },
                                           PageCase { "sequencer", Shown::sequencer },
                                           PageCase { "previewBatch", Shown::previewBatch },
                                           PageCase { "engineLabFile", Shown::engineLabFile }),
                        ::testing::Values (WindowCase { "program", 1100, 750, false },
                                           WindowCase { "programSmallest", 800, 500, false },
                                           WindowCase { "plugin", 1100, 750, true },
                                           WindowCase { "pluginNarrow", 950, 620, true },
                                           WindowCase { "pluginSmallest", 800, 500, true },
                                           WindowCase { "pluginLargest", 2560, 1600, true })),
    [] (const auto& info)
    { return std::string (std::get<0> (info.param).name) + "_" + std::get<1> (info.param).name; });

} // namespace
} // namespace tx5
