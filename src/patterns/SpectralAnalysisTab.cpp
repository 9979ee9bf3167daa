/*
 * Shows a table with one row per band, in which the user includes bands and picks their
 * categories. The band data stays in the owning dialog: the controls write their choices straight
 * into it, and paint reads the measurements and steps from it each time. tableArea, rowBounds and
 * columnsOf place both the painted text and the child controls, which keeps them in line.
 * patternsDetected changes the status text and repaints, so that new results show.
 */
#include "patterns/SpectralAnalysisTab.h"

#include "analysis/classify/CustomCategoryManager.h"

namespace tx5
{

namespace
{
const char* const builtInCategories[] = { "Kick", "Snare", "Hi-Hat", "Perc", "Cymbal", "Tom", "Clap", "Ride", "Other" };
constexpr int headerHeight = 20;
constexpr int titleHeight = 24;
constexpr int statusHeight = 20;
} // namespace

SpectralSeparateDialog::AnalysisTab::AnalysisTab (SpectralSeparateDialog& owner) : owner_ (owner)
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = owner_.getBands()[(size_t) b];
        auto toggle = std::make_unique<juce::ToggleButton>();
        toggle->setToggleState (band.included, juce::dontSendNotification);
        // The raw pointer stays valid because the button owns this callback, and moving the
        // unique_ptr below does not move the button itself. The repaint is needed because excluded
        // bands are drawn dimmer.
        toggle->onClick = [this, b, t = toggle.get()]
        {
            owner_.getBands()[(size_t) b].included = t->getToggleState();
            repaint();
        };
        addAndMakeVisible (*toggle);
        includeToggles_[(size_t) b] = std::move (toggle);

        auto combo = std::make_unique<juce::ComboBox>();
        // JUCE keeps item ID 0 for "nothing selected", so the IDs start at 1.
        int id = 1;
        for (const auto* name : builtInCategories)
            combo->addItem (name, id++);
        combo->addSeparator();
        // The nine built-in names use IDs 1 to 9. A tenth would clash with the first custom
        // category unless this start moves up too.
        id = 10;
        // Disabled categories take no ID, so a custom category's ID depends on which others are
        // enabled. The band therefore stores the name, not the ID.
        for (const auto& category : CustomCategoryManager::getInstance().getCategories())
            if (category.enabled)
                combo->addItem (category.name, id++);
        // A category that is not in the list, such as a custom one since disabled, falls back to
        // the first entry, "Kick". The item indexes leave out the separator.
        int selected = 0;
        for (int i = 0; i < combo->getNumItems(); ++i)
            if (combo->getItemText (i) == band.category)
            {
                selected = i;
                break;
            }
        combo->setSelectedItemIndex (selected, juce::dontSendNotification);
        // Written back because the selection above sends no notification: after a fallback the
        // band would otherwise keep a name the combo does not show.
        band.category = combo->getText();
        combo->onChange = [this, b, c = combo.get()] { owner_.getBands()[(size_t) b].category = c->getText(); };
        addAndMakeVisible (*combo);
        categoryCombos_[(size_t) b] = std::move (combo);
    }

    statusLabel_.setText ("Click 'Analyze' to detect patterns", juce::dontSendNotification);
    statusLabel_.setJustificationType (juce::Justification::centred);
    statusLabel_.setColour (juce::Label::textColourId, juce::Colour (0xff808090));
    addAndMakeVisible (statusLabel_);
}

void SpectralSeparateDialog::AnalysisTab::patternsDetected()
{
    statusLabel_.setText ("Patterns detected! Click 'Apply' to transfer to PatternPreview.", juce::dontSendNotification);
    repaint();
}

// The title and status heights cut off here are the same ones paint and resized use for the title
// and the status label. A tab 300 pixels high leaves 300 - 20 - 24 - 20 = 236 for the table.
juce::Rectangle<int> SpectralSeparateDialog::AnalysisTab::tableArea() const
{
    auto area = getLocalBounds().reduced (10);
    area.removeFromTop (titleHeight);
    area.removeFromBottom (statusHeight);
    return area;
}

int SpectralSeparateDialog::AnalysisTab::rowHeight() const
{
    // The bands share the space under the header equally, up to 35 pixels each. The inner jmax
    // keeps a very low tab from giving a negative height.
    return juce::jmin (35, juce::jmax (0, tableArea().getHeight() - headerHeight) / numBands);
}

juce::Rectangle<int> SpectralSeparateDialog::AnalysisTab::rowBounds (int band) const
{
    auto area = tableArea();
    area.removeFromTop (headerHeight);
    return area.withHeight (rowHeight()).translated (0, band * rowHeight());
}

// Cuts the columns from left to right, so the order of these calls is their order on screen. The
// fixed ones take 440 pixels and the pattern gets the rest: a 700 pixel row leaves 260, or 252
// after its margins. Header and rows both use this, so a changed width moves both.
SpectralSeparateDialog::AnalysisTab::Columns SpectralSeparateDialog::AnalysisTab::columnsOf (juce::Rectangle<int> row) const
{
    Columns c;
    c.band = row.removeFromLeft (80);
    c.category = row.removeFromLeft (150);
    c.activity = row.removeFromLeft (100);
    c.rms = row.removeFromLeft (60);
    c.hits = row.removeFromLeft (50);
    c.pattern = row.reduced (4, 0);
    return c;
}

void SpectralSeparateDialog::AnalysisTab::resized()
{
    for (int b = 0; b < numBands; ++b)
    {
        // The toggle and the combo share the category column: 24 pixels for the toggle, the rest
        // for the combo, which is centred and at most 22 high.
        auto cell = columnsOf (rowBounds (b)).category.reduced (2, 5);
        includeToggles_[(size_t) b]->setBounds (cell.removeFromLeft (24));
        categoryCombos_[(size_t) b]->setBounds (cell.withSizeKeepingCentre (cell.getWidth(), juce::jmin (cell.getHeight(), 22)));
    }
    statusLabel_.setBounds (getLocalBounds().reduced (10).removeFromBottom (statusHeight));
}

void SpectralSeparateDialog::AnalysisTab::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff202035));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xff3a3a5e));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    auto inner = getLocalBounds().reduced (10);
    g.setColour (juce::Colour (0xff808090));
    g.setFont (12.0f);
    g.drawText ("BAND ANALYSIS", inner.removeFromTop (titleHeight), juce::Justification::centredLeft);

    const auto table = tableArea();
    const auto headers = columnsOf (table.withHeight (headerHeight));
    g.setFont (10.0f);
    g.drawText ("BAND", headers.band, juce::Justification::centredLeft);
    g.drawText ("CATEGORY", headers.category, juce::Justification::centredLeft);
    g.drawText ("ACTIVITY", headers.activity, juce::Justification::centred);
    g.drawText ("RMS", headers.rms, juce::Justification::centred);
    g.drawText ("HITS", headers.hits, juce::Justification::centred);
    g.drawText ("PATTERN", headers.pattern, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xff3a3a5e));
    g.drawHorizontalLine (table.getY() + headerHeight - 1, (float) table.getX(), (float) table.getRight());

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = owner_.getBands()[(size_t) b];
        const auto c = columnsOf (rowBounds (b));
        // An excluded band keeps its figures and steps on show, only dimmed.
        const bool excluded = ! band.included;

        g.setColour (band.colour.withAlpha (excluded ? 0.4f : 1.0f));
        g.setFont (11.0f);
        g.drawText (band.name, c.band, juce::Justification::centredLeft);

        // Leaves a thin bar in the middle of the row: at a height of 35 it trims 17 - 4 = 13 from
        // top and bottom, so 9 pixels remain.
        const auto bar = c.activity.reduced (6, c.activity.getHeight() / 2 - 4).toFloat();
        g.setColour (juce::Colour (0xff303050));
        g.fillRect (bar);
        if (band.hasActivity)
        {
            g.setColour (band.colour.withAlpha (excluded ? 0.3f : 0.8f));
            // An RMS of 0.05 fills half the bar, and 0.1 or more fills it all.
            g.fillRect (bar.withWidth (bar.getWidth() * juce::jmin (10.0f * band.rms, 1.0f)));
        }

        g.setColour (juce::Colour (excluded ? 0xff808090 : 0xffe0e0e0));
        g.drawText (juce::String (band.rms, 3), c.rms, juce::Justification::centred);
        g.drawText (juce::String (band.hitCount), c.hits, juce::Justification::centred);

        const int steps = (int) band.pattern.size();
        // The steps are the last thing drawn for a band, so skipping ahead loses nothing else and
        // keeps the division below from meeting a zero.
        if (steps == 0)
            continue;
        // With 252 pixels and 16 steps a cell is 15.75 wide, drawn one pixel narrower to leave a
        // gap. The minimum of 1 keeps cells visible when there are more steps than pixels, though
        // they may then run past the column.
        const float cellWidth = juce::jmax (1.0f, (float) c.pattern.getWidth() / (float) steps);
        const auto cells = c.pattern.reduced (0, 6).toFloat();
        g.setColour (band.colour.withAlpha (excluded ? 0.25f : 0.7f));
        for (int k = 0; k < steps; ++k)
            if (band.pattern[(size_t) k])
                g.fillRoundedRectangle (cells.getX() + (float) k * cellWidth, cells.getY(),
                                        juce::jmax (1.0f, cellWidth - 1.0f), cells.getHeight(), 2.0f);
        g.setColour (juce::Colour (0xff404060));
        const int beat = owner_.getStepsPerBeat();
        // Starts at the second beat, so no line falls on the left edge: 16 steps with 4 to a beat
        // get lines at 4, 8 and 12. The steps per beat must be above zero for the loop to advance.
        for (int k = beat; k < steps; k += beat)
            g.drawVerticalLine ((int) (cells.getX() + (float) k * cellWidth), cells.getY(), cells.getBottom());
    }
}

} // namespace tx5
