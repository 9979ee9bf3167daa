/*
 * Tests the panel that shows one lesson step: its texts and buttons, its layout, the strip of
 * small pictures called props, and the glow of the Next button. The view reads the service but is
 * not told about changes made there, so tests that change the service directly call refresh
 * afterwards, while clicks on the view's own buttons update it. The glow is driven by calling the
 * timer callback by hand, one call for 33 ms, so no real time passes. The strip is also tested
 * alone, from parsing through placing to the drawn pixels.
 */
#include "MentorTestSupport.h"

#include "pages/shell/MentorStepView.h"
#include "support/TestEnvironment.h"

namespace tx5
{
namespace
{

class MentorStepViewTest : public test::MentorFixture
{
protected:
    void SetUp() override
    {
        MentorFixture::SetUp();
        view_ = std::make_unique<MentorStepView> (*service_);
        // The widths and positions expected below follow from this size.
        view_->setSize (880, 600);
    }

    void TearDown() override
    {
        // The view was built on the fixture's service, so it is destroyed first.
        view_.reset();
        MentorFixture::TearDown();
    }

    // Moves the glow's clock on by 33 ms a call without waiting for a real timer.
    void tick (int times)
    {
        for (int i = 0; i < times; ++i)
            view_->timerCallback();
    }

    std::unique_ptr<MentorStepView> view_;
};

TEST_F (MentorStepViewTest, EmptyStateShowsItsTwoTextsAndNoControls)
{
    EXPECT_EQ (view_->getTitleLabel().getText(), "Select a lesson to begin");
    EXPECT_EQ (view_->getBodyEditor().getText(),
               "Pick any lesson from the list on the left to get started. You can toggle 'Show all lessons' above to see "
               "every workflow's lessons at once.");
    EXPECT_TRUE (view_->getHeaderLabel().getText().isEmpty());
    EXPECT_FALSE (view_->getBackButton().isEnabled());
    EXPECT_FALSE (view_->getNextButton().isEnabled());
    EXPECT_FALSE (view_->getPropsStrip().isVisible());
    EXPECT_FALSE (view_->getProgressBar().isVisible());
    EXPECT_EQ (view_->getProgress(), 0.0);
}

TEST_F (MentorStepViewTest, FirstAndLastStepOfAFiveStepLesson)
{
    service_->openLesson ("drumstem", "ds_overview");
    // The view has no bus, so it shows the opened lesson only after this call.
    view_->refresh();
    EXPECT_EQ (view_->getHeaderLabel().getText(), "STEP 1 OF 5");
    EXPECT_FALSE (view_->getBackButton().isEnabled());
    EXPECT_EQ (view_->getNextButton().getButtonText(), "Next");
    // Progress counts the current step as done: step 1 of 5 gives 0.2, and the last step gives 1.
    EXPECT_DOUBLE_EQ (view_->getProgress(), 0.2);
    EXPECT_TRUE (view_->getProgressBar().isVisible());

    // The four clicks are only queued here and run during the pumping below, moving from index 0
    // to 4.
    for (int i = 0; i < 4; ++i)
        view_->getNextButton().triggerClick();
    test::pumpUntil ([&] { return service_->getCurrentStepIndex() == 4; }, 2000);
    EXPECT_EQ (view_->getHeaderLabel().getText(), "STEP 5 OF 5");
    EXPECT_TRUE (view_->getBackButton().isEnabled());
    EXPECT_EQ (view_->getNextButton().getButtonText(), "Finish");
    EXPECT_DOUBLE_EQ (view_->getProgress(), 1.0);

    view_->getBackButton().triggerClick();
    test::pumpUntil ([&] { return service_->getCurrentStepIndex() == 3; }, 2000);
    EXPECT_EQ (view_->getHeaderLabel().getText(), "STEP 4 OF 5");
}

TEST_F (MentorStepViewTest, SpanishChangesTheStepButNotTheCaptions)
{
    service_->openLesson ("getting_started", "gs_welcome");
    service_->setLanguage (1);
    view_->refresh();
    const auto& step = service_->getSections()[0].lessons[0].steps[0];
    EXPECT_EQ (view_->getTitleLabel().getText(), step.title_es);
    EXPECT_EQ (view_->getBodyEditor().getText(), step.body_es);
    // Header and button captions stay English; just the lesson's own texts are translated.
    EXPECT_EQ (view_->getHeaderLabel().getText(), "STEP 1 OF 2");
    EXPECT_EQ (view_->getNextButton().getButtonText(), "Next");
    EXPECT_EQ (view_->getBackButton().getButtonText(), "Back");
}

TEST_F (MentorStepViewTest, WithoutPropsTheBodyMovesUpByTheStripAndItsGap)
{
    service_->openLesson ("drumstem", "ds_step1_length");
    view_->refresh();
    ASSERT_TRUE (view_->getPropsStrip().isVisible());
    const auto withProps = view_->getBodyEditor().getBounds();
    // A margin of 32 on both sides leaves 816 of the 880 pixels.
    EXPECT_EQ (view_->getPropsStrip().getBounds(), juce::Rectangle<int> (32, 104, 816, 48));

    service_->nextStep(); // step 2 has no props
    view_->refresh();
    EXPECT_FALSE (view_->getPropsStrip().isVisible());
    const auto without = view_->getBodyEditor().getBounds();
    // The strip's 48 and a gap of 10 make 58. The lower edge stays put, so the body grows by that
    // amount instead of only moving.
    EXPECT_EQ (withProps.getY() - without.getY(), 58);
    EXPECT_EQ (without.getBottom(), withProps.getBottom());
    EXPECT_EQ (view_->getBackButton().getBounds(), juce::Rectangle<int> (32, 538, 96, 32));
    EXPECT_EQ (view_->getNextButton().getBounds(), juce::Rectangle<int> (136, 538, 96, 32));
    // The body ends 14 above the buttons, at 524.
    EXPECT_EQ (without.getBottom(), 538 - 14);
}

TEST_F (MentorStepViewTest, TinyViewCutsEveryHeightToWhatIsLeft)
{
    service_->openLesson ("drumstem", "ds_overview");
    // This is far less than the fixed parts need. Children that find no room must end at height 0,
    // not at a negative height.
    view_->setSize (40, 30);
    for (auto* child : view_->getChildren())
        EXPECT_GE (child->getHeight(), 0);
    EXPECT_EQ (view_->getBodyEditor().getHeight(), 0);
}

// One prop entry with the parts that parsing must give; the kind is kept as an int to compare with
// the enum's values.
struct PropCase
{
    const char* entry;
    int kind;
    const char* text;
    juce::StringArray options;
};

TEST (MentorPropsStrip, PropTextsParseIntoKindTextAndOptions)
{
    // The kind is read without regard to case or spaces and ends at the first colon, so later
    // colons belong to the text, as in "Time: 4/4". Just a dropdown splits its text at the bars
    // and shows the first option, while a MENU keeps them. Kinds without a picture of their own
    // become plain, and an entry without a colon is kept whole, spaces included.
    const PropCase cases[] = {
        { "DROPDOWN:Full Song|Drum Stem|S-Mode", MentorStepProp::dropdown, "Full Song", { "Full Song", "Drum Stem", "S-Mode" } },
        { " dropdown : Full Song | Drum Stem | S-Mode ", MentorStepProp::dropdown, "Full Song", { "Full Song", "Drum Stem", "S-Mode" } },
        { "DROPDOWN:Time: 4/4|3/4", MentorStepProp::dropdown, "Time: 4/4", { "Time: 4/4", "3/4" } },
        { "DROPDOWN:", MentorStepProp::dropdown, "", {} },
        { "BTN: Next ", MentorStepProp::button, "Next", {} },
        { "btn:S:1SH", MentorStepProp::button, "S:1SH", {} },
        { "ICON:?", MentorStepProp::icon, "?", {} },
        { "CARD:", MentorStepProp::card, "", {} },
        { "STEM:all", MentorStepProp::stem, "all", {} },
        { "MENU:Dynamics|EQ & Filters|Modulation|Delay & Reverb|Creative", MentorStepProp::plain,
          "Dynamics|EQ & Filters|Modulation|Delay & Reverb|Creative", {} },
        { "ZONE: Drop audio here ", MentorStepProp::plain, "Drop audio here", {} },
        { "PANEL:Tempo", MentorStepProp::plain, "Tempo", {} },
        { "SLIDER:Fade in", MentorStepProp::plain, "Fade in", {} },
        { "TOGGLE:Show all lessons", MentorStepProp::plain, "Show all lessons", {} },
        { "PAGE:Tutorial", MentorStepProp::plain, "Tutorial", {} },
        { "  no colon here ", MentorStepProp::plain, "  no colon here ", {} },
    };
    for (const auto& c : cases)
    {
        const auto prop = MentorStepProp::parse (c.entry);
        EXPECT_EQ (prop.kind, c.kind) << c.entry;
        EXPECT_EQ (prop.text, c.text) << c.entry;
        EXPECT_EQ (prop.options, c.options) << c.entry;
    }
}

TEST (MentorPropsStrip, WidthsFollowTheKindAndEmptyPropsHaveNoHeight)
{
    MentorStepProp card;
    card.kind = MentorStepProp::card;
    // A card is at least 180 wide, even without text, and grows only for a longer one.
    EXPECT_EQ (MentorPropsStrip::boxWidth (card), 180);
    card.text = "A much longer card text than fits in one hundred and eighty pixels";
    EXPECT_GT (MentorPropsStrip::boxWidth (card), 180);

    const auto stem = MentorStepProp::parse ("STEM:V");
    EXPECT_EQ (MentorPropsStrip::boxWidth (stem), 32);
    // A stem box of 32 is followed by a gap of 10, while an icon of the same width has a gap of 6
    // and so advances by 38.
    EXPECT_EQ (MentorPropsStrip::advance (stem), 42);
    const auto icon = MentorStepProp::parse ("ICON:1");
    EXPECT_EQ (MentorPropsStrip::advance (icon), 38);
    const auto button = MentorStepProp::parse ("BTN:Next");
    const auto dropdown = MentorStepProp::parse ("DROPDOWN:Next|Other");
    EXPECT_EQ (MentorPropsStrip::advance (button), MentorPropsStrip::boxWidth (button) + 10);
    EXPECT_GT (MentorPropsStrip::boxWidth (dropdown), MentorPropsStrip::boxWidth (button) + 10); // " v" and the arrow

    MentorPropsStrip strip;
    strip.setProps ({ "BTN:Next" });
    EXPECT_EQ (strip.getPreferredHeight(), 48);
    strip.setProps ({});
    // Height 0 is what lets the view give the strip's room to the body.
    EXPECT_EQ (strip.getPreferredHeight(), 0);
    EXPECT_TRUE (strip.getProps().isEmpty());
}

TEST (MentorPropsStrip, PropsThatRunPastTheEdgeWrapToAnotherRowAndTheStripGrows)
{
    MentorPropsStrip strip;
    strip.setProps ({ "ICON:1", "ICON:2", "ICON:3" }); // boxes 32 wide, 38 apart
    struct Case
    {
        int width, height;
        std::vector<juce::Rectangle<int>> boxes;
    };
    // A box wraps when its right edge would pass the width: at 80 the third would span 76 to 108,
    // so it goes to x 0 in the next row. One row is 10 + 28 + 10 = 48 high and each further row
    // adds 38, giving 86 and 124. A box wider than the strip still gets a row of its own.
    const Case cases[] = {
        { 200, 48, { { 0, 10, 32, 28 }, { 38, 10, 32, 28 }, { 76, 10, 32, 28 } } }, // one row: as before
        { 80, 86, { { 0, 10, 32, 28 }, { 38, 10, 32, 28 }, { 0, 48, 32, 28 } } },   // the third starts a second row
        { 20, 124, { { 0, 10, 32, 28 }, { 0, 48, 32, 28 }, { 0, 86, 32, 28 } } },   // narrower than a box: one a row
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (strip.heightFor (c.width), c.height) << c.width;
        EXPECT_EQ (strip.boxPlaces (c.width, c.height), c.boxes) << c.width;
    }

    // The wrapped disc is drawn in its own row.
    strip.setSize (80, strip.heightFor (80));
    const auto image = strip.createComponentSnapshot (strip.getLocalBounds());
    // The second row's box spans y 48 to 76, so 62 is its middle, and x 6 lies in the left part of
    // the disc.
    EXPECT_EQ (image.getPixelAt (6, 62), juce::Colour (0xff3a86ff));
    // At x 76 in the first row the third disc would begin if it had not wrapped; the second box
    // already ends at 70.
    EXPECT_EQ (image.getPixelAt (82 - 6, 24).getAlpha(), 0) << "nothing past the edge";

    strip.setProps ({});
    EXPECT_EQ (strip.heightFor (80), 0);
}

TEST (MentorPropsStrip, StemDiscsDrawTheirColours)
{
    MentorPropsStrip strip;
    strip.setSize (200, 48);
    strip.setProps ({ "STEM:all", "STEM:d", "STEM:x" });
    const auto image = strip.createComponentSnapshot (strip.getLocalBounds());
    // Quarters of the first disc, clockwise from twelve o'clock.
    const auto near = [] (juce::Colour a, juce::uint32 b) { return std::abs ((int) a.getRed() - (int) juce::Colour (b).getRed()) < 8
                                                                  && std::abs ((int) a.getBlue() - (int) juce::Colour (b).getBlue()) < 8; };
    EXPECT_TRUE (near (image.getPixelAt (20, 14), 0xff9c27b0));
    EXPECT_TRUE (near (image.getPixelAt (20, 32), 0xffe53935));
    EXPECT_TRUE (near (image.getPixelAt (8, 32), 0xff3a86ff));
    EXPECT_TRUE (near (image.getPixelAt (8, 14), 0xff4caf50));
    // Discs are 42 apart, so the second starts at x 42 and the third at 84. Sampling 4 pixels in,
    // at half height, stays near the left edge of each.
    EXPECT_TRUE (near (image.getPixelAt (42 + 4, 24), 0xffe53935)); // "D" is red
    EXPECT_TRUE (near (image.getPixelAt (84 + 4, 24), 0xff9c27b0)); // any other code is purple
}

TEST_F (MentorStepViewTest, FirstGlowStartsOnTick304AndLasts1200Ms)
{
    // These are more ticks than the first glow needs, so a disabled button is what holds it back,
    // and its idle time stays at 0.
    tick (400); // no lesson: Next disabled, no glow
    EXPECT_EQ (view_->getPulsePhaseMs(), -1);
    EXPECT_EQ (view_->getIdleMs(), 0);
    EXPECT_EQ (view_->getPulseRepaintCount(), 0);

    service_->openLesson ("drumstem", "ds_overview");
    view_->refresh();
    // 303 ticks are 9999 ms and 304 are 10032, so the glow starts on the first tick past ten
    // seconds. The earlier 400 ticks do not count.
    tick (303);
    EXPECT_EQ (view_->getPulsePhaseMs(), -1);
    EXPECT_EQ (view_->getPulseRepaintCount(), 0); // nothing repaints between glows
    tick (1);
    // Phase 0 starts the glow but its level is still 0, so this tick repaints nothing.
    EXPECT_EQ (view_->getPulsePhaseMs(), 0);

    float peak = 0.0f;
    int glowTicks = 0;
    // The limit of 100 ends the loop if the glow never stops.
    while (view_->getPulsePhaseMs() >= 0 && glowTicks < 100)
    {
        tick (1);
        peak = juce::jmax (peak, view_->getNextButton().pulse);
        ++glowTicks;
    }
    // After 36 ticks the phase is 1188, still below 1200; tick 37 would make it 1221, so it ends
    // the glow and resets the level.
    EXPECT_EQ (glowTicks, 37); // 36 ticks of 33 ms stay below 1200 ms
    // The level follows half a sine wave with its top at 600 ms. Phase 594 comes closest, at about
    // 0.9999.
    EXPECT_GT (peak, 0.99f);
    EXPECT_EQ (view_->getNextButton().pulse, 0.0f);
    // One repaint for each of the 37 ticks, including the last, which clears the glow.
    EXPECT_EQ (view_->getPulseRepaintCount(), 37);

    // Clicks do not restart the count; disabling stops a running glow at once.
    view_->getNextButton().triggerClick();
    // The idle count begins again after a glow, so 304 ticks start the next one, and ten more
    // bring it to phase 330 with a level of about 0.76.
    tick (304 + 10);
    EXPECT_GT (view_->getNextButton().pulse, 0.0f);
    view_->getNextButton().setEnabled (false);
    tick (1);
    EXPECT_EQ (view_->getPulsePhaseMs(), -1);
    EXPECT_EQ (view_->getNextButton().pulse, 0.0f);
}

TEST_F (MentorStepViewTest, LevelsThatBarelyMoveDoNotRepaint)
{
    service_->openLesson ("drumstem", "ds_overview");
    view_->refresh();
    tick (304 + 18); // phase 594, just below the top of the sine
    const auto repaints = view_->getPulseRepaintCount();
    // Plants the level of the coming tick plus 0.0005. The normal step from phase 594 to 627
    // changes the level by about 0.0024, which would repaint, so the tiny difference has to be set
    // by hand.
    view_->getNextButton().pulse = (float) std::sin (juce::MathConstants<double>::pi * 627.0 / 1200.0) + 0.0005f;
    tick (1); // phase 627: within 0.001 of the stored level
    EXPECT_EQ (view_->getPulseRepaintCount(), repaints);
}

} // namespace
} // namespace tx5
