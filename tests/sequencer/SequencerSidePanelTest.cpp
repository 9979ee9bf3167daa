/*
 * Drives a whole step sequencer to check its side panel, the accordion of Timing, Pattern and
 * Actions, and the row of beat buttons at the grid. Tests change the sequencer or click a control,
 * let the message loop run where the effect arrives later, then read bounds, texts, pixels or
 * captured log lines. The fixture builds a new sequencer for each test, so every test starts with
 * Timing open and one bar of 16 steps. A second fixture repeats the open and close sequence at two
 * heights and checks after each step that controls and header texts remain readable.
 */
#include "PatternActionsFixture.h"

#include "core/ServiceLocator.h"
#include "sequencer/AccordionLookAndFeel.h"
#include "sequencer/BarGeneratorButton.h"
#include "sequencer/SequencerSidePanel.h"
#include "support/LayoutChecks.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>

namespace tx5
{
namespace
{

using test::makeMouseEvent;

/** An 800 x 400 sequencer: the side panel's concertina is 288 pixels high. */
class SidePanel : public ::testing::Test
{
protected:
    // The bounds expected in the tests follow from this size, so a test that needs another one
    // sets it before reading any layout.
    void SetUp() override { sequencer.setSize (800, 400); }

    SequencerSidePanel& panel() { return sequencer.getSidePanel(); }

    // Judges by height and not by the header's own state, so a section that is still shrinking
    // counts as open until it is down to 10 pixels.
    static bool isOpen (const juce::Component& section) { return section.getHeight() > 10; }

    // Joins the names in a fixed order, whatever was opened first. While one section grows and
    // another shrinks the result can be "Timing,Pattern", which equals no single name, so a caller
    // waiting for one name waits until the other section has closed.
    juce::String openSections()
    {
        juce::StringArray open;
        if (isOpen (panel().getTimingSection()))
            open.add ("Timing");
        if (isOpen (panel().getPatternSection()))
            open.add ("Pattern");
        if (isOpen (panel().getActionsSection()))
            open.add ("Actions");
        return open.joinIntoString (",");
    }

    /** Clicks a header and lets its animation finish. */
    void clickHeader (AccordionPanelHeader& header, const juce::String& expectedOpen)
    {
        // triggerClick only posts the click, so nothing has changed when it returns and the
        // message loop has to run. The wait ends as soon as the sections match, so the expected
        // text must differ from the state before the click; otherwise it would be met before the
        // click had arrived.
        header.triggerClick();
        EXPECT_TRUE (test::pumpUntil ([&] { return openSections() == expectedOpen; }, 3000))
            << "after " << header.getTitle() << ": " << openSections();
    }

    // Built anew for every test, so sections opened or tempos set in one test cannot reach
    // another.
    StepSequencerComponent sequencer { ServiceLocator::getRegistry() };
};

TEST_F (SidePanel, TheAccordionHoldsTimingPatternAndActionsWithTimingAloneOpen)
{
    auto* accordion = panel().getAccordion();
    ASSERT_NE (accordion, nullptr);
    // The concertina starts at y = 104 and ends at 104 + 288 = 392, 8 pixels above the sequencer's
    // lower edge.
    EXPECT_EQ (accordion->getBounds(), juce::Rectangle<int> (8, 104, 104, 288));
    ASSERT_EQ (accordion->getNumPanels(), 3);
    EXPECT_EQ (accordion->getPanel (0), &panel().getTimingSection());
    EXPECT_EQ (accordion->getPanel (1), &panel().getPatternSection());
    EXPECT_EQ (accordion->getPanel (2), &panel().getActionsSection());
    EXPECT_NE (dynamic_cast<AccordionLookAndFeel*> (&accordion->getLookAndFeel()), nullptr);

    EXPECT_EQ (panel().getTimingHeader()->getTitle(), "Timing");
    EXPECT_EQ (panel().getPatternHeader()->getTitle(), "Pattern");
    EXPECT_EQ (panel().getActionsHeader()->getTitle(), "Actions");
    for (auto* header : { panel().getTimingHeader(), panel().getPatternHeader(), panel().getActionsHeader() })
        EXPECT_EQ (header->getHeight(), 26) << header->getTitle();
    EXPECT_EQ (openSections(), "Timing");
    // Three headers of 26 take 78 of the 288 pixels and leave 210, so it is the section's own
    // limit that stops it at 105, not a lack of room.
    EXPECT_EQ (panel().getTimingSection().getHeight(), 105) << "its maximum";

    EXPECT_EQ (panel().getTimingHeader()->getSummary(), "120 BPM");
    EXPECT_EQ (panel().getPatternHeader()->getSummary(), "None");
    EXPECT_EQ (panel().getActionsHeader()->getSummary(), "[GEN]");
}

TEST_F (SidePanel, ControlsSitInTheirSectionsWithTheirColours)
{
    EXPECT_EQ (panel().getTempoBox().getParentComponent(), &panel().getTimingSection());
    // This box ends at 48 + 52 = 100. The swing slider ends at 48 + 44 = 92, level with the
    // 88-pixel buttons that start at 4.
    EXPECT_EQ (panel().getTempoBox().getBounds(), juce::Rectangle<int> (48, 4, 52, 22)) << "to the section's edge";
    EXPECT_EQ (panel().getSwingSlider().getBounds(), juce::Rectangle<int> (48, 79, 44, 22));
    EXPECT_EQ (panel().getPatternsButton().getParentComponent(), &panel().getPatternSection());
    EXPECT_EQ (panel().getPatternsButton().getBounds(), juce::Rectangle<int> (4, 4, 88, 24));
    EXPECT_EQ (panel().getVariationSlider().getBounds(), juce::Rectangle<int> (4, 48, 88, 20));
    EXPECT_EQ (panel().getLearnButton().getParentComponent(), &panel().getActionsSection());
    EXPECT_EQ (panel().getLearnButton().getBounds(), juce::Rectangle<int> (4, 56, 88, 22));
    EXPECT_FALSE (panel().getBufferBox().isVisible());

    EXPECT_EQ (panel().getPatternsButton().getButtonText(), "Patterns");
    // Puts the normal, switched-on and text colours into one string with their alpha, so that a
    // single comparison covers a button and a failure prints all three.
    const auto colours = [] (juce::TextButton& b)
    {
        return b.findColour (juce::TextButton::buttonColourId).toDisplayString (true) + "/"
               + b.findColour (juce::TextButton::buttonOnColourId).toDisplayString (true) + "/"
               + b.findColour (juce::TextButton::textColourOffId).toDisplayString (true);
    };
    EXPECT_EQ (colours (panel().getPatternsButton()), "FF228B22/FF32CD32/FFFFFFFF");
    EXPECT_EQ (colours (panel().getGenerateButton()), "FF228B22/FF32CD32/FFFFFFFF");
    EXPECT_EQ (colours (panel().getClearButton()), "FFB22222/FFDC143C/FFFFFFFF");
    EXPECT_EQ (colours (panel().getLearnButton()), "FFFFD700/FFFFE44D/FF000000");
    EXPECT_EQ (panel().getLearnButton().getTooltip(), "Save current row's pattern to your library");
    EXPECT_EQ (sequencer.getPopulateButton().getTooltip(), "Auto-fill tracks with samples from library (respects locks)");
}

// The box shows three decimals: a three-digit tempo is seven characters, all of them in view.
TEST_F (SidePanel, TheTempoBoxShowsEveryTempoWholeWithItsThreeDecimals)
{
    const test::ProgramLookAndFeel lookAndFeel;
    auto& box = panel().getTempoBox();
    // The text keeps its three decimals even when they are zero, so 30 must read "30.000".
    const std::pair<double, const char*> tempos[] = { { 30.0, "30.000" }, { 97.5, "97.500" }, { 137.0, "137.000" },
                                                      { 188.888, "188.888" }, { 300.0, "300.000" } };
    for (const auto& [bpm, text] : tempos)
    {
        SCOPED_TRACE (text);
        sequencer.setTempo (bpm);
        EXPECT_EQ (box.getText(), text);
        test::expectWholeTextShown (box);
    }
}

TEST_F (SidePanel, AHeaderClickOpensItsSectionAloneOrClosesItsOpenSection)
{
    // Each click starts from the state the last one left. The second closes the only open section,
    // the third opens one while none is open, and the fourth swaps one open section for another.
    clickHeader (*panel().getPatternHeader(), "Pattern");
    clickHeader (*panel().getPatternHeader(), "");
    clickHeader (*panel().getActionsHeader(), "Actions");
    clickHeader (*panel().getTimingHeader(), "Timing");
}

TEST_F (SidePanel, SummariesFollowTheTempoTheGenreAndTheVariation)
{
    sequencer.setTempo (97.6);
    // The header drops the fraction of 97.6, as it does not round.
    EXPECT_EQ (panel().getTimingHeader()->getSummary(), "97 BPM");
    // The text is set as if the user had entered it, and the change may be delivered through the
    // message loop, hence the pumping. The entered 500 is held to 400 before it reaches the
    // header.
    panel().getTempoBox().setText ("500", juce::sendNotification);
    test::pumpMessages (20);
    EXPECT_EQ (panel().getTimingHeader()->getSummary(), "400 BPM");

    sequencer.applyPatternSet (test::patternSetOf ("progressive_dub", 16, { { DrumCategory::Kick, { 0 } } }));
    EXPECT_EQ (panel().getPatternHeader()->getSummary(), "progres...");

    // The new amount reaches the sequencer, but the header goes on showing the shortened genre and
    // nothing about the variation.
    panel().getVariationSlider().setValue (0.4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (sequencer.getVariationAmount(), 0.4f);
    EXPECT_EQ (panel().getPatternHeader()->getSummary(), "progres...");
}

TEST_F (SidePanel, AHeaderShowsItsSummaryOnlyWhileItsSectionIsClosed)
{
    // Paints into a cleared image of the header's own size, without a window, so two paintings
    // differ only if the header drew something different.
    const auto paintHeader = [] (AccordionPanelHeader& header)
    {
        juce::Image image (juce::Image::ARGB, header.getWidth(), header.getHeight(), true);
        juce::Graphics g (image);
        header.paintButton (g, false, false);
        return image;
    };
    // Walks over the size of the first image only. Both images must therefore have the same size,
    // which holds when they come from the same header.
    const auto sameImages = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    auto& closed = *panel().getPatternHeader();
    const auto withSummary = paintHeader (closed);
    // Removing the summary and painting again shows whether it had been drawn: the images must
    // differ for a closed section and be identical for an open one.
    closed.setSummary ({});
    EXPECT_FALSE (sameImages (withSummary, paintHeader (closed)));
    EXPECT_EQ (withSummary.getPixelAt (2, 13), juce::Colour (AccordionPanelHeader::backgroundColour));

    auto& open = *panel().getTimingHeader();
    const auto openWithSummary = paintHeader (open);
    open.setSummary ({});
    EXPECT_TRUE (sameImages (openWithSummary, paintHeader (open)));

    // The image is smaller than the header, which merely clips the painting. The background at the
    // left edge is all that is read, with the second argument of paintButton saying that the
    // pointer is over the header.
    juce::Image hover (juce::Image::ARGB, 40, 20, true);
    juce::Graphics g (hover);
    open.paintButton (g, true, false);
    EXPECT_EQ (hover.getPixelAt (3, 10), juce::Colour (AccordionPanelHeader::hoverColour));
}

TEST_F (SidePanel, TheLookAndFeelsOwnHeaderIsLighterUnderThePointer)
{
    AccordionLookAndFeel look;
    juce::ConcertinaPanel concertina;
    juce::Component content;
    for (const bool over : { false, true })
    {
        juce::Image image (juce::Image::ARGB, 60, 26, true);
        juce::Graphics g (image);
        look.drawConcertinaPanelHeader (g, { 0, 0, 60, 26 }, over, false, concertina, content);
        EXPECT_EQ (image.getPixelAt (30, 13), juce::Colour (over ? 0xff252545 : 0xff1a1a2e));
    }
}

//==============================================================================
TEST_F (SidePanel, OneBeatButtonPerFourStepsRebuiltWithTheShape)
{
    // One bar has 16 steps, which makes 16 / 4 = 4 beats; four bars make 16.
    EXPECT_EQ (sequencer.getNumBarButtons(), 4);
    sequencer.setBars (4);
    EXPECT_EQ (sequencer.getNumBarButtons(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (sequencer.getBarButton (i)->getBeatIndex(), i);
    sequencer.setSteps (32);
    EXPECT_EQ (sequencer.getNumBarButtons(), 8) << "a new length rebuilds them too";
}

TEST_F (SidePanel, BeatButtonsSitBelowTheirLineOrAboveTheGridWithTwoLines)
{
    // One bar: G' = 800 - 18 - 240 = 542, beats 132 wide, under the only block.
    const int top = sequencer.gridTop();
    // A step is 542 / 16 = 33 pixels wide, so a beat takes 4 x 33 = 132. The button leaves 4 of
    // those free and starts 2 pixels into its beat, at 120 + 2. It lies 2 pixels below the
    // 88-pixel block.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (sequencer.getBarButton (i)->getBounds(), juce::Rectangle<int> (122 + 132 * i, top + 88 + 2, 128, 14));

    // Three bars: two lines of 32 steps, beats 64 wide (542 / 32 = 16); line 0 above the grid.
    sequencer.setBars (3);
    ASSERT_FALSE (sequencer.getScrollBar().isVisible());
    // Read again rather than reused, because the new shape may have moved the grid.
    const int top3 = sequencer.gridTop();
    EXPECT_EQ (sequencer.getBarButton (7)->getBounds(), juce::Rectangle<int> (122 + 64 * 7, top3 - 16, 60, 14));
    EXPECT_EQ (sequencer.getBarButton (9)->getBounds(), juce::Rectangle<int> (122 + 64, top3 + 2 * 88 + 2, 60, 14));
}

TEST_F (SidePanel, ThePointersBarHighlightsTheButtonOfThatIndexUntilItLeaves)
{
    sequencer.setBars (2);
    const auto y = sequencer.cellBounds (0, 0).getCentreY();
    // With 32 steps on the line a step is 542 / 32 = 16 pixels and a bar 256. The pointer is 500 -
    // 120 = 380 into the grid, which is bar 1. That index is used directly as a button index, so
    // button 1 lights up and not the four beats that belong to the bar.
    sequencer.mouseMove (makeMouseEvent (sequencer, { 500, y }, { 500, y }, {}));
    for (int i = 0; i < sequencer.getNumBarButtons(); ++i)
        EXPECT_EQ (sequencer.getBarButton (i)->isHighlighted(), i == 1) << i;

    sequencer.mouseExit (makeMouseEvent (sequencer, { 900, y }, { 900, y }, {}));
    for (int i = 0; i < sequencer.getNumBarButtons(); ++i)
        EXPECT_FALSE (sequencer.getBarButton (i)->isHighlighted()) << i;
}

TEST (BarGeneratorButtonTest, MenuResultsPickTheModeAndHoverHighlights)
{
    // Records what the button passes on, so that both the beat it was built with and the chosen
    // mode can be checked.
    std::vector<std::pair<int, BarPatternGenerator::Mode>> calls;
    BarGeneratorButton button (5, [&calls] (int beat, BarPatternGenerator::Mode mode) { calls.emplace_back (beat, mode); });

    juce::StringArray items;
    const auto menu = BarGeneratorButton::buildMenu();
    // The ids are part of the contract, since handleMenuResult receives them. They start at 1
    // because a popup menu answers 0 when it is dismissed without a choice.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (juce::String (it.getItem().itemID) + ":" + it.getItem().text);
    EXPECT_EQ (items.joinIntoString (" "), "1:Variation 2:Fill 3:Break");

    using Mode = BarPatternGenerator::Mode;
    // Zero and negative results generate nothing, while a positive id that is not in the menu,
    // such as 9, falls back to Variation.
    const std::pair<int, std::optional<Mode>> cases[] = { { 0, std::nullopt }, { -1, std::nullopt }, { 1, Mode::Variation },
                                                          { 2, Mode::Fill },   { 3, Mode::Break },   { 9, Mode::Variation } };
    for (const auto& [result, mode] : cases)
    {
        calls.clear();
        button.handleMenuResult (result);
        if (mode.has_value())
        {
            ASSERT_EQ (calls.size(), 1u) << result;
            EXPECT_EQ (calls[0].first, 5);
            EXPECT_EQ (calls[0].second, *mode) << result;
        }
        else
        {
            EXPECT_TRUE (calls.empty()) << result;
        }
    }

    // Entering sets both flags, but leaving clears the hover alone. A button highlighted this way
    // remains so until something else resets it.
    button.mouseEnter (makeMouseEvent (button, {}, {}, {}));
    EXPECT_TRUE (button.isHovered());
    EXPECT_TRUE (button.isHighlighted());
    button.mouseExit (makeMouseEvent (button, {}, {}, {}));
    EXPECT_FALSE (button.isHovered());
    EXPECT_TRUE (button.isHighlighted()) << "leaving keeps the highlight";
    button.onGenerate = nullptr;
    button.handleMenuResult (2); // unset: nothing
}

TEST_F (SidePanel, ChoosingFillGeneratesThatBeat)
{
    // The capture has to exist before the choice is made, because the generator is expected to log
    // during the call. Result 2 is Fill, and the number logged as the bar is the button's beat
    // index.
    test::LogCapture log;
    sequencer.getBarButton (3)->handleMenuResult (2);
    EXPECT_TRUE (log.contains ("bar=3, mode=Fill"));
}

TEST_F (SidePanel, AMenuAnsweredAfterItsButtonWasRebuiltDoesNothing)
{
    // The menu below is a real desktop window, so the test can only run where there is a display.
    TX5_SKIP_WITHOUT_DISPLAY();
    sequencer.addToDesktop (0);
    sequencer.setVisible (true);
    ASSERT_TRUE (test::pumpUntil ([this] { return sequencer.isShowing(); }, 2000));
    // Counted once the sequencer itself is showing, so that a higher number can only be put down
    // to the menu and not to the sequencer's own window.
    const int windows = juce::Desktop::getInstance().getNumComponents();
    sequencer.getBarButton (2)->showContextMenu();
    ASSERT_TRUE (test::pumpUntil ([windows] { return juce::Desktop::getInstance().getNumComponents() > windows; }, 2000))
        << "the menu opens";
    test::LogCapture log;
    // The buttons are replaced while the menu of one of them is still open. Its answer arrives
    // afterwards through the message loop, so the callback has to cope with a button that is gone.
    // Dismissing first would test only the ordinary case.
    sequencer.rebuildBarButtons();
    juce::PopupMenu::dismissAllActiveMenus();
    test::pumpMessages (100);
    EXPECT_FALSE (log.contains ("generateBar"));
    sequencer.removeFromDesktop();
}

TEST_F (SidePanel, TheTopButtonsRunTheirActions)
{
    sequencer.setStep (0, 3, true, false);
    sequencer.getSidePanel().getGenerateButton().triggerClick();
    // Starting the capture after the click is early enough: triggerClick has only posted the
    // click, and the action runs while the messages are pumped.
    test::LogCapture log;
    test::pumpMessages (30);
    EXPECT_TRUE (log.contains ("generateAllChannels"));
}

TEST_F (SidePanel, ScreenshotOfTheAccordionAndAHighlightedBeat)
{
    sequencer.setSize (800, 260);
    sequencer.applyPatternSet (test::rockSet());
    // Button 1 is highlighted and button 2 is not, which gives the brightness comparison below its
    // two samples from the same picture.
    sequencer.selectBarButton (1);

    const auto png = test::makeTempFolder ("shots").getChildFile ("sequencer_accordion.png");
    ASSERT_TRUE (test::saveSnapshot (sequencer, png));

    // The pixels are read from this second snapshot in memory, not from the saved file.
    const auto image = sequencer.createComponentSnapshot (sequencer.getLocalBounds());
    const auto at = [&image] (juce::Point<int> p) { return image.getPixelAt (p.x, p.y); };
    // Buttons and headers have coordinates relative to their parents, so a centre has to be
    // converted to the sequencer's own before it can address a pixel of the snapshot.
    const auto centreOf = [this] (juce::Component& c) { return sequencer.getLocalArea (&c, c.getLocalBounds()).getCentre(); };
    EXPECT_EQ (panel().getPatternHeader()->getSummary(), "rock");
    EXPECT_EQ (openSections(), "Timing");

    const auto highlighted = at (centreOf (*sequencer.getBarButton (1)));
    const auto plain = at (centreOf (*sequencer.getBarButton (2)));
    // Brightness runs from 0 to 1, so the highlighted dot must be lighter by more than a fifth of
    // the full range.
    EXPECT_GT (highlighted.getBrightness(), plain.getBrightness() + 0.2f) << "the highlighted dot is brighter";
    const auto header = sequencer.getLocalArea (panel().getPatternHeader(), panel().getPatternHeader()->getLocalBounds());
    EXPECT_EQ (at ({ header.getX() + 2, header.getCentreY() }), juce::Colour (AccordionPanelHeader::backgroundColour));
    EXPECT_EQ (at (sequencer.cellBounds (0, 8).getCentre()), juce::Colour (0xff00ffff)) << "the rock kick";
}

/** Each section's controls: the section, its header and what it holds. */
struct SectionParts
{
    // These pointers are borrowed from the side panel, so an entry must not outlive the sequencer.
    juce::Component* section;
    AccordionPanelHeader* header;
    std::vector<const juce::Component*> controls;
};

/** The accordion at a height that holds every section and at one that squeezes the open one. */
class SidePanelHeights : public SidePanel, public ::testing::WithParamInterface<int>
{
protected:
    std::vector<SectionParts> sections()
    {
        auto& p = panel();
        return { { &p.getTimingSection(), p.getTimingHeader(), { &p.getTempoBox(), &p.getBarsBox(), &p.getGridBox(), &p.getSwingSlider() } },
                 { &p.getPatternSection(), p.getPatternHeader(), { &p.getPatternsButton(), &p.getVariationSlider() } },
                 { &p.getActionsSection(), p.getActionsHeader(), { &p.getGenerateButton(), &p.getClearButton(), &p.getLearnButton() } } };
    }

    /** A closed section shows nothing; an open one shows its controls whole, apart, readable and above the next
        header; every header shows its title (and a closed one its summary) uncut. */
    void expectSectionsReadable (const juce::String& when)
    {
        auto* accordion = panel().getAccordion();
        for (auto& part : sections())
        {
            SCOPED_TRACE ((when + " " + part.header->getTitle()).toStdString());
            std::vector<const juce::Component*> children;
            // Takes the visible children from the section itself, so a control added later is
            // checked without being named here.
            for (auto* child : part.section->getChildren())
                if (child->isVisible())
                    children.push_back (child);
            if (! part.header->isSectionExpanded())
            {
                EXPECT_TRUE (children.empty()) << "a closed section's controls are hidden";
            }
            else
            {
                // Without this the checks that follow would have nothing to look at and would pass
                // for an open section with no controls.
                EXPECT_FALSE (children.empty());
                test::expectInside (*accordion, test::boundsIn (*part.section, *accordion), children);
                test::expectApart (*part.section, children);
                test::expectTextsFit (children);
                // The section's own header is compared too. Both rectangles are converted to the
                // accordion's coordinates first, since a control's bounds are relative to its
                // section.
                for (auto& other : sections())
                    for (auto* child : children)
                        EXPECT_FALSE (test::boundsIn (*child, *accordion).intersects (test::boundsIn (*other.header, *accordion)))
                            << other.header->getTitle() << " covers a control";
            }

            const auto places = part.header->textPlaces();
            // Measured in capitals, although getTitle returns mixed case such as "Timing";
            // measuring the title as returned could miss one that is too wide.
            EXPECT_LE (AccordionPanelHeader::titleFont().getStringWidthFloat (part.header->getTitle().toUpperCase()),
                       (float) places.title.getWidth());
            EXPECT_TRUE (part.header->getLocalBounds().contains (places.title));
            // An open section's header does not draw its summary, so the place for it matters only
            // while the section is closed.
            if (! part.header->isSectionExpanded())
            {
                EXPECT_LE (AccordionPanelHeader::summaryFont().getStringWidthFloat (part.header->getSummary()),
                           (float) places.summary.getWidth());
                EXPECT_TRUE (part.header->getLocalBounds().contains (places.summary));
                EXPECT_FALSE (places.summary.intersects (places.title));
            }
        }
    }
};

TEST_P (SidePanelHeights, EverySectionShowsWholeControlsOrNoneWhileOpeningAndClosing)
{
    const test::ProgramLookAndFeel lookAndFeel;
    // Replaces the height of 400 from SetUp and lays the panel out again before the first check.
    sequencer.setSize (800, GetParam());
    expectSectionsReadable ("Timing open");
    // Timing has to be closed first, as it starts open. From there the clicks pass through no open
    // section, then Actions, then Pattern, so every section is checked both open and closed.
    clickHeader (*panel().getTimingHeader(), "");
    expectSectionsReadable ("all closed");
    clickHeader (*panel().getActionsHeader(), "Actions");
    expectSectionsReadable ("Actions open");
    clickHeader (*panel().getPatternHeader(), "Pattern");
    expectSectionsReadable ("Pattern open");
    // The height in the file name tells the pictures of the two runs apart.
    EXPECT_TRUE (test::saveSnapshot (sequencer, test::makeTempFolder ("shots").getChildFile (
                                                    "sequencer_side_panel_" + juce::String (GetParam()) + ".png")));
}

// At 400 the open section has 288 - 78 = 210 pixels. If the 104 above and 8 below the accordion
// remain, 260 leaves 148 - 78 = 70, less than the 105 that Timing can take.
INSTANTIATE_TEST_SUITE_P (Heights, SidePanelHeights, ::testing::Values (400, 260));

} // namespace
} // namespace tx5
