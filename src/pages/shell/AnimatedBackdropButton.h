#pragma once

#include "core/BackdropImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** The home page's library button: a slowly scrolling backdrop behind gold text, drawn as a tiled fill
    of a half-size copy. Message thread. */
class AnimatedBackdropButton final : public juce::Component
{
public:
    explicit AnimatedBackdropButton (const juce::String& text);

    std::function<void()> onClick;

    /** Finds the backdrop beside the program, else takes the compiled-in one (skipped once loaded). */
    void loadBackdrop();

    /** One scroll step of the owner's timer; repaints. */
    void advanceScroll();

    bool hasBackdrop() const { return halfBackdrop_.isValid(); }
    juce::Point<float> getScrollOffset() const { return { scrollX_, scrollY_ }; }
    const juce::Image& getHalfBackdrop() const { return halfBackdrop_.getImage(); }
    const juce::String& getText() const { return text_; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    juce::String text_;
    juce::Image backdrop_;
    BackdropTile halfBackdrop_;
    float scrollX_ = 0.0f;
    float scrollY_ = 0.0f;
    bool hovered_ = false;
    bool pressed_ = false;
};

} // namespace tx5
