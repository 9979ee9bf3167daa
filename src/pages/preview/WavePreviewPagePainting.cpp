// The wave preview page's painting: the waveform, the instruction panel, the selection band and the playhead.

#include "pages/preview/WavePreviewPage.h"

#include "core/BackdropImage.h"
#include "pages/preview/PreviewWorkflow.h"

#include <cmath>

namespace tx5
{

namespace
{
const juce::Colour cyan (0xff00FFFF);
const juce::Colour lightGrey (0xffd3d3d3);
const juce::Colour orange (0xffffa500);
} // namespace

// Draws one lane of waveform from the processed render when one exists and has length, otherwise
// from the loaded file's thumbnail. The visible range stays in seconds of the loaded file, so
// times are converted before they reach the render. With spectral colours ready it draws pixel
// column by pixel column; without them one call draws the whole lane in grey.
void WavePreviewPage::drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, double visibleStart, double visibleEnd)
{
    const bool processed = hasActiveProcessing() && processedThumbnail_ != nullptr && processedThumbnail_->getTotalLength() > 0.0;
    juce::AudioThumbnail& source = processed ? *processedThumbnail_ : thumbnail_;
    // The render is addressed from the start of the locked selection. With a lock from 4 s to 6 s,
    // 4.5 s on the page reads 0.5 s in the render, 3 s is held at 0 and 9 s is held at 2. Without
    // a render, or with a lock of no length, times pass through unchanged.
    const double renderLength = lockedSelectionEnd_ - lockedSelectionStart_;
    const auto toSource = [&] (double t)
    { return processed && renderLength > 0.0 ? juce::jlimit (0.0, renderLength, t - lockedSelectionStart_) : t; };

    if (spectralColorsReady_ && source.getNumChannels() > 0)
    {
        const int width = area.getWidth();
        // The width is the divisor below, so a lane without pixels has to leave here.
        if (width <= 0)
            return;
        const double secondsPerPixel = (visibleEnd - visibleStart) / width;
        for (int i = 0; i < width; ++i)
        {
            // Each column covers its own slice of time: 10 s across 500 pixels is 0.02 s a column,
            // so column 100 spans 2.00 to 2.02 s when the view starts at zero.
            const double t0 = visibleStart + i * secondsPerPixel, t1 = t0 + secondsPerPixel;
            auto colour = lightGrey;
            // Colours are looked up by page time, not render time. With 0.5 s slices, 2.02 s gives
            // 4.04 and so slice 4; with 8 slices, 9 s gives 18 and is capped at 7, the last one.
            // Times before the file's start keep the grey, since a negative value must not be cast
            // to an index.
            if (! spectralColors_.empty() && t0 >= 0.0)
                colour = spectralColors_[(size_t) juce::jmin (t0 / spectralSliceWidth_, (double) spectralColors_.size() - 1.0)];
            // A slight orange tint marks the render while the spectral colours stay readable.
            if (processed)
                colour = colour.interpolatedWith (orange, 0.15f);
            g.setColour (colour.withAlpha (0.9f));
            source.drawChannel (g, { area.getX() + i, area.getY(), 1, area.getHeight() }, toSource (t0), toSource (t1), 0, 1.0f);
        }
        if (processed)
        {
            g.setColour (orange);
            g.setFont (13.0f);
            g.drawText ("PROCESSED", processedLabelPlace(), juce::Justification::centredLeft);
        }
        return;
    }

    g.setColour (lightGrey.withAlpha (0.85f));
    source.drawChannel (g, area, toSource (visibleStart), toSource (visibleEnd), 0, 1.0f);
    if (processed)
    {
        g.setColour (orange.withAlpha (0.15f));
        g.fillRect (area);
    }
}

// Repeats the processed test from drawWaveform and needs the colours to be ready, because the tag
// is drawn in that branch alone; keep the two conditions in step. An empty rectangle means there
// is no tag. It is normally at the top left and moves to the right when a threshold label is in
// the way.
juce::Rectangle<int> WavePreviewPage::processedLabelPlace() const
{
    const bool processed = hasActiveProcessing() && processedThumbnail_ != nullptr && processedThumbnail_->getTotalLength() > 0.0;
    if (! processed || ! spectralColorsReady_)
        return {};
    const auto area = waveformArea_;
    const juce::Rectangle<int> topLeft (area.getX() + 5, area.getY() + 5, 80, 16);
    if (thresholdOverlay_ == nullptr || ! thresholdOverlay_->isVisible())
        return topLeft;
    for (int line : { ThresholdLineOverlay::gate, ThresholdLineOverlay::compressor, ThresholdLineOverlay::limiter })
    {
        // The label box is relative to the overlay, so it is shifted by the overlay's position
        // before being compared with a rectangle in page coordinates. One overlapping label is
        // enough to move the tag. For an area from x 10 to 610 the tag goes from 15 to 525, and
        // its 80 pixels end 5 short of the right edge.
        const auto label = thresholdOverlay_->labelBox (line);
        if (! label.isEmpty() && label.translated (thresholdOverlay_->getX(), thresholdOverlay_->getY()).intersects (topLeft))
            return topLeft.withX (area.getRight() - 85);
    }
    return topLeft;
}

namespace
{
// Shared by the measuring and the drawing of the description; a different font in either would
// make the measured text differ from the painted text.
juce::Font descriptionFont()
{
    return juce::Font (11.5f, juce::Font::italic);
}

// Lays the text out without painting it and returns the whole-pixel rectangle around the glyphs.
// The centring and the limit of two lines must match the drawFittedText call in
// drawInstructionPanel. Empty text or an empty box gives an empty rectangle, which intersects
// nothing.
juce::Rectangle<int> fittedInk (const juce::String& text, juce::Rectangle<int> box)
{
    if (text.isEmpty() || box.isEmpty())
        return {};
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (descriptionFont(), text, (float) box.getX(), (float) box.getY(), (float) box.getWidth(),
                          (float) box.getHeight(), juce::Justification::centred, 2);
    return glyphs.getBoundingBox (0, -1, true).getSmallestIntegerContainer();
}
} // namespace

// Starts with a strip along the panel's bottom and narrows it until the centred text keeps clear
// of the controls there. It depends on the children's current bounds and visibility, so it is
// worked out on each call.
juce::Rectangle<int> WavePreviewPage::descriptionBox() const
{
    const auto panel = instructionPanelArea_;
    // The strip is 35 high and ends 10 above the panel's bottom. A panel 30 wide gives a width of
    // 0 instead of -10.
    juce::Rectangle<int> box (panel.getX() + 20, panel.getBottom() - 45, juce::jmax (0, panel.getWidth() - 40), 35);
    const auto description = previewWorkflow::panelDescription (currentStep_);
    // In narrow windows the centred text would run over the panel's controls: it keeps to the room beside them.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Narrowing the box recentres the text and may wrap it, so the second pass measures again
        // and catches controls the moved text now touches. Within a pass the measured ink stays
        // fixed while the box changes.
        const auto ink = fittedInk (description, box);
        for (auto* child : getChildren())
        {
            const auto bounds = child->getBounds();
            // A child counts if it is visible, lies wholly inside the panel and touches the text
            // itself; touching the empty part of the box does not matter.
            if (! child->isVisible() || ! panel.contains (bounds) || ! bounds.intersects (ink))
                continue;
            // The control's side of the box centre decides which edge gives way, with a gap of 8.
            // In a box from 20 to 420, a control from 60 to 140 lies left of 220, so the left edge
            // moves to 148. The limits let the box shrink to zero width but never turn inside out.
            if (bounds.getCentreX() < box.getCentreX())
                box.setLeft (juce::jmin (box.getRight(), bounds.getRight() + 8));
            else
                box.setRight (juce::jmax (box.getX(), bounds.getX() - 8));
        }
    }
    return box;
}

juce::Rectangle<int> WavePreviewPage::descriptionInk() const
{
    return fittedInk (previewWorkflow::panelDescription (currentStep_), descriptionBox());
}

void WavePreviewPage::drawInstructionPanel (juce::Graphics& g)
{
    const auto panel = instructionPanelArea_;
    if (panel.getWidth() <= 0 || panel.getHeight() <= 0)
        return;
    const int x = panel.getX(), y = panel.getY();

    g.setColour (juce::Colour (0xff1a1f26).withAlpha (0.92f));
    g.fillRoundedRectangle (panel.toFloat(), 6.0f);
    g.setColour (cyan.withAlpha (0.45f));
    g.drawRoundedRectangle (panel.toFloat(), 6.0f, 1.5f);

    g.setColour (cyan);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (previewWorkflow::panelTitle (currentStep_), x + 20, y + 12, 220, 20, juce::Justification::centredLeft, true);

    if (currentStep_ == stepLength || currentStep_ == stepTempo)
    {
        const juce::Rectangle<float> pill ((float) (x + 250), (float) (y + 12), 240.0f, 20.0f);
        g.setColour (juce::Colour (0xff0d1117).withAlpha (0.6f));
        g.fillRoundedRectangle (pill, 3.0f);
        g.setColour (juce::Colour (0xff30363d).withAlpha (0.4f));
        g.drawRoundedRectangle (pill, 3.0f, 1.0f);

        // Gives 0 to 3 and advances every 400 ms: 1300 ms gives 3 and 1600 ms wraps to 0. Taking
        // it from the clock keeps the pace independent of how often the panel is painted.
        const auto dots = (int) ((juce::Time::currentTimeMillis() / 400) % 4);
        // Green means both analyses have finished. A failed tempo detection also sets tempoReady_,
        // so green does not promise that a tempo was found.
        g.setColour (tempoReady_ && spectralColorsReady_ ? juce::Colour (0xff58d68d) : juce::Colour (0xfff39c12));
        g.setFont (10.0f);
        g.drawText (previewWorkflow::analysisChips (tempoReady_, detectedBpm_, spectralColorsReady_,
                                                    ! spectralColoursFailed_, dots), x + 258, y + 15,
                    224, 14, juce::Justification::centredLeft, true);
    }

    const auto description = previewWorkflow::panelDescription (currentStep_);
    if (description.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffC9D1D9).withAlpha (0.8f));
        g.setFont (descriptionFont());
        g.drawFittedText (description, descriptionBox(), juce::Justification::centred, 2);
    }
}

// Shared by the waveform and bass lanes: x comes from timeToX and the vertical extent from the
// lane, so the band lines up in both. Equal ends count as no selection.
void WavePreviewPage::drawSelectionBand (juce::Graphics& g, juce::Rectangle<int> lane)
{
    if (currentStep_ != stepLength || selectionStart_ == selectionEnd_)
        return;
    // The ends may be stored in either order. A selection from 5 s back to 2 s still gives x1 for
    // 2 s, which keeps the filled width from going negative.
    const int x1 = timeToX (juce::jmin (selectionStart_, selectionEnd_));
    const int x2 = timeToX (juce::jmax (selectionStart_, selectionEnd_));
    g.setColour (cyan.withAlpha (0.25f));
    g.fillRect (x1, lane.getY(), x2 - x1, lane.getHeight());
    g.setColour (cyan);
    g.drawLine ((float) x1, (float) lane.getY(), (float) x1, (float) lane.getBottom(), 2.0f);
    g.drawLine ((float) x2, (float) lane.getY(), (float) x2, (float) lane.getBottom(), 2.0f);
}

void WavePreviewPage::drawPlayhead (juce::Graphics& g, juce::Rectangle<int> lane)
{
    if (! transportSource_.isPlaying())
        return;
    const auto px = (float) timeToX (transportSource_.getCurrentPosition());
    g.setColour (cyan);
    g.drawLine (px, (float) lane.getY(), px, (float) lane.getBottom(), 2.0f);
}

void WavePreviewPage::drawClickToPlayBox (juce::Graphics& g)
{
    if (! playHintLabel_.isVisible())
        return;
    const auto box = playHintLabel_.getBounds().toFloat();
    g.setColour (clickHoldPlaying_ ? juce::Colour (0xff238636).withAlpha (0.6f) : juce::Colour (0xff21262d).withAlpha (0.5f));
    g.fillRoundedRectangle (box, 6.0f);

    juce::Path outline, dashed;
    outline.addRoundedRectangle (box, 6.0f);
    const float dashes[] { 5.0f, 3.0f };
    // The pattern is 5 on and 3 off, passed as a pair. The result is already the outline of the
    // dashes, which is why it is filled and not stroked.
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (clickHoldPlaying_ ? juce::Colour (0xff00FF88).withAlpha (0.8f) : juce::Colour (0xff6E7681).withAlpha (0.6f));
    g.fillPath (dashed);
}

// Paints from back to front, so the order of the calls decides what covers what: backdrop, panel,
// lanes, loop and slice marks, the processing veil, then the play box.
void WavePreviewPage::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    if (backdropTile_.isValid())
    {
        // Over a tile the gradient is translucent so the picture shows through; without one an
        // opaque gradient fills the page.
        fillWithTileUnderGradient (g, backdropTile_, (int) backdropOffsetX_, (int) backdropOffsetY_, bounds,
                                   juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.2f), 0.0f,
                                                                   juce::Colour (0xff161B22).withAlpha (0.5f), (float) getHeight()));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black, 0.0f, juce::Colour (0xff161B22), (float) getHeight()));
        g.fillRect (bounds);
    }

    drawInstructionPanel (g);

    g.setColour (cyan.withAlpha (0.5f));
    g.drawRect (waveformArea_, 1);
    // Decides both the bass lane's frame and its content, so the two appear together.
    const bool bassShown = eightOhEightMode_ == eightOhEightShown && ! bassLaneArea_.isEmpty();
    if (bassShown)
        g.drawRect (bassLaneArea_, 1);

    const double visibleStart = getVisibleStartTime(), visibleEnd = getVisibleEndTime();
    if (thumbnail_.getNumChannels() > 0 && thumbnail_.getTotalLength() > 0.0)
    {
        // The clip lasts until this block ends. The loop and slice drawing further down must not
        // inherit it, as it would cut them to one lane.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (waveformArea_);
        drawWaveform (g, waveformArea_, visibleStart, visibleEnd);
        const auto startX = (float) timeToX (0.0);
        g.setColour (juce::Colour (0xff008000));
        g.drawLine (startX, (float) waveformArea_.getY(), startX, (float) waveformArea_.getY() + 20.0f, 2.0f);
        drawSelectionBand (g, waveformArea_);
        drawPlayhead (g, waveformArea_);
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.setFont (20.0f);
        g.drawFittedText ("Wave Preview - choose a file", waveformArea_, juce::Justification::centred, 2);
    }

    if (bassShown && bassThumbnail_.getTotalLength() > 0.0)
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (bassLaneArea_);
        g.setColour (juce::Colour (0xffb464dc));
        // Uses the same visible range as the main waveform, which keeps both lanes aligned in
        // time.
        bassThumbnail_.drawChannels (g, bassLaneArea_, visibleStart, visibleEnd, 1.0f);
        drawSelectionBand (g, bassLaneArea_);
        drawPlayhead (g, bassLaneArea_);
    }

    drawLoopOverlay (g);
    drawSlicePoints (g);

    if (processingInProgress_ && currentStep_ == stepProcess)
    {
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (waveformArea_);
        // Swings between 0.2 and 1.0 about every 1.26 seconds, as the sine's argument grows by 5 a
        // second.
        const auto pulse = (float) (0.6 + 0.4 * std::sin ((double) juce::Time::currentTimeMillis() * 0.005));
        g.setColour (orange.withAlpha (juce::jlimit (0.0f, 1.0f, pulse)));
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText ("PROCESSING...", waveformArea_, juce::Justification::centred);
    }

    drawClickToPlayBox (g);
}

} // namespace tx5
