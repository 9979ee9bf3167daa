/*
 * Shows a running job: a drifting backdrop, a GIF panel framed in tiles, and the job's progress,
 * counter and hints as text. The constructor starts a background job that decodes the tile sheet
 * and passes it to the message thread, where applyLoadedTileset cuts the tiles. resized sets the
 * panel, places() derives the text and bar positions from it, and paintOverChildren draws there.
 * Becoming visible starts both animations and the 60 Hz timer; hiding the page or pressing HOME
 * stops them. After HOME, progress is ignored until reset().
 */
#include "pages/shell/ProcessingPage.h"

#include "core/ComponentPicture.h"
#include "core/DetachedJobs.h"

#include <BinaryData.h>

#include <cmath>
#include <sstream>
#include <utility>

namespace tx5
{

namespace
{
const juce::Colour accent (0xFF00D4AA);
const juce::Colour pageFill (0xFF000000);
const juce::Colour barTrack (0xFF2A2A2A);
const juce::Colour barEnd (0xFF00FF88);
const juce::Colour barStart (0xFF00D4AA);
const juce::Colour textColour (0xFFFFFFFF);
const juce::Colour statusColour (0xFFAAAAAA);

constexpr int frameRateHz = 60;
constexpr int sheetGrid = 5;
// places() sizes the bar with this and paintOverChildren turns the progress into pixels with it,
// so both must use the same value.
constexpr int barWidth = 400;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

/** The grid of a 5 x 5 tile sheet: each cell's size, its margins and the tile within them. */
struct SheetCells
{
    // The margin on each side is about an eighth of a cell. A 1000 x 1000 sheet gives cells of
    // 200, margins of 25 and tile contents of 150.
    explicit SheetCells (const juce::Image& sheet)
        : width (sheet.getWidth() / sheetGrid), height (sheet.getHeight() / sheetGrid), marginX (sheet.getWidth() / 40),
          marginY (sheet.getHeight() / 40), contentWidth (width - 2 * marginX), contentHeight (height - 2 * marginY)
    {
    }

    // Members are initialised in this order, and the content sizes are computed from the cell
    // sizes and margins, so those have to be declared first.
    int width, height, marginX, marginY, contentWidth, contentHeight;
};

// Returns the last candidate when none of them exists, so the caller has to test the result again.
juce::File findTilesetFile()
{
    const auto candidates = backgroundImageCandidates ("TILESET.png");
    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate;
    return candidates.getLast();
}
} // namespace

ProcessingPage::ProcessingPage (ServiceRegistry* registry)
{
    log ("[ProcessingPage] Creating enhanced processing page");

    // The sheet is decoded off the message thread; the result comes back only while the page exists.
    runDetached (registry, [weakPage = juce::WeakReference<ProcessingPage> (this)]
                 {
                     // This part runs off the message thread, so it works on local objects only
                     // and leaves the page alone until callAsync has carried the result over.
                     const auto file = findTilesetFile();
                     auto sheet = file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
                     juce::MessageManager::callAsync ([weakPage, sheet]
                                                      {
                                                          // The page lives on the message thread, where this
                                                          // runs too, so it cannot be destroyed between the
                                                          // check and the call.
                                                          if (auto* page = weakPage.get())
                                                              page->applyLoadedTileset (sheet);
                                                      });
                 });

    gifBackground_ = std::make_unique<GifAnimatedBackground>();
    gifBackground_->setOverlayDarkness (0.3f);
    gifBackground_->setScaleMode (GifAnimatedBackground::cover);
    addAndMakeVisible (*gifBackground_);

    loadingAnimation_ = std::make_unique<LoadingAnimation>();
    addAndMakeVisible (*loadingAnimation_);

    homeButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF2A2A2A));
    homeButton_.setColour (juce::TextButton::textColourOffId, accent);
    homeButton_.onClick = [this] { pressHome(); };
    ComponentPicture::attachTo (homeButton_); // the drifting backdrop under it repaints far more often than it changes
    addAndMakeVisible (homeButton_);

    progress_ = 0.0;
    statusText = "Initializing...";
    setOpaque (true); // the backdrop or the fill covers every pixel
    // The drift and the animations run while the page is shown (visibilityChanged).
}

// The timer is stopped first because timerCallback uses gifBackground_, which is null after the
// resets below.
ProcessingPage::~ProcessingPage()
{
    stopTimer();
    loadingAnimation_->stopAnimation();
    gifBackground_->stopAnimation();
    loadingAnimation_.reset();
    gifBackground_.reset();
}

// The two pictures succeed or fail separately: the backdrop comes from built-in data and is set
// even when the sheet is invalid, in which case the frame stays with its plain outlines. Until
// this has run, paint fills the page with black.
void ProcessingPage::applyLoadedTileset (const juce::Image& sheet)
{
    backdrop_ = juce::ImageFileFormat::loadFrom (BinaryData::backdrop_png, (size_t) BinaryData::backdrop_pngSize);
    if (backdrop_.isValid())
    {
        halfBackdrop_ = BackdropTile (backdrop_);
        log ("[ProcessingPage] Backdrop loaded and scaled to " + juce::String (halfBackdrop_.getWidth()) + "x"
             + juce::String (halfBackdrop_.getHeight()));
    }
    else
    {
        log ("[ProcessingPage] WARNING: Failed to load backdrop");
    }

    if (sheet.isValid())
    {
        log ("[ProcessingPage] Tileset async-loaded: " + juce::String (sheet.getWidth()) + "x" + juce::String (sheet.getHeight()));
        // sheet_ and tiles_ are replaced together, since makeRing cuts from sheet_ whenever the
        // screen scale needs tiles of another size.
        sheet_ = sheet;
        tiles_ = extractBorderTiles (sheet);
        // makeRing recognises reusable scaled tiles by their width alone, so tiles cut from an
        // earlier sheet would pass for current ones.
        scaledTiles_.clear();
        ringTiles_ = 0; // the frame's pictures are drawn again from the new tiles
    }
    else
    {
        log (juce::String::fromUTF8 ("[ProcessingPage] WARNING: TILESET.png not found \xe2\x80\x94 border tiles disabled"));
    }
    repaint();
}

std::vector<juce::Image> ProcessingPage::extractBorderTiles (const juce::Image& sheet)
{
    const SheetCells cells (sheet);
    log ("[ProcessingPage] Extracting " + juce::String (sheetGrid * sheetGrid) + " tiles, cell: " + juce::String (cells.width) + "x"
         + juce::String (cells.height) + ", tile content: " + juce::String (cells.contentWidth) + "x" + juce::String (cells.contentHeight));

    auto tiles = cutBorderTiles (sheet, tileSize);
    log ("[ProcessingPage] Extracted " + juce::String ((int) tiles.size()) + " border tiles with rounded corners");
    return tiles;
}

// Tiles come out row by row, so index 7 is the third cell of the second row.
std::vector<juce::Image> ProcessingPage::cutBorderTiles (const juce::Image& sheet, int size)
{
    const SheetCells cells (sheet);
    // The radius is 3 pixels for a 32 pixel tile and grows with it, to 4.5 at 48.
    const auto corner = 3.0f * (float) size / (float) tileSize;

    std::vector<juce::Image> tiles;
    tiles.reserve ((size_t) (sheetGrid * sheetGrid));
    for (int row = 0; row < sheetGrid; ++row)
    {
        for (int column = 0; column < sheetGrid; ++column)
        {
            // A sheet less than 5 pixels wide or high has a content size of 0 there; the lower
            // limit of 1 still leaves a pixel to scale.
            const auto content = sheet.getClippedImage ({ cells.marginX + column * cells.width, cells.marginY + row * cells.height,
                                                          juce::jmax (1, cells.contentWidth), juce::jmax (1, cells.contentHeight) });
            const auto scaled = content.rescaled (size, size, juce::Graphics::mediumResamplingQuality);

            // The tile starts transparent and is drawn through the rounded clip, so its corners
            // stay see-through and show the backdrop.
            juce::Image tile (juce::Image::ARGB, size, size, true);
            juce::Graphics g (tile);
            juce::Path rounded;
            rounded.addRoundedRectangle (0.0f, 0.0f, (float) size, (float) size, corner);
            g.reduceClipRegion (rounded);
            g.drawImageAt (scaled, 0, 0);
            tiles.push_back (tile);
        }
    }
    return tiles;
}

// The two rows come first and own the corners; the columns fill the space between them. A 100 x
// 100 frame at 0, 0 gets tiles at x 0, 32, 64 and 96 (the last 4 wide) in rows at y 0 and 68, then
// tiles at y 32 and 64 (the last 4 high) in columns at x 0 and 68, 12 places in all.
std::vector<juce::Rectangle<int>> ProcessingPage::tilePlacements (juce::Rectangle<int> frame)
{
    std::vector<juce::Rectangle<int>> placements;
    const int x0 = frame.getX();
    const int y0 = frame.getY();
    const int w = frame.getWidth();
    const int h = frame.getHeight();

    if (w > 0)
    {
        // The jmax keeps the second row a full tile below the first when the frame is less than 64
        // high, so the rows never overlap.
        for (const int rowY : { y0, y0 + tileSize + juce::jmax (h - 2 * tileSize, 0) })
            for (int x = x0; x < x0 + w; x += tileSize)
                placements.emplace_back (x, rowY, juce::jmin (tileSize, x0 + w - x), tileSize);
    }
    if (h > 2 * tileSize)
    {
        for (const int columnX : { x0, x0 + tileSize + juce::jmax (w - 2 * tileSize, 0) })
            for (int y = y0 + tileSize; y < y0 + h - tileSize; y += tileSize)
                placements.emplace_back (columnX, y, tileSize, juce::jmin (tileSize, y0 + h - tileSize - y));
    }
    return placements;
}

// Rebuilds the frame's pictures and records the frame, grid and tile count they belong to, which
// drawTiledBorder compares. tiles_ must not be empty: the tile index is taken modulo its size and
// the first tile is read for its width.
void ProcessingPage::makeRing (juce::Rectangle<int> frame, const PixelGrid& grid)
{
    ring_.clear();
    ringFrame_ = frame;
    ringGrid_ = grid;
    ringTiles_ = tiles_.size();
    // At a screen scale of 1.5 a tile covers 48 pixels, so it is cut from the sheet at 48 instead
    // of being stretched from 32. At scale 1 the tiles in tiles_ serve as they are.
    const int tilePixels = juce::roundToInt ((float) tileSize * grid.scale());
    if (tilePixels != tileSize && (scaledTiles_.empty() || scaledTiles_.front().getWidth() != tilePixels))
        scaledTiles_ = cutBorderTiles (sheet_, tilePixels);
    const auto& tiles = tilePixels == tileSize ? tiles_ : scaledTiles_;

    // The frame's rows and columns of tiles are drawn into a picture each, on the page's pixels.
    std::vector<std::pair<juce::Rectangle<int>, size_t>> run;
    const auto drawRun = [this, &run, &grid, &tiles]
    {
        if (run.empty())
            return;
        auto bounds = run.front().first;
        for (const auto& [place, index] : run)
            bounds = bounds.getUnion (place);
        // The picture spans whole pixels. Its transform goes from page coordinates to pixels and
        // then subtracts the picture's corner, so that the run starts inside the picture wherever
        // it lies on the page.
        const auto pixels = grid.pixelsCovering (bounds);
        juce::Image picture (juce::Image::ARGB, juce::jmax (1, pixels.getWidth()), juce::jmax (1, pixels.getHeight()), true);
        juce::Graphics pictureGraphics (picture);
        pictureGraphics.addTransform (grid.logicalToPixels().translated (-pixels.getPosition().toFloat()));
        const auto tileScale = (float) tileSize / (float) tiles.front().getWidth();
        for (const auto& [place, index] : run)
        {
            // The tile's part of the place's size, at its own pixels.
            const auto& tile = tiles[index];
            // A shortened place shows the top left part of its tile instead of a squeezed one:
            // with 48 pixel tiles, a place 4 wide takes 6 pixels of the tile.
            const auto part = tile.getClippedImage ({ juce::roundToInt ((float) place.getWidth() / tileScale),
                                                      juce::roundToInt ((float) place.getHeight() / tileScale) });
            pictureGraphics.drawImageTransformed (part, juce::AffineTransform::scale (tileScale).translated (place.getPosition().toFloat()));
        }
        // The position is in pixels, not page coordinates, so the picture has to be drawn in the
        // grid's pixel space.
        ring_.emplace_back (picture, pixels.getPosition());
        run.clear();
    };
    // The count runs on from one run to the next, so the tiles follow each other around the whole
    // frame; with 25 tiles, the 26th place starts again at tile 0.
    size_t k = 0;
    for (const auto& place : tilePlacements (frame))
    {
        // A run goes on while each tile sits right of or below the one before.
        if (! run.empty())
        {
            const auto& last = run.back().first;
            const bool next = (place.getY() == last.getY() && place.getX() == last.getRight())
                              || (place.getX() == last.getX() && place.getY() == last.getBottom());
            // The 100 x 100 frame breaks into four runs, two rows and two columns, so no picture
            // holds the empty middle.
            if (! next)
                drawRun();
        }
        run.emplace_back (place, k++ % tiles.size());
    }
    // The loop draws a run only when the next one begins, so the last is still waiting here.
    drawRun();
}

void ProcessingPage::drawTiledBorder (juce::Graphics& g, juce::Rectangle<int> frame)
{
    if (! tiles_.empty())
    {
        const auto grid = PixelGrid::of (g);
        // The pictures fit one frame, one grid and one set of tiles. While these stay the same, a
        // repaint only copies them, which matters as the drift can ask for 60 repaints a second.
        if (ringFrame_ != frame || ringTiles_ != tiles_.size() || ringGrid_ != grid)
            makeRing (frame, grid);
        const PixelSpace onPixels (g, grid);
        for (const auto& [picture, position] : ring_)
            g.drawImageAt (picture, position.x, position.y);
        return;
    }

    const auto outline = [&] (juce::Colour colour, juce::Rectangle<int> area)
    {
        g.setColour (colour);
        g.drawRect (area, 2);
    };
    outline (juce::Colour (0xFF1A1A2E), frame);
    // The insets are limited to half the frame's size, so a tiny frame cannot give a negative
    // rectangle.
    outline (juce::Colour (0xFF2D2D44), frame.reduced (juce::jmin (2, frame.getWidth() / 2), juce::jmin (2, frame.getHeight() / 2)));
    outline (juce::Colour (0xFF3D3D5C), frame.reduced (juce::jmin (4, frame.getWidth() / 2), juce::jmin (4, frame.getHeight() / 2)));
    // A 200 x 200 frame gets a 140 x 140 outline here, 30 in from each side.
    outline (juce::Colour (0xFF0F0F1A), { frame.getX() + 30, frame.getY() + 30, juce::jmax (frame.getWidth() - 64, 0) + 4,
                                          juce::jmax (frame.getHeight() - 64, 0) + 4 });
}

// Clears the HOME state too, so progress is accepted again. processingMode and currentFile keep
// their values, and animations stopped by HOME start again through visibilityChanged, not here.
void ProcessingPage::reset()
{
    resetting_ = true;
    homePressed_ = false;
    progress_ = 0.0;
    statusText = "Initializing...";
    currentFileIndex = 1;
    totalFiles = 1;
    resetting_ = false;
    repaint();
    log ("[ProcessingPage] Reset for new job");
}

void ProcessingPage::setProgress (double percent)
{
    if (resetting_ || homePressed_)
        return;
    // Not-a-number fails both comparisons in jlimit and would pass through it into the percentage
    // text.
    if (std::isnan (percent))
        percent = 0.0;
    // Stored as a fraction: 42.5 becomes 0.425 and 150 becomes 1.
    progress_ = juce::jlimit (0.0, 100.0, percent) / 100.0;
    repaint();
}

// The flag is set first so that late progress reports are dropped, and the callback comes last,
// when the page's own activity has already stopped.
void ProcessingPage::pressHome()
{
    homePressed_ = true;
    loadingAnimation_->stopAnimation();
    gifBackground_->stopAnimation();
    stopTimer();
    if (onHome)
        onHome();
}

// Shares gifLoaded_ with visibilityChanged: whichever runs first loads the GIF, and the other
// leaves it alone.
void ProcessingPage::preloadGifBackground()
{
    if (gifLoaded_)
        return;
    log ("[ProcessingPage] Preloading GIF background...");
    gifBackground_->loadRandomBackground();
    gifLoaded_ = true;
    if (! isVisible())
        gifBackground_->stopAnimation(); // loading starts it; a hidden page runs no timers
    log ("[ProcessingPage] GIF background preloaded");
}

void ProcessingPage::visibilityChanged()
{
    if (isVisible())
    {
        if (! gifLoaded_)
        {
            log ("[ProcessingPage] First visibility - loading GIF background...");
            gifBackground_->loadRandomBackground();
            gifLoaded_ = true;
            log ("[ProcessingPage] GIF background loaded");
        }
        gifBackground_->startAnimation();
        log ("[ProcessingPage] Page visible - starting GIF background");
        loadingAnimation_->startAnimation();
        log ("[ProcessingPage] Page visible - starting loading animation");
        startTimerHz (frameRateHz);
    }
    else
    {
        gifBackground_->stopAnimation();
        log ("[ProcessingPage] Page hidden - stopping GIF background");
        loadingAnimation_->stopAnimation();
        log ("[ProcessingPage] Page hidden - stopping loading animation");
        stopTimer();
    }
}

void ProcessingPage::timerCallback()
{
    if (! halfBackdrop_.isValid())
        return;
    const auto drawnAt = std::make_pair ((int) scrollX_, (int) scrollY_);
    // The offsets move on even when nothing is repainted, so small steps add up: going from 10.2
    // to 10.7 still draws at 10, and the repaint comes once 11 is reached.
    driftBackdrop (halfBackdrop_, scrollX_, scrollY_);
    // The tile is drawn at whole pixels: a drift within one changes nothing; a GIF that covers its panel
    // hides the tile there.
    if (std::make_pair ((int) scrollX_, (int) scrollY_) == drawnAt || ! isShowing())
        return;
    // Taking the panel out leaves the strips around it, each repainted by itself, so the GIF is
    // not redrawn for a change it hides.
    juce::RectangleList<int> moved (getLocalBounds());
    if (gifBackground_->coversItsBounds())
        moved.subtract (gifBackground_->getBounds());
    for (const auto& area : moved)
        repaint (area);
}

void ProcessingPage::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int p = juce::jmax ((int) (w * 0.65), 400);
    // On short pages the panel gives up height so that the progress bar, the status line and the hint below
    // its frame stay on the page.
    const int roomBelowPanel = 32 + 15 + 125 + 8;
    // A page 800 high gives a panel of 360. At 500 the wanted 250 is cut to 180, which ends the
    // hint row at 492; at 320 or less the panel has no height.
    const int panelHeight = juce::jmin (juce::jmax ((int) (h * 0.45), 250), juce::jmax (0, h - 140 - roomBelowPanel));
    panel_ = { w / 2 - p / 2, 140, p, panelHeight };
    gifBackground_->setBounds (panel_);

    // A panel 780 wide gives the upper limit of 140 and a height of 60; one 400 wide gives 100 by
    // 42.
    const int s = juce::jmax (juce::jmin (p / 4, 140), 80);
    const int animationHeight = (int) (s * 0.42918456);
    loadingAnimation_->setBounds (panel_.getX() + (panel_.getWidth() - s) / 2, panel_.getY() + (panel_.getHeight() - animationHeight) / 2,
                                  s, animationHeight);
    log ("[ProcessingPage] Loading animation size: " + juce::String (s) + "x" + juce::String (animationHeight));

    homeButton_.setBounds (20, h - 45, 100, 32);
    log ("[ProcessingPage] Resized - viewport: " + juce::String (panel_.getX()) + " " + juce::String (panel_.getY()) + " "
         + juce::String (panel_.getWidth()) + " " + juce::String (panel_.getHeight()));
}

// The page is declared opaque, so both branches must cover all of it. The offsets are cut to whole
// numbers just as in timerCallback, whose repaint test relies on that.
void ProcessingPage::paint (juce::Graphics& g)
{
    if (halfBackdrop_.isValid())
    {
        fillWithTile (g, halfBackdrop_, (int) scrollX_, (int) scrollY_, getLocalBounds());
    }
    else
    {
        g.fillAll (pageFill);
    }
}

// Relies on the stream's default number format: 0.5 gives "50%" and a third gives "33.3333%".
juce::String ProcessingPage::formatPercent (double fraction)
{
    std::ostringstream out;
    out << fraction * 100.0;
    return juce::String (out.str()) + "%";
}

// Mode 2 is tested first, so its hints win over the song count. Slicing a single song gives an
// empty hint, which paintOverChildren skips.
juce::String ProcessingPage::hintText() const
{
    if (processingMode == 2)
        return totalFiles < 2 ? "AI drum separation in progress... This may take several minutes."
                              : "AI drum separation in progress... This may take 5-15 minutes per song.";
    if (totalFiles > 1)
        return "Processing " + juce::String (totalFiles) + " songs... Please wait.";
    return {};
}

// File 3 of 8 in mode 2 reads "SEPARATING FILE 3 OF 8"; a single file has no counter.
juce::String ProcessingPage::counterText() const
{
    if (totalFiles <= 1)
        return {};
    return juce::String (processingMode == 2 ? "SEPARATING" : "SLICING") + " FILE " + juce::String (currentFileIndex) + " OF "
           + juce::String (totalFiles);
}

namespace
{
// places() measures with these fonts and paintOverChildren draws with them, which keeps the
// reported text areas true to the screen.
juce::Font counterFont() { return juce::Font (14.0f, juce::Font::bold); }
juce::Font nameFont() { return juce::Font (16.0f); }
juce::Font percentFont() { return juce::Font (18.0f, juce::Font::bold); }
juce::Font statusFont() { return juce::Font (15.0f); }
juce::Font hintFont() { return juce::Font (13.0f, juce::Font::italic); }

/** The part of a row a centred one-line text covers. */
juce::Rectangle<int> centredInk (const juce::String& text, const juce::Font& font, juce::Rectangle<int> row)
{
    if (text.isEmpty())
        return {};
    // Rounded up so that a partly covered pixel counts, and limited to the row because drawText
    // shortens longer text to fit.
    const int width = juce::jmin (row.getWidth(), (int) std::ceil (font.getStringWidthFloat (text)));
    const int height = juce::jmin (row.getHeight(), (int) std::ceil (font.getHeight()));
    return row.withSizeKeepingCentre (width, height);
}
} // namespace

ProcessingPage::Places ProcessingPage::places() const
{
    const int w = getWidth();
    const int cx = w / 2;
    Places places;
    places.frame = panel_.expanded (32);
    // The rows, file box and bar below the frame are all placed from this line, 15 below it, so
    // they move with the panel.
    const int y0 = places.frame.getBottom() + 15;
    places.counterRow = { 0, y0 - 22, w, 20 };
    places.statusRow = { 0, y0 + 80, w, 30 };
    places.hintRow = { 0, y0 + 105, w, 20 };
    places.counter = centredInk (counterText(), counterFont(), places.counterRow);
    if (currentFile.existsAsFile())
    {
        // A name 180 wide gets a box of 220; beyond 360 the box stays at 400 and the name is
        // shortened when drawn. Without an existing file the box stays empty and is not painted.
        const int boxWidth = juce::jmin (nameFont().getStringWidth (currentFile.getFileName()) + 40, 400);
        places.fileBox = { cx - boxWidth / 2, y0, boxWidth, 32 };
    }
    places.bar = { cx - barWidth / 2, y0 + 45, barWidth, 24 };
    // The bar ends 200 right of the centre, so this leaves a gap of 15.
    places.percent = { cx + 215, y0 + 45, 60, 24 };
    places.status = centredInk (statusText, statusFont(), places.statusRow);
    places.hint = centredInk (hintText(), hintFont(), places.hintRow);
    return places;
}

// Runs after the children have painted, so the frame and texts lie above the GIF and the loading
// animation.
void ProcessingPage::paintOverChildren (juce::Graphics& g)
{
    const int w = getWidth();
    const int cx = w / 2;
    const auto places = this->places();

    g.setColour (textColour);
    g.setFont (juce::Font (28.0f, juce::Font::bold));
    g.drawText ("P R O C E S S I N G", 0, 25, w, 36, juce::Justification::centred, true);

    g.setColour (accent.withAlpha (0.6f));
    g.drawLine ((float) (cx - 100), 63.0f, (float) (cx + 100), 63.0f, 2.0f);

    drawTiledBorder (g, places.frame);

    // Drawn after the frame because the counter's row starts 7 above the frame's lower edge and
    // would otherwise be partly covered by tiles.
    if (totalFiles > 1)
    {
        g.setColour (juce::Colour (0xFF00CCFF));
        g.setFont (counterFont());
        g.drawText (counterText(), places.counterRow, juce::Justification::centred, true);
    }

    if (! places.fileBox.isEmpty())
    {
        g.setColour (juce::Colour (0xFF252525));
        g.fillRoundedRectangle (places.fileBox.toFloat(), 4.0f);
        g.setColour (accent.withAlpha (0.3f));
        g.drawRoundedRectangle (places.fileBox.toFloat(), 4.0f, 1.0f);
        g.setColour (textColour);
        g.setFont (nameFont());
        g.drawText (currentFile.getFileName(), places.fileBox, juce::Justification::centred, true);
    }

    const auto bar = places.bar;
    g.setColour (barTrack);
    g.fillRoundedRectangle (bar.toFloat(), 6.0f);
    if (progress_ > 0.0)
    {
        // A progress of 0.425 fills 170 of the 400 pixels. The gradient spans only the filled
        // part, so its end colour sits at the leading edge.
        const int filled = (int) (progress_ * barWidth);
        g.setGradientFill (juce::ColourGradient (barStart, (float) bar.getX(), 0.0f, barEnd, (float) (bar.getX() + filled), 0.0f, false));
        g.fillRoundedRectangle (bar.withWidth (filled).toFloat(), 6.0f);
    }
    g.setColour (accent.withAlpha (0.4f));
    g.drawRoundedRectangle (bar.toFloat(), 6.0f, 1.0f);

    g.setColour (textColour);
    g.setFont (percentFont());
    g.drawText (formatPercent (progress_), places.percent, juce::Justification::centredLeft, true);

    g.setColour (statusColour);
    g.setFont (statusFont());
    g.drawText (statusText, places.statusRow, juce::Justification::centred, true);

    if (const auto hint = hintText(); hint.isNotEmpty())
    {
        g.setColour (juce::Colour (0xFFFF9900).withAlpha (0.8f));
        g.setFont (hintFont());
        g.drawText (hint, places.hintRow, juce::Justification::centred, true);
    }
}

} // namespace tx5
