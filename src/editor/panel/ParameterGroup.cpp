/*
 * Holds the controls of one titled box, draws the box and places the controls in a grid.
 * addParameter builds a control, relays its changes to onParameterChanged and stores it twice:
 * controls_ owns it and fixes its grid position, controlsById_ only points to it for findControl.
 * setLayoutMode just stores the mode, which takes effect at the next resized.
 */
#include "editor/panel/ParameterGroup.h"

#include "editor/panel/ParameterWidgets.h"

namespace tx5::tx4juce
{
namespace
{
constexpr int gap = 8;

struct Grid
{
    int columns = 1;
    int rows = 1;
};

// Modes 2 to 4 have fixed cells whatever the count, so five controls in mode 3 leave one of six
// cells empty. The other modes grow with the count, which must be at least 1 because resized
// divides by both results.
Grid gridFor (int layoutMode, int count)
{
    switch (layoutMode)
    {
        case 1: return { count, 1 };
        case 2: return { 2, 2 };
        case 3: return { 3, 2 };
        case 4: return { 4, 2 };
        default: return { 1, count };
    }
}
} // namespace

ParameterGroup::ParameterGroup (const juce::String& title)
    : title_ (title)
{
}

void ParameterGroup::addParameter (const ParameterDescriptor& descriptor)
{
    auto control = std::make_unique<ParameterControl> (descriptor);
    // The handler is looked up at the time of the change, so the owner may set onParameterChanged
    // after adding controls.
    control->onValueChanged = [this] (const juce::String& parameterId, float value)
    {
        if (onParameterChanged)
            onParameterChanged (parameterId, value);
    };
    // The pointer stays valid when controls_ grows, since the vector moves the unique_ptr and not
    // the control.
    controlsById_[descriptor.paramId] = control.get();
    addAndMakeVisible (*control);
    controls_.push_back (std::move (control));
    resized();
}

ParameterControl* ParameterGroup::findControl (const juce::String& parameterId) const
{
    const auto found = controlsById_.find (parameterId);
    return found != controlsById_.end() ? found->second : nullptr;
}

void ParameterGroup::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto grey = juce::Colour (panelColours::panelGrey);
    juce::ColourGradient fill (grey.withAlpha (0.82f), 0.0f, bounds.getY(), grey.darker (0.18f).withAlpha (0.74f), 0.0f,
                               bounds.getBottom(), false);
    fill.addColour (0.5, grey.withAlpha (0.7f));
    g.setGradientFill (fill);
    g.fillRoundedRectangle (bounds, 12.0f);
    g.setColour (juce::Colour (panelColours::borderGrey).withAlpha (0.65f));
    g.drawRoundedRectangle (bounds, 12.0f, 1.2f);

    const auto header = juce::Rectangle<float> (8.0f, 8.0f, (float) juce::jmax (0, getWidth() - 16), 26.0f);
    juce::Path strip;
    // The four flags round the two upper corners and keep the lower ones square.
    strip.addRoundedRectangle (header.getX(), header.getY(), header.getWidth(), header.getHeight(), 8.0f, 8.0f, true, true,
                               false, false);
    const auto cyan = juce::Colour (panelColours::cyan);
    g.setColour (cyan.withAlpha (0.12f));
    g.fillPath (strip);
    g.setColour (cyan);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (title_, header, juce::Justification::centredLeft, true);

    if (controls_.empty())
    {
        g.setColour (juce::Colour (panelColours::lightGrey).withAlpha (0.85f));
        g.setFont (13.0f);
        g.drawFittedText ("Select an effect module to reveal its controls",
                          juce::Rectangle<int> (12, 54, getWidth() - 24, getHeight() - 62), juce::Justification::centred,
                          2, 1.0f);
    }
}

void ParameterGroup::resized()
{
    if (controls_.empty())
        return;

    const auto header = juce::jmin (getHeight(), 30);
    // At height 200 the area starts at 42 and is 146 high, which leaves 12 pixels beneath it.
    const auto area = juce::Rectangle<int> (12, header + 12, juce::jmax (0, getWidth() - 24),
                                            juce::jmax (0, getHeight() - header - 24));
    const auto count = (int) controls_.size();
    const auto grid = gridFor (layoutMode_, count);
    // There is one gap less than there are columns: width 300 with 3 columns gives (300 - 24 + 8)
    // / 3 = 94.
    const auto cellWidth = (area.getWidth() - grid.columns * gap + gap) / grid.columns;
    const auto cellHeight = (area.getHeight() - grid.rows * gap + gap) / grid.rows;

    for (int i = 0; i < juce::jmin (count, grid.columns * grid.rows); ++i)
    {
        const auto column = i % grid.columns;
        const auto row = i / grid.columns;
        // A very small group makes the cell size negative, width 0 with 4 columns gives -6, so it
        // is raised to 0.
        controls_[(size_t) i]->setBounds (area.getX() + column * (cellWidth + gap), area.getY() + row * (cellHeight + gap),
                                          juce::jmax (0, cellWidth), juce::jmax (0, cellHeight));
    }
}

} // namespace tx5::tx4juce
