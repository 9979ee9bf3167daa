#pragma once

#include "core/PixelGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** A component's picture, kept between its repaints, made on the pixel grid it is drawn on (display, host
    and global scale, and where its corner falls within a pixel), so it is as sharp as the component
    painting itself. Made again only where the component repaints or when the grid changes. What a
    component buffered by JUCE's own cache is, for pages whose backdrop moves under still controls.
    Message thread. */
class ComponentPicture final : public juce::CachedComponentImage
{
public:
    explicit ComponentPicture (juce::Component& owner) : owner_ (owner) {}

    /** Keeps the component's picture from now on (its own paint then runs only to make it). */
    static void attachTo (juce::Component& component);
    /** Lets the component paint itself again. */
    static void detachFrom (juce::Component& component);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    /** How often the picture was drawn afresh, in whole or in part. */
    int getRedraws() const { return redraws_; }

private:
    juce::Component& owner_;
    juce::Image image_;
    PixelGrid grid_;
    juce::Rectangle<int> bounds_;
    juce::RectangleList<int> validArea_; // logical, of the component
    int redraws_ = 0;
};

} // namespace tx5
