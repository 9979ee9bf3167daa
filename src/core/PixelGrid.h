#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tx5
{

/** Where a paint call's logical coordinates fall on the physical pixels it draws: a logical point p lands
    on (p.x * scaleX + phase.x, p.y * scaleY + phase.y), counted from the device pixel that holds the
    logical origin (0 <= phase < 1). The scale holds the display's, the host's and JUCE's global scale.
    A picture made on a grid and drawn back in its `PixelSpace` is copied pixel for pixel, so it is as
    sharp as the same drawing made straight into the context. Message thread. */
struct PixelGrid
{
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    juce::Point<float> phase;
    /** False when the context could not be read (another renderer) or turns or skews: its pictures are
        then made at its scale and resampled on their way. */
    bool exact = true;

    /** The grid of the context as it stands. */
    static PixelGrid of (juce::Graphics& g);

    bool isIdentity() const { return scaleX == 1.0f && scaleY == 1.0f && phase.isOrigin(); }
    /** The larger of the two scales, for pictures that hold one size for both axes. */
    float scale() const { return juce::jmax (scaleX, scaleY); }

    juce::AffineTransform logicalToPixels() const { return juce::AffineTransform::scale (scaleX, scaleY).translated (phase); }
    juce::AffineTransform pixelsToLogical() const
    {
        return juce::AffineTransform::translation (-phase).scaled (1.0f / scaleX, 1.0f / scaleY);
    }

    /** The device pixel that holds a logical point. */
    juce::Point<int> pixelOf (juce::Point<int> point) const;
    /** The device pixels a logical area touches. */
    juce::Rectangle<int> pixelsCovering (juce::Rectangle<int> area) const;
    /** The grid of a component placed at a logical position on this one. */
    PixelGrid at (juce::Point<int> position) const;

    bool operator== (const PixelGrid& other) const
    {
        return scaleX == other.scaleX && scaleY == other.scaleY && phase == other.phase && exact == other.exact;
    }
    bool operator!= (const PixelGrid& other) const { return ! operator== (other); }
};

/** Turns a context to its grid's pixels for the object's life (nothing on the identity grid): what is drawn
    in it lands on whole device pixels, and images drawn there are copied, not resampled. */
class PixelSpace
{
public:
    PixelSpace (juce::Graphics& g, const PixelGrid& grid);
    ~PixelSpace();

    PixelSpace (const PixelSpace&) = delete;
    PixelSpace& operator= (const PixelSpace&) = delete;

private:
    juce::Graphics& g_;
    bool turned_;
};

} // namespace tx5
