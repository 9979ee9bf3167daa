/*
 * Measures laid-out JUCE components and reports overflow, overlap, cut text and blocked clicks as
 * gtest expectations, which carry on after a failure so that one run can show several. controlsOf
 * walks a page and returns borrowed pointers in the form that expectInside, expectApart and
 * expectTextsFit take. Positions are compared after conversion to one common frame. Text checks go
 * through textFitOf, which asks the look-and-feel the control has at that moment, so the one in
 * force during a check decides its outcome.
 */
#include "support/LayoutChecks.h"

#include "core/Fonts.h"

#include <gtest/gtest.h>

#include <functional>

namespace tx5::test
{

ProgramLookAndFeel::ProgramLookAndFeel()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel_);
}

ProgramLookAndFeel::~ProgramLookAndFeel()
{
    // Null brings back JUCE's own default while lookAndFeel_ still exists, as members are
    // destroyed only after this body has run.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::Rectangle<int> boundsIn (const juce::Component& control, const juce::Component& ancestor)
{
    return ancestor.getLocalArea (&control, control.getLocalBounds());
}

juce::String describe (const juce::Component& control)
{
    juce::String name = control.getName();
    if (auto* button = dynamic_cast<const juce::Button*> (&control))
        name = button->getButtonText();
    else if (auto* label = dynamic_cast<const juce::Label*> (&control))
        name = label->getText();
    else if (auto* combo = dynamic_cast<const juce::ComboBox*> (&control))
        name = "combo '" + combo->getText() + "'";
    return "'" + name + "' " + control.getBounds().toString();
}

namespace
{
bool showing (const juce::Component& control, const juce::Component& frame)
{
    // A control inside a hidden parent does not show even if its own flag is set. The walk stops
    // before the frame, so a frame that is itself hidden does not matter.
    for (auto* c = &control; c != nullptr && c != &frame; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

float labelRoom (const juce::Label& label)
{
    const auto border = label.getBorderSize();
    return (float) (label.getWidth() - border.getLeftAndRight());
}
} // namespace

void expectInside (const juce::Component& frame, juce::Rectangle<int> area,
                   const std::vector<const juce::Component*>& controls)
{
    for (auto* control : controls)
    {
        if (! showing (*control, frame))
            continue;
        const auto bounds = boundsIn (*control, frame);
        EXPECT_FALSE (bounds.isEmpty()) << describe (*control).toStdString() << " has no room";
        EXPECT_TRUE (area.contains (bounds))
            << describe (*control).toStdString() << " at " << bounds.toString().toStdString() << " leaves "
            << area.toString().toStdString();
        if (auto* parent = control->getParentComponent())
        {
            // A separate check from the one against the area: a parent clips its children, so a
            // control can lie within the area and still be cut by a smaller panel around it.
            EXPECT_TRUE (parent->getLocalBounds().contains (control->getBounds()))
                << describe (*control).toStdString() << " leaves its parent " << parent->getLocalBounds().toString().toStdString();
        }
    }
}

void expectApart (const juce::Component& frame, const std::vector<const juce::Component*>& controls)
{
    // Starting j after i compares each pair once and never a control with itself. Bounds that only
    // touch pass: x from 0 to 10 beside x from 10 to 20 do not intersect.
    for (size_t i = 0; i < controls.size(); ++i)
        for (size_t j = i + 1; j < controls.size(); ++j)
        {
            if (! showing (*controls[i], frame) || ! showing (*controls[j], frame))
                continue;
            const auto a = boundsIn (*controls[i], frame), b = boundsIn (*controls[j], frame);
            EXPECT_FALSE (a.intersects (b)) << describe (*controls[i]).toStdString() << " covers "
                                            << describe (*controls[j]).toStdString();
        }
}

TextFit textFitOf (const juce::Component& control)
{
    auto& lf = const_cast<juce::Component&> (control).getLookAndFeel();
    if (auto* toggle = dynamic_cast<const juce::ToggleButton*> (&control))
    {
        // As LookAndFeel_V4 draws it: a tick box of 1.1 x the font, 10 px gap, 2 px at the right.
        const float fontSize = juce::jmin (15.0f, (float) toggle->getHeight() * 0.75f);
        // For a toggle 100 wide and 16 high the font is 12, the tick box rounds 13.2 to 13, and
        // 100 - 13 - 12 leaves 75 px. The heights stay 0, so the height check passes.
        return { toggle->getButtonText(), juce::Font (fontSize).getStringWidthFloat (toggle->getButtonText()),
                 (float) toggle->getWidth() - (float) juce::roundToInt (fontSize * 1.1f) - 12.0f };
    }
    if (auto* button = dynamic_cast<const juce::TextButton*> (&control))
    {
        auto& b = const_cast<juce::TextButton&> (*button);
        // Under the program's look-and-feel the whole button width counts as room, and the text
        // height is checked too; the branch below leaves an indent on both sides instead.
        if (dynamic_cast<Tx5LookAndFeel*> (&lf) != nullptr)
            return { button->getButtonText(), fonts::buttonText().getStringWidthFloat (button->getButtonText()),
                     (float) button->getWidth(), fonts::buttonTextHeight, (float) button->getHeight() };
        const auto font = lf.getTextButtonFont (b, button->getHeight());
        const int corner = juce::jmin (button->getHeight(), button->getWidth()) / 2;
        // With a font 15 high on an 80 x 24 button, the choice is between 9 and 2 + 12 / 2 = 8.
        // The smaller indent, 8, leaves 80 - 16 = 64 px.
        const int indent = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + corner / 2);
        return { button->getButtonText(), font.getStringWidthFloat (button->getButtonText()),
                 (float) (button->getWidth() - 2 * indent) };
    }
    if (auto* label = dynamic_cast<const juce::Label*> (&control))
    {
        const auto font = lf.getLabelFont (const_cast<juce::Label&> (*label));
        return { label->getText(), font.getStringWidthFloat (label->getText()), labelRoom (*label), font.getHeight(),
                 (float) label->getHeight() };
    }
    // The text is drawn by a label inside the combo box, so that label's font and width count, not
    // those of the whole box.
    if (auto* combo = dynamic_cast<const juce::ComboBox*> (&control))
        for (auto* child : combo->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return { combo->getText(), label->getFont().getStringWidthFloat (combo->getText()), labelRoom (*label) };
    // Any other kind of control gets zero sizes and an empty text, which expectTextsFit accepts.
    return {};
}

void expectTextsFit (const std::vector<const juce::Component*>& controls, Narrowing narrowing)
{
    for (auto* control : controls)
    {
        // Only the control's own flag is looked at here; a hidden parent does not exempt it,
        // unlike in expectInside and expectApart.
        if (! control->isVisible())
            continue;
        auto fit = textFitOf (*control);
        if (narrowing == Narrowing::asDrawn)
        {
            // Narrowing shrinks the width only, never the height. A label with a minimum scale of
            // 0.8 and a text of 110 px needs 88 px, so it fits in 90. A label whose minimum is 0
            // keeps the default factor, as do the other controls.
            auto scale = juce::Font::getDefaultMinimumHorizontalScaleFactor();
            if (auto* label = dynamic_cast<const juce::Label*> (control); label != nullptr && label->getMinimumHorizontalScale() > 0.0f)
                scale = label->getMinimumHorizontalScale();
            fit.textWidth *= scale;
        }
        EXPECT_LE (fit.textWidth, fit.room + 0.5f)
            << "'" << fit.text.toStdString() << "' needs " << fit.textWidth << " px, " << describe (*control).toStdString()
            << " gives " << fit.room;
        // An empty label still reports its font's height, which would fail in a low label that
        // draws nothing.
        if (fit.text.isNotEmpty())
        {
            EXPECT_LE (fit.textHeight, fit.roomHeight + 0.5f)
                << "'" << fit.text.toStdString() << "' is " << fit.textHeight << " px high, " << describe (*control).toStdString()
                << " gives " << fit.roomHeight;
        }
    }
}

std::vector<const juce::Component*> controlsOf (const juce::Component& page)
{
    std::vector<const juce::Component*> controls;
    // A std::function, since the lambda has to call itself by name.
    std::function<void (const juce::Component&)> visit = [&] (const juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Skips children that lie wholly left of or above their parent. One that lies beyond
            // the right or bottom edge is kept, so that expectInside can report it.
            if (! child->isVisible() || child->getBounds().isEmpty() || child->getRight() <= 0 || child->getBottom() <= 0)
                continue;
            const bool control = dynamic_cast<const juce::Button*> (child) != nullptr || dynamic_cast<const juce::Label*> (child) != nullptr
                                 || dynamic_cast<const juce::Slider*> (child) != nullptr
                                 || dynamic_cast<const juce::ComboBox*> (child) != nullptr
                                 || dynamic_cast<const juce::TextEditor*> (child) != nullptr
                                 || dynamic_cast<const juce::ProgressBar*> (child) != nullptr
                                 || dynamic_cast<const juce::ListBox*> (child) != nullptr
                                 || dynamic_cast<const juce::TreeView*> (child) != nullptr
                                 || dynamic_cast<const juce::Viewport*> (child) != nullptr;
            // The walk does not go below a control, so the label inside a combo box is not listed
            // as a second control that overlaps it.
            if (control)
                controls.push_back (child);
            else
                visit (*child);
        }
    };
    visit (page);
    return controls;
}

void expectWholeText (juce::GlyphArrangement glyphs, const juce::String& text)
{
    // White space is left out on both sides, as a layout need not keep a glyph for it: "Save as"
    // must show 6 glyphs. Only plain spaces are taken out of the text, so it is expected to hold
    // no tabs or line breaks.
    int shown = 0;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        shown += glyphs.getGlyph (i).isWhitespace() ? 0 : 1;
    EXPECT_EQ (shown, text.removeCharacters (" ").length()) << "'" << text.toStdString() << "' is cut";
}

void expectReachable (juce::Component& top, const juce::Component& control)
{
    if (! showing (control, top))
        return;
    const auto centre = boundsIn (control, top).getCentre();
    auto* hit = top.getComponentAt (centre);
    // getComponentAt gives the topmost component at that point, so anything lying over the control
    // is found instead. A hit on a descendant counts, as with the label that fills a combo box.
    const bool reached = hit == &control || (hit != nullptr && control.isParentOf (hit));
    EXPECT_TRUE (reached) << describe (control).toStdString() << ": a click at " << centre.toString().toStdString()
                          << " lands on '" << (hit != nullptr ? hit->getName().toStdString() : std::string ("nothing"))
                          << "'";
}

void expectWholeTextShown (juce::TextEditor& editor)
{
    // Has to come before the bounds are read, because moving the caret may scroll the text. The
    // editor keeps this caret position afterwards.
    editor.moveCaretToEnd();
    const auto text = editor.getText();
    const auto inside = editor.getBorder().subtractedFrom (editor.getLocalBounds());
    const auto laidOut = editor.getTextBounds ({ 0, text.length() }).getBounds();
    EXPECT_TRUE (inside.contains (laidOut)) << "'" << text << "' lies at " << laidOut.toString() << ", the box shows "
                                            << inside.toString();
    constexpr int caretRoom = 2; // JUCE keeps this much right of the text for the caret
    // Compares widths without regard to scrolling. With 100 px inside the border and a left indent
    // of 4, the text may be at most 94 px wide.
    EXPECT_LE ((float) editor.getLeftIndent() + editor.getFont().getStringWidthFloat (text), (float) (inside.getWidth() - caretRoom))
        << "'" << text << "' in " << editor.getFont().getHeight() << " px is wider than its box " << editor.getBounds().toString();
}

} // namespace tx5::test
