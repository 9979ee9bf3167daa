#include "pages/shell/AnimatedBackdropButton.h"

#include "core/ResourcesRoot.h"

#include <BinaryData.h>

namespace tx5
{

namespace
{
constexpr int programFolderLevels = 10;
constexpr float cornerSize = 6.0f;

juce::Image loadValidImage (const juce::File& file)
{
    return file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
}

void wrapScroll (float& offset, int size)
{
    if (offset <= (float) -size)
        offset += (float) size;
    else if (offset >= (float) size)
        offset -= (float) size;
}
} // namespace

AnimatedBackdropButton::AnimatedBackdropButton (const juce::String& text) : text_ (text)
{
}

void AnimatedBackdropButton::loadBackdrop()
{
    if (backdrop_.isValid())
        return;

    const auto root = findResourcesRoot();
    juce::Array<juce::File> candidates { root.getChildFile ("backdrop.png"), root.getChildFile ("Tobrix5/backdrop.png") };
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    for (int level = 0; level < programFolderLevels; ++level)
    {
        candidates.add (folder.getChildFile ("Tobrix5/backdrop.png"));
        candidates.add (folder.getChildFile ("backdrop.png"));
        folder = folder.getParentDirectory();
    }

    for (const auto& candidate : candidates)
    {
        backdrop_ = loadValidImage (candidate);
        if (backdrop_.isValid())
            break;
    }
    if (! backdrop_.isValid())
        backdrop_ = juce::ImageFileFormat::loadFrom (BinaryData::backdrop_png, (size_t) BinaryData::backdrop_pngSize);

    if (backdrop_.isValid())
        halfBackdrop_ = backdrop_.rescaled (juce::jmax (1, backdrop_.getWidth() / 2), juce::jmax (1, backdrop_.getHeight() / 2),
                                            juce::Graphics::highResamplingQuality);
}

void AnimatedBackdropButton::advanceScroll()
{
    if (! halfBackdrop_.isValid())
        return;
    scrollX_ -= 0.5f;
    scrollY_ += 0.3f;
    wrapScroll (scrollX_, halfBackdrop_.getWidth());
    wrapScroll (scrollY_, halfBackdrop_.getHeight());
    repaint();
}

void AnimatedBackdropButton::mouseEnter (const juce::MouseEvent&)
{
    hovered_ = true;
    repaint();
}

void AnimatedBackdropButton::mouseExit (const juce::MouseEvent&)
{
    hovered_ = false;
    repaint();
}

void AnimatedBackdropButton::mouseDown (const juce::MouseEvent&)
{
    pressed_ = true;
    repaint();
}

void AnimatedBackdropButton::mouseUp (const juce::MouseEvent& event)
{
    pressed_ = false;
    repaint();
    if (getLocalBounds().contains (event.getPosition()) && onClick)
        onClick();
}

void AnimatedBackdropButton::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (halfBackdrop_.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (bounds, cornerSize);
        g.reduceClipRegion (clip);
        g.setTiledImageFill (halfBackdrop_, (int) scrollX_, (int) scrollY_, 1.0f);
        g.fillRect (bounds);
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.15f), 0.0f, bounds.getY(),
                                                 juce::Colour (0xFF161B22).withAlpha (0.25f), 0.0f, bounds.getBottom(), false));
        g.fillRect (bounds);
    }
    else
    {
        g.setColour (juce::Colour (0xFF1A1A1A));
        g.fillRoundedRectangle (bounds, cornerSize);
    }

    const auto outline = juce::Rectangle<float> (bounds.getX() + 1.0f, bounds.getY() + 1.0f, juce::jmax (0.0f, bounds.getWidth() - 2.0f),
                                                 juce::jmax (0.0f, bounds.getHeight() - 2.0f));
    if (hovered_ || pressed_)
    {
        g.setColour (juce::Colour (0xFF00FFFF).withAlpha (pressed_ ? 0.9f : 0.6f));
        g.drawRoundedRectangle (outline, cornerSize, 2.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xFF00FFFF).withAlpha (0.3f));
        g.drawRoundedRectangle (outline, cornerSize, 1.5f);
    }

    g.setColour (juce::Colour (pressed_ ? 0xFFFFE44D : 0xFFFFD700));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText (text_, getLocalBounds(), juce::Justification::centred, true);
}

} // namespace tx5
