/*
 * Draws one stem row from back to front: tinted frame, name and segment badge, beat grid, waveform
 * columns, segments, playhead and hover boxes. The entry point hands the larger layers to helpers
 * that keep no state and read what they need from the row and its stem. Grid lines, segment edges
 * and the playhead are placed with the row's secondsToX, which its mouse handling also uses, so
 * what is drawn matches what gets hit. Later layers cover earlier ones, so the order of the calls
 * decides what stays visible.
 */
#include "pages/smode/StemRowPainter.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

void StemRowPainter::paint (juce::Graphics& g, const StemWaveformComponent& row)
{
    const auto bounds = row.getLocalBounds().toFloat();
    g.setColour (row.getStemColour().withAlpha (0.12f));
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (row.getStemColour().withAlpha (0.5f));
    g.drawRoundedRectangle (bounds.reduced (0.75f), 3.0f, 1.5f);

    // A row no wider than its header has no wave area. The frame is drawn by then, and everything
    // else is skipped, hover boxes included.
    if (row.getWaveArea().isEmpty())
        return;
    const auto* s = row.getStem();
    if (s != nullptr)
    {
        // The veil goes down before the grid, waveform and segments, so it darkens the frame's
        // fill and not the layers drawn after it.
        if (s->muted)
        {
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.fillRect (row.getWaveArea());
        }
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (s->name, row.getWaveArea().getX() + 4, row.getWaveArea().getY() + 1, 60, 12, juce::Justification::centredLeft, true);
        if (! s->segments.empty())
        {
            // The name's box spans 4 to 64 pixels into the wave area, so a badge starting at 66
            // leaves a gap of two.
            const juce::Rectangle<float> badge ((float) row.getWaveArea().getX() + 66.0f, (float) row.getWaveArea().getY() + 2.0f, 46.0f, 11.0f);
            g.setColour (row.getStemColour().withAlpha (0.35f));
            g.fillRoundedRectangle (badge, 3.0f);
            g.setColour (juce::Colours::white.withAlpha (0.85f));
            g.setFont (juce::Font (8.5f));
            g.drawText (juce::String ((int) s->segments.size()) + " segs", badge, juce::Justification::centred, true);
        }
    }

    // The grid comes from the row alone, so it is drawn even when the stem is missing.
    paintGrid (g, row);
    if (s != nullptr)
    {
        paintWaveform (g, row, *s);
        paintSegments (g, row, *s);
    }

    // A negative playheadSeconds hides the playhead, as does a position outside the view.
    if (row.playheadSeconds >= 0.0 && row.getViewStart() <= row.playheadSeconds && row.playheadSeconds <= row.getViewEnd())
    {
        const int x = row.secondsToX (row.playheadSeconds);
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        g.fillRect (x - 1, row.getWaveArea().getY(), 1, row.getWaveArea().getHeight());
        g.fillRect (x + 1, row.getWaveArea().getY(), 1, row.getWaveArea().getHeight());
        g.setColour (juce::Colours::white);
        g.fillRect (x, row.getWaveArea().getY(), 1, row.getWaveArea().getHeight());
    }

    if (row.isGridHoverVisible())
        paintHover (g, row, row.getGridHoverAnchor(), "Ctrl + Click = Drag");
    if (row.isHintVisible())
        paintHover (g, row, row.getHintAnchor(), row.getHintText());
}

void StemRowPainter::paintGrid (juce::Graphics& g, const StemWaveformComponent& row)
{
    const double step = row.gridStepSeconds();
    // gridStepSeconds gives 0 when there is no tempo, so past this test bpm is above zero and can
    // divide. A step of 0 would also keep the loop below from ending.
    if (step <= 0.0 || (row.getViewEnd() - row.getViewStart()) <= 0.0)
        return;
    const double beat = 60.0 / row.bpm;
    for (double t = row.firstGridLine (step); t < row.getViewEnd(); t += step)
    {
        // firstGridLine rounds down and may start before the view. With offset 0, step 0.5 and a
        // view from 1.2 s it gives 1.0, which is skipped, and drawing begins at 1.5.
        if (t < row.getViewStart())
            continue;
        const double b = (t - row.gridOffset) / beat;
        // The line's position in beats sets its brightness. At 120 bpm with offset 0, t = 2.0 is
        // beat 4 and gets 0.28, t = 1.5 is beat 3 and gets 0.14, and t = 0.25 is half a beat and
        // gets 0.06. The tolerance absorbs the rounding error that builds up as t grows by
        // repeated addition.
        const double nearest = std::round (b);
        const float alpha = std::abs (b - nearest) >= 0.0001 ? 0.06f
                            : std::fmod (std::abs (nearest), 4.0) != 0.0 ? 0.14f
                                                                          : 0.28f;
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillRect (row.secondsToX (t), row.getWaveArea().getY(), 1, row.getWaveArea().getHeight());
    }
}

// Draws one bar per pixel column, from the lowest to the highest sample that any channel has in
// that column's stretch of time.
void StemRowPainter::paintWaveform (juce::Graphics& g, const StemWaveformComponent& row, const SModeStem& s)
{
    const int numSamples = s.getNumSamples();
    const int w = row.getWaveArea().getWidth(), h = row.getWaveArea().getHeight();
    if (numSamples <= 0 || w <= 0 || (row.getViewEnd() - row.getViewStart()) <= 0.0 || row.getSampleRate() <= 0.0)
        return;
    const auto& audio = *s.audio;
    const bool cleared = audio.hasBeenCleared();
    const double rate = row.getSampleRate();
    // Samples per column, rounded down: a 10 s view at 44100 Hz over 1000 pixels gives 441. Zoomed
    // in far enough this becomes 0, which the limits on b below turn into one sample.
    const auto perColumn = (juce::int64) ((row.getViewEnd() - row.getViewStart()) * rate / w);
    const int centre = row.getWaveArea().getY() + h / 2;
    const bool tinted = row.isSpectralReady() && ! row.getSpectralColours().empty();
    const auto colourCount = (int) row.getSpectralColours().size();

    for (int i = 0; i < w; ++i)
    {
        const double t = row.getViewStart() + (double) i / w * (row.getViewEnd() - row.getViewStart());
        const auto s0 = (juce::int64) (t * rate);
        // The limits keep a on a real sample and b at least one past it, so the range is never
        // empty or out of bounds. A column beyond the end of the audio repeats the last sample.
        const auto a = juce::jlimit<juce::int64> (0, numSamples - 1, s0);
        const auto b = juce::jlimit<juce::int64> (a + 1, numSamples, s0 + perColumn);
        float hi = 0.0f, lo = 0.0f;
        // A buffer marked as cleared holds silence, so the scan is skipped and hi and lo stay 0,
        // which draws the centre line.
        if (! cleared)
            for (int c = 0; c < audio.getNumChannels(); ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (c, (int) a), (int) (b - a));
                hi = std::max (hi, range.getEnd());
                lo = std::min (lo, range.getStart());
            }
        auto colour = row.getStemColour();
        // The colours come at 100 per second, the rate at which analyseStemColours makes them, so
        // t = 1.234 picks index 123. Times past the last colour reuse it.
        if (tinted)
            colour = row.getSpectralColours()[(size_t) (t < 0.0 ? 0 : std::min ((int) (t * 100.0), colourCount - 1))];
        g.setColour (colour.withAlpha (0.85f));
        // A full-scale sample reaches 40 % of the height from the centre: in a row 100 pixels
        // high, a column from -1 to 1 is 80 pixels tall. Silence still gets one pixel.
        const float top = (float) centre - hi * 0.4f * (float) h;
        g.fillRect ((float) (row.getWaveArea().getX() + i), top, 1.0f, std::max (1.0f, (hi - lo) * 0.4f * (float) h));
    }
}

void StemRowPainter::paintSegments (juce::Graphics& g, const StemWaveformComponent& row, const SModeStem& s)
{
    const double rate = row.getSampleRate();
    if (rate <= 0.0)
        return;
    const int top = row.getWaveArea().getY(), height = row.getWaveArea().getHeight(), bottom = row.getWaveArea().getBottom();
    for (size_t k = 0; k < s.segments.size(); ++k)
    {
        const auto& seg = s.segments[k];
        const int x0 = row.secondsToX ((double) seg.startSample / rate);
        const int x1 = row.secondsToX ((double) seg.endSample / rate);
        // secondsToX does not clamp, so a segment outside the view has both edges beyond the same
        // side and is dropped here. One partly in view is clipped below.
        if (! (x1 > row.getWaveArea().getX() && x0 < row.getWaveArea().getRight()))
            continue;
        const int left = std::max (x0, row.getWaveArea().getX());
        const int right = std::min (x1, row.getWaveArea().getRight());
        const int vw = right - left;

        g.setColour (seg.selected ? juce::Colours::white.withAlpha (0.2f) : row.getStemColour().withAlpha (0.15f));
        g.fillRect (left, top, vw, height);

        // Highlights are keyed by the segment's index, the same k that the row's callbacks carry.
        if (const auto it = row.getHighlights().find ((int) k); it != row.getHighlights().end() && it->second.active)
        {
            const float p = juce::jlimit (0.0f, 1.0f, it->second.progress);
            // The fill covers the played share of the visible width, here 50 of 200 pixels at a
            // progress of 0.25. It is at least one pixel wide, so a highlight that has just begun
            // already shows.
            const float span = std::min ((float) vw, std::max (1.0f, std::max (p, 0.01f) * (float) vw));
            juce::ColourGradient gradient (row.getStemColour().withAlpha (0.5f), (float) left, (float) top,
                                           row.getStemColour().withAlpha (0.06f), (float) left + span, (float) bottom, false);
            gradient.addColour (0.35, row.getStemColour().withAlpha (0.35f));
            gradient.addColour (0.8, row.getStemColour().withAlpha (0.15f));
            g.setGradientFill (gradient);
            g.fillRect ((float) left, (float) top, span, (float) height);
            g.setColour (row.getStemColour().withAlpha (0.6f));
            g.drawRect (left, top, vw, height, 2);
        }

        g.setColour (row.getStemColour().withAlpha (0.8f));
        g.fillRect (left, top, 2, height);
        g.fillRect (right - 2, top, 2, height);

        if (seg.midiNote >= 0 && vw > 17)
        {
            // The text box is at most 34 pixels wide and the badge reaches one pixel past it on
            // each side. With vw = 100 the box starts at left + 33 and the badge is 36 wide; with
            // vw = 20 the box is 18 wide and the badge fills the segment.
            const int bw = std::min (vw - 2, 34);
            const int bx = left + vw / 2 - bw / 2;
            g.setColour (row.getStemColour().withAlpha (0.7f));
            g.fillRoundedRectangle ((float) bx - 1.0f, (float) bottom - 14.0f, vw - 2 > 34 ? 36.0f : (float) vw, 12.0f, 3.0f);
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (8.5f, juce::Font::bold));
            g.drawText (StemWaveformComponent::noteName (seg.midiNote), bx, bottom - 14, bw, 12, juce::Justification::centred, false);
        }

        // The block has no second flag or third number here; pitch alone marks a changed block.
        if (seg.params.pitchSemitones != 0)
        {
            g.setColour (juce::Colour (0xffffa500));
            g.fillEllipse ((float) right - 8.0f, (float) top + 3.0f, 5.0f, 5.0f);
        }
    }

    // The preview follows the raw pointer in either direction, held inside the wave area. Snapping
    // to the grid happens in mouseUp, so the finished segment can differ from this rectangle.
    if (row.getDragMode() == StemWaveformComponent::DragMode::CreateSegment)
    {
        const int a = juce::jlimit (row.getWaveArea().getX(), row.getWaveArea().getRight(), std::min (row.getDragStartX(), row.getDragCurrentX()));
        const int b = juce::jlimit (row.getWaveArea().getX(), row.getWaveArea().getRight(), std::max (row.getDragStartX(), row.getDragCurrentX()));
        g.setColour (row.getStemColour().withAlpha (0.25f));
        g.fillRect (a, top, b - a, height);
        g.setColour (row.getStemColour().withAlpha (0.7f));
        g.drawRect (a, top, b - a, height, 1);
    }
}

void StemRowPainter::paintHover (juce::Graphics& g, const StemWaveformComponent& row, juce::Point<int> anchor,
                                 const juce::String& text)
{
    const juce::Font font (11.0f);
    const int width = font.getStringWidth (text) + 14;
    const int height = 20;
    // The inner max keeps the upper limit from falling below 0 when the text is wider than the
    // row, since jlimit needs its limits in order.
    const int x = juce::jlimit (0, std::max (0, row.getWidth() - width), anchor.x - width / 2);
    // The box sits 28 pixels above the anchor, its own 20 plus a gap of 8. An anchor at y = 10
    // would put it at -18, so it is held at the top of the row.
    const int y = anchor.y - 28 < 0 ? 0 : std::min (row.getHeight() - height, anchor.y - 28);
    g.setColour (juce::Colour (0xee000000));
    g.fillRoundedRectangle ((float) x, (float) y, (float) width, (float) height, 4.0f);
    g.setColour (juce::Colour (0xffaaaaaa));
    g.setFont (font);
    g.drawText (text, x, y, width, height, juce::Justification::centred, false);
}

} // namespace tx5
