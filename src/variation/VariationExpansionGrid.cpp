/*
 * Fills and lays out the grid and runs the cells' painting, clicks and playhead. A batch starts
 * with placeholders and a progress text; then setVariations swaps them for one Item per file and
 * decodes the audio into cache_, or showError leaves only a message. Each of these steps first
 * destroys the old cells and ends in resized, which places whatever items_ holds. An Item reports
 * clicks through the grid's two callbacks, while its playhead follows its own timer and the clock,
 * not the audio.
 */
#include "variation/VariationExpansionGrid.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "variation/EngineColorManager.h"

namespace tx5
{

namespace
{
constexpr int columns = 5;
constexpr int gap = 3;

juce::String generatingText (int current, int total)
{
    // The escaped bytes lie outside ASCII, so they have to go through fromUTF8 and not the plain
    // char constructor.
    return "Generating " + juce::String (current) + "/" + juce::String (total) + juce::String::fromUTF8 ("\xe2\x80\xa6");
}
} // namespace

VariationExpansionGrid::VariationExpansionGrid()
{
    // The grid itself takes no clicks, so those in the gaps fall through to what lies behind; the
    // cells still get theirs.
    setInterceptsMouseClicks (false, true);
    registerBasicFormats (formatManager_);
    progressLabel_.setJustificationType (juce::Justification::centredLeft);
    progressLabel_.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.85f));
    progressLabel_.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
}

VariationExpansionGrid::~VariationExpansionGrid()
{
    // Must happen here: items_ is declared first and would be destroyed last, after the format
    // manager and thumbnail cache that the cells' thumbnails were built with.
    deleteCells();
}

void VariationExpansionGrid::deleteCells()
{
    for (auto& item : items_)
        removeChildComponent (item.get());
    items_.clear();
}

void VariationExpansionGrid::clear()
{
    deleteCells();
    cache_.clear();
    // Takes the progress label out as well; showPlaceholders and showError add it again.
    removeAllChildren();
}

void VariationExpansionGrid::setCellSize (int width, int height)
{
    cellWidth_ = width;
    cellHeight_ = height;
    resized();
}

juce::Component* VariationExpansionGrid::getCell (int index) const
{
    return juce::isPositiveAndBelow (index, (int) items_.size()) ? items_[(size_t) index].get() : nullptr;
}

void VariationExpansionGrid::showPlaceholders (int count)
{
    deleteCells();
    progressCurrent_ = 0;
    progressTotal_ = count;
    for (int i = 0; i < count; ++i)
    {
        auto placeholder = std::make_unique<Placeholder>();
        addAndMakeVisible (*placeholder);
        items_.push_back (std::move (placeholder));
    }
    addAndMakeVisible (progressLabel_);
    progressLabel_.setText (generatingText (0, count), juce::dontSendNotification);
    resized();
}

void VariationExpansionGrid::setProgress (int current, int total)
{
    progressCurrent_ = juce::jmax (0, current);
    progressTotal_ = juce::jmax (0, total);
    // A total of 0 or a current above the total blanks the text, while 10 of 10 still shows as
    // generating.
    if (progressTotal_ <= 0 || progressCurrent_ > progressTotal_)
        progressLabel_.setText ({}, juce::dontSendNotification);
    else
        progressLabel_.setText (generatingText (progressCurrent_, progressTotal_), juce::dontSendNotification);
}

void VariationExpansionGrid::showError (const juce::String& error)
{
    deleteCells();
    progressCurrent_ = 0;
    progressTotal_ = 0;
    addAndMakeVisible (progressLabel_);
    progressLabel_.setText (error.isNotEmpty() ? error : juce::String ("Variation failed"), juce::dontSendNotification);
    resized();
}

void VariationExpansionGrid::setVariations (const std::vector<juce::File>& files, VariationEngineId engine)
{
    deleteCells();
    // Drops only the grid's references; whoever holds a CachedSample from getCachedSample keeps
    // its audio alive.
    cache_.clear();
    engine_ = engine;

    juce::int64 total = 0;
    for (const auto& file : files)
    {
        if (! file.existsAsFile())
            continue;
        std::unique_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1)
            continue;
        // The budget is checked against the reader's length before anything of that size is allocated.
        const auto next = total + (juce::int64) reader->numChannels * reader->lengthInSamples * 4;
        // Four bytes per float sample: a stereo file at 44.1 kHz takes 352800 bytes a second, so
        // the budget holds about 297 seconds of it.
        if (next > cacheBudgetBytes)
        {
            juce::Logger::writeToLog ("[VariationGrid] Cache budget exceeded, skipping " + file.getFileName());
            // Ends the caching altogether, so a smaller file later in the list is not cached even
            // if it would fit.
            break;
        }
        auto entry = std::make_shared<CachedSample>();
        if (! readWholeFile (*reader, entry->buffer, DecodeBudget::ownFile(), file))
        {
            juce::Logger::writeToLog ("[VariationGrid] Could not decode " + file.getFileName());
            continue;
        }
        entry->sampleRate = reader->sampleRate;
        cache_[file] = std::move (entry);
        // Raised only after a successful decode, so a file that fails takes nothing from the
        // budget.
        total = next;
    }
    juce::Logger::writeToLog ("[VariationGrid] Cached " + juce::String ((int) cache_.size()) + " variations in RAM (~"
                              + juce::String (total / 1024) + " KB)");

    const auto accent = EngineColorManager().getEngineColour ((int) engine_);
    // Every file gets a cell in list order, also those that are missing, undecodable or over
    // budget; for these getCachedSample returns null.
    for (const auto& file : files)
    {
        auto item = std::make_unique<Item> (*this, file, accent);
        addAndMakeVisible (*item);
        items_.push_back (std::move (item));
    }
    progressCurrent_ = 0;
    progressLabel_.setText ({}, juce::dontSendNotification);
    resized();
}

std::shared_ptr<VariationExpansionGrid::CachedSample> VariationExpansionGrid::getCachedSample (const juce::File& file) const
{
    const auto found = cache_.find (file);
    return found != cache_.end() ? found->second : nullptr;
}

int VariationExpansionGrid::getPreferredHeight() const
{
    if (items_.empty())
        return 0;
    // Adding 4 rounds the division by five columns up: 5 cells give 9 / 5 = 1 row, 6 give 10 / 5 =
    // 2.
    const auto rows = juce::jmax (1, ((int) items_.size() + 4) / columns);
    // Without a set height a row counts as an 80 pixel cell plus the gap. The 21 is the 18 pixel
    // label strip plus the gap above the first row, so two rows need 2 * 83 + 21 = 187.
    return rows * (cellHeight_ > 0 ? cellHeight_ + gap : 83) + 21;
}

void VariationExpansionGrid::resized()
{
    auto area = getLocalBounds();
    progressLabel_.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 18)).reduced (4, 0));

    const auto count = (int) items_.size();
    const auto rows = juce::jmax (1, (count + 4) / columns);
    // The 18 is six gaps of 3 around five columns: a width of 418 gives cells of 80. Below 40 the
    // cells stop shrinking and run past the edge. The height works alike, so 187 less the label
    // leaves (169 - 9) / 2 = 80, in step with getPreferredHeight.
    const auto w = cellWidth_ > 0 ? cellWidth_ : juce::jmax (40, (area.getWidth() - 18) / columns);
    const auto h = cellHeight_ > 0 ? cellHeight_ : juce::jmax (40, (area.getHeight() - (rows + 1) * gap) / rows);
    for (int i = 0; i < count; ++i)
        items_[(size_t) i]->setBounds (area.getX() + gap + (w + gap) * (i % columns),
                                       area.getY() + gap + (h + gap) * (i / columns), w, h);
}

void VariationExpansionGrid::Placeholder::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    g.setColour (juce::Colour (0xff808080));
    g.drawFittedText ("Generating...", getLocalBounds(), juce::Justification::centred, 1, 1.0f);
}

VariationExpansionGrid::Item::Item (VariationExpansionGrid& grid, const juce::File& file, juce::Colour accent)
    : grid_ (grid), file_ (file), thumbnail_ (64, grid.formatManager_, grid.thumbnailCache_), accent_ (accent)
{
    // Set before setFile, so that a load that finishes early still triggers the repaint.
    thumbnail_.onLoaded = [this] { repaint(); };
    thumbnail_.setFile (file);
}

juce::Rectangle<int> VariationExpansionGrid::Item::getReplaceBox() const
{
    // Keeps 4 pixels off the top and right edges: in a cell 80 wide it spans x 62 to 76. Both
    // painting and hit testing use it.
    return { getWidth() - 18, 4, 14, 14 };
}

double VariationExpansionGrid::Item::lengthSeconds() const
{
    // The lower limit keeps the divisor in paint above zero while no length is known. An 8 second
    // file counts as 5, so its playhead crosses the whole waveform in 5 seconds.
    return juce::jlimit (0.1, 5.0, thumbnail_.getTotalLength());
}

void VariationExpansionGrid::Item::mouseUp (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Replace Original");
        // The menu outlives this call and the cell may be deleted by a new batch while it is open;
        // the safe pointer then turns null and the choice is dropped.
        juce::Component::SafePointer<Item> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [safe] (int result)
        {
            if (safe != nullptr && result == 1 && safe->grid_.onReplaceOriginal_)
                safe->grid_.onReplaceOriginal_ (safe->file_);
        });
        return;
    }
    if (getReplaceBox().contains (event.getPosition()))
    {
        if (grid_.onReplaceOriginal_)
            grid_.onReplaceOriginal_ (file_);
        return;
    }
    // A click during playback starts the playhead again from the left, since the start time is
    // simply overwritten.
    playing_ = true;
    startMs_ = juce::Time::getMillisecondCounterHiRes();
    startTimer (1000 / 30);
    // Called last, because a handler that refills the grid destroys this cell.
    if (grid_.onItemClicked_)
        grid_.onItemClicked_ (file_);
}

void VariationExpansionGrid::Item::timerCallback()
{
    if (! playing_)
    {
        stopTimer();
        return;
    }
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs_) / 1000.0;
    // The repaint below still runs on this last tick, which wipes the playhead from the cell.
    if (elapsed >= lengthSeconds())
    {
        playing_ = false;
        stopTimer();
    }
    repaint();
}

void VariationExpansionGrid::Item::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto inner = getLocalBounds().reduced (4);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colour (0xff555555).withAlpha (0.5f));
    g.fillRoundedRectangle (inner.toFloat(), 4.0f);
    if (thumbnail_.getTotalLength() > 0.0)
    {
        g.setColour (juce::Colour (0xfff5f5f5).withAlpha (0.85f));
        thumbnail_.drawChannels (g, inner, 0.0, thumbnail_.getTotalLength(), 1.0f);
    }
    g.setColour (accent_.withAlpha (0.25f));
    g.fillRoundedRectangle (inner.toFloat(), 4.0f);

    const auto box = getReplaceBox().toFloat();
    g.setColour (juce::Colours::black.withAlpha (0.75f));
    g.fillEllipse (box);
    g.setColour (accent_.withAlpha (0.95f));
    g.drawEllipse (box.reduced (0.5f), 1.0f);
    juce::Path arrow;
    // The offsets assume the 14 pixel box of getReplaceBox with its centre at 7, and have to
    // change along with its size.
    arrow.addTriangle (box.getX() + 7.0f, box.getY() + 3.57f, box.getX() + 7.0f - 3.92f, box.getY() + 8.47f,
                       box.getX() + 7.0f + 3.92f, box.getY() + 8.47f);
    arrow.addRectangle (box.getX() + 6.0f, box.getY() + 6.51f, 2.0f, 3.92f);
    g.setColour (juce::Colours::white);
    g.fillPath (arrow);

    if (playing_)
    {
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs_) / 1000.0;
        // Fades from 0.45 in a straight line: 0.30 after 0.1 seconds, gone after 0.3.
        const auto flash = 0.45 - 1.5 * elapsed;
        if (flash > 0.001)
        {
            g.setColour (accent_.withAlpha ((float) flash));
            g.fillRoundedRectangle (inner.toFloat(), 4.0f);
        }
        // Less 1 so that the 2 pixel bar is centred on the position: halfway through an inner area
        // 100 wide starting at 4, it is drawn from 53 to 55.
        const auto x = (float) inner.getX() + (float) inner.getWidth() * (float) juce::jlimit (0.0, 1.0, elapsed / lengthSeconds()) - 1.0f;
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.fillRect (x, (float) inner.getY(), 2.0f, (float) inner.getHeight());
    }
}

} // namespace tx5
