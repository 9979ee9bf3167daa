/*
 * Builds small JUCE component trees in memory and checks how they are described: which colour ids
 * a component offers, which one counts as its main colour, and what is recorded or exported for a
 * whole tree. The lookups are tested on single widgets, while the walks are tested on a page with
 * nested children and an overlay that must be left out together with its child. The export tests
 * share a fixture tree and go on from the built value to a file on disk, which is read back as raw
 * bytes and then parsed as JSON. Results are compared by position, so the order in which children
 * are added matters.
 */
#include "editor/colours/ColourInspector.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// Keeps the entries' order, so comparing the result with a list checks the sequence as well as the
// contents.
std::vector<juce::String> names (const std::vector<ColourIdEntry>& entries)
{
    std::vector<juce::String> kept;
    for (const auto& entry : entries)
        kept.push_back (entry.name);
    return kept;
}

TEST (ColourInspector, ColourIdsListThoseSetOnTheComponentFirstThenEachClassOfIt)
{
    juce::Component plain;
    EXPECT_TRUE (getColourIdsForComponent (plain).empty());

    juce::Label label;
    // Id 5 belongs to no named Label entry, so it comes back under a "Detected" name made from its
    // number, ahead of the named ones.
    label.setColour (5, juce::Colours::red);
    label.setColour (juce::Label::textColourId, juce::Colours::blue); // named: listed once, in its place
    const auto entries = getColourIdsForComponent (label);
    EXPECT_EQ (names (entries), (std::vector<juce::String> { "Detected: ColourId 5", "Label: Text", "Label: Background",
                                                             "Label: Outline" }));
    EXPECT_EQ (entries[0].colourId, 5);
    EXPECT_EQ (entries[1].colourId, 0x1000281);

    // Inherited colours do not count as set on the child.
    juce::Component parent;
    juce::Component child;
    parent.addChildComponent (child);
    parent.setColour (7, juce::Colours::green);
    EXPECT_TRUE (getColourIdsForComponent (child).empty());

    // The last argument keeps the window off the desktop, so no native window is opened. The
    // constructor sets the background colour itself, yet no "Detected" entry may appear, because
    // that id is already named.
    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);
    EXPECT_EQ (names (getColourIdsForComponent (window)),
               (std::vector<juce::String> { "Window: Background", "Window: Title Text" }));

    juce::ToggleButton toggle;
    EXPECT_EQ (names (getColourIdsForComponent (toggle)), (std::vector<juce::String> { "ToggleButton: Text" }));
    juce::TextButton button;
    // Only the counts are checked here and for the slider, so renaming or reordering these entries
    // would not fail this test.
    EXPECT_EQ (getColourIdsForComponent (button).size(), 4u);
    juce::Slider slider;
    EXPECT_EQ (getColourIdsForComponent (slider).size(), 6u);
}

TEST (ColourInspector, MainColourIdIsTheFirstMatchingClassElseTheSmallestOwnId)
{
    juce::Label label;
    juce::TextButton button;
    juce::Slider slider;
    juce::ComboBox combo;
    juce::TextEditor editor;
    juce::ToggleButton toggle;
    juce::ScrollBar scrollBar (true);
    juce::DocumentWindow window ("w", juce::Colours::black, 0, false);
    juce::Component none;
    juce::Component own;
    // The larger id is set first, so the expected 3 shows that the smallest id wins, not the
    // earliest one set.
    own.setColour (9, juce::Colours::red);
    own.setColour (3, juce::Colours::red);

    // Pointers are held because components cannot be copied. A component with no matching class
    // and no colour of its own gives 0.
    const std::pair<juce::Component*, int> cases[] = {
        { &label, juce::Label::textColourId },
        { &button, juce::TextButton::buttonColourId },
        { &slider, juce::Slider::thumbColourId },
        { &combo, juce::ComboBox::backgroundColourId },
        { &editor, juce::TextEditor::backgroundColourId },
        { &toggle, juce::ToggleButton::textColourId },
        { &scrollBar, juce::ScrollBar::thumbColourId },
        { &window, juce::ResizableWindow::backgroundColourId },
        { &none, 0 },
        { &own, 3 },
    };
    for (const auto& [component, id] : cases)
        EXPECT_EQ (mainColourIdFor (*component), id) << demangledClassName (*component);
}

TEST (ColourInspector, RecordsAndClassNamesWalkDepthFirstAndSkipTheOverlay)
{
    juce::Component page;
    page.setBounds (0, 0, 400, 300);
    juce::Component group;
    group.setName ("group");
    group.setBounds (10, 20, 200, 100);
    juce::Label label;
    label.setBounds (5, 6, 50, 20);
    juce::Component overlay;
    juce::Label underOverlay;
    juce::TextButton last ("last");
    // addChildComponent neither takes ownership nor makes the child visible, so the records
    // expected below also show that hidden components are walked.
    page.addChildComponent (group);
    group.addChildComponent (label);
    page.addChildComponent (overlay);
    overlay.addChildComponent (underOverlay);
    page.addChildComponent (last);
    last.setBounds (300, 200, 40, 20);

    std::vector<UiElementRecord> records;
    appendUiElementRecords (page, page, &overlay, records);
    // The page itself gets no record. Skipping the overlay drops its child too, but the walk still
    // goes on to the sibling added after it.
    ASSERT_EQ (records.size(), 3u);
    EXPECT_EQ (records[0].label, "group");
    EXPECT_EQ (records[1].label, "juce::Label"); // no name: the demangled class
    // Bounds are relative to the page: the group's (10, 20) plus the label's (5, 6) gives (15,
    // 26), with the size unchanged.
    EXPECT_EQ (records[1].bounds, juce::Rectangle<int> (15, 26, 50, 20));
    EXPECT_EQ (records[2].label, "last");

    // A widget that goes leaves a record whose pointer is null.
    {
        std::vector<UiElementRecord> kept;
        auto temporary = std::make_unique<juce::Label>();
        // Added last, so its record is the one at the back. Deleting the label also detaches it
        // from the page.
        page.addChildComponent (*temporary);
        appendUiElementRecords (page, page, &overlay, kept);
        temporary.reset();
        EXPECT_EQ (kept.back().component.getComponent(), nullptr);
    }
}

// Sets up a fresh tree for each test, so colours set in one cannot reach another. Depth first, the
// export order is page 0, panel 1, slider 2, label 3, and the tests index by these positions;
// adding or moving a child in SetUp shifts them.
class ColourExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page.setBounds (0, 0, 500, 400);
        panel.setBounds (20, 30, 300, 200);
        slider.setBounds (10, 10, 100, 20);
        // The text box is also a child component, which a depth-first walk would meet between the
        // slider and the label.
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0); // its text box sets colours of its own
        label.setBounds (5, 50, 80, 20);
        page.addChildComponent (panel);
        panel.addChildComponent (slider);
        label.setName ("label");
        page.addChildComponent (label);
        page.addChildComponent (overlay);
        overlay.addChildComponent (hidden);
    }

    juce::Component page;
    juce::Component panel;
    juce::Slider slider;
    juce::Label label;
    juce::Component overlay;
    juce::Label hidden;
};

TEST_F (ColourExportTest, WithoutOwnColoursEveryObjectHoldsOnlyItsPlace)
{
    const auto exported = buildUiColoursExport (page, &overlay);
    EXPECT_EQ (exported["page"].toString(), "WaveEditor");
    auto* components = exported["components"].getArray();
    // getArray returns null when the value is not an array, so the test must stop here before
    // using the pointer.
    ASSERT_NE (components, nullptr);
    ASSERT_EQ (components->size(), 4); // page, panel, slider, label: the overlay and its child are left out
    EXPECT_EQ (components->getReference (3)["name"].toString(), "label");

    // StringArray equality depends on order, so this fixes the sequence of the keys too, and a
    // stray colour key would fail it.
    const juce::StringArray keys { "class", "name", "x", "y", "w", "h" };
    for (const auto& object : *components)
    {
        juce::StringArray seen;
        for (const auto& property : object.getDynamicObject()->getProperties())
            seen.add (property.name.toString());
        EXPECT_EQ (seen, keys);
    }
    const auto& first = components->getReference (0);
    EXPECT_EQ (first["class"].toString(), "juce::Component");
    EXPECT_EQ ((int) first["x"], 0);
    EXPECT_EQ ((int) first["y"], 0);
    EXPECT_EQ ((int) first["w"], 500);
    const auto& sliderObject = components->getReference (2);
    EXPECT_EQ (sliderObject["class"].toString(), "juce::Slider");
    // The panel's (20, 30) plus the slider's (10, 10) gives (30, 40) on the page.
    EXPECT_EQ ((int) sliderObject["x"], 30);
    EXPECT_EQ ((int) sliderObject["y"], 40);

    // ISO 8601 with dividers and milliseconds, then the offset.
    const auto stamp = exported["timestamp"].toString();
    // Ten date characters put the T at index 10, eight time characters put the point at 19, and
    // three millisecond digits leave the offset at 23.
    EXPECT_EQ (stamp.substring (10, 11), "T");
    EXPECT_EQ (stamp.substring (19, 20), ".");
    EXPECT_TRUE (stamp.endsWith ("Z") || stamp.substring (23, 24) == "+" || stamp.substring (23, 24) == "-") << stamp;
}

TEST_F (ColourExportTest, OwnColoursAreWrittenAsUpperCaseArgbOnlyForTheListedKeys)
{
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff00ffff));
    slider.setColour (juce::Slider::trackColourId, juce::Colour (0x80a1b2c3));
    slider.setColour (5, juce::Colours::red); // not a listed key
    // A zero alpha must still be written with its leading zeros, giving eight digits.
    label.setColour (juce::Label::outlineColourId, juce::Colour (0x0012abef));

    const auto file = test::makeTempFolder ("export").getChildFile ("wave_editor_ui_colours.json");
    // A juce::FileOutputStream opened on an existing file starts at its end, so without clearing
    // the file first the old text would stay in front.
    file.replaceWithText (juce::String::repeatedString ("old ", 5000)); // replaced, never appended to
    ASSERT_TRUE (writeUiColoursJson (buildUiColoursExport (page, &overlay), file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_FALSE (text.startsWith ("old"));
    // The cast matters where char is signed: the byte would otherwise compare as a negative number
    // and never equal 0xef.
    EXPECT_NE ((unsigned char) bytes[0], 0xef); // no byte-order mark
    // Once the CRLF pairs are removed, any line feed left over was written without its carriage
    // return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto parsed = juce::JSON::parse (text);
    auto* components = parsed["components"].getArray();
    ASSERT_NE (components, nullptr);
    const auto& sliderObject = components->getReference (2);
    EXPECT_EQ (sliderObject["Slider::thumbColourId"].toString(), "FF00FFFF");
    EXPECT_EQ (sliderObject["Slider::trackColourId"].toString(), "80A1B2C3");
    EXPECT_FALSE (sliderObject.hasProperty ("Slider::backgroundColourId"));
    // Six place keys plus the two listed colours make eight, so id 5 was not written under some
    // other key.
    EXPECT_EQ (sliderObject.getDynamicObject()->getProperties().size(), 8);
    EXPECT_EQ (components->getReference (3)["Label::outlineColourId"].toString(), "0012ABEF");
}

TEST_F (ColourExportTest, AnUnwritableFileIsReported)
{
    const auto blocked = test::makeTempFolder ("blocked").getChildFile ("wave_editor_ui_colours.json");
    ASSERT_TRUE (blocked.createDirectory()); // a folder that holds a file, where the export should go
    // An empty folder could be removed by a plain delete and the export written in its place; the
    // file inside prevents that.
    ASSERT_TRUE (blocked.getChildFile ("inside.txt").replaceWithText ("x"));
    EXPECT_FALSE (writeUiColoursJson (buildUiColoursExport (page, &overlay), blocked));
}

} // namespace
} // namespace tx5
