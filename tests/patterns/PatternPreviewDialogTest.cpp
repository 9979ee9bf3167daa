/*
 * Fixes the behaviour of PatternPreviewDialog's controls and results: naming helpers,
 * construction, exact layout, view switching, saving and added category rows. A test builds a
 * dialog with makeDialog, by default two bars of 32 steps at 120 BPM, changes its rows, toggles or
 * editors, then clicks or calls a method and reads the rows, the result or the close callback.
 * Rows are addressed by index in their order of creation, and rows of one category share one save
 * toggle. Clicks are posted as messages, so they have to be pumped before anything is checked.
 */
#include "PatternPreviewFixture.h"

#include "core/Fonts.h"

#include "../analysis/classify/CategoryFixtures.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

using Dialog = PatternPreviewDialog;

// Looks only at direct children and returns the first label or button with exactly this text. When
// nothing matches it records a failure and returns null, so callers must check the pointer.
juce::Component* findChild (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return label;
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    }
    ADD_FAILURE() << "no child " << text;
    return nullptr;
}

// Falls back to an empty rectangle when the child is not found, so the comparison fails instead of
// the test crashing.
juce::Rectangle<int> boundsOf (juce::Component& parent, const juce::String& text)
{
    auto* child = findChild (parent, text);
    return child != nullptr ? child->getBounds() : juce::Rectangle<int>();
}

// triggerClick only posts the click; without the pump the checks that follow would run before the
// button's handler.
void click (juce::Button& button)
{
    button.triggerClick();
    test::pumpMessages (5);
}

// Sets cells directly, without going through the dialog's own cell handling. The steps are not
// range-checked and must be below the row's step count.
void setSteps (Dialog::CategoryRow& row, std::initializer_list<int> steps)
{
    for (const int s : steps)
        row.steps[(size_t) s] = 100;
}

class PatternPreview : public test::PatternPreviewFixture
{
};

// The whole name has to match, in upper or lower case. "c" is Cymbal but "cl" is Clap, so a prefix
// is not enough, and spaces are not trimmed: " kick" and "hi hat" both stay Unclassified.
TEST (PatternPreviewUtilities, CategoryFromName)
{
    struct NameCase
    {
        const char* text;
        DrumCategory category;
    };
    const NameCase cases[] = {
        { "kick", DrumCategory::Kick },      { "K", DrumCategory::Kick },          { "Snare", DrumCategory::Snare },
        { "s", DrumCategory::Snare },        { "SN", DrumCategory::Snare },        { "hihat", DrumCategory::HiHat },
        { "Hi-Hat", DrumCategory::HiHat },   { "hh", DrumCategory::HiHat },        { "h", DrumCategory::HiHat },
        { "tom", DrumCategory::Tom },        { "t", DrumCategory::Tom },           { "cymbal", DrumCategory::Cymbal },
        { "CRASH", DrumCategory::Cymbal },   { "c", DrumCategory::Cymbal },        { "cy", DrumCategory::Cymbal },
        { "perc", DrumCategory::Perc },      { "Percussion", DrumCategory::Perc }, { "p", DrumCategory::Perc },
        { "ride", DrumCategory::Ride },      { "r", DrumCategory::Ride },          { "clap", DrumCategory::Clap },
        { "cl", DrumCategory::Clap },        { "discard", DrumCategory::Discard }, { "X", DrumCategory::Discard },
        { "other", DrumCategory::Other },    { "o", DrumCategory::Other },         { "custom", DrumCategory::Custom },
        { "", DrumCategory::Unclassified },  { " kick", DrumCategory::Unclassified }, { "hi hat", DrumCategory::Unclassified },
    };
    for (const auto& c : cases)
        EXPECT_EQ (categoryFromName (c.text), c.category) << "'" << c.text << "'";
}

// No tag gives "?", and several instruments are joined with "&". 256 hides everything else, even
// 512, and 512 hides the instruments: 256 | 512 | 1 reads DISCARD and 512 | 1 reads CUSTOM.
TEST (PatternPreviewUtilities, TagsToTextAndOneSharedClassifier)
{
    struct TagCase
    {
        HitTags tags;
        const char* text;
    };
    const TagCase cases[] = { { 0, "?" },          { 1, "K" },           { 1 | 4, "K&H" },  { 2 | 8 | 128, "S&C&T" },
                              { 16 | 32 | 64, "P&R&CL" }, { 256, "DISCARD" }, { 256 | 512 | 1, "DISCARD" },
                              { 512, "CUSTOM" }, { 512 | 1, "CUSTOM" } };
    for (const auto& c : cases)
        EXPECT_EQ (tagsToText (c.tags), c.text) << c.tags;

    // Both calls must return the same object, so that hits trained through one dialog count for
    // the predictions of the next.
    EXPECT_EQ (&sharedClassificationService(), &sharedClassificationService());
}

// The widths fit 26 pixels a step plus 155, held between 750 and 1400. 16 steps would need 571 and
// get 750, 23 get 753, 32 get 987, and 48 would need 1403 and are cut to 1400.
TEST (PatternPreviewUtilities, WindowWidthFollowsTheSteps)
{
    const std::pair<int, int> cases[] = { { 16, 750 }, { 0, 750 }, { 23, 753 }, { 32, 987 }, { 48, 1400 },
                                          { 64, 1400 }, { 128, 1400 } };
    for (const auto& [steps, width] : cases)
        EXPECT_EQ (Dialog::windowWidthForSteps (steps), width) << steps;
}

// Two bars of four beats at 120 BPM last 4 s, and at 16 steps a bar they make 32 steps. Watch the
// starting state: the toggles are ticked while saveEnabled of the rows is still false, and the two
// only agree after a click.
TEST_F (PatternPreview, ConstructionRowsAndToggles)
{
    auto dialog = makeDialog();
    EXPECT_FLOAT_EQ (dialog->getDurationSeconds(), 4.0f);
    EXPECT_EQ (dialog->getGridSize(), 32);
    EXPECT_EQ (dialog->getBars(), 2);
    EXPECT_FLOAT_EQ (dialog->getBpm(), 120.0f);
    EXPECT_EQ (dialog->getCellSize(), 24);
    EXPECT_EQ (dialog->getSubdivision(), 16);
    EXPECT_EQ (dialog->getViewMode(), 0);

    struct RowCase
    {
        const char* name;
        DrumCategory category;
        juce::uint32 argb;
    };
    const RowCase rows[] = { { "KICK", DrumCategory::Kick, 0xffff0066 },     { "SNARE", DrumCategory::Snare, 0xff00ffff },
                             { "HIHAT", DrumCategory::HiHat, 0xff00ff66 },   { "TOM", DrumCategory::Tom, 0xffffff00 },
                             { "CYMBAL", DrumCategory::Cymbal, 0xff66ff00 }, { "PERC", DrumCategory::Perc, 0xffffdd44 },
                             { "RIDE", DrumCategory::Ride, 0xffaa66ff },     { "CLAP", DrumCategory::Clap, 0xffff9966 },
                             { "DISCARD", DrumCategory::Discard, 0xff444444 } };
    const auto& made = dialog->getCategoryRows();
    ASSERT_EQ (made.size(), 9u);
    for (size_t i = 0; i < made.size(); ++i)
    {
        EXPECT_EQ (made[i].name, rows[i].name);
        EXPECT_EQ (made[i].category, rows[i].category) << rows[i].name;
        EXPECT_EQ (made[i].colour.getARGB(), rows[i].argb) << rows[i].name;
        EXPECT_EQ (made[i].steps, std::vector<std::uint8_t> (32, 0)) << rows[i].name;
        EXPECT_FALSE (made[i].saveEnabled);
        EXPECT_FALSE (made[i].isSubcategory);
        EXPECT_TRUE (made[i].subName.isEmpty());

        const auto& toggle = dialog->getSaveButtons().at (rows[i].category);
        EXPECT_EQ (toggle->getButtonText(), juce::String ("Save ") + rows[i].name);
        EXPECT_TRUE (toggle->getToggleState());
        EXPECT_EQ (toggle->findColour (juce::ToggleButton::textColourId).getARGB(), rows[i].argb);
        EXPECT_EQ (toggle->findColour (juce::ToggleButton::tickColourId).getARGB(), rows[i].argb);
        EXPECT_EQ (toggle->getParentComponent(), dialog.get());
    }
    EXPECT_EQ (dialog->getSaveButtons().size(), 9u);
}

TEST_F (PatternPreview, ControlsTextsAndSettings)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    EXPECT_EQ (d.getBpmEditor().getText(), "120.0");
    EXPECT_EQ (d.getBpmEditor().getFont().getHeight(), 14.0f);
    EXPECT_EQ (d.getBpmEditor().findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0xff00ffffu);
    d.getBpmEditor().setText ({});
    // insertTextAtCaret passes the text through the editor's input filter: the letter goes,
    // leaving 123.45678, and the length limit then cuts that to 123.45.
    d.getBpmEditor().insertTextAtCaret ("12a3.45678");
    EXPECT_EQ (d.getBpmEditor().getText(), "123.45") << "six characters of digits and dots";

    EXPECT_EQ (d.getGridInfoLabel().getText(), "|  2 bar(s)  |  32 steps");
    EXPECT_EQ (d.getGridInfoLabel().findColour (juce::Label::textColourId), juce::Colour (0xffe0e0e0).withAlpha (0.7f));
    EXPECT_TRUE (d.getWaveformButton().getToggleState());
    EXPECT_FALSE (d.getSpectralViewButton().getToggleState());
    EXPECT_EQ (d.getWaveformButton().findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xff4488aau);
    EXPECT_EQ (d.getSpectralButton().getTooltip(), "Split audio into 5 frequency bands and detect patterns");

    struct ButtonColour
    {
        juce::TextButton& button;
        juce::uint32 argb;
    };
    for (const auto& c : { ButtonColour { d.getPlayButton(), 0xff2a4858 }, ButtonColour { d.getSpectralButton(), 0xff408060 },
                           ButtonColour { d.getClearAllButton(), 0xff583030 }, ButtonColour { d.getAddCategoryButton(), 0xff404858 },
                           ButtonColour { d.getApplySimilarButton(), 0xff404858 }, ButtonColour { d.getSaveButton(), 0xff285848 },
                           ButtonColour { d.getCancelButton(), 0xff484848 }, ButtonColour { d.getWaveformButton(), 0xff405060 } })
        EXPECT_EQ (c.button.findColour (juce::TextButton::buttonColourId).getARGB(), c.argb) << c.button.getButtonText();

    EXPECT_EQ (d.getSubdivisionCombo().getNumItems(), 8);
    // The item ids are the subdivision values themselves, so the selected id can be used as a
    // number. The binary values come first and the triplets after them, not in order of size.
    const int ids[] = { 4, 8, 16, 32, 3, 6, 12, 24 };
    const char* texts[] = { "1/4", "1/8", "1/16", "1/32", "1/4T", "1/8T", "1/12", "1/16T" };
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (d.getSubdivisionCombo().getItemId (i), ids[i]);
        EXPECT_EQ (d.getSubdivisionCombo().getItemText (i), texts[i]);
    }
    EXPECT_EQ (d.getSubdivisionCombo().getSelectedId(), 16);
    EXPECT_EQ (d.getGridTypeCombo().getText(), "Binary");
    EXPECT_EQ (d.getSwingValueLabel().getText(), "50%");
    EXPECT_TRUE (d.getSwingValueLabel().getFont().isBold());
    EXPECT_EQ (d.getStepTitleLabel().getText(), "Click a waveform column to analyze");
    EXPECT_EQ (d.getPatternNameEditor().getText(), "Loop");
    EXPECT_TRUE (d.getGenreCombo().isTextEditable());
    EXPECT_EQ (d.getGenreCombo().getTextWhenNothingSelected(), "(optional)");
    EXPECT_EQ (d.getCustomGenreEditor().getTextToShowWhenEmpty(), "(optional)");

    EXPECT_TRUE (d.getViewport().isVerticalScrollBarShown()) << "nine rows of 26 are taller than the grid's room";
    EXPECT_TRUE (d.getViewport().isHorizontalScrollBarShown());
    EXPECT_EQ (d.getViewport().getScrollBarThickness(), 12);
    EXPECT_EQ (d.getViewport().getViewedComponent(), &d.getContent());
}

// The combo shows the largest of 16, 32 and 64 that does not exceed the extracted step count: 31
// falls back to 16, 63 to 32, and 128 stays at 64.
TEST_F (PatternPreview, StepsComboFollowsTheExtractedGrid)
{
    const std::pair<int, int> cases[] = { { 16, 16 }, { 31, 16 }, { 32, 32 }, { 63, 32 }, { 64, 64 }, { 128, 64 } };
    for (const auto& [steps, selected] : cases)
        EXPECT_EQ (makeDialog ("x", 2, steps)->getStepsCombo().getSelectedId(), selected) << steps;
}

// Reading down with a margin of 15: the top line ends at 43, the grid runs from 48 to 409, the
// actions start at 414, the grid settings at 454, the panel at 492, the name at 632, the genre at
// 665, the toggles at 698 and the closing buttons at 752. Those end at 788, which leaves 15 of the
// 803. A change to one height moves everything below it.
TEST_F (PatternPreview, LayoutAtSixteenSteps)
{
    auto dialog = makeDialog ("Loop", 1, 16);
    auto& d = *dialog;
    ASSERT_EQ (d.getWidth(), 750);
    EXPECT_EQ (boundsOf (d, "BPM:"), juce::Rectangle<int> (15, 15, 35, 28));
    EXPECT_EQ (d.getBpmEditor().getBounds(), juce::Rectangle<int> (50, 15, 60, 28));
    EXPECT_EQ (d.getGridInfoLabel().getBounds(), juce::Rectangle<int> (115, 15, 150, 28));
    EXPECT_EQ (d.getWaveformButton().getBounds(), juce::Rectangle<int> (412, 15, 85, 28));
    EXPECT_EQ (d.getSpectralViewButton().getBounds(), juce::Rectangle<int> (502, 15, 85, 28));
    // 16 columns of 26 plus 95 are 511, which fits the viewport's 720 without scrolling sideways.
    EXPECT_EQ (d.getContentWidth(), 26 * 16 + 95);
    EXPECT_EQ (d.getContent().getBounds().getHeight(), 26 * 9 + 145);
    // The grid gives the controls below it their room inside the 803: 18 of its 379 scroll.
    EXPECT_EQ (d.getViewport().getBounds(), juce::Rectangle<int> (15, 48, 720, 361));
    EXPECT_TRUE (d.getViewport().isVerticalScrollBarShown());
    EXPECT_EQ (d.getPlayButton().getBounds(), juce::Rectangle<int> (15, 414, 70, 32));
    EXPECT_EQ (d.getSpectralButton().getBounds(), juce::Rectangle<int> (93, 414, 100, 32));
    EXPECT_EQ (d.getClearAllButton().getBounds(), juce::Rectangle<int> (201, 414, 80, 32));
    EXPECT_EQ (d.getAddCategoryButton().getBounds(), juce::Rectangle<int> (296, 414, 130, 32));
    EXPECT_EQ (d.getStepsCombo().getBounds(), juce::Rectangle<int> (60, 454, 60, 28));
    EXPECT_EQ (d.getGridTypeCombo().getBounds(), juce::Rectangle<int> (175, 454, 90, 28));
    EXPECT_EQ (d.getSubdivisionCombo().getBounds(), juce::Rectangle<int> (335, 454, 85, 28));
    EXPECT_EQ (d.getSwingValueLabel().getBounds(), juce::Rectangle<int> (488, 454, 45, 28));
    EXPECT_EQ (d.getAnalysisPanelArea(), juce::Rectangle<int> (15, 492, 720, 130));
    EXPECT_TRUE (d.getStepTitleLabel().getBounds().isEmpty());
    // At the end of the line of actions, clear of the painted panel's bars.
    EXPECT_EQ (d.getApplySimilarButton().getBounds(), juce::Rectangle<int> (615, 419, 120, 22));
    EXPECT_EQ (d.getPatternNameEditor().getBounds(), juce::Rectangle<int> (115, 632, 250, 28));
    EXPECT_EQ (d.getGenreCombo().getBounds(), juce::Rectangle<int> (115, 665, 150, 28));
    EXPECT_EQ (d.getCustomGenreEditor().getBounds(), juce::Rectangle<int> (340, 665, 150, 28));
    // The save toggles take their texts' widths on two lines of 24.
    const auto& toggles = d.getSaveButtons();
    // The width depends on the font, so it is asked from the same kind of helper instead of being
    // written as a number; the next toggle starts 5 pixels after it.
    const auto kickWidth = fonts::toggleWidthFor ("Save KICK", 24);
    EXPECT_EQ (toggles.at (DrumCategory::Kick)->getBounds(), juce::Rectangle<int> (15, 698, kickWidth, 24));
    EXPECT_EQ (toggles.at (DrumCategory::Snare)->getBounds().getTopLeft(), juce::Point<int> (15 + kickWidth + 5, 698));
    EXPECT_EQ (toggles.at (DrumCategory::Discard)->getY(), 727);
    // 53 is two lines of 24 with 5 between them.
    for (const auto& [category, toggle] : toggles)
        EXPECT_TRUE (juce::Rectangle<int> (15, 698, 720, 53).contains (toggle->getBounds())) << (int) category;
    EXPECT_EQ (d.getCancelButton().getBounds(), juce::Rectangle<int> (635, 752, 100, 36));
    EXPECT_EQ (d.getSaveButton().getBounds(), juce::Rectangle<int> (490, 752, 130, 36));

    // Giving up the grid's whole height is not enough at 300. The actions keep their full 32,
    // while the closing buttons at the bottom are left with no height at all.
    d.setSize (750, 300); // too short: the grid goes first, nothing goes below 0
    EXPECT_EQ (d.getViewport().getHeight(), 0);
    EXPECT_EQ (d.getPlayButton().getHeight(), 32);
    EXPECT_EQ (d.getCancelButton().getHeight(), 0);
    EXPECT_GE (d.getApplySimilarButton().getWidth(), 0);
}

// The two view buttons behave like radio buttons: one is always on, and clicking it again must not
// switch it off.
TEST_F (PatternPreview, ViewButtonsClearAllAndSharedSaveToggles)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    click (d.getSpectralViewButton());
    EXPECT_EQ (d.getViewMode(), 1);
    EXPECT_TRUE (d.getSpectralViewButton().getToggleState());
    EXPECT_FALSE (d.getWaveformButton().getToggleState());
    click (d.getSpectralViewButton());
    EXPECT_EQ (d.getViewMode(), 1) << "clicking the shown view keeps it";
    EXPECT_TRUE (d.getSpectralViewButton().getToggleState());
    click (d.getWaveformButton());
    EXPECT_EQ (d.getViewMode(), 0);
    EXPECT_TRUE (d.getWaveformButton().getToggleState());
    EXPECT_FALSE (d.getSpectralViewButton().getToggleState());

    // The added row starts with saveEnabled true and the built-in kick row with false. The first
    // click unticks the shared toggle and sets both to false, the second sets both to true, so
    // from then on they agree.
    d.addCategoryRow (DrumCategory::Kick, "KICK 2", {}, false);
    auto& rows = d.getCategoryRows();
    ASSERT_EQ (rows.size(), 10u);
    EXPECT_EQ (d.getSaveButtons().size(), 9u) << "an added row gets no toggle of its own";
    auto& kickToggle = *d.getSaveButtons().at (DrumCategory::Kick);
    click (kickToggle);
    EXPECT_FALSE (rows[0].saveEnabled);
    EXPECT_FALSE (rows[9].saveEnabled);
    click (kickToggle);
    EXPECT_TRUE (rows[0].saveEnabled);
    EXPECT_TRUE (rows[9].saveEnabled) << "both kick rows follow the one toggle";
    EXPECT_FALSE (rows[1].saveEnabled);

    setSteps (rows[0], { 0, 8 });
    setSteps (rows[9], { 3 });
    click (d.getClearAllButton());
    for (const auto& row : rows)
        EXPECT_EQ (row.steps, std::vector<std::uint8_t> (32, 0)) << row.name;
}

// A name that is blank after trimming is replaced by the source name up to its first dot, so
// "Funk.Break.v2" gives "Funk". For the genre, a custom text that is not blank wins over the
// combo; the result is in lower case.
TEST_F (PatternPreview, SaveAndCloseBuildsTheResult)
{
    struct SaveCase
    {
        const char* label;
        const char* source;
        const char* typedName;
        juce::StringArray genres;
        const char* customGenre;
        const char* patternName;
        const char* genre;
    };
    const SaveCase cases[] = {
        { "typed name trimmed", "Loop", "  My Beat ", { "Hip Hop", "Rock" }, "", "My Beat", "hip hop" },
        { "empty name: source before its first dot", "Funk.Break.v2", "", {}, "", "Funk", "" },
        { "blank name", "Groove", "   ", { "Rock" }, "  Trap Soul ", "Groove", "trap soul" },
        { "no genres and no custom", "Loop", "x", {}, "   ", "x", "" },
    };
    for (const auto& c : cases)
    {
        auto dialog = makeDialog (c.source);
        dialog->setGenres (c.genres);
        dialog->getPatternNameEditor().setText (c.typedName);
        dialog->getCustomGenreEditor().setText (c.customGenre);
        std::vector<bool> closes;
        // Collects the calls, so the check below also catches a callback that runs twice.
        dialog->closeCallback = [&] (bool accepted) { closes.push_back (accepted); };
        dialog->saveAndClose();
        const auto& r = dialog->getResult();
        EXPECT_TRUE (r.accepted) << c.label;
        EXPECT_EQ (r.patternName, c.patternName) << c.label;
        EXPECT_EQ (r.genre, c.genre) << c.label;
        EXPECT_FLOAT_EQ (r.bpm, 120.0f);
        EXPECT_TRUE (r.patterns.empty()) << "all rows empty: nothing to save";
        EXPECT_EQ (closes, std::vector<bool> { true }) << c.label;
    }

    auto dialog = makeDialog();
    dialog->setGenres ({ "Hip Hop" });
    dialog->getGenreCombo().setText ("  Lo Fi ", juce::dontSendNotification);
    dialog->saveAndClose();
    EXPECT_EQ (dialog->getResult().genre, "  lo fi ") << "the combo's text is not trimmed";
}

// What counts on saving is the toggle of the row's category, not saveEnabled: the kick row is
// saved although its flag is false. Rows without hits are left out, and the others keep their row
// order, here 0, 2 and 9.
TEST_F (PatternPreview, SavedPatternsAreTheRowsWithHitsWhoseToggleIsTicked)
{
    auto dialog = makeDialog();
    auto& rows = dialog->getCategoryRows();
    dialog->onAddCategoryResult ({ true, DrumCategory::Snare, "SNARE - GHOST", "GHOST", true, juce::Colour (0xff123456), juce::Uuid() });
    setSteps (rows[0], { 0, 16 });     // KICK, saveEnabled still false
    setSteps (rows[2], { 2, 6, 10 });  // HIHAT
    setSteps (rows[4], { 1 });         // CYMBAL, toggle unticked below
    setSteps (rows[9], { 5 });         // the added snare sub-category
    // Toggles start ticked, so one click unticks it.
    click (*dialog->getSaveButtons().at (DrumCategory::Cymbal));
    ASSERT_FALSE (rows[0].saveEnabled);

    test::LogCapture logs;
    dialog->saveAndClose();
    const auto& patterns = dialog->getResult().patterns;
    ASSERT_EQ (patterns.size(), 3u);
    EXPECT_EQ (patterns[0].name, "KICK");
    EXPECT_EQ (patterns[0].category, DrumCategory::Kick);
    EXPECT_EQ (patterns[0].steps, rows[0].steps);
    EXPECT_EQ (patterns[1].name, "HIHAT");
    EXPECT_EQ (patterns[2].name, "SNARE - GHOST");
    EXPECT_EQ (patterns[2].subName, "GHOST");
    EXPECT_TRUE (patterns[2].isSubcategory);
    EXPECT_EQ (patterns[2].category, DrumCategory::Snare);
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog] Saving pattern: HIHAT with 3 hits"));
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog] Saving pattern: SNARE - GHOST (GHOST) with 1 hits"));

    click (*dialog->getSaveButtons().at (DrumCategory::Snare));
    // The second save builds the list anew. KICK and HIHAT are left, so the count is 2 and not
    // added to the earlier 3.
    dialog->saveAndClose();
    EXPECT_EQ (dialog->getResult().patterns.size(), 2u) << "the snare toggle also covers the snare sub-category";
}

// Cancelling reports false through the callback and leaves the result as it was, with accepted
// still false.
TEST_F (PatternPreview, CancelCallsTheCloseCallbackUnaccepted)
{
    auto dialog = makeDialog();
    std::vector<bool> closes;
    dialog->closeCallback = [&] (bool accepted) { closes.push_back (accepted); };
    click (dialog->getCancelButton());
    EXPECT_EQ (closes, std::vector<bool> { false });
    EXPECT_FALSE (dialog->getResult().accepted);

    closes.clear();
    dialog->closeCallback = nullptr;
    click (dialog->getCancelButton()); // no callback set: nothing happens
    EXPECT_TRUE (closes.empty());
}

TEST_F (PatternPreview, FinishHandsACopyWithTheGivenVerdict)
{
    auto dialog = makeDialog();
    setSteps (dialog->getCategoryRows()[1], { 4 });
    std::vector<Dialog::Result> results;
    // Wired as a host might do it: the close callback passes its verdict on to finish, which calls
    // the receiver with the result. The receiver copies it, so the entries in results do not
    // depend on the dialog.
    dialog->closeCallback = [&] (bool accepted) { dialog->finish (accepted, [&] (const Dialog::Result& r) { results.push_back (r); }); };
    dialog->saveAndClose();
    ASSERT_EQ (results.size(), 1u);
    EXPECT_TRUE (results[0].accepted);
    EXPECT_EQ (results[0].patterns.size(), 1u);
    // The verdict passed in replaces the one stored by the save, but the patterns come along
    // unchanged. A receiver therefore has to look at accepted and not at whether there are
    // patterns.
    dialog->finish (false, [&] (const Dialog::Result& r) { results.push_back (r); });
    ASSERT_EQ (results.size(), 2u);
    EXPECT_FALSE (results[1].accepted);
    EXPECT_EQ (results[1].patterns.size(), 1u);
    dialog->finish (true, {}); // an unset callback is skipped
}

// Added rows use a palette of their own: a kick is 0xffff4444 here, while the built-in row is
// 0xffff0066. A sub-category gets the same colour brightened by 0.2, and added rows start with
// saveEnabled true.
TEST_F (PatternPreview, AddedRowsTakeTheirCategoryColour)
{
    struct AddCase
    {
        DrumCategory category;
        juce::uint32 argb;
    };
    const AddCase cases[] = { { DrumCategory::Kick, 0xffff4444 },  { DrumCategory::Snare, 0xff00ffff },
                              { DrumCategory::HiHat, 0xff44ff44 }, { DrumCategory::Tom, 0xff88ff88 },
                              { DrumCategory::Cymbal, 0xffffcc44 }, { DrumCategory::Perc, 0xffaa88ff },
                              { DrumCategory::Ride, 0xffaaaaaa },  { DrumCategory::Discard, 0xffaaaaaa } };
    auto dialog = makeDialog();
    for (const auto& c : cases)
    {
        for (const bool sub : { false, true })
        {
            // The sub-category name stays empty even when sub is true, and that is what keeps the
            // row out of the custom category store.
            dialog->addCategoryRow (c.category, "ROW", {}, sub);
            const auto& row = dialog->getCategoryRows().back();
            EXPECT_EQ (row.colour, sub ? juce::Colour (c.argb).brighter (0.2f) : juce::Colour (c.argb)) << (int) c.category;
            EXPECT_TRUE (row.saveEnabled);
            EXPECT_EQ (row.isSubcategory, sub);
            EXPECT_EQ (row.steps.size(), 32u);
        }
    }
    EXPECT_TRUE (CustomCategoryManager::getInstance().getCategories().empty())
        << "nothing is stored without a sub-category name";
    EXPECT_EQ (dialog->getSaveButtons().size(), 9u);
    // Nine built-in rows and two for each of the eight cases make 25.
    EXPECT_EQ (dialog->getContent().getHeight(), 26 * 25 + 145) << "the content grows with the rows";
}

// The frequency range, letter and colour follow the row's category, but the stored base category
// is Perc in each case, so the row's own category cannot be read back from the store.
TEST_F (PatternPreview, ANamedSubcategoryRowIsStoredAsAPercCategory)
{
    struct StoreCase
    {
        DrumCategory category;
        float minHz, maxHz;
        const char* letter;
        juce::uint32 argb;
    };
    const StoreCase cases[] = { { DrumCategory::Kick, 20, 250, "KB", 0xffff4444 },     { DrumCategory::Snare, 250, 800, "SN", 0xff00ffff },
                                { DrumCategory::HiHat, 3000, 16000, "HH", 0xff44ff44 }, { DrumCategory::Tom, 100, 500, "TM", 0xff88ff88 },
                                { DrumCategory::Cymbal, 2000, 16000, "CY", 0xffffcc44 }, { DrumCategory::Clap, 500, 3000, "PC", 0xffaaaaaa } };
    for (const auto& c : cases)
    {
        // The store outlives a dialog, so without the reset the list would hold the entries of
        // earlier cases and the size check would fail.
        resetStore();
        auto dialog = makeDialog();
        dialog->addCategoryRow (c.category, "BASE - SUB", "SUB", true);
        // Reads the file and not the manager, which shows that adding the row also saved it.
        const auto parsed = juce::JSON::parse (CustomCategoryManager::getConfigFile());
        const auto list = parsed.getProperty ("categories", {});
        ASSERT_EQ (list.size(), 1) << (int) c.category;
        const auto stored = CustomCategory::fromJson (list[0]);
        EXPECT_EQ (stored.name, "BASE - SUB");
        EXPECT_FLOAT_EQ (stored.minFrequency, c.minHz);
        EXPECT_FLOAT_EQ (stored.maxFrequency, c.maxHz);
        EXPECT_EQ (stored.letter, c.letter);
        EXPECT_EQ (stored.priority, 100);
        EXPECT_EQ (stored.baseCategory, DrumCategory::Perc);
        EXPECT_EQ (stored.color, juce::Colour (c.argb).brighter (0.2f));
        EXPECT_EQ (dialog->getCategoryRows().back().subName, "SUB");
    }
}

// Follows the three kinds of answer from the add dialog: cancelled, a sub-category with or without
// a stored id, and a standard category. The rows and the store are checked separately, since not
// every new row is stored.
TEST_F (PatternPreview, AddCategoryResultsBecomeRows)
{
    auto dialog = makeDialog();
    // The reference is to the dialog's own vector, so it sees rows added later. References to
    // single rows would not survive, because adding can move them in memory.
    auto& rows = dialog->getCategoryRows();
    test::LogCapture logs;

    dialog->onAddCategoryResult ({});
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog] Add Category dialog cancelled"));
    EXPECT_EQ (rows.size(), 9u);

    // A default juce::Uuid is a new random id and not null. A non-null id marks the sub-category
    // as already stored.
    const juce::Uuid storedId;
    dialog->onAddCategoryResult ({ true, DrumCategory::Snare, "SNARE - GHOST", "SNARE - GHOST", true, juce::Colour (0xff33ffff), storedId });
    ASSERT_EQ (rows.size(), 10u);
    EXPECT_EQ (rows[9].colour.getARGB(), 0xff33ffffu);
    EXPECT_EQ (rows[9].subName, "SNARE - GHOST");
    EXPECT_TRUE (rows[9].saveEnabled && rows[9].isSubcategory);
    EXPECT_TRUE (CustomCategoryManager::getInstance().getCategories().empty()) << "a stored sub-category is not stored again";

    // With the null id the row is stored now. The row and the stored entry then differ in colour:
    // the row keeps the chosen 0xff010203, the entry gets the brightened kick colour.
    dialog->onAddCategoryResult ({ true, DrumCategory::Kick, "KICK - DEEP", "DEEP", true, juce::Colour (0xff010203), juce::Uuid::null() });
    EXPECT_EQ (rows[10].colour.getARGB(), 0xff010203u) << "the row shows the dialog's colour";
    const auto stored = CustomCategoryManager::getInstance().getCategoryByName ("KICK - DEEP");
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->color, juce::Colour (0xffff4444).brighter (0.2f));
    EXPECT_EQ (stored->baseCategory, DrumCategory::Perc);

    struct StandardCase
    {
        const char* name;
        juce::uint32 chosen, shown;
    };
    // The name decides the grey, not the category, which is Discard in all four cases. It has to
    // contain DISCARD in capitals: "MY DISCARD PILE" turns grey, while "discard" and "CRASH" keep
    // the chosen colour.
    for (const auto& c : { StandardCase { "DISCARD", 0xff444444, 0xff666666 }, StandardCase { "MY DISCARD PILE", 0xff112233, 0xff666666 },
                           StandardCase { "discard", 0xff112233, 0xff112233 }, StandardCase { "CRASH", 0xff66ff00, 0xff66ff00 } })
    {
        dialog->onAddCategoryResult ({ true, DrumCategory::Discard, c.name, {}, false, juce::Colour (c.chosen), juce::Uuid::null() });
        EXPECT_EQ (rows.back().colour.getARGB(), c.shown) << c.name;
        EXPECT_FALSE (rows.back().isSubcategory);
        EXPECT_TRUE (rows.back().subName.isEmpty());
    }
    // Only "KICK - DEEP" was stored; standard categories are not.
    EXPECT_EQ (CustomCategoryManager::getInstance().getCategories().size(), 1u);
    // 9 built-in rows, 2 sub-categories and 4 standard ones make 15.
    EXPECT_EQ (dialog->getContent().getHeight(), 26 * 15 + 145);
}

// Comparing addresses proves that no copy was made. The dialog shares ownership of a const buffer,
// so a long loop costs no extra memory and cannot be changed through it.
TEST_F (PatternPreview, TheLoopIsSharedNotCopied)
{
    const auto loop = std::make_shared<const juce::AudioBuffer<float>> (test::makeLoopAudio (rate, 4.0f));
    const PatternPreviewDialog dialog (nullptr, test::makeExtraction(), "Shared", loop, rate);
    EXPECT_EQ (&dialog.getSourceAudio(), loop.get());
    EXPECT_FLOAT_EQ (dialog.getDurationSeconds(), 4.0f);
}

// A null loop is accepted and counts as 0 s long, whatever the extraction holds. The extra pump
// gives a window time to appear, so that finding none means none was opened.
TEST_F (PatternPreview, SpectralDoesNothingWithoutSamples)
{
    auto dialog = std::make_unique<PatternPreviewDialog> (nullptr, test::makeExtraction(), "Empty", nullptr, rate);
    EXPECT_EQ (dialog->getDurationSeconds(), 0.0f);
    click (dialog->getSpectralButton());
    test::pumpMessages (20);
    EXPECT_EQ (test::findDesktopWindow<juce::DialogWindow> ("Spectral Separate"), nullptr);
}

} // namespace
} // namespace tx5
