/*
 * Lets the user recolour live widgets: changes in a ColourSelector arrive through change listeners
 * and are written straight into the target with setColour. Targets are held as safe pointers, so a
 * change that arrives after the widget is gone is dropped. The picker needs startWith before it
 * reacts, and the panel shows no rows until rebuildRows is called.
 */
#include "editor/colours/ColourPanels.h"

namespace tx5
{

ColourPickHost::ColourPickHost (juce::Component* target, int colourId) : target_ (target), colourId_ (colourId)
{
    addAndMakeVisible (selector_);
}

// The listener goes first so no change can reach a dying object. onClosed runs in the destructor
// body, while the members still exist.
ColourPickHost::~ColourPickHost()
{
    selector_.removeChangeListener (this);
    if (onClosed)
        onClosed();
}

// The colour is set before listening starts, so opening the picker does not itself write to the
// target.
void ColourPickHost::startWith (juce::Colour colour)
{
    selector_.setCurrentColour (colour, juce::sendNotification);
    selector_.addChangeListener (this);
}

void ColourPickHost::resized()
{
    selector_.setBounds (getLocalBounds());
}

void ColourPickHost::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* target = target_.getComponent())
    {
        target->setColour (colourId_, selector_.getCurrentColour());
        // Setting a colour does not by itself guarantee a redraw, so it is asked for.
        target->repaint();
    }
}

ColourPanelComp::Row::Row()
{
    addAndMakeVisible (label);
    addAndMakeVisible (selector);
    selector.addChangeListener (this);
}

ColourPanelComp::Row::~Row()
{
    selector.removeChangeListener (this);
}

void ColourPanelComp::Row::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* component = target.getComponent())
    {
        component->setColour (colourId, selector.getCurrentColour());
        component->repaint();
    }
}

ColourPanelComp::ColourPanelComp (std::vector<UiElementRecord> records) : records_ (std::move (records))
{
    addAndMakeVisible (viewport_);
    // The content is a member, so the viewport is told not to delete it.
    viewport_.setViewedComponent (&content_, false);
}

ColourPanelComp::~ColourPanelComp()
{
    // Detached here because content_ is destroyed before viewport_, in reverse order of
    // declaration.
    viewport_.setViewedComponent (nullptr, false);
}

void ColourPanelComp::rebuildRows()
{
    // Rows leave the content before the vector deletes them.
    for (auto& row : rows_)
        content_.removeChildComponent (row.get());
    rows_.clear();

    for (const auto& record : records_)
    {
        auto* component = record.component.getComponent();
        if (component == nullptr)
            continue; // gone since the list was made
        auto row = std::make_unique<Row>();
        row->target = component;
        row->label.setText (record.label, juce::dontSendNotification);
        row->label.setColour (juce::Label::textColourId, juce::Colours::whitesmoke);
        row->colourId = mainColourIdFor (*component);
        auto colour = component->findColour (row->colourId, true);
        // A fully transparent colour would start the selector at alpha 0, so opaque white is shown
        // instead.
        if (colour.getAlpha() == 0)
            colour = juce::Colours::white;
        row->selector.setCurrentColour (colour, juce::sendNotification);
        content_.addAndMakeVisible (*row);
        rows_.push_back (std::move (row));
    }
    layoutRows();
}

// Three rows sit at y 0, 124 and 248 and give a content height of 372. A panel 200 wide still lays
// out at 360, and the viewport scrolls.
void ColourPanelComp::layoutRows()
{
    const int w = juce::jmax (minimumWidth, getWidth());
    int y = 0;
    for (auto& row : rows_)
    {
        row->setBounds (0, y, w, rowHeight);
        row->label.setBounds (8, 6, w - 16, 20);
        row->selector.setBounds (8, 28, w - 16, 84);
        y += rowStride;
    }
    content_.setSize (w, y);
}

void ColourPanelComp::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::ColourGradient gradient (juce::Colour (0xff3a3a3a), bounds.getTopLeft(), juce::Colour (0xff0a0a0a),
                                   bounds.getBottomLeft(), false);
    gradient.addColour (0.5, juce::Colour (0xff1c1c1c));
    g.setGradientFill (gradient);
    g.fillRect (bounds);
}

void ColourPanelComp::resized()
{
    viewport_.setBounds (getLocalBounds());
    layoutRows();
}

} // namespace tx5
