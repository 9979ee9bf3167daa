#include "pages/browser/SampleBrowserTile.h"

#include "core/EventBus.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "pages/browser/BrowserSongs.h"
#include "sequencer/CategoryEditorLauncher.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

constexpr int thumbnailSamplesPerPoint = 1024;
constexpr int menuEditSample = 200;
constexpr int menuResetToAuto = 300;
constexpr int menuFirstCategory = 301;
constexpr int menuLastCategory = 306;
constexpr int menuFirstCustom = 350;
constexpr int menuLastCustom = 398;
constexpr int menuManageCategories = 399;
constexpr int menuLearnPattern = 400;
constexpr int menuLearnAndApply = 401;
constexpr int menuSelectAllOnPage = 600;
constexpr int menuSelectAllInList = 601;
constexpr int menuDeselectAllOnPage = 602;
constexpr int menuDeselectAll = 603;
constexpr int menuMove = 700;
constexpr int menuUndoTrim = 800;
constexpr int menuAssignMidi = 900;
constexpr int menuUnlockMidi = 901;

MidiMappingService* findMidiMapping()
{
    auto* registry = ServiceLocator::getRegistry();
    return registry != nullptr ? registry->getAs<MidiMappingService> ("midi.mapping") : nullptr;
}

const juce::uint32 letterColours[] = { 0xffff0066, 0xff00ffff, 0xff00ff66, 0xffffff00, 0xff66ff00, 0xffffdd44 };
const char* const letters[] = { "K", "S", "H", "T", "C", "P" };
} // namespace

// Buttons -----------------------------------------------------------------------------------------------------

SampleBrowserPage::Tile::CircleButton::CircleButton() : juce::Button ("V")
{
    setTooltip ("Generate variations");
}

namespace
{
bool insideCentredCircle (const juce::Component& c, int x, int y)
{
    const auto d = (float) juce::jmin (c.getWidth(), c.getHeight());
    return c.getLocalBounds().toFloat().getCentre().getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f }) <= d * 0.5f;
}

/** The black disc and the engine ring of the "V" and regenerate buttons; returns the ring colour. */
juce::Colour paintRing (juce::Graphics& g, const juce::Component& c, juce::Colour ring, bool highlighted, bool down)
{
    const auto r = (float) juce::jmin (c.getWidth(), c.getHeight()) * 0.5f;
    const auto centre = c.getLocalBounds().toFloat().getCentre();
    const auto circle = juce::Rectangle<float> (r * 2.0f, r * 2.0f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.9f));
    g.fillEllipse (circle);
    const auto colour = ring.isTransparent() ? juce::Colour (0xff00ffff) : ring;
    const auto t = juce::jlimit (1.2f, 2.5f, 0.18f * r);
    g.setColour (colour.withAlpha (down ? 1.0f : (highlighted ? 0.9f : 0.8f)));
    g.drawEllipse (circle.reduced (t * 0.5f), t);
    return colour;
}
} // namespace

void SampleBrowserPage::Tile::CircleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = paintRing (g, *this, ringColour_, highlighted, down);
    const auto r = (float) juce::jmin (getWidth(), getHeight()) * 0.5f;
    g.setColour (colour);
    g.setFont (juce::Font (juce::jmax (9.0f, 0.95f * r), juce::Font::bold));
    g.drawText ("V", getLocalBounds().reduced (2), juce::Justification::centred);
}

bool SampleBrowserPage::Tile::CircleButton::hitTest (int x, int y)
{
    return insideCentredCircle (*this, x, y);
}

void SampleBrowserPage::Tile::CircleButton::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
    {
        juce::Button::mouseUp (e);
        return;
    }
    juce::PopupMenu menu;
    menu.addItem (1, "Simple");
    menu.addItem (3, "Creative");
    menu.addItem (8, "Impact");
    menu.addSeparator();
    menu.addItem (100, "Options");
    juce::Component::SafePointer<CircleButton> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe] (int result)
    {
        if (safe != nullptr)
            safe->handleMenuResult (result);
    });
}

void SampleBrowserPage::Tile::CircleButton::handleMenuResult (int result)
{
    if (result == 100)
    {
        if (onOptionsRequested_)
            onOptionsRequested_();
        return;
    }
    const auto engine = result == 1 ? "simple" : result == 3 ? "creative" : result == 8 ? "impact" : "";
    if (*engine != 0 && onEngineSelected_)
        onEngineSelected_ (engine);
}

SampleBrowserPage::Tile::RecycleButton::RecycleButton() : juce::Button ("Recycle")
{
    setTooltip ("Regenerate Variations");
}

bool SampleBrowserPage::Tile::RecycleButton::hitTest (int x, int y)
{
    return insideCentredCircle (*this, x, y);
}

void SampleBrowserPage::Tile::RecycleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto colour = paintRing (g, *this, ringColour_, highlighted, down);
    const auto r = (float) juce::jmin (getWidth(), getHeight()) * 0.5f;
    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto pointAt = [&] (float angle, float radius)
    { return centre + juce::Point<float> (std::cos (angle), std::sin (angle)) * radius; };
    juce::Path arrows;
    for (int k = 0; k < 3; ++k)
    {
        const auto a = (float) k * juce::MathConstants<float>::twoPi / 3.0f - juce::MathConstants<float>::halfPi;
        const auto start = pointAt (a, 0.55f * r);
        const auto end = pointAt (a + 1.7944f, 0.55f * r);
        arrows.startNewSubPath (start);
        arrows.quadraticTo (centre, end);
        for (const auto head : { a + 1.2944f, a + 2.2944f })
        {
            arrows.startNewSubPath (end);
            arrows.lineTo (end + juce::Point<float> (std::cos (head), std::sin (head)) * (0.15f * r));
        }
    }
    g.setColour (colour);
    g.strokePath (arrows, juce::PathStrokeType (1.5f));
}

SampleBrowserPage::Tile::EngineDotButton::EngineDotButton (const juce::String& engineName, juce::Colour colour,
                                                           const juce::String& tooltip)
    : juce::Button (engineName), engineName_ (engineName), colour_ (colour)
{
    setTooltip (tooltip);
}

void SampleBrowserPage::Tile::EngineDotButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto d = (float) juce::jmin (getWidth(), getHeight());
    const auto circle = juce::Rectangle<float> (d, d).withCentre (getLocalBounds().toFloat().getCentre());
    g.setColour (colour_.withAlpha (down ? 1.0f : (highlighted ? 0.95f : 0.8f)));
    g.fillEllipse (circle);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawEllipse (circle.reduced (0.5f), 1.0f);
    if (marked_)
    {
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.drawEllipse (circle.reduced (1.0f), 1.6f);
    }
}

bool SampleBrowserPage::Tile::EngineDotButton::hitTest (int x, int y)
{
    return insideCentredCircle (*this, x, y);
}

void SampleBrowserPage::Tile::EngineDotButton::setMarked (bool marked)
{
    if (marked_ == marked)
        return;
    marked_ = marked;
    repaint();
}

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
            auto callback = onExpandVariations_;
            callback();
        }
    };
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
    addChildComponent (regenerateButton_);

    engineDots_[0] = std::make_unique<EngineDotButton> ("simple", juce::Colour (0xff00ff88), "Simple engine");
    engineDots_[1] = std::make_unique<EngineDotButton> ("creative", juce::Colour (0xffff69b4), "Creative engine");
    engineDots_[2] = std::make_unique<EngineDotButton> ("impact", juce::Colour (0xff00ffff), "Impact engine");
    for (auto& dot : engineDots_)
    {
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

    trimButton_.setButtonText (juce::CharPointer_UTF8 ("\xe2\x9c\x82"));
    trimButton_.setTooltip ("Apply trim to sample");
    trimButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff00cc44));
    trimButton_.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    trimButton_.onClick = [this]
    {
        if (auto* page = SampleBrowserPage::findParentPage (this))
            page->applyTrim (index_);
    };
    addChildComponent (trimButton_);

    setFile (file);
}

void SampleBrowserPage::Tile::handleEngineChosen (const juce::String& engine)
{
    auto* bus = ServiceLocator::getBus();
    if (bus == nullptr)
        return;
    auto* object = new juce::DynamicObject();
    object->setProperty ("sampleIndex", index_);
    object->setProperty ("engine", engine);
    // The variation service's echo recolours the tile and sets the engine before this returns.
    const auto index = index_;
    juce::Component::SafePointer<Tile> safe (this);
    bus->publish ("tx5.variation.engine.changed", juce::var (object));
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
    thumbnail_.setSource (nullptr);
}

void SampleBrowserPage::Tile::setFile (const juce::File& file)
{
    file_ = file;
    displayFile_ = file;
    thumbnail_.setSource (new juce::FileInputSource (displayFile_));
    repaint();
}

void SampleBrowserPage::Tile::setDisplayFile (const juce::File& file)
{
    displayFile_ = file;
    thumbnail_.setSource (new juce::FileInputSource (displayFile_));
    repaint();
}

void SampleBrowserPage::Tile::setPlaybackState (bool playing, float progress, bool markerShown, float markerStrength)
{
    progress = juce::jlimit (0.0f, 1.0f, progress);
    markerStrength = juce::jlimit (0.0f, 1.0f, markerStrength);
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

void SampleBrowserPage::Tile::setTrimRange (float start, float end)
{
    trimStart_ = start;
    trimEnd_ = end;
    trimButton_.setVisible (hasTrim());
    repaint();
}

void SampleBrowserPage::Tile::setSelectedWithoutNotification (bool selected)
{
    selected_ = selected;
    selectBox_.setToggleState (selected, juce::dontSendNotification);
    repaint();
}

juce::var SampleBrowserPage::Tile::makeDragDescription() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", file_.getFullPathName());
    object->setProperty ("tileIndex", index_);
    return juce::var (object);
}

double SampleBrowserPage::Tile::getLengthSeconds() const
{
    return thumbnail_.getTotalLength();
}

juce::Rectangle<int> SampleBrowserPage::Tile::waveformArea() const
{
    return { 6, 6, juce::jmax (0, getWidth() - 12), juce::jmax (0, getHeight() - 12) };
}

void SampleBrowserPage::Tile::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    selectBox_.setBounds (6, h - 26, 20, 20);
    variationButton_.setBounds (w - 26, h - 26, 20, 20);
    regenerateButton_.setBounds (w / 2 - 10, h - 26, 20, 20);
    for (int i = 0; i < 3; ++i)
        engineDots_[static_cast<size_t> (i)]->setBounds (juce::jmax (0, (w - w / 2 - 80) / 2) + w / 2 + 13 * i + 14, h - 21,
                                                         10, 10);
    trimButton_.setBounds (w / 2 - 14, h / 2 - 10, 28, 20);
}

// Mouse -------------------------------------------------------------------------------------------------------

bool SampleBrowserPage::Tile::isWithinWaveformRows (int y) const
{
    const auto area = waveformArea();
    return y >= area.getY() && y < area.getBottom();
}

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
    if (! isWithinWaveformRows (e.y))
        return;
    if (isNearHandle (e.getPosition(), trimStart_))
        trimHandle_ = 1;
    else if (isNearHandle (e.getPosition(), trimEnd_))
        trimHandle_ = 2;
    else
        return;
    trimDragging_ = true;
}

void SampleBrowserPage::Tile::mouseDrag (const juce::MouseEvent& e)
{
    const auto area = waveformArea();
    if (trimDragging_)
    {
        const auto t = area.getWidth() > 0
                           ? juce::jlimit (0.0f, 1.0f, static_cast<float> (e.x - area.getX()) / static_cast<float> (area.getWidth()))
                           : 0.0f;
        if (trimHandle_ == 1)
            trimStart_ = juce::jmin (t, trimEnd_ - minTrimGap);
        else if (trimHandle_ == 2)
            trimEnd_ = juce::jmax (t, trimStart_ + minTrimGap);
        repaint();
        return;
    }

    if (hasTrim() || ! file_.existsAsFile() || e.mouseWasClicked())
        return;

    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        if (! container->isDragAndDropActive())
            container->startDragging (makeDragDescription(), this, juce::ScaledImage (createComponentSnapshot (getLocalBounds(), true, 1.0f)),
                                      true);
}

void SampleBrowserPage::Tile::mouseUp (const juce::MouseEvent& e)
{
    if (trimDragging_)
    {
        trimDragging_ = false;
        trimHandle_ = 0;
        trimButton_.setVisible (hasTrim());
        log ("[Tile] Trim set: start=" + juce::String (trimStart_, 3) + " end=" + juce::String (trimEnd_, 3) + " for "
             + file_.getFileName());
        repaint();
        return;
    }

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

    auto playCallback = onPlay_;
    if (shiftCallback)
        shiftCallback (index_, false);
    if (playCallback)
        playCallback();
}

// Context menu ------------------------------------------------------------------------------------------------

bool SampleBrowserPage::Tile::isMultiSelection() const
{
    auto* page = SampleBrowserPage::findParentPage (const_cast<Tile*> (this));
    if (page == nullptr)
        return false;
    const auto& selection = page->selectedIndices_;
    return selection.size() > 1 && selection.count (index_) != 0;
}

juce::PopupMenu SampleBrowserPage::Tile::buildContextMenu() const
{
    auto* page = SampleBrowserPage::findParentPage (const_cast<Tile*> (this));
    const auto multi = isMultiSelection();
    const auto count = page != nullptr ? static_cast<int> (page->selectedIndices_.size()) : 0;

    juce::PopupMenu menu;
    if (multi)
    {
        menu.addSectionHeader (juce::String (count) + " samples selected");
        menu.addSeparator();
    }
    menu.addItem (menuEditSample, "Edit Sample");
    menu.addItem (menuLearnPattern, "Learn Pattern from Audio");
    menu.addItem (menuLearnAndApply, "Learn & Apply to Sequencer");

    juce::PopupMenu classify;
    classify.addItem (301, "Kick (K)");
    classify.addItem (302, "Snare (S)");
    classify.addItem (303, "HiHat (H)");
    classify.addItem (304, "Tom (T)");
    classify.addItem (305, "Cymbal (C)");
    classify.addItem (306, "Percussion (P)");
    const auto custom = enabledCustomCategories();
    if (! custom.empty())
    {
        classify.addSeparator();
        int id = menuFirstCustom;
        for (const auto& category : custom)
        {
            if (id > menuLastCustom)
                break;
            classify.addItem (id++, category.name + " (" + category.letter + ")");
        }
    }
    classify.addSeparator();
    classify.addItem (menuResetToAuto, "Reset to Auto");
    classify.addSeparator();
    classify.addItem (menuManageCategories, "Manage Categories...");
    menu.addSubMenu (multi ? "Classify " + juce::String (count) + " Samples as..." : juce::String ("Classify as..."), classify);

    menu.addSeparator();
    juce::PopupMenu selection;
    selection.addItem (menuSelectAllOnPage, "Select All on Page");
    selection.addItem (menuSelectAllInList, "Select All (Entire List)");
    selection.addSeparator();
    selection.addItem (menuDeselectAllOnPage, "Deselect All on Page");
    selection.addItem (menuDeselectAll, "Deselect All");
    menu.addSubMenu ("Selection", selection);

    menu.addSeparator();
    menu.addItem (menuMove, multi ? "Move " + juce::String (count) + " Samples to Folder..." : juce::String ("Move to Folder..."));

    if (page != nullptr && page->hasTrimBackup (file_))
    {
        menu.addSeparator();
        menu.addItem (menuUndoTrim, "Undo Trim");
    }

    menu.addSeparator();
    if (auto* midi = findMidiMapping())
    {
        const auto note = midi->getLockedNoteForFile (file_);
        if (note >= 0)
        {
            menu.addItem (menuAssignMidi, "Assigned to " + MidiMappingService::getNoteName (note) + " - Reassign...");
            menu.addItem (menuUnlockMidi, "Unlock MIDI Key");
        }
        else
        {
            menu.addItem (menuAssignMidi, "Assign to MIDI Key...");
        }
    }
    else
    {
        menu.addItem (menuAssignMidi, "Assign to MIDI Key...");
    }
    return menu;
}

void SampleBrowserPage::Tile::showContextMenu()
{
    buildContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                      [safeThis = juce::WeakReference<Tile> (this)] (int result)
                                      {
                                          if (safeThis != nullptr && result != 0)
                                              safeThis->handleMenuResult (result);
                                      });
}

DrumCategory SampleBrowserPage::Tile::categoryForMenuId (int menuId)
{
    if (menuId >= menuFirstCategory && menuId <= menuLastCategory)
        return static_cast<DrumCategory> (menuId - menuFirstCategory);
    return DrumCategory::Other;
}

juce::Colour SampleBrowserPage::Tile::colourForMenuId (int menuId)
{
    if (menuId >= menuFirstCategory && menuId <= menuLastCategory)
        return juce::Colour (letterColours[menuId - menuFirstCategory]);
    return juce::Colour (0xff808080);
}

void SampleBrowserPage::Tile::handleMenuResult (int result)
{
    auto* page = SampleBrowserPage::findParentPage (this);
    auto* bus = ServiceLocator::getBus();

    auto publishFileEvent = [this, bus] (const std::string& topic)
    {
        if (bus == nullptr)
            return;
        auto* object = new juce::DynamicObject();
        object->setProperty ("file", file_.getFullPathName());
        object->setProperty ("index", index_);
        bus->publish (topic, juce::var (object));
    };

    if (result == menuEditSample)
    {
        publishFileEvent ("wave_editor.open");
    }
    else if (result >= menuResetToAuto && result <= menuLastCategory)
    {
        if (isMultiSelection())
        {
            const auto count = page->selectedIndices_.size();
            log ("[Tile] Batch classification: " + juce::String (static_cast<int> (count)) + " samples -> "
                 + (result == menuResetToAuto ? juce::String ("AUTO") : getDrumCategoryName (categoryForMenuId (result))));
            page->classifySelectedSamples (categoryForMenuId (result));
        }
        else
        {
            classifySingle (result);
        }
    }
    else if (result >= menuFirstCustom && result <= menuLastCustom)
    {
        classifyCustom (result - menuFirstCustom);
    }
    else if (result == menuManageCategories)
    {
        juce::MessageManager::callAsync ([] { CategoryEditorLauncher::open(); });
    }
    else if (result == menuLearnPattern)
    {
        publishFileEvent ("sample_browser.learn_pattern_from_audio");
        log ("[Tile] Learn Pattern from Audio: " + file_.getFileName());
    }
    else if (result == menuLearnAndApply)
    {
        publishFileEvent ("sample_browser.learn_and_apply_to_sequencer");
        log ("[Tile] Learn & Apply to Sequencer: " + file_.getFileName());
    }
    else if (page != nullptr && result >= menuSelectAllOnPage && result <= menuDeselectAll)
    {
        // These change ticks only; the grid stays, so this tile does too.
        if (result == menuSelectAllOnPage)
            page->selectAllOnPage();
        else if (result == menuSelectAllInList)
            page->selectAllInList();
        else if (result == menuDeselectAllOnPage)
            page->deselectAllOnPage();
        else
            page->deselectAll();
    }
    else if (page != nullptr && result == menuMove)
    {
        if (isMultiSelection())
            page->moveSelectedSamplesToFolder();
        else
            page->moveSampleToFolder (index_);
    }
    else if (page != nullptr && result == menuUndoTrim)
    {
        page->undoTrim (index_);
    }
    else if (result == menuAssignMidi)
    {
        if (auto* midi = findMidiMapping())
        {
            midi->beginMidiLearnForFile (file_);
            if (page != nullptr)
                page->showMidiLearnOverlay (file_.getFileNameWithoutExtension());
        }
    }
    else if (result == menuUnlockMidi)
    {
        if (auto* midi = findMidiMapping())
        {
            const auto note = midi->getLockedNoteForFile (file_);
            if (note >= 0)
                midi->unlockNote (note);
            repaint();
        }
    }
}

void SampleBrowserPage::Tile::classifySingle (int menuId)
{
    if (! onClassifyOverride_)
        return;

    const auto reset = menuId == menuResetToAuto;
    const auto category = reset ? DrumCategory::Other : categoryForMenuId (menuId);
    if (reset)
    {
        isManual_ = false;
        category_ = 7;
        waveformColour_ = juce::Colour (0xff808080);
    }
    else if (auto* page = SampleBrowserPage::findParentPage (this))
    {
        const auto analysis = page->drumAnalyzer_.analyzeFile (file_);
        waveformColour_ = analysis.colour;
        isManual_ = true;
        category_ = static_cast<int> (category);
        {
            std::lock_guard guard (page->analysisLock_);
            page->eqWaveColorsByPath_[file_.getFullPathName()] = analysis.colour;
        }
        log ("[Tile] Single classification with frequency analysis: " + file_.getFileName() + " -> "
             + getDrumCategoryName (category) + " freq=" + juce::String (analysis.dominantFrequency, 1) + "Hz");
    }
    else
    {
        waveformColour_ = colourForMenuId (menuId);
        isManual_ = true;
        category_ = static_cast<int> (category);
        log ("[Tile] WARNING: Parent page not found, using fallback color");
    }

    const auto name = file_.getFileName();
    auto callback = onClassifyOverride_;
    repaint();
    log ("[Tile] Single classification: " + name + " -> " + (reset ? juce::String ("AUTO") : getDrumCategoryName (category)));
    callback (index_, category, reset);
}

void SampleBrowserPage::Tile::classifyCustom (int customOffset)
{
    const auto custom = enabledCustomCategories();
    if (customOffset < 0 || customOffset >= static_cast<int> (custom.size()))
    {
        log ("[Tile] ERROR: Custom category not found for index " + juce::String (customOffset));
        return;
    }
    const auto& category = custom[static_cast<size_t> (customOffset)];
    auto* page = SampleBrowserPage::findParentPage (this);

    if (isMultiSelection())
    {
        log ("[Tile] Batch classify as custom: " + category.name);
        page->classifySelectedAsCustom (category.id.toString());
        return;
    }

    log ("[Tile] Single classify as custom: " + category.name + " color=" + category.color.toDisplayString (true));
    waveformColour_ = category.color;
    isManual_ = true;
    category_ = static_cast<int> (DrumCategory::Custom);
    if (page != nullptr)
    {
        std::lock_guard guard (page->analysisLock_);
        page->eqWaveColorsByPath_[file_.getFullPathName()] = category.color;
    }
    repaint();
    if (onClassifyOverride_)
    {
        auto callback = onClassifyOverride_;
        callback (index_, DrumCategory::Custom, false);
    }
    else
    {
        log ("[Tile] WARNING: onClassifyOverride_ not set!");
    }
}

// Painting ----------------------------------------------------------------------------------------------------

juce::Colour SampleBrowserPage::Tile::effectiveWaveformColour() const
{
    if (file_.getFileName().contains ("LOOP_"))
        return juce::Colours::white;
    if (getLengthSeconds() > longSampleSeconds)
        return juce::Colour (0xff666666);
    return waveformColour_;
}

juce::String SampleBrowserPage::Tile::getCategoryLetter (juce::Colour& colour) const
{
    const auto length = getLengthSeconds();
    if (file_.getFileName().contains ("LOOP_") || length <= 0.0 || (length > longSampleSeconds && ! isManual_))
        return {};

    auto fromCategory = [&colour] (int category) -> juce::String
    {
        if (category < 0 || category > 5)
            return {};
        colour = juce::Colour (letterColours[category]);
        return letters[category];
    };

    if (isManual_)
    {
        if (category_ >= 0 && category_ <= 5)
            return fromCategory (category_);
        if (category_ == static_cast<int> (DrumCategory::Custom))
        {
            for (const auto& custom : enabledCustomCategories())
                if (custom.color == waveformColour_)
                {
                    colour = custom.color;
                    return custom.letter;
                }
            return {};
        }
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

    paintMidiBadge (g);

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

    auto shade = [&] (float alpha)
    {
        g.setColour (juce::Colours::black.withAlpha (alpha));
        if (trimStart_ > 0.001f)
            g.fillRect (x, y, sx - x, h);
        if (trimEnd_ < 0.999f)
            g.fillRect (ex, y, x + w - ex, h);
    };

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
    const auto intensity = playing_ ? 1.0f : (markerShown_ ? markerStrength_ : 0.0f);
    if (intensity <= 0.01f)
        return;

    const auto p = juce::jlimit (0.0f, 1.0f, playProgress_);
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

    const juce::Rectangle<float> box (4.0f, 4.0f, letter.length() == 1 ? 16.0f : 23.2f, 14.0f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (colour);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (letter, box, juce::Justification::centred);
}

void SampleBrowserPage::Tile::paintMidiBadge (juce::Graphics& g) const
{
    auto* midi = findMidiMapping();
    if (midi == nullptr)
        return;
    const auto note = midi->getLockedNoteForFile (file_);
    if (note < 0)
        return;

    g.setColour (juce::Colour (0xff2196f3).withAlpha (0.9f));
    g.fillRoundedRectangle (4.0f, 4.0f, 26.0f, 18.0f, 4.0f);

    g.setColour (juce::Colours::white);
    juce::Path shackle;
    shackle.addCentredArc (13.0f, 9.0f, 3.0f, 3.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                           juce::MathConstants<float>::halfPi, true);
    g.strokePath (shackle, juce::PathStrokeType (1.5f));
    g.fillRoundedRectangle (9.0f, 10.0f, 8.0f, 7.0f, 1.0f);

    g.setFont (juce::Font (9.0f, juce::Font::bold));
    g.drawText (MidiMappingService::getNoteName (note), juce::Rectangle<float> (19.0f, 4.0f, 18.0f, 18.0f),
                juce::Justification::centredLeft);
}

} // namespace tx5
