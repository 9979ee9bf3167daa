/*
 * Builds, lays out, draws and edits the five band rows. The settings live in the bands of owner_:
 * controls and drags write them there, and paint reads them back, so the tab itself keeps only the
 * hover and drag state. rowBounds and waveformBox are the shared geometry for layout, hit tests
 * and painting. A mouse press stores the band, the zone and the starting value; drags compute from
 * these until the release clears band and zone. Edits to gates, cuts and boost are passed on
 * through settingsChanged, while solo and mute only repaint.
 */
#include "patterns/SpectralWaveformsTab.h"

#include "core/Fonts.h"
#include "patterns/SpectralBandAnalysis.h"

#include <cmath>

namespace tx5
{

// Fills rows_ one band at a time. The callbacks capture the band index and look the band up again
// on each click, so they hold no reference into the band list.
SpectralSeparateDialog::WaveformsTab::WaveformsTab (SpectralSeparateDialog& owner) : owner_ (owner)
{
    for (int b = 0; b < numBands; ++b)
    {
        auto row = std::make_unique<RowControls>();
        auto& settings = owner_.getBands()[(size_t) b].settings;
        row->play.onClick = [this, b] { owner_.playBand (b); };
        // The captured toggle pointer stays valid after the row moves into rows_: the move hands
        // over the unique_ptr, and the RowControls object keeps its heap address.
        row->floorToggle.onClick = [this, b, t = &row->floorToggle]
        {
            owner_.getBands()[(size_t) b].settings.floorEnabled = t->getToggleState();
            owner_.settingsChanged();
        };
        row->ceilToggle.onClick = [this, b, t = &row->ceilToggle]
        {
            owner_.getBands()[(size_t) b].settings.ceilEnabled = t->getToggleState();
            owner_.settingsChanged();
        };
        row->floorSlider.setRange (0.0, 0.5, 0.001);
        row->floorSlider.setValue (settings.floor, juce::dontSendNotification);
        row->ceilSlider.setRange (0.1, 1.0, 0.01);
        row->ceilSlider.setValue (settings.ceil, juce::dontSendNotification);
        // Listening starts only after the initial values are set. sliderValueChanged dereferences
        // the entries of rows_, and this row's entry is still null until the end of the loop body.
        for (auto* slider : { &row->floorSlider, &row->ceilSlider })
        {
            slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 40, 14);
            slider->addListener (this);
        }
        // With toggling on click, the button has already flipped when onClick runs, so
        // getToggleState gives the new state.
        for (auto* button : { &row->solo, &row->mute })
            button->setClickingTogglesState (true);
        row->solo.onClick = [this, b, t = &row->solo]
        {
            owner_.getBands()[(size_t) b].solo = t->getToggleState();
            repaint();
        };
        row->mute.onClick = [this, b, t = &row->mute]
        {
            owner_.getBands()[(size_t) b].mute = t->getToggleState();
            repaint();
        };
        for (juce::Component* c : std::initializer_list<juce::Component*> { &row->play, &row->floorToggle, &row->floorSlider,
                                                                            &row->ceilToggle, &row->ceilSlider, &row->solo, &row->mute })
            addAndMakeVisible (*c);
        rows_[(size_t) b] = std::move (row);
    }
}

// One listener serves all ten sliders and finds the band by comparing addresses. The first match
// stores the value, reports it once and ends the search; a slider that matches no row changes
// nothing.
void SpectralSeparateDialog::WaveformsTab::sliderValueChanged (juce::Slider* slider)
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& settings = owner_.getBands()[(size_t) b].settings;
        if (slider == &rows_[(size_t) b]->floorSlider)
            settings.floor = (float) slider->getValue();
        else if (slider == &rows_[(size_t) b]->ceilSlider)
            settings.ceil = (float) slider->getValue();
        else
            continue;
        owner_.settingsChanged();
        return;
    }
}

// The bottom 20 px stay free for the hint that paint draws. In a tab 330 px high, 320 remain after
// the inset and 295 after both trims, so each row gets 59 px and band 2 starts at y = 10 + 118 =
// 128. Any remainder of the division stays empty below the last row.
juce::Rectangle<int> SpectralSeparateDialog::WaveformsTab::rowBounds (int band) const
{
    auto area = getLocalBounds().reduced (5);
    area.removeFromBottom (20);
    area.removeFromTop (5);
    const int height = area.getHeight() / numBands;
    return { area.getX(), area.getY() + band * height, area.getWidth(), height };
}

// The left edge 88 is the 5 px inset plus 28 for the play button and 55 for the name. The 153 adds
// the 60 px solo and mute column and the right inset, so a 600 px tab gives a box from 88 to 535.
// These numbers must change together with those in resized and paint. A 59 px row gives a height
// of 39 - 6 = 33.
juce::Rectangle<int> SpectralSeparateDialog::WaveformsTab::waveformBox (int band) const
{
    const auto row = rowBounds (band);
    return { 88, row.getY() + 3, juce::jmax (0, getWidth() - 153), row.getHeight() * 2 / 3 - 6 };
}

// The upper two thirds of a row hold play, waveform, solo and mute; the gates share the strip
// below. The strip starts at the waveform's left edge but runs on under the solo and mute column.
void SpectralSeparateDialog::WaveformsTab::resized()
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& row = *rows_[(size_t) b];
        const auto bounds = rowBounds (b);
        const auto upper = bounds.withHeight (bounds.getHeight() * 2 / 3);
        row.play.setBounds (juce::Rectangle<int> (bounds.getX(), upper.getY(), 28, upper.getHeight()).withSizeKeepingCentre (24, 22));
        auto right = juce::Rectangle<int> (bounds.getRight() - 60, upper.getY(), 60, upper.getHeight());
        row.solo.setBounds (right.removeFromLeft (30).withSizeKeepingCentre (24, 22));
        row.mute.setBounds (right.withSizeKeepingCentre (24, 22));

        const auto box = waveformBox (b);
        auto lower = juce::Rectangle<int> (box.getX(), upper.getBottom(), bounds.getRight() - box.getX(),
                                           bounds.getBottom() - upper.getBottom());
        // removeFromLeft shrinks the rectangle it is called on, so after this line lower is the
        // right half, for Ceil. Each slider then takes what its toggle leaves, which is why the
        // toggles are placed first.
        auto left = lower.removeFromLeft (lower.getWidth() / 2);
        // Each toggle as wide as its name needs (46 px cut "Floor" to "F...").
        const auto toggleWidth = [&lower] (const juce::ToggleButton& toggle, const juce::Rectangle<int>& half)
        { return juce::jmin (fonts::toggleWidthFor (toggle.getButtonText(), lower.getHeight()), half.getWidth()); };
        row.floorToggle.setBounds (left.removeFromLeft (toggleWidth (row.floorToggle, left)));
        row.floorSlider.setBounds (left);
        row.ceilToggle.setBounds (lower.removeFromLeft (toggleWidth (row.ceilToggle, lower)));
        row.ceilSlider.setBounds (lower);
    }
}

// Only the waveform boxes count: names, buttons, gate strips and the gaps between rows give -1,
// which the mouse handlers take as no band.
int SpectralSeparateDialog::WaveformsTab::bandAt (juce::Point<int> position) const
{
    for (int b = 0; b < numBands; ++b)
        if (waveformBox (b).contains (position))
            return b;
    return -1;
}

// Runs from 0 at the left edge towards 1 at the right, the same scale on which lowCut is stored. A
// box without width gives 0 instead of a division by zero.
float SpectralSeparateDialog::WaveformsTab::fractionIn (int band, juce::Point<int> position) const
{
    const auto box = waveformBox (band);
    return box.getWidth() > 0 ? (float) (position.x - box.getX()) / (float) box.getWidth() : 0.0f;
}

void SpectralSeparateDialog::WaveformsTab::mouseMove (const juce::MouseEvent& e)
{
    const int band = bandAt (e.getPosition());
    // Repaints only when the hovered band changes. The cursor below is updated on each move, since
    // the zone can change within one band.
    if (band != hoveredBand_)
    {
        hoveredBand_ = band;
        repaint();
    }
    if (band < 0)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }
    const auto& s = owner_.getBands()[(size_t) band].settings;
    const auto zone = handleZoneAt (fractionIn (band, e.getPosition()), s.lowCut, s.highCut);
    setMouseCursor (zone == HandleZone::boost ? juce::MouseCursor::UpDownResizeCursor
                                              : juce::MouseCursor::LeftRightResizeCursor);
}

void SpectralSeparateDialog::WaveformsTab::mouseExit (const juce::MouseEvent&)
{
    hoveredBand_ = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

// Remembers the value the drag starts from, so mouseDrag can apply the whole distance from the
// press point. Adding up single steps would lose movement each time a limit is hit.
void SpectralSeparateDialog::WaveformsTab::mouseDown (const juce::MouseEvent& e)
{
    const int band = bandAt (e.getPosition());
    if (band < 0)
        return;
    const auto& s = owner_.getBands()[(size_t) band].settings;
    const auto zone = handleZoneAt (fractionIn (band, e.getPosition()), s.lowCut, s.highCut);
    dragBand_ = band;
    dragMode_ = (int) zone;
    dragStart_ = e.getPosition();
    dragStartValue_ = zone == HandleZone::highPass ? s.lowCut : zone == HandleZone::lowPass ? s.highCut : s.transientBoostDb;
}

// Keeps editing the band and zone chosen at the press, even when the pointer has left the box.
void SpectralSeparateDialog::WaveformsTab::mouseDrag (const juce::MouseEvent& e)
{
    if (dragBand_ < 0 || dragMode_ == 0)
        return;
    auto& s = owner_.getBands()[(size_t) dragBand_].settings;
    // Dividing by the box width keeps a handle under the pointer: 45 px in a 447 px box move a cut
    // by about 0.1. The lower bound of 1 guards the division.
    const float width = (float) juce::jmax (1, waveformBox (dragBand_).getWidth());
    const auto position = e.getPosition();
    if (dragMode_ == (int) HandleZone::highPass)
        s.lowCut = juce::jlimit (0.0f, 0.9f, dragStartValue_ + (float) (position.x - dragStart_.x) / width);
    else if (dragMode_ == (int) HandleZone::lowPass)
        s.highCut = juce::jlimit (0.0f, 0.9f, dragStartValue_ + (float) (dragStart_.x - position.x) / width);
    else
        s.transientBoostDb = juce::jlimit (0.0f, 100.0f, dragStartValue_ + (float) (dragStart_.y - position.y) * 0.5f);
    owner_.settingsChanged();
    repaint();
}

void SpectralSeparateDialog::WaveformsTab::mouseUp (const juce::MouseEvent&)
{
    dragBand_ = -1;
    dragMode_ = 0;
    repaint();
}

// Draws from back to front: box, drag or hover tint, cut zones with their handles, labels, then
// the envelope on top of them all.
void SpectralSeparateDialog::WaveformsTab::paint (juce::Graphics& g)
{
    const auto inset = getLocalBounds().reduced (5);
    g.setColour (juce::Colour (0xff202035));
    g.fillRoundedRectangle (inset.toFloat(), 6.0f);
    g.setColour (juce::Colour (0xff606080));
    g.setFont (10.0f);
    g.drawText ("Drag HP/LP handles on waveform edges | Drag UP on waveform to boost transients (max +100 dB)",
                inset.withTrimmedTop (inset.getHeight() - 20), juce::Justification::centred);

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = owner_.getBands()[(size_t) b];
        const auto& s = band.settings;
        const auto row = rowBounds (b);
        const auto nameArea = juce::Rectangle<int> (row.getX() + 28, row.getY(), 55, row.getHeight() * 2 / 3);
        juce::String label = band.name;
        auto colour = band.mute ? band.colour.withAlpha (0.3f) : band.colour;
        // A boost adds a second line to the name and turns it yellow, which also replaces the
        // faded colour of a muted band.
        if (s.transientBoostDb > 0.0f)
        {
            label << "\n+" << juce::String (juce::roundToInt (s.transientBoostDb)) << "dB";
            colour = juce::Colour (0xffffff00);
        }
        g.setColour (colour);
        g.setFont (11.0f);
        g.drawFittedText (label, nameArea, juce::Justification::centredRight, 2);

        const auto box = waveformBox (b).toFloat();
        g.setColour (juce::Colour (0xff151525));
        g.fillRoundedRectangle (box, 3.0f);
        // The drag tint goes before the hover tint, and no band shows hover while a drag runs, so
        // only the band being edited stands out.
        if (dragBand_ == b)
        {
            g.setColour (juce::Colour (0xffffff00).withAlpha (0.15f));
            g.fillRoundedRectangle (box, 3.0f);
        }
        else if (hoveredBand_ == b && dragBand_ < 0)
        {
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.fillRoundedRectangle (box, 3.0f);
        }

        const juce::Colour red (0xffff0000), cyan (0xff00ffff);
        // A cut at or near 0 draws neither shade nor handle; the HP and LP labels still mark the
        // edges to drag. The handle is 4 px wide and centred on the cut.
        if (s.lowCut > 0.001f)
        {
            const float w = box.getWidth() * s.lowCut;
            g.setColour (red.withAlpha (0.08f));
            g.fillRect (box.withWidth (w));
            g.setColour (red.withAlpha (0.6f));
            g.fillRect (box.getX() + w - 2.0f, box.getY(), 4.0f, box.getHeight());
        }
        if (s.highCut > 0.001f)
        {
            const float w = box.getWidth() * s.highCut;
            g.setColour (cyan.withAlpha (0.08f));
            g.fillRect (box.withLeft (box.getRight() - w));
            g.setColour (cyan.withAlpha (0.6f));
            g.fillRect (box.getRight() - w - 2.0f, box.getY(), 4.0f, box.getHeight());
        }
        g.setFont (9.0f);
        g.setColour (red.withAlpha (0.7f));
        g.drawText ("->HP", box.withHeight (12.0f).reduced (3.0f, 0.0f), juce::Justification::centredLeft);
        g.setColour (cyan.withAlpha (0.7f));
        g.drawText ("LP<-", box.withHeight (12.0f).reduced (3.0f, 0.0f), juce::Justification::centredRight);

        // While any band is soloed only the soloed ones show their waveform, as only they are heard.
        if (owner_.isBandAudible (b))
            paintEnvelope (g, band, box);
    }
}

// Splits the peaks into runs of the same kind and draws each run as one closed shape. Peaks
// stopped by a gate leave a gap.
void SpectralSeparateDialog::WaveformsTab::paintEnvelope (juce::Graphics& g, const SpectralBand& band,
                                                          juce::Rectangle<float> box) const
{
    const auto& peaks = band.peaks;
    const auto& s = band.settings;
    const int n = (int) peaks.size();
    if (n == 0 || box.isEmpty())
        return;
    // Decibels to amplitude: 20 dB give a factor of 10. The gain only scales the drawn height; the
    // gates in kindOf compare the unboosted peaks.
    const float gain = s.transientBoostDb > 0.0f ? std::pow (10.0f, s.transientBoostDb / 20.0f) : 1.0f;

    // kind: 0 none, 1 dim (outside the pass zone), 2 bright (passes the gates)
    auto kindOf = [&] (int i)
    {
        const float f = (float) i / (float) n;
        // The cuts are tested before the gates, so a peak outside the pass zone stays dim even
        // where a gate would drop it. With 8 peaks and both cuts at 0.25, peaks 0, 1 and 7 are dim
        // and 2 to 6 go on to the gates.
        if (f < s.lowCut || f > 1.0f - s.highCut)
            return 1;
        const float p = peaks[(size_t) i];
        // Both limits are exclusive: a peak equal to the floor or the ceiling is dropped.
        if (s.floorEnabled && p <= s.floor)
            return 0;
        if (s.ceilEnabled && p >= s.ceil)
            return 0;
        return 2;
    };

    for (int i = 0; i < n;)
    {
        const int kind = kindOf (i);
        int end = i;
        // The first test compares peak i with its own kind, so end passes i at least once and the
        // outer loop always advances.
        while (end < n && kindOf (end) == kind)
            ++end;
        if (kind != 0)
        {
            juce::Path shape;
            shape.startNewSubPath (box.getX() + (float) i * box.getWidth() / (float) n, box.getBottom());
            for (int k = i; k < end; ++k)
            {
                // Boosted peaks are clipped at 1 and then take at most 90 % of the height, so a
                // large boost flattens the top but stays inside the box.
                const float h = juce::jmin (peaks[(size_t) k] * gain, 1.0f) * 0.9f * box.getHeight();
                shape.lineTo (box.getX() + (float) k * box.getWidth() / (float) n, box.getBottom() - h);
            }
            // Drops back to the bottom at the x of the run's last peak, so closing the path runs
            // along the base line.
            shape.lineTo (box.getX() + (float) (end - 1) * box.getWidth() / (float) n, box.getBottom());
            shape.closeSubPath();
            const bool bright = kind == 2;
            g.setColour (band.colour.withAlpha (bright ? 0.7f : 0.25f));
            g.fillPath (shape);
            g.setColour (bright ? band.colour : band.colour.withAlpha (0.4f));
            g.strokePath (shape, juce::PathStrokeType (bright ? 1.0f : 0.5f));
        }
        i = end;
    }
}

} // namespace tx5
