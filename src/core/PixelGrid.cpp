#include "core/PixelGrid.h"

#include <cmath>

namespace tx5
{

namespace
{
// The software renderer keeps its transform to itself; a pointer to the member, formed in a class derived
// from the renderer, reads it and changes nothing. The class is never made.
struct RendererTransform final : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::AffineTransform of (juce::LowLevelGraphicsSoftwareRenderer& renderer)
    {
        return (renderer.*(&RendererTransform::stack))->transform.getTransform();
    }
};

// Within a thousandth of a whole pixel counts as on it: sums of scaled positions are a little off.
constexpr float onThePixel = 1.0e-3f;

float wholePart (float value)
{
    return std::floor (value + onThePixel);
}

float fractionOf (float value)
{
    const auto fraction = value - wholePart (value);
    return fraction < onThePixel ? 0.0f : fraction;
}
} // namespace

PixelGrid PixelGrid::of (juce::Graphics& g)
{
    auto& context = g.getInternalContext();
    PixelGrid grid;
    if (auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context))
    {
        const auto t = RendererTransform::of (*renderer);
        if (t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat00 > 0.0f && t.mat11 > 0.0f)
        {
            grid.scaleX = t.mat00;
            grid.scaleY = t.mat11;
            grid.phase = { fractionOf (t.mat02), fractionOf (t.mat12) };
            return grid;
        }
    }
    grid.scaleX = grid.scaleY = context.getPhysicalPixelScaleFactor();
    grid.exact = false;
    return grid;
}

juce::Point<int> PixelGrid::pixelOf (juce::Point<int> point) const
{
    return { (int) wholePart ((float) point.x * scaleX + phase.x), (int) wholePart ((float) point.y * scaleY + phase.y) };
}

juce::Rectangle<int> PixelGrid::pixelsCovering (juce::Rectangle<int> area) const
{
    const auto topLeft = pixelOf (area.getPosition());
    const auto right = (int) std::ceil ((float) area.getRight() * scaleX + phase.x - onThePixel);
    const auto bottom = (int) std::ceil ((float) area.getBottom() * scaleY + phase.y - onThePixel);
    return juce::Rectangle<int>::leftTopRightBottom (topLeft.x, topLeft.y, juce::jmax (topLeft.x, right), juce::jmax (topLeft.y, bottom));
}

PixelGrid PixelGrid::at (juce::Point<int> position) const
{
    auto moved = *this;
    moved.phase = { fractionOf ((float) position.x * scaleX + phase.x), fractionOf ((float) position.y * scaleY + phase.y) };
    return moved;
}

PixelSpace::PixelSpace (juce::Graphics& g, const PixelGrid& grid) : g_ (g), turned_ (! grid.isIdentity())
{
    if (! turned_)
        return;
    g_.saveState();
    g_.addTransform (grid.pixelsToLogical());
    // The device position is whole up to rounding: the nearest pixel is the one meant.
    if (grid.exact)
        g_.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
}

PixelSpace::~PixelSpace()
{
    if (turned_)
        g_.restoreState();
}

} // namespace tx5
