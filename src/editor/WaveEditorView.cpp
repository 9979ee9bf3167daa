/*
 * Shows a page that decodes an audio file, loops it as a preview and hands it to an embedded
 * editor for fades and trims. An open runs in three stages: checks on the message thread, decoding
 * on a detached job, then a message-thread callback that fills bufferSource_ and the editor. Sound
 * flows from bufferSource_ through resampler_ into either the device player or the host's preview
 * mixer. A load counter and a load id tie this together: a superseded decode is dropped, and HOME
 * or Escape pressed during a load is held until it ends. In debug mode an overlay outlines the
 * widgets and opens colour menus.
 */
#include "editor/WaveEditorView.h"

#include "core/AudioFiles.h"
#include "core/AudioDeviceService.h"
#include "core/AudioFormats.h"
#include "core/BackdropImage.h"
#include "core/ComponentPicture.h"
#include "core/DebugMode.h"
#include "core/DetachedJobs.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceRegistry.h"
#include "core/WindowButtons.h"
#include "core/ThreadBoundary.h"
#include "editor/MainComponent.h"
#include "editor/colours/ColourPanels.h"
#include "editor/sections/EffectsSection.h"
#include "editor/sections/WaveformSection.h"
#include "editor/viewer/WaveformViewer.h"

#include <utility>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Stands in wherever no positive rate is known: no audio service attached, no open device, or a
// host that reports zero.
constexpr double fallbackSampleRate = 48000.0;
// In plugin mode the page prepares the resampler itself, so it has to name a block size; the
// device path leaves that to player_.
constexpr int pluginBlockSize = 1024;
constexpr int editorInset = 4;
const juce::Colour bottomColour (0xff161B22);

double usableRate (double rate)
{
    return rate > 0.0 ? rate : fallbackSampleRate;
}
} // namespace

/** Paints the outline and label of every recorded widget; takes the clicks while painting is on. */
class WaveEditorView::OverlayComp final : public juce::Component
{
public:
    explicit OverlayComp (WaveEditorView& owner) : owner_ (owner) {}

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colour (0xff00ffff).withAlpha (0.8f));
        g.setFont (11.0f);
        for (const auto& record : owner_.uiElements_)
        {
            g.drawRect (record.bounds, 1);
            const auto& b = record.bounds;
            // The text box is inset by 2 pixels on each side. A widget 3 pixels wide would give a
            // width of -1, so both sizes are held at 0 or more.
            g.drawFittedText (record.label,
                              { b.getX() + 2, b.getY() + 2, juce::jmax (0, b.getWidth() - 4), juce::jmax (0, b.getHeight() - 4) },
                              juce::Justification::topLeft, 1);
        }
    }

    // Both the press and the release go to the page's press handler.
    void mouseDown (const juce::MouseEvent& event) override { owner_.mouseDown (event); }
    void mouseUp (const juce::MouseEvent& event) override { owner_.mouseDown (event); }

private:
    WaveEditorView& owner_;
};

// A null registry is allowed and leaves the page without sound. Only the device service is looked
// up here; the plugin preview service is tried when the first file has been decoded.
WaveEditorView::WaveEditorView (ServiceRegistry* registry) : registry_ (registry)
{
    loadBackdrop();
    startTimerHz (timerHz);
    setOpaque (true);
    registerBasicFormats (formatManager_);

    editor_ = std::make_unique<tx4juce::MainComponent>();
    // The backdrop under the editor moves 30 times a second; the editor itself changes far less often.
    ComponentPicture::attachTo (*editor_);
    addAndMakeVisible (*editor_);
    // With true the page also hears mouse events of nested children, so the debug menus work over
    // any widget of the editor.
    addMouseListener (this, true);

    // The wrapper looks at the page's own onEditsApplied at call time, so the owner may set or
    // replace that callback after construction.
    editor_->onEditsApplied = [this] (const juce::AudioBuffer<float>& edited, const juce::String& path, int index)
    {
        if (onEditsApplied)
            onEditsApplied (edited, path, index);
    };
    editor_->onEscapePressed = [this] { escapePressed(); };
    editor_->setBufferSource (&bufferSource_);
    editor_->getWaveformSection().setBufferSource (&bufferSource_);
    if (auto* effects = editor_->getEffectsSection())
        effects->setBufferSource (&bufferSource_);

    attachToAudioOutlet (false);

    ComponentPicture::attachTo (homeButton_);
    addAndMakeVisible (homeButton_);
    homeButton_.onClick = [this] { homeClicked(); };

    // Menus go through this replaceable function. The menu is copied because showMenuAsync is not
    // const and the caller's menu is a local that ends before the user chooses.
    showMenu = [this] (const juce::PopupMenu& menu, std::function<void (int)> handler)
    {
        juce::PopupMenu shown (menu);
        shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), std::move (handler));
    };
}

// Takes the audio chain apart from the outside in: first the mixer or device stops pulling, then
// player_ drops its source, and only after that are the members destroyed. Without these steps the
// audio thread could read from a resampler that no longer exists.
WaveEditorView::~WaveEditorView()
{
    stopTimer();
    // Only while the service is still the registered one: a service that went before the page took its
    // callbacks with it.
    auto* registry = registry_;
    // The stored pointer is compared with the registered one before it is used, so a service that
    // is already gone is not dereferenced.
    if (registry != nullptr && previewService_ != nullptr && resampler_ != nullptr
        && registry->getAs<PluginPreviewService> ("preview_audio") == previewService_)
        previewService_->getMixer().removeInputSource (resampler_.get());
    if (registry != nullptr && audioService_ != nullptr && registry->getAs<AudioDeviceService> ("audio") == audioService_)
        audioService_->removeAudioCallback (&player_);
    player_.setSource (nullptr);
}

void WaveEditorView::openFile (const juce::File& file)
{
    startOpen (file, {});
}

// The follow-up also runs when the file cannot be opened, but not when a later open has replaced
// this one. On success it runs after finishOpen, so positions that loadSession sets are not
// overwritten by the reset to 0 and 1.
void WaveEditorView::openFileWithIndex (const juce::File& file, int sampleIndex)
{
    startOpen (file,
               [this, path = file.getFullPathName(), sampleIndex]
               {
                   if (editor_ == nullptr)
                       return;
                   editor_->setSampleInfo (path, sampleIndex);
                   editor_->loadSession();
               });
}

// Each call takes a new id, even one that fails at once, so a decode still running for an earlier
// file is outdated from here on. If A takes id 1 and B takes id 2, A's result finds 1 != 2 and is
// dropped, whichever finishes first. For a missing or unsupported file afterOpen runs before this
// function returns.
void WaveEditorView::startOpen (const juce::File& file, std::function<void()> afterOpen)
{
    const auto id = ++loadId_;
    log ("[WaveEditorView] openFile called: " + file.getFullPathName());
    if (! file.existsAsFile())
    {
        log ("❌ [WaveEditorView] File does not exist: " + file.getFullPathName());
        setLoadFailed (true, file);
        if (afterOpen)
            afterOpen();
        return;
    }
    // createReaderFor hands over ownership of the reader; sharing it keeps it alive in the job
    // after this function has returned.
    std::shared_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
    if (reader == nullptr)
    {
        log ("❌ [WaveEditorView] Cannot create reader for file (unsupported format?): " + file.getFullPathName());
        setLoadFailed (true, file);
        if (afterOpen)
            afterOpen();
        return;
    }

    // The whole file is read off the message thread; a later open or a gone page drops the result.
    ++loadsInFlight_;
    lastLoadFailed_ = false;
    // The job itself touches only the reader and its own Decoded. The page is reached through the
    // SafePointer, and that is resolved in the callback on the message thread, where components
    // may be used and deleted.
    runDetached (registry_, [safe = juce::Component::SafePointer<WaveEditorView> (this), id, file, reader,
                  afterOpen = std::move (afterOpen)]
                 {
                     auto decoded = std::make_shared<Decoded>();
                     const bool ok = runAtThreadBoundary ("[WaveEditorView]", "decoding " + file.getFileName(),
                                                          [&] { *decoded = decode (*reader); });
                     juce::MessageManager::callAsync (
                         [safe, id, file, decoded, ok, afterOpen]
                         {
                             auto* view = safe.getComponent();
                             if (view == nullptr)
                                 return;
                             // Counted down before the id is compared, so a superseded load is
                             // counted off too; otherwise the page would go on waiting for it and
                             // a held HOME would never run.
                             --view->loadsInFlight_;
                             if (id == view->loadId_)
                             {
                                 // A file that opens but yields no samples is no sample to edit.
                                 const bool decodedAny = ok && decoded->length > 0;
                                 view->setLoadFailed (! decodedAny, file);
                                 if (decodedAny)
                                     view->finishOpen (file, *decoded);
                                 else
                                     log ("❌ [WaveEditorView] Could not decode file: " + file.getFullPathName());
                                 if (afterOpen)
                                     afterOpen();
                             }
                             // Last on purpose: by now the editor holds the new audio and
                             // afterOpen has set its sample info, so a held HOME or Escape acts on
                             // the new sample and not on the one before.
                             view->leaveAfterLoad();
                         });
                 });
}

// Reduces the file to one or two channels plus a mono mix, all of the same length. A six-channel
// file keeps its first two channels. Failure is not reported separately: the result then has
// length 0, which startOpen treats as a failed load.
WaveEditorView::Decoded WaveEditorView::decode (juce::AudioFormatReader& reader)
{
    Decoded decoded;
    const int numChannels = reader.numChannels == 0 ? 1 : (int) juce::jmin ((unsigned int) 2, reader.numChannels);
    // As long as the file really is: a compressed header may claim far more than its audio.
    juce::AudioBuffer<float> whole;
    // A failed read is replaced by one empty channel, which keeps the channel index below at 0 or
    // more and makes the copy length 0.
    if (reader.numChannels == 0 || ! readWholeFile (reader, whole, DecodeBudget::loop(), {}))
        whole.setSize (1, 0);
    const int length = whole.getNumSamples();
    juce::AudioBuffer<float> buffer (numChannels, length);
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.copyFrom (channel, 0, whole, juce::jmin (channel, whole.getNumChannels() - 1), 0, length);
    // Frees the decoded audio before the vectors are filled, so a long file is not held in three
    // copies at once.
    whole.setSize (0, 0);

    decoded.sampleRate = reader.sampleRate;
    decoded.length = length;
    for (int channel = 0; channel < numChannels; ++channel)
        decoded.channels.emplace_back (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + length);
    if (numChannels == 1)
        decoded.mono = decoded.channels[0];
    else
    {
        // The mono mix is the average, not the sum: 0.8 and 0.6 give 0.7, where a sum of 1.4 would
        // go beyond full scale.
        decoded.mono.resize ((size_t) length);
        for (int i = 0; i < length; ++i)
            decoded.mono[(size_t) i] = (decoded.channels[0][(size_t) i] + decoded.channels[1][(size_t) i]) * 0.5f;
    }
    return decoded;
}

// Runs on the message thread for the newest open, with at least one sample decoded. Positions and
// audio are set before playing is switched on, so the preview starts with the new sample at its
// full range.
void WaveEditorView::finishOpen (const juce::File& file, const Decoded& decoded)
{
    bufferSource_.fadeIn = 0.0f;
    bufferSource_.fadeOut = 1.0f;
    bufferSource_.trimStart = 0.0f;
    bufferSource_.trimEnd = 1.0f;
    log ("[WaveEditorView] Reset fade/trim state for new file");

    const int fileRate = (int) decoded.sampleRate;
    bufferSource_.loadMonoAudio (decoded.mono, fileRate);

    // Catches a service that was registered after the page was built. Once either outlet is
    // attached this is skipped, so the resampler is not added to the preview mixer a second time.
    if (audioService_ == nullptr && ! pluginMode_)
        attachToAudioOutlet (true);

    const double deviceRate = deviceSampleRate();
    log ("[WaveEditorView] openFile: file=" + file.getFileName() + " fileRate=" + juce::String (decoded.sampleRate) + "Hz"
         + " deviceRate=" + juce::String (deviceRate) + "Hz" + " mode=" + (pluginMode_ ? "plugin" : "standalone"));

    if (resampler_ != nullptr && deviceRate > 0.0 && decoded.sampleRate > 0.0)
    {
        // Input samples consumed per output sample. A 44100 Hz file on a 48000 Hz device gives
        // 0.9188, a 96000 Hz file gives 2; without it the preview would play at the wrong speed
        // and pitch.
        const double ratio = decoded.sampleRate / deviceRate;
        resampler_->setResamplingRatio (ratio);
        log ("[WaveEditorView] Resampling ratio: " + juce::String (ratio, 4));
    }

    // A page left while the file decoded starts nothing: the user could not stop it there.
    if (isVisible())
        bufferSource_.playing = true;
    else
        log ("[WaveEditorView] The page was left while the file loaded - not playing it");

    if (editor_ == nullptr)
    {
        log ("[WaveEditorView] ERROR: editor_ is null!");
        return;
    }
    const auto bounds = editor_->getBounds();
    log ("[WaveEditorView] loadStereoAudio: channels=" + juce::String ((int) decoded.channels.size())
         + " samples=" + juce::String (decoded.length) + " sr=" + juce::String (fileRate)
         + " editorVisible=" + (editor_->isVisible() ? "YES" : "NO") + " editorBounds=" + juce::String (bounds.getX())
         + " " + juce::String (bounds.getY()) + " " + juce::String (bounds.getWidth()) + " "
         + juce::String (bounds.getHeight()));
    editor_->getWaveformSection().loadExternalStereo (decoded.channels, fileRate, "Tobrix4");
    editor_->repaint();
}

// The device service wins if both are registered. The preview service is considered only from an
// open, so merely building the page adds nothing to the host's mixer.
void WaveEditorView::attachToAudioOutlet (bool fromOpenFile)
{
    auto* registry = registry_;
    if (registry == nullptr)
        return;

    if (auto* audio = registry->getAs<AudioDeviceService> ("audio"))
    {
        audioService_ = audio;
        if (resampler_ == nullptr)
        {
            // The false means that the resampler does not own bufferSource_, which is a member of
            // the page; 2 is the channel count.
            resampler_ = std::make_unique<juce::ResamplingAudioSource> (&bufferSource_, false, 2);
            player_.setSource (resampler_.get());
        }
        audio->addAudioCallback (&player_);
        if (fromOpenFile)
            log ("[WaveEditorView] Audio: standalone mode (AudioDeviceService)");
        return;
    }
    if (! fromOpenFile)
        return;

    if (auto* preview = registry->getAs<PluginPreviewService> ("preview_audio"))
    {
        previewService_ = preview;
        if (resampler_ == nullptr)
            resampler_ = std::make_unique<juce::ResamplingAudioSource> (&bufferSource_, false, 2);
        const double rate = usableRate (preview->getHostSampleRate());
        // Prepared before it joins the mixer, so a block pulled right afterwards finds the
        // resampler ready. The mixer is told not to own it, which is why the destructor has to
        // take it out.
        resampler_->prepareToPlay (pluginBlockSize, rate);
        preview->getMixer().addInputSource (resampler_.get(), false);
        pluginMode_ = true;
        log ("[WaveEditorView] Audio: plugin mode (PluginPreviewService) sr=" + juce::String (rate));
    }
}

// Uses the same preference as attachToAudioOutlet. An open device's rate is passed on as reported,
// so the caller still has to check that it is above zero.
double WaveEditorView::deviceSampleRate() const
{
    if (audioService_ != nullptr)
    {
        auto* device = audioService_->deviceManager.getCurrentAudioDevice();
        return device != nullptr ? device->getCurrentSampleRate() : fallbackSampleRate;
    }
    if (previewService_ != nullptr)
        return usableRate (previewService_->getHostSampleRate());
    return fallbackSampleRate;
}

// The exchange reads and clears the flag in one step, so the line is logged only when something
// was really playing.
void WaveEditorView::stopPlayback()
{
    if (bufferSource_.playing.exchange (false))
        log ("[WaveEditorView] Left the page - playback stopped");
}

// Keeps the flag that leave() reads and the editor's notice in step; an empty name tells the
// editor that no file has failed.
void WaveEditorView::setLoadFailed (bool failed, const juce::File& file)
{
    lastLoadFailed_ = failed;
    if (editor_ != nullptr)
        editor_->setUnreadableFile (failed ? file.getFileName() : juce::String());
}

void WaveEditorView::homeClicked()
{
    log ("[WaveEditorView] Back button clicked");
    if (isLoading())
    {
        // The editor still holds the previous sample: the edit goes back once the new one is in.
        log ("[WaveEditorView] HOME waits for the file being loaded");
        // HOME replaces a held Escape, while Escape does not replace a held HOME: in whichever
        // order both are pressed during a load, HOME is carried out.
        pendingLeave_ = PendingLeave::home;
        return;
    }
    leave();
}

void WaveEditorView::escapePressed()
{
    if (isLoading())
    {
        // As HOME: what the editor holds now is the sample before.
        log ("[WaveEditorView] Escape waits for the file being loaded");
        if (pendingLeave_ == PendingLeave::none)
            pendingLeave_ = PendingLeave::escape;
        return;
    }
    if (editor_ != nullptr)
        editor_->applyEditsAndReturn();
}

// Chooses between handing the edit back and just going back. The edit goes back only if the last
// open succeeded, audio is loaded and someone listens for edits; otherwise onBack is called, if it
// is set. The check for an empty buffer covers a page on which no file has been opened yet.
void WaveEditorView::leave()
{
    if (lastLoadFailed_ || bufferSource_.getBuffer().getNumSamples() == 0)
    {
        // The editor holds the audio of the sample before: it is no edit of the one that failed.
        log ("[WaveEditorView] HOME: the file could not be loaded - nothing handed back");
        if (onBack)
            onBack();
        return;
    }
    if (editor_ != nullptr && onEditsApplied)
        editor_->applyEditsAndReturn();
    else if (onBack)
        onBack();
}

// Called after each finished decode. With two loads under way the first to end leaves the request
// alone, and the second one carries it out.
void WaveEditorView::leaveAfterLoad()
{
    if (pendingLeave_ == PendingLeave::none || isLoading())
        return;
    // The request is cleared before it is carried out, so a call that comes back here while the
    // page is being left finds nothing to repeat.
    if (std::exchange (pendingLeave_, PendingLeave::none) == PendingLeave::home)
        leave();
    else if (editor_ != nullptr)
        editor_->applyEditsAndReturn();
}

void WaveEditorView::loadBackdrop()
{
    if (backdrop_.isValid())
        return;
    backdrop_ = loadBackdropImage();
    if (backdrop_.isValid())
        backdropTile_ = BackdropTile (backdrop_);
}

// Moves the backdrop one step per tick. The timer stops itself on a hidden page, and
// visibilityChanged starts it again when the page shows.
void WaveEditorView::timerCallback()
{
    if (! isShowing() && ! isVisible())
    {
        stopTimer();
        return;
    }
    if (! backdropTile_.isValid())
        return;
    driftBackdrop (backdropTile_, scrollX_, scrollY_);
    for (const auto& area : getDriftArea())
        repaint (area);
}

// The part of the page where the moving backdrop can be seen: everything except the opaque
// waveform viewer. On a 1000 x 700 page with a 600 x 300 viewer, 520000 of 700000 pixels are
// repainted per tick. Whenever the cover is uncertain the whole page is returned, which costs time
// but leaves no stale pixels.
juce::RectangleList<int> WaveEditorView::getDriftArea() const
{
    juce::RectangleList<int> area (getLocalBounds());
    if (editor_ == nullptr)
        return area;
    const juce::Component& viewer = editor_->getWaveformSection().getWaveformViewer();
    if (! viewer.isOpaque())
        return area;
    // The viewer's bounds as far as every parent up to the page shows them.
    auto covered = viewer.getLocalBounds();
    for (auto* child = &viewer; child != this; child = child->getParentComponent())
    {
        auto* parent = child->getParentComponent();
        // A viewer that is not below this page, or that has a hidden parent on the way up, covers
        // nothing. The null check also ends the climb when the page is never reached.
        if (parent == nullptr || ! child->isVisible())
            return area;
        // Each step converts the rectangle to the parent's coordinates and clips it there: a
        // viewer 400 wide in a parent 300 wide counts as 300 at most.
        covered = parent->getLocalArea (child, covered).getIntersection (parent->getLocalBounds());
    }
    area.subtract (covered);
    return area;
}

void WaveEditorView::visibilityChanged()
{
    // Every way off the page (HOME, Escape, Back, another page) hides it: a looping preview must not play on
    // where the user cannot stop it.
    if (! isVisible())
    {
        stopPlayback();
        pendingLeave_ = PendingLeave::none; // left another way meanwhile
    }
    // A page can be visible itself and still not be showing because a parent is hidden; the
    // backdrop needs no timer then.
    if (! isShowing())
    {
        stopTimer();
        return;
    }
    startTimerHz (timerHz);
    repaint();
}

// The page is declared opaque, so both branches have to fill its whole area. The scroll offsets
// are cut to whole pixels for the tile.
void WaveEditorView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto top = bounds.getCentre().withY (bounds.getY());
    const auto bottom = bounds.getCentre().withY (bounds.getBottom());
    if (backdropTile_.isValid())
    {
        fillWithTileUnderGradient (g, backdropTile_, (int) scrollX_, (int) scrollY_, getLocalBounds(),
                                   juce::ColourGradient (juce::Colours::black.withAlpha (0.2f), top,
                                                         bottomColour.withAlpha (0.5f), bottom, false));
        return;
    }
    g.setGradientFill (juce::ColourGradient (juce::Colours::black, top, bottomColour, bottom, false));
    g.fillRect (bounds);
}

void WaveEditorView::resized()
{
    auto area = getLocalBounds();
    auto bar = area.removeFromBottom (juce::jmin (bottomBarHeight, area.getHeight()));
    const auto homeArea = bar.getWidth() < homeAreaWidth ? bar : bar.withWidth (homeAreaWidth);
    homeButton_.setBounds (homeArea.withSizeKeepingCentre (homeWidth, homeHeight));
    // The editor's panels start below the root's window buttons, which lie over the top of the page.
    area.setTop (juce::jmin (area.getBottom(), juce::jmax (area.getY(), WindowButtonPlaces::group (getLocalBounds()).getBottom() - editorInset)));
    // The inset here gives back what was taken off the top edge above: with window buttons ending
    // at 40 the area starts at 36, and the editor at 40.
    if (editor_ != nullptr)
        editor_->setBounds (area.reduced (editorInset));
    if (overlay_ != nullptr)
    {
        overlay_->setBounds (getLocalBounds());
        // The records hold fixed rectangles, so they are collected again once the button and the
        // editor have their new bounds.
        rebuildUiElements();
    }
}

juce::Component* WaveEditorView::getOverlay() const
{
    return overlay_.get();
}

// The existence of overlay_ is the on/off state, so a call that asks for the present state does
// nothing. Switching off also empties the records, and code that needs them has to switch painting
// on first.
void WaveEditorView::setPaintingUiElements (bool shouldPaint)
{
    if (shouldPaint == (overlay_ != nullptr))
        return;
    if (! shouldPaint)
    {
        removeChildComponent (overlay_.get());
        overlay_.reset();
        uiElements_.clear();
        return;
    }
    overlay_ = std::make_unique<OverlayComp> (*this);
    overlay_->setInterceptsMouseClicks (true, true);
    addAndMakeVisible (*overlay_);
    overlay_->setBounds (getLocalBounds());
    rebuildUiElements();
    overlay_->toFront (false);
}

void WaveEditorView::rebuildUiElements()
{
    uiElements_.clear();
    appendUiElements (*this);
    if (overlay_ != nullptr)
        overlay_->repaint();
}

void WaveEditorView::appendUiElements (juce::Component& component)
{
    appendUiElementRecords (*this, component, overlay_.get(), uiElements_);
}

// Compares with the last event seen and then remembers this one. A press on the overlay comes once
// through its own forwarding and once through the page's listener, with the same component, time,
// position and buttons; the second is reported as a repeat. The press flag keeps a release from
// matching its press.
bool WaveEditorView::isRepeatOfLastEvent (const juce::MouseEvent& event, bool press)
{
    // The page hears its children's events as their listener, and the overlay forwards its own: the same
    // event can arrive twice.
    const SeenEvent seen { event.eventComponent, event.eventTime, event.position, event.mods, press };
    const bool repeat = seen.component == lastEvent_.component && seen.time == lastEvent_.time
                        && seen.position == lastEvent_.position && seen.mods == lastEvent_.mods
                        && seen.press == lastEvent_.press;
    lastEvent_ = seen;
    return repeat;
}

void WaveEditorView::mouseDown (const juce::MouseEvent& event)
{
    if (! debugModeFlag().load() || isRepeatOfLastEvent (event, true))
        return;
    const bool right = event.mods.isRightButtonDown();
    if (right)
    {
        showToolMenu();
        return;
    }
    // The event may be in the coordinates of the child that was hit, while the records are in the
    // page's, so the position is converted first.
    if (overlay_ != nullptr)
        showColourIdMenu (event.getEventRelativeTo (this).getPosition());
}

void WaveEditorView::mouseUp (const juce::MouseEvent& event)
{
    if (! debugModeFlag().load() || isRepeatOfLastEvent (event, false))
        return;
    if (overlay_ == nullptr && event.mods.isRightButtonDown())
        showToolMenu();
}

void WaveEditorView::showToolMenu()
{
    juce::PopupMenu menu;
    menu.addItem (menuPaint, overlay_ != nullptr ? "Disable Paint UI Elements" : "Paint UI Elements");
    menu.addItem (menuPanel, "Open Colour Panel");
    menu.addItem (menuExport, "Export UI Colours (JSON)");
    // The menu is answered later, when the page may be gone; the SafePointer is then null and the
    // choice is ignored.
    showMenu (menu, [safe = juce::Component::SafePointer<WaveEditorView> (this)] (int result)
              {
                  if (auto* view = safe.getComponent())
                      view->toolMenuChosen (result);
              });
}

// A dismissed menu reports 0, which matches no item. Painting is toggled by its state at the time
// of the choice, not at the time the menu was opened.
void WaveEditorView::toolMenuChosen (int result)
{
    if (result == menuPaint)
        setPaintingUiElements (overlay_ == nullptr);
    else if (result == menuExport)
        exportUiColoursJson();
    else if (result == menuPanel)
        openColourPanel();
}

// Searches from the last record to the first, so where widgets overlap the one recorded last wins.
// A deleted widget is skipped, but a live one without colour ids ends the search: no menu appears
// for the widget behind it.
void WaveEditorView::showColourIdMenu (juce::Point<int> pagePosition)
{
    for (auto record = uiElements_.rbegin(); record != uiElements_.rend(); ++record)
    {
        if (! record->bounds.contains (pagePosition))
            continue;
        auto* component = record->component.getComponent();
        if (component == nullptr)
            continue; // gone since the list was made
        auto entries = getColourIdsForComponent (*component);
        if (entries.empty())
            return;
        juce::PopupMenu menu;
        // Item ids are the base plus the list position, so the third entry has base + 2 and the
        // handler gets index 2 back. A result outside the list is rejected there.
        for (size_t i = 0; i < entries.size(); ++i)
            menu.addItem (menuColourIdBase + (int) i, entries[i].name);
        showMenu (menu, [safe = juce::Component::SafePointer<WaveEditorView> (this), target = record->component,
                         entries] (int result)
                  {
                      const int index = result - menuColourIdBase;
                      auto* view = safe.getComponent();
                      auto* chosen = target.getComponent();
                      if (view != nullptr && chosen != nullptr && juce::isPositiveAndBelow (index, (int) entries.size()))
                          view->showColourPicker (*chosen, entries[(size_t) index].colourId);
                  });
        return;
    }
}

void WaveEditorView::showColourPicker (juce::Component& component, int colourId)
{
    const auto colour = component.findColour (colourId, true);
    // The overlay lets clicks through while the picker is open, and onClosed makes it catch them
    // again. Painting may have been switched off in between, hence the second null check there.
    if (overlay_ != nullptr)
        overlay_->setInterceptsMouseClicks (false, false);

    auto host = std::make_unique<ColourPickHost> (&component, colourId);
    host->onClosed = [safe = juce::Component::SafePointer<WaveEditorView> (this)]
    {
        if (auto* view = safe.getComponent())
            if (view->overlay_ != nullptr)
                view->overlay_->setInterceptsMouseClicks (true, true);
    };
    host->startWith (colour);
    host->setSize (300, 320);
    // The box is attached to the page, which reads its target in the page's coordinates.
    juce::CallOutBox::launchAsynchronously (std::move (host), getLocalArea (&component, component.getLocalBounds()), this);
}

void WaveEditorView::openColourPanel()
{
    // Painting has to be on before the panel is built, because uiElements_ is empty without the
    // overlay and the panel would have no rows to show.
    if (overlay_ == nullptr)
        setPaintingUiElements (true);

    auto panel = std::make_unique<ColourPanelComp> (uiElements_);
    panel->setSize (420, 520);
    panel->rebuildRows();

    juce::DialogWindow::LaunchOptions options;
    // From here the dialog owns the panel and deletes it when it closes.
    options.content.setOwned (panel.release());
    options.dialogTitle = "Wave Editor Colours";
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = true;
    options.launchAsync();
}

// Works with painting off as well, since the export is built from the page and not from
// uiElements_. The message names the path whether or not the write succeeded.
void WaveEditorView::exportUiColoursJson()
{
    const auto file = uiColoursExportFile();
    const bool saved = writeUiColoursJson (buildUiColoursExport (*this, overlay_.get()), file);
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Exported UI Colours",
                                            (saved ? "Saved to: " : "Could not save: ") + file.getFullPathName());
}

} // namespace tx5
