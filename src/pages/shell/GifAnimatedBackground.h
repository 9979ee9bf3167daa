#pragma once

#include "pages/shell/GifDecoder.h"

#include "core/PixelGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tx5
{

/** The processing page's animated background: one of two GIF files, decoded once into full frames and
    played with each frame's own delay, scaled, at an opacity and under a dark overlay. Message thread. */
class GifAnimatedBackground final : public juce::Component, private juce::Timer
{
public:
    enum ScaleMode
    {
        tile = 0,
        cover,
        fit,
        stretch
    };

    GifAnimatedBackground();

    void setScaleMode (int mode);
    void setOverlayDarkness (float darkness);

    /** Picks LAVA or CAMPO at random and loads it, falling back to the other. */
    bool loadRandomBackground();

    /** Searches the "BACKGROUNDS" folders for "LAVA_optimized.gif" or "CAMPO_optimized.gif" and loads it. */
    bool loadBackgroundFile (bool lava);

    /** Replaces the frames with the decoded animation and starts it. */
    bool loadFromMemory (const void* data, int size);

    void startAnimation();
    void stopAnimation();

    int getNumFrames() const { return (int) frames_.size(); }
    int getCurrentFrame() const { return currentFrame_; }
    const GifFrame& getFrame (int index) const { return frames_[(size_t) index]; }
    bool isAnimating() const { return isTimerRunning(); }

    /** True while the current frame covers every pixel of the component with opaque ones: the page
        under it then need not repaint there. The component is opaque exactly then. */
    bool coversItsBounds() const { return isOpaque(); }

    /** Where the current frame is drawn in mode cover or fit for a component of the given size. */
    static juce::Rectangle<int> scaledImageBounds (int width, int height, int imageWidth, int imageHeight, bool cover);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Advances to the next frame (what the timer does). */
    void timerCallback() override;

    static constexpr int defaultFrameDelayMs = 100;

private:
    /** The current frame as drawn in mode cover, fit or stretch on a grid's pixels: scaled, at the opacity,
        under the overlay. */
    const juce::Image& composedFrame (int width, int height, const PixelGrid& grid);
    void updateCoverage();

    std::vector<GifFrame> frames_;
    std::vector<bool> frameOpaque_;
    std::vector<juce::Image> composed_; // one per frame, made when the frame is first drawn
    int composedWidth_ = -1;
    int composedHeight_ = -1;
    PixelGrid composedGrid_;
    int composedMode_ = -1;
    float composedOpacity_ = -1.0f;
    float composedDarkness_ = -1.0f;
    int currentFrame_ = 0;
    int scaleMode_ = cover;
    float opacity_ = 1.0f;
    float overlayDarkness_ = 0.3f;
};

} // namespace tx5
