/*
 * Shows a set of slides that cross-fade on a timer and can be replaced by slides fetched over the
 * network. startFetch runs fetchSlides on a worker, which downloads the answer and its pictures,
 * then posts the outcome to the message thread, where applyFetchedSlides swaps the set. A failed
 * or empty answer leaves the present slides alone. Automatic steps and clicks share startFadeTo,
 * which ignores requests while a fade runs. resized derives the dot areas from the slide count, so
 * it must run again whenever that count changes.
 */
#include "pages/shell/CommunityBanner.h"

#include "core/DetachedJobs.h"
#include "core/UserFile.h"
#include "core/WebServiceAddress.h"
#include "core/platform/WebPageOpener.h"

#include <exception>

namespace tx5
{

namespace
{
constexpr int slidesTimeoutMs = 5000;
constexpr int imageTimeoutMs = 3000;
constexpr int arrowWidth = 28;
// Dot areas are 13 px wide at a 14 px pitch, which leaves a 1 px gap, so a point can hit at most
// one of them.
constexpr int dotPitch = 14;
constexpr int dotSize = 13;
constexpr float cornerSize = 6.0f;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// A missing key reads as an empty string, and a value of another type, such as a number, is turned
// into text.
juce::String textOf (const juce::var& object, const char* key)
{
    const auto value = object.getProperty (key, juce::var());
    return value.isVoid() ? juce::String() : value.toString();
}

// Runs on the fetch worker and blocks. A failure gives an invalid image, which drawSlide replaces
// with a plain fill, so the slide itself survives without its picture.
juce::Image fetchImage (const juce::String& address)
{
    log ("[CommunityBanner] Loading image from: " + address);
    const juce::URL url (address);
    // Pictures come only from the service itself or over https.
    if (! isTrustedServiceLink (url))
    {
        log ("[CommunityBanner] Failed to create stream for image URL (network/SSL issue?)");
        return {};
    }

    // parseSlides is called outside the try block of fetchSlides, so an exception escaping from
    // here would lose the whole answer instead of one picture.
    try
    {
        auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withConnectionTimeoutMs (imageTimeoutMs));
        if (stream == nullptr)
        {
            log ("[CommunityBanner] Failed to create stream for image URL (network/SSL issue?)");
            return {};
        }

        juce::MemoryBlock data;
        stream->readIntoMemoryBlock (data);
        log ("[CommunityBanner] Image data received: " + juce::String ((juce::int64) data.getSize()) + " bytes");
        auto image = juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
        if (image.isValid())
            log ("[CommunityBanner] Image loaded: " + juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()));
        else
            log ("[CommunityBanner] Image decode failed (invalid format?)");
        return image;
    }
    catch (const std::exception& e)
    {
        log ("[CommunityBanner] Exception loading image: " + juce::String (e.what()));
    }
    catch (...)
    {
        log ("[CommunityBanner] Unknown exception loading image");
    }
    return {};
}
} // namespace

// The built-in slides are in place before the first tick. The dots follow when the component gets
// its size and resized runs.
CommunityBanner::CommunityBanner (ServiceRegistry* registry) : registry_ (registry)
{
    log ("[CommunityBanner] === CONSTRUCTOR START ===");
    loadDefaultSlides();
    startTimerHz (timerHz);
    log ("[CommunityBanner] Timer started at " + juce::String (timerHz) + " Hz");
    log ("[CommunityBanner] === CONSTRUCTOR END ===");
}

CommunityBanner::~CommunityBanner()
{
    stopTimer();
}

void CommunityBanner::startAnimation()
{
    // Starting a running timer would restart its interval, so a repeated call is ignored.
    if (! isTimerRunning())
        startTimerHz (timerHz);
}

void CommunityBanner::stopAnimation()
{
    // A fade in progress freezes where it is, and the tick count is kept; startAnimation carries
    // on from both.
    stopTimer();
}

// Appends without clearing, so it expects an empty set, and it does not lay out the dots.
void CommunityBanner::loadDefaultSlides()
{
    log ("[CommunityBanner] Setting up default slides");
    const auto page = [] (const char* path) { return getWebServiceUrl (path).toString (false); };
    slides_.push_back ({ "TOBRIX COMMUNITY", "Forums, FAQ, Tutorials & More - Click to explore!", {}, page ("/community"), true });
    slides_.push_back ({ "JOIN THE FORUM", "Share tips, get help, show off your beats & request features", {}, page ("/community/forum"), true });
    slides_.push_back ({ "FAQ & TUTORIALS", "Learn how to get the most out of Tobrix", {}, page ("/community/faq"), true });
    slides_.push_back ({ "SUPPORT DEVELOPMENT", "Help us build new features - every donation counts!", {}, page ("/community/donate"), true });
    log ("[CommunityBanner] Added " + juce::String (getNumSlides()) + " default slides");
}

// Resets the indices and the fade together with the slides, so neither index is left pointing into
// the old set. A progress of 1 means no fade is pending. The dot areas stay until the next
// resized.
void CommunityBanner::clearSlides()
{
    slides_.clear();
    currentSlide_ = 0;
    nextSlide_ = 0;
    fadeProgress_ = 1.0f;
    fading_ = false;
}

void CommunityBanner::startFetch (const juce::URL& endpoint)
{
    log ("[CommunityBanner] === LOADING SLIDES FROM URL ===");
    log ("[CommunityBanner] URL: " + endpoint.toString (true));

    // The job captures a SafePointer instead of this, because the banner may be deleted while the
    // download runs. The worker only carries the pointer; it is read on the message thread, where
    // components are deleted.
    runDetached (registry_, [endpoint, safeThis = juce::Component::SafePointer<CommunityBanner> (this)]
                 {
                     // callAsync keeps its callback in a std::function, which has to be copyable.
                     // The shared pointer lets copies of the callback share one outcome, so the
                     // slides are not duplicated.
                     auto outcome = std::make_shared<FetchOutcome> (fetchSlides (endpoint));
                     juce::MessageManager::callAsync ([safeThis, outcome]
                                                      {
                                                          // The pointer is null once the banner is gone, and
                                                          // the outcome is then simply dropped.
                                                          if (auto* banner = safeThis.getComponent())
                                                              banner->applyFetchedSlides (std::move (*outcome));
                                                      });
                 });
}

CommunityBanner::FetchOutcome CommunityBanner::fetchSlides (const juce::URL& endpoint)
{
    log ("[CommunityBanner] Background thread started for URL fetch");
    juce::String body;
    bool success = false;
    try
    {
        auto stream = endpoint.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                      .withConnectionTimeoutMs (slidesTimeoutMs));
        if (stream != nullptr)
        {
            juce::MemoryBlock bytes;
            // Success needs both a completed read and at least one byte.
            success = UserFile::readStream (*stream, UserFile::smallFileBytes, bytes) && bytes.getSize() > 0;
            body = bytes.toString();
            log ("[CommunityBanner] Received " + juce::String (body.length()) + " bytes");
        }
        else
        {
            log ("[CommunityBanner] Failed to create input stream");
        }
    }
    catch (const std::exception& e)
    {
        log ("[CommunityBanner] Exception during fetch: " + juce::String (e.what()));
        // The read may already have counted as a success when turning the bytes into text throws,
        // so the flag is taken back.
        success = false;
    }

    // A default FetchOutcome has the status fetchFailed, so empty braces report the failure.
    if (! success || body.isEmpty())
        return {};
    // The pictures are fetched here, one after another, so the message thread later receives
    // slides that are ready to draw.
    return parseSlides (body, fetchImage);
}

// loadImage is passed in, so the parsing itself needs no network. An empty function leaves the
// slides without pictures.
CommunityBanner::FetchOutcome CommunityBanner::parseSlides (const juce::String& body,
                                                            const std::function<juce::Image (const juce::String&)>& loadImage)
{
    FetchOutcome outcome;
    const auto parsed = UserFile::parseJson (body, UserFile::smallFileBytes);
    if (parsed.isVoid())
    {
        outcome.status = FetchOutcome::Status::badJson;
        return outcome;
    }

    // A bare array is taken as it is, otherwise the object's "slides" value is tried. getArray
    // gives null for a missing key or another type, which ends as noSlides. The pointer stays
    // valid after the temporary var is gone, because parsed still holds the same reference-counted
    // array.
    const juce::Array<juce::var>* array = parsed.getArray();
    if (array == nullptr && parsed.isObject())
        array = parsed.getProperty ("slides", juce::var()).getArray();
    if (array == nullptr || array->isEmpty())
    {
        outcome.status = FetchOutcome::Status::noSlides;
        return outcome;
    }

    outcome.status = FetchOutcome::Status::slides;
    for (const auto& element : *array)
    {
        Slide slide;
        // An element that is not an object still yields a slide with empty texts, so the number of
        // slides equals the length of the array.
        if (element.isObject())
        {
            slide.title = textOf (element, "title");
            slide.subtitle = textOf (element, "subtitle");
            slide.actionUrl = textOf (element, "actionUrl");
            // Text is shown unless the answer says otherwise: a missing key takes the default, and
            // an explicit null is void and also counts as true.
            const auto showText = element.getProperty ("showText", true);
            slide.showText = showText.isVoid() ? true : (bool) showText;
            const auto imageUrl = textOf (element, "imageUrl");
            if (imageUrl.isNotEmpty() && loadImage)
                slide.image = loadImage (imageUrl);
        }
        // A link the service is not trusted to hand out counts as no link.
        if (slide.actionUrl.isNotEmpty() && ! isTrustedServiceLink (juce::URL (slide.actionUrl)))
            slide.actionUrl = {};
        log ("[CommunityBanner] Added slide: " + slide.title);
        outcome.slides.push_back (std::move (slide));
    }
    return outcome;
}

// Only the status slides changes anything. The other three return before clearSlides, so the
// present slides and a running fade go on undisturbed.
void CommunityBanner::applyFetchedSlides (FetchOutcome outcome)
{
    switch (outcome.status)
    {
        case FetchOutcome::Status::fetchFailed: log ("[CommunityBanner] URL fetch failed, keeping current slides"); return;
        case FetchOutcome::Status::badJson: log ("[CommunityBanner] Failed to parse JSON from URL"); return;
        case FetchOutcome::Status::noSlides: log ("[CommunityBanner] No slides found in server response"); return;
        case FetchOutcome::Status::slides: break;
    }

    // The old state is cleared before the new slides move in, so the show restarts at slide 0 with
    // no fade pending.
    clearSlides();
    slides_ = std::move (outcome.slides);
    log ("[CommunityBanner] Loaded " + juce::String (getNumSlides()) + " slides from server");
    // parseSlides reports slides only with at least one element, but this method is public and may
    // be handed an empty set; the built-in slides then fill it.
    if (slides_.empty())
        loadDefaultSlides();
    // The component's size has not changed, so nothing else would rebuild the dots for the new
    // count.
    resized();
    repaint();
}

void CommunityBanner::timerCallback()
{
    if (fading_)
    {
        // From 0, twelve steps of 0.08 reach about 0.96 and the thirteenth passes 1, so a fade
        // takes 13 ticks, roughly 0.43 s at 30 Hz.
        fadeProgress_ += fadeStep;
        if (fadeProgress_ >= 1.0f)
        {
            // The current index changes only when the fade ends. Until then it names the outgoing
            // slide and nextSlide_ the incoming one.
            currentSlide_ = nextSlide_;
            fadeProgress_ = 1.0f;
            fading_ = false;
        }
        repaint();
    }

    // Ticks count only while a slide is fully shown and the pointer is away, and a single slide
    // has nowhere to go.
    if (! hovered_ && ! fading_ && getNumSlides() >= 2)
    {
        // 5000 * 30 / 1000 gives 150 ticks, which is five seconds between the end of one fade and
        // the start of the next.
        if (++tickCounter_ >= autoAdvanceMs * timerHz / 1000)
        {
            tickCounter_ = 0;
            startFadeTo ((currentSlide_ + 1) % getNumSlides());
        }
    }
}

void CommunityBanner::startFadeTo (int target)
{
    // A request during a fade is dropped, not queued, so the two slides being blended cannot
    // change midway.
    if (fading_ || target == currentSlide_)
        return;
    nextSlide_ = target;
    fadeProgress_ = 0.0f;
    fading_ = true;
}

void CommunityBanner::mouseEnter (const juce::MouseEvent&)
{
    hovered_ = true;
    // The count restarts from zero, so after the pointer leaves the slide gets its full five
    // seconds again.
    tickCounter_ = 0;
    repaint();
}

void CommunityBanner::mouseExit (const juce::MouseEvent&)
{
    hovered_ = false;
    // -1 stands for no dot, since 0 is the first one, while 0 stands for no arrow, since the
    // arrows are -1 and 1.
    hoveredDot_ = -1;
    hoveredArrow_ = 0;
    repaint();
}

void CommunityBanner::mouseMove (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    const int arrow = leftArrow_.contains (position) ? -1 : rightArrow_.contains (position) ? 1 : 0;
    int dot = -1;
    for (size_t i = 0; i < dots_.size(); ++i)
        if (dots_[i].contains (position))
            dot = (int) i;

    // Mouse moves arrive in quick succession, so only a change of the hovered target triggers a
    // repaint.
    if (arrow != hoveredArrow_ || dot != hoveredDot_)
    {
        hoveredArrow_ = arrow;
        hoveredDot_ = dot;
        repaint();
    }
}

void CommunityBanner::mouseUp (const juce::MouseEvent& event)
{
    clickAt (event.getPosition());
}

// The areas are tested from specific to general: arrows, dots, then the banner as a whole. A hit
// on an arrow or dot returns even when it starts no fade, so it never opens the slide's link.
void CommunityBanner::clickAt (juce::Point<int> position)
{
    const int count = getNumSlides();
    if (leftArrow_.contains (position))
    {
        // Adding count before subtracting keeps the remainder from going negative: from slide 0 of
        // 4, (0 + 4 - 1) % 4 gives 3, the last slide.
        if (count >= 2)
            startFadeTo ((currentSlide_ + count - 1) % count);
        return;
    }
    if (rightArrow_.contains (position))
    {
        if (count >= 2)
            startFadeTo ((currentSlide_ + 1) % count);
        return;
    }
    for (size_t i = 0; i < dots_.size(); ++i)
    {
        if (dots_[i].contains (position))
        {
            // clearSlides leaves the dot areas in place, so there may be more dots than slides
            // until the next layout; the index is held to the last slide.
            if (count > 0)
                startFadeTo (juce::jmin ((int) i, count - 1));
            return;
        }
    }

    // A drag may end outside the banner, and such a release does nothing.
    if (getLocalBounds().contains (position))
    {
        // A slide's own link takes precedence, and onClick runs only when there is none. During a
        // fade the outgoing slide still counts as the current one.
        if (juce::isPositiveAndBelow (currentSlide_, count) && slides_[(size_t) currentSlide_].actionUrl.isNotEmpty())
            WebPageOpener::get().open (juce::URL (slides_[(size_t) currentSlide_].actionUrl));
        else if (onClick)
            onClick();
        repaint();
    }
}

void CommunityBanner::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The left arrow takes its width first and the right one gets at most the rest, so they never
    // overlap: at a width of 40 they are 28 and 12 px wide.
    const int a = juce::jmin (w, arrowWidth);
    leftArrow_ = { 0, 0, a, h };
    const int b = juce::jmin (w - a, arrowWidth);
    rightArrow_ = { w - b, 0, b, h };

    dots_.clear();
    const int count = getNumSlides();
    if (count >= 2)
    {
        // Centres the row: four slides in a width of 400 give (400 - 56) / 2 = 172, with dots at
        // 172, 186, 200 and 214. paint works out the same start, so the two must change together.
        const int x0 = (w - count * dotPitch) / 2;
        for (int i = 0; i < count; ++i)
            dots_.emplace_back (x0 + dotPitch * i, h - 17, dotSize, dotSize);
    }
}

void CommunityBanner::drawSlide (juce::Graphics& g, const Slide& slide, float opacity)
{
    const auto bounds = getLocalBounds();
    // A slide that hides its text still shows it while the pointer is over the banner.
    const bool showText = slide.showText || hovered_;

    if (slide.image.isValid())
    {
        g.setOpacity (opacity);
        // The picture keeps its proportions and covers the whole banner, so whatever sticks out on
        // the longer side is cropped evenly.
        g.drawImage (slide.image, bounds.toFloat(), juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        if (showText)
        {
            // Dims the picture so the text stays readable. The factor opacity makes the dimming
            // fade along with the slide.
            g.setColour (juce::Colours::black.withAlpha (0.5f * opacity));
            g.fillRect (bounds);
        }
    }
    else
    {
        g.setColour (juce::Colour (0xFF1A1A1A).withAlpha (opacity));
        g.fillRect (bounds);
    }

    if (! showText)
        return;

    auto area = bounds.reduced (18, 12);
    // Keeps the text clear of the dots along the bottom edge.
    area.removeFromBottom (juce::jmin (18, area.getHeight()));
    // Title, gap and subtitle need 26 + 4 + 16 = 46 px. In a banner 100 px high, 58 px are left
    // here, so 6 px go above the title to centre the block.
    area.removeFromTop (juce::jmin (area.getHeight(), (area.getHeight() - 46) / 2));
    const auto titleRow = area.removeFromTop (juce::jmin (area.getHeight(), 26));
    area.removeFromTop (juce::jmin (area.getHeight(), 4));
    const auto subtitleRow = area.removeFromTop (juce::jmin (area.getHeight(), 16));

    g.setColour (juce::Colour (0xFFFFD700).withAlpha (opacity));
    g.setFont (juce::Font (20.0f, juce::Font::bold));
    g.drawText (slide.title, titleRow, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xFFD3D3D3).withAlpha (0.9f * opacity));
    g.setFont (juce::Font (13.0f));
    g.drawText (slide.subtitle, subtitleRow, juce::Justification::centredLeft, true);
}

void CommunityBanner::paint (juce::Graphics& g)
{
    const int count = getNumSlides();
    {
        // The rounded clip applies only to the slides; the frame, dots and arrows that follow are
        // drawn without it.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (getLocalBounds().toFloat(), cornerSize);
        g.reduceClipRegion (clip);

        // Guards the indexing when the set is empty; only the frame is drawn then.
        if (juce::isPositiveAndBelow (currentSlide_, count))
        {
            if (! fading_)
            {
                drawSlide (g, slides_[(size_t) currentSlide_], 1.0f);
            }
            else
            {
                // The two opacities add up to 1: at a progress of 0.24 the outgoing slide is drawn
                // at 0.76 and the incoming one over it at 0.24.
                drawSlide (g, slides_[(size_t) currentSlide_], 1.0f - fadeProgress_);
                if (juce::isPositiveAndBelow (nextSlide_, count))
                    drawSlide (g, slides_[(size_t) nextSlide_], fadeProgress_);
            }
        }
    }

    g.setColour (juce::Colour (0xFF00FFFF).withAlpha (hovered_ ? 0.8f : 0.4f));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), cornerSize, 1.5f);

    if (count >= 2)
    {
        const int x0 = (getWidth() - count * dotPitch) / 2;
        // The target's dot lights up as soon as a fade starts, so a click shows its effect at
        // once.
        const int active = fading_ ? nextSlide_ : currentSlide_;
        for (int i = 0; i < count; ++i)
        {
            const auto colour = i == active         ? juce::Colour (0xFF00FFFF)
                                : i == hoveredDot_ ? juce::Colour (0xFF00FFFF).withAlpha (0.7f)
                                                   : juce::Colour (0xFF808080).withAlpha (0.5f);
            g.setColour (colour);
            // A 7 px dot sits 3 px inside the 13 px click area from resized on every side: 3 + 7 +
            // 3 = 13, and h - 17 + 3 = h - 14.
            g.fillEllipse ((float) (x0 + 3 + dotPitch * i), (float) (getHeight() - 14), 7.0f, 7.0f);
        }
    }

    if (hovered_ && count >= 2)
    {
        const juce::PathStrokeType stroke (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        // The sides use the same -1 and 1 as hoveredArrow_, which lets one value pick the area,
        // test the hover and mirror the shape.
        for (const int side : { -1, 1 })
        {
            const auto area = side < 0 ? leftArrow_ : rightArrow_;
            const auto cx = (float) (area.getX() + area.getWidth() / 2);
            const auto cy = (float) (area.getY() + area.getHeight() / 2);
            juce::Path chevron;
            // Multiplying by side flips the chevron: on the left it starts at cx + 5 with its tip
            // at cx - 5, on the right the other way round.
            chevron.startNewSubPath (cx - 5.0f * side, cy - 10.0f);
            chevron.lineTo (cx + 5.0f * side, cy);
            chevron.lineTo (cx - 5.0f * side, cy + 10.0f);
            g.setColour (juce::Colours::white.withAlpha (hoveredArrow_ == side ? 0.9f : 0.5f));
            g.strokePath (chevron, stroke);
        }
    }
}

} // namespace tx5
