/*
 * Describes a tree of live JUCE components for a colour tool: as flat records, as lists of
 * editable colour ids, and as a JSON object of the colours set on them. Both tree walks share one
 * shape, depth first with one component and its subtree left out, and convert bounds to the page's
 * coordinates. Which ids belong to which class comes from two constant tables whose rows are
 * matched by dynamic_cast, so a derived widget picks up the rows of its bases. Nothing is cached
 * between calls apart from those tables, so results describe the tree at the moment of the call.
 */
#include "editor/colours/ColourInspector.h"

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <typeinfo>

namespace tx5
{

namespace
{
// The name is a borrowed pointer, so it must outlive the tables; the string literals used here do.
struct NamedId
{
    const char* name;
    int colourId;
};

// One table row: the ids apply to a component when the predicate returns true. Several rows can
// match the same component.
struct ClassColours
{
    std::function<bool (const juce::Component&)> isInstance;
    std::vector<NamedId> ids;
};

// Casting a pointer rather than a reference makes a mismatch yield null instead of throwing.
// Subclasses of Class count as matches.
template <typename Class>
bool isA (const juce::Component& component)
{
    return dynamic_cast<const Class*> (&component) != nullptr;
}

// The ids offered for editing. Rows may overlap: a DocumentWindow is also a ResizableWindow, so it
// gets both "Window: Background" and "Window: Title Text". Row order is the order in which the
// entries are listed.
const std::vector<ClassColours>& namedColourIds()
{
    static const std::vector<ClassColours> table {
        { isA<juce::Label>,
          { { "Label: Text", juce::Label::textColourId },
            { "Label: Background", juce::Label::backgroundColourId },
            { "Label: Outline", juce::Label::outlineColourId } } },
        { isA<juce::TextButton>,
          { { "Button: Background", juce::TextButton::buttonColourId },
            { "Button: Background (On)", juce::TextButton::buttonOnColourId },
            { "Button: Text (Off)", juce::TextButton::textColourOffId },
            { "Button: Text (On)", juce::TextButton::textColourOnId } } },
        { isA<juce::Slider>,
          { { "Slider: Background", juce::Slider::backgroundColourId },
            { "Slider: Thumb", juce::Slider::thumbColourId },
            { "Slider: Track", juce::Slider::trackColourId },
            { "Slider: TextBox BG", juce::Slider::textBoxBackgroundColourId },
            { "Slider: TextBox Text", juce::Slider::textBoxTextColourId },
            { "Slider: TextBox Outline", juce::Slider::textBoxOutlineColourId } } },
        { isA<juce::ComboBox>,
          { { "ComboBox: Background", juce::ComboBox::backgroundColourId },
            { "ComboBox: Text", juce::ComboBox::textColourId },
            { "ComboBox: Outline", juce::ComboBox::outlineColourId },
            { "ComboBox: Arrow", juce::ComboBox::arrowColourId } } },
        { isA<juce::TextEditor>,
          { { "TextEditor: Background", juce::TextEditor::backgroundColourId },
            { "TextEditor: Text", juce::TextEditor::textColourId },
            { "TextEditor: Highlight BG", juce::TextEditor::highlightColourId },
            { "TextEditor: Highlight Text", juce::TextEditor::highlightedTextColourId },
            { "TextEditor: Outline", juce::TextEditor::outlineColourId },
            { "TextEditor: Focused Outline", juce::TextEditor::focusedOutlineColourId },
            { "TextEditor: Shadow", juce::TextEditor::shadowColourId } } },
        { isA<juce::ToggleButton>, { { "ToggleButton: Text", juce::ToggleButton::textColourId } } },
        { isA<juce::ScrollBar>, { { "ScrollBar: Thumb", juce::ScrollBar::thumbColourId } } },
        { isA<juce::TooltipWindow>,
          { { "Tooltip: Background", juce::TooltipWindow::backgroundColourId },
            { "Tooltip: Text", juce::TooltipWindow::textColourId },
            { "Tooltip: Outline", juce::TooltipWindow::outlineColourId } } },
        { isA<juce::ResizableWindow>, { { "Window: Background", juce::ResizableWindow::backgroundColourId } } },
        { isA<juce::DocumentWindow>, { { "Window: Title Text", juce::DocumentWindow::textColourId } } },
    };
    return table;
}

// The colours the export writes, by class; only those set on the component itself.
const std::vector<ClassColours>& exportedColourIds()
{
    // These names become property keys beside "class", "name" and the bounds. The class prefix
    // keeps them apart; two equal keys on one component would leave just the later value, as
    // setProperty overwrites.
    static const std::vector<ClassColours> table {
        { isA<juce::Label>,
          { { "Label::textColourId", juce::Label::textColourId },
            { "Label::backgroundColourId", juce::Label::backgroundColourId },
            { "Label::outlineColourId", juce::Label::outlineColourId } } },
        { isA<juce::TextButton>,
          { { "TextButton::buttonColourId", juce::TextButton::buttonColourId },
            { "TextButton::buttonOnColourId", juce::TextButton::buttonOnColourId },
            { "TextButton::textColourOffId", juce::TextButton::textColourOffId },
            { "TextButton::textColourOnId", juce::TextButton::textColourOnId } } },
        { isA<juce::Slider>,
          { { "Slider::backgroundColourId", juce::Slider::backgroundColourId },
            { "Slider::thumbColourId", juce::Slider::thumbColourId },
            { "Slider::trackColourId", juce::Slider::trackColourId },
            { "Slider::textBoxBackgroundColourId", juce::Slider::textBoxBackgroundColourId },
            { "Slider::textBoxTextColourId", juce::Slider::textBoxTextColourId },
            { "Slider::textBoxOutlineColourId", juce::Slider::textBoxOutlineColourId } } },
    };
    return table;
}

// The plain ids a component may carry of its own, checked by the tool.
constexpr int highestPlainColourId = 255;

// Builds the export entry of one component. Bounds are relative to the page, not to the parent: a
// child at (5, 5) inside a panel at (10, 20) is written as x 15, y 25.
juce::var componentObject (juce::Component& page, juce::Component& component)
{
    // Reference counted; the var returned at the end takes ownership, so this must not be deleted
    // by hand.
    auto* object = new juce::DynamicObject();
    const auto bounds = page.getLocalArea (&component, component.getLocalBounds());
    object->setProperty ("class", demangledClassName (component));
    object->setProperty ("name", component.getName());
    object->setProperty ("x", bounds.getX());
    object->setProperty ("y", bounds.getY());
    object->setProperty ("w", bounds.getWidth());
    object->setProperty ("h", bounds.getHeight());
    // Colours that come from the look-and-feel are left out, as isColourSpecified looks at the
    // component alone. Values are eight hex digits with alpha first, so opaque red is "FFFF0000".
    for (const auto& entry : exportedColourIds())
        if (entry.isInstance (component))
            for (const auto& id : entry.ids)
                if (component.isColourSpecified (id.colourId))
                    object->setProperty (id.name, component.findColour (id.colourId).toDisplayString (true).toUpperCase());
    return juce::var (object);
}

// Adds the component, then its descendants, to one flat array; the nesting itself is not recorded.
// The skip test applies to children, so the component the walk starts from is written in any case.
void appendComponentObjects (juce::Component& page, juce::Component& component, const juce::Component* skip,
                             juce::Array<juce::var>& objects)
{
    objects.add (componentObject (page, component));
    for (auto* child : component.getChildren())
        if (child != nullptr && child != skip)
            appendComponentObjects (page, *child, skip, objects);
}
} // namespace

juce::String demangledClassName (const juce::Component& component)
{
    // Component is polymorphic, so typeid on the reference gives the run-time class rather than
    // juce::Component.
    const char* mangled = typeid (component).name();
    int status = 0;
    // The demangler allocates its result with malloc, so the pointer is released with free instead
    // of delete.
    std::unique_ptr<char, decltype (&std::free)> demangled (abi::__cxa_demangle (mangled, nullptr, nullptr, &status),
                                                            &std::free);
    // The text is copied into the String before the buffer is freed. When demangling fails, the
    // mangled name is returned, so the result is still usable as a label.
    return status == 0 && demangled != nullptr ? juce::String (demangled.get()) : juce::String (mangled);
}

// The parent itself gets no record, unlike in the export walk, where the starting component is
// included.
void appendUiElementRecords (juce::Component& page, juce::Component& parent, const juce::Component* skip,
                             std::vector<UiElementRecord>& records)
{
    for (auto* child : parent.getChildren())
    {
        if (child == nullptr || child == skip)
            continue;
        const auto name = child->getName();
        // The bounds are a snapshot and do not follow later moves, while the component pointer
        // turns null once the widget is deleted. Widgets without a name are labelled with their
        // class.
        records.push_back ({ child, page.getLocalArea (child, child->getLocalBounds()),
                             name.isNotEmpty() ? name : demangledClassName (*child) });
        appendUiElementRecords (page, *child, skip, records);
    }
}

// Two passes: ids from 0 to 255 that are set on the component, then the table's ids, which are
// offered whether or not they are set.
std::vector<ColourIdEntry> getColourIdsForComponent (const juce::Component& component)
{
    std::vector<ColourIdEntry> entries;
    for (int id = 0; id <= highestPlainColourId; ++id)
        if (component.isColourSpecified (id))
            entries.push_back ({ id, "Detected: ColourId " + juce::String (id) });

    // Searches what has been collected so far, through the reference, so an id is listed once even
    // if two matching rows share it. An id found by the first pass keeps its "Detected" name.
    const auto listed = [&entries] (int id)
    {
        for (const auto& entry : entries)
            if (entry.colourId == id)
                return true;
        return false;
    };
    for (const auto& entry : namedColourIds())
        if (entry.isInstance (component))
            for (const auto& id : entry.ids)
                if (! listed (id.colourId))
                    entries.push_back ({ id.colourId, id.name });
    return entries;
}

// The tests run in order and the first match wins. A DocumentWindow therefore gets the
// ResizableWindow background, not its title text colour.
int mainColourIdFor (const juce::Component& component)
{
    if (isA<juce::Label> (component))
        return juce::Label::textColourId;
    if (isA<juce::TextButton> (component))
        return juce::TextButton::buttonColourId;
    if (isA<juce::Slider> (component))
        return juce::Slider::thumbColourId;
    if (isA<juce::ComboBox> (component))
        return juce::ComboBox::backgroundColourId;
    if (isA<juce::TextEditor> (component))
        return juce::TextEditor::backgroundColourId;
    if (isA<juce::ToggleButton> (component))
        return juce::ToggleButton::textColourId;
    if (isA<juce::ScrollBar> (component))
        return juce::ScrollBar::thumbColourId;
    if (isA<juce::ResizableWindow> (component))
        return juce::ResizableWindow::backgroundColourId;
    // For classes without a main id, the lowest plain id that is set is taken: with 7 and 12 set,
    // the result is 7.
    for (int id = 0; id <= highestPlainColourId; ++id)
        if (component.isColourSpecified (id))
            return id;
    return 0;
}

// The page is the first entry, at x 0 and y 0, followed by its descendants. The tree is read
// during the call, so later colour changes need a new export.
juce::var buildUiColoursExport (juce::Component& page, const juce::Component* skip)
{
    juce::Array<juce::var> components;
    appendComponentObjects (page, page, skip, components);

    auto* root = new juce::DynamicObject();
    root->setProperty ("page", "WaveEditor");
    root->setProperty ("timestamp", juce::Time::getCurrentTime().toISO8601 (true));
    root->setProperty ("components", components);
    return juce::var (root);
}

// Just builds the path; the file is neither created nor checked here.
juce::File uiColoursExportFile()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("wave_editor_ui_colours.json");
}

bool writeUiColoursJson (const juce::var& exported, const juce::File& file)
{
    // The toolkit's writer on one line, at most 15 decimal places.
    const auto text = juce::JSON::toString (exported, true, 15);
    // The two false flags select UTF-8 without a byte order mark. JUCE writes a temporary file
    // first and then moves it over the target, so a failed write does not leave a half-written
    // export.
    return file.replaceWithText (text, false, false, "\r\n");
}

} // namespace tx5
