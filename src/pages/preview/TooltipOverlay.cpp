/*
 * Draws a dimmed layer with one tutorial card in the middle and handles its three buttons. The
 * constructor fills a table of cards keyed by id and then reads the saved settings; showing a card
 * only records its id and a flag, and paint looks the card up again on each redraw. Got it, Escape
 * and a click beside the card merely hide it, while the don't-show button also puts the id into
 * the seen set that showTooltip checks. The seen ids and the language are written out by that
 * button and by the destructor.
 */
#include "pages/preview/TooltipOverlay.h"

#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

// The texts arrive as plain char pointers, which juce::String accepts only as ASCII. Accented
// letters in these literals would need a UTF-8 wrapper like the one paint uses for its bullet.
TooltipOverlay::TooltipDefinition makeDefinition (const char* id, int step, int totalSteps, const char* title,
                                                  const char* titleEs, const char* body, const char* bodyEs,
                                                  juce::StringArray tips, juce::StringArray tipsEs)
{
    TooltipOverlay::TooltipDefinition d;
    d.id = id;
    d.step = step;
    d.totalSteps = totalSteps;
    d.title = title;
    d.titleEs = titleEs;
    d.body = body;
    d.bodyEs = bodyEs;
    d.tips = std::move (tips);
    d.tipsEs = std::move (tipsEs);
    return d;
}
} // namespace

TooltipOverlay::TooltipOverlay()
{
    gotItButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff238636));
    gotItButton_.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    dontShowButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    dontShowButton_.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff6e7681));
    languageButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2d333b));
    languageButton_.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff00ffff));
    for (auto* b : { &gotItButton_, &dontShowButton_, &languageButton_ })
        addAndMakeVisible (b);

    gotItButton_.onClick = [this] { hideTooltip(); };
    // The id must go into the seen set before hideTooltip clears it. Saving at once keeps the
    // choice even if the destructor never runs.
    dontShowButton_.onClick = [this]
    {
        if (currentTooltipId_.isNotEmpty())
            seenTooltips_.insert (currentTooltipId_);
        saveSettings();
        hideTooltip();
    };
    // Only the flag and the texts change here; the new language reaches the disk with the next
    // saveSettings call.
    languageButton_.onClick = [this]
    {
        useSpanish_ = ! useSpanish_;
        refreshButtonTexts();
        repaint();
    };

    // Without this the overlay could not take the keyboard focus that forceShowTooltip asks for,
    // and Escape would not reach keyPressed.
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);
    registerTooltips();
    loadSettings();
    setVisible (false);
}

TooltipOverlay::~TooltipOverlay()
{
    saveSettings();
}

// The ids are also what the settings file stores, so renaming one brings its card back for users
// who had dismissed it. Several cards may share a step number; step 0 marks a card outside the
// numbered steps, and paint then leaves out the counter.
void TooltipOverlay::registerTooltips()
{
    addTooltip (makeDefinition ("step1_intro", 1, 3, "STEP 1: Select Your Sample", "PASO 1: Selecciona Tu Muestra",
        "Click and drag on the waveform to select the region you want to work with. The selection appears highlighted in cyan.",
        "Haz clic y arrastra sobre la forma de onda para seleccionar la region con la que quieres trabajar. La seleccion aparece resaltada en cyan.",
        { "Click and DRAG to preview audio", "Use 'Select All' for the entire track", "Drag selection edges to fine-tune" },
        { "Haz clic y ARRASTRA para previsualizar audio", "Usa 'Select All' para toda la pista", "Arrastra los bordes para ajustar la seleccion" }));
    addTooltip (makeDefinition ("step2_intro", 2, 3, "STEP 2: Align the Beat Grid", "PASO 2: Alinea la Rejilla de Beats",
        "Align RED grid lines (downbeats) with kick drum hits. GREEN lines mark beats. Waveform colors show frequency: RED = kicks/bass, YELLOW = snares, CYAN = hats.",
        "Alinea las lineas ROJAS (downbeats) con los golpes del bombo. Las lineas VERDES marcan los beats. Colores de la onda: ROJO = bombo/bajo, AMARILLO = caja, CYAN = hi-hats.",
        { "CLICK tempo labels to set that BPM", "DRAG red lines to align with kick hits", "Use waveform colors to find transients", "Click and HOLD to preview audio" },
        { "HAZ CLIC en etiquetas de tempo para fijar BPM", "ARRASTRA lineas rojas para alinear con bombos", "Usa los colores de la onda para encontrar transientes", "Haz clic y MANTEN para previsualizar audio" }));
    addTooltip (makeDefinition ("step2_loops", 2, 3, "Detect Loops", "Detectar Loops",
        "Click this button to automatically find repeating patterns in your sample. Loop markers will appear above the waveform.",
        "Haz clic en este boton para encontrar automaticamente patrones repetitivos en tu muestra. Los marcadores de loop apareceran sobre la forma de onda.",
        { "Better tempo alignment = better detection", "Loops appear as cyan boxes above waveform" },
        { "Mejor alineacion de tempo = mejor deteccion", "Los loops aparecen como cajas cyan sobre la onda" }));
    addTooltip (makeDefinition ("step3_intro", 3, 3, "STEP 3: Slice Your Sample", "PASO 3: Corta Tu Muestra",
        "Choose how to divide your sample into slices. Each slice becomes a separate drum hit for variation generation.",
        "Elige como dividir tu muestra en cortes. Cada corte se convierte en un golpe de bateria separado para generar variaciones.",
        { "AUTO - Uses detected loops (best for breaks)", "1/4, 1/8, 1/16, 1/32 - Fixed grid divisions", "Right-click and drag to ERASE slice lines" },
        { "AUTO - Usa loops detectados (mejor para breaks)", "1/4, 1/8, 1/16, 1/32 - Divisiones de rejilla fijas", "Clic derecho y arrastra para BORRAR lineas" }));
    addTooltip (makeDefinition ("step3_erase", 3, 3, "Erase Unwanted Slices", "Borra Cortes No Deseados",
        "Right-click and drag across the waveform to remove slice lines you don't need. A red overlay shows the erase area.",
        "Clic derecho y arrastra sobre la forma de onda para eliminar las lineas de corte que no necesitas. Una capa roja muestra el area de borrado.",
        { "Fewer slices = longer individual samples", "Release to confirm the erase" },
        { "Menos cortes = muestras individuales mas largas", "Suelta para confirmar el borrado" }));
    addTooltip (makeDefinition ("zoom_pan", 0, 0, "Zoom & Pan Controls", "Controles de Zoom y Desplazamiento",
        "Navigate the waveform easily with these controls:", "Navega la forma de onda facilmente con estos controles:",
        { "Scroll wheel - Zoom in/out", "Middle-click + drag - Pan left/right", "Use [+] [-] buttons for precise zoom" },
        { "Rueda del raton - Zoom in/out", "Clic medio + arrastrar - Mover izq/der", "Usa botones [+] [-] para zoom preciso" }));
    addTooltip (makeDefinition ("playback", 0, 0, "Preview Playback", "Vista Previa de Reproduccion",
        "Listen to your sample with real-time pitch and speed adjustments:",
        "Escucha tu muestra con ajustes de tono y velocidad en tiempo real:",
        { "Space bar - Play/Pause", "Click waveform - Play from position", "Pitch/Speed knobs adjust playback" },
        { "Barra espaciadora - Play/Pausa", "Clic en onda - Reproducir desde posicion", "Perillas de Pitch/Speed ajustan reproduccion" }));
}

// A definition with an id already in the table replaces the earlier one.
void TooltipOverlay::addTooltip (const TooltipDefinition& definition)
{
    tooltips_[definition.id] = definition;
}

void TooltipOverlay::showTooltip (const juce::String& id)
{
    if (hasSeenTooltip (id))
        return;
    forceShowTooltip (id);
}

// Ignores the seen set, so a dismissed card can still be shown on purpose. An unknown id is logged
// and leaves the card now showing, if there is one, untouched.
void TooltipOverlay::forceShowTooltip (const juce::String& id)
{
    if (tooltips_.count (id) == 0)
    {
        log ("[TooltipOverlay] Tooltip not found: " + id);
        return;
    }
    currentTooltipId_ = id;
    isShowing_ = true;
    // The texts are set on each showing because the language may have come from the settings file,
    // while the buttons are built with English texts.
    refreshButtonTexts();
    setVisible (true);

    // The callback runs later on the message loop, when the overlay may already be deleted; the
    // SafePointer then yields null.
    juce::Component::SafePointer<TooltipOverlay> self (this);
    juce::MessageManager::callAsync ([self, id]
    {
        auto* overlay = self.getComponent();
        // By now the card may have been hidden or replaced by another one. Comparing the id keeps
        // a stale callback from acting on a newer card, which has its own callback queued.
        if (overlay == nullptr || ! overlay->isShowing_ || overlay->currentTooltipId_ != id)
            return;
        // Called directly because setVisible does not trigger a layout, and the buttons need
        // places that match the current size.
        overlay->resized();
        overlay->repaint();
        // This is JUCE's on-screen test, not the isShowing_ flag: a component can only take the
        // focus while it and its parents are visible in a window.
        if (overlay->isShowing())
            overlay->grabKeyboardFocus();
    });
}

// Leaves the seen set alone, so a card closed this way appears again at the next showTooltip with
// its id.
void TooltipOverlay::hideTooltip()
{
    isShowing_ = false;
    currentTooltipId_.clear();
    setVisible (false);
    log ("[TooltipOverlay] Tooltip hidden");
}

// The language button names the language it switches to, not the current one: it reads EN while
// the card is in Spanish.
void TooltipOverlay::refreshButtonTexts()
{
    languageButton_.setButtonText (useSpanish_ ? "EN" : "ES");
    gotItButton_.setButtonText (useSpanish_ ? "Entendido!" : "Got it!");
    dontShowButton_.setButtonText (useSpanish_ ? "No mostrar de nuevo" : "Don't show again");
}

// The one source of the card's place: paint, resized and mouseDown all call it, so drawing,
// buttons and click test agree.
juce::Rectangle<int> TooltipOverlay::calculateTooltipBounds() const
{
    const int W = getWidth(), H = getHeight();
    // Before the first real layout the size can be zero; a fixed card stands in so that callers
    // get a usable rectangle.
    if (W < 100 || H < 100)
    {
        log ("[TooltipOverlay] WARNING: Invalid bounds in calculateTooltipBounds");
        return { 50, 50, 300, 280 };
    }
    // The card keeps 20 px free on each side until it reaches 420 px. In an 800 x 600 overlay it
    // is 420 x 280 at (190, 160); in one 300 px wide it is 260 px wide at x = 20.
    const int w = juce::jmin (W - 40, 420), h = 280;
    return { (W - w) / 2, (H - h) / 2, w, h };
}

// Buttons sit 16 px inside the card. For a card at (190, 160) sized 420 x 280, the lower row is at
// y = 392 and the right button spans x = 484 to 594, with the card ending at 610.
void TooltipOverlay::resized()
{
    const auto card = calculateTooltipBounds();
    const int x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();
    languageButton_.setBounds (x + 16, y + 10, 40, 24);
    dontShowButton_.setBounds (x + 16, y + h - 48, 160, 32);
    gotItButton_.setBounds (x + w - 126, y + h - 48, 110, 32);
}

void TooltipOverlay::paint (juce::Graphics& g)
{
    // After hideTooltip the id is empty, so the flag is tested as well as the lookup.
    const auto found = tooltips_.find (currentTooltipId_);
    if (! isShowing_ || found == tooltips_.end())
        return;
    const auto& d = found->second;
    const auto card = calculateTooltipBounds();
    const int x = card.getX(), y = card.getY(), w = card.getWidth();
    const juce::Colour cyan (0xff00ffff);

    g.fillAll (juce::Colours::black.withAlpha (0.7f));
    g.setColour (cyan.withAlpha (0.15f));
    // A faint rectangle 4 px larger than the card is painted first, so only its rim stays visible
    // as a glow.
    g.fillRoundedRectangle (card.toFloat().expanded (4.0f), 8.0f);
    g.setColour (juce::Colour (0xff1e2430).withAlpha (0.97f));
    g.fillRoundedRectangle (card.toFloat(), 6.0f);
    g.setColour (cyan.withAlpha (0.6f));
    g.drawRoundedRectangle (card.toFloat(), 6.0f, 1.5f);

    if (d.step > 0)
    {
        g.setFont (11.0f);
        g.setColour (juce::Colour (0xff6e7681));
        g.drawText (juce::String (d.step) + "/" + juce::String (d.totalSteps), x + w - 50, y + 12, 35, 16,
                    juce::Justification::centredRight);
    }

    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.setColour (cyan);
    g.drawText (useSpanish_ ? d.titleEs : d.title, x + 16, y + 40, w - 32, 24, juce::Justification::centredLeft, true);
    g.setColour (cyan.withAlpha (0.4f));
    g.fillRect (x + 16, y + 68, w - 32, 2);

    juce::AttributedString body;
    body.append (useSpanish_ ? d.bodyEs : d.body, juce::Font (13.0f), juce::Colours::white.withAlpha (0.9f));
    body.setWordWrap (juce::AttributedString::byWord);
    // The layout is built for the card's inner width before drawing, as its wrapped height decides
    // where the tips begin.
    juce::TextLayout layout;
    layout.createLayout (body, (float) (w - 32));
    layout.draw (g, { (float) (x + 16), (float) (y + 82), (float) (w - 32), layout.getHeight() });
    // Short texts count as 40 px, which keeps the tips from moving up under a one-line body.
    const int bodyHeight = juce::jmax (40, (int) std::ceil (layout.getHeight()));

    const auto& tips = useSpanish_ ? d.tipsEs : d.tips;
    g.setFont (12.0f);
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    // The body starts at y + 82, so this leaves 16 px below it. With y = 160 and the minimum
    // height of 40, the tips are drawn at 298, 318 and 338.
    int t = y + 98 + bodyHeight;
    for (const auto& tip : tips)
    {
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa2 ")) + tip, x + 20, t, w - 40, 20,
                    juce::Justification::centredLeft, true);
        t += 20;
    }
}

// Returning false for other keys lets JUCE offer them to the parent components, so the page's
// shortcuts are not swallowed.
bool TooltipOverlay::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        hideTooltip();
        return true;
    }
    return false;
}

// Clicks on the buttons go to the buttons themselves; a click elsewhere inside the card does
// nothing.
void TooltipOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (! calculateTooltipBounds().contains (event.getPosition()))
        hideTooltip();
}

juce::File TooltipOverlay::settingsFile()
{
    return getUserDataFolder().getChildFile ("tooltip_settings.json");
}

// Adds to the seen set rather than replacing it. A missing or unreadable file leaves the defaults:
// nothing seen, English.
void TooltipOverlay::loadSettings()
{
    const auto file = settingsFile();
    const auto json = UserFile::readJson (file, UserFile::smallFileBytes);
    const auto& parsed = json.value;
    if (parsed.getDynamicObject() == nullptr) // isObject() holds for arrays as well
    {
        // Content that was read but is not a JSON object is handed to refuse; a file that could
        // not be read is not.
        if (json.outcome == UserFileRead::read)
            UserFile::refuse (file); // kept before the next save replaces it
        return;
    }
    // A missing or non-array "seen" entry gives a null pointer here and is skipped, while the
    // language is still read.
    if (const auto* seen = parsed["seen"].getArray())
        for (const auto& id : *seen)
            seenTooltips_.insert (id.toString());
    useSpanish_ = static_cast<bool> (parsed.getProperty ("spanish", false));
    log ("[TooltipOverlay] Loaded settings: " + juce::String ((int) seenTooltips_.size()) + " seen tooltips");
}

void TooltipOverlay::saveSettings() const
{
    juce::Array<juce::var> seen;
    for (const auto& id : seenTooltips_)
        seen.add (id);
    // Not deleted here: DynamicObject is reference counted, and the juce::var made from it below
    // releases it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("seen", seen);
    object->setProperty ("spanish", useSpanish_);
    // JUCE's multi-line JSON ends its lines with CR LF.
    const auto text = juce::JSON::toString (juce::var (object), false);
    const auto file = settingsFile();
    file.getParentDirectory().createDirectory();
    // A failed write is only logged; the choices still hold in memory for this run.
    if (! UserFile::write (file, text))
        log ("[TooltipOverlay] Could not write " + file.getFullPathName());
}

} // namespace tx5
