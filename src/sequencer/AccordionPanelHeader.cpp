/*
 * Draws a clickable accordion header and opens or closes its section through the concertina. There
 * is no stored open flag: clicked, paintButton and textPlaces each derive the state from the
 * content's current height. paintButton takes its text boxes from textPlaces, which measures with
 * the same fonts and capitals that are drawn, so the two must stay in step.
 */
#include "sequencer/AccordionPanelHeader.h"

#include "core/Fonts.h"

namespace tx5
{

// The concertina and the content are held by reference, so both must stay alive while the header
// is in use.
AccordionPanelHeader::AccordionPanelHeader (const juce::String& title, juce::ConcertinaPanel& concertina,
                                            juce::Component& content)
    : juce::Button (title), title_ (title), concertina_ (concertina), content_ (content)
{
}

void AccordionPanelHeader::setSummary (const juce::String& summary)
{
    summary_ = summary;
    repaint();
}

bool AccordionPanelHeader::isSectionExpanded() const
{
    return content_.getHeight() > 10;
}

void AccordionPanelHeader::clicked()
{
    if (isSectionExpanded())
    {
        // The maximum drops along with the size; otherwise the concertina could stretch the
        // section open again to fill its height.
        concertina_.setMaximumPanelSize (&content_, 0);
        concertina_.setPanelSize (&content_, 0, false);
    }
    else
    {
        // Every panel is closed without animation, this one included, so that only the opening
        // section moves.
        for (int i = 0; i < concertina_.getNumPanels(); ++i)
        {
            concertina_.setMaximumPanelSize (concertina_.getPanel (i), 0);
            concertina_.setPanelSize (concertina_.getPanel (i), 0, false);
        }
        // The limit must be raised before expanding, as the loop has just set it to 0. Until
        // setMaximumSectionHeight is called the height is 0 and the section cannot open.
        concertina_.setMaximumPanelSize (&content_, maximumSectionHeight_);
        concertina_.expandPanelFully (&content_, true);
    }
    // Other headers changed state too, and their chevrons and summaries follow from the section
    // heights.
    concertina_.repaint();
}

void AccordionPanelHeader::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (isMouseOver ? hoverColour : backgroundColour));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colour (accentColour).withAlpha (0.3f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    const bool expanded = isSectionExpanded();
    const float c = (float) getHeight() / 2.0f;
    juce::Path chevron;
    // Points down when open and right when closed; both shapes are centred on x = 14, clear of the
    // title at 24.
    if (expanded)
    {
        chevron.startNewSubPath (10.0f, c - 2.0f);
        chevron.lineTo (14.0f, c + 2.0f);
        chevron.lineTo (18.0f, c - 2.0f);
    }
    else
    {
        chevron.startNewSubPath (12.0f, c - 4.0f);
        chevron.lineTo (16.0f, c);
        chevron.lineTo (12.0f, c + 4.0f);
    }
    g.setColour (juce::Colour (accentColour));
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto places = textPlaces();
    g.setColour (juce::Colour (textColour));
    g.setFont (titleFont());
    g.drawText (title_.toUpperCase(), places.title, places.titleJustification, true);
    if (! places.summary.isEmpty())
    {
        g.setColour (juce::Colour (summaryColour));
        g.setFont (summaryFont());
        g.drawText (summary_, places.summary, places.summaryJustification, true);
    }
}

juce::Font AccordionPanelHeader::titleFont()
{
    return fonts::bold (11.0f);
}

juce::Font AccordionPanelHeader::summaryFont()
{
    return fonts::plain (10.0f);
}

AccordionPanelHeader::TextPlaces AccordionPanelHeader::textPlaces() const
{
    const int w = getWidth();
    const int h = getHeight();
    const bool showSummary = ! isSectionExpanded() && summary_.isNotEmpty();
    // The closed title gets half the width left after 30 pixels, but at least 50. A header 200
    // wide gives 85 for the title and 83 for the summary; one 104 wide gives 50 and 22.
    const int titleWidth = showSummary ? juce::jmax (50, (w - 30) / 2) : juce::jmax (0, w - 30);
    const int right = juce::jmax (0, w - 6);
    // Goes negative below a width of 82; the fit test then fails and the two-line layout is used.
    const int summaryWidth = juce::jmin (right, w - titleWidth - 32);
    if (! showSummary)
        return { { 24, 0, titleWidth, h }, {} };
    if (titleFont().getStringWidthFloat (title_.toUpperCase()) <= (float) titleWidth
        && summaryFont().getStringWidthFloat (summary_) <= (float) summaryWidth)
        return { { 24, 0, titleWidth, h }, { right - summaryWidth, 0, summaryWidth, h } };

    // A narrow header (the side panel's is 104 px) cannot hold both side by side: the summary takes a second
    // line rather than being cut to "12...".
    const int titleHeight = h / 2 + 1;
    // For a header of 104 x 24 both boxes are 74 wide, the title 13 high and the summary 11.
    // Bottom and top justification draw the two lines together at the split.
    return { { 24, 0, juce::jmax (0, w - 30), titleHeight },
             { 24, titleHeight, juce::jmax (0, right - 24), h - titleHeight },
             juce::Justification::bottomLeft,
             juce::Justification::topRight };
}

} // namespace tx5
