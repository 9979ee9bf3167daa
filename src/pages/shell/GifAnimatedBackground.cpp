/*
 * Plays a decoded GIF as a component's background and keeps one finished image per frame so that
 * repaints stay cheap. Loading fills frames_ and frameOpaque_ in step and starts the timer; each
 * tick moves currentFrame_, sets that frame's delay and asks for a repaint. Modes cover, fit and
 * stretch paint through composedFrame, while tile draws the frame directly. updateCoverage has to
 * run after a change of frame, size or scale mode, because the component's opaque flag, and
 * through it the format of the finished images, depends on it.
 */
#include "pages/shell/GifAnimatedBackground.h"

#include "core/BackdropImage.h"

#include <cmath>
#include <mutex>
#include <random>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

std::uint32_t drawRandomNumber()
{
    // The generator is seeded once, on the first call, and shared by all callers; the lock keeps
    // two threads from advancing it at the same time.
    static std::mutex mutex;
    static std::mt19937 generator { std::random_device {}() };
    const std::lock_guard<std::mutex> lock (mutex);
    return (std::uint32_t) generator();
}
} // namespace

GifAnimatedBackground::GifAnimatedBackground()
{
    log ("[GifBackground] Created");
}

void GifAnimatedBackground::setScaleMode (int mode)
{
    scaleMode_ = mode;
    // No composed image is dropped here: composedFrame() compares the mode it last used and starts
    // again by itself.
    updateCoverage();
    repaint();
}

void GifAnimatedBackground::resized()
{
    updateCoverage();
}

void GifAnimatedBackground::updateCoverage()
{
    bool covers = false;
    // JUCE does not paint what lies behind an opaque component, so a wrong true would leave stale
    // pixels on screen. The empty test comes first because the other tests index the current
    // frame.
    if (! frames_.empty() && opacity_ >= 1.0f && frameOpaque_[(size_t) currentFrame_] && (scaleMode_ == cover || scaleMode_ == stretch))
    {
        const auto& image = frames_[(size_t) currentFrame_].image;
        // Stretch fills the bounds by definition. Cover is checked by its real rectangle, since
        // cutting the scaled size down to whole numbers can leave it a pixel short.
        covers = scaleMode_ == stretch
                 || scaledImageBounds (getWidth(), getHeight(), image.getWidth(), image.getHeight(), true).contains (getLocalBounds());
    }
    if (covers != isOpaque())
        setOpaque (covers);
}

void GifAnimatedBackground::setOverlayDarkness (float darkness)
{
    // Coverage needs no update: a dark layer over opaque pixels leaves them opaque.
    overlayDarkness_ = darkness;
    repaint();
}

bool GifAnimatedBackground::loadRandomBackground()
{
    // The top bit of the 32-bit number is 0 or 1 with equal chance.
    const auto bit = (int) (drawRandomNumber() >> 31);
    const bool lava = bit == 1;
    log ("[GifBackground] Random selection: " + juce::String (bit) + " -> " + (lava ? "LAVA" : "CAMPO"));

    const bool loaded = loadBackgroundFile (lava);
    log (juce::String ("[GifBackground] Load result: ") + (loaded ? "SUCCESS" : "FAILED") + ", frames loaded: "
         + juce::String (getNumFrames()));
    if (loaded)
        return true;

    log (juce::String ("[GifBackground] Falling back to ") + (lava ? "CAMPO" : "LAVA"));
    // The result is that of the second file, so false means that neither could be loaded.
    return loadBackgroundFile (! lava);
}

bool GifAnimatedBackground::loadBackgroundFile (bool lava)
{
    const juce::String name = lava ? "LAVA_optimized.gif" : "CAMPO_optimized.gif";
    log ("[GifBackground] Loading " + name + " from filesystem");

    for (const auto& candidate : backgroundImageCandidates (name))
    {
        juce::MemoryBlock bytes;
        // The size comparison rejects a file that was read only in part; the search then goes on
        // with the next candidate, as it does when decoding fails.
        if (! candidate.existsAsFile() || ! candidate.loadFileAsData (bytes) || (juce::int64) bytes.getSize() != candidate.getSize())
            continue;
        if (loadFromMemory (bytes.getData(), (int) bytes.getSize()))
            return true;
    }

    log ("[GifBackground] WARNING: " + name + " not found");
    return false;
}

bool GifAnimatedBackground::loadFromMemory (const void* data, int size)
{
    // Rejected before anything is cleared, so the animation already loaded keeps playing. Data
    // that gets past this test and then fails to decode leaves the component without frames.
    if (data == nullptr || size <= 12)
    {
        log ("[GifBackground] Invalid data");
        return false;
    }

    frames_.clear();
    composed_.clear(); // a new animation: the composed copies are stale
    currentFrame_ = 0;
    decodeGif (data, (size_t) size, frames_, defaultFrameDelayMs);
    // One flag per frame at the same index. It must be rebuilt before updateCoverage(), which
    // reads it with currentFrame_.
    frameOpaque_.clear();
    for (const auto& frame : frames_)
        frameOpaque_.push_back (isFullyOpaque (frame.image));
    updateCoverage();

    if (frames_.empty())
    {
        log ("[GifBackground] Failed to decode GIF");
        return false;
    }

    log ("[GifBackground] Loaded " + juce::String (getNumFrames()) + " frames");
    startTimer (frames_[(size_t) currentFrame_].delayMs);
    log ("[GifBackground] Animation started, " + juce::String (getNumFrames()) + " frames");
    return true;
}

void GifAnimatedBackground::startAnimation()
{
    if (frames_.empty())
        return;
    // Resumes at the frame where stopAnimation() left off and gives it its full delay again.
    startTimer (frames_[(size_t) currentFrame_].delayMs);
    log ("[GifBackground] Animation started, " + juce::String (getNumFrames()) + " frames");
}

void GifAnimatedBackground::stopAnimation()
{
    stopTimer();
}

void GifAnimatedBackground::timerCallback()
{
    if (frames_.empty())
        return;
    currentFrame_ = (currentFrame_ + 1) % getNumFrames();
    // Delays differ between frames, so the timer is restarted with the new frame's own interval at
    // each step.
    startTimer (frames_[(size_t) currentFrame_].delayMs);
    // One frame may be fully opaque and the next have transparent pixels, so the opaque flag
    // follows the frame.
    updateCoverage();
    repaint();
}

juce::Rectangle<int> GifAnimatedBackground::scaledImageBounds (int width, int height, int imageWidth, int imageHeight, bool cover)
{
    // Example: a 400 x 200 image in 800 x 600 gives the ratios 2 and 3. Cover takes 3 and returns
    // 1200 x 600 at (-200, 0), cropping the sides; fit takes 2 and returns 800 x 400 at (0, 100).
    const auto sx = (double) width / imageWidth;
    const auto sy = (double) height / imageHeight;
    const auto s = cover ? juce::jmax (sx, sy) : juce::jmin (sx, sy);
    const auto drawnWidth = (int) (imageWidth * s);
    const auto drawnHeight = (int) (imageHeight * s);
    return { (width - drawnWidth) / 2, (height - drawnHeight) / 2, drawnWidth, drawnHeight };
}

const juce::Image& GifAnimatedBackground::composedFrame (int width, int height, const PixelGrid& grid)
{
    // Each frame is scaled and darkened once per size, screen scale and look: the page above may repaint far
    // more often than the GIF moves, and the GIF goes round its frames again and again.
    if (composedWidth_ != width || composedHeight_ != height || composedGrid_ != grid || composedMode_ != scaleMode_
        || composedOpacity_ != opacity_ || composedDarkness_ != overlayDarkness_ || composed_.size() != frames_.size())
    {
        // Drops every finished image but makes none; each frame is drawn again when it is next
        // shown. The size comparison above also catches the empty list left by a load.
        composed_.assign (frames_.size(), juce::Image());
        composedWidth_ = width;
        composedHeight_ = height;
        composedGrid_ = grid;
        composedMode_ = scaleMode_;
        composedOpacity_ = opacity_;
        composedDarkness_ = overlayDarkness_;
    }

    auto& composed = composed_[(size_t) currentFrame_];
    if (! composed.isValid())
    {
        const auto& image = frames_[(size_t) currentFrame_].image;
        // What covers every pixel with opaque ones is kept without alpha, so drawing it copies; on a scaled
        // screen whose pixels the component's edges cut, those edge pixels are partly covered.
        const auto pixels = grid.pixelsCovering ({ width, height });
        // A width of 101 at scale 1.5 ends at pixel 151.5, which no whole number of pixels
        // matches, so such an image keeps its alpha.
        const bool edgesOnPixels = grid.phase.isOrigin()
                                   && std::abs ((float) pixels.getWidth() - (float) width * grid.scaleX) < 1.0e-3f
                                   && std::abs ((float) pixels.getHeight() - (float) height * grid.scaleY) < 1.0e-3f;
        // Fit counts as opaque whatever the frame holds, because black is filled in under it
        // first.
        const bool opaque = (scaleMode_ == fit || coversItsBounds()) && edgesOnPixels;
        // At least one pixel each way, so that a component without a size still gets a valid
        // image.
        composed = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, juce::jmax (1, pixels.getWidth()),
                                juce::jmax (1, pixels.getHeight()), true);
        juce::Graphics g (composed);
        // From here on drawing uses the component's coordinates, and the transform turns them into
        // the grid's pixels.
        g.addTransform (grid.logicalToPixels());
        if (scaleMode_ == fit)
            g.fillAll (juce::Colours::black);
        const auto area = scaleMode_ == stretch ? juce::Rectangle<int> (width, height)
                                                : scaledImageBounds (width, height, image.getWidth(), image.getHeight(), scaleMode_ == cover);
        g.setOpacity (opacity_);
        g.drawImage (image, area.toFloat());
        if (overlayDarkness_ > 0.0f)
            g.fillAll (juce::Colours::black.withAlpha (overlayDarkness_));
    }
    return composed;
}

void GifAnimatedBackground::paint (juce::Graphics& g)
{
    if (frames_.empty())
    {
        g.fillAll (juce::Colour (0xFF1A1A1A));
        return;
    }

    const auto& image = frames_[(size_t) currentFrame_].image;
    const int w = getWidth();
    const int h = getHeight();
    const int iw = image.getWidth();
    const int ih = image.getHeight();

    if (scaleMode_ == cover || scaleMode_ == fit || scaleMode_ == stretch)
    {
        const auto grid = PixelGrid::of (g);
        const auto& composed = composedFrame (w, h, grid);
        const PixelSpace onPixels (g, grid);
        // The opacity and the overlay are already in the composed image, so nothing is added
        // before returning.
        g.drawImageAt (composed, 0, 0);
        return;
    }

    g.setOpacity (opacity_);
    if (scaleMode_ == tile)
    {
        // The steps are the frame's size, which decodeGif() keeps above zero; with a zero step
        // these loops would not end.
        for (int y = 0; y < h; y += ih)
            for (int x = 0; x < w; x += iw)
                g.drawImageAt (image, x, y);
    }
    if (overlayDarkness_ > 0.0f)
        g.fillAll (juce::Colours::black.withAlpha (overlayDarkness_));
}

} // namespace tx5
