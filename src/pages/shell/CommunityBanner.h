#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tx5
{

class ServiceRegistry;

/** The home page's strip of rotating slides: four built-in ones, replaced by the maker's slides once
    they arrive; cross-fades every five seconds, pauses under the pointer, arrows and dots to step.
    Message thread, but for the fetch worker. */
class CommunityBanner final : public juce::Component, private juce::Timer
{
public:
    struct Slide
    {
        juce::String title;
        juce::String subtitle;
        juce::Image image;
        juce::String actionUrl;
        bool showText = true;
    };

    /** What the worker brings back: the body's slides (pictures already fetched) or why there are none. */
    struct FetchOutcome
    {
        enum class Status
        {
            fetchFailed,
            badJson,
            noSlides,
            slides
        };

        Status status = Status::fetchFailed;
        std::vector<Slide> slides;
    };

    explicit CommunityBanner (ServiceRegistry* registry);
    ~CommunityBanner() override;

    std::function<void()> onClick;

    /** Starts the fetch on a detached worker; its outcome reaches this banner only while it exists. */
    void startFetch (const juce::URL& endpoint);

    /** The whole fetch: the slides answer and every picture in it. Worker thread (blocks). */
    static FetchOutcome fetchSlides (const juce::URL& endpoint);

    /** Reads a slides answer (an object with "slides" or a bare array); pictures are fetched through
        loadImage. Any thread. */
    static FetchOutcome parseSlides (const juce::String& body, const std::function<juce::Image (const juce::String&)>& loadImage);

    /** Message thread. */
    void applyFetchedSlides (FetchOutcome outcome);

    void loadDefaultSlides();
    void clearSlides();

    int getNumSlides() const { return (int) slides_.size(); }
    const Slide& getSlide (int index) const { return slides_[(size_t) index]; }
    int getCurrentSlide() const { return currentSlide_; }
    int getNextSlide() const { return nextSlide_; }
    bool isFading() const { return fading_; }
    float getFadeProgress() const { return fadeProgress_; }
    juce::Rectangle<int> getLeftArrowArea() const { return leftArrow_; }
    juce::Rectangle<int> getRightArrowArea() const { return rightArrow_; }
    const std::vector<juce::Rectangle<int>>& getDotAreas() const { return dots_; }

    /** A release of the mouse at a point of the banner (what mouseUp acts on). */
    void clickAt (juce::Point<int> position);

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The 30 Hz tick runs from construction; the page stops it while it is hidden. */
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return isTimerRunning(); }

    /** One 30 Hz tick: advances a fade, counts towards the next automatic one. */
    void timerCallback() override;

    void setHoveredForTesting (bool hovered) { hovered_ = hovered; }

    static constexpr int timerHz = 30;
    static constexpr int autoAdvanceMs = 5000;
    static constexpr float fadeStep = 0.08f;

private:
    ServiceRegistry* registry_; // owns the fetch
    void startFadeTo (int target);
    void drawSlide (juce::Graphics& g, const Slide& slide, float opacity);

    std::vector<Slide> slides_;
    int currentSlide_ = 0;
    int nextSlide_ = 0;
    float fadeProgress_ = 1.0f;
    bool fading_ = false;
    int tickCounter_ = 0;
    bool hovered_ = false;
    int hoveredDot_ = -1;
    int hoveredArrow_ = 0;
    juce::Rectangle<int> leftArrow_;
    juce::Rectangle<int> rightArrow_;
    std::vector<juce::Rectangle<int>> dots_;
};

} // namespace tx5
