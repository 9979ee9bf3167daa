/*
 * Runs one cell of the sample grid: it wires the child buttons, turns mouse gestures into playing,
 * trimming, file drags or a menu, and paints waveform, badges and playback. A press is sorted in
 * mouseDown, carried on by mouseDrag and settled in mouseUp, with trimDragging_ and dragStarted_
 * holding what the press has become. The trim fractions tie the parts together, since hit tests,
 * shading, playback overlay and trim button all read them. Larger jobs go to the parent page,
 * looked up at the moment of use. Callbacks may destroy the tile, so several handlers copy what
 * they need before calling out.
 */
#include "pages/browser/SampleBrowserTile.h"

#include "core/EventBus.h"
#include "core/midi/MidiMappingService.h"
#include "pages/browser/BrowserSongs.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Fine enough to draw a short sample at a tile's width from the levels alone.
constexpr int thumbnailSamplesPerPoint = 64;
// Indexed by the category number 0 to 5 in getCategoryLetter, which casts the same number to
// DrumCategory for the colour. Reordering one without the other pairs letters with the wrong
// colours.
const char* const letters[] = { "K", "S", "H", "T", "C", "P" };
} // namespace

// Tile --------------------------------------------------------------------------------------------------------

SampleBrowserPage::Tile::Tile (int index, const juce::File& file, juce::AudioFormatManager& formats,
                               juce::AudioThumbnailCache& cache, std::function<void (bool)> onSelectionChanged,
                               std::function<void()> onPlay, std::function<void()> onExpandVariations,
                               juce::Colour engineColour)
    : index_ (index),
      engineColour_ (engineColour),
      onSelectionChanged_ (std::move (onSelectionChanged)),
      onPlay_ (std::move (onPlay)),
      onExpandVariations_ (std::move (onExpandVariations)),
      formats_ (formats),
      thumbnail_ (thumbnailSamplesPerPoint, formats, cache)
{
    selectBox_.setTooltip ("Select sample");
    selectBox_.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xff00ffff));
    selectBox_.setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0xff00ffff).withAlpha (0.5f));
    selectBox_.onClick = [this]
    {
        selected_ = selectBox_.getToggleState();
        // The page may rebuild the grid from here on; nothing of this tile is touched after the call.
        if (onSelectionChanged_)
        {
            // Copied to the stack because a rebuilt grid destroys onSelectionChanged_ while it is
            // still running. The repaint comes before the call for the same reason.
            auto callback = onSelectionChanged_;
            repaint();
            callback (selected_);
            return;
        }
        repaint();
    };
    addAndMakeVisible (selectBox_);

    variationButton_.onClick = [this]
    {
        if (onExpandVariations_)
        {
            // A local copy again, so the function outlives the tile if expanding the variations
            // replaces it.
            auto callback = onExpandVariations_;
            callback();
        }
    };
    // The engine dots below call this same hook, so whatever it does for the button's menu also
    // happens for a dot.
    variationButton_.onEngineSelected_ = [this] (const juce::String& engine) { handleEngineChosen (engine); };
    variationButton_.onOptionsRequested_ = [this]
    {
        if (auto* page = SampleBrowserPage::findParentPage (this))
            page->showVariationOptionsDialog();
    };
    addAndMakeVisible (variationButton_);

    regenerateButton_.onClick = [this]
    {
        juce::Logger::writeToLog ("[REFRESH] [QOL] Regenerate button clicked for sample index: " + juce::String (index_));
        if (auto* page = SampleBrowserPage::findParentPage (this))
            page->expandVariations (index_);
    };
    // Added hidden, unlike the check box and the variation button; it takes a setVisible call to
    // show it.
    addChildComponent (regenerateButton_);

    engineDots_[0] = std::make_unique<EngineDotButton> ("simple", juce::Colour (0xff00ff88), "Simple engine");
    engineDots_[1] = std::make_unique<EngineDotButton> ("creative", juce::Colour (0xffff69b4), "Creative engine");
    engineDots_[2] = std::make_unique<EngineDotButton> ("impact", juce::Colour (0xff00ffff), "Impact engine");
    for (auto& dot : engineDots_)
    {
        // The dot owns the lambda that holds this pointer, so the pointer cannot outlive the dot.
        auto* dotPtr = dot.get();
        dot->onClick = [this, dotPtr]
        {
            const auto engine = dotPtr->getEngineName();
            if (variationButton_.onEngineSelected_)
                variationButton_.onEngineSelected_ (engine);
            for (auto& other : engineDots_)
                other->setMarked (other->getEngineName() == engine);
        };
        addChildComponent (*dot);
    }

    // setTrimWorking puts this same label back when work ends, so the two literals must stay
    // alike.
    trimButton_.setButtonText (juce::CharPointer_UTF8 ("\xe2\x9c\x82"));
    trimButton_.setTooltip ("Apply trim to sample");
    trimButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff00cc44));
    trimButton_.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    trimButton_.onClick = [this]
    {
        if (auto* page = SampleBrowserPage::findParentPage (this))
            page->applyTrim (index_);
    };
    // Hidden until a trim exists or is being worked on; setTrimRange, setTrimWorking and the end
    // of a handle drag decide that.
    addChildComponent (trimButton_);

    // paint leaves the waveform out while the length is zero, so a finished load has to ask for
    // another paint. The hook is set before setFile hands over the file, so no load can finish
    // without it.
    thumbnail_.onLoaded = [this] { repaint(); };
    setFile (file);
}

// Announces the chosen engine on the event bus, then regenerates the variations if this sample's
// grid is open and visible. Without a parent page or a bus the choice is dropped silently.
void SampleBrowserPage::Tile::handleEngineChosen (const juce::String& engine)
{
    auto* owner = SampleBrowserPage::findParentPage (this);
    auto* bus = owner != nullptr ? owner->services_.bus : nullptr;
    if (bus == nullptr)
        return;
    // The object is reference counted; the juce::var built for publish takes ownership, so there
    // is nothing to delete here.
    auto* object = new juce::DynamicObject();
    object->setProperty ("sampleIndex", index_);
    object->setProperty ("engine", engine);
    // The variation service's echo recolours the tile and sets the engine before this returns.
    const auto index = index_;
    // Subscribers run inside publish and may remove this tile. The SafePointer then turns null,
    // and the index copied above stands in for the member.
    juce::Component::SafePointer<Tile> safe (this);
    bus->publish ("tx5.variation.engine.changed", juce::var (object));
    // The page is looked up again instead of reusing owner, because the tile may have gone or left
    // its page during publish.
    auto* page = safe != nullptr ? SampleBrowserPage::findParentPage (safe.getComponent()) : nullptr;
    if (page != nullptr && page->getExpandedIndex() == index && page->getVariationGrid() != nullptr
        && page->getVariationGrid()->isVisible())
    {
        juce::Logger::writeToLog ("[REFRESH] [QOL] Auto-regenerating variations after engine change to: " + engine);
        page->expandVariations (index);
    }
}

SampleBrowserPage::Tile::~Tile()
{
    // Cleared here, while all members still exist, because the thumbnail's onLoaded hook points
    // back at this tile.
    thumbnail_.clear();
}

// Replaces the sample itself and drops any display file set earlier. The trim range and the
// classification stay as they were, so the caller resets them if they belong to the old sample.
void SampleBrowserPage::Tile::setFile (const juce::File& file)
{
    file_ = file;
    displayFile_ = file;
    thumbnail_.setFile (displayFile_);
    repaint();
}

// Changes only the waveform. Dragging, the MIDI note lookup and the "LOOP_" name test keep using
// file_, but the length now comes from the displayed file, and with it the long-sample rules.
void SampleBrowserPage::Tile::setDisplayFile (const juce::File& file)
{
    displayFile_ = file;
    thumbnail_.setFile (displayFile_);
    repaint();
}

void SampleBrowserPage::Tile::setPlaybackState (bool playing, float progress, bool markerShown, float markerStrength)
{
    progress = juce::jlimit (0.0f, 1.0f, progress);
    markerStrength = juce::jlimit (0.0f, 1.0f, markerStrength);
    // Compared before the members are overwritten below. The tolerance spares repaints nobody
    // could see: on a waveform 188 pixels wide, 0.0001 is about 0.02 of a pixel.
    const auto changed = playing != playing_ || markerShown != markerShown_
                         || std::abs (progress - playProgress_) > 0.0001f
                         || std::abs (markerStrength - markerStrength_) > 0.0001f;
    playing_ = playing;
    playProgress_ = progress;
    markerShown_ = markerShown;
    markerStrength_ = markerStrength;
    if (changed)
        repaint();
}

// Takes fractions of the whole length as given. Unlike mouseDrag it neither clamps them nor keeps
// minTrimGap between them, so the caller must pass values from 0 to 1 with start below end.
void SampleBrowserPage::Tile::setTrimRange (float start, float end)
{
    trimStart_ = start;
    trimEnd_ = end;
    // The button also stays up while work runs on a sample without a trim, so that its busy label
    // can be seen.
    trimButton_.setVisible (hasTrim() || trimWorking_);
    repaint();
}

// Besides disabling the button, the flag makes mouseDown refuse the trim handles, so the range
// cannot be dragged while the work is under way.
void SampleBrowserPage::Tile::setTrimWorking (bool working)
{
    trimWorking_ = working;
    trimButton_.setButtonText (working ? juce::String ("...") : juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x82")));
    trimButton_.setTooltip (working ? "Trimming..." : "Apply trim to sample");
    trimButton_.setEnabled (! working);
    trimButton_.setVisible (hasTrim() || working);
}

void SampleBrowserPage::Tile::setSelectedWithoutNotification (bool selected)
{
    selected_ = selected;
    // With dontSendNotification the box does not run onClick, so a selection set from outside is
    // not reported back through onSelectionChanged_.
    selectBox_.setToggleState (selected, juce::dontSendNotification);
    repaint();
}

juce::var SampleBrowserPage::Tile::makeDragDescription() const
{
    auto* object = new juce::DynamicObject();
    // The sample's own file travels, even while setDisplayFile has another one on show.
    object->setProperty ("file", file_.getFullPathName());
    object->setProperty ("tileIndex", index_);
    return juce::var (object);
}

double SampleBrowserPage::Tile::getLengthSeconds() const
{
    // Length of the displayed file. Zero means there is no waveform yet, which paint and
    // getCategoryLetter both test for.
    return thumbnail_.getTotalLength();
}

juce::Rectangle<int> SampleBrowserPage::Tile::waveformArea() const
{
    // Painting and handle hit tests share this rectangle, which keeps the handles where they are
    // drawn. A 200 by 100 tile gives 188 by 88 at (6, 6); tiles under 12 pixels give an empty
    // area, not a negative one.
    return { 6, 6, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 12) };
}

void SampleBrowserPage::Tile::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    selectBox_.setBounds (6, h - 26, 20, 20);
    variationButton_.setBounds (w - 26, h - 26, 20, 20);
    regenerateButton_.setBounds (w / 2 - 10, h - 26, 20, 20);
    // The dots sit in the right half, 13 pixels apart. For w = 240 that half is 120 wide, 40
    // remain after taking off 80, and half of those, 20, puts the dots at x = 154, 167 and 180. On
    // narrow tiles the spare space is clamped to 0.
    for (int i = 0; i < 3; ++i)
        engineDots_[static_cast<size_t> (i)]->setBounds (juce::jmax (0, (w - w / 2 - 80) / 2) + w / 2 + 13 * i + 14, h - 21,
                                                         10, 10);
    trimButton_.setBounds (w / 2 - 14, h / 2 - 10, 28, 20);
}

// Mouse -------------------------------------------------------------------------------------------------------

bool SampleBrowserPage::Tile::isWithinWaveformRows (int y) const
{
    // Only the height is tested, so a handle at either end can also be grabbed from the margin
    // beside the waveform.
    const auto area = waveformArea();
    return y >= area.getY() && y < area.getBottom();
}

// The reach is strict: on a 200 pixel wide tile a fraction of 0.5 lies at x = 6 + 188 * 0.5 = 100,
// so x from 93 to 107 counts as near.
bool SampleBrowserPage::Tile::isNearHandle (juce::Point<int> position, float fraction) const
{
    const auto area = waveformArea();
    const auto handleX = static_cast<float> (area.getX()) + static_cast<float> (area.getWidth()) * fraction;
    return std::abs (static_cast<float> (position.x) - handleX) < static_cast<float> (handleGrabPixels);
}

void SampleBrowserPage::Tile::mouseEnter (const juce::MouseEvent&)
{
    hovered_ = true;
    repaint();
}

void SampleBrowserPage::Tile::mouseExit (const juce::MouseEvent&)
{
    hovered_ = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void SampleBrowserPage::Tile::mouseMove (const juce::MouseEvent& e)
{
    const auto onHandle = isWithinWaveformRows (e.y) && (isNearHandle (e.getPosition(), trimStart_)
                                                         || isNearHandle (e.getPosition(), trimEnd_));
    setMouseCursor (onHandle ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void SampleBrowserPage::Tile::mouseDown (const juce::MouseEvent& e)
{
    // Reset ahead of the early returns, so every new press may start a file drag again.
    dragStarted_ = false;
    if (! isWithinWaveformRows (e.y) || trimWorking_)
        return;
    // The start handle is tested first and wins when both are in reach. At the smallest gap, 0.02
    // of 188 pixels, they are less than 4 pixels apart.
    if (isNearHandle (e.getPosition(), trimStart_))
        trimHandle_ = 1;
    else if (isNearHandle (e.getPosition(), trimEnd_))
        trimHandle_ = 2;
    else
        return;
    trimDragging_ = true;
}

// A press that took a handle moves that trim edge. Any other press can become a file drag, but not
// while a trim is set, when the file is missing on disk, or as long as the press still counts as a
// click.
void SampleBrowserPage::Tile::mouseDrag (const juce::MouseEvent& e)
{
    const auto area = waveformArea();
    if (trimDragging_)
    {
        const auto t = area.getWidth() > 0
                           ? juce::jlimit (0.0f, 1.0f, static_cast<float> (e.x - area.getX()) / static_cast<float> (area.getWidth()))
                           : 0.0f;
        // Each edge stops minTrimGap short of the other, so they cannot cross: with the end at
        // 0.5, dragging the start to 0.7 leaves it at 0.48.
        if (trimHandle_ == 1)
            trimStart_ = juce::jmin (t, trimEnd_ - minTrimGap);
        else if (trimHandle_ == 2)
            trimEnd_ = juce::jmax (t, trimStart_ + minTrimGap);
        repaint();
        return;
    }

    // One drag a press: once it has gone on to another program, the drags after it are not the tile's.
    if (dragStarted_ || hasTrim() || ! file_.existsAsFile() || e.mouseWasClicked())
        return;

    // The image is drawn inside the root: as a window of its own it would lie under the pointer, hiding the
    // root's window from JUCE's test for a drag that left it and the drop from the program under the pointer.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        if (! container->isDragAndDropActive())
        {
            // Stays set after the drag ends, until the next mouseDown clears it.
            dragStarted_ = true;
            container->startDragging (makeDragDescription(), this, juce::ScaledImage (createComponentSnapshot (getLocalBounds(), true, 1.0f)),
                                      false);
        }
}

// The order of the tests decides what a release means: handle drag, context menu, finished drag,
// shift click, then plain click. Releasing a handle returns first, so it does not play the sample
// even if the handle was not moved.
void SampleBrowserPage::Tile::mouseUp (const juce::MouseEvent& e)
{
    if (trimDragging_)
    {
        trimDragging_ = false;
        trimHandle_ = 0;
        // Dragging both handles back to the ends removes the trim, and the button goes with it.
        trimButton_.setVisible (hasTrim());
        log ("[Tile] Trim set: start=" + juce::String (trimStart_, 3) + " end=" + juce::String (trimEnd_, 3) + " for "
             + file_.getFileName());
        repaint();
        return;
    }

    // Tested before the drag check, so a right click that slipped a little still opens the menu.
    if (e.mods.isPopupMenu())
    {
        showContextMenu();
        return;
    }

    if (e.mouseWasDraggedSinceMouseDown())
        return;

    auto shiftCallback = onShiftClick_;
    if (e.mods.isShiftDown())
    {
        log ("[Tile] Shift+click detected on index " + juce::String (index_));
        if (shiftCallback)
            shiftCallback (index_, true);
        return;
    }

    // Both callbacks are copied before either runs, because the first may rebuild the grid and
    // destroy onPlay_ along with the tile.
    auto playCallback = onPlay_;
    if (shiftCallback)
        shiftCallback (index_, false);
    if (playCallback)
        playCallback();
}

// Painting ----------------------------------------------------------------------------------------------------

juce::Colour SampleBrowserPage::Tile::effectiveWaveformColour() const
{
    // The name is tested before the length, so a loop longer than longSampleSeconds stays white
    // instead of grey.
    if (file_.getFileName().contains ("LOOP_"))
        return juce::Colours::white;
    if (getLengthSeconds() > longSampleSeconds)
        return juce::Colour (0xff666666);
    return waveformColour_;
}

// Writes colour only when a letter is found; otherwise the caller's value is left alone. A manual
// category counts first and also lets long samples carry a letter. The machine's category is used
// only when it was confident and the manual choice does not rule it out.
juce::String SampleBrowserPage::Tile::getCategoryLetter (juce::Colour& colour) const
{
    const auto length = getLengthSeconds();
    if (file_.getFileName().contains ("LOOP_") || length <= 0.0 || (length > longSampleSeconds && ! isManual_))
        return {};

    auto fromCategory = [&colour] (int category) -> juce::String
    {
        // Guards the lookup in letters: category 2 gives "H", while 7, the members' initial value,
        // gives no letter.
        if (category < 0 || category > 5)
            return {};
        colour = getDrumCategoryColour (static_cast<DrumCategory> (category));
        return letters[category];
    };

    if (isManual_)
    {
        if (category_ >= 0 && category_ <= 5)
            return fromCategory (category_);
        if (category_ == static_cast<int> (DrumCategory::Custom))
        {
            // category_ says only that the category is custom, so the waveform colour identifies
            // which one. If two enabled categories share a colour, the first in the list wins.
            for (const auto& custom : enabledCustomCategories())
                if (custom.color == waveformColour_)
                {
                    colour = custom.color;
                    return custom.letter;
                }
            return {};
        }
        // A manual Unclassified falls through to the machine's category below; other values
        // without a letter end here.
        if (category_ != static_cast<int> (DrumCategory::Unclassified))
            return {};
    }

    return wasMLConfident_ ? fromCategory (mlCategory_) : juce::String();
}

void SampleBrowserPage::Tile::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto area = waveformArea();

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (bounds, 10.0f);

    if (playing_)
    {
        g.setColour (engineColour_.withAlpha (0.55f));
        g.drawRoundedRectangle (bounds, 10.0f, 1.6f);
        g.setColour (engineColour_.withAlpha (0.25f));
        g.drawRoundedRectangle (bounds.reduced (1.5f), 9.0f, 1.2f);
    }

    const auto length = getLengthSeconds();
    if (length > 0.0)
    {
        g.setColour (effectiveWaveformColour().withAlpha (playing_ ? 0.85f : 0.95f));
        thumbnail_.drawChannels (g, area, 0.0, length, 1.0f);
        paintTrimShading (g, area);
    }

    paintPlaybackOverlay (g, area);
    paintLetter (g);

    if (songIndex_ >= 0 && songName_.isNotEmpty())
    {
        const juce::Rectangle<float> badge (static_cast<float> (getWidth() - 20), static_cast<float> (getHeight() - 48), 16.0f, 16.0f);
        g.setColour (songPaletteColour (songIndex_));
        g.fillEllipse (badge);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (juce::String (songIndex_ + 1), badge, juce::Justification::centred);
    }

    // Painted after the letter because both start at (4, 4); the larger, nearly opaque badge
    // covers it.
    paintMidiBadge (g);

    // Drawn last to darken everything painted above. Child components paint after this method, so
    // the buttons are not dimmed.
    if (dimmed_)
    {
        g.setColour (juce::Colours::black.withAlpha (0.85f));
        g.fillRoundedRectangle (bounds, 10.0f);
    }
}

void SampleBrowserPage::Tile::paintTrimShading (juce::Graphics& g, juce::Rectangle<int> area) const
{
    const auto w = static_cast<float> (area.getWidth());
    const auto x = static_cast<float> (area.getX());
    const auto y = static_cast<float> (area.getY());
    const auto h = static_cast<float> (area.getHeight());
    const auto sx = x + w * trimStart_;
    const auto ex = x + w * trimEnd_;

    // Darkens what lies outside the kept range. The thresholds equal those of hasTrim, so an edge
    // counted as untrimmed gets no sliver of shade.
    auto shade = [&] (float alpha)
    {
        g.setColour (juce::Colours::black.withAlpha (alpha));
        if (trimStart_ > 0.001f)
            g.fillRect (x, y, sx - x, h);
        if (trimEnd_ < 0.999f)
            g.fillRect (ex, y, x + w - ex, h);
    };

    // Under the mouse the handles show even without a trim, since they are how one is begun. Both
    // are drawn inward from their edge, so they stay within the waveform at 0 and 1.
    if (hovered_ || trimDragging_)
    {
        if (hasTrim())
            shade (0.55f);
        g.setColour (juce::Colour (0xff00ff66).withAlpha (0.9f));
        g.fillRect (sx, y, 2.0f, h);
        g.fillRect (sx, y, 6.0f, 2.0f);
        g.fillRect (sx, y + h - 2.0f, 6.0f, 2.0f);
        g.setColour (juce::Colour (0xffff4444).withAlpha (0.9f));
        g.fillRect (ex - 2.0f, y, 2.0f, h);
        g.fillRect (ex - 6.0f, y, 6.0f, 2.0f);
        g.fillRect (ex - 6.0f, y + h - 2.0f, 6.0f, 2.0f);
    }
    else if (hasTrim())
    {
        shade (0.35f);
    }
}

void SampleBrowserPage::Tile::paintPlaybackOverlay (juce::Graphics& g, juce::Rectangle<int> area) const
{
    // Full strength while playing; otherwise the marker's own strength, which lets the caller fade
    // it out.
    const auto intensity = playing_ ? 1.0f : (markerShown_ ? markerStrength_ : 0.0f);
    if (intensity <= 0.01f)
        return;

    const auto p = juce::jlimit (0.0f, 1.0f, playProgress_);
    // Progress runs across the trimmed range, not the whole waveform. With a width of 188 and a
    // trim from 0.25 to 0.75 the span is 94, so progress 0.5 fills 47 pixels from x = 53. At
    // progress 0 one pixel still shows, and the span caps the width.
    const auto span = static_cast<float> (area.getWidth()) * (trimEnd_ - trimStart_);
    const auto width = juce::jmax (0.0f, juce::jmin (span, juce::jmax (1.0f, juce::jmax (p, 0.01f) * span)));
    const auto x0 = static_cast<float> (area.getX()) + static_cast<float> (area.getWidth()) * trimStart_;
    const juce::Rectangle<float> overlay (x0, static_cast<float> (area.getY()), width, static_cast<float> (area.getHeight()));

    juce::ColourGradient gradient (engineColour_.withAlpha (0.45f * intensity), overlay.getTopLeft(),
                                   waveformColour_.withAlpha (0.06f * intensity), overlay.getBottomRight(), false);
    gradient.addColour (0.35, engineColour_.withAlpha (0.3f * intensity));
    gradient.addColour (0.8, waveformColour_.withAlpha (0.18f * intensity));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (overlay, 8.0f);
}

void SampleBrowserPage::Tile::paintLetter (juce::Graphics& g) const
{
    juce::Colour colour;
    const auto letter = getCategoryLetter (colour);
    if (letter.isEmpty())
        return;

    // Custom categories may have more than one character, which gets the wider box.
    const juce::Rectangle<float> box (4.0f, 4.0f, letter.length() == 1 ? 16.0f : 23.2f, 14.0f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (colour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (letter, box, juce::Justification::centred);
}

void SampleBrowserPage::Tile::paintMidiBadge (juce::Graphics& g) const
{
    // The cast is needed only because findParentPage takes a non-const component.
    const auto* page = SampleBrowserPage::findParentPage (const_cast<Tile*> (this));
    auto* midi = page != nullptr ? page->midiMapping() : nullptr;
    if (midi == nullptr)
        return;
    // Asked anew at each paint, so a changed lock appears with the next repaint. A negative note
    // means the file has none.
    const auto note = midi->getLockedNoteForFile (file_);
    if (note < 0)
        return;

    g.setColour (juce::Colour (0xff2196f3).withAlpha (0.9f));
    g.fillRoundedRectangle (4.0f, 4.0f, 26.0f, 18.0f, 4.0f);

    g.setColour (juce::Colours::white);
    juce::Path shackle;
    // JUCE measures arc angles clockwise from the top, so minus to plus half pi is the upper half
    // circle: the bow of a padlock whose body is the small rectangle below.
    shackle.addCentredArc (13.0f, 9.0f, 3.0f, 3.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                           juce::MathConstants<float>::halfPi, true);
    g.strokePath (shackle, juce::PathStrokeType (1.5f));
    g.fillRoundedRectangle (9.0f, 10.0f, 8.0f, 7.0f, 1.0f);

    g.setFont (juce::Font (9.0f, juce::Font::bold));
    g.drawText (MidiMappingService::getNoteName (note), juce::Rectangle<float> (19.0f, 4.0f, 18.0f, 18.0f),
                juce::Justification::centredLeft);
}

} // namespace tx5
