#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tx5::test
{

/** The screen scales a look is checked at: plain, a 150 % display and a 4K screen at 2x. */
inline const float lookScales[] = { 1.0f, 1.5f, 2.0f };

/** What a drawing of a logical area puts on the pixels of a context scaled by `scale` (as a scaled display,
    a host's editor scale or JUCE's global scale makes it): ceil (width * scale) by ceil (height * scale). */
inline juce::Image drawnAtScale (float scale, int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, (int) std::ceil ((float) width * scale)),
                       juce::jmax (1, (int) std::ceil ((float) height * scale)), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    draw (g);
    return image;
}

/** The largest colour channel difference of two pictures and how many pixels differ by more than 3, inside an
    area (all of both when empty). */
inline std::pair<int, int> pictureDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = a.getBounds().getIntersection (b.getBounds());
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    int worst = 0, loose = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = pa.getPixelColour (x, y);
            const auto q = pb.getPixelColour (x, y);
            const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()));
            worst = juce::jmax (worst, d);
            loose += d > 3 ? 1 : 0;
        }
    }
    return { worst, loose };
}

/** The looks' tolerance: anti-aliasing may move a channel by a few steps, and a few pixels by up to 16. */
inline void expectLooksAlike (const juce::Image& drawn, const juce::Image& expected, const juce::String& what,
                              juce::Rectangle<int> area = {})
{
    ASSERT_EQ (drawn.getBounds(), expected.getBounds()) << what;
    if (area.isEmpty())
        area = drawn.getBounds();
    const auto [worst, loose] = pictureDifference (drawn, expected, area);
    EXPECT_LE (worst, 16) << what;
    EXPECT_LE (loose, area.getWidth() * area.getHeight() / 500) << what;
}

} // namespace tx5::test
