/*
 * Drives the filter bar as the page and the mouse would, and checks both what it reports and what
 * it draws. Samples enter through addSample, endProgressiveLoading builds the colour and letter
 * buttons, and clicks, menu results and drags then come back through three callbacks. FilterBar
 * records these, both by kind and in one common order. FilterBarImage adds a picture of the bar,
 * so that lines, shading and labels can be checked pixel by pixel. The last test covers the
 * glowing button on its own.
 */
#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumAnalyzer.h"
#include "pages/browser/EqDividerComponent.h"
#include "pages/browser/NeonGlowButton.h"

#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace tx5
{
namespace
{

// The low byte of the kick colour is 66 in hexadecimal, so adding 1 gives a neighbouring shade
// that looks the same but is another exact colour. Several tests depend on that difference.
constexpr juce::uint32 kickArgb = 0xffff0066;
constexpr juce::uint32 snareArgb = 0xff00ffff;
constexpr juce::uint32 hatArgb = 0xff00ff66;
constexpr juce::uint32 bassArgb = 0xffb464dc;

// The last argument is true only when the two positions differ, so a press and release at one
// point count as a click without movement.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> position, juce::Point<int> downPosition,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    return test::makeMouseEvent (component, position, downPosition, mods, position != downPosition);
}

/** A 400 x 120 bar whose three callbacks are recorded in the order they come. */
class FilterBar : public ::testing::Test
{
protected:
    struct RangeResult
    {
        float minHz, maxHz;
        std::set<int> indices;
    };

    void SetUp() override
    {
        // Each callback writes to its own list and adds a word to calls_. The lists hold the
        // values; calls_ alone shows the order between different callbacks.
        bar_.onFiltersChanged = [this] (float minHz, float maxHz, const std::set<int>& indices)
        {
            ranges_.push_back ({ minHz, maxHz, indices });
            calls_.push_back ("filters");
        };
        bar_.onMLCategoryFilterChanged = [this] (int category, const std::set<int>& indices)
        {
            categories_.emplace_back (category, indices);
            calls_.push_back ("category");
        };
        bar_.onExclusionsChanged = [this] (const std::set<int>& excluded)
        {
            exclusions_.push_back (excluded);
            calls_.push_back ("exclusions");
        };
    }

    void TearDown() override
    {
        // The manager is a singleton that outlives the test, so categories left in it would give
        // later tests extra letters to deal with.
        for (const auto& id : customIds_)
            CustomCategoryManager::getInstance().removeCategory (id);
    }

    /** Kicks (two shades one apart), snares, a hat, an 808 and a loop in the kick colour. */
    void addMixedSamples()
    {
        // The arguments are index, frequency, name, colour and type. The loop at index 6 shares
        // the exact kick colour with index 0, while index 1 has the neighbouring shade; the
        // expected sets below follow from this.
        bar_.addSample (0, 60.0f, "kick a", juce::Colour (kickArgb), 0);
        bar_.addSample (1, 70.0f, "kick b", juce::Colour (kickArgb + 1), 0);
        bar_.addSample (2, 250.0f, "snare a", juce::Colour (snareArgb), 4);
        bar_.addSample (3, 300.0f, "snare b", juce::Colour (snareArgb), 4);
        bar_.addSample (4, 9000.0f, "hat", juce::Colour (hatArgb), 15);
        bar_.addSample (5, 1000.0f, "808 #1", juce::Colour (bassArgb), 23);
        bar_.addSample (6, 120.0f, "LOOP_a", juce::Colour (kickArgb), 22);
        bar_.setSampleLoop (6, true);
    }

    juce::Uuid addCustom (const juce::String& name, juce::Colour colour, const juce::String& letter)
    {
        // The id is remembered for TearDown, so tests should add custom categories through this
        // helper rather than directly.
        const auto id = CustomCategoryManager::getInstance().addCategory (name, 20.0f, 20000.0f, colour, 50, letter, DrumCategory::Perc);
        customIds_.push_back (id);
        return id;
    }

    // Reads the colour the manager holds, since samples are matched to a custom category by that
    // exact colour. The id must belong to an existing category.
    juce::Colour customColour (const juce::Uuid& id) const { return CustomCategoryManager::getInstance().getCategoryById (id)->color; }

    // Compares the exact colour and gives -1 when there is no such button. Callers cast the result
    // to an index without a check, so the colour must have a button by then.
    int colourButtonOf (juce::uint32 argb) const
    {
        const auto& buttons = bar_.getColourButtons();
        for (size_t k = 0; k < buttons.size(); ++k)
            if (buttons[k].colour.getARGB() == argb)
                return static_cast<int> (k);
        return -1;
    }

    EqDividerComponent bar_;
    std::vector<RangeResult> ranges_;
    std::vector<std::pair<int, std::set<int>>> categories_;
    std::vector<std::set<int>> exclusions_;
    std::vector<std::string> calls_;
    std::vector<juce::Uuid> customIds_;
};

TEST_F (FilterBar, LoadingGoesFromEmptyThroughPopulatingToCompleteAndBackOnClear)
{
    EXPECT_EQ (bar_.getWidth(), 400);
    EXPECT_EQ (bar_.getHeight(), 120);
    EXPECT_TRUE (bar_.isTimerRunning());
    EXPECT_EQ (bar_.getTimerInterval(), 120);

    bar_.endProgressiveLoading(); // nothing while empty
    EXPECT_EQ (bar_.getLoadingState(), EqDividerComponent::empty);

    // An empty name and a transparent colour ask for the defaults: a name made from the index, and
    // the kick colour for this type. The category reads 7 here, but hasMLCategory tells that
    // nobody has set it.
    bar_.addSample (3, 100.0f, "", juce::Colours::transparentBlack, 24);
    EXPECT_EQ (bar_.getLoadingState(), EqDividerComponent::populating);
    const auto& entry = bar_.getSamples().at (3);
    EXPECT_EQ (entry.name, "Sample 3");
    EXPECT_EQ (entry.colour, DrumAnalyzer::getTypeColour (DrumType::Kick));
    EXPECT_EQ (entry.mlCategory, 7);
    EXPECT_FALSE (entry.hasMLCategory);

    // Many additions wait for one update on the next message-loop turn.
    for (int i = 10; i < 200; ++i)
        bar_.addSample (i, 50.0f + static_cast<float> (i), "s", juce::Colour (hatArgb), 15);
    EXPECT_TRUE (bar_.isUpdatePending());
    test::pumpMessages (20);
    EXPECT_FALSE (bar_.isUpdatePending());

    // The spinner turns only while populating. The real timer stops first: on a busy machine it can fire
    // while the messages above are pumped.
    bar_.stopTimer();
    const auto start = bar_.getSpinnerFrame();
    bar_.timerCallback();
    bar_.timerCallback();
    EXPECT_EQ (bar_.getSpinnerFrame(), (start + 2) % EqDividerComponent::spinnerFrames);
    for (int i = 0; i < 8; ++i)
        bar_.timerCallback();
    EXPECT_EQ (bar_.getSpinnerFrame(), start);

    // Changes to entries neither rebuild nor create buttons; unknown indices are ignored.
    bar_.setSampleMLCategory (3, 0);
    bar_.setSampleColour (999, juce::Colours::red);
    bar_.setSampleLoop (999, true);
    bar_.setSampleMLCategory (999, 1);
    EXPECT_EQ (bar_.getSamples().count (999), 0u);
    EXPECT_TRUE (bar_.getColourButtons().empty());
    EXPECT_TRUE (bar_.getCategoryButtons().empty());

    // The end of loading builds the buttons. Sample 3 has the default kick colour and the 190
    // others share the hat colour, which makes two colour buttons; the one category set, on sample
    // 3, makes one letter.
    bar_.endProgressiveLoading();
    EXPECT_EQ (bar_.getLoadingState(), EqDividerComponent::complete);
    EXPECT_EQ (bar_.getColourButtons().size(), 2u);
    EXPECT_EQ (bar_.getCategoryButtons().size(), 1u);
    bar_.timerCallback();
    EXPECT_EQ (bar_.getSpinnerFrame(), start);

    // Complete: a new colour and a second completion build nothing more.
    bar_.addSample (500, 400.0f, "clap", juce::Colour (0xff0099ff), 6);
    bar_.setSampleColour (3, juce::Colour (0xff123456));
    bar_.endProgressiveLoading();
    EXPECT_EQ (bar_.getLoadingState(), EqDividerComponent::complete);
    EXPECT_EQ (bar_.getColourButtons().size(), 2u);
    EXPECT_EQ (bar_.getSamples().at (3).colour, juce::Colour (0xff123456));
}

TEST_F (FilterBar, ClearingRemovesOnlyTheSamplesAndColourButtons)
{
    addMixedSamples();
    bar_.setSampleMLCategory (0, 0);
    bar_.endProgressiveLoading();
    bar_.excludeColour (juce::Colour (snareArgb));
    // The drag runs at y = 60, inside the spectrum, so a shown range exists that clearing has to
    // leave alone.
    bar_.mouseDown (mouseAt (bar_, { 100, 60 }, { 100, 60 }));
    bar_.mouseDrag (mouseAt (bar_, { 200, 60 }, { 100, 60 }));
    bar_.mouseUp (mouseAt (bar_, { 200, 60 }, { 100, 60 }));
    ASSERT_EQ (bar_.getCategoryButtons().size(), 1u);

    bar_.clearSamples();
    EXPECT_TRUE (bar_.getSamples().empty());
    EXPECT_EQ (bar_.getLoadingState(), EqDividerComponent::empty);
    EXPECT_TRUE (bar_.getColourButtons().empty());
    // The letter, the exclusion and the shown range all survive, while samples and colour buttons
    // go and the state returns to empty.
    EXPECT_EQ (bar_.getCategoryButtons().size(), 1u);
    EXPECT_EQ (bar_.getCategoryButtons()[0].button->getParentComponent(), &bar_);
    EXPECT_EQ (bar_.getExcludedColours(), (std::set<juce::uint32> { snareArgb }));
    EXPECT_TRUE (bar_.isFilterShown());

    // A rebuild after the next fill keeps the excluded colour's button dimmed.
    addMixedSamples();
    bar_.endProgressiveLoading();
    // The button is new, so its dimming must come from the excluded colours that were kept. The
    // tolerance is a little more than one step of an 8-bit alpha, 1 / 255 = 0.0039.
    EXPECT_NEAR (bar_.getColourButtons()[static_cast<size_t> (colourButtonOf (snareArgb))].button->getAlpha(), 0.3f, 0.005f);
    EXPECT_NEAR (bar_.getColourButtons()[static_cast<size_t> (colourButtonOf (kickArgb))].button->getAlpha(), 1.0f, 0.005f);
}

TEST_F (FilterBar, ColourButtonsFollowTheMeanFrequencyAndThe808GetsItsLabel)
{
    addMixedSamples();
    bar_.endProgressiveLoading();
    const auto& buttons = bar_.getColourButtons();
    // Two kick shades one apart make two buttons; the loop's kick colour counts in its group.
    const juce::uint32 order[] = { kickArgb + 1, kickArgb, snareArgb, bassArgb, hatArgb };
    // The group means are 70 Hz for the second shade, (60 + 120) / 2 = 90 for the kick colour with
    // its loop, (250 + 300) / 2 = 275 for the snares, 1000 for the 808 and 9000 for the hat.
    // Without the loop the kick colour would stand at 60 and come first.
    ASSERT_EQ (buttons.size(), std::size (order));
    // Widths plus a gap of 2 put the buttons at x = 5, 21, 37, 53 and 95, the last one pushed
    // along by the 40 wide 808 button. Both sizes are centred on y = 14.
    auto x = 5;
    for (size_t k = 0; k < buttons.size(); ++k)
    {
        auto& button = *buttons[k].button;
        EXPECT_EQ (buttons[k].colour.getARGB(), order[k]) << k;
        EXPECT_EQ (button.getBaseColour(), buttons[k].colour);
        EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), buttons[k].colour);
        EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), buttons[k].colour.darker (0.2f));
        EXPECT_TRUE (button.isVisible());
        const auto isBass = order[k] == bassArgb;
        EXPECT_EQ (button.getButtonText(), isBass ? "[808]" : "");
        EXPECT_EQ (button.getBounds(), isBass ? juce::Rectangle<int> (x, 3, 40, 22) : juce::Rectangle<int> (x, 7, 14, 14)) << k;
        x += button.getWidth() + 2;
    }
    // The kick button stands second and counts sample 0 and the loop. Sample 1 has the other shade
    // and so belongs to the first button.
    EXPECT_EQ (buttons[1].button->getTooltip(), "Kick (2 samples)");
    EXPECT_EQ (buttons[3].button->getTooltip(), "808 (1 samples)");
    EXPECT_EQ (bar_.getResetButton().getBounds(), juce::Rectangle<int> (335, 2, 60, 24));
    EXPECT_EQ (bar_.getResetButton().findColour (juce::TextButton::textColourOffId), juce::Colour (0xff00ffff));
}

TEST_F (FilterBar, SixCategoriesAndTwoCustomOnesGiveEightLettersBeforeReset)
{
    const auto toms = addCustom ("Toms Low", juce::Colour (0xff112233), "x");
    const auto fx = addCustom ("FX", juce::Colour (0xff445566), "F");
    addCustom ("Off", juce::Colour (0xff778899), "O");
    auto off = *CustomCategoryManager::getInstance().getCategoryByName ("Off");
    // This category is enabled, so it lacks a letter below only because no sample has its colour.
    ASSERT_TRUE (off.enabled);

    // Indices 0 to 11 take one category each, 12 is the looped kick, 13 and 15 are toms, 14 is the
    // other custom category and 16 its loop. Twelve categories are present, yet only six fixed
    // letters are expected.
    int index = 0;
    for (int category = 0; category <= 11; ++category)
    {
        bar_.addSample (index, 100.0f, "c", juce::Colour (0xff202020), 24);
        bar_.setSampleMLCategory (index++, category);
    }
    bar_.addSample (index, 100.0f, "loop", juce::Colour (0xff202020), 22); // a looped kick counts for nothing
    bar_.setSampleLoop (index, true);
    bar_.setSampleMLCategory (index++, 0);
    for (const auto& id : { toms, fx, toms })
        bar_.addSample (index++, 500.0f, "custom", customColour (id), 24);
    bar_.addSample (index, 500.0f, "custom loop", customColour (fx), 22);
    bar_.setSampleLoop (index++, true);
    bar_.endProgressiveLoading();

    const auto& letters = bar_.getCategoryButtons();
    const auto customs = CustomCategoryManager::getInstance().getCategories();
    std::vector<juce::String> expected { "K", "S", "H", "T", "C", "P" };
    // Letters and their order are taken from the manager, not from the order in which this test
    // added the categories.
    for (const auto& custom : customs)
        if (custom.id == toms || custom.id == fx)
            expected.push_back (custom.letter);
    ASSERT_EQ (letters.size(), 8u);
    for (size_t k = 0; k < letters.size(); ++k)
    {
        EXPECT_EQ (letters[k].letter, expected[k]) << k;
        EXPECT_EQ (letters[k].button->getButtonText(), expected[k]);
        // Letters are 18 wide with gaps of 3, hence steps of 21. The eighth starts at 158 + 7 * 21
        // = 305 and ends at 323, which is 12 before the reset button at 335.
        EXPECT_EQ (letters[k].button->getBounds(), juce::Rectangle<int> (158 + 21 * static_cast<int> (k), 5, 18, 18)) << k;
    }
    EXPECT_EQ (letters.back().button->getRight(), bar_.getResetButton().getX() - 12);
    EXPECT_EQ (letters[0].button->getTooltip(), "Kick (1 samples)");
    EXPECT_EQ (letters[2].button->getTooltip(), "Hi-Hat (1 samples)");
    EXPECT_EQ (letters[0].button->findColour (juce::TextButton::buttonColourId), juce::Colour (0xffff0066).withAlpha (0.3f));
    EXPECT_EQ (letters[5].button->findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffdd44));
    const auto& tomsButton = letters[6].custom ? letters[6] : letters[7];
    EXPECT_TRUE (tomsButton.custom);
    EXPECT_EQ (tomsButton.category, 8);
    EXPECT_EQ (tomsButton.button->getTooltip(), "Toms Low (2 samples)");

    // A custom letter filters by its exact colour, without loops; a category letter by its category.
    letters[6].button->onClick();
    letters[7].button->onClick();
    ASSERT_EQ (ranges_.size(), 2u);
    const auto tomsIndices = std::set<int> { 13, 15 };
    const auto fxIndices = std::set<int> { 14 };
    EXPECT_TRUE ((ranges_[0].indices == tomsIndices && ranges_[1].indices == fxIndices)
                 || (ranges_[0].indices == fxIndices && ranges_[1].indices == tomsIndices));
    EXPECT_EQ (ranges_[0].minHz, 20.0f);
    EXPECT_EQ (ranges_[0].maxHz, 20000.0f);
    letters[1].button->onClick();
    ASSERT_EQ (categories_.size(), 1u);
    EXPECT_EQ (categories_[0], (std::pair<int, std::set<int>> { 1, { 1 } }));
}

TEST_F (FilterBar, AColourClickFiltersItsShadesAndABadPositionChangesNothing)
{
    addMixedSamples();
    bar_.endProgressiveLoading();
    test::LogCapture logs;
    bar_.getColourButtons()[static_cast<size_t> (colourButtonOf (kickArgb))].button->onClick();
    ASSERT_EQ (ranges_.size(), 1u);
    // A click gathers near shades as well, so index 1 is in, and so is the loop. Excluding a
    // colour works on the exact value instead, as the menu test shows.
    EXPECT_EQ (ranges_[0].indices, (std::set<int> { 0, 1, 6 }));
    EXPECT_EQ (ranges_[0].minHz, 20.0f);
    EXPECT_EQ (ranges_[0].maxHz, 20000.0f);
    EXPECT_TRUE (bar_.isFilterShown());
    EXPECT_TRUE (logs.contains ("[EqDivider] [COLOR] getFilteredSamplesByColor() - target: ffff0066 -> 3 matches"));

    // Five buttons make 0 to 4 the valid positions. Both calls fall just outside and must not
    // report a filter, so the count stays at 1.
    bar_.applyDrumFilter (5);
    bar_.applyDrumFilter (-1);
    EXPECT_EQ (ranges_.size(), 1u);
    EXPECT_TRUE (logs.contains ("[EqDivider] [FAILED] Invalid drum type index: 5 (only 5 buttons available)"));

    // A custom category that is gone selects nothing, which the page takes as no filter.
    bar_.applyCustomCategoryFilter (juce::Uuid().toString());
    // A newly made id matches no category. The bar still reports, with an empty set, where a bad
    // position reports nothing.
    ASSERT_EQ (ranges_.size(), 2u);
    EXPECT_TRUE (ranges_[1].indices.empty());
    EXPECT_TRUE (logs.contains ("[EqDivider] [CUSTOM-FILTER] Custom category not found: "));
    EXPECT_TRUE (logs.contains ("[EqDivider] [FILTER] Applying custom category filter: Unknown"));
}

TEST_F (FilterBar, TheColourMenuExcludesIncludesAndClears)
{
    addMixedSamples();
    bar_.endProgressiveLoading();
    const auto snare = colourButtonOf (snareArgb);
    const auto kick = colourButtonOf (kickArgb);

    // Reduces a menu to id, text and enabled state, and skips separators, so that whole menus can
    // be compared at once.
    const auto items = [] (const juce::PopupMenu& menu)
    {
        std::vector<std::tuple<int, juce::String, bool>> found;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                found.emplace_back (it.getItem().itemID, it.getItem().text, it.getItem().isEnabled);
        return found;
    };
    using Items = std::vector<std::tuple<int, juce::String, bool>>;
    // Item 1 includes, 2 excludes and 3 clears. A menu offers either 1 or 2 depending on the
    // colour's state, and 3 is enabled only while something is excluded. A position without a
    // button gives an empty menu.
    EXPECT_EQ (items (bar_.makeColourMenu (snare)), (Items { { 2, "Exclude Snare", true }, { 3, "Clear All Exclusions", false } }));
    EXPECT_TRUE (items (bar_.makeColourMenu (99)).empty());

    bar_.handleColourMenuResult (bar_.getColourButtons()[static_cast<size_t> (snare)].colour, 2);
    EXPECT_NEAR (bar_.getColourButtons()[static_cast<size_t> (snare)].button->getAlpha(), 0.3f, 0.005f);
    EXPECT_EQ (items (bar_.makeColourMenu (snare)), (Items { { 1, "Include Snare", true }, { 3, "Clear All Exclusions", true } }));
    EXPECT_EQ (items (bar_.makeColourMenu (kick)), (Items { { 2, "Exclude Kick", true }, { 3, "Clear All Exclusions", true } }));
    bar_.excludeColour (juce::Colour (kickArgb));
    // Each report holds the full set of excluded indices, not just the change: {2, 3} for the
    // snares, then 0 and 6 join for the kick colour. Including the snares again leaves {0, 6}.
    ASSERT_EQ (exclusions_.size(), 2u);
    EXPECT_EQ (exclusions_[0], (std::set<int> { 2, 3 }));
    EXPECT_EQ (exclusions_[1], (std::set<int> { 0, 2, 3, 6 })); // exact colour: the shade one apart stays

    bar_.handleColourMenuResult (juce::Colour (snareArgb), 1);
    EXPECT_EQ (exclusions_.back(), (std::set<int> { 0, 6 }));
    EXPECT_NEAR (bar_.getColourButtons()[static_cast<size_t> (snare)].button->getAlpha(), 1.0f, 0.005f);
    bar_.handleColourMenuResult (juce::Colour (snareArgb), 3);
    EXPECT_TRUE (exclusions_.back().empty());
    EXPECT_TRUE (bar_.getExcludedColours().empty());
    EXPECT_NEAR (bar_.getColourButtons()[static_cast<size_t> (kick)].button->getAlpha(), 1.0f, 0.005f);
    // Calls without effect must stay silent, so the number of reports is compared before and
    // after.
    const auto before = exclusions_.size();
    bar_.clearAllExclusions(); // nothing left to clear
    bar_.handleColourMenuResult (juce::Colour (snareArgb), 0); // the menu was dismissed
    EXPECT_EQ (exclusions_.size(), before);
}

TEST_F (FilterBar, ResetReportsNoFilterThenClearsTheExclusions)
{
    // Still populating: three of many samples are in; "Reset" must not keep only them.
    bar_.addSample (0, 100.0f, "a", juce::Colour (kickArgb), 0);
    bar_.addSample (1, 200.0f, "b", juce::Colour (kickArgb), 0);
    bar_.addSample (2, 300.0f, "c", juce::Colour (snareArgb), 4);
    bar_.excludeColour (juce::Colour (snareArgb));
    bar_.mouseDown (mouseAt (bar_, { 100, 60 }, { 100, 60 }));
    bar_.mouseDrag (mouseAt (bar_, { 150, 60 }, { 100, 60 }));
    bar_.mouseUp (mouseAt (bar_, { 150, 60 }, { 100, 60 }));
    // The exclusion and the drag above have already reported, so these lists are emptied to leave
    // only what the reset sends. exclusions_ keeps its older entries, which is why only its last
    // one is checked.
    calls_.clear();
    ranges_.clear();

    bar_.getResetButton().onClick();
    // The filter report comes first and the exclusions second. An empty set over the whole axis
    // stands for no filter, whereas {0, 1, 2} would shut out samples that arrive later.
    EXPECT_EQ (calls_, (std::vector<std::string> { "filters", "exclusions" }));
    ASSERT_EQ (ranges_.size(), 1u);
    EXPECT_EQ (ranges_[0].minHz, 20.0f);
    EXPECT_EQ (ranges_[0].maxHz, 20000.0f);
    EXPECT_TRUE (ranges_[0].indices.empty());
    EXPECT_TRUE (exclusions_.back().empty());
    EXPECT_FALSE (bar_.isFilterShown());
    EXPECT_EQ (bar_.getMinHz(), 20.0f);
    EXPECT_EQ (bar_.getMaxHz(), 20000.0f);

    // Without exclusions "Reset" reports the filter only.
    calls_.clear();
    // The exclusions are already gone after the first reset, so there is no second report about
    // them.
    bar_.reset();
    EXPECT_EQ (calls_, (std::vector<std::string> { "filters" }));
}

TEST_F (FilterBar, ARangeIsDraggedInsideTheSpectrumOnly)
{
    const auto area = bar_.getSpectrumArea();
    ASSERT_EQ (area, juce::Rectangle<int> (4, 32, 392, 76));
    addMixedSamples();
    // Turns an axis position from 0 to 1 into a pixel: 0.5 gives 4 + 196 = 200. The axis is
    // logarithmic and spans three decades, from 20 Hz to 20000 Hz.
    const auto xOf = [&] (float position) { return area.getX() + juce::roundToInt (position * static_cast<float> (area.getWidth())); };
    const auto y = area.getCentreY();

    // A click before any drag reports the whole axis, which selects nothing.
    bar_.mouseDown (mouseAt (bar_, { xOf (0.5f), y }, { xOf (0.5f), y }));
    EXPECT_TRUE (bar_.isDragging());
    EXPECT_TRUE (bar_.isFilterShown());
    bar_.mouseUp (mouseAt (bar_, { xOf (0.5f), y }, { xOf (0.5f), y }));
    ASSERT_EQ (ranges_.size(), 1u);
    EXPECT_EQ (ranges_[0].minHz, 20.0f);
    EXPECT_EQ (ranges_[0].maxHz, 20000.0f);
    EXPECT_TRUE (ranges_[0].indices.empty());

    // A drag from 50 Hz to about 400 Hz, right to left.
    const auto from = filterbar::axisPosition (400.0f);
    const auto to = filterbar::axisPosition (50.0f);
    bar_.mouseDown (mouseAt (bar_, { xOf (from), y }, { xOf (from), y }));
    bar_.mouseDrag (mouseAt (bar_, { xOf (to), y }, { xOf (from), y }));
    EXPECT_NEAR (bar_.getMinHz(), 50.0f, 2.0f);
    EXPECT_NEAR (bar_.getMaxHz(), 400.0f, 10.0f);
    bar_.mouseUp (mouseAt (bar_, { xOf (to), y }, { xOf (from), y }));
    EXPECT_FALSE (bar_.isDragging());
    ASSERT_EQ (ranges_.size(), 2u);
    // The samples at 60, 70, 120, 250 and 300 Hz fall inside, the loop included, while those at
    // 1000 and 9000 Hz fall outside.
    EXPECT_EQ (ranges_[1].indices, (std::set<int> { 0, 1, 2, 3, 6 }));

    // A click without movement keeps that range.
    bar_.mouseDown (mouseAt (bar_, { xOf (0.9f), y }, { xOf (0.9f), y }));
    bar_.mouseUp (mouseAt (bar_, { xOf (0.9f), y }, { xOf (0.9f), y }));
    ASSERT_EQ (ranges_.size(), 3u);
    EXPECT_EQ (ranges_[2].minHz, ranges_[1].minHz);
    EXPECT_EQ (ranges_[2].maxHz, ranges_[1].maxHz);
    EXPECT_EQ (ranges_[2].indices, ranges_[1].indices);

    // Past both ends: clamped to the axis. A tiny drag widens to a hundredth of it.
    bar_.mouseDown (mouseAt (bar_, { xOf (0.0f), y }, { xOf (0.0f), y }));
    bar_.mouseDrag (mouseAt (bar_, { area.getRight() + 300, y }, { xOf (0.0f), y }));
    EXPECT_EQ (bar_.getMinHz(), 20.0f);
    EXPECT_EQ (bar_.getMaxHz(), 20000.0f);
    bar_.mouseUp (mouseAt (bar_, { area.getRight() + 300, y }, { xOf (0.0f), y }));
    bar_.mouseDown (mouseAt (bar_, { xOf (0.5f), y }, { xOf (0.5f), y }));
    bar_.mouseDrag (mouseAt (bar_, { xOf (0.5f) + 1, y }, { xOf (0.5f), y }));
    // One pixel is 1 / 392 of the axis, less than a hundredth, so the range is widened. A
    // hundredth of three decades is 0.03 decades, hence the ratio of 10 to the power 0.03.
    EXPECT_NEAR (bar_.getMaxHz() / bar_.getMinHz(), std::pow (10.0f, 0.03f), 1.0e-3f);
    bar_.mouseUp (mouseAt (bar_, { xOf (0.5f) + 1, y }, { xOf (0.5f), y }));
    EXPECT_TRUE (ranges_.back().indices.empty()); // narrower than the axis: it filters, matching nothing

    // A press in the button row starts nothing.
    const auto count = ranges_.size();
    // y = 10 lies above the spectrum, whose top is 32. The release must stay silent too, since no
    // drag was begun.
    bar_.mouseDown (mouseAt (bar_, { 200, 10 }, { 200, 10 }));
    EXPECT_FALSE (bar_.isDragging());
    bar_.mouseUp (mouseAt (bar_, { 200, 10 }, { 200, 10 }));
    EXPECT_EQ (ranges_.size(), count);
}

// A bar size and the spectrum area expected for it.
struct SizeCase
{
    int width, height;
    juce::Rectangle<int> area;
};

TEST_F (FilterBar, TheSpectrumShrinksToNothingInASmallBar)
{
    // The areas fit a top strip of 28 and an inset of 4. At 400 x 120 that leaves 400 - 8 = 392 by
    // 120 - 32 - 12 = 76. A bar 9 high gives the strip all it has, so y = 9 + 4 = 13, and sizes
    // stop at 0 instead of turning negative.
    const SizeCase cases[] = { { 400, 120, { 4, 32, 392, 76 } }, { 600, 112, { 4, 32, 592, 68 } }, { 100, 40, { 4, 32, 92, 0 } },
                               { 6, 9, { 4, 13, 0, 0 } },        { 0, 0, { 4, 4, 0, 0 } } };
    for (const auto& c : cases)
    {
        bar_.setSize (c.width, c.height);
        EXPECT_EQ (bar_.getSpectrumArea(), c.area) << c.width << " x " << c.height;
    }
}

// Adds a way to look at the painted bar without opening a window.
class FilterBarImage : public FilterBar
{
protected:
    juce::Image render()
    {
        // The image starts transparent and has the bar's own size, so image and component
        // coordinates agree. Painting the entire component includes the child buttons, which the
        // pixel checks need.
        juce::Image image (juce::Image::ARGB, bar_.getWidth(), bar_.getHeight(), true);
        juce::Graphics g (image);
        bar_.paintEntireComponent (g, false);
        return image;
    }
};

TEST_F (FilterBarImage, LinesSitAtTheirFrequenciesAndButtonsWhereTheyAreLaidOut)
{
    bar_.addSample (0, 15.0f, "low", juce::Colour (0xffff0000), 1);
    // 632.46 is the square root of 20 * 20000, the middle of a logarithmic axis, so its line
    // belongs at 4 + 392 / 2 = 200. The line of the 808 sample falls near x = 226, away from the
    // pixels probed here.
    bar_.addSample (1, 632.46f, "mid", juce::Colour (0xff00ff00), 19);
    bar_.addSample (2, 20000.0f, "high", juce::Colour (0xff0000ff), 17);
    bar_.addSample (3, 1000.0f, "808 #1", juce::Colour (bassArgb), 23);
    test::pumpMessages (10);
    bar_.endProgressiveLoading();

    const auto image = render();
    const auto row = bar_.getSpectrumArea().getCentreY();
    // True only if exactly the named channels exceed 200, so a line of the wrong colour fails as
    // surely as a missing one.
    const auto bright = [] (juce::Colour pixel, bool r, bool g, bool b)
    {
        return (pixel.getRed() > 200) == r && (pixel.getGreen() > 200) == g && (pixel.getBlue() > 200) == b;
    };
    EXPECT_TRUE (bright (image.getPixelAt (4, row), true, false, false));   // 15 Hz drawn at 20 Hz, the left edge
    EXPECT_TRUE (bright (image.getPixelAt (200, row), false, true, false)); // the middle of the axis
    EXPECT_TRUE (bright (image.getPixelAt (396, row), false, false, true)); // 20 kHz at the right edge
    // Beside each line a faint glow, then the background.
    EXPECT_GT (image.getPixelAt (201, row).getGreen(), 10);
    EXPECT_LT (image.getPixelAt (201, row).getGreen(), 60);
    EXPECT_EQ (image.getPixelAt (203, row).getGreen(), 0);
    // A grid line at a tenth of the area.
    EXPECT_GT (image.getPixelAt (4 + 39, row).getRed(), 30);
    EXPECT_LT (image.getPixelAt (4 + 39, row).getRed(), 80);
    // Lines stay inside the spectrum area.
    EXPECT_EQ (image.getPixelAt (200, bar_.getSpectrumArea().getY() - 2).getGreen(), 0);

    // The colour buttons' outlines are drawn where they are laid out, the 808 one with its label.
    for (const auto& entry : bar_.getColourButtons())
    {
        const auto bounds = entry.button->getBounds();
        // One pixel in from the left edge at half height lies on the outline. The hue is compared
        // instead of the full colour, because smoothing and glow change the brightness.
        const auto pixel = image.getPixelAt (bounds.getX() + 1, bounds.getCentreY());
        EXPECT_GT (pixel.getBrightness(), 0.4f) << entry.name;
        EXPECT_NEAR (pixel.getHue(), entry.colour.getHue(), 0.05f) << entry.name;
    }
    const auto bass = bar_.getColourButtons()[static_cast<size_t> (colourButtonOf (bassArgb))].button->getBounds();
    EXPECT_EQ (bass.getWidth(), 40);
    int labelPixels = 0;
    // The margin of 4 on each side leaves the outline out, so bright pixels in the remaining 32 x
    // 14 area belong to the label.
    for (int x = bass.getX() + 4; x < bass.getRight() - 4; ++x)
        for (int y = bass.getY() + 4; y < bass.getBottom() - 4; ++y)
            labelPixels += image.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;
    EXPECT_GT (labelPixels, 10);
}

TEST_F (FilterBarImage, TheRangeIsShadedAndLabelledOnlyWhileDragging)
{
    const auto area = bar_.getSpectrumArea();
    // 98 / 392 is a quarter and 294 / 392 three quarters, so the edges lie at x = 102 and x = 298.
    const auto x1 = area.getX() + 98; // a quarter of the axis
    const auto x2 = area.getX() + 294;
    bar_.mouseDown (mouseAt (bar_, { x1, 60 }, { x1, 60 }));
    bar_.mouseDrag (mouseAt (bar_, { x2, 60 }, { x1, 60 }));

    // Counts bright pixels with hardly any colour in a box of 40 x 12 just above the spectrum,
    // centred on an edge. No samples were added, so no colour or letter button lies there, and the
    // box at x2 ends before the reset button at 335.
    const auto labelBox = [&] (const juce::Image& image, int edge)
    {
        int white = 0;
        for (int x = edge - 20; x < edge + 20; ++x)
            for (int y = area.getY() - 15; y < area.getY() - 3; ++y)
                white += image.getPixelAt (x, y).getBrightness() > 0.6f && image.getPixelAt (x, y).getSaturation() < 0.2f ? 1 : 0;
        return white;
    };
    auto image = render();
    // Three pixels beside the middle keep the probe off x = 200, where half the axis falls. The
    // expected green is 30 per cent of 255, about 76.
    const auto shade = image.getPixelAt ((x1 + x2) / 2 + 3, area.getCentreY());
    EXPECT_NEAR (shade.getGreen(), 0.3 * 255, 12);
    EXPECT_LT (shade.getRed(), 10);
    EXPECT_EQ (image.getPixelAt (x1, area.getCentreY()).getARGB(), 0xff00ff88u);
    EXPECT_EQ (image.getPixelAt (x2, area.getCentreY()).getARGB(), 0xff00ff88u);
    EXPECT_EQ (image.getPixelAt (x1 - 3, area.getCentreY()).getGreen(), 0);
    EXPECT_GT (labelBox (image, x1), 5);
    EXPECT_GT (labelBox (image, x2), 5);

    // The release removes the labels but keeps the shade, which goes only with the reset below.
    bar_.mouseUp (mouseAt (bar_, { x2, 60 }, { x1, 60 }));
    image = render();
    EXPECT_NEAR (image.getPixelAt ((x1 + x2) / 2 + 3, area.getCentreY()).getGreen(), 0.3 * 255, 12);
    EXPECT_EQ (labelBox (image, x1), 0);

    bar_.reset();
    image = render();
    EXPECT_EQ (image.getPixelAt ((x1 + x2) / 2 + 3, area.getCentreY()).getGreen(), 0);
}

TEST_F (FilterBarImage, PopulatingShowsTheSpinnerAndTheCount)
{
    const auto area = bar_.getSpectrumArea();
    // Counts pixels with little red and much green and blue. The sample added below is pure red,
    // so its own line cannot raise the count and what is found comes from the loading display.
    const auto cyanPixels = [&] (const juce::Image& image)
    {
        int count = 0;
        for (int x = area.getX(); x < area.getRight(); ++x)
            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                const auto p = image.getPixelAt (x, y);
                count += p.getRed() < 80 && p.getGreen() > 150 && p.getBlue() > 150 ? 1 : 0;
            }
        return count;
    };
    bar_.addSample (0, 10000.0f, "a", juce::Colour (0xffff0000), 0);
    EXPECT_GT (cyanPixels (render()), 100);
    bar_.endProgressiveLoading();
    EXPECT_EQ (cyanPixels (render()), 0);
}

TEST (NeonGlowButtonTest, ARightClickRunsItsActionAndTheOutlineBrightensUnderTheMouse)
{
    NeonGlowButton button (juce::Colour (0xff804020), "K");
    button.setSize (18, 18);
    std::vector<juce::Point<int>> rightClicks;

    const auto right = mouseAt (button, { 5, 5 }, { 5, 5 }, juce::ModifierKeys::rightButtonModifier);
    // Without an action the right press is handled like any other, so it has to be released again
    // before the next step. The cast reaches mouseUp through Component, where it is public; the
    // call still runs the button's own version.
    button.mouseDown (right); // no action yet: a normal press
    static_cast<juce::Component&> (button).mouseUp (right);
    button.onRightClick = [&] (juce::Point<int> screen) { rightClicks.push_back (screen); };
    button.mouseDown (right);
    ASSERT_EQ (rightClicks.size(), 1u);
    // The action receives screen coordinates rather than positions inside the button.
    EXPECT_EQ (rightClicks[0], right.getScreenPosition());
    button.mouseDown (mouseAt (button, { 5, 5 }, { 5, 5 }));
    EXPECT_EQ (rightClicks.size(), 1u);

    const auto outlineAt = [&] (bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, 18, 18, true);
        juce::Graphics g (image);
        // Painting directly with chosen flags shows each state without moving a real mouse. Pixel
        // (1, 9) is on the left outline at half height.
        button.paintButton (g, highlighted, down);
        return image.getPixelAt (1, 9);
    };
    const auto normal = outlineAt (false, false);
    const auto over = outlineAt (true, false);
    const auto down = outlineAt (false, true);
    EXPECT_GT (normal.getAlpha(), 100);
    EXPECT_GT (over.getBrightness(), normal.getBrightness());
    EXPECT_GT (down.getBrightness(), over.getBrightness());
    // The base colour has red 128, green 64 and blue 32, so its hue is (64 - 32) / (128 - 32) / 6
    // = 0.0556. The outline must keep that hue.
    EXPECT_NEAR (normal.getHue(), 0.0556f, 0.03f);
}

} // namespace
} // namespace tx5
